#pragma once

// Sheets: pictures of the look kit that morvin_snapshot writes to PNG on every test run and that
// the interface tests probe. A sheet is a component of its own size, drawn with the kit and
// opaque. New views add their sheet to sheets() (Sheets.cpp).

#include "ui/GlassOverlay.h"
#include "ui/Looks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace morvin_test
{
    struct Sheet
    {
        juce::String name;
        std::function<std::unique_ptr<juce::Component>()> make;
    };

    /** Every sheet, by name. */
    const std::vector<Sheet>& sheets();

    /** The sheets of the overlay views (ViewSheets.cpp): the preset browser and the plates. */
    std::vector<Sheet> viewSheets();

    /** The rows of a popup menu as zarn::MenuLook draws them, on a menu panel, at the width and
        the 10-pixel border of a real menu. One row of each kind; the last is a zarn::TipRow
        standing for the first plain row, hosted as the menu hosts it. */
    class MenuRowsSheet : public juce::Component
    {
    public:
        enum Row
        {
            header, plain, lowerCase, highlighted, on, off, separator, subMenu, subMenuWithText,
            ticked, tickedHighlighted, disabled, disabledHighlighted, longText, tipRow, numRows
        };

        MenuRowsSheet();
        ~MenuRowsSheet() override;

        /** The row's area (the width between the borders, its own height). */
        juce::Rectangle<int> rowArea (int row) const;

        static constexpr int width = 300;
        static constexpr int border = 10;

        void paint (juce::Graphics&) override;

        zarn::MenuLook look;

    private:
        juce::Component tipItem;
        juce::PopupMenu::Item tipRowItem;
    };

    /** Glass buttons in every state, the overlay's close key, a card frame, anchored texts and
        every symbol glyph (drawGlyph), each in a cell of its own. */
    class GlassSheet : public juce::Component
    {
    public:
        GlassSheet();

        /** The glyphs, in cell order. */
        static juce::StringArray glyphs();

        juce::Rectangle<int> glyphCell (int index) const;
        juce::Rectangle<int> buttonCell (int index) const;

        /** Where the Barlow text "A → B" stands (its arrow falls back to the symbol face). */
        juce::Rectangle<int> arrowTextCell() const;

        static constexpr int width = 560, height = 300;
        static constexpr int glyphSize = 17;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        std::vector<std::unique_ptr<juce::Component>> buttons;
    };

    /** A striped stand-in for the editor with a glass overlay over it, holding a small card. */
    class OverlaySheet : public juce::Component
    {
    public:
        OverlaySheet();
        ~OverlaySheet() override;

        zarn::GlassOverlay& getOverlay() { return *overlay; }

        static constexpr int width = 500, height = 270;
        static constexpr int cardWidth = 300, cardHeight = 150;

    private:
        std::unique_ptr<juce::Component> host;
        std::unique_ptr<zarn::GlassOverlay> overlay;
    };
}
