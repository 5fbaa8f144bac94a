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
    /** The maker's colour scheme on the framework's widgets; draws nothing of its own. A look
        made with std::make_shared can be found again as a shared pointer (sharedLookOf). */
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
    };

    /** The cream tooltip look of the tooltip windows. */
    class TooltipLook : public juce::LookAndFeel_V4
    {
    public:
        TooltipLook();
    };

    /** Draws a menu body over the rectangle: a frosted, scan-lined, rounded panel with a sheen,
        a top light and a double edge. */
    void paintMenuPanel (juce::Graphics& g, juce::Rectangle<float> area);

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
