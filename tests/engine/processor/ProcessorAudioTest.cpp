/*
 * Checks MorvinProcessor's audio output against expectations built outside it. For the mixing
 * tests a separate EchoEngine is fed the same input with the settings read back from the
 * processor, and its wet output and the dry input are recombined by hand. Other tests cover
 * independence from the host block size, bypass with and without spill, mono input, the held-note
 * count from MIDI, the choice of ducking key, the peak meters, and blocks before prepare. Each
 * test builds its own processor, sets parameters through setPlain before prepareToPlay, and drives
 * it through process, which writes each host-sized block back in place.
 */
#include "engine/MorvinProcessor.h"
#include "tests/engine/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using morvin::EchoEngine;
using morvin::EngineSettings;
using morvin_test::noise;
using morvin_test::setPlain;

namespace
{
    constexpr double rate = 48000.0;

    // A short free-running echo so that repeats appear within a few blocks.
    void shortEcho (MorvinProcessor& p, float timeMs = 10.0f)
    {
        // With sync off the delay follows the time parameter in milliseconds rather than the host
        // tempo.
        setPlain (p, "sync", 0.0f);
        setPlain (p, "time", timeMs);
        setPlain (p, "routing", 0.0f);
        setPlain (p, "mode", 2.0f); // Digital: no wow, so repeats are easy to predict
    }

    // Processes the buffer in consecutive blocks of at most blockSize with an empty MIDI buffer;
    // 1536 samples in blocks of 300 give five blocks of 300 and one of 36.
    void process (MorvinProcessor& p, juce::AudioBuffer<float>& buffer, int blockSize)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const auto n = std::min (blockSize, buffer.getNumSamples() - start);
            // The view points into the buffer's own channel data from start on, so the processor's
            // result lands back in buffer.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            p.processBlock (view, midi);
        }
    }

    // Largest absolute sample difference over the first channels channels; b must have at least as
    // many samples as a.
    float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
    {
        float worst = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return worst;
    }
}

// The processor's output is dry x dryGain + the engine's echo through width, wetGain and the
// output gain:
//   wetGain = min(2 mix, 1)(1 - send) + send,  dryGain = min(2 (1 - mix), 1)(1 - send)
//   mid = (wL + wR)/2, side = (wL - wR)/2 x width, out = (mid +- side) wetGain gain + dry dryGain gain
// The reference runs its own engine on the same input with the same settings.
TEST (ProcessorAudio, MixSendWidthAndOutputFollowTheMixingLaw)
{
    struct Case
    {
        const char* what;
        float mix, width, output;
        bool send;
    };
    // With send on, mix 20 gives wetGain = 0.4 x 0 + 1 = 1 and dryGain = 1 x 0 = 0, so only echo
    // remains.
    const Case cases[] {
        { "defaults: mix 30 %, dry 1, wet 0.6", 30, 100, 0, false },
        { "mix 100 %: no dry", 100, 100, 0, false },
        { "mix 0 %: no echo", 0, 100, 0, false },
        { "mix 50 %: both at unity", 50, 100, 0, false },
        { "send: echo only whatever the mix", 20, 100, 0, true },
        { "width 0: mono echo", 50, 0, 0, false },
        { "width 200 %: side doubled", 50, 200, 0, false },
        { "output +6 dB", 40, 100, 6, false },
    };

    for (const auto& c : cases)
    {
        MorvinProcessor p;
        shortEcho (p);
        setPlain (p, "routing", 1.0f); // ping-pong makes the two sides differ
        setPlain (p, "mix", c.mix);
        setPlain (p, "width", c.width);
        setPlain (p, "output", c.output);
        setPlain (p, "send", c.send ? 1.0f : 0.0f);
        // Prepared after the parameters are set, with 512 as the largest block the processing
        // below uses.
        p.prepareToPlay (rate, 512);

        // input stays untouched for the reference; buffer is processed in place in four blocks of
        // 512.
        const auto input = noise (2, 2048, 7);
        auto buffer = input;
        process (p, buffer, 512);

        // No parameter moves during the run, so the settings read afterwards are the ones in force
        // throughout it.
        EngineSettings settings;
        p.readSettings (settings);
        EchoEngine reference;
        reference.prepare (rate);
        std::vector<float> wl (2048), wr (2048);
        // The reference engine runs over the same 2048 samples in eight chunks of 256.
        for (int start = 0; start < 2048; start += 256)
            reference.process (input.getReadPointer (0, start), input.getReadPointer (1, start),
                               wl.data() + start, wr.data() + start, 256, settings, nullptr, nullptr);

        const auto mix = c.mix / 100.0f;
        const auto send = c.send ? 1.0f : 0.0f;
        const auto wetGain = std::min (2.0f * mix, 1.0f) * (1.0f - send) + send;
        const auto dryGain = std::min (2.0f * (1.0f - mix), 1.0f) * (1.0f - send);
        // Output in dB to a linear gain: +6 dB gives 10^0.3, about 1.995.
        const auto gain = std::pow (10.0f, c.output / 20.0f);
        // Width 200 % becomes 2, doubling the side signal; 0 removes it and leaves only the mid.
        const auto width = c.width / 100.0f;

        float worst = 0.0f, echoLevel = 0.0f;
        for (size_t i = 0; i < 2048; ++i)
        {
            const auto mid = (wl[i] + wr[i]) * 0.5f;
            const auto side = (wl[i] - wr[i]) * 0.5f * width;
            const auto idx = static_cast<int> (i);
            const auto l = (mid + side) * wetGain * gain + input.getSample (0, idx) * dryGain * gain;
            const auto r = (mid - side) * wetGain * gain + input.getSample (1, idx) * dryGain * gain;
            worst = std::max ({ worst, std::abs (l - buffer.getSample (0, idx)), std::abs (r - buffer.getSample (1, idx)) });
            // Only the left wet peak is tracked; it shows the engine made repeats, without which
            // the dry terms alone could satisfy the check.
            echoLevel = std::max (echoLevel, std::abs (wl[i]));
        }

        EXPECT_GT (echoLevel, 0.05f) << c.what << ": the engine must produce repeats for this to test anything";
        EXPECT_LT (worst, 1.0e-5f) << c.what;
    }
}

// While mix, width and output glide to new values (20 ms ramps across chunks and blocks), each
// sample follows the mixing law with the values its own smoothers give at that sample.
TEST (ProcessorAudio, WhileMixWidthAndOutputGlideEverySampleFollowsTheMixingLaw)
{
    MorvinProcessor p;
    shortEcho (p);
    setPlain (p, "routing", 1.0f);
    setPlain (p, "mix", 30.0f);
    p.prepareToPlay (rate, 512);

    // Ramps last 20 ms, 960 samples at 48 kHz, so starting at 512 they end at 1472, before the end
    // at 2048.
    constexpr int total = 2048, changeAt = 512; // the ramps end at 1472
    const auto input = noise (2, total, 5);
    auto buffer = input;
    // first aliases samples 0 to 511 and is processed as one block before any target changes.
    juce::AudioBuffer<float> first (buffer.getArrayOfWritePointers(), 2, 0, changeAt);
    process (p, first, 512);
    setPlain (p, "mix", 80.0f);
    setPlain (p, "width", 40.0f);
    setPlain (p, "output", -6.0f);
    juce::AudioBuffer<float> rest (buffer.getArrayOfWritePointers(), 2, changeAt, total - changeAt);
    process (p, rest, 300); // blocks that cut the engine's chunks and the ramps anywhere

    EngineSettings settings;
    // The settings are read after the change and used for the whole reference run, which can match
    // only because mix, width and output are applied outside the engine.
    p.readSettings (settings);
    EchoEngine reference;
    reference.prepare (rate);
    std::vector<float> wl (total), wr (total);
    for (int start = 0; start < total;)
    {
        // Chunks of up to 256 that never cross changeAt; for these sizes that is eight chunks of
        // 256.
        const auto n = std::min (256, (start < changeAt ? changeAt : total) - start);
        reference.process (input.getReadPointer (0, start), input.getReadPointer (1, start),
                           wl.data() + start, wr.data() + start, n, settings, nullptr, nullptr);
        start += n;
    }

    // Smoothers shaped like the processor's: linear for mix and width, multiplicative for the
    // gain, starting at mix 0.3, width 1 and gain 1 (0 dB), each ramping over 0.02 s.
    juce::SmoothedValue<float> mix { 0.3f }, width { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> gain { 1.0f };
    mix.reset (rate, 0.02);
    width.reset (rate, 0.02);
    gain.reset (rate, 0.02);
    float worst = 0.0f;
    for (int i = 0; i < total; ++i)
    {
        // Targets change before sample 512 takes its values, so that sample is the first step of
        // each ramp.
        if (i == changeAt)
        {
            mix.setTargetValue (0.8f);
            width.setTargetValue (0.4f);
            // -6 dB is 10^-0.3, about 0.501.
            gain.setTargetValue (std::pow (10.0f, 0.05f * -6.0f));
        }
        const auto m = mix.getNextValue(), w = width.getNextValue(), g = gain.getNextValue();
        // Send is off, so the send terms of the law drop out.
        const auto wetGain = std::min (2.0f * m, 1.0f), dryGain = std::min (2.0f * (1.0f - m), 1.0f);
        const auto u = static_cast<size_t> (i);
        const auto mid = (wl[u] + wr[u]) * 0.5f;
        const auto side = (wl[u] - wr[u]) * 0.5f * w;
        const auto l = (mid + side) * wetGain * g + input.getSample (0, i) * dryGain * g;
        const auto r = (mid - side) * wetGain * g + input.getSample (1, i) * dryGain * g;
        worst = std::max ({ worst, std::abs (l - buffer.getSample (0, i)), std::abs (r - buffer.getSample (1, i)) });
    }
    EXPECT_LT (worst, 1.0e-6f);
}

TEST (ProcessorAudio, OutputDoesNotDependOnTheHostBlockSize)
{
    // 6000 samples as one block, as six blocks of 1000, or as 93 blocks of 64 and a last one of
    // 48.
    const auto input = noise (2, 6000, 11);
    juce::AudioBuffer<float> results[3];
    const int sizes[] { 6000, 1000, 64 };

    for (int k = 0; k < 3; ++k)
    {
        MorvinProcessor p;
        shortEcho (p, 30.0f);
        setPlain (p, "mix", 60.0f);
        // Each run is prepared with its own block size as the maximum.
        p.prepareToPlay (rate, sizes[k]);
        results[k] = input;
        process (p, results[k], sizes[k]);
    }

    EXPECT_LT (maxDifference (results[0], results[1], 2), 1.0e-5f) << "1000-sample blocks run the engine on 256, 256, 256, 232";
    // Blocks of 64, smaller than the 256 the engine runs on, must still give the same output as
    // one block of 6000.
    EXPECT_LT (maxDifference (results[0], results[2], 2), 1.0e-5f);
}

TEST (ProcessorAudio, BypassCrossfadesToDryWithinTwentyMillisecondsAndSpillKeepsTheTail)
{
    // Run once with spill on and once with it off.
    for (const bool spill : { true, false })
    {
        MorvinProcessor p;
        // A 50 ms echo with feedback 80 keeps ringing well past the end of the tone.
        shortEcho (p, 50.0f);
        setPlain (p, "feedback", 80.0f);
        setPlain (p, "mix", 50.0f);
        setPlain (p, "spill", spill ? 1.0f : 0.0f);
        // Blocks of 480 samples are 10 ms at 48 kHz; tone and tail are ten blocks, 100 ms, each.
        p.prepareToPlay (rate, 480);

        // A 200 Hz tone, then the repeats ring on into silence.
        juce::AudioBuffer<float> tone (2, 4800);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4800; ++i)
                tone.setSample (ch, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 200.0f * (float) i / 48000.0f));
        process (p, tone, 480);

        // Bypass turns on between blocks, at the start of the silent tail.
        setPlain (p, "bypass", 1.0f);
        juce::AudioBuffer<float> tail (2, 4800);
        // The tail's input is silent, so whatever comes out once the crossfade is done is echo.
        tail.clear();
        process (p, tail, 480);

        // From 20 ms on the (silent) dry part is at unity; what is left is the echo or nothing.
        const auto residual = std::max (tail.getMagnitude (0, 960, 3840), tail.getMagnitude (1, 960, 3840));

        // residual covers samples 960 to 4799, everything from 20 ms after bypass turned on.
        if (spill)
            EXPECT_GT (residual, 0.02f) << "the echo tail keeps sounding while bypassed";
        else
            EXPECT_LT (residual, 1.0e-6f) << "without spill the echo is cut within 20 ms";

        // No click: a 200 Hz repeat below 1.6 moves at most 2 pi 200 / 48000 x 1.6 = 0.042 a sample.
        float step = 0.0f;
        // Only the left channel is checked for a jump between neighbouring samples.
        for (int i = 1; i < 4800; ++i)
            step = std::max (step, std::abs (tail.getSample (0, i) - tail.getSample (0, i - 1)));
        EXPECT_LT (step, 0.05f);
    }
}

TEST (ProcessorAudio, MonoInputFeedsBothOutputs)
{
    MorvinProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    // With the sidechain disabled the buffer holds just the two output channels.
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    shortEcho (p);
    p.prepareToPlay (rate, 512);

    auto buffer = noise (2, 1024, 9);
    buffer.clear (1, 0, 1024); // the host leaves the second channel empty
    process (p, buffer, 512);

    // The right output must carry signal although its input channel was zero.
    EXPECT_GT (buffer.getMagnitude (1, 0, 1024), 0.1f);
    float worst = 0.0f;
    for (int i = 0; i < 1024; ++i)
        worst = std::max (worst, std::abs (buffer.getSample (0, i) - buffer.getSample (1, i)));
    EXPECT_LT (worst, 1.0e-6f) << "a mono source stays centred";
}

TEST (ProcessorAudio, HeldNotesThrowUntilReleasedOrResetByController)
{
    MorvinProcessor p;
    p.prepareToPlay (rate, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();

    // Places the messages at sample positions 0, 1, 2 and so on in one 64-sample block of silence,
    // then checks the MIDI buffer comes back empty.
    auto run = [&] (std::initializer_list<juce::MidiMessage> messages) {
        juce::MidiBuffer midi;
        int t = 0;
        for (const auto& m : messages)
            midi.addEvent (m, t++);
        p.processBlock (buffer, midi);
        EXPECT_TRUE (midi.isEmpty()) << "no MIDI is passed on";
    };

    // Notes count across channels: note-ons on channels 1 and 2 and one note-off leave one held.
    run ({ juce::MidiMessage::noteOn (1, 60, 0.8f), juce::MidiMessage::noteOn (2, 64, 0.8f),
           juce::MidiMessage::noteOff (1, 60) });
    EXPECT_EQ (p.getHeldNotes(), 1);

    run ({ juce::MidiMessage::noteOn (1, 67, (juce::uint8) 0) }); // velocity 0 is a note-off
    EXPECT_EQ (p.getHeldNotes(), 0);
    // A note-off with nothing held leaves the count at zero.
    run ({ juce::MidiMessage::noteOff (1, 67) });
    EXPECT_EQ (p.getHeldNotes(), 0) << "never below zero";

    run ({ juce::MidiMessage::noteOn (1, 60, 0.8f), juce::MidiMessage::noteOn (1, 61, 0.8f) });
    // All-notes-off on channel 3 clears notes held on channel 1, so it resets the count whatever
    // the channel.
    run ({ juce::MidiMessage::allNotesOff (3) });
    EXPECT_EQ (p.getHeldNotes(), 0);

    run ({ juce::MidiMessage::noteOn (1, 60, 0.8f) });
    // All-sound-off clears the count as well.
    run ({ juce::MidiMessage::allSoundOff (1) });
    EXPECT_EQ (p.getHeldNotes(), 0);

    // Other events leave the count alone, a long system exclusive message among them.
    const juce::uint8 sysEx[] { 0x43, 0x10, 0x4c, 0x00, 0x00, 0x7e, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00 };
    run ({ juce::MidiMessage::noteOn (1, 60, 0.8f), juce::MidiMessage::createSysExMessage (sysEx, (int) sizeof (sysEx)),
           juce::MidiMessage::controllerEvent (1, 7, 100), juce::MidiMessage::pitchWheel (1, 9000),
           juce::MidiMessage::channelPressureChange (1, 90) });
    // Only the note-on in that block counts.
    EXPECT_EQ (p.getHeldNotes(), 1);

    // reset clears the count without any MIDI.
    p.reset();
    EXPECT_EQ (p.getHeldNotes(), 0);
}

// With mono into stereo the sidechain's channels follow the one input channel, so the copy of
// the input to the right output lands on the key's first channel: the key must be read first.
TEST (ProcessorAudio, TheSidechainKeysTheDuckingOnlyWhenChosenAndConnected)
{
    struct Case
    {
        const char* what;
        bool monoInput;
        bool sidechainOn;
        float source;
        bool loudKey;
        bool expectDucking;
    };
    // As the cases show, source 0 keys from the main input and 1 from the sidechain; the sidechain
    // keys only when chosen and its bus is enabled.
    const Case cases[] {
        { "main input keys by default", false, true, 0.0f, false, true },
        { "silent sidechain chosen: no ducking", false, true, 1.0f, false, false },
        { "sidechain chosen but disabled: the main input keys", false, false, 1.0f, false, true },
        { "mono into stereo, silent sidechain chosen: no ducking", true, true, 1.0f, false, false },
        { "mono into stereo, loud sidechain chosen: ducking", true, true, 1.0f, true, true },
        { "mono into stereo, main input keys by default", true, true, 0.0f, false, true },
    };

    for (const auto& c : cases)
    {
        MorvinProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.inputBuses.add (c.sidechainOn ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (p.setBusesLayout (layout)) << c.what;

        setPlain (p, "duck", 30.0f);
        setPlain (p, "duckSource", c.source);
        p.prepareToPlay (rate, 512);

        const auto inputs = c.monoInput ? 1 : 2;
        // Main inputs come first, then the key: stereo with a key gives 4 channels, mono with a
        // key 3 (main on 0, key on 1 and 2), stereo without a key 2.
        auto buffer = noise (std::max (2, inputs + (c.sidechainOn ? 2 : 0)), 4096, 13);
        // A quiet key is made by zeroing its two channels; without a sidechain bus nothing is
        // cleared.
        if (c.sidechainOn && ! c.loudKey)
        {
            buffer.clear (inputs, 0, 4096);
            buffer.clear (inputs + 1, 0, 4096);
        }
        process (p, buffer, 512);

        // Judged by the reduction after 4096 samples in blocks of 512: above 10 dB against below
        // 0.01 dB.
        if (c.expectDucking)
            EXPECT_GT (p.getDuckReductionDb(), 10.0f) << c.what;
        else
            EXPECT_LT (p.getDuckReductionDb(), 0.01f) << c.what;
    }
}

TEST (ProcessorAudio, MetersHoldTheBlockPeaksUntilTaken)
{
    MorvinProcessor p;
    p.prepareToPlay (rate, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    // Single spikes give known peaks: 0.75 on the left, -0.5 on the right.
    buffer.setSample (0, 10, 0.75f);
    buffer.setSample (1, 20, -0.5f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    EXPECT_FLOAT_EQ (p.peaks[0].load(), 0.75f);
    // The meter holds the magnitude, so -0.5 reads as 0.5.
    EXPECT_FLOAT_EQ (p.peaks[1].load(), 0.5f);
    EXPECT_FLOAT_EQ (p.peaks[2].load(), 0.75f) << "the first block is dry only at the defaults";
    EXPECT_FLOAT_EQ (p.peaks[3].load(), 0.5f);

    // exchange takes the left input peak and leaves zero in its place.
    EXPECT_FLOAT_EQ (p.peaks[0].exchange (0.0f), 0.75f);
    buffer.clear();
    buffer.setSample (0, 3, 0.25f);
    p.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (p.peaks[0].load(), 0.25f) << "a taken meter starts again from the next block";
    EXPECT_FLOAT_EQ (p.peaks[1].load(), 0.5f) << "an untaken meter keeps its maximum";
}

TEST (ProcessorAudio, ABlockBeforePrepareIsSilentAndABadRateFallsBack)
{
    MorvinProcessor p;
    auto buffer = noise (2, 128, 1);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 128), 0.0f);

    p.prepareToPlay (0.0, 128);
    // With sync off, the default 375 ms at the fallback rate is 375 x 44.1 = 16537.5 samples.
    setPlain (p, "sync", 0.0f);
    EngineSettings s;
    p.readSettings (s);
    EXPECT_NEAR (s.delayL, 375.0 * 44.1, 0.01) << "a rate of 0 is taken as 44.1 kHz";

    auto again = noise (2, 128, 2);
    p.processBlock (again, midi);
    // The reported delay stays 375 ms after the fallback, so this meter is in milliseconds, not
    // samples.
    EXPECT_NEAR (p.delayTimeMs[0].load(), 375.0, 0.01);
}
