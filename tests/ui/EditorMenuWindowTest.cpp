// The editor's menus, alerts and file dialogs in real windows on the virtual screen: the MENU key
// opens the main menu (and its picture is kept), a tip row's sub-menu opens and picks, a
// right-click on a control opens its menu at the mouse, the support report reaches the
// clipboard, the replace question and the notices answer their keys, and the framework's own
// file dialog proposes and saves "Init.morvin".

#include "engine/SystemReport.h"
#include "services/Settings.h"
#include "state/FactoryBank.h"
#include "state/PresetFile.h"
#include "state/UserPresetLibrary.h"
#include "tests/ui/EditorTestSupport.h"
#include "tests/ui/MenuWalk.h"
#include "tests/ui/WindowTestSupport.h"
#include "views/PresetMetaPlate.h"

#include <gtest/gtest.h>

using morvin_test::EditorRig;
using morvin_test::pressKey;
using morvin_test::pumpFor;
using morvin_test::pumpUntil;
using morvin_test::topModal;

namespace
{
    namespace keys = zarn::settings::keys;
    namespace presets = sundrel::presets;

    // The fixture gives every test a real editor window, shown and focused on the virtual screen,
    // and in TearDown removes menus and modal windows before the rig goes, so no window of one
    // test is still open in the next.
    class EditorMenuWindow : public testing::Test
    {
    protected:
        // The window is set up here rather than in the constructor so that the ASSERTs below can
        // end the test before its body runs.
        void SetUp() override
        {
            rig = std::make_unique<EditorRig>();
            auto& editor = **rig;
            ASSERT_TRUE (morvin_test::showOnDesktop (editor));

            // The host gives the plug-in's window the focus; a menu of a window without it
            // closes itself.
            ASSERT_TRUE (morvin_test::focusWindow (editor));
        }

        void TearDown() override
        {
            // Open menus are dismissed first. Alerts are then closed one at a time, each waited
            // for, up to 2 s, until it is no longer the top modal, so the next pass of the loop
            // sees the next alert and not the one still closing.
            juce::PopupMenu::dismissAllActiveMenus();

            while (auto* alert = topModal<juce::AlertWindow>())
            {
                alert->exitModalState (0);
                pumpUntil ([&] { return topModal<juce::AlertWindow>() != alert; }, 2000);
            }

            // Whatever modal component is left after the alerts, such as a file chooser dialog
            // box, gets the same treatment.
            while (auto* modal = topModal<juce::Component>())
            {
                modal->exitModalState (0);
                pumpUntil ([&] { return topModal<juce::Component>() != modal; }, 2000);
            }

            // The rig is destroyed only once no modal window refers to the editor. The 50 ms pump
            // lets the closed editor's posted calls run before the presets folder is deleted.
            rig = nullptr;
            pumpFor (50);
            presets::getPresetsFolder().deleteRecursively();
        }

        // Valid only between SetUp and TearDown: the unique_ptr is dereferenced first, then the
        // EditorRig.
        MorvinEditor& editor() { return **rig; }

        /** The windows on the desktop that are none of the given ones. */
        static juce::Array<juce::Component*> newWindows (const juce::Array<juce::Component*>& before)
        {
            // Invisible components are left out, so only a window that has actually appeared
            // counts as new.
            juce::Array<juce::Component*> added;
            auto& desktop = juce::Desktop::getInstance();

            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); ! before.contains (c) && c->isVisible())
                    added.add (c);

            return added;
        }

        // Every desktop component is recorded, visible or not, to serve as the "before" list for
        // newWindows.
        static juce::Array<juce::Component*> desktopWindows()
        {
            juce::Array<juce::Component*> windows;
            auto& desktop = juce::Desktop::getInstance();

            for (int i = 0; i < desktop.getNumComponents(); ++i)
                windows.add (desktop.getComponent (i));

            return windows;
        }

        /** The menu row (a tip row) whose tip is the given text. */
        static zarn::TipRow* tipRow (juce::Component& menuWindow, const juce::String& tip)
        {
            // Declared as a std::function so that the lambda can call itself. The search is depth
            // first and returns the first TipRow whose tooltip equals the whole text, or null.
            std::function<zarn::TipRow*(juce::Component&)> find = [&] (juce::Component& c) -> zarn::TipRow* {
                for (auto* child : c.getChildren())
                {
                    if (auto* row = dynamic_cast<zarn::TipRow*> (child); row != nullptr && row->getTooltip() == tip)
                        return row;

                    if (auto* found = find (*child))
                        return found;
                }

                return nullptr;
            };

            return find (menuWindow);
        }

        static juce::String tipText (const char* label, const char* text)
        {
            // Joins the label and the text around a UTF-8 separator. The result must match the
            // row's tooltip exactly, since tipRow compares whole strings.
            return juce::String (label) + juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String::fromUTF8 (text);
        }

        /** Opens the main menu and its "UI size" sub-menu, as the pointer does; the sub-menu's
            window, or null. */
        juce::Component* openSizeMenu (const char* snapshotName = nullptr)
        {
            editor().showMainMenu();
            auto* menu = morvin_test::openedMenu();

            // The menu may not open, for example without focus; null lets the caller's ASSERT_NE
            // end the test.
            if (menu == nullptr)
                return nullptr;

            // EXPECT rather than ASSERT, because this helper returns a pointer. A failure is
            // recorded and null is returned for the caller to assert on.
            auto* uiSize = tipRow (*menu, tipText ("UI SIZE", "window size from 75 to 200 % (100 % by default); the corner grip resizes freely"));
            EXPECT_NE (uiSize, nullptr);

            if (uiSize == nullptr)
                return nullptr;

            // The desktop windows are taken before the hover, so the sub-menu is the one new
            // window that shows up within 3 s.
            const auto before = desktopWindows();
            morvin_test::hover (*uiSize);
            EXPECT_TRUE (pumpUntil ([&] { return newWindows (before).size() == 1; }, 3000)) << "the sub-menu opens beside its row";

            // Checked again because the wait above was only EXPECTed, and indexing an empty array
            // would be wrong.
            if (newWindows (before).size() != 1)
                return nullptr;

            auto* sizes = newWindows (before)[0];
            // The sub-menu must not overlap the main menu, whichever side it opens on.
            EXPECT_FALSE (sizes->getScreenBounds().intersects (menu->getScreenBounds())) << "beside the menu, left or right";

            if (snapshotName != nullptr)
                morvin_test::snapshot (*sizes, snapshotName);

            return sizes;
        }

        /** Clicks the sub-menu's row (0 = the first), after the pointer came to rest on it. */
        static void pickRow (juce::Component& subMenu, int index)
        {
            // Only visible children taller than 12 px count as rows. Exactly five size steps are
            // required.
            juce::Array<juce::Component*> rows;

            for (auto* child : subMenu.getChildren())
                if (child->isVisible() && child->getHeight() > 12)
                    rows.add (child);

            // A failure here returns from pickRow only; the caller's following wait then fails.
            ASSERT_EQ (rows.size(), 5);
            auto& row = *rows[index];

            // A menu shown by a row takes moves of a few pixels, as a real pointer makes, before
            // it follows the pointer.
            for (const auto dx : { 0.0f, 6.0f })
            {
                // Two stops, at the row's centre and 6 px to the right. Each stop moves the main
                // mouse source, sends a mouse event and waits 200 ms, so the sub-menu starts
                // following the pointer before the click.
                const auto at = row.getLocalBounds().getCentre().toFloat().translated (dx, 0.0f);
                juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (row.localPointToGlobal (at));
                morvin_test::sendMouseAt (row, at, {}, juce::Time::currentTimeMillis());
                pumpFor (200);
            }

            morvin_test::clickOn (row);
        }

        // Declared before rig, so it is constructed first and destroyed after the editor.
        morvin_test::QuietEditorSettings settings;
        std::unique_ptr<EditorRig> rig;
    };
}

//==============================================================================
TEST_F (EditorMenuWindow, TheMenuKeyOpensTheMainMenuUnderItAndARowActs)
{
    auto& menuKey = editor().getTopBar().getMenuKey();
    morvin_test::clickOn (menuKey);

    auto* menu = morvin_test::openedMenu();
    ASSERT_NE (menu, nullptr) << "no menu opened";
    // The menu must use the editor's menu look, not the default one.
    EXPECT_EQ (&menu->getLookAndFeel(), editor().getMenuLook().get());
    EXPECT_GE (menu->getWidth(), 236);

    // Under the key, within the screen.
    const auto key = menuKey.getScreenBounds();
    const auto shown = menu->getScreenBounds();
    // The menu's top is within 12 px of the key's bottom edge. The 1366 x 728 rectangle is the
    // virtual screen's work area.
    EXPECT_NEAR (shown.getY(), key.getBottom(), 12);
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1366, 728).contains (shown));

    // Every row but the section header, the separators and the sub-menus' rows carries its tip.
    int tipRows = 0;
    // Counts TipRows at any depth of the menu window. 26 is the expected number of rows with a
    // tip.
    std::function<void (juce::Component&)> count = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            tipRows += dynamic_cast<zarn::TipRow*> (child) != nullptr ? 1 : 0;
            count (*child);
        }
    };
    count (*menu);
    EXPECT_EQ (tipRows, 26);

    const auto picture = morvin_test::snapshot (*menu, "editor-main-menu").x1;
    // The pixel at x 2, half height, is the reference colour. More than 2000 counted pixels show
    // that the texts were drawn.
    EXPECT_GT (morvin_test::countInk (picture, picture.getBounds(), morvin_test::pixelAt (picture, 2, picture.getHeight() / 2), 80), 2000)
        << "the rows' texts are drawn";

    // A click on "Tooltips" switches them off and closes the menu.
    auto* tooltips = tipRow (*menu, tipText ("TOOLTIPS", "show or hide these help balloons"));
    ASSERT_NE (tooltips, nullptr);
    // The pointer rests on the row for 200 ms before the click, as for a real pointer.
    morvin_test::hover (*tooltips);
    pumpFor (200);
    morvin_test::clickOn (*tooltips);
    ASSERT_TRUE (pumpUntil ([] { return morvin_test::noModalWindows(); }, 3000));
    // Both the menu closing and the setting changing are polled, because each happens after the
    // click is delivered.
    EXPECT_TRUE (pumpUntil ([] { return ! keys::tooltips.read(); }, 3000));
    EXPECT_EQ (editor().getTooltipWindow(), nullptr);
}

TEST_F (EditorMenuWindow, ATipRowOpensItsSubMenuAndItsRowsAct)
{
    // The snapshot name makes openSizeMenu keep a picture of the sub-menu.
    auto* sizes = openSizeMenu ("editor-ui-size-menu");
    ASSERT_NE (sizes, nullptr);

    // Its rows in order: 75, 100, 125, 150, 200 %. Pick 75 %.
    pickRow (*sizes, 0);
    // At 0.75 the width is 1000 × 0.75 = 750.
    ASSERT_TRUE (pumpUntil ([&] { return juce::approximatelyEqual (editor().getScale(), 0.75f); }, 3000));
    EXPECT_EQ (editor().getWidth(), 750);
    // The platform stores the chosen scale, which is the choice the next test relies on.
    EXPECT_FLOAT_EQ (rig->processor->platform.getUiScale(), 0.75f);
    EXPECT_TRUE (pumpUntil ([] { return morvin_test::noModalWindows(); }, 3000));
}

TEST_F (EditorMenuWindow, ChoosingASizeTooLargeForTheScreenKeepsTheWindowOnItAndRemembersTheChoice)
{
    // The work area is 1366 x 728, 1326 x 608 of it kept for the window: 125 % (1250 x 675) and
    // larger do not fit, so 150 % and 200 % are shown at 100 %, as at opening.
    for (const auto row : { 3, 4 })
    {
        // Tells the two passes, rows 3 and 4, apart in failure output.
        SCOPED_TRACE (row);
        auto* sizes = openSizeMenu();
        ASSERT_NE (sizes, nullptr);
        pickRow (*sizes, row);
        // The same index selects the step from MorvinEditor::scaleSteps, so the test follows that
        // table.
        const auto chosen = MorvinEditor::scaleSteps[(size_t) row];
        // The platform records the chosen step even though the window cannot show it.
        ASSERT_TRUE (pumpUntil ([&] { return juce::approximatelyEqual (rig->processor->platform.getUiScale(), chosen); }, 3000));
        EXPECT_TRUE (pumpUntil ([] { return morvin_test::noModalWindows(); }, 3000));

        // At 150 % the window would be 1500 × 810, beyond the 1326 × 608 kept for it. It therefore
        // stays at 1.0, which is 1000 × 540.
        EXPECT_FLOAT_EQ (editor().getScale(), 1.0f);
        EXPECT_EQ (editor().getWidth(), 1000);
        EXPECT_EQ (editor().getHeight(), 540);
        EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1366, 728).contains (editor().getScreenBounds())) << "MENU and the grip stay on the screen";

        // The chosen step is what the menu ticks.
        const auto rows = morvin_test::rowsOf (*morvin_test::rowNamed (morvin_test::rowsOf (editor().buildMainMenu()), "UI size").subMenu);
        // The ticked row is the chosen step, not the shown one. For example, 1.5 × 100 = 150 gives
        // "150 %".
        EXPECT_EQ (morvin_test::tickedOf (rows), juce::StringArray (juce::String (juce::roundToInt (chosen * 100.0f)) + " %"));
    }
}

TEST_F (EditorMenuWindow, ARightClickOnAControlOpensItsMenuAtTheMouse)
{
    // The MODE knob's centre on the panel.
    auto& panel = editor().getPanel();
    // In panel coordinates. The right button modifier makes the click a right-click.
    const auto knob = juce::Point<float> (124.0f, 140.0f);
    morvin_test::clickAt (panel, knob, juce::ModifierKeys::rightButtonModifier);

    auto* menu = morvin_test::openedMenu();
    ASSERT_NE (menu, nullptr);
    const auto mouse = panel.localPointToGlobal (knob).roundToInt();
    // The menu's top-left corner lies within 12 px of the mouse on both axes.
    EXPECT_LE (std::abs (menu->getScreenX() - mouse.x), 12);
    EXPECT_LE (std::abs (menu->getScreenY() - mouse.y), 12);
    EXPECT_EQ (morvin_test::findChild<zarn::TipRow> (*menu), nullptr) << "no row of a control menu has a tip";

    const auto picture = morvin_test::snapshot (*menu, "editor-control-menu").x1;
    // More than nine rows of 21 px, that is, over 189 px.
    EXPECT_GT (picture.getHeight(), 9 * 21) << "the header, five engines, MIDI learn and the help row";

    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([] { return morvin_test::noModalWindows(); }, 3000));
}

TEST_F (EditorMenuWindow, CopySystemInfoPutsTheReportWithLinuxFoldersOnTheClipboard)
{
    // The clipboard is seeded first, so finding the report there proves the menu row wrote it.
    juce::SystemClipboard::copyTextToClipboard ("before");
    const auto menu = editor().buildMainMenu();
    morvin_test::pick (morvin_test::rowNamed (morvin_test::rowsOf (menu), "Copy system info"));

    const auto report = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_EQ (report, sundrel::ui::systemReport (*rig->processor));

    const auto lines = juce::StringArray::fromLines (report);
    ASSERT_EQ (lines.size(), 9);
    EXPECT_TRUE (lines[0].startsWith ("MORVIN 1.0.3 (build 46, ")) << lines[0];
    EXPECT_EQ (lines[7], "Settings: ~/.config/Zarn DSP/MORVIN");
    EXPECT_EQ (lines[8], "Log: ~/.config/Zarn DSP/MORVIN/logs/morvin.log");
    // Fails if the report contains any backslash or percent sign.
    EXPECT_FALSE (report.containsAnyOf ("\\%")) << "no Windows folder names";
    EXPECT_FALSE (report.contains (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName()))
        << "the home folder's path stays private";
}

TEST_F (EditorMenuWindow, TheReplaceQuestionAndTheNoticesAnswerTheirKeys)
{
    // A preset named "Dub" exists; saving as " Dub" asks first.
    presets::PresetInfo dub;
    dub.name = "Dub";
    dub.values.set ("feedback", 50.0);
    juce::String saved;
    // Written straight to the library with feedback 50, so that a replacement can be told apart.
    ASSERT_EQ (presets::saveUserPreset (dub, false, saved), presets::SaveResult::saved);

    auto* feedback = rig->processor->parameters.getParameter ("feedback");
    // Feedback becomes 64, the value a REPLACE must write.
    feedback->setValueNotifyingHost (feedback->convertTo0to1 (64.0f));

    // Captures this for editor(). A failing ASSERT inside the lambda returns from the lambda only.
    const auto saveAs = [this] (const juce::String& name) {
        editor().showSaveAs();
        auto* plate = morvin_test::findChild<zarn::PresetMetaPlate> (editor().getView());
        ASSERT_NE (plate, nullptr);
        plate->getNameBox().setText (name, false);
        plate->save();
    };

    // CANCEL (Escape) leaves the file alone.
    saveAs (" Dub");
    // The question arrives asynchronously, so it is polled for.
    ASSERT_TRUE (pumpUntil ([] { return topModal<juce::AlertWindow>() != nullptr; }, 3000));
    auto* question = topModal<juce::AlertWindow>();
    EXPECT_EQ (question->getName(), "Save preset");
    // The expected description holds the title, then the question text.
    EXPECT_EQ (question->getDescription(), "Save preset. A preset named \"Dub\" exists. Replace it?");
    ASSERT_EQ (question->getNumButtons(), 2);
    EXPECT_EQ (question->getButton (0)->getButtonText(), "REPLACE");
    EXPECT_EQ (question->getButton (1)->getButtonText(), "CANCEL");
    EXPECT_EQ (&question->getLookAndFeel(), editor().getMenuLook().get());
    // Escape answers CANCEL. The file must still hold 50 afterwards, within 0.001.
    EXPECT_TRUE (pressKey (*question, juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (pumpUntil ([] { return topModal<juce::AlertWindow>() == nullptr; }, 3000));
    // The extra pump gives any late write a chance to show before the file is read.
    pumpFor (50);
    EXPECT_NEAR ((double) presets::readPresetFile (presets::fileForUserPreset ("Dub"))->values["feedback"], 50.0, 0.001);

    // REPLACE (Return) writes it.
    saveAs (" Dub");
    ASSERT_TRUE (pumpUntil ([] { return topModal<juce::AlertWindow>() != nullptr; }, 3000));
    // Return answers REPLACE. The file is polled until it holds 64.
    EXPECT_TRUE (pressKey (*topModal<juce::AlertWindow>(), juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpUntil ([] { return std::abs ((double) presets::readPresetFile (presets::fileForUserPreset ("Dub"))->values["feedback"] - 64.0) < 0.001; }, 3000));
    EXPECT_EQ (rig->processor->platform.getPresetName(), "Dub");

    // A notice: titled with the product's name, one OK that Escape answers.
    pumpUntil ([] { return topModal<juce::AlertWindow>() == nullptr; }, 3000);
    // "nul" is a name no file can have, so a notice comes instead of a question.
    saveAs ("nul");
    ASSERT_TRUE (pumpUntil ([] { return topModal<juce::AlertWindow>() != nullptr; }, 3000));
    auto* notice = topModal<juce::AlertWindow>();
    EXPECT_EQ (notice->getName(), "MORVIN");
    EXPECT_EQ (notice->getDescription(), "MORVIN. Please give the preset a name a file can have.");
    ASSERT_EQ (notice->getNumButtons(), 1);
    EXPECT_EQ (notice->getButton (0)->getButtonText(), "OK");
    EXPECT_TRUE (pressKey (*notice, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (pumpUntil ([] { return topModal<juce::AlertWindow>() == nullptr; }, 3000));
}

TEST_F (EditorMenuWindow, TheFrameworksOwnSaveDialogProposesInitAndSavesIt)
{
    // A desktop dialog would replace the framework's FileChooserDialogBox that this test drives,
    // so the test is skipped.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the desktop's own dialog (zenity or kdialog) would open instead";

    // With the presets folder present, the dialog must start in it.
    ASSERT_TRUE (presets::getPresetsFolder().createDirectory());
    // Recorded so the test can show that opening the dialog does not change the working folder.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();

    editor().savePresetFile();
    ASSERT_TRUE (pumpUntil ([] { return topModal<juce::FileChooserDialogBox>() != nullptr; }, 3000));
    auto* dialog = topModal<juce::FileChooserDialogBox>();
    EXPECT_EQ (dialog->getName(), "Save preset file");
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory(), workingFolder) << "the host's working folder stays";

    auto* browser = morvin_test::findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), presets::getPresetsFolder());
    // The proposal is the current preset's name, Init, with the ".morvin" extension.
    EXPECT_EQ (browser->getSelectedFile (0).getFileName(), "Init.morvin");
    morvin_test::snapshot (*dialog, "editor-save-dialog");

    juce::TextButton* save = nullptr;
    // The search goes through every child at any depth. If several buttons read "Save", the last
    // one found is kept.
    std::function<void (juce::Component&)> findSave = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "Save")
                save = b;

            findSave (*child);
        }
    };
    findSave (*dialog);
    ASSERT_NE (save, nullptr);
    save->triggerClick();

    const auto file = presets::getPresetsFolder().getChildFile ("Init.morvin");
    // The file is written asynchronously after the click, so it is polled for up to 5 s.
    ASSERT_TRUE (pumpUntil ([&] { return file.existsAsFile(); }, 5000));
    EXPECT_TRUE (presets::readPresetFile (file).has_value());
    EXPECT_EQ (rig->processor->platform.getPresetBank(), morvin::PresetBank::user) << "saved in the presets folder: a user preset now";
    EXPECT_TRUE (pumpUntil ([] { return morvin_test::noModalWindows(); }, 3000));
}
