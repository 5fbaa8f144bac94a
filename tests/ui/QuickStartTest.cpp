/*
 * Tests of the quick-start panel: its initial selection is clamped to the tiles, arrow keys move
 * over a grid of three columns and wrap, START or Return loads and closes, and the pointer selects
 * by tile bounds. Further tests cover the start-up tick box, tiles built from the factory bank,
 * and a painted image checked for readable text. Recorder turns each callback into a line of text,
 * so a test can check both which callbacks ran and in what order. mouseAt builds bare mouse events
 * for calling the panel's handlers directly.
 */
#include "engine/MorvinProcessor.h"
#include "state/FactoryBank.h"
#include "tests/support/Snapshots.h"
#include "ui/kit/Palette.h"
#include "views/AboutCard.h"
#include "views/QuickStartPanel.h"

#include <gtest/gtest.h>

using sundrel::ui::QuickStartPanel;

namespace
{
    // Six tiles that differ only by index; the last string is what load receives, as "load Tile 2"
    // below shows.
    std::vector<QuickStartPanel::Tile> sixTiles()
    {
        std::vector<QuickStartPanel::Tile> tiles;

        for (int i = 0; i < 6; ++i)
            tiles.push_back ({ "TILE " + juce::String (i), "What tile " + juce::String (i) + " does.", "1/8 D", "Tile " + juce::String (i) });

        return tiles;
    }

    // Every callback appends a line to calls, and setShowAtStartup also stores its value in
    // startup, which showAtStartup reads back. The lambdas capture this, so a Recorder must
    // outlive any panel given its callbacks; each test declares it first for that reason.
    struct Recorder
    {
        juce::StringArray calls;
        bool startup = false;

        QuickStartPanel::Callbacks callbacks()
        {
            QuickStartPanel::Callbacks c;
            c.load = [this] (const juce::String& name) { calls.add ("load " + name); };
            c.browseAll = [this] { calls.add ("browseAll"); };
            c.close = [this] { calls.add ("close"); };
            c.showAtStartup = [this] { return startup; };
            c.setShowAtStartup = [this] (bool on) { startup = on; calls.add (on ? "startup on" : "startup off"); };
            return c;
        }
    };

    // No modifiers, one click and not dragged; the press position equals the point, and both event
    // and originator are c, so the point is in c's own coordinates.
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false };
    }

    // Plain keys with no modifiers, the only kind the panel handles, as the modifier cases below
    // show.
    const juce::KeyPress left (juce::KeyPress::leftKey), right (juce::KeyPress::rightKey),
        up (juce::KeyPress::upKey), down (juce::KeyPress::downKey),
        enter (juce::KeyPress::returnKey);
}

// Six tiles: 9 clamps to 5, -1 clamps to 0, and 3 stays 3. With no tiles the selection is 0, and
// the panel still takes its fixed 1100 by 470 size.
TEST (QuickStart, TheInitialSelectionIsClampedToTheTiles)
{
    for (const auto& [given, selected] : { std::pair { 9, 5 }, std::pair { -1, 0 }, std::pair { 3, 3 } })
        EXPECT_EQ (QuickStartPanel (sixTiles(), given, {}, nullptr).getSelected(), selected) << given;

    QuickStartPanel none ({}, 4, {}, nullptr);
    EXPECT_EQ (none.getSelected(), 0);
    EXPECT_EQ (none.getBounds(), juce::Rectangle<int> (0, 0, 1100, 470));
}

TEST (QuickStart, ArrowKeysWrapAndUpOrDownSwitchRows)
{
    QuickStartPanel panel (sixTiles(), 5, {}, nullptr);

    struct Step
    {
        juce::KeyPress key;
        int expected;
    };

    // Right on the last wraps to the first; Left on the first goes to the last; Down and Up
    // both add three (4 + 3 = 7, mod 6 = 1).
    for (const auto& s : { Step { right, 0 }, Step { left, 5 }, Step { left, 4 }, Step { down, 1 }, Step { up, 4 }, Step { up, 1 } })
    {
        // keyPressed returns true for each arrow it handles. Trace from 5: right gives 0, left
        // gives 5, left gives 4, down gives 1, up gives 4, and up gives 1.
        EXPECT_TRUE (panel.keyPressed (s.key));
        EXPECT_EQ (panel.getSelected(), s.expected);
    }

    // Keys with a modifier, and other keys, pass through.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress ('a')));
    // The refused keys leave the selection where the last arrow put it.
    EXPECT_EQ (panel.getSelected(), 1);
}

TEST (QuickStart, StartLoadsTheSelectedTileThenClosesAndReturnStartsButShiftReturnDoesNot)
{
    Recorder r;
    QuickStartPanel panel (sixTiles(), 2, r.callbacks(), nullptr);

    // Shift+Return is refused and reaches no callback.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (r.calls.isEmpty());

    EXPECT_TRUE (panel.keyPressed (enter));
    EXPECT_EQ (r.calls, juce::StringArray ({ "load Tile 2", "close" }));

    r.calls.clear();
    // Calling the buttons' onClick directly follows the same path as Return: load, then close.
    panel.getStartButton().onClick();
    panel.getBrowseAllButton().onClick();
    EXPECT_EQ (r.calls, juce::StringArray ({ "load Tile 2", "close", "browseAll" }));

    // Without a load member START only closes; without any, nothing happens.
    auto onlyClose = r.callbacks();
    onlyClose.load = nullptr;
    r.calls.clear();
    QuickStartPanel closing (sixTiles(), 0, std::move (onlyClose), nullptr);
    closing.start();
    EXPECT_EQ (r.calls, juce::StringArray ({ "close" }));

    // All callbacks are empty here, so this passes only if start and browse-all skip the callbacks
    // they lack.
    QuickStartPanel bare (sixTiles(), 0, {}, nullptr);
    bare.start();
    bare.getBrowseAllButton().onClick();
}

TEST (QuickStart, WithoutTilesKeysPassThrough)
{
    Recorder r;
    QuickStartPanel panel ({}, 0, r.callbacks(), nullptr);

    for (const auto& key : { left, right, up, down, enter })
        EXPECT_FALSE (panel.keyPressed (key));

    EXPECT_TRUE (r.calls.isEmpty());
}

TEST (QuickStart, ThePointerSelectsTilesAndTheGapsBetweenThemKeepTheSelection)
{
    Recorder r;
    QuickStartPanel panel (sixTiles(), 0, r.callbacks(), nullptr);

    // The column step is 334 + 18 = 352 and the row step is 128 + 18 = 146. Tile 4, at row 1 and
    // column 1, therefore starts at (30 + 352, 112 + 146) = (382, 258).
    EXPECT_EQ (QuickStartPanel::tileBounds (0), juce::Rectangle<int> (30, 112, 334, 128));
    EXPECT_EQ (QuickStartPanel::tileBounds (4), juce::Rectangle<int> (382, 258, 334, 128));

    // Edges: left and top inside, right and bottom outside; the 18-pixel gaps hold no tile.
    EXPECT_EQ (panel.tileAt ({ 30.0f, 112.0f }), 0);
    // 364 = 30 + 334 is tile 0's right edge, which lies outside it; 370 lies in the gap; 382 is
    // tile 1's left edge. On y, 240 = 112 + 128 is the bottom edge and 250 is in the row gap.
    EXPECT_EQ (panel.tileAt ({ 364.0f, 150.0f }), -1);
    EXPECT_EQ (panel.tileAt ({ 370.0f, 150.0f }), -1);
    EXPECT_EQ (panel.tileAt ({ 382.0f, 150.0f }), 1);
    EXPECT_EQ (panel.tileAt ({ 100.0f, 240.0f }), -1);
    EXPECT_EQ (panel.tileAt ({ 100.0f, 250.0f }), -1);

    // (500, 300) lies in x 382 to 716 and y 258 to 386, which is tile 4.
    panel.mouseMove (mouseAt (panel, { 500.0f, 300.0f }));
    EXPECT_EQ (panel.getSelected(), 4);
    panel.mouseMove (mouseAt (panel, { 370.0f, 300.0f }));
    EXPECT_EQ (panel.getSelected(), 4) << "the gap keeps the selection";

    // x 800 falls in column 2 (734 to 1068) and y 150 in row 0, so this is tile 2.
    panel.mouseDown (mouseAt (panel, { 800.0f, 150.0f }));
    EXPECT_EQ (panel.getSelected(), 2);
    EXPECT_TRUE (r.calls.isEmpty()) << "a click selects, it does not start";

    panel.mouseDoubleClick (mouseAt (panel, { 370.0f, 150.0f }));
    EXPECT_TRUE (r.calls.isEmpty()) << "a double-click beside the tiles starts nothing";
    panel.mouseDoubleClick (mouseAt (panel, { 800.0f, 150.0f }));
    EXPECT_EQ (r.calls, juce::StringArray ({ "load Tile 2", "close" }));
}

TEST (QuickStart, TheTickBoxShowsAndWritesTheStartUpSetting)
{
    Recorder r;
    r.startup = true;
    QuickStartPanel panel (sixTiles(), 0, r.callbacks(), nullptr);
    auto& toggle = panel.getStartupToggle();
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_TRUE (r.calls.isEmpty()) << "showing the state writes nothing";
    EXPECT_EQ (toggle.getBounds(), juce::Rectangle<int> (26, 418, 200, 26));
    EXPECT_EQ (panel.getStartButton().getBounds(), juce::Rectangle<int> (960, 412, 110, 38));
    EXPECT_EQ (panel.getBrowseAllButton().getBounds(), juce::Rectangle<int> (796, 412, 152, 38));

    // Unticking without notification and then calling onClick stands in for a user's click. The
    // handler reads the new state and writes it through setShowAtStartup.
    toggle.setToggleState (false, juce::dontSendNotification);
    toggle.onClick();
    EXPECT_FALSE (r.startup);
    EXPECT_EQ (r.calls, juce::StringArray ({ "startup off" }));

    // Without a reader the box starts empty.
    QuickStartPanel unread (sixTiles(), 0, {}, nullptr);
    EXPECT_FALSE (unread.getStartupToggle().getToggleState());
}

TEST (QuickStart, TilesComeFromTheFactoryBankWithTheirSummaries)
{
    MorvinProcessor processor;
    const auto tiles = sundrel::ui::quickStartTiles (processor.parameters);
    const auto& bank = sundrel::presets::quickStartTiles();
    // ASSERT stops the test here, so the loop never indexes past a bank shorter than six.
    ASSERT_EQ (tiles.size(), 6u);

    for (size_t i = 0; i < tiles.size(); ++i)
    {
        EXPECT_EQ (tiles[i].title, bank[i].title);
        EXPECT_EQ (tiles[i].name, bank[i].name);
        EXPECT_EQ (tiles[i].title, tiles[i].name.toUpperCase());
        EXPECT_TRUE (tiles[i].summary.contains ("MIX")) << tiles[i].summary;
    }

    // An exact name gives its index. A case mismatch or an unknown name falls back to tile 0.
    EXPECT_EQ (sundrel::ui::quickStartTileOf (tiles, "Synth Ping Pong"), 2);
    EXPECT_EQ (sundrel::ui::quickStartTileOf (tiles, "synth ping pong"), 0) << "names compare exactly";
    EXPECT_EQ (sundrel::ui::quickStartTileOf (tiles, "Init"), 0);
}

TEST (QuickStart, TheSelectedTileReadsClearlyAndANoLogoPanelShowsTheProductName)
{
    QuickStartPanel panel (sixTiles(), 1, {}, nullptr);
    // The image is cleared and then filled with the interface ground. paintEntireComponent draws
    // the panel's children as well.
    juce::Image image (juce::Image::RGB, panel.getWidth(), panel.getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (zarn::ink1Tint);
        panel.paintEntireComponent (g, false);
    }

    // Every text line of the selected tile stands out from its fill as well as the others do.
    const auto selected = QuickStartPanel::tileBounds (1), other = QuickStartPanel::tileBounds (0);
    // summaryOf is a 120 by 20 area, 22 px in and 86 px down from a tile's corner, where its
    // summary line lies. fillOf samples one pixel near the tile's right edge as that tile's fill
    // colour.
    const auto summaryOf = [] (juce::Rectangle<int> tile) { return juce::Rectangle<int> (tile.getX() + 22, tile.getY() + 86, 120, 20); };
    const auto fillOf = [&] (juce::Rectangle<int> tile) { return morvin_test::pixelAt (image, tile.getRight() - 20, tile.getY() + 96); };

    // Each tile is measured against its own fill with a threshold of 80 and needs more than 40 ink
    // pixels. A selected fill that drowns its text therefore fails.
    EXPECT_GT (morvin_test::countInk (image, summaryOf (selected), fillOf (selected), 80), 40);
    EXPECT_GT (morvin_test::countInk (image, summaryOf (other), fillOf (other), 80), 40);

    // The product name stands where the logo would be.
    EXPECT_GT (morvin_test::countInk (image, { 30, 22, 122, 40 }, zarn::ink1Tint, 80), 100);
}
