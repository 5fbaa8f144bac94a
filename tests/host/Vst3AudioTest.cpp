// Renders audio through the built MORVIN.vst3, loaded by the framework's VST3 hosting.
#include "tests/host/Vst3Loader.h"

#include <cmath>
#include <functional>

using morvin::test::findParameter;
using morvin::test::loadVst3;
using morvin::test::setByText;

namespace
{
    // The one rate every test loads, prepares and builds its bursts at, so 100 ms is 4800 samples
    // and a 1 kHz cycle is 48 samples.
    constexpr double rate = 48000.0;

    // 100 ms free-running Digital echo in Stereo routing: the first repeat is 4800 samples late.
    void plainEcho (juce::AudioPluginInstance& p)
    {
        // Values go in as the text each parameter parses, units included; the tests' own setup
        // runs after this and so overrides any of these, Mix above all.
        setByText (p, "Mode", "Digital");
        setByText (p, "Routing", "Stereo");
        setByText (p, "Sync", "ms");
        setByText (p, "Time", "100 ms");
        setByText (p, "Feedback", "0 %");
    }

    // Every channel gets a 1 kHz sine of `level` over its first `burstLength` samples and silence
    // after; burstLength must not exceed samples. At 48 kHz, 960 samples is 20 whole cycles, so
    // the burst ends near a zero crossing.
    juce::AudioBuffer<float> sineBurst (int channels, int samples, int burstLength, float level = 0.5f)
    {
        juce::AudioBuffer<float> b (channels, samples);
        b.clear();
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < burstLength; ++i)
                b.setSample (ch, i, level * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / (float) rate));
        return b;
    }

    // Feeds the buffer to the plug-in as consecutive host calls of blockSize samples, the last one
    // shorter: 9600 at 512 gives 18 calls of 512 and one of 384.
    void render (juce::AudioPluginInstance& p, juce::AudioBuffer<float>& buffer, int blockSize,
                 const juce::MidiBuffer& allMidi = {})
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const auto n = std::min (blockSize, buffer.getNumSamples() - start);
            // The view points into the same channel memory from `start`, so each call writes its
            // output in place.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            juce::MidiBuffer midi;
            // Takes only the events inside this call and shifts their times by -start, so each
            // event's position counts from the call's first sample.
            midi.addEvents (allMidi, start, n, -start);
            p.processBlock (view, midi);
        }
    }

    // Settings made before prepareToPlay apply from the first sample (the smoothers start at
    // their targets); made later, they ramp over 20 ms.
    std::unique_ptr<juce::AudioPluginInstance> prepared (int blockSize,
                                                         std::function<void (juce::AudioPluginInstance&)> setup = {})
    {
        // May give nullptr; every caller checks the result before using it.
        auto p = loadVst3 (rate, blockSize);
        if (p != nullptr)
        {
            plainEcho (*p);
            if (setup)
                setup (*p);
            // Prepared only after plainEcho and the setup, which is what lets their values apply
            // from the first sample.
            p->prepareToPlay (rate, blockSize);
        }
        return p;
    }

    // The largest absolute sample of one channel over [start, end).
    float peak (const juce::AudioBuffer<float>& b, int channel, int start, int end)
    {
        return b.getMagnitude (channel, start, end - start);
    }
}

TEST (Vst3Audio, ASineBurstReturnsAtTheDelayTimeAtItsLevel)
{
    auto p = prepared (512, [] (auto& q) { setByText (q, "Mix", "50 %"); }); // dry and wet both at unity
    ASSERT_NE (p, nullptr);

    // 200 ms of signal with a 20 ms burst, so the 100 ms repeat (4800..5760) lies well inside the
    // buffer.
    auto buffer = sineBurst (2, 9600, 960);
    render (*p, buffer, 512);

    // Dry burst 0..960, silence until 4800, the repeat 4800..5760, silence after.
    EXPECT_NEAR (peak (buffer, 0, 0, 960), 0.5f, 0.01f);
    EXPECT_LT (peak (buffer, 0, 1000, 4790), 1.0e-4f);
    // A relative tolerance of 0.12 is about 1 dB, since 10^(1/20) is 1.122.
    EXPECT_NEAR (peak (buffer, 0, 4800, 5760), 0.5f, 0.5f * 0.12f) << "the repeat comes back within 1 dB";
    // Feedback 0: one repeat only. What follows it is the 20 Hz low cut's own decay
    // (time constant 1 / (2 pi 20 Hz) = 382 samples), well below 0.005 after 740 samples.
    EXPECT_LT (peak (buffer, 0, 6500, 9600), 0.005f) << "feedback 0: one repeat only";

    // The onset sits at exactly 4800 samples: nothing audible just before it.
    EXPECT_LT (peak (buffer, 0, 4780, 4799), 1.0e-3f);
    // Within the repeat's first 40 samples the level already rises above 0.05.
    EXPECT_GT (peak (buffer, 0, 4800, 4840), 0.05f);
}

TEST (Vst3Audio, MixZeroIsExactlyDryAndWidthZeroMakesTheEchoMono)
{
    {
        // At Mix 0 the output has to equal the input bit for bit; ASSERT_EQ stops at the first
        // sample that differs.
        auto p = prepared (256, [] (auto& q) { setByText (q, "Mix", "0 %"); });
        ASSERT_NE (p, nullptr);
        const auto input = sineBurst (2, 9600, 960);
        auto buffer = input;
        render (*p, buffer, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 9600; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;
    }
    {
        auto p = prepared (256, [] (auto& q) {
            setByText (q, "Mix", "100 %");
            setByText (q, "Width", "0 %");
            setByText (q, "Routing", "Ping-pong");
        });
        ASSERT_NE (p, nullptr);
        auto buffer = sineBurst (2, 19200, 960);
        buffer.clear (1, 0, 19200); // left only: ping-pong makes the two sides differ
        render (*p, buffer, 256);
        // Makes sure the echo is there at all, so the equal sides below cannot simply come from
        // silence.
        EXPECT_GT (peak (buffer, 0, 0, 19200), 0.05f);
        float worst = 0.0f;
        for (int i = 0; i < 19200; ++i)
            worst = std::max (worst, std::abs (buffer.getSample (0, i) - buffer.getSample (1, i)));
        // With Width 0 both sides carry the same signal to within float rounding, although the
        // input reached the left side only.
        EXPECT_LT (worst, 1.0e-6f);
    }
}

TEST (Vst3Audio, TheSameOutputForEveryHostBlockSize)
{
    // The right channel also carries a slow sine at 0.0123 rad per sample, so the two channels
    // differ and a swap of sides would show.
    const auto input = [] {
        auto b = sineBurst (2, 12000, 2000);
        for (int i = 0; i < 12000; ++i)
            b.addSample (1, i, 0.1f * std::sin (0.0123f * (float) i));
        return b;
    }();

    juce::AudioBuffer<float> reference;
    // The first size, 4096, renders the reference; each later one is compared with it. Sizes that
    // do not divide 12000 end in a shorter call, 4096 in one of 3808.
    for (const int blockSize : { 4096, 1, 64, 256, 1000 })
    {
        auto p = prepared (blockSize, [] (auto& q) {
            setByText (q, "Feedback", "60 %");
            setByText (q, "Mix", "60 %");
        });
        ASSERT_NE (p, nullptr);
        auto buffer = input;
        render (*p, buffer, blockSize);

        // Empty only on the first pass.
        if (reference.getNumSamples() == 0)
        {
            reference = buffer;
            continue;
        }

        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 12000; ++i)
                worst = std::max (worst, std::abs (buffer.getSample (ch, i) - reference.getSample (ch, i)));
        EXPECT_LT (worst, 1.0e-5f) << "block size " << blockSize;
    }
}

TEST (Vst3Audio, BypassCrossfadesWithoutAClickAndSpillLetsTheRepeatsRingOut)
{
    // Each pass uses a fresh instance, first with spill on, then off.
    for (const bool spill : { true, false })
    {
        auto p = prepared (480, [] (auto& q) {
            setByText (q, "Feedback", "70 %");
            setByText (q, "Mix", "50 %");
        });
        ASSERT_NE (p, nullptr);
        auto* spillParameter = findParameter (*p, "Spill");
        ASSERT_NE (spillParameter, nullptr);
        // Set on the normalised scale, 1 for on and 0 for off, before any audio runs.
        spillParameter->setValueNotifyingHost (spill ? 1.0f : 0.0f);

        // 100 ms of sine fills the delay line before the bypass goes on.
        auto lead = sineBurst (2, 4800, 4800, 0.3f);
        render (*p, lead, 480);

        auto* bypass = p->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        bypass->setValueNotifyingHost (1.0f);

        // Silence in: everything that comes out while bypassed is the echo.
        juce::AudioBuffer<float> tail (2, 24000);
        tail.clear();
        render (*p, tail, 480);

        // Largest jump between neighbouring samples on the left side; a cut without a crossfade
        // would show as one step far above the sine's own slope.
        float step = 0.0f;
        for (int i = 1; i < 24000; ++i)
            step = std::max (step, std::abs (tail.getSample (0, i) - tail.getSample (0, i - 1)));
        EXPECT_LT (step, 0.15f) << "largest sample-to-sample step (a 1 kHz sine at 0.3 moves 0.04)";

        if (spill)
            EXPECT_GT (peak (tail, 0, 4800, 9600), 0.05f) << "the repeats ring on while bypassed";
        else
            EXPECT_LT (peak (tail, 0, 960, 24000), 1.0e-6f) << "without spill they are cut within 20 ms";
    }
}

TEST (Vst3Audio, TheSidechainDucksTheRepeatsWhenEnabled)
{
    // A fresh instance with a stereo main input and a stereo sidechain, so the buffer holds four
    // channels: 0 and 1 main, 2 and 3 key. Returns the left peak of the first repeat.
    auto render4 = [] (bool keyLoud) {
        auto p = loadVst3 (rate, 512);
        EXPECT_NE (p, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        // EXPECT rather than ASSERT, as gtest's ASSERT macros compile only in functions that
        // return void.
        EXPECT_TRUE (p->setBusesLayout (layout));
        plainEcho (*p);
        setByText (*p, "Mix", "100 %");
        setByText (*p, "Duck", "30.0 dB");
        setByText (*p, "Duck source", "Sidechain");
        p->prepareToPlay (rate, 512);

        auto buffer = sineBurst (4, 9600, 960);
        // The burst goes in on the main input only; the key starts silent.
        buffer.clear (2, 0, 9600);
        buffer.clear (3, 0, 9600);
        if (keyLoud)
            for (int ch = 2; ch < 4; ++ch)
                for (int i = 0; i < 9600; ++i)
                    buffer.setSample (ch, i, 0.8f * std::sin (0.05f * (float) i));

        render (*p, buffer, 512);
        return peak (buffer, 0, 4800, 5760);
    };

    const auto free = render4 (false);
    const auto ducked = render4 (true);
    EXPECT_GT (free, 0.3f);
    // A factor of 0.1 in level is 20 dB.
    EXPECT_LT (ducked, free * 0.1f) << "a loud key lowers the repeats by more than 20 dB";
}

TEST (Vst3Audio, AHeldNoteThrowsTheInputIntoTheEcho)
{
    // Throw armed is set through the normalised value, 1 for on. Returns the left peak of the
    // first repeat.
    auto run = [] (bool withNote) {
        auto p = prepared (512, [] (auto& q) {
            setByText (q, "Mix", "100 %");
            findParameter (q, "Throw armed")->setValueNotifyingHost (1.0f);
        });
        EXPECT_NE (p, nullptr);
        juce::MidiBuffer midi;
        // A note-on at sample 0 with no note-off, so the note is held for the whole render.
        if (withNote)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.9f), 0);
        auto buffer = sineBurst (2, 9600, 960);
        render (*p, buffer, 512, midi);
        return peak (buffer, 0, 4800, 5760);
    };

    EXPECT_LT (run (false), 1.0e-4f) << "armed without a throw, nothing enters the echo";
    EXPECT_GT (run (true), 0.3f);
}

// A mono track into a stereo output. The framework's VST3 wrapper checks every layout with the
// sidechain's stereo arrangement, even while the host leaves the sidechain off, so the plug-in
// takes mono into stereo with a sidechain too. The input then reaches both sides, and with the
// sidechain on and chosen to key a 30 dB duck (its channels follow the one input channel, where
// the copy to the right side lands) a silent key leaves the repeats alone and a loud one ducks
// them.
TEST (Vst3Audio, AMonoInputFeedsAStereoOutputAndTheSidechainStillKeys)
{
    // Returns the left and right peaks of the first repeat; a failed load gives two zeros, which
    // the level checks below then fail.
    auto monoIntoStereo = [] (bool sidechain, bool loudKey) {
        auto p = loadVst3 (rate, 512);
        EXPECT_NE (p, nullptr);
        if (p == nullptr)
            return std::array<float, 2> {};

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        // With `disabled` the host leaves the sidechain off, yet the layout check must still pass.
        layout.inputBuses.add (sidechain ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (p->setBusesLayout (layout));
        EXPECT_EQ (p->getMainBusNumInputChannels(), 1);
        EXPECT_EQ (p->getMainBusNumOutputChannels(), 2);

        plainEcho (*p);
        setByText (*p, "Mix", "100 %");
        if (sidechain)
        {
            setByText (*p, "Duck", "30.0 dB");
            setByText (*p, "Duck source", "Sidechain");
        }
        p->prepareToPlay (rate, 512);

        // Three channels with the sidechain: 0 the mono input, 1 and 2 the key, and channel 1 also
        // the output's right side. Without it, channel 1 is the right side only.
        auto buffer = sineBurst (sidechain ? 3 : 2, 9600, 960);
        for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
        {
            buffer.clear (ch, 0, 9600);
            if (sidechain && loudKey)
                for (int i = 0; i < 9600; ++i)
                    buffer.setSample (ch, i, 0.8f * std::sin (0.05f * (float) i));
        }
        render (*p, buffer, 512);
        return std::array<float, 2> { peak (buffer, 0, 4800, 5760), peak (buffer, 1, 4800, 5760) };
    };

    for (const bool sidechain : { false, true })
    {
        const auto free = monoIntoStereo (sidechain, false);
        EXPECT_GT (free[0], 0.3f) << "sidechain " << sidechain;
        // The two sides must match to within 1e-6, so the mono input is copied, not panned.
        EXPECT_NEAR (free[1], free[0], 1.0e-6f) << "the mono input reaches both sides";
    }

    const auto ducked = monoIntoStereo (true, true);
    // Against a free repeat above 0.3, 0.03 is more than 20 dB lower.
    EXPECT_LT (ducked[0], 0.03f) << "a loud key lowers the repeats by more than 20 dB";
}
