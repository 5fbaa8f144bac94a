#include "tests/support/Snapshots.h"
#include "tests/ui/Sheets.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Palette.h"

#include <gtest/gtest.h>

using morvin_test::GlassSheet;
using morvin_test::MenuRowsSheet;
using morvin_test::OverlaySheet;

namespace
{
    class Glyphs : public testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            GlassSheet sheet;
            image = morvin_test::render (sheet);

            for (int i = 0; i < GlassSheet::glyphs().size(); ++i)
                cells.push_back (sheet.glyphCell (i));

            arrowText = sheet.arrowTextCell();
        }

        static void TearDownTestSuite()
        {
            image = {};
            cells.clear();
        }

        static int inkIn (juce::Rectangle<int> r) { return morvin_test::countInk (image, r, zarn::ink1Tint, 40); }

        inline static juce::Image image;
        inline static std::vector<juce::Rectangle<int>> cells;
        inline static juce::Rectangle<int> arrowText;
    };
}

TEST_F (Glyphs, EverySymbolDrawsAGlyphOfItsOwn)
{
    // A missing glyph would draw nothing, or the same empty box for every symbol.
    const auto names = GlassSheet::glyphs();

    for (size_t i = 0; i < cells.size(); ++i)
    {
        EXPECT_GT (inkIn (cells[i]), 8) << names[(int) i];

        for (size_t j = 0; j < i; ++j)
            EXPECT_GT (morvin_test::largestDifference (image, cells[i], image, cells[j]), 100) << names[(int) i] << " " << names[(int) j];
    }
}

TEST_F (Glyphs, TheShapesAreTheSymbolsOnes)
{
    const auto index = [] (const char* utf8) { return (size_t) GlassSheet::glyphs().indexOf (juce::String::fromUTF8 (utf8)); };
    const auto star = cells[index ("\xe2\x98\x85")], hollowStar = cells[index ("\xe2\x98\x86")];
    EXPECT_GT (inkIn (star), inkIn (hollowStar) + 10) << "★ is filled, ☆ is an outline";

    // ↶ and ↷ are mirror images: the ink of one's left half matches the other's right half.
    const auto undo = cells[index ("\xe2\x86\xb6")], redo = cells[index ("\xe2\x86\xb7")];
    const auto half = undo.getWidth() / 2;
    EXPECT_NEAR (inkIn (undo.withWidth (half)), inkIn (redo.withLeft (redo.getRight() - half)), 4);
    EXPECT_NEAR (inkIn (undo.withLeft (undo.getRight() - half)), inkIn (redo.withWidth (half)), 4);

    // ☰ is three bars: three runs of ink down its middle column.
    const auto menu = cells[index ("\xe2\x98\xb0")];
    int runs = 0;
    bool inRun = false;

    for (int y = menu.getY(); y < menu.getBottom(); ++y)
    {
        const auto ink = inkIn ({ menu.getCentreX(), y, 1, 1 }) > 0;
        runs += (ink && ! inRun) ? 1 : 0;
        inRun = ink;
    }

    EXPECT_EQ (runs, 3);
}

TEST_F (Glyphs, BarlowTextShowsTheArrowBetweenItsLetters)
{
    // "A → B": three separate marks, the middle one the arrow from the symbol face.
    const auto ink = morvin_test::inkBounds (image, arrowText, zarn::ink1Tint, 40);
    ASSERT_FALSE (ink.isEmpty());

    int marks = 0;
    bool inMark = false;

    for (int x = ink.getX(); x < ink.getRight(); ++x)
    {
        const auto column = inkIn ({ x, ink.getY(), 1, ink.getHeight() }) > 0;
        marks += (column && ! inMark) ? 1 : 0;
        inMark = column;
    }

    EXPECT_EQ (marks, 3);
}

TEST (Sheets, TheOverlayDimsTheHostAndFrostsItBehindThePane)
{
    OverlaySheet sheet;
    const auto image = morvin_test::render (sheet);
    const auto pane = sheet.getOverlay().getContentBounds();

    // Outside the pane: the live host under black at alpha 0x59 (an amber stripe at x 0-7).
    const auto dimmed = zarn::amber.interpolatedWith (juce::Colours::black, 0x59 / 255.0f);
    EXPECT_TRUE (morvin_test::coloursMatch (image.getPixelAt (3, 5), dimmed, 3));

    // The stripes stand out beside the pane and are blurred flat on it.
    const auto contrast = [&] (int y, int x0, int x1) {
        float lo = 1.0f, hi = 0.0f;

        for (int x = x0; x < x1; ++x)
        {
            const auto b = image.getPixelAt (x, y).getPerceivedBrightness();
            lo = juce::jmin (lo, b);
            hi = juce::jmax (hi, b);
        }

        return hi - lo;
    };

    const auto y = pane.getBottom() - 10;
    EXPECT_GT (contrast (y, 0, pane.getX()), 0.2f);
    EXPECT_LT (contrast (y, pane.getX() + 20, pane.getX() + 120), 0.06f);
}
