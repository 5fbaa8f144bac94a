// The preset browser without a display: its model (tabs, search, filtering, counts, selection),
// its geometry, and its keys, mouse and wheel driven through its own handlers.

#include "tests/support/MouseEvents.h"
#include "tests/views/BrowserFixture.h"
#include "ui/kit/Looks.h"

using morvin_test::Item;
using morvin_test::makeItem;
using morvin_test::mouseAt;
using morvin_test::namesOf;
using morvin_test::Recorder;
using zarn::PresetBrowser;

namespace
{
    // Each test gets a fresh Recorder, which provides the sample items and the callbacks and
    // records every call the browser makes through them.
    class Browser : public testing::Test
    {
    protected:
        /** A browser at the editor's content size. */
        std::unique_ptr<PresetBrowser> make (int width = 1180, int height = 560)
        {
            auto browser = std::make_unique<PresetBrowser> (recorder.callbacks());
            browser->setSize (width, height);
            return browser;
        }

        /** The visible row of the item with that name (-1 when it is not shown). */
        static int rowOf (PresetBrowser& browser, const juce::String& name)
        {
            // Turns the item's index in the filtered list into an on-screen row by subtracting the
            // list scroll.
            const auto visible = browser.visibleItems();

            for (size_t i = 0; i < visible.size(); ++i)
                if (visible[i].name == name)
                    return (int) i - browser.getListScroll();

            return -1;
        }

        static juce::Point<int> nameCell (PresetBrowser& browser, int row)
        {
            return browser.rowBounds (row).getCentre();
        }

        static juce::Point<int> starCell (PresetBrowser& browser, int row)
        {
            // The star cell: 17 pixels in from the row's left edge, which lies within the 34-pixel
            // star column, and 19 pixels down, half of the 38-pixel row height.
            return browser.rowBounds (row).getTopLeft() + juce::Point<int> (17, 19);
        }

        static bool press (PresetBrowser& browser, int keyCode, juce::ModifierKeys mods = {})
        {
            // keyPressed is called directly. Its result says whether the browser used the key,
            // which lets tests tell used keys from ignored ones.
            return browser.keyPressed (juce::KeyPress (keyCode, mods, 0));
        }

        Recorder recorder;
    };

    const juce::StringArray fixedTabs { "All", "Favourites", "Recent" };
}

//==============================================================================
TEST (BrowserTabs, AreBuiltFromTheFixedTabsTheCategoriesAndTheFactoryItems)
{
    struct Case
    {
        const char* what;
        std::vector<Item> items;
        juce::StringArray categories;
        bool quickStart;
        juce::StringArray expected;
    };

    // The first argument marks a user preset. Init, a factory item whose category is Init, and
    // blank, with an empty category, feed the case showing that neither becomes a tab.
    const auto user = makeItem (true, 0, "Mine", "Mine");
    const auto odd = makeItem (false, 1, "Odd", "Experimental");
    const auto init = makeItem (false, 0, "Init", "Init");
    const auto blank = makeItem (false, 2, "Blank", "");

    // clang-format off
    const Case cases[] {
        { "nothing at all: the User tab is always there", {}, {}, false, { "All", "Favourites", "Recent", "User" } },
        { "quick start and categories in their order", {}, { "Vocals", "Dub" }, true,
          { "All", "Favourites", "Recent", "Quick Start", "Vocals", "Dub", "User" } },
        { "a factory category the list lacks follows; Init and blank never become tabs", { init, odd, blank }, { "Vocals" }, false,
          { "All", "Favourites", "Recent", "Vocals", "Experimental", "User" } },
        { "a user preset's category is no tab of its own", { user }, {}, false, { "All", "Favourites", "Recent", "User" } },
        { "repeats and a User category collapse; User goes last", { odd }, { "User", "Vocals", "All", "Vocals" }, false,
          { "All", "Favourites", "Recent", "Vocals", "Experimental", "User" } },
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_EQ (PresetBrowser::buildTabs (c.items, c.categories, c.quickStart), c.expected) << c.what;
}

// Tokens split at runs of blanks. Every '#' is removed wherever it stands, so "ta#pe" becomes
// "tape", and a token left empty is dropped. Commas and quotes stay in their tokens.
TEST (BrowserSearch, TokensSplitAtBlanksAndLoseTheirHashes)
{
    const std::pair<const char*, juce::StringArray> cases[] {
        { "", {} },
        { "   ", {} },
        { "#Tape", { "Tape" } },
        { "  tape   warm ", { "tape", "warm" } },
        { "tape, warm", { "tape,", "warm" } },
        { "# ## #", {} },
        { "\"dub tape\"", { "\"dub", "tape\"" } },
        { "ta#pe", { "tape" } },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (PresetBrowser::searchTokens (text), expected) << juce::String (text).quoted();
}

// Matching ignores case and needs every token to occur in the name, the category, the description
// or the tags. The tags are joined with a blank, so "m s" spans "warm" and "slap back". No '#' is
// stripped at this stage.
TEST (BrowserSearch, AnItemMatchesWhenEveryTokenIsInOneOfItsTexts)
{
    const auto item = makeItem (false, 1, "Tape Slap", "Vocals", { "warm", "slap back" }, "Short and bright.");

    const std::pair<juce::StringArray, bool> cases[] {
        { {}, true },
        { { "tape" }, true },
        { { "TAPE", "vocals" }, true },
        { { "bright" }, true },
        { { "m s" }, true }, // across two tags joined by a blank
        { { "back" }, true },
        { { "tape", "dub" }, false },
        { { "#warm" }, false }, // a token keeps what searchTokens left in it
    };

    for (const auto& [tokens, expected] : cases)
        EXPECT_EQ (item.matches (tokens), expected) << tokens.joinIntoString ("|");
}

// Favourite and recent keys are "F:" or "U:" followed by the name, compared exactly. So "F:cloud"
// finds nothing, and "F:Gone" and "U:Tape Slap" name no item.
TEST (BrowserFilter, EachTabTakesItsRowsInItsOwnOrder)
{
    const auto items = morvin_test::sampleItems();
    const juce::StringArray favourites { "U:dub", "F:Cloud", "F:cloud" };
    const juce::StringArray recent { "U:dub", "F:Gone", "F:Tape Slap", "U:Tape Slap" };

    struct Case
    {
        const char* tab;
        const char* search;
        juce::StringArray expected;
    };

    // Favourites keep the item order and Recent keeps the order of its keys. The Quick Start order
    // differs from the item order. A search token still holding a comma, as in "tape, warm",
    // matches nothing, and an unknown tab is empty.
    const Case cases[] {
        { "All", "", { "Init", "Tape Slap", "Vocal Wash", "Cloud", "Dark Hall", "Oddball", "Reverse Swell", "My Vocal", "dub", "Lead 2" } },
        { "Favourites", "", { "Cloud", "dub" } }, // item order, exact keys
        { "Recent", "", { "dub", "Tape Slap" } }, // recency order; gone keys add nothing
        { "Quick Start", "", { "Cloud", "Tape Slap", "Reverse Swell" } },
        { "User", "", { "My Vocal", "dub", "Lead 2" } },
        { "Vocals", "", { "Tape Slap", "Vocal Wash", "My Vocal" } }, // user presets of the category too
        { "Experimental", "", { "Oddball" } },
        { "All", "tape", { "Tape Slap", "dub" } },
        { "All", "#Tape", { "Tape Slap", "dub" } },
        { "All", "tape slap", { "Tape Slap" } },
        { "Recent", "tape", { "dub", "Tape Slap" } },
        { "Quick Start", "cloud", { "Cloud" } },
        { "All", "tape, warm", {} },
        { "Nowhere", "", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (namesOf (PresetBrowser::filterItems (items, c.tab, c.search, favourites, recent)), c.expected)
            << c.tab << " / " << c.search;
}

// Each tag is trimmed and lowercased, blank tags are skipped, and the rest are prefixed with '#'
// and joined with single blanks. An item without tags gives an empty line.
TEST (BrowserFilter, TagLineIsTrimmedLowerCaseHashTags)
{
    const auto item = makeItem (false, 1, "A", "B", { " Warm ", "", "TAPE", "  " });
    EXPECT_EQ (PresetBrowser::tagLine (item), "#warm #tape");
    EXPECT_EQ (PresetBrowser::tagLine (makeItem (false, 1, "A", "B")), "");
}

//==============================================================================
TEST_F (Browser, CountsIgnoreTheSearchTextAndTheSwitches)
{
    // One count per tab, in tab order, for the nine tabs built from the sample items.
    auto browser = make();
    const auto counts = [&] {
        juce::Array<int> all;

        for (const auto& tab : browser->getTabs())
            all.add (browser->countFor (tab));

        return all;
    };

    const auto before = counts();
    // The counts come from each tab's full list. Neither the search text nor the user switch set
    // below may change them, although the visible list shrinks to the single factory match.
    EXPECT_EQ (before, (juce::Array<int> { 10, 2, 2, 3, 3, 2, 1, 1, 3 }))
        << browser->getTabs().joinIntoString (", ");

    browser->getSearchBox().setText ("tape");
    browser->setShowUser (false);
    EXPECT_EQ (counts(), before);
    EXPECT_EQ (namesOf (browser->visibleItems()), juce::StringArray ("Tape Slap"));
}

// Every case starts a new browser, sets both switches, scrolls the list one row and clicks one
// switch. The click must leave the expected switches, matching lit buttons, and a list scrolled
// back to 0.
TEST_F (Browser, TheSwitchesNeverHideBothKinds)
{
    struct Case
    {
        bool factoryBefore, userBefore;
        bool clickFactory;
        bool factoryAfter, userAfter;
    };

    // A click switches a kind off only while the other is on, and on again.
    const Case clicks[] {
        { true, true, true, false, true },
        { false, true, true, true, true },
        { true, false, true, true, false },
        { true, true, false, true, false },
        { true, false, false, true, true },
        { false, true, false, false, true },
    };

    for (const auto& c : clicks)
    {
        auto browser = make();
        browser->setShowFactory (c.factoryBefore);
        browser->setShowUser (c.userBefore);
        // Scrolling first gives the scroll check at the end something to undo.
        browser->mouseWheelMove (mouseAt (*browser, juce::Point<int> (600, 300)), morvin_test::wheel (0.0f, -1.0f));
        (c.clickFactory ? browser->getFactoryButton() : browser->getUserButton()).onClick();

        EXPECT_EQ (browser->isShowingFactory(), c.factoryAfter) << c.factoryBefore << c.userBefore << c.clickFactory;
        EXPECT_EQ (browser->isShowingUser(), c.userAfter) << c.factoryBefore << c.userBefore << c.clickFactory;
        EXPECT_EQ (browser->getFactoryButton().lit, c.factoryAfter);
        EXPECT_EQ (browser->getUserButton().lit, c.userAfter);
        EXPECT_EQ (browser->getListScroll(), 0);
    }

    auto browser = make();
    browser->setShowFactory (false);
    EXPECT_EQ (namesOf (browser->visibleItems()), juce::StringArray ({ "My Vocal", "dub", "Lead 2" }));
    browser->setShowUser (false);
    // The setter keeps the same rule as the buttons: with factory off, user cannot be turned off
    // as well.
    EXPECT_TRUE (browser->isShowingUser()) << "switching one off while the other is off leaves it on";
}

//==============================================================================
TEST_F (Browser, GeometryFollowsTheSize)
{
    struct Case
    {
        int w, h;
        int tabRows, listRows;
    };

    // The row and tab counts are the expected results for each size. Tabs start at y 108 with a
    // 31-pixel pitch, list rows start at y 140 with a 40-pixel pitch.
    const Case cases[] {
        { 1180, 560, 12, 8 }, // the editor's content size
        { 800, 300, 3, 2 },
        { 600, 211, 1, 1 },
        { 400, 100, 1, 1 }, // negative quotients truncate towards zero
        { 1180, 591, 13, 9 },
    };

    for (const auto& c : cases)
    {
        auto browser = make (c.w, c.h);
        EXPECT_EQ (browser->tabRowCount(), c.tabRows) << c.w << "x" << c.h;
        EXPECT_EQ (browser->rowCount(), c.listRows) << c.w << "x" << c.h;
        // Row 2 sits at y 140 + 2 * 40 = 220 for every size. Each row is 38 high and w - 300 wide,
        // starting at x 262.
        EXPECT_EQ (browser->rowBounds (2), juce::Rectangle<int> (262, 220, c.w - 300, 38));
    }

    auto browser = make();
    EXPECT_EQ (browser->tabBounds (0), juce::Rectangle<int> (28, 108, 210, 29));
    // Tab 8, the last of the nine, sits at 108 + 8 * 31 = 356. Indexes outside the tab list give
    // empty bounds.
    EXPECT_EQ (browser->tabBounds (8), juce::Rectangle<int> (28, 356, 210, 29));
    EXPECT_TRUE (browser->tabBounds (9).isEmpty()) << "only nine tabs";
    EXPECT_TRUE (browser->tabBounds (-1).isEmpty());

    // The buttons, search box and bottom buttons are placed at fixed coordinates for the 1180 x
    // 560 size.
    EXPECT_EQ (browser->getUserButton().getBounds(), juce::Rectangle<int> (1060, 58, 92, 34));
    EXPECT_EQ (browser->getFactoryButton().getBounds(), juce::Rectangle<int> (960, 58, 92, 34));
    EXPECT_EQ (browser->getSearchBox().getBounds(), juce::Rectangle<int> (28, 58, 916, 34));
    EXPECT_EQ (browser->getLoadButton().getBounds(), juce::Rectangle<int> (1042, 510, 110, 36));
    EXPECT_EQ (browser->getSaveAsButton().getBounds(), juce::Rectangle<int> (908, 510, 124, 36));
    EXPECT_EQ (browser->getDeleteButton().getBounds(), juce::Rectangle<int> (798, 510, 100, 36));
    EXPECT_EQ (browser->getKeepOpenButton().getBounds(), juce::Rectangle<int> (664, 510, 124, 36));
}

TEST_F (Browser, RowAtFindsTheRowUnderAPoint)
{
    auto browser = make(); // ten rows, eight shown

    // Rows cover x 262 up to w - 38, which is 1142 here, exclusive, and 38 of every 40 pixels from
    // y 140. y 178 and 179 are the gap, and y 430 falls in row 7 (420 to 457). Below row 7 there
    // are no shown rows, because ten items with eight shown leave only eight on screen.
    const std::pair<juce::Point<int>, int> cases[] {
        { { 262, 140 }, 0 },
        { { 261, 140 }, -1 }, // left of the list
        { { 1141, 150 }, 0 }, // last pixel before w - 38
        { { 1142, 150 }, -1 },
        { { 600, 177 }, 0 },
        { { 600, 178 }, -1 }, // the gap between rows
        { { 600, 180 }, 1 },
        { { 600, 139 }, -1 },
        { { 600, 430 }, 7 },
        { { 600, 460 }, -1 },
        { { 600, 480 }, -1 }, // past the shown rows
    };

    for (const auto& [point, row] : cases)
        EXPECT_EQ (browser->rowAt (point), row) << point.toString();

    browser->mouseWheelMove (mouseAt (*browser, juce::Point<int> (600, 300)), morvin_test::wheel (0.0f, -1.0f));
    // After one wheel step down, the top screen row is item 1 of the filtered list, and rowAt
    // returns that index.
    EXPECT_EQ (browser->rowAt ({ 600, 150 }), 1) << "rows count from the first visible item";

    browser->setFilter ("Favourites");
    // Changing the tab brings the list back to the top, and Favourites holds only two rows, so
    // screen row 2 at y 230 is -1.
    EXPECT_EQ (browser->rowAt ({ 600, 150 }), 0);
    EXPECT_EQ (browser->rowAt ({ 600, 230 }), -1) << "only two favourites";
}

TEST_F (Browser, TheFirstLayoutShowsTheLoadedPresetAsTheThirdRow)
{
    recorder.items.clear();

    for (int i = 0; i < 30; ++i)
        recorder.items.push_back (makeItem (false, i, ("P" + juce::String (i)).toRawUTF8(), "Vocals"));

    // On the first layout the selected item is scrolled to the third row, so P10 at index 10 gives
    // a scroll of 8. P1 is clamped to 0. P29 is clamped to the maximum, 30 - 8 = 22. A key naming
    // no item, or an empty key, leaves the list at 0.
    const std::pair<const char*, int> cases[] { { "F:P10", 8 }, { "F:P1", 0 }, { "F:P29", 22 }, { "U:P10", 0 }, { "", 0 } };

    for (const auto& [key, scroll] : cases)
    {
        recorder.currentKey = key;
        auto browser = make();
        EXPECT_EQ (browser->getSelectionKey(), key);
        EXPECT_EQ (browser->getListScroll(), scroll) << key;

        // One wheel step up and then a resize: the scroll drops by one, or stays at 0, and the
        // resize does not scroll back to the selection.
        browser->mouseWheelMove (mouseAt (*browser, juce::Point<int> (600, 300)), morvin_test::wheel (0.0f, 1.0f));
        browser->setSize (1200, 560);
        EXPECT_EQ (browser->getListScroll(), juce::jmax (0, scroll - 1)) << "only the first layout scrolls to the selection";
    }
}

TEST_F (Browser, TheActiveTabStaysInView)
{
    recorder.items.clear();

    for (int i = 0; i < 20; ++i)
        recorder.items.push_back (makeItem (false, i, ("P" + juce::String (i)).toRawUTF8(), ("Cat" + juce::String (i)).toRawUTF8()));

    // Twenty distinct factory categories push the tab list past the 12 tab rows that fit.
    auto browser = make(); // 28 tabs, 12 shown
    ASSERT_EQ (browser->getTabs().size(), 28);
    ASSERT_EQ (browser->getTabs().indexOf ("Cat15"), 22);

    browser->setFilter ("Cat15");
    browser->resized();
    // Cat15 is tab 22. The smallest scroll that shows it is 22 - 12 + 1 = 11, which puts it last
    // on screen at 108 + 31 * 11, while tab 10, above the scroll, gets empty bounds.
    EXPECT_EQ (browser->getTabScroll(), 11) << "Cat15 comes into view as the last shown row";
    EXPECT_EQ (browser->tabBounds (22).getY(), 108 + 31 * 11);
    EXPECT_TRUE (browser->tabBounds (10).isEmpty());

    browser->setFilter ("All");
    browser->resized();
    EXPECT_EQ (browser->getTabScroll(), 0);

    for (int i = 0; i < 40; ++i)
        browser->mouseWheelMove (mouseAt (*browser, juce::Point<int> (100, 300)), morvin_test::wheel (0.0f, -1.0f));

    // Forty wheel steps stop at 28 - 12 = 16, the largest tab scroll.
    EXPECT_EQ (browser->getTabScroll(), 16) << "at most the tab maximum";
    EXPECT_EQ (browser->getListScroll(), 0) << "the wheel left of x 250 scrolls the tabs only";
}

//==============================================================================
TEST_F (Browser, WheelMovesOneRowOrTabPerEvent)
{
    auto browser = make();
    const auto list = mouseAt (*browser, juce::Point<int> (250, 300));
    const auto tabsSide = mouseAt (*browser, juce::Point<int> (249, 300));

    struct Case
    {
        const juce::MouseEvent* at;
        float dx, dy;
        int list, tabs;
    };

    // The cases run in order on one browser, so each starts from the scroll the previous one left.
    // Only the sign of the wheel counts: a negative dy scrolls down one row, whatever its size, up
    // to 10 - 8 = 2. A positive dy, or a zero dy, scrolls up, and from 0 stays at 0. x 250 is the
    // first column of the list side and x 249 the tabs side.
    const Case cases[] {
        { &list, 0.0f, -0.1f, 1, 0 },
        { &list, 0.0f, -5.0f, 2, 0 },
        { &list, 0.0f, -1.0f, 2, 0 }, // ten rows, eight shown: at most 2
        { &list, 0.0f, 0.3f, 1, 0 },
        { &list, 0.7f, 0.0f, 0, 0 }, // a purely horizontal wheel counts as up
        { &list, 0.0f, 0.0f, 0, 0 },
        { &tabsSide, 0.0f, -1.0f, 0, 0 }, // nine tabs all fit
    };

    for (const auto& c : cases)
    {
        browser->mouseWheelMove (*c.at, morvin_test::wheel (c.dx, c.dy));
        EXPECT_EQ (browser->getListScroll(), c.list) << c.dx << " " << c.dy;
        EXPECT_EQ (browser->getTabScroll(), c.tabs);
    }
}

TEST_F (Browser, KeysMoveLoadAndClose)
{
    struct Case
    {
        const char* what;
        bool keepOpen;
        const char* selected;
        int key;
        juce::ModifierKeys mods;
        bool used;
        const char* selectedAfter;
        juce::StringArray loads;
        int closes;
    };

    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto up = juce::KeyPress::upKey, down = juce::KeyPress::downKey;
    const auto ret = juce::KeyPress::returnKey, esc = juce::KeyPress::escapeKey;

    // Each case starts a new browser whose selection is the recorder's current key. Arrows without
    // a selection select the first row. Return loads the selection, if any, and closes. Keys with
    // modifiers, and keys other than these, are reported as unused.
    const Case cases[] {
        { "down from nothing selects the first row", false, "", down, {}, true, "F:Init", {}, 0 },
        { "up from nothing selects the first row too", false, "", up, {}, true, "F:Init", {}, 0 },
        { "down moves one row", false, "F:Cloud", down, {}, true, "F:Dark Hall", {}, 0 },
        { "up moves one row", false, "F:Cloud", up, {}, true, "F:Vocal Wash", {}, 0 },
        { "up stops at the first row", false, "F:Init", up, {}, true, "F:Init", {}, 0 },
        { "down stops at the last row", false, "U:Lead 2", down, {}, true, "U:Lead 2", {}, 0 },
        { "with keep-open the arrows load as they go", true, "F:Cloud", down, {}, true, "F:Dark Hall", { "F:Dark Hall" }, 0 },
        { "a modifier leaves the arrows alone", false, "F:Cloud", down, shift, false, "F:Cloud", {}, 0 },
        { "Return loads and closes", false, "F:Cloud", ret, {}, true, "F:Cloud", { "F:Cloud" }, 1 },
        { "Return with keep-open closes as well", true, "F:Cloud", ret, {}, true, "F:Cloud", { "F:Cloud" }, 1 },
        { "Return with nothing selected closes without loading", false, "", ret, {}, true, "", {}, 1 },
        { "ctrl-Return is not the browser's", false, "F:Cloud", ret, ctrl, false, "F:Cloud", {}, 0 },
        { "Escape closes", false, "F:Cloud", esc, {}, true, "F:Cloud", {}, 1 },
        { "shift-Escape does not", false, "F:Cloud", esc, shift, false, "F:Cloud", {}, 0 },
        { "other keys are not used", false, "F:Cloud", 'a', {}, false, "F:Cloud", {}, 0 },
    };

    for (const auto& c : cases)
    {
        // Clears the loads and closes of the previous case, and its keep-open flag.
        recorder = {};
        recorder.keepOpen = c.keepOpen;
        recorder.currentKey = c.selected;
        auto browser = make();

        EXPECT_EQ (press (*browser, c.key, c.mods), c.used) << c.what;
        EXPECT_EQ (browser->getSelectionKey(), c.selectedAfter) << c.what;
        EXPECT_EQ (recorder.loads, c.loads) << c.what;
        EXPECT_EQ (recorder.closes, c.closes) << c.what;
    }
}

TEST_F (Browser, KeysKeepTheTargetInViewAndReturnLoadsASelectionTheTabHides)
{
    auto browser = make(); // ten rows, eight shown
    browser->setSelectionKey ("F:Init");

    for (int i = 0; i < 9; ++i)
        press (*browser, juce::KeyPress::downKey);

    EXPECT_EQ (browser->getSelectionKey(), "U:Lead 2");
    // Nine steps down from Init reach Lead 2, the tenth item. The list scrolls by 2 to keep it on
    // the last of the eight shown rows.
    EXPECT_EQ (browser->getListScroll(), 2);

    press (*browser, juce::KeyPress::upKey);
    press (*browser, juce::KeyPress::upKey);
    // Moving up within the shown rows leaves the scroll alone. The scroll moves only once the
    // selection passes the top row.
    EXPECT_EQ (browser->getListScroll(), 2) << "still in view";

    for (int i = 0; i < 7; ++i)
        press (*browser, juce::KeyPress::upKey);

    EXPECT_EQ (browser->getListScroll(), 0);

    browser->setSelectionKey ("F:Cloud");
    browser->setFilter ("User");
    EXPECT_TRUE (press (*browser, juce::KeyPress::returnKey));
    // Return loads the selection by its key, even though the User tab hides Cloud.
    EXPECT_EQ (recorder.loads, juce::StringArray ("F:Cloud")) << "the selection need not be visible";

    browser->setFilter ("Favourites");
    recorder.favourites.clear();
    // refresh picks up the emptied favourites. With no rows, Return is not used and nothing
    // closes, but Escape is still used.
    browser->refresh();
    recorder.closes = 0;
    EXPECT_FALSE (press (*browser, juce::KeyPress::returnKey)) << "an empty list does not use Return";
    EXPECT_EQ (recorder.closes, 0);
    EXPECT_TRUE (press (*browser, juce::KeyPress::escapeKey)) << "Escape closes even then";

    recorder.closes = 0;
    auto noClose = recorder.callbacks();
    noClose.close = nullptr;
    PresetBrowser bare (std::move (noClose));
    bare.setSize (1180, 560);
    bare.setSelectionKey ("F:Cloud");
    // Without a close callback, Escape is reported as unused, so it can reach other handlers.
    EXPECT_FALSE (bare.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "no close callback: Escape is not used";
}

//==============================================================================
TEST_F (Browser, ClicksOnTabsRowsAndStars)
{
    struct Case
    {
        const char* what;
        bool keepOpen;
        bool star;
        juce::ModifierKeys mods;
        juce::StringArray loads;
        int closes;
        bool favouriteToggled;
    };

    // A plain click selects and loads the row, and it closes unless keep-open is set. A click in
    // the star cell leaves the selection empty, toggles the favourite and stores the favourites
    // once.
    const Case cases[] {
        { "a click loads and closes", false, false, juce::ModifierKeys::leftButtonModifier, { "F:Vocal Wash" }, 1, false },
        { "with keep-open a click loads and stays", true, false, juce::ModifierKeys::leftButtonModifier, { "F:Vocal Wash" }, 0, false },
        { "the star cell toggles the favourite only", false, true, juce::ModifierKeys::leftButtonModifier, {}, 0, true },
    };

    for (const auto& c : cases)
    {
        recorder = {};
        recorder.keepOpen = c.keepOpen;
        auto browser = make();
        const auto row = rowOf (*browser, "Vocal Wash");
        browser->mouseDown (mouseAt (*browser, c.star ? starCell (*browser, row) : nameCell (*browser, row), c.mods));

        EXPECT_EQ (recorder.loads, c.loads) << c.what;
        EXPECT_EQ (recorder.closes, c.closes) << c.what;
        EXPECT_EQ (browser->getSelectionKey(), c.star ? "" : "F:Vocal Wash") << c.what;
        EXPECT_EQ (browser->getFavourites().contains ("F:Vocal Wash"), c.favouriteToggled) << c.what;
        EXPECT_EQ (recorder.storedFavourites.size(), c.favouriteToggled ? 1u : 0u) << c.what;
    }

    recorder = {};
    auto browser = make();
    // Tab 3 is Quick Start among the sample tabs. A tab click changes only the filter.
    browser->mouseDown (mouseAt (*browser, browser->tabBounds (3).getCentre()));
    EXPECT_EQ (browser->getFilter(), "Quick Start");
    EXPECT_TRUE (recorder.loads.isEmpty()) << "a tab click does nothing else";

    const auto cloudRow = rowOf (*browser, "Cloud");
    browser->mouseDown (mouseAt (*browser, starCell (*browser, cloudRow)));
    // Cloud was a favourite, so the star click removes it. The stored list shows the change was
    // written through the callback.
    EXPECT_EQ (browser->getFavourites(), juce::StringArray ("U:dub")) << "a second click takes the favourite away";
    ASSERT_EQ (recorder.storedFavourites.size(), 1u);
    EXPECT_EQ (recorder.storedFavourites[0], juce::StringArray ("U:dub"));

    // (600, 500) lies below the shown rows and (255, 150) left of the list, so rowAt gives -1 for
    // both and neither click loads.
    browser->mouseDown (mouseAt (*browser, juce::Point<int> (600, 500)));
    browser->mouseDown (mouseAt (*browser, juce::Point<int> (255, 150)));
    EXPECT_TRUE (recorder.loads.isEmpty()) << "clicks beside the rows do nothing";
}

TEST_F (Browser, ADoubleClickClosesOnlyWithKeepOpen)
{
    // Calls only the double-click handler, with a click count of 2, and returns how often close
    // was called.
    const auto doubleClick = [this] (bool keepOpen, juce::Point<int> at, juce::ModifierKeys mods) {
        recorder = {};
        recorder.keepOpen = keepOpen;
        auto browser = make();
        browser->mouseDoubleClick (mouseAt (*browser, at, mods, 2));
        return recorder.closes;
    };

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    EXPECT_EQ (doubleClick (true, { 600, 160 }, left), 1);
    // Without keep-open the browser leaves closing to the single click, so its double-click
    // handler does not close.
    EXPECT_EQ (doubleClick (false, { 600, 160 }, left), 0) << "the first click has closed already";
    // x 279 lies in the star column, which starts at 262 and is 34 wide.
    EXPECT_EQ (doubleClick (true, { 279, 160 }, left), 0) << "star cell";
    EXPECT_EQ (doubleClick (true, { 600, 160 }, right), 0);
    EXPECT_EQ (doubleClick (true, { 600, 500 }, left), 0) << "no row";
}

TEST_F (Browser, HoverFollowsTheMouseAndTheTooltipIsTheHoveredDescription)
{
    auto browser = make();
    browser->mouseMove (mouseAt (*browser, browser->tabBounds (2).getCentre()));
    EXPECT_EQ (browser->getHoverTab(), 2);
    EXPECT_EQ (browser->getHoverRow(), -1);
    EXPECT_TRUE (browser->getTooltip().isEmpty());

    browser->mouseWheelMove (mouseAt (*browser, juce::Point<int> (600, 300)), morvin_test::wheel (0.0f, -1.0f));
    // nameCell takes a screen row, so after one wheel step, screen row 1 shows the third item,
    // whose description becomes the tooltip.
    browser->mouseMove (mouseAt (*browser, nameCell (*browser, 1)));
    EXPECT_EQ (browser->getHoverTab(), -1);
    EXPECT_EQ (browser->getHoverRow(), 1) << "counted from the first visible row";
    EXPECT_EQ (browser->getTooltip(), "A warm wash behind the voice.");

    // Leaving the browser clears the hovered row and the tooltip.
    browser->mouseExit (mouseAt (*browser, juce::Point<int> (0, 0)));
    EXPECT_EQ (browser->getHoverRow(), -1);
    EXPECT_TRUE (browser->getTooltip().isEmpty());
}

TEST_F (Browser, ALongDescriptionGivesATipThatFitsInsideTheBrowser)
{
    // A hand-edited file may hold a description of any length, with line breaks and tabs.
    recorder.items[2].description = "Line one\nline\ttwo " + juce::String::repeatedString ("warm tape echo ", 5000);
    auto browser = make();
    browser->mouseMove (mouseAt (*browser, nameCell (*browser, 2)));

    // Line breaks and tabs become single blanks. The text is cut to within five characters of
    // maxTooltipLength and ends with the closing mark checked next.
    const auto tip = browser->getTooltip();
    EXPECT_LE (tip.length(), PresetBrowser::maxTooltipLength);
    EXPECT_GT (tip.length(), PresetBrowser::maxTooltipLength - 5);
    EXPECT_TRUE (tip.startsWith ("Line one line two warm"));
    EXPECT_TRUE (tip.endsWith (juce::String::fromUTF8 ("\xe2\x80\xa6")));

    zarn::TooltipLook look;
    // Measured with the plug-in's tooltip look in a 4000 x 4000 area: the tip must stay within
    // half the browser's width and a quarter of its height.
    const auto tipBounds = look.getTooltipBounds (tip, {}, { 0, 0, 4000, 4000 });
    EXPECT_LT (tipBounds.getWidth(), browser->getWidth() / 2);
    EXPECT_LT (tipBounds.getHeight(), browser->getHeight() / 4);

    recorder.items[2].description = "Short.";
    // refresh recomputes the tooltip of the row still hovered from the new description.
    browser->refresh();
    EXPECT_EQ (browser->getTooltip(), "Short.");
}

//==============================================================================
TEST_F (Browser, RefreshKeepsTheSelectionKeyAndFallsBackToAll)
{
    recorder.currentKey = "U:dub";
    auto browser = make();
    EXPECT_TRUE (browser->getLoadButton().isEnabled());
    // Delete is enabled for the user preset selected at start and disabled once a factory preset
    // is selected.
    EXPECT_TRUE (browser->getDeleteButton().isEnabled());

    browser->setFilter ("Experimental");
    browser->setSelectionKey ("F:Cloud");
    EXPECT_FALSE (browser->getDeleteButton().isEnabled()) << "factory presets cannot be deleted";

    // The higher index goes first, so index 3 still points at Cloud after Oddball is removed.
    recorder.items.erase (recorder.items.begin() + 5); // Oddball, the only Experimental one
    recorder.items.erase (recorder.items.begin() + 3); // Cloud
    browser->refresh();

    // Losing its last item removes the Experimental tab, so the filter falls back to All. The
    // selection key survives, but with no item behind it, currentItem is null and Load and Delete
    // disable.
    EXPECT_EQ (browser->getFilter(), "All") << "the Experimental tab vanished";
    EXPECT_EQ (browser->getSelectionKey(), "F:Cloud");
    EXPECT_EQ (browser->currentItem(), nullptr);
    EXPECT_FALSE (browser->getLoadButton().isEnabled());
    EXPECT_FALSE (browser->getDeleteButton().isEnabled());

    browser->setFilter ("No such tab");
    // An unknown tab name also falls back to All.
    EXPECT_EQ (browser->getFilter(), "All");
}

TEST_F (Browser, ButtonsAndTheSearchBox)
{
    auto browser = make();
    EXPECT_FALSE (browser->getLoadButton().isEnabled()) << "nothing selected";
    EXPECT_TRUE (browser->getLoadButton().accent);
    EXPECT_TRUE (browser->getKeepOpenButton().isVisible());
    EXPECT_FALSE (browser->getKeepOpenButton().lit);
    EXPECT_TRUE (browser->getWantsKeyboardFocus());

    browser->getKeepOpenButton().onClick();
    browser->getKeepOpenButton().onClick();
    browser->getKeepOpenButton().onClick();
    // Each click writes the new keep-open state through the callback, and the button's lit state
    // follows it.
    EXPECT_EQ (recorder.keepOpenWrites, (std::vector<bool> { true, false, true }));
    EXPECT_TRUE (browser->getKeepOpenButton().lit);

    browser->getSaveAsButton().onClick();
    EXPECT_EQ (recorder.saveAs, 1);

    browser->setSelectionKey ("F:Cloud");
    browser->getLoadButton().onClick();
    EXPECT_EQ (recorder.loads, juce::StringArray ("F:Cloud"));
    // The keep-open state is on after three clicks, yet LOAD still closes.
    EXPECT_EQ (recorder.closes, 1) << "LOAD closes even with keep-open";

    browser->mouseWheelMove (mouseAt (*browser, juce::Point<int> (600, 300)), morvin_test::wheel (0.0f, -1.0f));
    // Setting the text without a notification and then calling the handler by hand runs the
    // search-change path exactly once. It scrolls the list back to 0 and keeps the selection.
    browser->getSearchBox().setText ("cloud", false);
    browser->textEditorTextChanged (browser->getSearchBox());
    EXPECT_EQ (browser->getListScroll(), 0);
    EXPECT_EQ (browser->getSelectionKey(), "F:Cloud") << "searching keeps the selection";

    // Escape in the search box closes the browser, just as Escape on the browser does.
    browser->textEditorEscapeKeyPressed (browser->getSearchBox());
    EXPECT_EQ (recorder.closes, 2);

    auto& search = browser->getSearchBox();
    search.setText ({});
    search.insertTextAtCaret (juce::String::repeatedString ("x", 500));
    // Inserting 500 characters leaves only maxSearchLength of them.
    EXPECT_EQ (search.getText().length(), PresetBrowser::maxSearchLength);

    // Default callbacks, with every callback empty: no KEEP OPEN button, no items, only the fixed
    // tabs plus User. The button clicks must run without any callback to call.
    auto bare = zarn::PresetBrowser::Callbacks();
    PresetBrowser empty (std::move (bare));
    empty.setSize (1180, 560);
    EXPECT_FALSE (empty.getKeepOpenButton().isVisible()) << "no setKeepOpen: no KEEP OPEN";
    EXPECT_TRUE (empty.visibleItems().empty());
    EXPECT_EQ (empty.getTabs(), juce::StringArray ({ "All", "Favourites", "Recent", "User" }));
    empty.getSaveAsButton().onClick();
    empty.getLoadButton().onClick();
    EXPECT_FALSE (empty.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
}

//==============================================================================
namespace
{
    // Flattens a menu for comparison: separators as "--", section headers in brackets, other rows
    // by their text.
    juce::StringArray rowsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray rows;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            rows.add (item.isSeparator ? "--" : item.isSectionHeader ? "[" + item.text + "]"
                                                                     : item.text);
        }

        return rows;
    }

    // Runs the action of each row with that text that has an action; rows without one are skipped.
    void run (const juce::PopupMenu& menu, const juce::String& row)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == row && it.getItem().action != nullptr)
                it.getItem().action();
    }

    // Throws rather than returning a default, so a misspelt name fails the test at once.
    const Item& named (const std::vector<Item>& items, const juce::String& name)
    {
        for (const auto& item : items)
            if (item.name == name)
                return item;

        throw std::logic_error ("no such item");
    }
}

TEST_F (Browser, RowMenusOfferWhatTheCallbacksAllow)
{
    auto browser = make();
    const auto& items = recorder.items;

    // A user preset's menu has a header with its name, Load, a favourite toggle, a separator, then
    // edit, rename, delete and show-in-folder rows.
    EXPECT_EQ (rowsOf (browser->rowMenu (named (items, "dub"))),
               juce::StringArray ({ "[dub]", "Load", "Remove from favourites", "--", "Edit category / tags...", "Rename...",
                                    "Delete...", "Show in folder" }));
    // A factory preset gets Hide or Unhide according to its hidden state. Init gets no separator
    // and no hide row.
    EXPECT_EQ (rowsOf (browser->rowMenu (named (items, "Vocal Wash"))),
               juce::StringArray ({ "[Vocal Wash]", "Load", "Add to favourites", "--", "Hide" }));
    EXPECT_EQ (rowsOf (browser->rowMenu (named (items, "Dark Hall"))),
               juce::StringArray ({ "[Dark Hall]", "Load", "Add to favourites", "--", "Unhide" }));
    EXPECT_EQ (rowsOf (browser->rowMenu (named (items, "Init"))),
               juce::StringArray ({ "[Init]", "Load", "Add to favourites" }))
        << "Init cannot be hidden";

    // Without editMeta, reveal and hide, their rows vanish. A factory preset's menu then ends
    // after the favourite row, with no separator.
    auto callbacks = recorder.callbacks();
    callbacks.editMeta = nullptr;
    callbacks.reveal = nullptr;
    callbacks.hide = nullptr;
    PresetBrowser bare (std::move (callbacks));
    EXPECT_EQ (rowsOf (bare.rowMenu (named (items, "dub"))),
               juce::StringArray ({ "[dub]", "Load", "Remove from favourites", "--", "Rename...", "Delete..." }));
    EXPECT_EQ (rowsOf (bare.rowMenu (named (items, "Vocal Wash"))), juce::StringArray ({ "[Vocal Wash]", "Load", "Add to favourites" }));
}

TEST_F (Browser, RowMenuActionsActOnTheirItemAndNothingOnceTheBrowserIsGone)
{
    auto browser = make();
    browser->setSelectionKey ("F:Cloud");
    // Both menus are built while F:Cloud is selected, to show that their actions act on their own
    // item, not on the selection.
    const auto userMenu = browser->rowMenu (named (recorder.items, "dub"));
    const auto factoryMenu = browser->rowMenu (named (recorder.items, "Vocal Wash"));

    run (userMenu, "Load");
    run (userMenu, "Edit category / tags...");
    run (userMenu, "Show in folder");
    run (userMenu, "Remove from favourites");
    run (factoryMenu, "Hide");

    EXPECT_EQ (recorder.loads, juce::StringArray ("U:dub"));
    EXPECT_EQ (browser->getSelectionKey(), "F:Cloud") << "Load from the menu keeps the selection";
    EXPECT_EQ (recorder.closes, 0) << "and the browser open";
    EXPECT_EQ (recorder.edits, juce::StringArray ("dub"));
    EXPECT_EQ (recorder.reveals, juce::StringArray ("dub"));
    // F:Cloud is the favourite left after "Remove from favourites" took U:dub out.
    EXPECT_EQ (browser->getFavourites(), juce::StringArray ("F:Cloud"));
    EXPECT_EQ (recorder.hides, juce::StringArray ("hide Vocal Wash"));

    // The menu outlives its browser: its rows do nothing.
    recorder = {};
    // Destroys the browser while both menus are still held. Every row run after this must reach no
    // callback, so the recorder stays empty.
    browser = nullptr;

    for (const auto& row : { "Load", "Add to favourites", "Edit category / tags...", "Rename...", "Delete...", "Show in folder", "Hide" })
    {
        run (userMenu, row);
        run (factoryMenu, row);
    }

    EXPECT_TRUE (recorder.loads.isEmpty());
    EXPECT_TRUE (recorder.storedFavourites.empty());
    EXPECT_TRUE (recorder.edits.isEmpty());
    EXPECT_TRUE (recorder.reveals.isEmpty());
    EXPECT_TRUE (recorder.hides.isEmpty());
}
