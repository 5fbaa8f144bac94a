#include "engine/MorvinProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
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
        },
                          k % 3 != 0);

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

namespace
{
    juce::MemoryBlock stateOf (MorvinProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** A saved state of a processor with the given values, identity and MIDI mapping. */
    juce::MemoryBlock stateWith (float feedback, float mix, const char* name)
    {
        MorvinProcessor p;
        for (const auto& [id, plain] : { std::pair { "feedback", feedback }, { "mix", mix }, { "mode", 2.0f } })
        {
            auto* q = p.parameters.getParameter (id);
            q->setValueNotifyingHost (q->convertTo0to1 (plain));
        }
        p.platform.setIdentity ({ name, morvin::PresetBank::user, 0 }, false);
        juce::ValueTree midi ("MIDI");
        midi.appendChild (juce::ValueTree ("CC", { { "cc", 7 }, { "param", "width" } }), nullptr);
        p.platform.midiLearn.restoreFrom (midi);
        return stateOf (p);
    }
}

// State reads on a host thread while the editor drags knobs, undoes and redoes and loads
// presets on the message thread, the host automates parameters from a thread of its own,
// another host thread saves the state and the audio thread renders. Nothing may deadlock
// (each lock is only ever taken in one order, and none inside a gesture callback), nothing
// may race (build with MORVIN_THREAD_SANITIZER=ON), and once all is quiet the last state read
// is what the processor holds.
TEST (PlatformThreads, StateReadsOnAHostThreadBesideGesturesUndoAndAutomationNeverDeadlockOrRace)
{
    MorvinProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 64);
    processor.prepareToPlay (48000.0, 64);
    auto& platform = processor.platform;

    const juce::MemoryBlock states[] { stateWith (70.0f, 20.0f, "Restore A"), stateWith (25.0f, 80.0f, "Restore B") };
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 }, saves { 0 }, automations { 0 }, blocks { 0 };

    auto worker = [&stop] (auto body) {
        return std::async (std::launch::async, [&stop, body]() mutable {
            for (int n = 0; ! stop.load(); ++n)
                body (n);
        });
    };

    auto restoring = worker ([&] (int n) {
        const auto& block = states[n % 2];
        EXPECT_TRUE (processor.loadState (block.getData(), static_cast<int> (block.getSize())));
        reads.fetch_add (1);
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    });

    auto saving = worker ([&] (int) {
        const auto block = stateOf (processor);
        EXPECT_GT (block.getSize(), 100u);
        saves.fetch_add (1);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    });

    auto automating = worker ([&] (int n) {
        for (const auto* id : { "width", "drive", "time" })
        {
            auto* p = processor.parameters.getParameter (id);
            p->setValueNotifyingHost (static_cast<float> ((n * 7) % 100) / 100.0f);
        }
        automations.fetch_add (1);
        std::this_thread::yield();
    });

    auto rendering = worker ([&] (int) {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        buffer.clear();
        processor.processBlock (buffer, midi);
        blocks.fetch_add (1);
        std::this_thread::yield();
    });

    // The message thread: the editor's drags, undo and redo, preset loads, the timer.
    const char* dragged[] { "feedback", "mix", "lowCut", "mode" };
    // At least 1.5 s, and until every other thread has done a fair share of work (a loaded
    // machine may need longer), but never more than 20 s.
    const auto start = std::chrono::steady_clock::now();
    const auto busyLongEnough = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const auto everyoneWorked = std::min ({ reads.load(), saves.load(), automations.load(), blocks.load() }) >= 50;
        return elapsed > std::chrono::seconds (20) || (elapsed > std::chrono::milliseconds (1500) && everyoneWorked);
    };

    for (int n = 0; ! busyLongEnough(); ++n)
    {
        auto* p = processor.parameters.getParameter (dragged[n % 4]);
        p->beginChangeGesture();
        for (int step = 0; step < 4; ++step)
            p->setValueNotifyingHost (static_cast<float> ((n + step * 13) % 100) / 100.0f);
        p->endChangeGesture();

        if (n % 3 == 0)
            platform.undo();
        if (n % 5 == 0)
            platform.redo();
        if (n % 11 == 0)
            platform.loadFactory (1 + n % 20, false);
        if (n % 2 == 0)
            [[maybe_unused]]
            const auto flushed = processor.parameters.copyState();

        platform.timerCallback();
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

    stop.store (true);

    for (auto* job : { &restoring, &saving, &automating, &rendering })
        ASSERT_EQ (job->wait_for (std::chrono::seconds (30)), std::future_status::ready) << "a thread is stuck";

    EXPECT_GE (reads.load(), 50);
    EXPECT_GE (saves.load(), 50);
    EXPECT_GE (automations.load(), 50);
    EXPECT_GE (blocks.load(), 50);

    // Quiet again: a last read on a host thread is in force at once, and after the message
    // thread's turn the parameter tree holds it and nothing can undo it.
    std::thread host ([&] { processor.loadState (states[1].getData(), static_cast<int> (states[1].getSize())); });
    host.join();
    EXPECT_EQ (stateOf (processor), states[1]);

    for (int i = 0; i < 20; ++i)
        platform.timerCallback();

    EXPECT_EQ (stateOf (processor), states[1]);
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_DOUBLE_EQ (static_cast<double> (processor.parameters.state.getChildWithProperty ("id", "mix").getProperty ("value")), 80.0);
}
