// The editor's main menu and control menus, built and walked without a display: every row in
// order with its right-hand text, tip, tick and action, the sub-menus, MIDI learn and the rows
// that open folders and the manual through the launcher.

#include "services/Log.h"
#include "services/Settings.h"
#include "state/PresetLists.h"
#include "state/UserPresetLibrary.h"
#include "tests/support/FakeXdgOpen.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/EditorTestSupport.h"
#include "tests/ui/MenuWalk.h"
#include "tests/ui/UpdateTestSupport.h"
#include "ui/HelpTexts.h"
#include "views/AboutCard.h"
#include "views/PresetBrowser.h"

#include <gtest/gtest.h>

using morvin_test::EditorRig;
using morvin_test::MenuRow;
using morvin_test::pick;
using morvin_test::rowNamed;
using morvin_test::rowsOf;
using morvin_test::textsOf;
using morvin_test::tickedOf;

namespace
{
    namespace keys = zarn::settings::keys;

    // Builds the string from UTF-8 bytes, because the plain const char* constructor of
    // juce::String expects ASCII and the expected texts below hold multi-byte characters.
    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    // Composes a tip as the ASCII label, the separator bytes and the text, both decoded as UTF-8,
    // so each expected tip below is written in the same form the menus produce.
    juce::String tip (const char* label, const char* text)
    {
        return juce::String (label) + utf8 (" \xc2\xb7 ") + utf8 (text);
    }

    // Appended to row texts that lead to a dialog or an editor, such as "Type a value" and the
    // update row.
    const juce::String ellipsis = utf8 ("\xe2\x80\xa6");

    // Each test gets a fresh settings guard and editor rig. Members are built in declaration
    // order, so the settings exist before the rig builds the editor and outlive it on teardown.
    class EditorMenus : public testing::Test
    {
    protected:
        // Runs the message loop for a short while after each test, so work that picks queued to
        // the loop runs while the rig and processor still exist.
        void TearDown() override
        {
            morvin_test::pumpFor (20);
        }

        MorvinProcessor& processor() { return *rig.processor; }
        sundrel::MidiLearn& midiLearn() { return rig.processor->platform.midiLearn; }

        // Dereferences without a check, so callers must pass an id the processor's parameter tree
        // holds.
        juce::RangedAudioParameter& parameter (const char* id)
        {
            return *rig.processor->parameters.getParameter (id);
        }

        // Converts a value in the parameter's own units to its 0..1 form and sets it through the
        // host path, so listeners and the menus see it. For example, pitch 3 becomes the "+3 st"
        // the sound rows read.
        void setPlain (const char* id, float plain)
        {
            parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (plain));
        }

        // Reads the raw value in plain units (semitones, ms, choice index), unlike getValue, which
        // the switch loop below uses in 0..1 form.
        float plain (const char* id)
        {
            return rig.processor->parameters.getRawParameterValue (id)->load();
        }

        /** Maps controllers to parameters, as a stored state does. */
        void map (std::initializer_list<std::pair<int, const char*>> pairs)
        {
            // Each child is one "CC" node holding a controller number and a parameter id, the same
            // shape the learn map restores from saved state.
            juce::ValueTree tree ("MIDI");

            for (const auto& [cc, id] : pairs)
                tree.appendChild (juce::ValueTree ("CC").setProperty ("cc", cc, nullptr).setProperty ("param", id, nullptr), nullptr);

            // restoreFrom replaces the whole map: the control-menu test calls map twice and only
            // the second call's pairs remain.
            midiLearn().restoreFrom (tree);
        }

        std::vector<MenuRow> subRows (const std::vector<MenuRow>& rows, const juce::String& text)
        {
            // subMenu is a pointer into the menu the rows were taken from, so that menu must still
            // be alive here.
            const auto* sub = rowNamed (rows, text).subMenu;
            // A missing sub-menu is recorded as a failure but returns an empty list, so the
            // calling loop keeps going instead of dereferencing null.
            EXPECT_NE (sub, nullptr) << text;
            return sub != nullptr ? rowsOf (*sub) : std::vector<MenuRow>();
        }

        morvin_test::QuietEditorSettings settings;
        EditorRig rig;
    };

    /** Counts the change gestures the host is told of, per parameter index. */
    struct GestureSpy final : juce::AudioProcessorListener
    {
        // Registers on construction and unregisters on destruction, so a spy counts only what
        // happens in its own scope.
        explicit GestureSpy (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~GestureSpy() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            // depth counts open begin/end pairs; a change reported while none is open is one the
            // host would see outside any gesture.
            if (depth == 0)
                ++changesOutsideGestures;

            changed.add (index);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        // Only begins are counted, so three picks that each wrap one change give gestures == 3.
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
        {
            ++depth;
            ++gestures;
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { --depth; }

        juce::AudioProcessor& processor;
        int depth = 0, gestures = 0, changesOutsideGestures = 0;
        juce::Array<int> changed;
    };
}

//==============================================================================
TEST_F (EditorMenus, TheMainMenuHoldsEveryRowInOrderWithItsRightHandTextAndTip)
{
    // shortcut is the right-hand text of the row: a value, ON/OFF or a version.
    struct Expected
    {
        const char* text;
        const char* shortcut;
        juce::String tip;
    };

    // The sound rows take their tips from the shared help texts, so the table follows those texts
    // instead of copying them.
    const auto help = [] (const char* id) { return sundrel::ui::helpText (id); };
    // Rows in display order; "-" marks a separator, and index 10 is the SOUND header checked
    // below. The order is 32 entries long with no update known.
    const Expected expected[] {
        { "Init preset", "", tip ("INIT", "every musical control back to its default (the session settings stay)") },
        { "Load preset file\xe2\x80\xa6", "", tip ("LOAD FILE", "opens a .morvin preset file from anywhere") },
        { "Save preset file\xe2\x80\xa6", "", tip ("SAVE FILE", "saves the current settings as a .morvin file to share") },
        { "Open presets folder", "", tip ("PRESETS FOLDER", "opens the folder with your user presets") },
        { "Show hidden presets", "OFF", tip ("HIDDEN PRESETS", "show the factory presets you hid (right-click a preset > Hide)") },
        { "Keep preset list open", "OFF", tip ("KEEP OPEN", "on: a click in the preset list loads the preset and the list stays open (audition); off: a click loads it and closes the list") },
        { "-", "", "" },
        { "UI size", "100 %", tip ("UI SIZE", "window size from 75 to 200 % (100 % by default); the corner grip resizes freely") },
        { "Tooltips", "ON", tip ("TOOLTIPS", "show or hide these help balloons") },
        { "-", "", "" },
        { "SOUND", "", "" },
        { "Tape heads", "1", help ("heads") },
        { "Duck source", "Input", help ("duckSource") },
        { "Pitch", "0 st", help ("pitch") },
        { "Dual ratio", "x1.00", help ("ratioR") },
        { "Swing", "0 %", help ("swing") },
        { "Push", "0.0 ms", help ("push") },
        { "Resonance", "0 %", help ("reso") },
        { "Duck release", "200 ms", help ("duckRelease") },
        { "Lo-fi", "OFF", help ("lofi") },
        { "Clear", "OFF", help ("clear") },
        { "Spill", "ON", help ("spill") },
        { "-", "", "" },
        { "MIDI learn", "", tip ("MIDI", "learn a controller for a control, forget one, or clear them all (right-click a control too)") },
        { "-", "", "" },
        { "Check for updates", "OFF", tip ("UPDATES", "once a day at most, when the plug-in opens; a plain request, no personal data") },
        { "Check now", "", tip ("CHECK NOW", "look for a newer version right away") },
        { "-", "", "" },
        { "User manual", "", tip ("MANUAL", "opens the PDF user manual") },
        { "Copy system info", "", tip ("SYSTEM INFO", "copies version, format, host, OS, sample rate, buffer and latency for support (no personal data)") },
        { "Open log folder", "", tip ("LOG FOLDER", "morvin.log: what the plug-in did (load, sample rate, errors); attach it to a support e-mail") },
        { "About MORVIN", "v1.0.3", tip ("ABOUT", "version and build, update status, the user manual and the web site") },
    };

    // The menu is kept in a variable because rows reach their sub-menus through pointers into it.
    const auto menu = rig->buildMainMenu();
    const auto rows = rowsOf (menu);
    // Asserting the count first keeps expected[i] in range in the loop; the message lists every
    // row text to show what differs.
    ASSERT_EQ (rows.size(), std::size (expected)) << textsOf (rows).joinIntoString (" | ");

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& want = expected[i];
        // Separators carry no text, so they are compared as "-".
        EXPECT_EQ (row.separator ? juce::String ("-") : row.text, utf8 (want.text)) << i;
        EXPECT_EQ (row.shortcut, want.shortcut) << want.text;
        EXPECT_EQ (row.tip, want.tip) << want.text;
        // In the default state, on/off settings show as ON/OFF on the right and never as ticks, so
        // no main-menu row is ticked.
        EXPECT_TRUE (row.enabled) << want.text;
        EXPECT_FALSE (row.ticked) << want.text;
    }

    EXPECT_TRUE (rows[10].header) << "SOUND is a section header";
    EXPECT_FALSE (help ("heads").isEmpty());

    // "Init preset" loads Init through the platform.
    ASSERT_TRUE (processor().platform.loadFactoryByName ("Synth Ping Pong"));
    // rows[0] is "Init preset" only because no update is known; the next test shows an update row
    // taking index 0.
    pick (rows[0]);
    EXPECT_EQ (processor().platform.getPresetName(), "Init");

    // "About MORVIN" opens the about card.
    pick (rowNamed (rows, "About MORVIN"));
    EXPECT_NE (rig->getAboutCard(), nullptr);
}

TEST_F (EditorMenus, AKnownUpdateLeadsTheMenuAndItsRowOpensTheUpdateAlert)
{
    // The stub feed supplies the checker's answer, and the recorded dialogs capture update alerts
    // in place of showing them.
    morvin_test::StubFeed feed;
    auto& checker = feed.checker();
    morvin_test::RecordedDialogs dialogs;
    dialogs.attach (*rig);

    // Before any check the menu starts at "Init preset", with no update row.
    EXPECT_EQ (rowsOf (rig->buildMainMenu()).front().text, "Init preset") << "no update known";

    feed.answer (morvin_test::signedFeedText ("1.0.4"));
    ASSERT_TRUE (checker.check (true));

    const auto menu = rig->buildMainMenu();
    const auto rows = rowsOf (menu);
    // The row text is the version the checker found plus the ellipsis, and it pushes "Init preset"
    // down to index 1.
    EXPECT_EQ (rows[0].text, "Update available: 1.0.4" + ellipsis);
    EXPECT_EQ (rows[0].tip, tip ("UPDATE", "what is new, and the download link"));
    EXPECT_EQ (rows[1].text, "Init preset");

    pick (rows[0]);
    ASSERT_EQ (dialogs.updates.size(), 1u);
    EXPECT_EQ (dialogs.updates[0].latest, "1.0.4");

    // The row shows what the checker holds when it is clicked.
    feed.answer (morvin_test::signedFeedText ("1.0.5"));
    ASSERT_TRUE (checker.check (true));
    pick (rows[0]);
    ASSERT_EQ (dialogs.updates.size(), 2u);
    EXPECT_EQ (dialogs.updates[1].latest, "1.0.5");
}

TEST_F (EditorMenus, SettingRowsStoreTheNegationAndTakeEffect)
{
    struct Case
    {
        const char* row;
        zarn::settings::Flag flag;
    };

    // The four flag rows show ON/OFF and flip the stored setting.
    const Case cases[] {
        { "Show hidden presets", keys::showHiddenPresets },
        { "Keep preset list open", keys::presetKeepOpen },
        { "Tooltips", keys::tooltips },
        { "Check for updates", keys::checkForUpdates },
    };

    for (const auto& c : cases)
    {
        // Two picks per flag test both directions and leave each flag where it started.
        for (int i = 0; i < 2; ++i)
        {
            const auto before = c.flag.read();
            const auto menu = rig->buildMainMenu();
            const auto rows = rowsOf (menu);
            const auto& row = rowNamed (rows, c.row);
            EXPECT_EQ (row.shortcut, before ? "ON" : "OFF") << c.row;
            pick (row);
            EXPECT_EQ (c.flag.read(), ! before) << c.row;
            // The key is in the settings file right after the pick, so the flag is written at once
            // and not on close.
            EXPECT_TRUE (zarn::settings::file().loadFileAsString().contains (c.flag.key)) << "written at once";
        }
    }

    // Tooltips take effect at once.
    pick (rowNamed (rowsOf (rig->buildMainMenu()), "Tooltips"));
    EXPECT_FALSE (keys::tooltips.read());
    // Turning tooltips off removes the tooltip window; the next pick makes it again.
    EXPECT_EQ (rig->getTooltipWindow(), nullptr);
    pick (rowNamed (rowsOf (rig->buildMainMenu()), "Tooltips"));
    EXPECT_NE (rig->getTooltipWindow(), nullptr);

    // Showing the hidden presets refreshes an open browser.
    sundrel::presets::setFactoryHidden ("Synth Ping Pong", true);
    rig->showPresetBrowser (true);
    auto* browser = rig->getBrowser();
    ASSERT_NE (browser, nullptr);
    const auto hasPingPong = [browser] {
        for (const auto& item : browser->getItems())
            if (item.name == "Synth Ping Pong")
                return true;

        return false;
    };

    EXPECT_FALSE (hasPingPong());
    // Show hidden presets is OFF again after the loop, so one pick turns it on.
    pick (rowNamed (rowsOf (rig->buildMainMenu()), "Show hidden presets"));
    EXPECT_TRUE (sundrel::presets::getShowHidden());
    EXPECT_TRUE (hasPingPong());
    // Unhides the preset again after the check.
    sundrel::presets::setFactoryHidden ("Synth Ping Pong", false);
}

TEST_F (EditorMenus, UiSizeTicksTheCurrentStepAndStoresThePickedOne)
{
    // Builds a fresh menu on each call and reads the sub-rows while that menu is still alive,
    // returning the UI size text and its steps.
    const auto sizes = [this] {
        const auto menu = rig->buildMainMenu();
        const auto rows = rowsOf (menu);
        return std::pair { rowNamed (rows, "UI size").shortcut, rowsOf (*rowNamed (rows, "UI size").subMenu) };
    };

    auto [shortcut, rows] = sizes();
    EXPECT_EQ (shortcut, "100 %");
    EXPECT_EQ (textsOf (rows), juce::StringArray ({ "75 %", "100 %", "125 %", "150 %", "200 %" }));
    EXPECT_EQ (tickedOf (rows), juce::StringArray ("100 %"));

    // Picking a step sizes the editor and stores the scale with the plug-in's state.
    pick (rows[2]);
    EXPECT_FLOAT_EQ (rig->getScale(), 1.25f);
    // A width of 1250 at scale 1.25 puts the 100 % width at 1000 pixels.
    EXPECT_EQ (rig->getWidth(), 1250);
    EXPECT_FLOAT_EQ (rig.processor->platform.getUiScale(), 1.25f);
    EXPECT_EQ (tickedOf (sizes().second), juce::StringArray ("125 %"));

    // A host resize to 120 %: no step is ticked and the row says 120 %.
    rig->setSize (1200, 648);
    std::tie (shortcut, rows) = sizes();
    EXPECT_EQ (shortcut, "120 %");
    EXPECT_TRUE (tickedOf (rows).isEmpty());
}

TEST_F (EditorMenus, SoundRowsOfferChoicesAndValueListsWithTicksAndDefaults)
{
    // Pitch at 3 semitones: no pitch row is ticked; the row for 0 reads "default".
    setPlain ("pitch", 3.0f);
    // Heads is a choice index: index 4 in the list below is "1+3".
    setPlain ("heads", 4.0f);
    // 400 ms is one of the listed release values, so that row is ticked; pitch 3 is not in its
    // list, so no pitch row is ticked.
    setPlain ("duckRelease", 400.0f);

    const auto menu = rig->buildMainMenu();
    const auto rows = rowsOf (menu);
    EXPECT_EQ (rowNamed (rows, "Pitch").shortcut, "+3 st");
    EXPECT_EQ (rowNamed (rows, "Tape heads").shortcut, "1+3");

    struct Expected
    {
        const char* row;
        juce::StringArray texts;
        juce::String defaultRow;
        juce::StringArray ticked;
    };

    // defaultRow is the one row whose shortcut must read "default", and every other row's must be
    // empty. ticked lists the rows matching the current value.
    const Expected expected[] {
        { "Tape heads", { "1", "2", "3", "1+2", "1+3", "2+3", "1+2+3" }, "1", { "1+3" } },
        { "Duck source", { "Input", "Sidechain" }, "Input", { "Input" } },
        { "Pitch", { "-12 st", "-7 st", "-5 st", "0 st", "+5 st", "+7 st", "+12 st" }, "0 st", {} },
        { "Dual ratio", { "x0.50", "x0.67", "x0.75", "x1.00", "x1.33", "x1.50", "x2.00" }, "x1.00", { "x1.00" } },
        { "Swing", { "0 %", "25 %", "50 %", "75 %" }, "0 %", { "0 %" } },
        { "Push", { "-20.0 ms", "-10.0 ms", "0.0 ms", "+10.0 ms", "+20.0 ms" }, "0.0 ms", { "0.0 ms" } },
        { "Resonance", { "0 %", "25 %", "50 %", "75 %", "100 %" }, "0 %", { "0 %" } },
        { "Duck release", { "50 ms", "100 ms", "200 ms", "400 ms", "800 ms" }, "200 ms", { "400 ms" } },
    };

    for (const auto& want : expected)
    {
        const auto sub = subRows (rows, want.row);
        EXPECT_EQ (textsOf (sub), want.texts) << want.row;
        EXPECT_EQ (tickedOf (sub), want.ticked) << want.row;

        for (const auto& row : sub)
            EXPECT_EQ (row.shortcut, row.text == want.defaultRow ? "default" : "") << want.row << " " << row.text;
    }

    // A row sets its value as one gesture.
    GestureSpy spy (processor());
    // Index 5 of the pitch list is "+7 st".
    pick (subRows (rows, "Pitch")[5]);
    EXPECT_FLOAT_EQ (plain ("pitch"), 7.0f);
    // Duck source index 1 is "Sidechain", stored as choice index 1.
    pick (subRows (rows, "Duck source")[1]);
    EXPECT_FLOAT_EQ (plain ("duckSource"), 1.0f);
    // "x0.67" sets the ratio to about 0.6667, not to the rounded label, hence the tolerance.
    pick (subRows (rows, "Dual ratio")[1]);
    EXPECT_NEAR (plain ("ratioR"), 0.6667f, 1.0e-4f);
    EXPECT_EQ (spy.gestures, 3);
    EXPECT_EQ (spy.changesOutsideGestures, 0);

    // Lo-fi, Clear and Spill toggle what they showed when the menu was built.
    for (const auto* id : { "lofi", "clear", "spill" })
    {
        // Each switch counts as on at 0.5 or above in 0..1 form; per the main table, Lo-fi and
        // Clear start OFF and Spill ON.
        const auto was = parameter (id).getValue() >= 0.5f;
        const auto name = juce::String (id == juce::String ("lofi") ? "Lo-fi" : id == juce::String ("clear") ? "Clear"
                                                                                                             : "Spill");
        const auto& row = rowNamed (rows, name);
        EXPECT_EQ (row.shortcut, was ? "ON" : "OFF") << id;
        // rows was built before the picks above, which did not touch these switches, so the
        // shortcut built then still matches.
        pick (row);
        EXPECT_EQ (parameter (id).getValue() >= 0.5f, ! was) << id;
    }

    // Six gestures: the three value picks plus one per switch.
    EXPECT_EQ (spy.gestures, 6);
    EXPECT_EQ (spy.changesOutsideGestures, 0);
}

TEST_F (EditorMenus, MidiLearnRowsFollowTheLearnMap)
{
    // Returns the MIDI sub-rows and, if the first of them has a sub-menu, that list of learnable
    // controls; it writes the MIDI row's right-hand text only when asked.
    const auto midiRows = [this] (juce::String* shortcut = nullptr) {
        const auto menu = rig->buildMainMenu();
        const auto mainRows = rowsOf (menu);
        const auto& row = rowNamed (mainRows, "MIDI learn");

        if (shortcut != nullptr)
            *shortcut = row.shortcut;

        auto rows = rowsOf (*row.subMenu);
        std::vector<MenuRow> learn;

        if (! rows.empty() && rows[0].subMenu != nullptr)
            learn = rowsOf (*rows[0].subMenu);

        return std::pair { rows, learn };
    };

    // Nothing mapped, nothing armed.
    juce::String shortcut;
    auto [rows, learn] = midiRows (&shortcut);
    EXPECT_EQ (shortcut, "");
    EXPECT_EQ (textsOf (rows), juce::StringArray ({ "Learn", "-", "No mappings yet", "-", "Clear all" }));
    EXPECT_EQ (rows[0].tip, tip ("LEARN", "pick a control, then move a knob or fader on your MIDI controller"));
    EXPECT_EQ (rows[2].shortcut, "Right-click a control");
    // With no mappings the placeholder row and "Clear all" are shown but disabled.
    EXPECT_FALSE (rows[2].enabled);
    EXPECT_FALSE (rows[4].enabled);

    // Learn lists every parameter in layout order, "bypass" last.
    ASSERT_EQ (learn.size(), 36u);
    juce::StringArray names;

    for (auto* p : processor().getParameters())
        names.add (p->getName (32));

    EXPECT_EQ (textsOf (learn), names);
    EXPECT_EQ (learn.front().text, "Mode");
    EXPECT_EQ (learn.back().text, "Bypass");
    EXPECT_TRUE (tickedOf (learn).isEmpty());

    // Picking a row arms it; the tick and a cancel row follow each time the menu is built.
    pick (learn[5]);
    EXPECT_EQ (midiLearn().getLearnTargetId(), "time");
    std::tie (rows, learn) = midiRows();
    EXPECT_EQ (tickedOf (learn), juce::StringArray ("Time"));
    // While a control is armed, a cancel row naming it is inserted at index 1, pushing the
    // separator down.
    EXPECT_EQ (rows[1].text, "Cancel learn");
    EXPECT_EQ (rows[1].shortcut, "Time");
    pick (rows[1]);
    EXPECT_TRUE (midiLearn().getLearnTargetId().isEmpty());

    // Mappings: one forget row each in controller order, and the count on the MIDI row.
    map ({ { 21, "mix" }, { 7, "feedback" } });
    std::tie (rows, learn) = midiRows (&shortcut);
    EXPECT_EQ (shortcut, "2 CC");
    EXPECT_EQ (textsOf (rows), juce::StringArray ({ "Learn", "-", "Forget CC 7  Feedback", "Forget CC 21  Mix", "-", "Clear all" }));
    EXPECT_EQ (rows[2].tip, tip ("FORGET", "removes this controller from the control"));
    EXPECT_TRUE (rows[5].enabled);
    EXPECT_EQ (rowNamed (learn, "Feedback").shortcut, "CC 7");
    EXPECT_EQ (rowNamed (learn, "Mix").shortcut, "CC 21");
    EXPECT_EQ (rowNamed (learn, "Time").shortcut, "");

    // rows[2] forgets CC 7 only; the Mix mapping on CC 21 stays.
    pick (rows[2]);
    EXPECT_EQ (midiLearn().getCcFor ("feedback"), -1);
    EXPECT_EQ (midiLearn().getCcFor ("mix"), 21);

    // The menu is rebuilt so "Clear all" is taken from a menu that knows the current mappings.
    std::tie (rows, learn) = midiRows();
    pick (rowNamed (rows, "Clear all"));
    EXPECT_TRUE (midiLearn().getMappings().empty());
}

TEST_F (EditorMenus, FolderRowsMakeTheFolderAndOpenItWithTheDesktop)
{
    // The fake launcher records each open request instead of starting a desktop program.
    morvin_test::FakeXdgOpen xdgOpen;
    const auto presets = sundrel::presets::getPresetsFolder();
    const auto logs = zarn::log::folder();
    // Removing the folder first means the pick must create it before asking the launcher to open
    // it.
    presets.deleteRecursively();

    const auto menu = rig->buildMainMenu();
    const auto rows = rowsOf (menu);

    pick (rowNamed (rows, "Open presets folder"));
    EXPECT_TRUE (presets.isDirectory()) << "made first";
    // Launches reach the launcher only after the message loop runs, so the test pumps until the
    // call is recorded.
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return xdgOpen.calls().size() == 1; }));
    EXPECT_EQ (xdgOpen.calls()[0], juce::StringArray ({ presets.getFullPathName() }));

    pick (rowNamed (rows, "Open log folder"));
    EXPECT_TRUE (logs.isDirectory());
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return xdgOpen.calls().size() == 2; }));
    EXPECT_EQ (xdgOpen.calls()[1], juce::StringArray ({ logs.getFullPathName() }));

    // No manual installed: the manual's web page opens.
    pick (rowNamed (rows, "User manual"));
    ASSERT_TRUE (morvin_test::pumpUntil ([&] { return xdgOpen.calls().size() == 3; }));
    EXPECT_EQ (xdgOpen.calls()[2], juce::StringArray ({ sundrel::ui::manualUrl }));

    // A presets folder that cannot be made (a file stands in its place) is not opened.
    presets.deleteRecursively();
    ASSERT_TRUE (presets.replaceWithText ("not a folder"));
    pick (rowNamed (rows, "Open presets folder"));
    // Pumps long enough for a launch to show up, then checks that the count is still three.
    morvin_test::pumpFor (300);
    EXPECT_EQ (xdgOpen.calls().size(), 3);
    // Removes the file so later code can make the folder again.
    presets.deleteFile();
}

TEST_F (EditorMenus, RowsThatNeedTheEditorDoNothingOnceItHasGone)
{
    const auto menu = rig->buildMainMenu();
    const auto rows = rowsOf (menu);
    // Both menus are built before the editor is closed, so their row actions outlive it.
    const auto controlMenu = rig->buildControlMenu ("feedback");
    const auto controlRows = rowsOf (controlMenu);
    rig.close();

    // Some of these rows hold only a sub-menu and no action, so each action is called only if
    // present.
    for (const auto* text : { "Tooltips", "UI size", "About MORVIN", "Check now", "Copy system info", "Show hidden presets" })
        if (const auto& row = rowNamed (rows, text); row.action != nullptr)
            row.action();

    pick (rowNamed (rowsOf (*rowNamed (rows, "UI size").subMenu), "150 %"));
    pick (rowNamed (controlRows, utf8 ("Type a value\xe2\x80\xa6")));
    EXPECT_FLOAT_EQ (rig.processor->platform.getUiScale(), 0.0f) << "no editor, nothing stored";

    // Rows that need only the processor still work.
    pick (rowNamed (controlRows, "Default (40 %)"));
    EXPECT_FLOAT_EQ (plain ("feedback"), 40.0f);
}

//==============================================================================
TEST_F (EditorMenus, TheModeMenuHasOneRowPerEngineAndNoDefaultOrTypedValue)
{
    // Mode 3 is "Diffuse", fourth in the engine list, which is why Diffuse is the ticked row.
    setPlain ("mode", 3.0f);
    const auto menu = rig->buildControlMenu ("mode");
    const auto rows = rowsOf (menu);

    EXPECT_EQ (textsOf (rows), morvin_test::texts ({ "Mode", "Tape", "BBD", "Digital", "Diffuse", "Reverse", "-", "MIDI learn", "-",
                                                     sundrel::ui::helpText ("mode") }));
    EXPECT_TRUE (rows[0].header);
    EXPECT_EQ (tickedOf (rows), juce::StringArray ("Diffuse"));
    // A choice menu has no "Default" or "Type a value" rows; the help text closes it as a disabled
    // row.
    EXPECT_FALSE (rows.back().enabled) << "the help text is a disabled row";

    for (const auto& row : rows)
    {
        EXPECT_TRUE (row.tip.isEmpty()) << row.text;
        EXPECT_TRUE (row.shortcut.isEmpty()) << row.text << ": no default mark in a control menu";
    }

    GestureSpy spy (processor());
    // rows[2] is "BBD", stored as mode index 1.
    pick (rows[2]);
    EXPECT_FLOAT_EQ (plain ("mode"), 1.0f);
    EXPECT_EQ (spy.gestures, 1);
    EXPECT_EQ (spy.changesOutsideGestures, 0);
}

TEST_F (EditorMenus, AContinuousControlOffersItsDefaultAndATypedValue)
{
    // Pitch is moved off its default of 0 so the default row's pick below has something to change.
    setPlain ("pitch", 3.0f);
    const auto menu = rig->buildControlMenu ("pitch");
    const auto rows = rowsOf (menu);

    EXPECT_EQ (textsOf (rows), morvin_test::texts ({ "Pitch", "Default (0 st)", "Type a value" + ellipsis, "-", "MIDI learn", "-",
                                                     sundrel::ui::helpText ("pitch") }));
    EXPECT_EQ (rows[1].shortcut, "Dbl-click");
    EXPECT_TRUE (tickedOf (rows).isEmpty());

    GestureSpy spy (processor());
    pick (rows[1]);
    EXPECT_FLOAT_EQ (plain ("pitch"), 0.0f);
    EXPECT_EQ (spy.gestures, 1);

    // "Type a value…" opens the panel's value editor over the control.
    EXPECT_EQ (rig->getPanel().getValueEditor(), nullptr);
    // The value editor starts with feedback's current value, 40 %, as its text.
    pick (rowNamed (rowsOf (rig->buildControlMenu ("feedback")), "Type a value" + ellipsis));
    ASSERT_NE (rig->getPanel().getValueEditor(), nullptr);
    EXPECT_EQ (rig->getPanel().getValueEditor()->getText(), "40 %");

    // A switch: Off and On, the current one ticked.
    const auto lofi = rowsOf (rig->buildControlMenu ("lofi"));
    EXPECT_EQ (textsOf (lofi), morvin_test::texts ({ "Lo-fi", "Off", "On", "-", "MIDI learn", "-", sundrel::ui::helpText ("lofi") }));
    EXPECT_EQ (tickedOf (lofi), juce::StringArray ("Off"));
    // lofi[2] is "On"; a rebuilt menu then ticks On.
    pick (lofi[2]);
    EXPECT_EQ (tickedOf (rowsOf (rig->buildControlMenu ("lofi"))), juce::StringArray ("On"));
}

TEST_F (EditorMenus, TheControlMenusMidiRowsFollowLearnAndMappings)
{
    // Keeps only the texts of the rows that mention MIDI in one control's menu.
    const auto midiTexts = [this] (const char* id) {
        juce::StringArray texts;

        for (const auto& row : rowsOf (rig->buildControlMenu (id)))
            if (row.text.contains ("MIDI"))
                texts.add (row.text);

        return texts;
    };

    // While "time" is armed its menu cancels the learn; other controls still offer learning.
    midiLearn().startLearn ("time");
    EXPECT_EQ (midiTexts ("time"), juce::StringArray ("Cancel MIDI learn"));
    EXPECT_EQ (midiTexts ("mix"), juce::StringArray ("MIDI learn"));
    pick (rowNamed (rowsOf (rig->buildControlMenu ("time")), "Cancel MIDI learn"));
    EXPECT_TRUE (midiLearn().getLearnTargetId().isEmpty());

    // Driven by controller 7: the learn row names it and a clear row follows.
    map ({ { 7, "feedback" }, { 9, "feedback" } });
    EXPECT_EQ (midiTexts ("feedback"), juce::StringArray ({ "MIDI learn (now CC 9)", "Clear MIDI (CC 9)" })) << "the lowest controller";
    // map replaces the whole map, so CC 9 is gone and only CC 7 drives feedback.
    map ({ { 7, "feedback" } });
    EXPECT_EQ (midiTexts ("feedback"), juce::StringArray ({ "MIDI learn (now CC 7)", "Clear MIDI (CC 7)" }));

    pick (rowNamed (rowsOf (rig->buildControlMenu ("feedback")), "Clear MIDI (CC 7)"));
    EXPECT_EQ (midiLearn().getCcFor ("feedback"), -1);
    // Clearing the mapping takes the menu back to the plain learn row with no clear row.
    EXPECT_EQ (midiTexts ("feedback"), juce::StringArray ("MIDI learn"));

    pick (rowNamed (rowsOf (rig->buildControlMenu ("feedback")), "MIDI learn"));
    EXPECT_EQ (midiLearn().getLearnTargetId(), "feedback");
}

TEST_F (EditorMenus, EveryControlHasAMenuWithoutTipsAndAnUnknownIdNone)
{
    // An unknown id gives an empty menu, and showing it must not fail.
    EXPECT_TRUE (rowsOf (rig->buildControlMenu ("nonsense")).empty());
    rig->showControlMenu ("nonsense"); // nothing to show: no window is asked for

    for (auto* p : processor().getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (parameter, nullptr);
        const auto menu = rig->buildControlMenu (parameter->getParameterID());
        const auto rows = rowsOf (menu);
        // At least four rows: the header, at least one value row, a separator and the MIDI row.
        ASSERT_GE (rows.size(), 4u) << parameter->getParameterID();
        // The header is the parameter name limited to 40 characters.
        EXPECT_EQ (rows[0].text, parameter->getName (40));
        EXPECT_TRUE (rows[0].header);

        // Choices and switches tick exactly their current row; continuous controls tick nothing,
        // since their default and typed-value rows carry no tick.
        const auto isChoiceOrSwitch = dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr
                                      || dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
        EXPECT_EQ (tickedOf (rows).size(), isChoiceOrSwitch ? 1 : 0) << parameter->getParameterID();

        for (const auto& row : rows)
            EXPECT_TRUE (row.tip.isEmpty()) << parameter->getParameterID() << " " << row.text;
    }
}
