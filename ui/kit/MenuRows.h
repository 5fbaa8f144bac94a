#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The building blocks of the editor's popup menus: rows, sub-menu rows, rows that carry their
    own tooltip, the tooltip window that shows those tips, and showing a menu so that it keeps its
    look alive. Message thread. */
namespace zarn
{
    /** A row: its text, the grey text at its right ("ON", "CC 7"), what it does when picked,
        whether it can be picked and whether it is ticked. */
    juce::PopupMenu::Item menuItem (const juce::String& text, const juce::String& shortcutText,
                                    std::function<void()> action, bool enabled = true, bool ticked = false);

    /** A row that opens a copy of the sub-menu; "▸" follows its right-hand text. */
    juce::PopupMenu::Item subMenuItem (const juce::String& text, const juce::PopupMenu& subMenu,
                                       const juce::String& shortcutText = {});

    /** The item turned into a TipRow with that tip: it draws and acts exactly like the plain
        row and shows the tip while the pointer rests on it (through a MenuTipWindow). */
    juce::PopupMenu::Item withTip (juce::PopupMenu::Item item, const juce::String& tip);

    /** A menu row that carries its own tooltip. Holds a copy of the item it stands for (without
        the copy's custom component, so it never refers back to itself); the menu item that holds
        the row keeps it alive. Picking it runs the item's action and closes the menu. */
    class TipRow : public juce::PopupMenu::CustomComponent,
                   public juce::SettableTooltipClient
    {
    public:
        TipRow (const juce::PopupMenu::Item& itemToShow, const juce::String& tip);

        void paint (juce::Graphics&) override;
        void getIdealSize (int& idealWidth, int& idealHeight) override;
        void resized() override;
        void moved() override;

    private:
        void spanItem();

        juce::PopupMenu::Item item;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TipRow)
    };

    /** The tooltip window of the menus' tip rows. A popup menu is a window of its own, which an
        editor's tooltip window (a child of the editor) never looks into; this one has no parent,
        watches the whole desktop and answers only for a tip row (or the menu item holding one),
        so it never doubles the editor's tips. The editor keeps one while its main menu is open
        with tooltips on, beside its own tooltip window. */
    class MenuTipWindow : public juce::TooltipWindow
    {
    public:
        /** The tips are drawn with the cream tooltip look. */
        explicit MenuTipWindow (int delayMs = 700);
        ~MenuTipWindow() override;

        juce::String getTipFor (juce::Component&) override;

        /** Where a tip of that size goes for a row of a menu (screen areas) on a display's usable
            area: beside the menu, level with the row, on the right when it fits there, else on
            the left, else below or above the menu; always inside the area. A tip placed by the
            pointer alone would open over the menu and hide its rows. */
        static juce::Rectangle<int> placeBesideMenu (juce::Point<int> tipSize, juce::Rectangle<int> rowArea,
                                                     juce::Rectangle<int> menuArea, juce::Rectangle<int> displayArea);

    private:
        struct Placement;

        std::unique_ptr<Placement> placement;
        juce::Rectangle<int> menuArea, rowArea;
    };

    /** Shows the menu without blocking, with the look (which may be null: the process default
        then draws it). The menu and its sub-menus hold the look until their windows are gone,
        even when its owner goes first. onDone, when set, gets the picked item id (0 for none)
        after the window has gone; rows run their own actions. */
    void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                   std::shared_ptr<juce::LookAndFeel> look, std::function<void (int)> onDone = {});
}
