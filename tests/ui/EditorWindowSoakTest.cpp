// The editor opened and closed many times in a real window: nothing of it stays behind.

#include "tests/ui/EditorTestSupport.h"
#include "tests/ui/EditorWindowFixture.h"

#include <gtest/gtest.h>

#include <malloc.h>

using morvin_test::EditorWindow;

namespace
{
    /** Bytes the program has allocated and not freed. */
    size_t heapInUse()
    {
        return mallinfo2().uordblks;
    }

    /** Messages the message thread handles within the time (timer ticks, posted calls, window
        events). */
    int messagesWithin (int milliseconds)
    {
        int handled = 0;
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            if (juce::detail::dispatchNextMessageOnSystemQueue (true))
                ++handled;
            else
                juce::Thread::sleep (1);
        }

        return handled;
    }
}

TEST_F (EditorWindow, OpeningAndClosingFiftyTimesLeaksNothingAndLeavesNoTimerRunning)
{
    auto processor = std::make_unique<MorvinProcessor>();
    morvin_test::OfflineUpdates offline;

    const auto cycle = [&] {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        auto& morvin = dynamic_cast<MorvinEditor&> (*editor);
        morvin.addToDesktop (0);
        morvin.setVisible (true);
        morvin_test::pumpUntil ([&] { return morvin.isShowing(); }, 2000);
        morvin.showQuickStart (true);
        morvin_test::pumpFor (40); // a frame of the timers, the window's first paint
        processor->editorBeingDeleted (editor.get());
    };

    // The first editors fill the caches that live for the whole process (typefaces, glyphs, the
    // panel's images).
    for (int i = 0; i < 5; ++i)
        cycle();

    const auto before = heapInUse();

    for (int i = 0; i < 50; ++i)
        cycle();

    const auto grown = (double) heapInUse() - (double) before;
    EXPECT_LT (grown, 1.0e6) << "an editor left behind each time would hold several megabytes";

    // With the processor gone as well, nothing of the plug-in is left to wake the message thread.
    EXPECT_GT (messagesWithin (200), 0) << "the processor's own timer ticks meanwhile";
    processor = nullptr;
    morvin_test::pumpFor (300);
    EXPECT_EQ (messagesWithin (500), 0) << "a timer or a posted call is still running";
}
