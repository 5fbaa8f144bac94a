#include "tests/state/PlatformFixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

using morvin_test::PlatformRig;
using Gate = sundrel::OutputGate;

namespace
{
    constexpr float pi = 3.1415927f;

    /** The gate's gain curve: a raised cosine of the fade position. */
    float curve (double position)
    {
        return 0.5f - 0.5f * std::cos (pi * static_cast<float> (position));
    }

    /** Sample-exact lengths at one rate.
        fade out: 5 ms x rate steps of (float) (1000 / (rate x 5)) from 1 down to 0;
        fade in:  10 ms x rate steps of (float) (1000 / (rate x 10)) from 0 up to 1;
        the gain runs in single precision, so rounding of the running sum can leave a residue
        that costs one extra step (noted per row).
        hold: ceil (20 ms x rate); abandon: more than 0.25 s x rate samples of silence. */
    struct Rate
    {
        double rate; // as handed to the gate
        int fadeOutSamples;
        int fadeInSamples;
        int holdSamples;
        double abandonAfter; // samples
    };

    const Rate rates[] {
        // 5 ms = 220.5 samples -> 221 steps; 10 ms = 441; 20 ms = 882.
        { 44100.0, 221, 441, 882, 11025.0 },
        // 5 ms = 240 samples; the float residue after 240 steps costs one more. 10 ms = 480.
        { 48000.0, 241, 480, 960, 12000.0 },
        // 5 ms = 480; 10 ms = 960 plus one step of float residue; 20 ms = 1920.
        { 96000.0, 480, 961, 1920, 24000.0 },
        // No valid rate: everything is timed at 44.1 kHz.
        { 0.0, 221, 441, 882, 11025.0 },
    };

    /** Drives a bare gate with blocks of constant 1.0 on two channels and records channel 0, so
        each recorded sample is the gate's weight at that sample. */
    struct GateDriver
    {
        explicit GateDriver (double r) : rate (r) {}

        /** Runs one block and returns the index of its first recorded sample. */
        std::size_t run (int samples = 64)
        {
            juce::AudioBuffer<float> b (2, samples);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, samples);

            gate.process (b.getArrayOfWritePointers(), 2, samples, rate, 20.0);

            const auto first = out.size();
            for (int i = 0; i < samples; ++i)
            {
                EXPECT_EQ (b.getSample (1, i), b.getSample (0, i));
                out.push_back (b.getSample (0, i));
            }
            return first;
        }

        Gate gate;
        double rate;
        std::vector<float> out;
    };

    float maxStep (const std::vector<float>& v, std::size_t from, std::size_t to)
    {
        float m = 0.0f;
        for (auto i = from + 1; i < to; ++i)
            m = std::max (m, std::abs (v[i] - v[i - 1]));
        return m;
    }

    std::string rateName (const testing::TestParamInfo<Rate>& row)
    {
        return "at" + std::to_string (static_cast<int> (row.param.rate)) + "Hz";
    }

    class GateAtRate : public testing::TestWithParam<Rate>
    {};
}

TEST_P (GateAtRate, FadesOutReportsSilenceHoldsAndFadesInWithExactLengths)
{
    const auto r = GetParam();
    GateDriver d (r.rate);

    d.run();
    EXPECT_TRUE (std::all_of (d.out.begin(), d.out.end(), [] (float s) { return s == 1.0f; }))
        << "an idle gate leaves the audio untouched";

    // Fade out, one sample per block so the silence report is pinned to its sample: the gain
    // falls from the first sample after the request and reaches 0 at the fadeOutSamples-th
    // sample, whose block reports silent.
    d.gate.requested.fetch_add (1);
    const auto fadeStart = d.out.size();
    const auto zeroAt = fadeStart + static_cast<std::size_t> (r.fadeOutSamples) - 1;
    while (d.gate.silent.load() != 1u)
    {
        ASSERT_LT (d.out.size(), zeroAt + 1) << "silence reported late";
        d.run (1);
    }
    EXPECT_EQ (d.out.size(), zeroAt + 1) << "silence reported by the sample that reaches it";

    // The weight: strictly falling; 0 at the last step. A float residue of the gain one step
    // earlier may already give a weight that rounds to 0 (48 kHz).
    EXPECT_EQ (d.out[zeroAt], 0.0f);
    EXPECT_GT (d.out[zeroAt - 2], 0.0f);
    for (auto i = fadeStart + 1; i < zeroAt && d.out[i - 1] > 0.0f; ++i)
        ASSERT_LT (d.out[i], d.out[i - 1]) << "the fade out falls at every sample, at " << i;

    // First sample: gain 1 - 1000 / (rate x 5).
    const auto sr = r.rate > 0.0 ? r.rate : 44100.0;
    EXPECT_NEAR (d.out[fadeStart], curve (1.0 - 1000.0 / (sr * 5.0)), 1.0e-6);
    EXPECT_NEAR (d.out[fadeStart + static_cast<std::size_t> (r.fadeOutSamples / 2)], 0.5f, 0.02f);

    // Waiting for the message thread: silent blocks.
    for (int i = 0; i < 10; ++i)
        d.run();
    EXPECT_TRUE (std::all_of (d.out.begin() + static_cast<long> (zeroAt), d.out.end(), [] (float s) { return s == 0.0f; }));
    EXPECT_EQ (d.gate.abandoned.load(), 0u);

    // The actions ran: the next block holds at its first sample, then fades in.
    d.gate.done.store (1);
    const auto holdStart = d.out.size();
    while (d.out.size() < holdStart + static_cast<std::size_t> (r.holdSamples + r.fadeInSamples) + 64)
        d.run();

    const auto fadeInStart = holdStart + static_cast<std::size_t> (r.holdSamples);
    const auto fullAt = fadeInStart + static_cast<std::size_t> (r.fadeInSamples) - 1;
    for (auto i = holdStart; i < fadeInStart; ++i)
        ASSERT_EQ (d.out[i], 0.0f) << "hold sample " << i - holdStart;

    EXPECT_NEAR (d.out[fadeInStart], curve (1000.0 / (sr * 10.0)), 1.0e-6);
    EXPECT_EQ (d.out[fullAt], 1.0f);
    EXPECT_LT (d.out[fullAt - 2], 1.0f) << "one step earlier a float residue may already round to 1 (96 kHz)";
    for (auto i = fadeInStart + 1; i <= fullAt && d.out[i - 1] < 1.0f; ++i)
        ASSERT_GT (d.out[i], d.out[i - 1]) << "the fade in rises at every sample, at " << i;
    for (auto i = fullAt; i < d.out.size(); ++i)
        ASSERT_EQ (d.out[i], 1.0f);

    // The gain has reached 1 after exactly fadeInSamples steps: the gate is idle and counts
    // nothing more.
    EXPECT_EQ (d.gate.gain, 1.0f);

    // Half way through the fade in the raised cosine passes 0.5.
    EXPECT_NEAR (d.out[fadeInStart + static_cast<std::size_t> (r.fadeInSamples / 2)], 0.5f, 0.01f);
}

TEST_P (GateAtRate, GivesUpWaitingAfterAQuarterSecondOfSilenceAndFadesBackIn)
{
    const auto r = GetParam();
    GateDriver d (r.rate);
    constexpr int block = 64;

    d.gate.requested.fetch_add (1);
    while (d.gate.silent.load() != 1u)
        d.run (block);

    // The block that reached silence counts whole, and so does every later one: the gate gives
    // up in the first block after which more than 0.25 s x rate samples have been counted,
    // i.e. the (floor (0.25 x rate / 64) + 1)-th counted block.
    const auto countedBlocks = static_cast<int> (std::floor (r.abandonAfter / block)) + 1;
    int counted = 1;
    while (counted + 1 < countedBlocks)
    {
        d.run (block);
        ++counted;
        ASSERT_EQ (d.gate.abandoned.load(), 0u) << "after " << counted << " counted blocks";
    }
    d.run (block);
    EXPECT_EQ (d.gate.abandoned.load(), 1u);
    EXPECT_EQ (d.gate.silentSamples, 0);

    // Abandoned: hold, then fade in although `done` never moved.
    const auto start = d.out.size();
    while (d.out.size() < start + static_cast<std::size_t> (r.holdSamples + r.fadeInSamples) + block)
        d.run (block);
    EXPECT_EQ (d.out[start + static_cast<std::size_t> (r.holdSamples) - 1], 0.0f);
    EXPECT_GT (d.out[start + static_cast<std::size_t> (r.holdSamples)], 0.0f);
    EXPECT_EQ (d.out.back(), 1.0f);
    EXPECT_EQ (d.gate.done.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Rates, GateAtRate, testing::ValuesIn (rates),
                          rateName);

// The host may prepare again at another rate while the gate holds its silence (the queued
// actions ran while audio was stopped). The hold keeps its length in time: 20 ms = ceil (0.02 x
// rate) samples, of which one block of 64 has passed at the old rate; the rest, (H - 64) / old
// rate seconds, lasts ceil ((H - 64) x new / old) samples at the new rate, and the fade in then
// takes its 10 ms at the new rate.
TEST (OutputGate, AHoldUnderWayWhenTheRateChangesKeepsItsLengthInTime)
{
    struct Case
    {
        double from, to;
        int heldAfter, fadeIn;
    };
    const Case cases[] {
        { 96000.0, 8000.0, 155, 80 },     // H = 1920: 1856 x 8 / 96 = 154.7; 10 ms at 8 kHz = 80 steps of 0.0125
        { 8000.0, 192000.0, 2304, 1920 }, // H = 160: 96 x 192 / 8 = 2304; 10 ms at 192 kHz = 1920 steps
    };
    for (const auto& c : cases)
    {
        GateDriver d (c.from);
        d.gate.requested.fetch_add (1);
        while (d.gate.silent.load() != 1u)
            d.run();
        d.gate.done.store (1);
        d.run();
        ASSERT_EQ (d.out.back(), 0.0f) << c.from;

        d.rate = c.to;
        const auto start = d.out.size();
        while (d.out.size() < start + static_cast<std::size_t> (c.heldAfter + c.fadeIn) + 64)
            d.run();
        for (auto i = start; i < start + static_cast<std::size_t> (c.heldAfter); ++i)
            ASSERT_EQ (d.out[i], 0.0f) << c.from << " to " << c.to << ": held sample " << i - start;
        const auto fadeInStart = start + static_cast<std::size_t> (c.heldAfter);
        EXPECT_NEAR (d.out[fadeInStart], curve (1000.0 / (c.to * 10.0)), 1.0e-6) << c.from << " to " << c.to;
        EXPECT_LT (d.out[fadeInStart + static_cast<std::size_t> (c.fadeIn) - 3], 1.0f) << c.from << " to " << c.to;
        EXPECT_EQ (d.out[fadeInStart + static_cast<std::size_t> (c.fadeIn) + 1], 1.0f) << c.from << " to " << c.to;
    }
}

TEST (OutputGate, ASecondRequestWhileFadingInFallsFromTheCurrentGainWithoutAJump)
{
    GateDriver d (48000.0);
    d.gate.requested.fetch_add (1);
    for (int i = 0; i < 6; ++i)
        d.run();
    d.gate.done.store (1);

    // Hold of 960 samples, then 240 samples into the 480-sample fade in: the gain is near 0.5.
    while (d.out.size() < 6 * 64 + 960 + 240)
        d.run (16);
    const auto before = d.out.back();
    ASSERT_GT (before, 0.3f);
    ASSERT_LT (before, 0.7f);

    d.gate.requested.fetch_add (1);
    const auto from = d.out.size();
    for (int i = 0; i < 8; ++i)
        d.run();

    EXPECT_LT (d.out[from], before) << "the new fade out starts at once";
    // Largest slope of the fade out: d/dg of the raised cosine is at most pi / 2, times the
    // gain step 1/240: about 0.0065 per sample.
    EXPECT_LT (maxStep (d.out, from - 1, d.out.size()), 0.007f);
    EXPECT_EQ (d.gate.silent.load(), 2u);
    EXPECT_EQ (d.out.back(), 0.0f);
}

TEST (OutputGate, GenerationCountersCompareAcrossTheWrap)
{
    EXPECT_TRUE (sundrel::Platform::isBehind (0xffffffffu, 0u));
    EXPECT_FALSE (sundrel::Platform::isBehind (0u, 0xffffffffu));
    EXPECT_TRUE (sundrel::Platform::isBehind (5u, 6u));
    EXPECT_FALSE (sundrel::Platform::isBehind (6u, 6u));

    // A gate whose counters sit just below the wrap fades as usual across it.
    GateDriver d (48000.0);
    d.gate.requested.store (0xffffffffu);
    d.gate.done.store (0xffffffffu);
    d.gate.silent.store (0xffffffffu);
    d.gate.abandoned.store (0xffffffffu);
    d.gate.requested.fetch_add (1);
    for (int i = 0; i < 5; ++i)
        d.run();
    EXPECT_EQ (d.gate.silent.load(), 0u);
    EXPECT_FALSE (sundrel::Platform::isBehind (d.gate.silent.load(), 0u));
}

TEST (OutputGate, AnEmptyBlockChangesNothing)
{
    Gate gate;
    gate.requested.store (1);
    gate.gain = 0.0f;
    float sample = 1.0f;
    float* channels[] { &sample };
    gate.process (channels, 1, 0, 48000.0, 20.0);
    gate.process (channels, 0, 1, 48000.0, 20.0);
    EXPECT_EQ (gate.silent.load(), 0u);
    EXPECT_EQ (gate.silentSamples, 0);
    EXPECT_EQ (sample, 1.0f);
}

// The message side's view: request() hands out the generation to wait for, the audio side
// reports silence for it after the 5 ms fade, and complete() lets the output come back.
TEST (OutputGate, TheMessageSideWaitsForSilenceOfItsOwnGenerationAndCompletesIt)
{
    GateDriver d (48000.0);
    const auto first = d.gate.request();
    EXPECT_EQ (first, 1u);
    EXPECT_FALSE (d.gate.isSilentFor (first));

    // 5 ms at 48 kHz = 240 samples (one more for the float residue): three blocks of 64 are
    // not enough, five are.
    for (int i = 0; i < 3; ++i)
        d.run();
    EXPECT_FALSE (d.gate.isSilentFor (first)) << "192 samples: still fading";
    d.run();
    d.run();
    EXPECT_TRUE (d.gate.isSilentFor (first));
    EXPECT_FALSE (d.gate.hasGivenUp (first));

    // A second request before the first completes: the output is already silent, and it
    // reports silence for the new generation at its next block, but never for a later one.
    const auto second = d.gate.request();
    EXPECT_EQ (second, 2u);
    d.run();
    EXPECT_TRUE (d.gate.isSilentFor (second));
    EXPECT_FALSE (d.gate.isSilentFor (second + 1));

    d.gate.complete (second);
    while (d.out.size() < 6 * 64 + 960 + 480 + 64)
        d.run();
    EXPECT_EQ (d.out.back(), 1.0f) << "held 20 ms, faded in over 10 ms";
}

// beginBlock() fixes the counters a block decides by: a request or a completion that the
// message thread makes while the block runs takes effect from the next block on.
TEST (OutputGate, ABlockDecidesByTheCountersItBeganWith)
{
    GateDriver d (48000.0);
    d.gate.beginBlock();
    const auto generation = d.gate.request();
    d.run();
    EXPECT_TRUE (std::all_of (d.out.begin(), d.out.end(), [] (float s) { return s == 1.0f; }))
        << "the block began before the request";
    d.gate.beginBlock();
    d.run();
    EXPECT_LT (d.out.back(), 1.0f) << "the next block fades";

    while (! d.gate.isSilentFor (generation))
    {
        d.gate.beginBlock();
        d.run();
    }

    d.gate.beginBlock();
    d.gate.complete (generation);
    const auto from = d.out.size();
    d.run();
    d.gate.beginBlock();
    d.run();
    EXPECT_TRUE (std::all_of (d.out.begin() + static_cast<long> (from), d.out.end(), [] (float s) { return s == 0.0f; }))
        << "silent through the block that began before the completion, then held";
    EXPECT_EQ (d.gate.silentSamples, 0) << "the hold no longer counts towards giving up";
}

// A bypassed block passes its input through: a pending request is acknowledged at once and the
// next active block comes back from silence, rising over 10 ms (480 steps of 1/480 at 48 kHz;
// nothing was faded out, so there is no hold); with nothing pending the gain is full again.
TEST (OutputGate, ABypassedBlockAcknowledgesAPendingRequestAtOnce)
{
    GateDriver d (48000.0);
    const auto generation = d.gate.request();
    d.gate.settleBypassed();
    EXPECT_TRUE (d.gate.isSilentFor (generation));
    EXPECT_EQ (d.gate.gain, 0.0f);

    d.gate.complete (generation);
    d.gate.beginBlock();
    d.run (480);
    EXPECT_NEAR (d.out.front(), curve (1.0 / 480.0), 1.0e-6);
    EXPECT_LT (d.out[477], 1.0f);
    EXPECT_EQ (d.out.back(), 1.0f);

    d.gate.gain = 0.25f;
    d.gate.settleBypassed();
    EXPECT_EQ (d.gate.gain, 1.0f);
}

//==============================================================================
// Through the processor, on real audio.

namespace
{
    class ProcessorGate : public testing::TestWithParam<Rate>
    {};
}

TEST_P (ProcessorGate, AQueuedChangeFadesTheSineOutRunsInSilenceAndFadesBackIn)
{
    const auto r = GetParam();
    constexpr int block = 256;
    PlatformRig rig (r.rate, block);
    auto& platform = rig.platform();

    // A 997 Hz sine through the processor; its first echo returns only after the delay time
    // (375 ms by default), so until then the output is the dry input and the gate's weight
    // scales it. The queued change moves "feedback", which the dry path does not hear.
    double phase = 0.0;
    std::vector<float> in, out;
    auto runSine = [&] {
        rig.buffer.setSize (2, block, false, false, true);
        for (int i = 0; i < block; ++i)
        {
            const auto s = static_cast<float> (0.5 * std::sin (phase));
            phase += 2.0 * juce::MathConstants<double>::pi * 997.0 / r.rate;
            rig.buffer.setSample (0, i, s);
            rig.buffer.setSample (1, i, s);
            in.push_back (s);
        }
        rig.processor->processBlock (rig.buffer, rig.midi);
        rig.clock.advance (block * 1000.0 / r.rate);
        for (int i = 0; i < block; ++i)
        {
            EXPECT_EQ (rig.buffer.getSample (1, i), rig.buffer.getSample (0, i));
            out.push_back (rig.buffer.getSample (0, i));
        }
    };

    runSine();
    runSine();
    ASSERT_EQ (out, in);

    bool ran = false;
    platform.perform ([&] { ran = true; rig.setParameter ("feedback", 80.0f); }, true);
    EXPECT_FALSE (ran) << "audio is running: the change waits for silence";
    EXPECT_EQ (platform.getTimerInterval(), sundrel::Platform::fadeTimerMs);

    const auto fadeStart = out.size();
    while (platform.gate.silent.load() != 1u)
    {
        platform.timerCallback();
        ASSERT_FALSE (ran);
        ASSERT_FLOAT_EQ (rig.plain ("feedback"), 40.0f) << "no parameter moves before the output is silent";
        runSine();
    }
    const auto silentFrom = fadeStart + static_cast<std::size_t> (r.fadeOutSamples) - 1;

    platform.timerCallback();
    EXPECT_TRUE (ran);
    EXPECT_FLOAT_EQ (rig.plain ("feedback"), 80.0f);
    EXPECT_EQ (platform.gate.done.load(), 1u);
    EXPECT_EQ (platform.getTimerInterval(), sundrel::Platform::normalTimerMs);

    const auto holdStart = out.size();
    while (out.size() < holdStart + static_cast<std::size_t> (r.holdSamples + r.fadeInSamples + block))
        runSine();
    const auto fullFrom = holdStart + static_cast<std::size_t> (r.holdSamples + r.fadeInSamples) - 1;

    for (std::size_t i = fadeStart; i < out.size(); ++i)
    {
        if (i >= silentFrom && i < holdStart + static_cast<std::size_t> (r.holdSamples))
            ASSERT_EQ (out[i], 0.0f) << i;
        else if (i >= fullFrom || i < fadeStart)
            ASSERT_EQ (out[i], in[i]) << i;
        else
            ASSERT_LE (std::abs (out[i]), std::abs (in[i])) << i;
    }

    // No click: the faded output never steps further than the sine itself does.
    const auto sineStep = static_cast<float> (0.5 * 2.0 * juce::MathConstants<double>::pi * 997.0 / r.rate);
    EXPECT_LT (maxStep (out, 0, out.size()), sineStep * 1.1f);
}

INSTANTIATE_TEST_SUITE_P (Rates, ProcessorGate, testing::ValuesIn (rates, rates + 3),
                          rateName);

TEST (OutputGateInProcessor, FadesOnlyTheChannelsOfTheMainOutputBus)
{
    PlatformRig rig;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    mono.inputBuses.add (juce::AudioChannelSet::disabled());
    ASSERT_TRUE (rig.processor->setBusesLayout (mono));

    auto& platform = rig.platform();
    platform.gate.requested.fetch_add (1);

    juce::AudioBuffer<float> stereo (2, 512);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (stereo.getWritePointer (c), 1.0f, 512);

    platform.beginBlock (stereo, rig.midi, false);
    platform.applyOutputGate (stereo, 20.0);

    EXPECT_EQ (stereo.getSample (0, 511), 0.0f);
    EXPECT_EQ (stereo.getSample (1, 511), 1.0f);
    EXPECT_EQ (stereo.getSample (1, 0), 1.0f);
}

TEST (OutputGateInProcessor, ABypassedBlockAcknowledgesAPendingFadeAndTheNextBlockComesBackFromSilence)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    rig.runBlock();

    bool ran = false;
    platform.perform ([&] { ran = true; }, true);
    ASSERT_FALSE (ran);

    // Bypassed: no gate runs, the audio passes unchanged, the request is acknowledged at once.
    rig.buffer.setSize (2, 512, false, false, true);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (rig.buffer.getWritePointer (c), 1.0f, 512);
    rig.processor->processBlockBypassed (rig.buffer, rig.midi);
    EXPECT_EQ (rig.buffer.getSample (0, 0), 1.0f);
    EXPECT_EQ (rig.buffer.getSample (0, 511), 1.0f);
    EXPECT_EQ (platform.gate.silent.load(), 1u);

    // The bypassed block also means "no fade to wait for": the timer runs the action.
    platform.timerCallback();
    EXPECT_TRUE (ran);
    EXPECT_EQ (platform.gate.done.load(), 1u);

    // The next active block starts from silence and fades in over 10 ms (480 samples).
    rig.runBlock (1.0f, 512);
    EXPECT_NEAR (rig.buffer.getSample (0, 0), curve (1.0 / 480.0), 1.0e-6);
    EXPECT_LT (rig.buffer.getSample (0, 478), 1.0f);
    EXPECT_EQ (rig.buffer.getSample (0, 479), 1.0f);
}

TEST (OutputGateInProcessor, ABypassedBlockWithNothingPendingRestoresFullGain)
{
    PlatformRig rig;
    auto& platform = rig.platform();
    platform.gate.gain = 0.25f;

    rig.buffer.setSize (2, 512, false, false, true);
    rig.processor->processBlockBypassed (rig.buffer, rig.midi);
    EXPECT_EQ (platform.gate.gain, 1.0f);

    rig.runBlock (1.0f);
    EXPECT_EQ (rig.buffer.getSample (0, 0), 1.0f);
}
