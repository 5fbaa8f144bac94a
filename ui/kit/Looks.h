#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The looks of the framework's widgets (menus, sliders, toggles, tooltips, alert windows) and
    the drawing of the popup menus. Message thread.

    A menu or alert may stay open after the editor that opened it has gone (a host closes
    editors whenever it likes). Such windows must never meet a destroyed look, so the editor keeps
    its MenuLook in a std::shared_ptr and opens menus and alerts through zarn::showMenu
    (ui/MenuRows.h) and the dialogs of ui/Dialogs.h, which hold the look until their window is
    gone. */
namespace zarn
{
    /** The smallest scale at which popup menus, their tips and alert windows are drawn, whatever
        the editor's UI size: below it (75 %) their text would be too small to read, so they keep
        the size they have at 100 %. At larger sizes they grow with the editor. */
    inline constexpr float minimumPopupScale = 1.0f;

    /** The maker's colour scheme on the framework's widgets; draws nothing of its own. A look
        made with std::make_shared can be found again as a shared pointer (sharedLookOf).

        Text selected in a text box is drawn in the scheme's highlighted text (ink0) on its
        highlighted fill (amber), so that it reads; the framework's own choice, the default fill
        at 40 % behind the same dark text, leaves it dark on navy. */
    class ZarnLookAndFeel : public juce::LookAndFeel_V4,
                            public std::enable_shared_from_this<ZarnLookAndFeel>
    {
    public:
        ZarnLookAndFeel();
    };

    /** The editor's look: the colour scheme plus the drawing of the popup menus (frosted panel,
        rows in capitals in Barlow Condensed Bold, ticks as an amber bar). While an editor
        exists it is also the process default look. */
    class MenuLook : public ZarnLookAndFeel
    {
    public:
        MenuLook();

        void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                                 const juce::PopupMenu::Options&) override;
        void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                           bool isHighlighted, const juce::PopupMenu::Item&,
                                           const juce::PopupMenu::Options&) override;
        void drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                                    const juce::String& sectionName,
                                                    const juce::PopupMenu::Options&) override;
        juce::Font getPopupMenuFont() override;
        void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                   int standardMenuItemHeight, int& idealWidth,
                                                   int& idealHeight, const juce::PopupMenu::Options&) override;
        int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;

        /** A menu grows with its target above 100 % and stays at 100 % below (minimumPopupScale). */
        bool shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&) override;

        /** Notes whether the menu windows are opaque: with no compositor to draw their
            transparency, a menu window is opaque and the framework fills it white first, so
            the background is then drawn with square corners over the menu's own colour. */
        void preparePopupMenuWindow (juce::Component& menuWindow) override;

        /** Alert windows: the menu panel with square corners over the menu colour, the title in
            Barlow Condensed Bold, the message in Barlow Condensed SemiBold, in paperTint. */
        void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                           juce::TextLayout&) override;
        juce::Font getAlertWindowTitleFont() override;
        juce::Font getAlertWindowMessageFont() override;
        juce::Font getAlertWindowFont() override;
        int getAlertWindowButtonHeight() override;

        /** Text buttons (the buttons of the alert windows) are glass keys, as in the views; an
            alert's first button, the one Return presses, is the accent key. */
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;

        /** The colour a menu window is filled with where it cannot be transparent. */
        static juce::Colour opaqueMenuColour();

    private:
        bool opaqueMenuWindows = false;
    };

    /** The cream tooltip look of the tooltip windows. */
    class TooltipLook : public juce::LookAndFeel_V4
    {
    public:
        TooltipLook();
    };

    /** Draws a menu body over the rectangle: a frosted, scan-lined, rounded panel with a sheen,
        a top light and a double edge. A corner size of 0 draws square corners, for a window that
        cannot show what lies behind its corners. */
    void paintMenuPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize = 6.0f);

    /** Draws a text in capitals in the menu face (Barlow Condensed Bold, kerning 0.12) at the
        height, over a shadow one pixel higher, with an ellipsis when it does not fit. */
    void drawMenuText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification, juce::Colour colour, float fontHeight);

    /** The look that the component draws with (its own, else the first one set on its parents,
        else the process default), in the form zarn::showMenu and the dialogs take. It owns a
        share of the look when the look is a ZarnLookAndFeel kept in a std::shared_ptr (the
        editor's), so a menu or alert that a view opens keeps its look alive after the view and
        the editor have gone; any other look is only pointed to. */
    std::shared_ptr<juce::LookAndFeel> sharedLookOf (juce::Component& component);

    /** Makes the look the process default (windows opened without a look of their own use it). */
    void makeDefaultLook (juce::LookAndFeel& look);

    /** Resets the process default to the framework's own, but only while it is still this look:
        another editor may have made its own look the default since. */
    void releaseDefaultLook (juce::LookAndFeel& look);
}
