#pragma once

// Sheets: pictures of the look kit that morvin_snapshot writes to PNG on every test run and that
// the interface tests probe. A sheet is a component of its own size, drawn with the kit and
// opaque. New views add their sheet to sheets() (Sheets.cpp).

#include "ui/TopBar.h"
#include "ui/kit/GlassOverlay.h"
#include "ui/kit/Looks.h"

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

    /** The top bar, the logos, quick start and the about card on their own, and the whole editor
        at 75, 100 and 200 % and with its overlays (EditorSheets.cpp). */
    std::vector<Sheet> editorSheets();

    /** The rows of a popup menu as zarn::MenuLook draws them, on a menu panel, at the width and
        the 10-pixel border of a real menu. One row of each kind; the last is a zarn::TipRow
        standing for the first plain row, hosted as the menu hosts it. */
    class MenuRowsSheet : public juce::Component
    {
    public:
        // clang-format off
        enum Row
        {
            header, plain, lowerCase, highlighted, on, off, separator, subMenu, subMenuWithText,
            ticked, tickedHighlighted, disabled, disabledHighlighted, longText, tipRow, numRows
        };
        // clang-format on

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

    //==============================================================================
    /** The top bar in three states: as it opens (logos, factory preset, slot A); with a long
        user preset name, the update pill, slot B and undo disabled; and without its logos (the
        drawn monogram and the product name) showing a file preset. */
    class TopBarSheet : public juce::Component
    {
    public:
        TopBarSheet();
        ~TopBarSheet() override;

        zarn::TopBar& bar (int index) { return *bars[(size_t) index]; }

        /** Where bar i lies on the sheet. */
        static juce::Rectangle<int> barArea (int index) { return { 0, 10 + index * 50, 1000, 40 }; }

        static constexpr int width = 1000, height = 160;

        void paint (juce::Graphics&) override;

    private:
        std::vector<std::unique_ptr<zarn::TopBar>> bars;
    };

    /** A view on a dark glass pane of its own size, as the overlay shows it. */
    class PaneSheet : public juce::Component
    {
    public:
        explicit PaneSheet (std::unique_ptr<juce::Component> view);
        ~PaneSheet() override;

        juce::Component& getView() { return *view; }

        void paint (juce::Graphics&) override;

    private:
        std::unique_ptr<juce::Component> view;
    };

    /** The seven logos, the cream ones on the interface's dark ground, the ink ones on paper. */
    class LogosSheet : public juce::Component
    {
    public:
        LogosSheet();

        static juce::StringArray fileNames();
        juce::Rectangle<int> cell (int index) const;

        static constexpr int width = 720, height = 430;

        void paint (juce::Graphics&) override;

    private:
        std::vector<std::unique_ptr<juce::Drawable>> logos;
    };
}
