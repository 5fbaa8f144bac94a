// What a user reads at each UI size, in real windows on the virtual screen: the main menu, the
// browser's row menu, a question and the value editor's selected text at 75, 100 and 200 %,
// drawn as the screen shows them (kept as PNGs in the snapshot folder, "legibility-*") and probed.

#include "tests/ui/EditorTestSupport.h"
#include "tests/ui/WindowTestSupport.h"
#include "ui/kit/Dialogs.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/GlassDrawing.h"
#include "ui/kit/Looks.h"
#include "ui/kit/MenuRows.h"
#include "ui/kit/Palette.h"
#include "views/PresetBrowser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using morvin_test::EditorRig;
using morvin_test::pumpFor;
using morvin_test::pumpUntil;
using morvin_test::topModal;

namespace
{
    constexpr float uiSizes[] = { 0.75f, 1.0f, 2.0f };

    juce::String percent (float scale)
    {
        return juce::String (juce::roundToInt (scale * 100.0f));
    }

    /** Keeps a picture to be looked at: legibility-<name>.png in the snapshot folder. */
    void keep (const juce::Image& image, const juce::String& name)
    {
        EXPECT_TRUE (morvin_test::writePng (image, morvin_test::snapshotFolder().getChildFile ("legibility-" + name + ".png")));
    }

    /** A window on the desktop as the screen shows it: drawn at its own desktop scale. */
    juce::Image onScreen (juce::Component& window)
    {
        return morvin_test::render (window, window.getDesktopScaleFactor());
    }

    /** An area of a window, in the pixels of its picture from onScreen. */
    juce::Rectangle<int> inPicture (juce::Component& window, juce::Component& part, juce::Rectangle<int> area)
    {
        return (window.getLocalArea (&part, area).toFloat() * window.getDesktopScaleFactor()).getSmallestIntegerContainer();
    }

    /** The height in pixels of the light text in the area of a dark picture: from the first to
        the last pixel row holding a pixel brighter than the threshold. */
    int textHeight (const juce::Image& image, juce::Rectangle<int> area, float threshold = 0.5f)
    {
        int top = -1, bottom = -1;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (morvin_test::pixelAt (image, x, y).getPerceivedBrightness() > threshold)
                {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }

        return top < 0 ? 0 : bottom - top + 1;
    }

    /** The contrast ratio of two opaque colours (WCAG 2): (L1 + 0.05) / (L2 + 0.05) of their
        relative luminances L = 0.2126 R + 0.7152 G + 0.0722 B over the linearised sRGB
        channels; 4.5 is the least that body text should have. */
    double contrastRatio (juce::Colour a, juce::Colour b)
    {
        const auto luminance = [] (juce::Colour c) {
            const auto linear = [] (juce::uint8 v) {
                const auto s = v / 255.0;
                return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
            };

            return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
        };

        const auto la = luminance (a), lb = luminance (b);
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }

    class Legibility : public testing::Test
    {
    protected:
        void SetUp() override
        {
            rig = std::make_unique<EditorRig>();
            ASSERT_TRUE (morvin_test::showOnDesktop (editor()));
            ASSERT_TRUE (morvin_test::focusWindow (editor()));
        }

        void TearDown() override
        {
            closeAll();
            rig = nullptr;
            pumpFor (50);
        }

        static void closeAll()
        {
            juce::PopupMenu::dismissAllActiveMenus();

            while (auto* modal = topModal<juce::Component>())
            {
                modal->exitModalState (0);
                pumpUntil ([&] { return topModal<juce::Component>() != modal; }, 2000);
            }

            pumpUntil ([] { return morvin_test::noModalWindows(); }, 2000);
        }

        MorvinEditor& editor() { return **rig; }

        void resizeTo (float scale)
        {
            editor().setScale (scale, false);
            pumpFor (50);
            ASSERT_FLOAT_EQ (editor().getScale(), scale);
        }

        /** The menu's rows (its items), top to bottom. */
        static juce::Array<juce::Component*> rowsOf (juce::Component& menu)
        {
            juce::Array<juce::Component*> rows;

            for (auto* child : menu.getChildren())
                if (child->isVisible() && child->getHeight() > 0)
                    rows.add (child);

            std::sort (rows.begin(), rows.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
            return rows;
        }

        /** The text height of the menu row in the picture, over the left part where its own text
            stands (the grey text at the right is smaller). */
        static int rowTextHeight (juce::Component& menu, const juce::Image& picture, juce::Component& row)
        {
            const auto local = row.getLocalBounds();
            return textHeight (picture, inPicture (menu, row, local.withWidth (local.getWidth() / 2)));
        }

        morvin_test::QuietEditorSettings settings;
        std::unique_ptr<EditorRig> rig;
    };
}

//==============================================================================
TEST_F (Legibility, TheMainMenusTextKeepsItsSizeBelow100AndGrowsAbove)
{
    std::map<float, int> heights;

    for (const auto size : uiSizes)
    {
        SCOPED_TRACE (percent (size));
        resizeTo (size);
        editor().showMainMenu();
        auto* menu = morvin_test::openedMenu();
        ASSERT_NE (menu, nullptr);

        EXPECT_FLOAT_EQ (menu->getDesktopScaleFactor(), juce::jmax (size, zarn::minimumPopupScale));
        const auto picture = onScreen (*menu);
        keep (picture, "main-menu-" + percent (size));

        auto* row = morvin_test::findChild<zarn::TipRow> (*menu);
        ASSERT_NE (row, nullptr);
        heights[size] = rowTextHeight (*menu, picture, *row->getParentComponent());

        // The editor's tips are drawn by a window that the UI size does not shrink either.
        if (auto* tips = editor().getTooltipWindow())
        {
            EXPECT_GE (juce::Component::getApproximateScaleFactorForComponent (tips), zarn::minimumPopupScale);
        }

        closeAll();
    }

    // Capitals of Barlow Condensed Bold stand 0.7 of the em, and the face's height is 1.2 em:
    // 11.5 px text has capitals 11.5 / 1.2 * 0.7 = 6.7 px high at 100 %, about 5 px at 75 %.
    EXPECT_GE (heights[1.0f], 6);
    EXPECT_GE (heights[0.75f], heights[1.0f]);
    EXPECT_NEAR (heights[2.0f], 2 * heights[1.0f], 2);
}

TEST_F (Legibility, TheBrowsersRowMenuKeepsItsTextAndHeaderReadable)
{
    std::map<float, std::pair<int, int>> heights; // header, first row

    for (const auto size : uiSizes)
    {
        SCOPED_TRACE (percent (size));
        resizeTo (size);
        editor().showPresetBrowser (true);
        ASSERT_TRUE (pumpUntil ([this] { return editor().getBrowser() != nullptr; }, 3000));
        auto* browser = editor().getBrowser();
        pumpFor (50);
        ASSERT_GT (browser->visibleItems().size(), 0u);

        morvin_test::clickAt (*browser, browser->rowBounds (0).getCentre().toFloat(), juce::ModifierKeys::rightButtonModifier);
        auto* menu = morvin_test::openedMenu();
        ASSERT_NE (menu, nullptr);

        const auto picture = onScreen (*menu);
        keep (picture, "row-menu-" + percent (size));

        const auto rows = rowsOf (*menu);
        ASSERT_GE (rows.size(), 3);
        heights[size] = { textHeight (picture, inPicture (*menu, *rows[0], rows[0]->getLocalBounds())),
                          rowTextHeight (*menu, picture, *rows[1]) };

        closeAll();
        editor().showPresetBrowser (false);
        pumpFor (50);
    }

    // The header is 9 px text: capitals 9 / 1.2 * 0.7 = 5.25 px at 100 %; the rows 6.7 px. The
    // browser sits in the overlay at less than the editor's size, which shrank both further.
    for (const auto size : { 0.75f, 1.0f })
    {
        SCOPED_TRACE (percent (size));
        EXPECT_GE (heights[size].first, 5);
        EXPECT_GE (heights[size].second, 6);
    }

    EXPECT_GE (heights[0.75f].first, heights[1.0f].first);
    EXPECT_GE (heights[0.75f].second, heights[1.0f].second);
    EXPECT_GT (heights[2.0f].second, heights[1.0f].second);
}

TEST_F (Legibility, AQuestionIsDrawnInTheEditorsLookAtEverySize)
{
    for (const auto size : uiSizes)
    {
        SCOPED_TRACE (percent (size));
        resizeTo (size);
        zarn::askYesNo (&editor(), editor().getMenuLook(), "Save preset", "A preset named \"Dub\" exists. Replace it?",
                        "REPLACE", "CANCEL", [] {});

        ASSERT_TRUE (pumpUntil ([] { return topModal<juce::AlertWindow>() != nullptr; }, 3000));
        auto* alert = topModal<juce::AlertWindow>();
        pumpFor (50);

        // The editor's window is not itself scaled (its content is), so the question stands at
        // 100 % whatever the size; it is never drawn smaller.
        EXPECT_GE (static_cast<juce::Component&> (*alert).getDesktopScaleFactor(), zarn::minimumPopupScale);
        keep (onScreen (*alert), "question-" + percent (size));

        // MORVIN's faces, not the system's.
        auto& look = alert->getLookAndFeel();

        for (const auto& [used, face] : { std::pair (look.getAlertWindowTitleFont(), 2), std::pair (look.getAlertWindowMessageFont(), 1) })
        {
            EXPECT_EQ (used.getTypefaceName(), zarn::font (face, 10.0f, 0.0f).getTypefaceName());
            EXPECT_EQ (used.getTypefaceStyle(), zarn::font (face, 10.0f, 0.0f).getTypefaceStyle());
        }

        // Its body is the menu panel with square corners over the menu colour: a strip at the
        // left, where no text or key stands, matches the panel drawn alone.
        const auto picture = morvin_test::render (*alert, 1.0f);
        juce::Image panel (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
        {
            juce::Graphics g (panel);
            g.setColour (zarn::MenuLook::opaqueMenuColour());
            g.fillAll();
            zarn::paintMenuPanel (g, panel.getBounds().toFloat(), 0.0f);
        }

        const juce::Rectangle<int> strip (0, 0, 8, picture.getHeight());
        EXPECT_LE (morvin_test::largestDifference (picture, strip, panel, strip), 2);
        EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (picture, 0, 0), zarn::ink0Tint, 2)) << "a square, opaque corner";

        // Pale text, and the key that Return presses in the accent colour.
        EXPECT_GT (morvin_test::countNear (picture, picture.getBounds().withHeight (picture.getHeight() / 2), zarn::paperTint, 40), 40);
        auto* replace = alert->getButton ("REPLACE");
        ASSERT_NE (replace, nullptr);
        const auto key = alert->getLocalArea (replace, replace->getLocalBounds());
        EXPECT_TRUE (morvin_test::coloursMatch (morvin_test::pixelAt (picture, key.getX() + 4, key.getCentreY()), zarn::accentColour(), 16));

        closeAll();
    }
}

TEST_F (Legibility, TheValueEditorsSelectedTextStandsOutFromItsHighlight)
{
    auto& panel = editor().getPanel();

    for (const auto size : uiSizes)
    {
        SCOPED_TRACE (percent (size));
        resizeTo (size);
        panel.showValueEditor ("feedback");
        auto* box = panel.getValueEditor();
        ASSERT_NE (box, nullptr);
        ASSERT_TRUE (pumpUntil ([box] { return box->hasKeyboardFocus (true); }, 3000));
        ASSERT_EQ (box->getHighlightedRegion().getLength(), box->getText().length()) << "all selected";

        const auto picture = morvin_test::render (editor(), 1.0f);
        const auto area = editor().getLocalArea (box, box->getLocalBounds()).getIntersection (picture.getBounds());
        keep (picture.getClippedImage (area.expanded (16).getIntersection (picture.getBounds())), "value-editor-" + percent (size));

        // The highlight as drawn (over the box's own background) against the selected text.
        const auto fill = box->findColour (juce::TextEditor::backgroundColourId)
                              .overlaidWith (box->findColour (juce::TextEditor::highlightColourId));
        const auto text = box->findColour (juce::TextEditor::highlightedTextColourId);
        EXPECT_GE (contrastRatio (fill, text), 4.5) << fill.toDisplayString (true) << " behind " << text.toDisplayString (true);

        // Both are what the picture shows: a good part of the box is the highlight, and the
        // selected text is drawn in its colour.
        EXPECT_GT (morvin_test::countNear (picture, area, fill, 12), area.getWidth() * area.getHeight() / 20);
        EXPECT_GT (morvin_test::countNear (picture, area, text, 48), 10);

        box->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (pumpUntil ([&] { return panel.getValueEditor() == nullptr; }, 2000));
    }
}
