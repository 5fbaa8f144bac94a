// The editor's overlay without a display: the preset browser, quick start and the about card in
// the glass overlay (geometry, the name field's toggle, one view replacing another, closing from
// the next message), and update notices for every outcome of a check, from a stub feed.

#include "services/Settings.h"
#include "state/FactoryBank.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/EditorTestSupport.h"
#include "tests/ui/UpdateTestSupport.h"
#include "tests/ui/MenuWalk.h"
#include "views/AboutCard.h"
#include "views/PresetBrowser.h"
#include "views/QuickStartPanel.h"

#include <gtest/gtest.h>

using morvin_test::EditorRig;

namespace
{
    namespace keys = zarn::settings::keys;

    class EditorOverlays : public testing::Test
    {
    protected:
        morvin_test::QuietEditorSettings settings;

        void TearDown() override
        {
            morvin_test::pumpFor (20);
        }
    };

    /** The main menu's "Check now" row, as a click on it. */
    void checkNow (MorvinEditor& editor)
    {
        const auto menu = editor.buildMainMenu();
        morvin_test::pick (morvin_test::rowNamed (morvin_test::rowsOf (menu), "Check now"));
    }

    const juce::String upToDate = "You're up to date: MORVIN 1.0.3 is the latest version.";
    const juce::String couldNotCheck = "Could not check for updates. Check the connection and try again later.";
}

//==============================================================================
TEST_F (EditorOverlays, TheNameFieldOpensTheBrowserInTheOverlayAndClosesItAgain)
{
    EditorRig rig;
    auto& bar = rig->getTopBar();

    bar.onPresets();
    auto* browser = rig->getBrowser();
    ASSERT_NE (browser, nullptr);
    auto* overlay = rig->getOverlay();
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getContent(), browser);
    EXPECT_EQ (overlay->getParentComponent(), &rig->getView());
    EXPECT_EQ (rig->getView().getChildren().getLast(), overlay) << "over the bar and the panel";

    // The 1180 x 560 list at 0.8228571 of its size, the overlay over the whole picture.
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (0, 0, 1215, 656));
    EXPECT_TRUE (overlay->getTransform() == juce::AffineTransform::scale (0.8228571f));
    EXPECT_EQ (overlay->getContentBounds().getWidth(), 1180);
    EXPECT_EQ (overlay->getContentBounds().getHeight(), 560);
    EXPECT_EQ (browser->getBounds().getWidth(), 1180);
    EXPECT_EQ (browser->rowCount(), 8);

    // The editor's members of the record: the keep-open switch is the setting, the loaded
    // preset is selected.
    EXPECT_TRUE (browser->getKeepOpenButton().isVisible());
    browser->getKeepOpenButton().onClick();
    EXPECT_TRUE (keys::presetKeepOpen.read());
    EXPECT_EQ (browser->getSelectionKey(), "F:Init");

    // The second click on the name field closes it at once.
    bar.onPresets();
    EXPECT_EQ (rig->getBrowser(), nullptr);
    EXPECT_EQ (rig->getOverlay(), nullptr);
    rig->showPresetBrowser (false);
    EXPECT_EQ (rig->getOverlay(), nullptr);
}

TEST_F (EditorOverlays, OneViewReplacesAnotherAndHidingOneLeavesTheOthersAlone)
{
    EditorRig rig;

    rig->showPresetBrowser (true);
    auto* browser = rig->getBrowser();
    ASSERT_NE (browser, nullptr);
    rig->showPresetBrowser (true);
    EXPECT_EQ (rig->getBrowser(), browser) << "showing it again changes nothing";

    rig->showAbout();
    EXPECT_EQ (rig->getBrowser(), nullptr);
    ASSERT_NE (rig->getAboutCard(), nullptr);
    EXPECT_EQ (rig->getOverlay()->getContentBounds().getWidth(), 960);

    rig->showPresetBrowser (false);
    rig->showQuickStart (false);
    EXPECT_NE (rig->getAboutCard(), nullptr) << "hiding another view leaves the card";

    rig->showQuickStart (true);
    EXPECT_EQ (rig->getAboutCard(), nullptr);
    ASSERT_NE (rig->getQuickStart(), nullptr);
    EXPECT_EQ (rig->getOverlay()->getContentBounds().getWidth(), 1100);

    rig->showPresetBrowser (true);
    EXPECT_EQ (rig->getQuickStart(), nullptr);
    EXPECT_NE (rig->getBrowser(), nullptr);
    EXPECT_EQ (rig->getView().getNumChildComponents(), 3) << "the bar, the panel and one overlay";

    rig->closeOverlay();
    EXPECT_EQ (rig->getBrowser(), nullptr);
    EXPECT_EQ (rig->getView().getNumChildComponents(), 2);
}

TEST_F (EditorOverlays, ViewsCloseThemselvesFromTheNextMessage)
{
    EditorRig rig;
    auto& platform = rig.processor->platform;

    // BROWSE ALL: quick start stays until its callback has returned, then the browser opens.
    rig->showQuickStart (true);
    ASSERT_NE (rig->getQuickStart(), nullptr);
    rig->getQuickStart()->getBrowseAllButton().onClick();
    EXPECT_NE (rig->getQuickStart(), nullptr);
    EXPECT_EQ (rig->getBrowser(), nullptr);
    morvin_test::pumpFor (20);
    EXPECT_EQ (rig->getQuickStart(), nullptr);
    ASSERT_NE (rig->getBrowser(), nullptr);

    // LOAD: the selected preset loads at once, the browser goes in the next turn.
    auto* browser = rig->getBrowser();

    for (const auto& item : browser->getItems())
        if (! item.isUser && item.name == "Synth Ping Pong")
            browser->select (item);

    browser->getLoadButton().onClick();
    EXPECT_EQ (platform.getPresetName(), "Synth Ping Pong");
    EXPECT_NE (rig->getBrowser(), nullptr);
    morvin_test::pumpFor (20);
    EXPECT_EQ (rig->getBrowser(), nullptr);

    // Escape in the browser: the same.
    rig->showPresetBrowser (true);
    EXPECT_TRUE (rig->getBrowser()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_NE (rig->getBrowser(), nullptr);
    morvin_test::pumpFor (20);
    EXPECT_EQ (rig->getBrowser(), nullptr);

    // A close asked for by a view that has been replaced meanwhile leaves the new view alone.
    rig->showPresetBrowser (true);
    rig->getBrowser()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    rig->showAbout();
    morvin_test::pumpFor (20);
    EXPECT_NE (rig->getAboutCard(), nullptr);

    // A close posted just before the editor goes does nothing.
    rig->showPresetBrowser (true);
    rig->getBrowser()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    rig.close();
    morvin_test::pumpFor (20);
}

//==============================================================================
TEST_F (EditorOverlays, CheckNowAnswersEveryOutcomeOnlyInTheAskingEditor)
{
    morvin_test::StubFeed feed;
    EditorRig asking, other;
    morvin_test::RecordedDialogs answers, others;
    answers.attach (*asking);
    others.attach (*other);

    struct Case
    {
        juce::String feedText;
        juce::String notice; // empty: none
        juce::String update; // the version the update alert shows; empty: none
        juce::String pill;
    };

    const Case cases[] {
        { morvin_test::signedFeedText ("1.0.3"), upToDate, {}, {} },
        { {}, couldNotCheck, {}, {} },                                                     // no answer
        { morvin_test::signedFeedText ("1.0.4", false, "morvin"), couldNotCheck, {}, {} }, // another product
        { morvin_test::signedFeedText ("1.0.4"), {}, "1.0.4", "UPDATE 1.0.4" },
    };

    for (const auto& c : cases)
    {
        answers = {};
        answers.attach (*asking);
        feed.answer (c.feedText);

        ASSERT_TRUE (morvin_test::jobsIdle());
        checkNow (*asking);
        ASSERT_TRUE (morvin_test::pumpUntil ([&] { return ! answers.notices.isEmpty() || ! answers.updates.empty(); }));
        morvin_test::pumpFor (20);

        EXPECT_EQ (answers.notices, c.notice.isEmpty() ? juce::StringArray() : juce::StringArray (c.notice));
        ASSERT_EQ (answers.updates.size(), c.update.isEmpty() ? 0u : 1u);

        if (! c.update.isEmpty())
        {
            EXPECT_EQ (answers.updates[0].latest, c.update);
            EXPECT_EQ (answers.updates[0].notes, juce::StringArray ({ "Faster tape heads", "New presets" }));
        }

        EXPECT_EQ (asking->getTopBar().getPillText(), c.pill);
        EXPECT_EQ (other->getTopBar().getPillText(), c.pill) << "every editor's pill follows the checker";
        EXPECT_TRUE (others.notices.isEmpty() && others.updates.empty()) << "only the asking editor answers";
    }

    // The pill opens the update alert; without an update known it does nothing.
    asking->badgeClicked();
    ASSERT_EQ (answers.updates.size(), 2u);
    feed.answer (morvin_test::signedFeedText ("1.0.3"));
    ASSERT_TRUE (morvin_test::jobsIdle());
    morvin_test::StubFeed::checker().check (true);
    asking->refreshTopBar();
    asking->badgeClicked();
    EXPECT_EQ (answers.updates.size(), 2u);
}

TEST_F (EditorOverlays, AnAutomaticCheckAnnouncesOnlyACriticalUpdateAndOnlyOnce)
{
    morvin_test::StubFeed feed;
    auto& checker = morvin_test::StubFeed::checker();
    keys::checkForUpdates.write (true);

    const auto openAfterCheck = [&] (const juce::String& feedText, morvin_test::RecordedDialogs& dialogs) {
        EXPECT_TRUE (morvin_test::jobsIdle());
        zarn::settings::write (keys::lastUpdateCheck, "0");
        checker.dueStarted = false;

        auto rig = std::make_unique<EditorRig> (0.0f, false);
        feed.answer (feedText); // after the rig has taken the network away
        rig->open();
        dialogs.attach (**rig);
        EXPECT_TRUE (morvin_test::pumpUntil ([&] { return checker.status.load() != 0; }));
        morvin_test::pumpFor (50);
        return rig;
    };

    // An ordinary update: the pill only.
    {
        morvin_test::RecordedDialogs dialogs;
        checker.status = 0;
        auto rig = openAfterCheck (morvin_test::signedFeedText ("1.0.4"), dialogs);
        EXPECT_EQ ((*rig)->getTopBar().getPillText(), "UPDATE 1.0.4");
        EXPECT_TRUE (dialogs.updates.empty());
        EXPECT_TRUE (dialogs.notices.isEmpty());
    }

    // A critical one: the alert, unasked, in one editor; the next editor does not repeat it.
    {
        morvin_test::RecordedDialogs dialogs, later;
        checker.status = 0;
        auto rig = openAfterCheck (morvin_test::signedFeedText ("1.0.9", true), dialogs);
        ASSERT_EQ (dialogs.updates.size(), 1u);
        EXPECT_EQ (dialogs.updates[0].latest, "1.0.9");
        EXPECT_TRUE (dialogs.updates[0].critical);

        checker.status = 0;
        auto second = openAfterCheck (morvin_test::signedFeedText ("1.0.9", true), later);
        EXPECT_TRUE (later.updates.empty());
        EXPECT_EQ ((*second)->getTopBar().getPillText(), "UPDATE 1.0.9");
    }

    // A failed automatic check shows nothing.
    {
        morvin_test::RecordedDialogs dialogs;
        checker.status = 0;
        auto rig = openAfterCheck ({}, dialogs);
        EXPECT_EQ (checker.status.load(), 3);
        EXPECT_TRUE (dialogs.updates.empty() && dialogs.notices.isEmpty());
    }

    keys::checkForUpdates.write (false);
}

TEST_F (EditorOverlays, TheAboutCardGetsTheAnswerAndAnUpdateAlsoOpensTheAlert)
{
    morvin_test::StubFeed feed;
    EditorRig rig;
    morvin_test::RecordedDialogs dialogs;
    dialogs.attach (*rig);

    // An update: the card's reply and the update alert as well.
    feed.answer (morvin_test::signedFeedText ("1.0.4"));
    rig->showAbout();
    auto* card = rig->getAboutCard();
    card->getCheckKey().onClick();
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return ! dialogs.updates.empty(); }));
    EXPECT_EQ (card->getRows()[1].value, "Version 1.0.4 available");
    EXPECT_TRUE (dialogs.notices.isEmpty());

    // Up to date: the card says so, no alert.
    feed.answer (morvin_test::signedFeedText ("1.0.3"));
    ASSERT_TRUE (morvin_test::jobsIdle());
    card->getCheckKey().onClick();
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return card->getRows()[1].value != "Checking..."; }));
    EXPECT_EQ (card->getRows()[1].value, "Up to date");
    EXPECT_TRUE (dialogs.notices.isEmpty());
    EXPECT_EQ (dialogs.updates.size(), 1u);

    // The card closes before the answer comes: the answer comes as a notice instead.
    std::atomic<bool> release { false };
    morvin_test::StubFeed::checker().transport = [&release] (const juce::URL&, const juce::String&, int) {
        while (! release)
            juce::Thread::sleep (1);

        return juce::String();
    };

    ASSERT_TRUE (morvin_test::jobsIdle());
    card->getCheckKey().onClick();
    rig->closeOverlay();
    release = true;
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return ! dialogs.notices.isEmpty(); }));
    EXPECT_EQ (dialogs.notices, juce::StringArray ({ couldNotCheck }));
}
