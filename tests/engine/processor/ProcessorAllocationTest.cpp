// The processor's audio path takes no memory: the allocation counter replaces the global
// allocation functions, so this test is a program of its own, left out of sanitizer builds.

#include "engine/MorvinProcessor.h"
#include "tests/engine/processor/ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using morvin_test::noise;
using morvin_test::setPlain;

TEST (ProcessorAudio, TheAudioPathNeverAllocatesAtExtremeSettings)
{
    constexpr double rate = 48000.0;

    MorvinProcessor p;
    // The main input and the sidechain are both stereo, so the measured block also carries a key
    // signal.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));

    // clang-format off
    const std::pair<const char*, float> extremes[] {
        { "feedback", 110 }, { "pitch", 12 }, { "space", 100 }, { "size", 100 }, { "heads", 6 },
        { "reso", 100 }, { "drive", 24 }, { "age", 10 }, { "duck", 30 }, { "smart", 1 }, { "clear", 1 },
        { "duckSource", 1 }, { "throwArm", 1 }, { "lofi", 1 }, { "bright", 1 }, { "swing", 75 },
        { "width", 200 }, { "mix", 100 },
    };
    // clang-format on
    for (const auto& [id, v] : extremes)
        setPlain (p, id, v);

    // Parameters are set before prepareToPlay, and the maximum block size of 1024 matches every
    // block processed below.
    p.prepareToPlay (rate, 1024);
    // Four channels of noise from seed 21: two for the main input, two for the sidechain.
    auto buffer = noise (4, 1024, 21);
    juce::MidiBuffer midi;
    // A note-on at sample 0 and a controller at sample 10 put MIDI handling inside the measured
    // call.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.9f), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 10);

    for (int mode = 0; mode < 5; ++mode)
    {
        setPlain (p, "mode", static_cast<float> (mode));
        // Only the fifth pass turns bypass on, so the bypass path is measured as well.
        setPlain (p, "bypass", mode == 4 ? 1.0f : 0.0f);

        std::size_t count = 0;
        {
            // The counter spans only processBlock, and its count is read before the scope closes.
            morvin::test::ScopedAllocationCounter counter;
            p.processBlock (buffer, midi);
            count = counter.allocations();
        }
        EXPECT_EQ (count, 0u) << "mode " << mode;

        // Only the two output channels are checked for NaN or infinity.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1024; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
}
