#include "tests/support/Snapshots.h"
#include "tests/ui/Sheets.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Looks.h"
#include "ui/kit/MenuRows.h"
#include "ui/kit/Palette.h"

#include <gtest/gtest.h>

using morvin_test::MenuRowsSheet;
using morvin_test::coloursMatch;

namespace
{
    /** One menu row on a flat background, as wide as a menu: drawn by the look as a plain row,
        or hosted as a popup menu hosts a custom row (inside its item, inset by the border). */
    class OneRow : public juce::Component
    {
    public:
        OneRow (const juce::PopupMenu::Item& itemToDraw, bool highlightedRow, bool asTipRow)
            : item (itemToDraw), highlighted (highlightedRow)
        {
            setLookAndFeel (&look);
            setSize (MenuRowsSheet::width, 21);

            if (asTipRow)
            {
                item = zarn::withTip (item, "TIP");
                addAndMakeVisible (item.customComponent.get());
                item.customComponent->setBounds (getLocalBounds().reduced (MenuRowsSheet::border, 0));
                item.customComponent->setHighlighted (highlighted);
            }
        }

        ~OneRow() override
        {
            removeAllChildren();
            setLookAndFeel (nullptr);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (zarn::ink2Tint);

            if (item.customComponent == nullptr)
                look.drawPopupMenuItemWithOptions (g, getLocalBounds(), highlighted, item, {});
        }

        zarn::MenuLook look;
        juce::PopupMenu::Item item;
        bool highlighted;
    };

    juce::Image rowImage (const juce::PopupMenu::Item& item, bool highlighted = false, bool asTipRow = false, float scale = 1.0f)
    {
        OneRow row (item, highlighted, asTipRow);
        return morvin_test::render (row, scale);
    }

    int difference (const juce::Image& a, const juce::Image& b)
    {
        return morvin_test::largestDifference (a, a.getBounds(), b, b.getBounds());
    }

    /** The menu rows sheet, rendered once at 1x for all the probes below. */
    class MenuRows : public testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            sheet = std::make_unique<MenuRowsSheet>();
            image = morvin_test::render (*sheet);
        }

        static void TearDownTestSuite()
        {
            sheet = nullptr;
            image = {};
        }

        static juce::Rectangle<int> row (int r) { return sheet->rowArea (r); }

        /** Where a row's text may stand: its text box, 9 pixels in from each side. */
        static juce::Rectangle<int> textBox (int r) { return row (r).reduced (9, 0); }

        /** A strip of the row with no text on it (between a short left text and the right). */
        static juce::Rectangle<int> emptyStrip (int r) { return row (r).withX (150).withWidth (80).reduced (0, 3); }

        inline static std::unique_ptr<MenuRowsSheet> sheet;
        inline static juce::Image image;
    };
}

TEST (MenuLook, IdealSizesFollowTheCapitalisedText)
{
    zarn::MenuLook look;
    int w = 0, h = 0;

    look.getIdealPopupMenuItemSizeWithOptions ({}, true, 30, w, h, {});
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 9);

    const auto text = juce::String::fromUTF8 ("Save preset file\xe2\x80\xa6");
    look.getIdealPopupMenuItemSizeWithOptions (text, false, 30, w, h, {});
    EXPECT_EQ (h, 21) << "the standard height is ignored";
    EXPECT_EQ (w, juce::roundToInt (juce::GlyphArrangement::getStringWidth (zarn::font (2, 11.5f, 0.12f), text.toUpperCase())) + 90);

    int lowerW = 0;
    look.getIdealPopupMenuItemSizeWithOptions (text.toLowerCase(), false, -1, lowerW, h, {});
    EXPECT_EQ (lowerW, w);
    EXPECT_EQ (look.getPopupMenuBorderSizeWithOptions ({}), 10);
    EXPECT_EQ (look.getPopupMenuFont().getTypefacePtr(), zarn::faceTypeface (2));
}

TEST (MenuLook, TheMenuColoursAreSet)
{
    zarn::MenuLook look;
    EXPECT_TRUE (coloursMatch (look.findColour (juce::PopupMenu::backgroundColourId), zarn::ink2Tint.withAlpha ((juce::uint8) 0xe6)));
    EXPECT_TRUE (coloursMatch (look.findColour (juce::PopupMenu::textColourId), zarn::paperTint));
    EXPECT_TRUE (coloursMatch (look.findColour (juce::PopupMenu::highlightedTextColourId), zarn::amberPale));
    EXPECT_TRUE (coloursMatch (look.findColour (juce::PopupMenu::highlightedBackgroundColourId), zarn::frost.withAlpha ((juce::uint8) 0x0d)));
    EXPECT_TRUE (coloursMatch (look.findColour (juce::ResizableWindow::backgroundColourId), zarn::ink1));
    EXPECT_TRUE (coloursMatch (look.findColour (juce::Slider::trackColourId), zarn::amber.withAlpha ((juce::uint8) 0x99)));
    EXPECT_TRUE (coloursMatch (look.findColour (juce::TooltipWindow::backgroundColourId), zarn::tipPaper));

    zarn::TooltipLook tips;
    EXPECT_TRUE (coloursMatch (tips.findColour (juce::TooltipWindow::textColourId), zarn::tipInk));
    EXPECT_EQ (tips.findColour (juce::TooltipWindow::outlineColourId).getARGB(), 0u);
}

TEST (MenuLook, LowerCaseTextIsDrawnInCapitals)
{
    const auto upper = rowImage (zarn::menuItem ("INIT PRESET", {}, [] {}));
    EXPECT_EQ (difference (rowImage (zarn::menuItem ("init preset", {}, [] {})), upper), 0);
    EXPECT_EQ (difference (rowImage (zarn::menuItem ("Init preset", {}, [] {})), upper), 0);
    EXPECT_GT (morvin_test::countInk (upper, upper.getBounds(), zarn::ink2Tint), 40);
}

TEST (MenuLook, ATipRowDrawsExactlyLikeThePlainRow)
{
    const auto item = zarn::menuItem ("Show hidden presets", "ON", [] {});
    const auto ticked = zarn::menuItem (
        "Tape", {}, [] {}, true, true);

    for (const auto scale : { 1.0f, 2.0f })
    {
        EXPECT_EQ (difference (rowImage (item, false, true, scale), rowImage (item, false, false, scale)), 0) << scale;
        EXPECT_EQ (difference (rowImage (item, true, true, scale), rowImage (item, true, false, scale)), 0) << scale;
        EXPECT_EQ (difference (rowImage (ticked, false, true, scale), rowImage (ticked, false, false, scale)), 0) << scale;
    }
}

TEST (MenuLook, HoverLightensEnabledRowsOnly)
{
    const auto plain = zarn::menuItem ("Init preset", {}, [] {});
    const auto disabled = zarn::menuItem (
        "Clear all", {}, [] {}, false);
    const auto ticked = zarn::menuItem (
        "Tape", {}, [] {}, true, true);

    const auto hovered = rowImage (plain, true);
    EXPECT_TRUE (coloursMatch (hovered.getPixelAt (250, 10), zarn::ink2Tint.overlaidWith (zarn::frost.withAlpha ((juce::uint8) 0x0d)), 1));
    EXPECT_TRUE (coloursMatch (rowImage (plain).getPixelAt (250, 10), zarn::ink2Tint));

    EXPECT_EQ (difference (rowImage (disabled, true), rowImage (disabled)), 0);
    EXPECT_EQ (difference (rowImage (ticked, true), rowImage (ticked)), 0);
}

TEST_F (MenuRows, ATickedRowHasTheDarkFillTheAmberBarAndPaleText)
{
    const auto r = row (MenuRowsSheet::ticked);

    for (int y = r.getY(); y < r.getBottom(); ++y)
    {
        EXPECT_TRUE (coloursMatch (morvin_test::pixelAt (image, 0, y), zarn::amber)) << y;
        EXPECT_TRUE (coloursMatch (morvin_test::pixelAt (image, 1, y), zarn::amber)) << y;
    }

    EXPECT_LT (morvin_test::averageOf (image, emptyStrip (MenuRowsSheet::ticked)).getPerceivedBrightness(),
               morvin_test::averageOf (image, emptyStrip (MenuRowsSheet::plain)).getPerceivedBrightness() - 0.01f);
    EXPECT_GT (morvin_test::countNear (image, textBox (MenuRowsSheet::ticked), zarn::amberPale, 12), 5);
    EXPECT_EQ (morvin_test::countNear (image, textBox (MenuRowsSheet::plain), zarn::amberPale, 12), 0);
    EXPECT_GT (morvin_test::countNear (image, textBox (MenuRowsSheet::plain), zarn::paperTint, 12), 5);
}

TEST_F (MenuRows, OnReadsPaleAmberAndOffReadsDim)
{
    const auto right = [] (int r) { return textBox (r).removeFromRight (40); };

    EXPECT_GT (morvin_test::countNear (image, right (MenuRowsSheet::on), zarn::amberPale, 12), 5);
    EXPECT_EQ (morvin_test::countNear (image, right (MenuRowsSheet::off), zarn::amberPale, 40), 0);

    const auto background = morvin_test::averageOf (image, emptyStrip (MenuRowsSheet::off));
    EXPECT_GT (morvin_test::countInk (image, right (MenuRowsSheet::off), background), 20);
}

TEST_F (MenuRows, ADisabledRowIsDim)
{
    const auto brightest = [] (int r) {
        float b = 0.0f;
        const auto box = textBox (r);

        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                b = juce::jmax (b, morvin_test::pixelAt (image, x, y).getPerceivedBrightness());

        return b;
    };

    EXPECT_LT (brightest (MenuRowsSheet::disabled), brightest (MenuRowsSheet::plain) - 0.2f);
}

TEST_F (MenuRows, SubMenuRowsEndInARightPointingTriangle)
{
    // "▸" alone at the right end of the row, and after "100 %" on the next row.
    const auto background = morvin_test::averageOf (image, emptyStrip (MenuRowsSheet::subMenu));
    const auto arrow = morvin_test::inkBounds (image, textBox (MenuRowsSheet::subMenu).removeFromRight (30), background, 40);
    ASSERT_FALSE (arrow.isEmpty()) << "no glyph where the arrow stands";
    EXPECT_GE (arrow.getRight(), textBox (MenuRowsSheet::subMenu).getRight() - 2);
    EXPECT_LE (arrow.getWidth(), 8);
    EXPECT_LE (arrow.getHeight(), 9);

    // A triangle pointing right: its left column holds more ink than its right column.
    const auto columnInk = [&] (int x) { return morvin_test::countInk (image, { x, arrow.getY(), 1, arrow.getHeight() }, background, 40); };
    EXPECT_GT (columnInk (arrow.getX()), columnInk (arrow.getRight() - 1));

    const auto withText = morvin_test::inkBounds (image, textBox (MenuRowsSheet::subMenuWithText).removeFromRight (80),
                                                  morvin_test::averageOf (image, emptyStrip (MenuRowsSheet::subMenuWithText)), 40);
    EXPECT_LT (withText.getX(), arrow.getX() - 20);
    EXPECT_GE (withText.getRight(), arrow.getRight() - 1);
}

TEST_F (MenuRows, TextTooLongForTheRowStopsInsideIt)
{
    const auto box = textBox (MenuRowsSheet::longText);
    const auto background = morvin_test::averageOf (image, row (MenuRowsSheet::longText).removeFromRight (8).reduced (0, 3));
    const auto ink = morvin_test::inkBounds (image, row (MenuRowsSheet::longText), background, 40);

    EXPECT_GE (ink.getX(), box.getX());
    EXPECT_LE (ink.getRight(), box.getRight());
    EXPECT_GE (ink.getRight(), box.getRight() - 12) << "the text fills the row";

    // It ends in an ellipsis: the last few columns hold only dots on the baseline.
    const auto tail = morvin_test::inkBounds (image, ink.withLeft (ink.getRight() - 3), background, 40);
    EXPECT_LE (tail.getHeight(), 3);
}

TEST_F (MenuRows, ASeparatorIsADarkLineOverALightOne)
{
    const auto r = row (MenuRowsSheet::separator);
    const auto y0 = r.getY() + r.getHeight() / 2;
    const auto dark = morvin_test::averageOf (image, { 20, y0, 200, 1 });
    const auto light = morvin_test::averageOf (image, { 20, y0 + 1, 200, 1 });
    const auto above = morvin_test::averageOf (image, { 20, y0 - 2, 200, 1 });

    EXPECT_LT (dark.getPerceivedBrightness(), above.getPerceivedBrightness() - 0.03f);
    EXPECT_GT (light.getPerceivedBrightness(), dark.getPerceivedBrightness() + 0.03f);
}

TEST (MenuLook, AViewFindsItsLookAsASharedPointer)
{
    // The editor keeps its look in a shared pointer and sets it on itself; a view inside finds it
    // through its parents, and a window the view opens holds a share of it.
    auto look = std::make_shared<zarn::MenuLook>();
    juce::Component editor, view;
    editor.addAndMakeVisible (view);
    editor.setLookAndFeel (look.get());

    {
        const auto found = zarn::sharedLookOf (view);
        EXPECT_EQ (found.get(), look.get());
        EXPECT_EQ (look.use_count(), 2) << "a share of the editor's look";
    }

    // A look that no shared pointer owns (here: the framework's default) is only pointed to.
    editor.setLookAndFeel (nullptr);
    const auto fallback = zarn::sharedLookOf (view);
    EXPECT_EQ (fallback.get(), &juce::LookAndFeel::getDefaultLookAndFeel());
    EXPECT_EQ (fallback.use_count(), 0);

    zarn::MenuLook plainLook;
    view.setLookAndFeel (&plainLook);
    EXPECT_EQ (zarn::sharedLookOf (view).get(), &plainLook) << "its own look comes first, owned or not";
    view.setLookAndFeel (nullptr);
}

TEST (MenuTipWindow, ATipGoesBesideItsMenuLevelWithTheRowAndStaysOnTheScreen)
{
    // A 1366 x 728 display, a 200 x 40 tip, a 250 x 300 menu whose row starts 60 pixels down.
    const juce::Rectangle<int> display (0, 0, 1366, 728);
    const juce::Point<int> tip (200, 40);

    struct Case
    {
        const char* what;
        juce::Rectangle<int> menu;
        juce::Rectangle<int> expected;
    };

    const Case cases[] = {
        // Room on the right: 4 pixels right of the menu, at the row's top.
        { "right", { 100, 100, 250, 300 }, { 354, 160, 200, 40 } },
        // No room on the right (1100 + 250 + 4 + 200 > 1366): left of the menu.
        { "left", { 1100, 100, 250, 300 }, { 896, 160, 200, 40 } },
        // A row near the bottom: kept on the screen, level with it as far as it can be.
        { "bottom", { 100, 420, 250, 300 }, { 354, 480, 200, 40 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto row = juce::Rectangle<int> (c.menu.getX(), c.menu.getY() + 60, c.menu.getWidth(), 21);
        const auto placed = zarn::MenuTipWindow::placeBesideMenu (tip, row, c.menu, display);
        EXPECT_EQ (placed, c.expected);
        EXPECT_FALSE (placed.intersects (c.menu));
        EXPECT_TRUE (display.contains (placed));
    }

    // A menu as wide as the screen leaves no side: the tip goes under it, or over it when the
    // menu reaches the bottom.
    const juce::Rectangle<int> wide (0, 100, 1366, 300);
    const auto under = zarn::MenuTipWindow::placeBesideMenu (tip, wide.withHeight (21).withY (160), wide, display);
    EXPECT_EQ (under, juce::Rectangle<int> (0, 404, 200, 40));

    const juce::Rectangle<int> low (0, 400, 1366, 328);
    const auto over = zarn::MenuTipWindow::placeBesideMenu (tip, low.withHeight (21).withY (460), low, display);
    EXPECT_EQ (over, juce::Rectangle<int> (0, 356, 200, 40));
    EXPECT_FALSE (over.intersects (low));
}
