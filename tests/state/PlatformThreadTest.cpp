#include "engine/MorvinProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

// A simulated audio thread runs blocks (active and bypassed, with control changes) as fast as it
// can while the message thread performs faded and unfaded actions, arms MIDI learn and drives the
// platform's timer. Build with MORVIN_THREAD_SANITIZER=ON to run it under ThreadSanitizer.
TEST (PlatformThreads, HammeredBlockPathAndQueuedActionsLoseNothingAndNeverDeadlock)
{
    MorvinProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 64);
    processor.prepareToPlay (48000.0, 64);
    auto& platform = processor.platform;

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        double phase = 0.0;

        for (int n = 0; ! stop.load(); ++n)
        {
            for (int i = 0; i < 64; ++i)
            {
                // -12 dB in: the echoes and the width stage add to the dry signal, and the
                // check below wants full scale left free for them.
                const auto s = static_cast<float> (0.25 * std::sin (phase));
                phase += 0.05;
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }

            if (n % 5 == 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (1 + n % 16, n % 128, n % 128), n % 64);

            if (n % 97 == 0)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);

            // The sine plus its repeats: the in-loop limiter keeps a repeat below 1.6, and width
            // at most doubles the side signal, so the output stays well inside 8.
            for (int i = 0; i < 64; ++i)
                if (! std::isfinite (buffer.getSample (0, i)) || std::abs (buffer.getSample (0, i)) > 8.0f)
                    ADD_FAILURE() << "bad sample " << buffer.getSample (0, i);

            blocks.fetch_add (1);
            std::this_thread::yield();
        }
    });

    while (blocks.load() < 10)
        std::this_thread::yield();

    constexpr int numActions = 300;
    std::vector<int> order;
    auto* mix = processor.parameters.getParameter ("mix");
    const char* learnable[] { "time", "feedback", "width" };

    for (int k = 0; k < numActions; ++k)
    {
        platform.perform ([&, k] {
            order.push_back (k);
            mix->setValueNotifyingHost (static_cast<float> (k % 100) / 100.0f);
        }, k % 3 != 0);

        if (k % 10 == 0)
            platform.midiLearn.startLearn (learnable[k / 10 % 3]);
        if (k % 7 == 0)
            platform.runPending();

        platform.timerCallback();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    // The audio thread must also have run a fair number of blocks against the queue; on a
    // loaded machine it may need longer than the actions took.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while ((static_cast<int> (order.size()) < numActions || blocks.load() <= 100)
           && std::chrono::steady_clock::now() < deadline)
    {
        platform.timerCallback();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    stop.store (true);
    audio.join();

    ASSERT_EQ (static_cast<int> (order.size()), numActions) << "every action ran";
    for (int k = 0; k < numActions; ++k)
        ASSERT_EQ (order[static_cast<std::size_t> (k)], k) << "in the order performed";

    EXPECT_GT (platform.gate.requested.load(), 0u) << "some actions waited for a fade";
    EXPECT_EQ (platform.gate.done.load(), platform.gate.requested.load()) << "every fade completed";
    EXPECT_GT (blocks.load(), 100);
}
