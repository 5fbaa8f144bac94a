/*
 * Tests for the top bar, which check key layout, callback wiring, glyphs and tooltips, slot
 * toggling, the timed revert of the copy label, click routing to the pill and the name field, text
 * fitting, background caching and disabled painting, the sheen filter's per-pixel formula and the
 * logo fallback. Each test builds its own bar and shares no state with the others. Mouse input
 * goes straight to mouseUp through synthetic events from mouseEvent. Rendered text is located with
 * lightInk, which returns the bounding box of bright pixels. The copy test swaps the bar's
 * callAfterDelay for a recorder so that the test can run each revert itself, in due order.
 */
#include "tests/support/MessagePump.h"
#include "tests/support/Snapshots.h"
#include "tests/ui/Sheets.h"
#include "ui/HelpTexts.h"
#include "ui/TopBar.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

using zarn::TopBar;
using Key = zarn::TopBar::Key;

namespace
{
    // Builds a release at `at` with the bar as both event component and originator, one click, and
    // the mouse-down at the same place and time; `dragged` sets the event's was-dragged flag,
    // which the bar must reject.
    juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, dragged };
    }

    /** Pixels whose brightest channel is at least the threshold: light text on the dark bar. */
    juce::Rectangle<int> lightInk (const juce::Image& image, juce::Rectangle<int> area, int threshold)
    {
        // Stays empty when no pixel reaches the threshold, and callers assert on that before
        // reading edges.
        juce::Rectangle<int> found;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = morvin_test::pixelAt (image, x, y);

                // The brightest channel is used so the text's hue does not matter; callers pick
                // 0x60 to catch the dimmer kind text and 0xb0 for only the bright name and logo
                // ink.
                if (juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) >= threshold)
                    found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({ x, y, 1, 1 });
            }

        return found;
    }
}

TEST (TopBar, KeysSitWhereTheLayoutPutsThemAndTheRightGroupFollowsTheRightEdge)
{
    TopBar bar ("MORVIN");
    // The constructor alone gives the bar 1000 x 40.
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (0, 0, 1000, 40));

    // clang-format off
    const std::map<Key, juce::Rectangle<int>> left {
        { Key::previous, { 114, 8, 22, 23 } }, { Key::next, { 424, 8, 22, 23 } }, { Key::init, { 452, 8, 24, 23 } },
        { Key::save, { 482, 8, 40, 23 } },     { Key::saveAs, { 528, 8, 54, 23 } }, { Key::undo, { 588, 8, 28, 24 } },
        { Key::redo, { 622, 8, 28, 24 } },
    };
    // clang-format on

    for (const auto& [key, bounds] : left)
        EXPECT_EQ (bar.getKey (key).getBounds(), bounds);

    struct Case
    {
        int width;
        int slotA, slotB, copy, menu;
    };

    // The right group shifts by the full width change: 1200 - 1000 = 200, so slot A goes from 839
    // to 1039, and the menu key always ends 12 px from the edge (959 + 29 = 988).
    for (const auto& c : { Case { 1000, 839, 869, 899, 959 }, Case { 1200, 1039, 1069, 1099, 1159 } })
    {
        bar.setSize (c.width, 40);
        EXPECT_EQ (bar.getKey (Key::slotA).getBounds(), juce::Rectangle<int> (c.slotA, 8, 24, 23)) << c.width;
        EXPECT_EQ (bar.getKey (Key::slotB).getBounds(), juce::Rectangle<int> (c.slotB, 8, 24, 23)) << c.width;
        EXPECT_EQ (bar.getKey (Key::copy).getBounds(), juce::Rectangle<int> (c.copy, 8, 52, 23)) << c.width;
        EXPECT_EQ (bar.getKey (Key::menu).getBounds(), juce::Rectangle<int> (c.menu, 7, 29, 25)) << c.width;
        // getMenuKey must hand back the same object as the generic lookup, not a copy.
        EXPECT_EQ (&bar.getMenuKey(), &bar.getKey (Key::menu));
    }
}

TEST (TopBar, EveryKeyReportsThroughItsOwnCallbackAndAnEmptyOneDoesNothing)
{
    TopBar bar ("MORVIN");

    // Walks every key by casting 0..menu, so this relies on menu being the last enumerator; the
    // test passes only if each key tolerates an unset callback.
    for (int k = 0; k <= (int) Key::menu; ++k)
        bar.getKey ((Key) k).onClick(); // no callbacks set: nothing happens

    juce::StringArray calls;
    // Returns a fresh closure per name; the literal pointer it keeps lives for the whole program.
    const auto record = [&calls] (const char* what) { return [&calls, what] { calls.add (what); }; };
    bar.onPrevious = record ("previous");
    bar.onNext = record ("next");
    bar.onInit = record ("init");
    bar.onSave = record ("save");
    bar.onSaveAs = record ("saveAs");
    bar.onUndo = record ("undo");
    bar.onRedo = record ("redo");
    bar.onCopy = record ("copy");
    bar.onMenu = record ("menu");
    bar.onSlot = [&calls] (int slot) { calls.add ("slot " + juce::String (slot)); };

    for (int k = 0; k <= (int) Key::menu; ++k)
        bar.getKey ((Key) k).onClick();

    // The expected order mirrors the enumerator order, and both slot keys feed the one onSlot
    // callback with their index, 0 and 1.
    EXPECT_EQ (calls, juce::StringArray ({ "previous", "next", "init", "save", "saveAs", "undo", "redo", "slot 0", "slot 1", "copy", "menu" }));
}

TEST (TopBar, KeysCarryTheirGlyphsAndTips)
{
    TopBar bar ("MORVIN");

    struct Case
    {
        Key key;
        // An empty glyph marks a key that shows only its text.
        const char* glyph;
        float size;
        const char* label;
    };

    // clang-format off
    const Case cases[] {
        { Key::previous, "\xe2\x80\xb9", 17.0f, "PRESETS" }, { Key::next, "\xe2\x80\xba", 17.0f, "PRESETS" },
        { Key::init, "\xe2\x9f\xb2", 14.0f, "LOAD DEFAULT" }, { Key::save, "", 15.0f, "SAVE" },
        { Key::saveAs, "", 15.0f, "SAVE AS" },               { Key::undo, "\xe2\x86\xb6", 15.0f, "UNDO" },
        { Key::redo, "\xe2\x86\xb7", 15.0f, "REDO" },         { Key::slotA, "", 15.0f, "A" },
        { Key::slotB, "", 15.0f, "B" },                       { Key::copy, "", 15.0f, "COPY" },
        { Key::menu, "\xe2\x98\xb0", 15.0f, "MENU" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        auto& key = bar.getKey (c.key);
        EXPECT_EQ (key.glyph, juce::String::fromUTF8 (c.glyph)) << c.label;
        EXPECT_EQ (key.glyphSize, c.size) << c.label;
        // Each tooltip starts with the label in capitals and then the separator that joinTip
        // places between title and text, as the undo check at the end confirms in full.
        EXPECT_TRUE (key.getTooltip().startsWith (juce::String (c.label) + juce::String::fromUTF8 (" \xc2\xb7 "))) << key.getTooltip();
        // Only the two slot keys are toggle-styled.
        EXPECT_EQ (key.toggleStyle, c.key == Key::slotA || c.key == Key::slotB);
    }

    EXPECT_EQ (bar.getKey (Key::undo).getTooltip(), zarn::joinTip ("UNDO", "Undo the last change (Ctrl/Cmd+Z)."));
    EXPECT_EQ (bar.getKey (Key::copy).getButtonText(), juce::String::fromUTF8 ("A \xe2\x86\x92 B"));
    // A fresh bar starts with slot A active.
    EXPECT_TRUE (bar.getKey (Key::slotA).getToggleState());
    EXPECT_FALSE (bar.getKey (Key::slotB).getToggleState());
}

TEST (TopBar, SlotsToggleWithTheActiveSlotAndCopyRevertsOnlyByItsTimers)
{
    TopBar bar ("MORVIN");
    auto& copy = bar.getKey (Key::copy);
    const auto aToB = juce::String::fromUTF8 ("A \xe2\x86\x92 B"), bToA = juce::String::fromUTF8 ("B \xe2\x86\x92 A");

    // setSlot takes the slot index and the copy key's label for that slot together.
    bar.setSlot (1, bToA);
    EXPECT_FALSE (bar.getKey (Key::slotA).getToggleState());
    EXPECT_TRUE (bar.getKey (Key::slotB).getToggleState());
    EXPECT_EQ (copy.getButtonText(), bToA);

    // The test keeps the clock: each press's revert waits here until the test runs it, in the
    // order of the times they are due.
    struct Revert
    {
        int delayMs;
        std::function<void()> run;
    };

    std::vector<Revert> reverts;
    // The recorder keeps every revert instead of starting a timer, so the test decides when each
    // one runs.
    bar.callAfterDelay = [&reverts] (int delayMs, std::function<void()> run) { reverts.push_back ({ delayMs, std::move (run) }); };

    // Two presses 500 ms apart: each schedules its own revert 900 ms on, due at 900 and 1400 ms.
    bar.showCopied();
    bar.showCopied();
    ASSERT_EQ (reverts.size(), 2u);
    EXPECT_EQ (reverts[0].delayMs, 900);
    EXPECT_EQ (reverts[1].delayMs, 900);
    // Both presses only queue reverts; neither press cancels the one before.
    EXPECT_EQ (copy.getButtonText(), "COPIED");

    // While it reads COPIED, a slot change updates the label but not the key.
    bar.setSlot (0, aToB);
    // The new label is held and shown only when a revert runs.
    EXPECT_EQ (copy.getButtonText(), "COPIED");

    // At 900 ms the first press's revert brings the label back: the second press did not
    // cancel or postpone it. At 1400 ms the second one sets the same label again.
    reverts[0].run();
    EXPECT_EQ (copy.getButtonText(), aToB);
    reverts[1].run();
    EXPECT_EQ (copy.getButtonText(), aToB);

    // A revert due after the bar has gone does nothing.
    {
        auto gone = std::make_unique<TopBar> ("MORVIN");
        // Sharing the recorder puts the dead bar's revert into the same vector, as entry 2.
        gone->callAfterDelay = bar.callAfterDelay;
        gone->showCopied();
    }

    ASSERT_EQ (reverts.size(), 3u);
    // This closure outlives the bar that queued it, so running it must not reach the destroyed
    // bar.
    reverts[2].run();

    // Left to the framework's timer, the key reads its label again on its own.
    TopBar timed ("MORVIN");
    timed.showCopied();
    EXPECT_EQ (timed.getKey (Key::copy).getButtonText(), "COPIED");
    // The real revert is due at 900 ms, well inside the 10 s that pumpUntil waits.
    EXPECT_TRUE (morvin_test::pumpUntil ([&] { return timed.getKey (Key::copy).getButtonText() == aToB; }, 10000));
}

TEST (TopBar, ClicksOnThePillAndTheNameFieldReportThemselvesAlone)
{
    TopBar bar ("MORVIN");
    int presets = 0, badge = 0;
    bar.onPresets = [&] { ++presets; };
    bar.onBadge = [&] { ++badge; };

    // There is no pill until setPill gives it text.
    EXPECT_TRUE (bar.pillBounds().isEmpty());
    bar.setPill ("UPDATE 1.0.4");
    const auto pill = bar.pillBounds();
    ASSERT_FALSE (pill.isEmpty());
    EXPECT_FLOAT_EQ (pill.getRight(), 412.9f);
    EXPECT_FLOAT_EQ (pill.getY(), 11.5f);
    EXPECT_FLOAT_EQ (pill.getHeight(), 16.0f);
    // The pill is 16 px wider than its text in the badge font.
    EXPECT_FLOAT_EQ (pill.getWidth(), juce::GlyphArrangement::getStringWidth (zarn::font (2, 10.0f, 0.12f), "UPDATE 1.0.4") + 16.0f);

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    // The pill's centre lies inside the name field's span (its right edge at 412.9 is below
    // 417.9), yet only the badge fires, so the pill is tested first.
    bar.mouseUp (mouseEvent (bar, pill.getCentre(), left, false));
    EXPECT_EQ (badge, 1);
    EXPECT_EQ (presets, 0);

    bar.mouseUp (mouseEvent (bar, { 200.0f, 20.0f }, left, false));
    EXPECT_EQ (badge, 1);
    EXPECT_EQ (presets, 1);

    // A right click, a drag's release and a click beside the field call neither.
    bar.mouseUp (mouseEvent (bar, { 200.0f, 20.0f }, right, false));
    bar.mouseUp (mouseEvent (bar, pill.getCentre(), right, false));
    bar.mouseUp (mouseEvent (bar, { 200.0f, 20.0f }, left, true));
    bar.mouseUp (mouseEvent (bar, { 500.0f, 36.0f }, left, false));
    bar.mouseUp (mouseEvent (bar, { 141.0f, 20.0f }, left, false));
    EXPECT_EQ (badge, 1);
    EXPECT_EQ (presets, 1);

    // The field's edges: left and top inside, right and bottom outside.
    bar.mouseUp (mouseEvent (bar, { 141.9f, 6.5f }, left, false));
    bar.mouseUp (mouseEvent (bar, { 417.9f, 20.0f }, left, false));
    bar.mouseUp (mouseEvent (bar, { 300.0f, 32.5f }, left, false));
    EXPECT_EQ (presets, 2);
}

TEST (TopBar, KindTextEndsBeforeThePillAndALongNameEndsBeforeTheKind)
{
    TopBar bar ("MORVIN");
    // The region the name and kind text can occupy, ending at x 412.
    const juce::Rectangle<int> field (150, 8, 262, 23);

    // With no pill the kind text ends at 407.9.
    bar.setPreset ("Init", "FACTORY");
    const auto plain = morvin_test::render (bar);
    // Starting at 340 keeps the name's ink out of the search.
    const auto kind = lightInk (plain, field.withLeft (340), 0x60);
    ASSERT_FALSE (kind.isEmpty());
    EXPECT_NEAR (kind.getRight(), 407.9f, 2.0f);

    // With the pill, the kind's right edge moves to 8 pixels before it, and a long name stops
    // short of the kind, with an ellipsis.
    bar.setPill ("UPDATE 1.0.4");
    bar.setPreset ("A Name So Long That It Could Never Fit Into The Field Of The Top Bar", "USER");
    const auto pill = bar.pillBounds();
    const auto busy = morvin_test::render (bar);
    const auto kindFont = zarn::font (1, 10.0f, 0.12f);
    // The kind box is the text's width plus 8 px, and it ends 8 px before the pill.
    const auto kindLeft = pill.getX() - 8.0f - (juce::GlyphArrangement::getStringWidth (kindFont, "USER") + 8.0f);

    // The search runs 2 px left of the box up to 1 px past the pill's left edge.
    const auto userInk = lightInk (busy, juce::Rectangle<float> (kindLeft - 2.0f, 8.0f, pill.getX() - kindLeft + 1.0f, 23.0f).toNearestInt(), 0x60);
    ASSERT_FALSE (userInk.isEmpty());
    EXPECT_NEAR (userInk.getRight(), pill.getX() - 8.0f, 2.0f);

    // The higher threshold and the right edge at kindLeft limit the search to the name's own ink.
    const auto nameInk = lightInk (busy, juce::Rectangle<int> (150, 8, juce::roundToInt (kindLeft) - 150, 23), 0xb0);
    ASSERT_FALSE (nameInk.isEmpty());
    // The ellipsised name stops at least 4 px short of the kind box, with 1 px allowed for
    // rounding.
    EXPECT_LE (nameInk.getRight(), kindLeft - 4.0f + 1.0f);
    // Ending within 40 px of the box shows the name was cut to fill its space, not dropped.
    EXPECT_GT (nameInk.getRight(), kindLeft - 40.0f) << "the name fills its box up to the ellipsis";
}

TEST (TopBar, SettersRepaintOnlyOnChangeAndTheBackgroundIsBuiltOncePerScaleAndWidth)
{
    TopBar bar ("MORVIN");
    // Nothing is built before the first paint.
    EXPECT_EQ (bar.getBackgroundBuilds(), 0);

    morvin_test::render (bar, 1.0f);
    morvin_test::render (bar, 1.0f);
    // A second paint at the same scale and width reuses the cached background.
    EXPECT_EQ (bar.getBackgroundBuilds(), 1);

    // Moving to a display with another scale rebuilds it once.
    morvin_test::render (bar, 2.0f);
    morvin_test::render (bar, 2.0f);
    EXPECT_EQ (bar.getBackgroundBuilds(), 2);

    bar.setSize (1200, 40);
    const auto wide = morvin_test::render (bar, 2.0f);
    // A change of width rebuilds it, and the render at scale 2 is 1200 x 2 = 2400 px wide.
    EXPECT_EQ (bar.getBackgroundBuilds(), 3);
    EXPECT_EQ (wide.getWidth(), 2400);
}

TEST (TopBar, ADisabledKeyDrawsItsGlyphFaintAndNoHoverOutline)
{
    TopBar bar ("MORVIN");
    auto& undo = bar.getKey (Key::undo);

    // Paints only the key, onto opaque black, calling paintButton directly so that `highlighted`
    // stands in for hover.
    const auto paintKey = [&] (bool enabled, bool highlighted) {
        undo.setEnabled (enabled);
        juce::Image image (juce::Image::ARGB, undo.getWidth(), undo.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        undo.paintButton (g, highlighted, false);
        return image;
    };

    // The green channel's maximum serves as the brightness measure for both the glyph and the
    // outline.
    const auto brightest = [] (const juce::Image& image, juce::Rectangle<int> area) {
        int most = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                most = juce::jmax (most, (int) morvin_test::pixelAt (image, x, y).getGreen());

        return most;
    };

    const auto enabled = paintKey (true, false);
    const auto disabled = paintKey (false, false);
    const auto glyph = undo.getLocalBounds().reduced (4);
    // A disabled glyph peaks at about 0.35 of the enabled peak; for example, an enabled 200 must
    // give a disabled peak between 64 and 76.
    EXPECT_NEAR (brightest (disabled, glyph), 0.35 * brightest (enabled, glyph), 6.0);

    // The hover outline runs along the key's edge, only for an enabled key.
    const auto edge = juce::Rectangle<int> (8, 0, 12, 1);
    EXPECT_GT (brightest (paintKey (true, true), edge), 30);
    // Zero means nothing was drawn over the black fill.
    EXPECT_EQ (brightest (paintKey (false, true), edge), 0);
}

TEST (TopBar, SheenLightensTheBandsDarkensTheLeftAndLeavesTransparencyAlone)
{
    constexpr int columns = 1000, rows = 39;
    const auto grey = juce::Colour (0xff404040);

    // The image is one row taller than the count, so its last row shows what applySheen leaves
    // alone.
    juce::Image image (juce::Image::ARGB, columns, rows + 1, true);
    image.clear (image.getBounds(), grey);
    // A single transparent pixel checks that alpha is preserved.
    image.setPixelAt (10, 0, juce::Colours::transparentBlack);
    zarn::applySheen (image, rows);

    // The defining formula for one pixel, with u = (i + 0.5) / C and e = 0.75 + 0.25 (1 - (j + 0.5) / rows):
    // A = 0.2 s((u - 0.66) / 0.012) s((0.8 - u) / 0.012) + 0.26 s((0.985 - u) / 0.012) s((u - 0.835) / 0.012),
    // B = 0.08 clamp((u - 0.3) / 0.7, 0, 1)^1.5 - 0.06 (1 - u), f = 0.42 (e A + B).
    const auto expected = [&] (int i, int j) {
        // A logistic step; dividing by 0.012 gives each band soft edges about a hundredth of the
        // width wide.
        const auto s = [] (double z) { return 1.0 / (1.0 + std::exp (-z)); };
        const auto u = (i + 0.5) / columns;
        // e is the vertical falloff, from nearly 1 at the top row to 0.75 at the bottom.
        const auto e = 0.75 + 0.25 * (1.0 - (j + 0.5) / rows);
        const auto a = 0.2 * s ((u - 0.66) / 0.012) * s ((0.8 - u) / 0.012) + 0.26 * s ((0.985 - u) / 0.012) * s ((u - 0.835) / 0.012);
        const auto b = 0.08 * std::pow (juce::jlimit (0.0, 1.0, (u - 0.3) / 0.7), 1.5) - 0.06 * (1.0 - u);
        const auto f = 0.42 * (e * a + b);
        const auto v = 0x40 / 255.0;
        // A positive f screens the pixel toward white and a negative f scales it down. At i = 0, f
        // = 0.42 x -0.06 = -0.025, so the red of 64 becomes about 62.4.
        const auto r = f > 0 ? 1.0 - (1.0 - v) * (1.0 - f) : v * (1.0 + f);
        // Blue is screened with 0.94 f, so a brightened pixel comes out redder than it is blue.
        const auto bl = f > 0 ? 1.0 - (1.0 - 0.94 * f) * (1.0 - v) : v * (1.0 + f);
        return std::pair<double, double> { r * 255.0, bl * 255.0 };
    };

    // The samples cover the left edge, the middle, the first band at its top and bottom rows, the
    // second band and the right edge.
    for (const auto& [i, j] : { std::pair { 0, 0 }, std::pair { 120, 20 }, std::pair { 730, 0 }, std::pair { 730, 38 },
                                std::pair { 900, 10 }, std::pair { 999, 5 } })
    {
        const auto [red, blue] = expected (i, j);
        const auto c = morvin_test::pixelAt (image, i, j);
        // A tolerance of 1.01 allows for rounding to 8 bits.
        EXPECT_NEAR (c.getRed(), red, 1.01) << i << ", " << j;
        EXPECT_NEAR (c.getBlue(), blue, 1.01) << i << ", " << j;
    }

    EXPECT_LT (morvin_test::pixelAt (image, 50, 10).getRed(), 0x40) << "the left is darkened";
    // At column 730, row 10, f is about 0.087, which lifts red from 64 to about 80.7, just above
    // 0x50.
    EXPECT_GT (morvin_test::pixelAt (image, 730, 10).getRed(), 0x50) << "the first band brightens";
    EXPECT_GT (morvin_test::pixelAt (image, 730, 10).getRed(), morvin_test::pixelAt (image, 730, 10).getBlue()) << "a warm screen";
    EXPECT_EQ (morvin_test::pixelAt (image, 10, 0).getAlpha(), 0) << "a transparent pixel stays";
    EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (image, 730, rows), grey)) << "rows below the count stay";

    // Nothing to do for an empty image or no rows.
    juce::Image empty;
    // These calls only have to return, leaving both images as they were.
    zarn::applySheen (empty, 10);
    zarn::applySheen (image, 0);
}

TEST (TopBar, WithoutLogosTheBarDrawsTheMonogramAndTheProductName)
{
    // Bars 0 and 1 of the sheet have the embedded logos, bar 2 has none: each draws something in
    // the monogram's and in the wordmark's place.
    morvin_test::TopBarSheet sheet;
    const auto image = morvin_test::render (sheet);

    // barArea offsets the fixed monogram rectangle (12, 8, 24 x 24) and the wordmark rectangle
    // (44, 8, 64 x 23) into each bar of the sheet.
    for (int i = 0; i < 3; ++i)
    {
        const auto at = morvin_test::TopBarSheet::barArea (i).getPosition();
        EXPECT_GT (lightInk (image, juce::Rectangle<int> (12, 8, 24, 24) + at, 0xb0).getWidth(), 6) << i;
        EXPECT_GT (lightInk (image, juce::Rectangle<int> (44, 8, 64, 23) + at, 0xb0).getWidth(), 30) << i;
    }
}
