// The editor in real windows on a 1366 x 728 screen: fitting the stored scale to the display,
// update alerts over the editor, and opening and closing it many times.

#include "services/Settings.h"
#include "tests/services/OnlineTestSupport.h"
#include "tests/ui/EditorTestSupport.h"
#include "tests/ui/WindowTestSupport.h"
#include "ui/HelpTexts.h"
#include "views/AboutCard.h"

#include <gtest/gtest.h>

#include <malloc.h>

using morvin_test::EditorRig;

namespace
{
    namespace keys = zarn::settings::keys;

    class EditorWindow : public testing::Test
    {
    protected:
        void SetUp() override
        {
            keys::quickStartShown.write (true);
            keys::checkForUpdates.write (false);
        }

        void TearDown() override
        {
            // Alerts left open close with their keys.
            while (auto* alert = morvin_test::topModal<juce::AlertWindow>())
                alert->exitModalState (0);

            morvin_test::pumpFor (50);
            morvin_test::OfflineUpdates::checker().status = 0;
        }

        /** Puts the editor on the desktop as a host's window holds it. */
        static void show (MorvinEditor& editor)
        {
            editor.setTopLeftPosition (40, 40);
            editor.addToDesktop (0);
            editor.setVisible (true);
            morvin_test::pumpUntil ([&] { return editor.isShowing(); }, 2000);
            morvin_test::pumpFor (50);
        }
    };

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

TEST_F (EditorWindow, AStoredScaleThatDoesNotFitTheScreenOpensAtTheLargestStepThatDoes)
{
    // The work area is 1366 x 728: 1326 x 608 of room. 150 % (1500 x 810) does not fit; of the
    // steps 75 % and 100 % do and 125 % does not (675 > 608).
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    ASSERT_EQ (display->userArea.getWidth(), 1366);
    ASSERT_EQ (display->userArea.getHeight(), 728);

    for (const auto stored : { 1.5f, 2.0f, 1.25f })
    {
        EditorRig rig (stored);
        EXPECT_EQ (rig->getWidth(), 1000) << stored;
        EXPECT_EQ (rig->getHeight(), 540) << stored;

        // The first placement on a screen fits again, to the display that now holds it.
        show (*rig);
        EXPECT_EQ (rig->getWidth(), 1000) << stored;
        EXPECT_FLOAT_EQ (rig.processor->platform.getUiScale(), stored) << "the stored scale stays";
    }

    // A scale the user picks is not fitted.
    EditorRig rig;
    show (*rig);
    rig->setScale (1.25f, false);
    EXPECT_EQ (rig->getWidth(), 1250);
}

TEST_F (EditorWindow, TheTopBarTellsWhatLiesUnderThePointer)
{
    EditorRig rig;
    show (*rig);
    auto& bar = rig->getTopBar();
    bar.setPill ("UPDATE 1.0.4");

    const auto tipAt = [&bar] (juce::Point<float> at)
    {
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (bar.localPointToGlobal (at));
        morvin_test::pumpFor (20);
        return bar.getTooltip();
    };

    EXPECT_EQ (tipAt (bar.pillBounds().getCentre()), zarn::joinTip ("UPDATE", "A newer version is available: what is new, and the download link."));
    EXPECT_EQ (tipAt ({ 200.0f, 20.0f }), zarn::joinTip ("PRESETS", "Click the name for the list; the arrows step through."));
    EXPECT_EQ (tipAt ({ 700.0f, 20.0f }), "");
}

TEST_F (EditorWindow, AnUpdateFoundFromTheAboutCardAnswersOnTheCardAndOpensTheAlert)
{
    auto& checker = morvin_test::OfflineUpdates::checker();
    const auto savedKey = checker.feedKey;
    checker.feedKey = morvin_test::testKeys().publicKey;

    {
        EditorRig rig;
        show (*rig);
        rig->grabKeyboardFocus();
        checker.transport = [] (const juce::URL&, const juce::String&, int) { return morvin_test::signedFeedText ("1.0.4"); };

        rig->showAbout();
        auto* card = rig->getAboutCard();
        ASSERT_NE (card, nullptr);
        card->getCheckKey().onClick();

        ASSERT_TRUE (morvin_test::pumpUntil ([] { return morvin_test::topModal<juce::AlertWindow>() != nullptr; }));
        EXPECT_EQ (card->getRows()[1].value, "Version 1.0.4 available");
        EXPECT_TRUE (card->getRows()[1].highlight);
        EXPECT_EQ (rig->getTopBar().getPillText(), "UPDATE 1.0.4");

        auto* alert = morvin_test::topModal<juce::AlertWindow>();
        EXPECT_EQ (alert->getName(), "Update available");
        morvin_test::pressKey (*alert, juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (morvin_test::pumpUntil (morvin_test::noModalWindows));

        // The pill opens the same alert; with no update known it does nothing.
        rig->badgeClicked();
        ASSERT_TRUE (morvin_test::pumpUntil ([] { return morvin_test::topModal<juce::AlertWindow>() != nullptr; }));
        morvin_test::pressKey (*morvin_test::topModal<juce::AlertWindow>(), juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (morvin_test::pumpUntil (morvin_test::noModalWindows));

        checker.transport = [] (const juce::URL&, const juce::String&, int) { return morvin_test::signedFeedText ("1.0.3"); };
        checker.check (true);
        rig->refreshTopBar();
        rig->badgeClicked();
        morvin_test::pumpFor (100);
        EXPECT_TRUE (morvin_test::noModalWindows());
    }

    checker.feedKey = savedKey;
}

TEST_F (EditorWindow, ACheckStillRunningWhenTheCardClosesAnswersByAlert)
{
    EditorRig rig;
    show (*rig);

    // The feed answers only once the card has gone.
    std::atomic<bool> answer { false };
    morvin_test::OfflineUpdates::checker().transport = [&answer] (const juce::URL&, const juce::String&, int)
    {
        while (! answer)
            juce::Thread::sleep (1);

        return juce::String();
    };

    rig->showAbout();
    rig->getAboutCard()->getCheckKey().onClick();
    rig->closeOverlay();
    answer = true;

    ASSERT_TRUE (morvin_test::pumpUntil ([] { return morvin_test::topModal<juce::AlertWindow>() != nullptr; }));
    auto* alert = morvin_test::topModal<juce::AlertWindow>();
    EXPECT_EQ (alert->getName(), "MORVIN");
    morvin_test::pressKey (*alert, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (morvin_test::pumpUntil (morvin_test::noModalWindows));
}

TEST_F (EditorWindow, OpeningAndClosingFiftyTimesLeaksNothingAndLeavesNoTimerRunning)
{
    auto processor = std::make_unique<MorvinProcessor>();
    morvin_test::OfflineUpdates offline;

    const auto cycle = [&]
    {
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
