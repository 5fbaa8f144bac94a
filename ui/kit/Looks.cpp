/*
 * Gives the framework's widgets the maker's colours and draws popup menus and alert windows as
 * frosted panels. ZarnLookAndFeel sets the colour scheme. MenuLook builds on it, drawing menu
 * rows, headers, backgrounds and alert buttons itself through paintMenuPanel, drawMenuText and
 * paintGlass. TooltipLook shares only the tooltip colours. preparePopupMenuWindow records in the
 * look whether menu windows are opaque, and the background drawing reads that flag. sharedLookOf
 * decides whether a menu or alert keeps its look alive, and makeDefaultLook and releaseDefaultLook
 * set and clear the process default.
 */
#include "ui/kit/Looks.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/GlassDrawing.h"
#include "ui/kit/Palette.h"

namespace zarn
{
    namespace
    {
        // getPopupMenuFont uses the same height, so widths measured for layout match the drawn
        // rows.
        constexpr float menuTextHeight = 11.5f;
        constexpr float menuKerning = 0.12f;

        // Every menu face differs only in height: the same font arguments and kerning otherwise.
        juce::Font menuFont (float height)
        {
            return font (2, height, menuKerning);
        }

        // Shared by ZarnLookAndFeel and TooltipLook so tooltips look the same under either; a
        // fully transparent outline draws no outline.
        void setTooltipColours (juce::LookAndFeel& look)
        {
            look.setColour (juce::TooltipWindow::backgroundColourId, tipPaper);
            look.setColour (juce::TooltipWindow::textColourId, tipInk);
            look.setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0x00000000));
        }
    }

    //==============================================================================
    ZarnLookAndFeel::ZarnLookAndFeel()
    {
        // LookAndFeel_V4's scheme takes, in order: window background, widget background, menu
        // background, outline, default text, default fill, highlighted text, highlighted fill,
        // menu text. So ink0 becomes the highlighted text and amber the highlighted fill.
        setColourScheme ({ ink1, ink2, ink0, ink3, paper, ink3, ink0, amber, paper });

        setColour (juce::Slider::thumbColourId, amber);
        // Set after the scheme, these replace the colours the scheme gave these IDs.
        setColour (juce::Slider::trackColourId, amber.withAlpha ((juce::uint8) 0x99));
        setColour (juce::Slider::rotarySliderFillColourId, amber);
        setColour (juce::ToggleButton::tickColourId, amber);
        setColour (juce::TextEditor::highlightColourId, amber);
        setColour (juce::TextEditor::highlightedTextColourId, ink0);
        setTooltipColours (*this);
    }

    //==============================================================================
    MenuLook::MenuLook()
    {
        setColour (juce::PopupMenu::backgroundColourId, ink2Tint.withAlpha ((juce::uint8) 0xe6));
        setColour (juce::PopupMenu::textColourId, paperTint);
        setColour (juce::PopupMenu::highlightedTextColourId, amberPale);
        setColour (juce::PopupMenu::highlightedBackgroundColourId, frost.withAlpha ((juce::uint8) 0x0d));

        // drawAlertBox fills the whole alert with this colour, square-cornered, so it must be
        // opaque.
        setColour (juce::AlertWindow::backgroundColourId, opaqueMenuColour());
        setColour (juce::AlertWindow::textColourId, paperTint);
        setColour (juce::AlertWindow::outlineColourId, ink0Tint);
    }

    juce::Colour MenuLook::opaqueMenuColour()
    {
        return ink2Tint;
    }

    void MenuLook::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                       const juce::PopupMenu::Options&)
    {
        const juce::Rectangle<float> area { 0.0f, 0.0f, (float) width, (float) height };

        // In an opaque window the framework's fill would show at rounded corners, so the whole
        // rectangle gets the menu colour and the panel's corners are square.
        if (opaqueMenuWindows)
        {
            g.setColour (opaqueMenuColour());
            g.fillRect (area);
            paintMenuPanel (g, area, 0.0f);
            return;
        }

        paintMenuPanel (g, area);
    }

    void MenuLook::preparePopupMenuWindow (juce::Component& menuWindow)
    {
        // Every menu window of the process is made opaque or not by the same rule (whether the
        // display can show transparent windows), and it is prepared before it first paints.
        opaqueMenuWindows = menuWindow.isOpaque();
    }

    bool MenuLook::shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options& options)
    {
        auto* target = options.getTargetComponent();
        // With no target the menu scales as usual. With minimumPopupScale at 1, a target at 0.75
        // returns false and the menu keeps its own size; at 1.25 it returns true and grows with
        // it.
        return target == nullptr
               || juce::Component::getApproximateScaleFactorForComponent (target) >= minimumPopupScale;
    }

    void MenuLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                 juce::TextLayout& textLayout)
    {
        // An alert window is opaque: square corners, so that nothing shows behind them.
        const auto area = alert.getLocalBounds().toFloat();
        // The alert's own colour is used, so one set on a single alert wins over the look's.
        g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
        g.fillRect (area);
        paintMenuPanel (g, area, 0.0f);

        textLayout.draw (g, textArea.toFloat());
    }

    juce::Font MenuLook::getAlertWindowTitleFont()
    {
        return font (2, 19.0f, 0.06f);
    }

    juce::Font MenuLook::getAlertWindowMessageFont()
    {
        return font (1, 15.0f, 0.02f);
    }

    juce::Font MenuLook::getAlertWindowFont()
    {
        // Returns the message font, so an alert's other text matches its message.
        return getAlertWindowMessageFont();
    }

    int MenuLook::getAlertWindowButtonHeight()
    {
        return 30;
    }

    juce::Font MenuLook::getTextButtonFont (juce::TextButton&, int)
    {
        return font (2, 14.0f, 0.08f);
    }

    void MenuLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
    {
        auto* alert = dynamic_cast<juce::AlertWindow*> (button.getParentComponent());
        // Only the button at index 0 of an AlertWindow is the accent; any other text button is a
        // plain frosted key, and none is drawn lit.
        const auto accent = alert != nullptr && alert->getButton (0) == &button;
        paintGlass (g, button.getLocalBounds().toFloat().reduced (1.0f), button.getButtonText(),
                    shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown, button.isEnabled(), accent, false, 14.0f);
    }

    void MenuLook::drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool)
    {
        // paintGlass has drawn the text with the body.
    }

    void MenuLook::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                 bool isHighlighted, const juce::PopupMenu::Item& item,
                                                 const juce::PopupMenu::Options&)
    {
        const auto r = area.toFloat();

        if (item.isSeparator)
        {
            // Flooring puts the divider on a whole pixel row: a dark line with a faint light one
            // below it, inset 6 on each side.
            const auto y0 = std::floor (r.getY() + r.getHeight() / 2.0f);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x87));
            g.fillRect (r.getX() + 6.0f, y0, r.getWidth() - 12.0f, 1.0f);
            g.setColour (frost.withAlpha ((juce::uint8) 0x12));
            g.fillRect (r.getX() + 6.0f, y0 + 1.0f, r.getWidth() - 12.0f, 1.0f);
            return;
        }

        // A ticked row gets the dark fill and amber bar even when highlighted; the hover fill
        // shows only on enabled, unticked rows.
        if (item.isTicked)
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
            g.fillRect (r);
            g.setColour (amber);
            g.fillRect (r.getX(), r.getY(), 2.0f, r.getHeight());
        }
        else if (isHighlighted && item.isEnabled)
        {
            g.setColour (frost.withAlpha ((juce::uint8) 0x0d));
            g.fillRect (r);
        }

        // Disabled wins over ticked, ticked over plain.
        const auto textColour = ! item.isEnabled ? ink7Tint.withAlpha ((juce::uint8) 0x66)
                                : item.isTicked  ? amberPale
                                                 : paperTint;

        const juce::Rectangle<float> textBox (r.getX() + 9.0f, r.getY(),
                                              juce::jmax (0.0f, r.getWidth() - 18.0f),
                                              juce::jmax (0.0f, r.getHeight()));

        drawMenuText (g, item.text, textBox, juce::Justification::centredLeft, textColour, menuTextHeight);

        auto rightText = item.shortcutKeyDescription;

        // A submenu's marker follows any shortcut text after a space.
        if (item.subMenu != nullptr)
            rightText = rightText.isEmpty() ? juce::String::fromUTF8 ("\xe2\x96\xb8")
                                            : rightText + juce::String::fromUTF8 (" \xe2\x96\xb8");

        if (rightText.isNotEmpty())
            drawMenuText (g, rightText, textBox, juce::Justification::centredRight,
                          rightText == "ON" ? amberPale : ink7Tint.withAlpha ((juce::uint8) 0x8c), 10.0f);
    }

    void MenuLook::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                          const juce::String& sectionName,
                                                          const juce::PopupMenu::Options&)
    {
        // Headers keep the rows' 9-pixel inset, in smaller, dim text.
        const juce::Rectangle<int> box (area.getX() + 9, area.getY(),
                                        juce::jmax (0, area.getWidth() - 18), juce::jmax (0, area.getHeight()));
        drawMenuText (g, sectionName, box.toFloat(), juce::Justification::centredLeft, ink7Tint, 9.0f);
    }

    juce::Font MenuLook::getPopupMenuFont()
    {
        return menuFont (menuTextHeight);
    }

    void MenuLook::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int,
                                                         int& idealWidth, int& idealHeight,
                                                         const juce::PopupMenu::Options&)
    {
        if (isSeparator)
        {
            idealWidth = 50;
            idealHeight = 9;
            return;
        }

        idealHeight = 21;
        // Measured in capitals because drawMenuText draws capitals; 90 pixels cover the insets and
        // right-hand text, so text measuring 40 gives 130.
        idealWidth = juce::roundToInt (juce::GlyphArrangement::getStringWidth (getPopupMenuFont(), text.toUpperCase())) + 90;
    }

    int MenuLook::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
    {
        return 10;
    }

    //==============================================================================
    TooltipLook::TooltipLook()
    {
        setTooltipColours (*this);
    }

    //==============================================================================
    void paintMenuPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
    {
        const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
        // A negative corner size is treated as 0, square.
        const auto corner = juce::jmax (0.0f, cornerSize);

        juce::Path body;
        body.addRoundedRectangle (x + 1.0f, y + 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), corner);

        {
            // The clip to the body is undone when this scope ends, so the edge lines drawn after
            // it are not cut off.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (body);

            g.setGradientFill (juce::ColourGradient (ink2Tint.withAlpha ((juce::uint8) 0xd9), 0.0f, y,
                                                     ink1Tint.withAlpha ((juce::uint8) 0xe6), 0.0f, y + h, false));
            g.fillRect (area);

            // Scan lines on every other row.
            g.setColour (frost.withAlpha ((juce::uint8) 0x06));

            // Lines start one row below the top: with y = 0 they fall on rows 1, 3, 5 and on to
            // the bottom.
            for (auto line = y + 1.0f; line < y + h; line += 2.0f)
                g.fillRect (x, line, w, 1.0f);

            juce::ColourGradient sheen (frost.withAlpha ((juce::uint8) 0x14), x, y,
                                        frost.withAlpha ((juce::uint8) 0x00), x + 0.4f * w, y + 0.28f * w, false);
            sheen.addColour (0.55, frost.withAlpha ((juce::uint8) 0x05));
            g.setGradientFill (sheen);
            g.fillRect (area);

            g.setColour (frost.withAlpha ((juce::uint8) 0x54));
            g.fillRect (x + 4.0f, y + 1.0f, w - 8.0f, 1.0f);
        }

        // The outer edge's corner is half a pixel rounder and the inner one half a pixel less, so
        // that the two lines stay a pixel apart around the corner; square corners stay square.
        const auto outerCorner = corner > 0.0f ? corner + 0.5f : 0.0f;
        const auto innerCorner = corner > 0.0f ? juce::jmax (0.0f, corner - 0.5f) : 0.0f;

        g.setColour (ink0Tint);
        // The dark outer edge covers the outermost pixel ring, the frost inner edge the ring
        // inside it.
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), outerCorner, 1.0f);
        g.setColour (frost.withAlpha ((juce::uint8) 0x21));
        g.drawRoundedRectangle (x + 1.5f, y + 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f), innerCorner, 1.0f);
    }

    void drawMenuText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification, juce::Colour colour, float fontHeight)
    {
        const auto capitals = text.toUpperCase();
        g.setFont (menuFont (fontHeight));

        // The shadow takes 55 % of the text's alpha, so dimmed text gets a fainter shadow: alpha
        // 0.4 gives 0.22.
        g.setColour (juce::Colours::black.withAlpha (colour.getFloatAlpha() * 0.55f));
        g.drawText (capitals, area.translated (0.0f, -1.0f), justification, true);

        g.setColour (colour);
        g.drawText (capitals, area, justification, true);
    }

    std::shared_ptr<juce::LookAndFeel> sharedLookOf (juce::Component& component)
    {
        auto& look = component.getLookAndFeel();

        // weak_from_this locks only for a look owned by a std::shared_ptr; the aliasing
        // constructor then shares that owner's count while pointing at the look.
        if (auto* zarnLook = dynamic_cast<ZarnLookAndFeel*> (&look))
            if (auto owner = zarnLook->weak_from_this().lock())
                return { owner, &look };

        // An empty owner gives a pointer to the look that keeps nothing alive.
        return { std::shared_ptr<juce::LookAndFeel>(), &look };
    }

    void makeDefaultLook (juce::LookAndFeel& look)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
    }

    void releaseDefaultLook (juce::LookAndFeel& look)
    {
        // Comparing addresses leaves in place a default that another look has set since.
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == &look)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}
