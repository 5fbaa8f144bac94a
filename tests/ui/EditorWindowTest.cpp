// The editor in real windows on a 1366 x 728 screen: fitting the stored scale to the display,
// update alerts over the editor, quick start from the logo to a loaded preset, closing the
// editor in the middle of a typed value or a held THROW, and X events the editor must read while
// its panel draws nothing.

#include "services/Settings.h"
#include "tests/services/OnlineTestSupport.h"
#include "tests/ui/EditorTestSupport.h"
#include "tests/ui/EditorWindowFixture.h"
#include "tests/ui/MenuWalk.h"
#include "tests/ui/WindowTestSupport.h"
#include "tests/ui/XClicks.h"
#include "ui/HelpTexts.h"
#include "views/AboutCard.h"
#include "views/PresetBrowser.h"
#include "views/QuickStartPanel.h"

#include <gtest/gtest.h>

using morvin_test::EditorRig;
using morvin_test::EditorWindow;

namespace
{
    namespace keys = zarn::settings::keys;

    /** Counts what the host is told about one parameter: its changes and its gestures. */
    struct ParameterSpy final : juce::AudioProcessorListener
    {
        ParameterSpy (juce::AudioProcessor& p, int parameterIndex)
            : processor (p), index (parameterIndex)
        {
            processor.addListener (this);
        }

        ~ParameterSpy() override
        {
            processor.removeListener (this);
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float value) override
        {
            if (i == index)
                values.add (value);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { begun += i == index ? 1 : 0; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ended += i == index ? 1 : 0; }

        juce::AudioProcessor& processor;
        const int index;
        juce::Array<float> values;
        int begun = 0, ended = 0;
    };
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
        morvin_test::showOnDesktop (*rig);
        EXPECT_EQ (rig->getWidth(), 1000) << stored;
        EXPECT_FLOAT_EQ (rig.processor->platform.getUiScale(), stored) << "the stored scale stays";
    }

    // A scale the user picks is not fitted.
    EditorRig rig;
    morvin_test::showOnDesktop (*rig);
    rig->setScale (1.25f, false);
    EXPECT_EQ (rig->getWidth(), 1250);
}

TEST_F (EditorWindow, TheTopBarTellsWhatLiesUnderThePointer)
{
    EditorRig rig;
    morvin_test::showOnDesktop (*rig);
    auto& bar = rig->getTopBar();
    bar.setPill ("UPDATE 1.0.4");

    const auto tipAt = [&bar] (juce::Point<float> at) {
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
        morvin_test::showOnDesktop (*rig);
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
    morvin_test::showOnDesktop (*rig);

    // The feed answers only once the card has gone.
    std::atomic<bool> answer { false };
    morvin_test::OfflineUpdates::checker().transport = [&answer] (const juce::URL&, const juce::String&, int) {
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

TEST_F (EditorWindow, TheLogoOpensQuickStartWhoseKeysBrowseEveryPresetOrStartOne)
{
    EditorRig rig;
    morvin_test::showOnDesktop (*rig);
    ASSERT_TRUE (morvin_test::focusWindow (*rig));
    auto& panel = rig->getPanel();
    const auto logo = sundrel::ui::MorvinPanel::brandArea().getCentre().toFloat();

    // A click on the logo opens quick start over the panel.
    morvin_test::clickAt (panel, logo);
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return rig->getQuickStart() != nullptr; }));
    EXPECT_TRUE (rig->getQuickStart()->isShowing());

    // BROWSE ALL: quick start goes and the preset list opens in its place, once the button's own
    // click has returned.
    morvin_test::clickOn (rig->getQuickStart()->getBrowseAllButton());
    EXPECT_NE (rig->getQuickStart(), nullptr) << "quick start is not deleted inside its own click";
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return rig->getBrowser() != nullptr; }));
    EXPECT_EQ (rig->getQuickStart(), nullptr);
    ASSERT_NE (rig->getOverlay(), nullptr);
    EXPECT_EQ (rig->getOverlay()->getContent(), rig->getBrowser());
    EXPECT_TRUE (rig->getBrowser()->isShowing());

    // Back on the panel, the logo again; a click picks the third tile and START loads it. The
    // overlay closes once START's own click has returned.
    rig->closeOverlay();
    morvin_test::clickAt (panel, logo);
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return rig->getQuickStart() != nullptr; }));
    auto* quickStart = rig->getQuickStart();
    const auto picked = sundrel::ui::quickStartTiles (rig.processor->parameters)[2].name;
    ASSERT_NE (rig.processor->platform.getPresetName(), picked);
    morvin_test::clickAt (*quickStart, sundrel::ui::QuickStartPanel::tileBounds (2).getCentre().toFloat());
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return rig->getQuickStart() != nullptr && rig->getQuickStart()->getSelected() == 2; }));
    EXPECT_NE (rig.processor->platform.getPresetName(), picked) << "a click on a tile only picks it";

    morvin_test::clickOn (quickStart->getStartButton());
    EXPECT_EQ (rig->getQuickStart(), quickStart) << "quick start is not deleted inside its own click";
    EXPECT_TRUE (morvin_test::pumpUntil ([&] { return rig.processor->platform.getPresetName() == picked; }));
    EXPECT_TRUE (morvin_test::pumpUntil ([&] { return rig->getOverlay() == nullptr; }));
    EXPECT_EQ (rig->getQuickStart(), nullptr);
}

TEST_F (EditorWindow, ClosingWithTheValueEditorOpenDropsTheTypedValue)
{
    keys::tooltips.write (true);

    // The host deletes the editor with the keyboard focus still in the value editor; or its
    // window loses the focus first and the editor goes before the value editor has heard of it;
    // or the value editor has closed on the focus loss by the time the editor goes.
    enum Order
    {
        deletedWithTheFocus,
        focusLostThenDeleted,
        focusLostAndHandled
    };

    for (const auto order : { deletedWithTheFocus, focusLostThenDeleted, focusLostAndHandled })
    {
        SCOPED_TRACE ((int) order);
        EditorRig rig;
        morvin_test::showOnDesktop (*rig);
        ASSERT_TRUE (morvin_test::focusWindow (*rig));
        auto& panel = rig->getPanel();
        auto& feedback = *rig.processor->parameters.getParameter ("feedback");
        const auto before = feedback.getValue();
        ParameterSpy host (*rig.processor, feedback.getParameterIndex());

        // Ctrl-click on FEEDBACK opens its value editor with the keyboard focus; a value is
        // typed but not entered when the host closes the window.
        auto* knob = panel.findControl ("feedback");
        ASSERT_NE (knob, nullptr);
        morvin_test::clickAt (*knob, knob->getLocalBounds().getCentre().toFloat(),
                              juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
        juce::ModifierKeys::currentModifiers = {};
        ASSERT_TRUE (morvin_test::pumpUntil ([&] {
            auto* editor = panel.getValueEditor();
            return editor != nullptr && editor->hasKeyboardFocus (false);
        }));
        morvin_test::typeText (*rig, "42");
        ASSERT_EQ (panel.getValueEditor()->getText(), "42");

        if (order != deletedWithTheFocus)
        {
            rig->getPeer()->handleFocusLoss();
            EXPECT_NE (panel.getValueEditor(), nullptr) << "the value editor is not deleted inside its own focus callback";
        }

        if (order == focusLostAndHandled)
        {
            EXPECT_TRUE (morvin_test::pumpUntil ([&] { return panel.getValueEditor() == nullptr; }));
            EXPECT_EQ (feedback.getValue(), before) << "a lost focus drops the typed text";
        }

        rig.close();
        morvin_test::pumpFor (200);
        EXPECT_EQ (feedback.getValue(), before);
        EXPECT_TRUE (host.values.isEmpty()) << "the host hears of no change";
        EXPECT_EQ (host.begun, 0);
    }
}

TEST_F (EditorWindow, ClosingInTheMiddleOfAHeldThrowReleasesIt)
{
    keys::tooltips.write (true);
    EditorRig rig;
    morvin_test::showOnDesktop (*rig);
    ASSERT_TRUE (morvin_test::focusWindow (*rig));
    ASSERT_NE (rig->getTooltipWindow(), nullptr);

    auto& throwParameter = *rig.processor->parameters.getParameter ("throw");
    auto* lamp = rig->getPanel().findControl ("throw");
    ASSERT_NE (lamp, nullptr);
    ParameterSpy host (*rig.processor, throwParameter.getParameterIndex());

    // The pointer rests on THROW until its tip shows, then the button goes down there and stays
    // down: THROW is held when the host closes the window.
    morvin_test::hover (*lamp);
    EXPECT_TRUE (morvin_test::pumpUntil ([&] { return rig->getTooltipWindow()->isVisible(); }, 10000));
    morvin_test::sendMouse (*lamp, juce::ModifierKeys::leftButtonModifier, juce::Time::currentTimeMillis());
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return throwParameter.getValue() >= 0.5f; }));
    morvin_test::pumpFor (100);

    const auto armedBefore = rig.processor->parameters.getParameter ("throwArm")->getValue();
    rig.close();
    EXPECT_EQ (throwParameter.getValue(), 0.0f);
    EXPECT_EQ (rig.processor->parameters.getParameter ("throwArm")->getValue(), armedBefore) << "closing is no click";
    ASSERT_FALSE (host.values.isEmpty());
    EXPECT_EQ (host.values.getLast(), 0.0f) << "the host hears of the release";
    EXPECT_EQ (host.begun, 1);
    EXPECT_EQ (host.ended, 1) << "the press's gesture ends with the editor";

    morvin_test::pumpFor (200);
    EXPECT_EQ (throwParameter.getValue(), 0.0f);
}

TEST_F (EditorWindow, QuickStartOpensOnTheFirstEditorTheUserSeesEvenAfterAHostsProbe)
{
    keys::quickStartShown.write (false);
    keys::quickStartSeen.write (false);
    keys::quickStartAtStartup.write (false);

    // Hosts built on the framework ask whether there is an editor by making one and deleting it
    // unseen, perhaps after a few turns of the message loop.
    {
        EditorRig probe;
        morvin_test::pumpFor (100);
    }
    EXPECT_FALSE (keys::quickStartShown.read()) << "an editor nobody saw showed nothing";

    // The real editor, in its window: quick start is over the panel and is recorded as shown.
    {
        EditorRig rig;
        ASSERT_TRUE (morvin_test::showOnDesktop (*rig));
        ASSERT_TRUE (morvin_test::pumpUntil ([&] { return rig->getQuickStart() != nullptr && rig->getQuickStart()->isShowing(); }));
        EXPECT_TRUE (morvin_test::pumpUntil ([] { return keys::quickStartShown.read(); }));
    }

    // Once only: the next editor opens on the panel.
    {
        EditorRig rig;
        ASSERT_TRUE (morvin_test::showOnDesktop (*rig));
        morvin_test::pumpFor (100);
        EXPECT_EQ (rig->getQuickStart(), nullptr);
    }
}

TEST_F (EditorWindow, CtrlYRedoesAfterAClickOnUndoThatDisabledIt)
{
    // The editor sits in a host's window, which gets every key nothing focused takes.
    EditorRig rig;
    juce::Component hostWindow;
    hostWindow.setSize (rig->getWidth(), rig->getHeight());
    hostWindow.addAndMakeVisible (*rig);
    ASSERT_TRUE (morvin_test::showOnDesktop (hostWindow));
    ASSERT_TRUE (morvin_test::focusWindow (hostWindow));

    // A drag on FEEDBACK makes one undo step.
    auto& feedback = *rig.processor->parameters.getParameter ("feedback");
    const auto before = feedback.getValue();
    auto* knob = rig->getPanel().findControl ("feedback");
    ASSERT_NE (knob, nullptr);
    const auto centre = knob->getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::currentTimeMillis();
    morvin_test::sendMouseAt (*knob, centre, juce::ModifierKeys::leftButtonModifier, now);
    morvin_test::sendMouseAt (*knob, centre.translated (0.0f, -30.0f), juce::ModifierKeys::leftButtonModifier, now + 50);
    morvin_test::sendMouseAt (*knob, centre.translated (0.0f, -60.0f), juce::ModifierKeys::leftButtonModifier, now + 100);
    morvin_test::sendMouseAt (*knob, centre.translated (0.0f, -60.0f), {}, now + 150);
    juce::ModifierKeys::currentModifiers = {};
    const auto dragged = feedback.getValue();
    ASSERT_GT (dragged, before);

    auto& undo = rig->getTopBar().getKey (zarn::TopBar::Key::undo);
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return undo.isEnabled(); }));

    // Undo by its key: the last step is undone and the key goes grey.
    morvin_test::clickOn (undo);
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return ! undo.isEnabled(); }));
    EXPECT_FLOAT_EQ (feedback.getValue(), before);

    // The shortcuts still reach the editor.
    morvin_test::pressKey (hostWindow, juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_TRUE (morvin_test::pumpUntil ([&] { return juce::approximatelyEqual (feedback.getValue(), dragged); }));
    morvin_test::pressKey (hostWindow, juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_TRUE (morvin_test::pumpUntil ([&] { return juce::approximatelyEqual (feedback.getValue(), before); }));
}

TEST_F (EditorWindow, TypingSomethingThatIsNotAFiniteNumberIntoAValueChangesNothing)
{
    EditorRig rig;
    morvin_test::showOnDesktop (*rig);
    ASSERT_TRUE (morvin_test::focusWindow (*rig));
    auto& panel = rig->getPanel();
    auto& feedback = *rig.processor->parameters.getParameter ("feedback");
    const auto before = feedback.getValue();
    ParameterSpy host (*rig.processor, feedback.getParameterIndex());
    auto* knob = panel.findControl ("feedback");
    ASSERT_NE (knob, nullptr);

    const auto typeValue = [&] (const juce::String& text) {
        morvin_test::pumpFor (600); // the Ctrl-clicks are no double-click
        morvin_test::clickAt (*knob, knob->getLocalBounds().getCentre().toFloat(),
                              juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
        juce::ModifierKeys::currentModifiers = {};
        ASSERT_TRUE (morvin_test::pumpUntil ([&] {
            auto* editor = panel.getValueEditor();
            return editor != nullptr && editor->hasKeyboardFocus (false);
        }));
        morvin_test::typeText (*rig, text);
        morvin_test::pressKey (*rig, juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (morvin_test::pumpUntil ([&] { return panel.getValueEditor() == nullptr; }));
    };

    for (const auto* text : { "nan", "NaN %", "inf", "-Infinity" })
    {
        typeValue (text);
        EXPECT_EQ (feedback.getValue(), before) << text;
        EXPECT_TRUE (host.values.isEmpty()) << text << ": the host hears of nothing";
        EXPECT_EQ (host.begun, 0) << text;
    }

    // A number still goes through, clamped to the range, even one beyond what a float holds.
    typeValue ("1e999");
    EXPECT_EQ (feedback.getValue(), 1.0f);
    ASSERT_EQ (host.values.size(), 1);
    EXPECT_EQ (host.values[0], 1.0f);
}

TEST_F (EditorWindow, AnUpdateNoticeClosesWhenTheHostClosesTheEditor)
{
    // "Check now" from the menu finds no feed: "Could not check for updates" over the editor.
    morvin_test::OfflineUpdates offline;
    {
        EditorRig rig;
        morvin_test::showOnDesktop (*rig);
        ASSERT_TRUE (morvin_test::jobsIdle());
        morvin_test::pick (morvin_test::rowNamed (morvin_test::rowsOf (rig->buildMainMenu()), "Check now"));
        ASSERT_TRUE (morvin_test::pumpUntil ([] { return morvin_test::topModal<juce::AlertWindow>() != nullptr; }, 10000));
        juce::Component::SafePointer<juce::AlertWindow> alert (morvin_test::topModal<juce::AlertWindow>());
        EXPECT_EQ (alert->getName(), "MORVIN");

        rig.close();
        EXPECT_TRUE (morvin_test::pumpUntil (morvin_test::noModalWindows));
        EXPECT_TRUE (morvin_test::pumpUntil ([&] { return alert == nullptr; }));
    }
    EXPECT_TRUE (morvin_test::jobsIdle());
}

TEST_F (EditorWindow, AnEventLeftInXlibsQueueReachesTheEditorWhileThePanelIsAtRest)
{
    // With no audio the panel draws nothing after its first steps, so the X server sends the
    // editor's connection nothing unasked. The pointer starts in the screen's corner, away from
    // FEEDBACK, wherever an earlier test on the same display left it.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition ({ 0.0f, 0.0f });
    EditorRig rig;
    ASSERT_TRUE (morvin_test::showOnDesktop (*rig));

    auto* knob = rig->getPanel().findControl ("feedback");
    ASSERT_NE (knob, nullptr);
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return ! knob->hovered; }, 2000));
    morvin_test::pumpFor (300);
    ASSERT_FALSE (knob->hovered);

    // The pointer moves onto FEEDBACK, sent through the X server to the editor's window.
    auto* display = morvin_test::clickDisplay();
    ASSERT_NE (display, nullptr);
    const auto window = (::Window) (juce::pointer_sized_uint) rig->getPeer()->getNativeHandle();
    const auto centre = knob->getLocalBounds().getCentre();
    const auto local = rig->getLocalPoint (knob, centre);
    const auto screen = knob->localPointToGlobal (centre);

    XEvent event {};
    auto& moved = event.xmotion;
    moved.type = MotionNotify;
    moved.display = display;
    moved.window = window;
    moved.root = DefaultRootWindow (display);
    moved.x = local.x;
    moved.y = local.y;
    moved.x_root = screen.x;
    moved.y_root = screen.y;
    moved.same_screen = True;
    XSendEvent (display, window, False, PointerMotionMask, &event);
    XSync (display, False);

    // A pointer query on the framework's connection: Xlib reads the move along with the reply
    // into its own queue, and the connection's socket is left with nothing to read.
    juce::Desktop::getMousePosition();

    EXPECT_TRUE (morvin_test::pumpUntil ([&] { return knob->hovered; }, 1000))
        << "the move waits in Xlib's queue";
}
