/*
 * Builds the look-kit sheets and the registry that lists every sheet. MenuRowsSheet draws one
 * popup row of each kind with MenuLook, GlassSheet shows glass buttons, glyphs, anchored text and
 * shadows, and OverlaySheet puts a glass overlay over a striped host. rowHeight and sheetItem map
 * a Row to its height and its item, and the constructor's sizing, rowArea and paint all use them,
 * so layout and drawing agree. sheets() builds its list once, on first call, joining these three
 * with the panel, view and editor sheets.
 */
#include "tests/ui/Sheets.h"

#include "tests/ui/PanelSheets.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/GlassDrawing.h"
#include "ui/kit/GlassOverlay.h"
#include "ui/kit/MenuRows.h"
#include "ui/kit/Palette.h"

namespace morvin_test
{
    namespace
    {
        // With one separator among fifteen rows, the sheet is 2 * 10 + 14 * 21 + 9 = 323 px tall.
        int rowHeight (int row)
        {
            return row == MenuRowsSheet::separator ? 9 : 21;
        }

        // Rows with no case, namely header and separator, fall through to a separator item. Paint
        // draws the header separately, and tipRow shares the plain item so that withTip can wrap
        // it. Each highlighted row shares its item with the plain-state row above it; only
        // isHighlighted tells them apart.
        juce::PopupMenu::Item sheetItem (int row)
        {
            using zarn::menuItem;
            juce::PopupMenu noRows;

            switch (row)
            {
                case MenuRowsSheet::plain:
                case MenuRowsSheet::tipRow: return menuItem ("Init preset", {}, [] {});
                case MenuRowsSheet::lowerCase: return menuItem ("init preset", {}, [] {});
                case MenuRowsSheet::highlighted: return menuItem (juce::String::fromUTF8 ("Save preset file\xe2\x80\xa6"), {}, [] {});
                case MenuRowsSheet::on: return menuItem ("Show hidden presets", "ON", [] {});
                case MenuRowsSheet::off: return menuItem ("Keep preset list open", "OFF", [] {});
                case MenuRowsSheet::subMenu: return zarn::subMenuItem ("MIDI learn", noRows);
                case MenuRowsSheet::subMenuWithText: return zarn::subMenuItem ("UI size", noRows, "100 %");
                case MenuRowsSheet::ticked:
                case MenuRowsSheet::tickedHighlighted: return menuItem (
                    "Tape", {}, [] {}, true, true);
                case MenuRowsSheet::disabled:
                case MenuRowsSheet::disabledHighlighted: return menuItem (
                    "Clear all", {}, [] {}, false);
                case MenuRowsSheet::longText: return menuItem ("Forget CC 74  A parameter name long enough to need an ellipsis", {}, [] {});
                default: break;
            }

            juce::PopupMenu::Item item;
            item.isSeparator = true;
            return item;
        }

        // Only these three rows are drawn in the highlighted state.
        bool isHighlighted (int row)
        {
            return row == MenuRowsSheet::highlighted || row == MenuRowsSheet::tickedHighlighted
                   || row == MenuRowsSheet::disabledHighlighted;
        }
    }

    //==============================================================================
    MenuRowsSheet::MenuRowsSheet()
    {
        // look is a member, so the destructor clears the look-and-feel before look is destroyed.
        setLookAndFeel (&look);
        setOpaque (true);

        // setSize comes after the loop, because the height is the sum of all the row heights plus
        // both borders.
        auto height = 2 * border;

        for (int row = 0; row < numRows; ++row)
            height += rowHeight (row);

        setSize (width, height);

        // As a popup menu holds a custom row: inside its item, inset by the border.
        addAndMakeVisible (tipItem);
        // tipItem stands for the menu's item slot. The tip row's component sits inside it, inset
        // by the border on each side and kept at full height.
        tipItem.setBounds (rowArea (tipRow));
        tipRowItem = zarn::withTip (sheetItem (tipRow), juce::String::fromUTF8 ("INIT \xc2\xb7 every musical control back to its default"));
        tipItem.addAndMakeVisible (tipRowItem.customComponent.get());
        tipRowItem.customComponent->setBounds (tipItem.getLocalBounds().reduced (border, 0));
    }

    MenuRowsSheet::~MenuRowsSheet()
    {
        // Members are destroyed in reverse order, so tipRowItem, and the component it holds, goes
        // before tipItem. Removing the children first keeps tipItem from holding a destroyed
        // child.
        tipItem.removeAllChildren();
        setLookAndFeel (nullptr);
    }

    // Each row's y is the border plus the heights of all rows above it. For example, the separator
    // (row 6) starts at 10 + 6 * 21 = 136, and tipRow starts at 10 + 13 * 21 + 9 = 292, ending 10
    // px short of 323.
    juce::Rectangle<int> MenuRowsSheet::rowArea (int row) const
    {
        auto y = border;

        for (int r = 0; r < row; ++r)
            y += rowHeight (r);

        return { 0, y, width, rowHeight (row) };
    }

    void MenuRowsSheet::paint (juce::Graphics& g)
    {
        g.fillAll (zarn::ink1);
        look.drawPopupMenuBackgroundWithOptions (g, getWidth(), getHeight(), {});

        for (int row = 0; row < numRows; ++row)
        {
            // tipRow is skipped because its child component draws it; the header row gets a
            // section header in place of an item.
            if (row == header)
                look.drawPopupMenuSectionHeaderWithOptions (g, rowArea (row), "SOUND", {});
            else if (row != tipRow)
                look.drawPopupMenuItemWithOptions (g, rowArea (row), isHighlighted (row), sheetItem (row), {});
        }
    }

    //==============================================================================
    juce::StringArray GlassSheet::glyphs()
    {
        // Splitting on spaces gives twelve glyphs, which fill glyphCell x from 20 to 496 within
        // the 560-px width.
        return juce::StringArray::fromTokens (juce::String::fromUTF8 ("\xe2\x80\xb9 \xe2\x80\xba \xe2\x9f\xb2 \xe2\x86\xb6 \xe2\x86\xb7 "
                                                                      "\xe2\x98\xb0 \xe2\x86\x92 \xe2\x96\xb8 \xe2\x98\x85 \xe2\x98\x86 "
                                                                      "\xe2\x96\xbe \xe2\x87\xa5"),
                                              " ", {});
    }

    GlassSheet::GlassSheet()
    {
        setOpaque (true);

        struct State
        {
            const char* text;
            bool accent, lit, enabled;
        };

        // These five states become buttons 0 to 4, and the close key becomes index 5. In three
        // columns, index 5 lands at (280, 70).
        for (const auto& s : { State { "BROWSE ALL", false, false, true }, State { "FACTORY", false, true, true },
                               State { "START", true, false, true }, State { "START", true, false, false },
                               State { "HIDDEN", false, false, false } })
        {
            auto button = std::make_unique<zarn::GlassButton> (s.text, s.accent);
            button->setLit (s.lit);
            button->setEnabled (s.enabled);
            addAndMakeVisible (*button);
            buttons.push_back (std::move (button));
        }

        auto close = std::make_unique<zarn::GlassOverlay::CloseButton>();
        addAndMakeVisible (*close);
        buttons.push_back (std::move (close));

        // setSize from zero triggers resized, which lays out the buttons, so every button must
        // exist by this point.
        setSize (width, height);
    }

    juce::Rectangle<int> GlassSheet::buttonCell (int index) const
    {
        return { 20 + (index % 3) * 130, 20 + (index / 3) * 50, 120, 36 };
    }

    juce::Rectangle<int> GlassSheet::glyphCell (int index) const
    {
        return { 20 + index * 40, 140, 36, 36 };
    }

    juce::Rectangle<int> GlassSheet::arrowTextCell() const
    {
        return { 20, 200, 120, 24 };
    }

    void GlassSheet::resized()
    {
        // Every entry but the last is a glass button filling its cell. The last is the close key,
        // shrunk to 28 by 28 about its cell's centre.
        for (size_t i = 0; i + 1 < buttons.size(); ++i)
            buttons[i]->setBounds (buttonCell ((int) i));

        buttons.back()->setBounds (buttonCell ((int) buttons.size() - 1).withSizeKeepingCentre (28, 28));
    }

    void GlassSheet::paint (juce::Graphics& g)
    {
        g.fillAll (zarn::ink1Tint);

        const auto all = glyphs();

        for (int i = 0; i < all.size(); ++i)
            zarn::drawGlyph (g, glyphCell (i).toFloat(), zarn::ink7Tint, all[i], (float) glyphSize);

        // Barlow text with a character only the symbol face has, as the copy key shows it.
        zarn::drawAnchoredText (g, juce::String::fromUTF8 ("A \xe2\x86\x92 B"), (float) arrowTextCell().getCentreX(),
                                (float) arrowTextCell().getY(), (float) arrowTextCell().getHeight(), 1,
                                zarn::font (1, 11.0f, 0.08f), zarn::ink7Tint);

        zarn::drawCardFrame (g, { 200.0f, 200.0f, 160.0f, 60.0f });
        zarn::drawAnchoredText (g, "BARLOW CONDENSED", 210.0f, 205.0f, 24.0f, 0, zarn::font (2, 15.0f, 0.16f), zarn::paperTint);
        zarn::drawAnchoredText (g, "Barlow Regular", 350.0f, 230.0f, 24.0f, 2, zarn::font (4, 13.0f, 0.0f), zarn::ink7Tint);

        juce::Path plate;
        plate.addRoundedRectangle (400.0f, 200.0f, 130.0f, 60.0f, 10.0f);
        // The shadow is drawn before the fill so the plate covers its inner part. The inner shadow
        // comes after the fill so it lies on top.
        zarn::dropShadow (g, plate, juce::Colours::black.withAlpha (0.73f), 0.0f, 8.0f, 12.0f);
        g.setColour (zarn::ink2Tint);
        g.fillPath (plate);
        zarn::innerShadow (g, plate, juce::Colours::black.withAlpha ((juce::uint8) 115), 0.0f, 1.0f, 3.0f);
    }

    //==============================================================================
    namespace
    {
        // Amber stripes 8 px wide every 24 px, plus large text, give the overlay a detailed ground
        // behind it.
        struct StripedHost : juce::Component
        {
            StripedHost() { setOpaque (true); }

            void paint (juce::Graphics& g) override
            {
                g.fillAll (zarn::ink2Tint);
                g.setColour (zarn::amber);

                for (int x = 0; x < getWidth(); x += 24)
                    g.fillRect (x, 0, 8, getHeight());

                g.setColour (zarn::paperTint);
                g.setFont (zarn::font (3, 40.0f, 0.06f));
                g.drawText ("MORVIN", getLocalBounds(), juce::Justification::centred, false);
            }
        };

        struct SmallCard : juce::Component
        {
            void paint (juce::Graphics& g) override
            {
                zarn::drawAnchoredText (g, "PRESETS", 24.0f, 18.0f, 24.0f, 0, zarn::font (2, 18.0f, 0.16f), zarn::paperTint);
            }
        };
    }

    OverlaySheet::OverlaySheet()
    {
        setSize (width, height);

        // The host covers the whole sheet, and the overlay in turn covers the whole host.
        host = std::make_unique<StripedHost>();
        host->setBounds (getLocalBounds());
        addAndMakeVisible (*host);

        // As the editor does: the overlay is made (and frosts the host) before it is added.
        overlay = std::make_unique<zarn::GlassOverlay> (*host, std::make_unique<SmallCard>(),
                                                        juce::Point<int> (cardWidth, cardHeight), [] {});
        host->addAndMakeVisible (*overlay);
        overlay->setBounds (host->getLocalBounds());
    }

    OverlaySheet::~OverlaySheet()
    {
        // The overlay is released first, while the host it was built on still exists.
        overlay = nullptr;
    }

    //==============================================================================
    const std::vector<Sheet>& sheets()
    {
        // A static local is built once, on first call. Each entry stores a maker, so every call to
        // make builds a fresh component. Order is kept: the three kit sheets, then panel, view and
        // editor sheets.
        static const std::vector<Sheet> all = [] {
            std::vector<Sheet> list {
                { "menu-rows", [] { return std::unique_ptr<juce::Component> (std::make_unique<MenuRowsSheet>()); } },
                { "glass", [] { return std::unique_ptr<juce::Component> (std::make_unique<GlassSheet>()); } },
                { "overlay", [] { return std::unique_ptr<juce::Component> (std::make_unique<OverlaySheet>()); } },
            };

            // Each group is returned by value, so its sheets can be moved into the list.
            for (auto& sheet : panelSheets())
                list.push_back (std::move (sheet));

            for (auto& sheet : viewSheets())
                list.push_back (std::move (sheet));

            for (auto& sheet : editorSheets())
                list.push_back (std::move (sheet));

            return list;
        }();

        return all;
    }
}
