// The editor window without a display: scale rules, keys, the top bar's refresh, quick start at
// open, tooltips, the looks, the throw release, the update check at open and the overlays.

#include "services/Settings.h"
#include "state/FactoryBank.h"
#include "tests/services/OnlineTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/Snapshots.h"
#include "tests/ui/EditorTestSupport.h"
#include "ui/kit/Palette.h"
#include "views/AboutCard.h"
#include "views/QuickStartPanel.h"

#include <gtest/gtest.h>

#include <cmath>

using morvin_test::EditorRig;
using TopKey = zarn::TopBar::Key;

namespace
{
    namespace keys = zarn::settings::keys;

    /** Each test starts from settings where quick start has been shown (so it stays shut),
        tooltips are on and no automatic update check has been started. */
    class Editor : public testing::Test
    {
    protected:
        void SetUp() override
        {
            keys::quickStartShown.write (true);
            keys::quickStartSeen.write (false);
            keys::quickStartAtStartup.write (false);
            keys::tooltips.write (true);
            keys::checkForUpdates.write (false);
        }

        void TearDown() override
        {
            morvin_test::pumpFor (20); // asynchronous calls of closed editors run and do nothing
        }
    };

    void drag (MorvinProcessor& p, const char* id, float plain)
    {
        auto* parameter = p.parameters.getParameter (id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
        parameter->endChangeGesture();
        p.platform.beginTransaction();
    }

    float plain (MorvinProcessor& p, const char* id)
    {
        return p.parameters.getRawParameterValue (id)->load();
    }

    juce::KeyPress ctrl (int key, int extraModifiers = 0)
    {
        return juce::KeyPress (key, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | extraModifiers), 0);
    }
}

//==============================================================================
TEST_F (Editor, TheStoredScaleDecidesTheSizeAndFittingNeverStoresItsResult)
{
    // Without a display the editor assumes a 1920 x 1040 work area: 1880 x 920 of room.
    struct Case
    {
        float stored;
        float scale;
        int width, height;
    };

    const Case cases[] {
        { 0.0f, 1.0f, 1000, 540 }, // never set: 100 %
        { 0.8f, 0.8f, 800, 432 },  // below 100 %: no fitting
        { 0.75f, 0.75f, 750, 405 },
        { 1.5f, 1.5f, 1500, 810 }, // fits
        { 2.0f, 1.5f, 1500, 810 }, // 2000 x 1080 does not fit: the largest step that does
        { -3.0f, 1.0f, 1000, 540 },
    };

    for (const auto& c : cases)
    {
        EditorRig rig (c.stored);
        EXPECT_FLOAT_EQ (rig->getScale(), c.scale) << c.stored;
        EXPECT_EQ (rig->getWidth(), c.width) << c.stored;
        EXPECT_EQ (rig->getHeight(), c.height) << c.stored;
        EXPECT_EQ (rig->getView().getBounds(), juce::Rectangle<int> (0, 0, 1000, 540));
        EXPECT_TRUE (rig->getView().getTransform() == juce::AffineTransform::scale (c.scale)) << c.stored;
        EXPECT_FLOAT_EQ (rig.processor->platform.getUiScale(), c.stored > 0.0f ? c.stored : 0.0f) << "opening stores nothing";
    }

    // Not a number, too small or too large, without fitting.
    EditorRig rig;
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    for (const auto& [given, expected] : { std::pair { nan, 1.0f }, std::pair { 0.5f, 0.75f }, std::pair { 3.0f, 2.0f },
                                           std::pair { 1.25f, 1.25f } })
    {
        rig->setScale (given, false);
        EXPECT_FLOAT_EQ (rig->getScale(), expected) << given;
        EXPECT_EQ (rig->getWidth(), juce::roundToInt (expected * 1000.0f)) << given;
    }

    EXPECT_FLOAT_EQ (rig.processor->platform.getUiScale(), 0.0f) << "the editor's own scaling stores nothing";
    EXPECT_EQ (rig->getTopBar().getBounds(), juce::Rectangle<int> (0, 0, 1000, 40));
    EXPECT_EQ (rig->getPanel().getBounds(), juce::Rectangle<int> (0, 40, 1000, 500));
}

TEST_F (Editor, AResizeByTheHostIsStoredAndItsLimitsKeepTheAspectRatio)
{
    EditorRig rig;
    auto& platform = rig.processor->platform;

    rig->setSize (1500, 810);
    EXPECT_FLOAT_EQ (rig->getScale(), 1.5f);
    EXPECT_FLOAT_EQ (platform.getUiScale(), 1.5f);
    EXPECT_TRUE (rig->getView().getTransform() == juce::AffineTransform::scale (1.5f));

    platform.setUiScale (1.25f);
    rig->setSize (1500, 700); // the same width: nothing to store
    EXPECT_FLOAT_EQ (platform.getUiScale(), 1.25f);

    rig->setSize (1501, 811); // one pixel wider: 0.001 in scale
    EXPECT_FLOAT_EQ (platform.getUiScale(), 1.501f);

    // The host and the corner grip are held to 75 … 200 % at the picture's aspect ratio.
    auto* constrainer = rig->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 750);
    EXPECT_EQ (constrainer->getMinimumHeight(), 405);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2000);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1080);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1000.0 / 540.0);
    EXPECT_TRUE (rig->isResizable());
}

TEST_F (Editor, KeysUndoRedoAndCopyWithControlOnly)
{
    EditorRig rig;
    auto& p = *rig.processor;
    drag (p, "feedback", 60.0f);
    drag (p, "feedback", 70.0f);

    struct Case
    {
        juce::KeyPress key;
        bool used;
        float feedbackAfter;
    };

    const Case cases[] {
        { ctrl ('z'), true, 60.0f },                                     // undo
        { ctrl ('Z', juce::ModifierKeys::altModifier), true, 40.0f },    // alt is not looked at
        { ctrl ('z', juce::ModifierKeys::shiftModifier), true, 60.0f },  // redo
        { ctrl ('y'), true, 70.0f },                                     // redo
        { ctrl ('y', juce::ModifierKeys::shiftModifier), false, 70.0f }, // not used
        { juce::KeyPress ('z'), false, 70.0f },                          // no control: not used
        { ctrl ('c'), false, 70.0f },                                    // plain copy is the host's
        { ctrl ('x'), false, 70.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (rig->keyPressed (c.key), c.used) << c.key.getTextDescription();
        EXPECT_FLOAT_EQ (plain (p, "feedback"), c.feedbackAfter) << c.key.getTextDescription();
    }

    // Ctrl+Shift+C copies the settings to the other slot and the copy key says so.
    EXPECT_TRUE (rig->keyPressed (ctrl ('c', juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (rig->getTopBar().getKey (TopKey::copy).getButtonText(), "COPIED");
    p.platform.selectSlot (1);
    EXPECT_FLOAT_EQ (plain (p, "feedback"), 70.0f) << "slot B holds the copy";
}

TEST_F (Editor, TheTopBarFollowsThePlatformTheUndoManagerAndTheSlots)
{
    EditorRig rig;
    auto& p = *rig.processor;
    auto& bar = rig->getTopBar();

    EXPECT_FALSE (bar.getKey (TopKey::undo).isEnabled());
    EXPECT_FALSE (bar.getKey (TopKey::redo).isEnabled());

    // A preset load reaches the bar through the platform's change message.
    ASSERT_TRUE (p.platform.loadFactory (sundrel::presets::factoryIndexOf ("Synth Ping Pong"), false));
    morvin_test::pumpFor (20);
    const auto image = morvin_test::render (bar);
    EXPECT_GT (morvin_test::countInk (image, { 150, 8, 120, 23 }, morvin_test::pixelAt (image, 300, 12), 60), 50);
    EXPECT_TRUE (bar.getKey (TopKey::undo).isEnabled()) << "the load is a step to undo";

    // The bar's buttons drive the platform.
    bar.getKey (TopKey::undo).onClick();
    morvin_test::pumpFor (20);
    EXPECT_EQ (p.platform.getPresetName(), "Init");
    EXPECT_TRUE (bar.getKey (TopKey::redo).isEnabled());

    bar.getKey (TopKey::slotB).onClick();
    morvin_test::pumpFor (20);
    EXPECT_EQ (p.platform.getActiveSlot(), 1);
    EXPECT_TRUE (bar.getKey (TopKey::slotB).getToggleState());
    EXPECT_FALSE (bar.getKey (TopKey::slotA).getToggleState());
    EXPECT_EQ (bar.getKey (TopKey::copy).getButtonText(), juce::String::fromUTF8 ("B \xe2\x86\x92 A"));

    bar.getKey (TopKey::copy).onClick();
    EXPECT_EQ (bar.getKey (TopKey::copy).getButtonText(), "COPIED");

    bar.getKey (TopKey::next).onClick();
    morvin_test::pumpFor (20);
    EXPECT_EQ (p.platform.getPresetName(), sundrel::presets::factoryList()[1].name);

    bar.getKey (TopKey::init).onClick();
    morvin_test::pumpFor (20);
    EXPECT_EQ (p.platform.getPresetName(), "Init");
}

TEST_F (Editor, QuickStartOpensByItselfOnlyTheFirstTimeOrWhileItsBoxIsTicked)
{
    struct Case
    {
        bool shown, seen, atStartup;
        bool opens;
        bool shownAfter;
    };

    const Case cases[] {
        { false, false, false, true, false }, // never recorded: opens, recorded only once on a screen
        { true, false, false, false, true },
        { true, false, true, true, true },
        { false, true, false, false, false }, // seen elsewhere: only the box counts, nothing is written
        { false, true, true, true, false },
    };

    for (const auto& c : cases)
    {
        keys::quickStartShown.write (c.shown);
        keys::quickStartSeen.write (c.seen);
        keys::quickStartAtStartup.write (c.atStartup);

        EditorRig rig;
        EXPECT_EQ (rig->getQuickStart(), nullptr) << "it opens from a later message";
        morvin_test::pumpFor (80);
        EXPECT_EQ (rig->getQuickStart() != nullptr, c.opens) << c.shown << c.seen << c.atStartup;
        EXPECT_EQ (keys::quickStartShown.read(), c.shownAfter) << "this editor is on no screen";
    }

    // An overlay opened in the meantime keeps quick start away; a closed editor is left alone.
    keys::quickStartAtStartup.write (true);
    {
        EditorRig rig;
        rig->showAbout();
        morvin_test::pumpFor (20);
        EXPECT_EQ (rig->getQuickStart(), nullptr);
        EXPECT_NE (rig->getAboutCard(), nullptr);
    }
    {
        EditorRig rig;
        rig.close();
        morvin_test::pumpFor (20);
    }
}

TEST_F (Editor, QuickStartSelectsTheLoadedPresetLoadsATileAndClosesLater)
{
    EditorRig rig;
    auto& platform = rig.processor->platform;

    rig->getPanel().onLogoClick(); // the panel's brand opens it
    auto* quickStart = rig->getQuickStart();
    ASSERT_NE (quickStart, nullptr);
    EXPECT_EQ (quickStart->getSelected(), 0) << "Init is no tile: the first is selected";
    rig->showQuickStart (true);
    EXPECT_EQ (rig->getQuickStart(), quickStart) << "showing it again changes nothing";

    // Overlay geometry: the 1100 x 470 view at 0.8228571 of its size over the whole picture.
    auto* overlay = rig->getOverlay();
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getBounds(), juce::Rectangle<int> (0, 0, 1215, 656));
    EXPECT_TRUE (overlay->getTransform() == juce::AffineTransform::scale (0.8228571f));
    EXPECT_EQ (overlay->getContentBounds().getWidth(), 1100);
    EXPECT_EQ (overlay->getParentComponent(), &rig->getView());

    // START on the third tile loads "Synth Ping Pong"; the overlay closes in the next turn.
    quickStart->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    quickStart->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    quickStart->start();
    EXPECT_EQ (platform.getPresetName(), "Synth Ping Pong");
    EXPECT_NE (rig->getQuickStart(), nullptr);
    morvin_test::pumpFor (20);
    EXPECT_EQ (rig->getQuickStart(), nullptr);
    EXPECT_EQ (rig->getOverlay(), nullptr);

    // Opened again, it selects the loaded preset's tile; its box writes the setting.
    rig->showQuickStart (true);
    ASSERT_NE (rig->getQuickStart(), nullptr);
    EXPECT_EQ (rig->getQuickStart()->getSelected(), 2);
    auto& box = rig->getQuickStart()->getStartupToggle();
    box.setToggleState (true, juce::dontSendNotification);
    box.onClick();
    EXPECT_TRUE (keys::quickStartAtStartup.read());

    // The about card replaces it; hiding quick start then leaves the card alone.
    rig->showAbout();
    EXPECT_EQ (rig->getQuickStart(), nullptr);
    ASSERT_NE (rig->getAboutCard(), nullptr);
    rig->showQuickStart (false);
    EXPECT_NE (rig->getAboutCard(), nullptr);

    // The overlay's close request (Escape, the close key, a click outside) closes it later.
    EXPECT_TRUE (rig->getOverlay()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    morvin_test::pumpFor (20);
    EXPECT_EQ (rig->getOverlay(), nullptr);
    EXPECT_EQ (rig->getAboutCard(), nullptr);
}

TEST_F (Editor, TooltipsFollowTheirSettingAndTheLooksAreSetAndReleased)
{
    {
        EditorRig rig;
        auto* tips = rig->getTooltipWindow();
        ASSERT_NE (tips, nullptr);
        EXPECT_EQ (tips->getParentComponent(), rig.editor.get());
        EXPECT_TRUE (tips->isAlwaysOnTop());
        EXPECT_TRUE (tips->findColour (juce::TooltipWindow::backgroundColourId) == zarn::tipPaper);

        rig->setTooltipsEnabled (false);
        EXPECT_EQ (rig->getTooltipWindow(), nullptr);
        rig->setTooltipsEnabled (false);
        rig->setTooltipsEnabled (true);
        EXPECT_NE (rig->getTooltipWindow(), nullptr);

        // The editor's look is the process default while it is open, and the accent and the
        // glass are the editor's.
        EXPECT_EQ (&rig->getLookAndFeel(), rig->getMenuLook().get());
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), rig->getMenuLook().get());
        EXPECT_EQ (zarn::accentColour(), zarn::panelOrange);
        EXPECT_FLOAT_EQ (zarn::glassOpacity(), 0.86f);
    }

    EXPECT_EQ (dynamic_cast<zarn::MenuLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr) << "the default is released";

    keys::tooltips.write (false);
    EditorRig quiet;
    EXPECT_EQ (quiet->getTooltipWindow(), nullptr);
}

TEST_F (Editor, TwoEditorsShareTheDefaultLookUntilTheLastOneThatSetItCloses)
{
    auto first = std::make_unique<EditorRig>();
    auto second = std::make_unique<EditorRig>();
    const auto* secondLook = (*second)->getMenuLook().get();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), secondLook);

    first = nullptr; // not the default any more: leaves it alone
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), secondLook);

    second = nullptr;
    EXPECT_EQ (dynamic_cast<zarn::MenuLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (Editor, ClosingReleasesAHeldThrowAndTellsTheHost)
{
    struct HostSpy final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.add ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        juce::Array<std::pair<int, float>> changes;
    };

    for (const auto held : { true, false })
    {
        EditorRig rig;
        auto* throwParameter = rig.processor->parameters.getParameter ("throw");
        throwParameter->setValueNotifyingHost (held ? 1.0f : 0.0f);

        HostSpy host;
        rig.processor->addListener (&host);
        rig.close();
        rig.processor->removeListener (&host);

        EXPECT_EQ (throwParameter->getValue(), 0.0f) << held;
        ASSERT_EQ (host.changes.size(), held ? 1 : 0) << "nothing changes when throw was off";

        if (held)
        {
            EXPECT_EQ (host.changes[0].first, throwParameter->getParameterIndex());
            EXPECT_EQ (host.changes[0].second, 0.0f);
        }
    }
}

TEST_F (Editor, OpeningStartsTheAutomaticUpdateCheckAndThePillFollowsIt)
{
    auto& checker = morvin_test::OfflineUpdates::checker();
    const auto savedKey = checker.feedKey;

    // Off: opening editors starts nothing.
    {
        checker.dueStarted = false;
        EditorRig rig;
        morvin_test::pumpFor (100);
        EXPECT_EQ (rig.offline.requestCount(), 0);
        EXPECT_FALSE (checker.dueStarted.load());
    }

    // On: the first editor of the process starts one check on the job thread; a valid feed
    // announcing 1.0.4 then shows the pill.
    keys::checkForUpdates.write (true);
    zarn::settings::write (keys::lastUpdateCheck, "0"); // no check today yet, whatever ran before
    checker.dueStarted = false;
    checker.feedKey = morvin_test::testKeys().publicKey;
    {
        EditorRig rig (0.0f, false);
        checker.transport = [] (const juce::URL&, const juce::String&, int) { return morvin_test::signedFeedText ("1.0.4"); };
        rig.open();

        ASSERT_TRUE (morvin_test::pumpUntil ([&] { return rig->getTopBar().getPillText().isNotEmpty(); }));
        EXPECT_EQ (rig->getTopBar().getPillText(), "UPDATE 1.0.4");
        EXPECT_TRUE (checker.dueStarted.load());

        EditorRig second; // at most once per process
        morvin_test::pumpFor (100);
        EXPECT_EQ (second->getTopBar().getPillText(), "UPDATE 1.0.4") << "a new editor shows what is known";

        // Back to no update known.
        checker.transport = [] (const juce::URL&, const juce::String&, int) { return morvin_test::signedFeedText ("1.0.3"); };
        checker.check (true);
    }

    checker.feedKey = savedKey;
    checker.status = 0;
}

TEST_F (Editor, ACheckFromTheAboutCardAnswersOnTheCard)
{
    EditorRig rig;
    rig->showAbout();
    auto* card = rig->getAboutCard();
    ASSERT_NE (card, nullptr);
    EXPECT_EQ (rig->getOverlay()->getContentBounds().getWidth(), 960);
    rig->showAbout();
    EXPECT_EQ (rig->getAboutCard(), card) << "showing it again changes nothing";

    // No network here: the check fails, the card shows it and no alert opens.
    card->getCheckKey().onClick();
    EXPECT_EQ (card->getRows()[1].value, "Checking...");
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return card->getRows()[1].value != "Checking..."; }));
    EXPECT_EQ (card->getRows()[1].value, "Could not check");
    EXPECT_TRUE (card->getCheckKey().isEnabled());
    EXPECT_EQ (rig.offline.requestCount(), 1);

    morvin_test::OfflineUpdates::checker().status = 0;
}

TEST_F (Editor, TheWholeEditorDrawsItsBarAndPanelAtEveryScale)
{
    for (const auto scale : { 0.75f, 1.0f, 2.0f })
    {
        EditorRig rig;
        rig->setScale (scale, false);
        const auto image = morvin_test::render (*rig);
        ASSERT_EQ (image.getWidth(), juce::roundToInt (1000 * scale));

        // The top bar's dark strip over the panel's lighter face, at the scaled seam.
        const auto seam = juce::roundToInt (40 * scale);
        const auto bar = morvin_test::averageOf (image, { 0, seam - juce::roundToInt (10 * scale), image.getWidth(), juce::roundToInt (6 * scale) });
        const auto face = morvin_test::averageOf (image, { 0, seam + juce::roundToInt (10 * scale), image.getWidth(), juce::roundToInt (6 * scale) });
        EXPECT_LT (bar.getPerceivedBrightness() + 0.05f, face.getPerceivedBrightness()) << scale;

        // The preset name and the menu key are where the scale puts them.
        const auto menu = rig->getTopBar().getKey (TopKey::menu).getBounds().toFloat() * scale;
        EXPECT_GT (morvin_test::countInk (image, menu.toNearestInt(), morvin_test::pixelAt (image, juce::roundToInt (menu.getX()) - 2, juce::roundToInt (menu.getY())), 60),
                   juce::roundToInt (20 * scale * scale));
    }
}
