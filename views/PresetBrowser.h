#pragma once

#include "state/PresetBrowserItem.h"
#include "ui/kit/GlassDrawing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zarn
{
    /** The list of every preset, shown by the editor over itself in a glass overlay: a column of
        tabs (All, Favourites, Recent, Quick Start, the categories, User) with their counts, a
        search box, the FACTORY and USER switches, a table of presets with a favourite star per
        row, and the DELETE, SAVE AS..., LOAD and KEEP OPEN buttons. It loads presets by click,
        double-click, arrow keys or LOAD, keeps favourites, hides factory presets, renames and
        deletes user presets, and asks its owner for the edit and save-as plates.

        It owns no data: everything it shows or changes goes through the Callbacks record handed
        over at construction, and an empty member hides or disables the feature that needs it.
        The selection is a preset key ("U:" or "F:" and the name, compared exactly), so it
        survives filtering, searching and refreshing.

        The menus and dialogs it opens hold only a safe pointer to it and do nothing once it is
        gone. Message thread only. */
    class PresetBrowser : public juce::Component,
                          public juce::TooltipClient,
                          public juce::TextEditor::Listener
    {
    public:
        using Item = PresetBrowserItem;

        /** The colours of a row's mode chip. */
        struct ChipLook
        {
            juce::Colour fill;
            juce::Colour text;
        };

        /** Where the browser's data comes from and where its actions go. */
        struct Callbacks
        {
            std::function<std::vector<Item>()> items;       ///< every row, in library order
            juce::StringArray categories;                   ///< category tabs, after the fixed ones
            bool hasQuickStart = false;                     ///< adds the "Quick Start" tab
            juce::String chipLabel;                         ///< header of the chip column; empty: no chip column
            std::function<ChipLook (const Item&)> chipLook; ///< a row's chip colours
            std::function<juce::StringArray()> favourites;  ///< favourite preset keys
            std::function<void (const juce::StringArray&)> setFavourites;
            std::function<juce::String (const Item&, const juce::String&)> rename; ///< the name given, empty on failure
            std::function<bool (const Item&)> remove;
            std::function<void (const Item&)> reveal; ///< shows a user preset's file
            std::function<juce::String()> currentKey; ///< key of the loaded preset; read once
            std::function<void (const Item&)> load;
            std::function<void (const Item&)> editMeta;   ///< opens the edit plate
            std::function<void (const Item&, bool)> hide; ///< hides (true) or unhides a factory preset
            std::function<juce::StringArray()> recent;    ///< recently loaded keys, newest first
            std::function<void()> saveAs;                 ///< opens the save-as plate
            std::function<void()> close;                  ///< asks the owner to close the browser later
            std::function<bool()> keepOpen;
            std::function<void (bool)> setKeepOpen; ///< empty: no KEEP OPEN button
        };

        explicit PresetBrowser (Callbacks callbacksToUse);
        ~PresetBrowser() override;

        /** Re-reads the items and favourites and rebuilds the tabs; the selection key stays. */
        void refresh();

        /** The row's context menu: load, favourite, and for user presets edit, rename, delete and
            show in folder, for factory presets hide or unhide. */
        juce::PopupMenu rowMenu (const Item& item);

        /** Open the delete and rename dialogs for a user preset. */
        void remove (const Item& item);
        void rename (const Item& item);

        //==============================================================================
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void resized() override;

        juce::String getTooltip() override;

        void textEditorTextChanged (juce::TextEditor&) override;
        void textEditorEscapeKeyPressed (juce::TextEditor&) override;
        void textEditorReturnKeyPressed (juce::TextEditor&) override {}
        void textEditorFocusLost (juce::TextEditor&) override {}

        //==============================================================================
        // The model, public for the drawing and the tests.

        /** "U:" + name for a user preset, "F:" + name for a factory one. */
        static juce::String keyOf (const Item& item);

        /** The search text's words: split at blanks, every "#" removed, empty words dropped. */
        static juce::StringArray searchTokens (const juce::String& text);

        /** The rows of a tab that match a search text, in tab order ("Recent" in recency order,
            "Quick Start" in tile order). */
        static std::vector<Item> filterItems (const std::vector<Item>& items, const juce::String& tab,
                                              const juce::String& searchText, const juce::StringArray& favouriteKeys,
                                              const juce::StringArray& recentKeys);

        /** All, Favourites, Recent, (Quick Start), the categories, the factory items' other
            categories, and User last. */
        static juce::StringArray buildTabs (const std::vector<Item>& items, const juce::StringArray& categories,
                                            bool hasQuickStart);

        /** The item's tags as "#tag #tag", trimmed and in lower case. */
        static juce::String tagLine (const Item& item);

        /** The rows shown: the active tab filtered by the search text and the two switches. */
        std::vector<Item> visibleItems() const;

        /** A tab's row count, ignoring the search text and the switches. */
        int countFor (const juce::String& tab) const;

        /** The selected preset among all items (shown or not), or null. */
        const Item* currentItem() const;

        void select (const Item& item);
        void setSelectionKey (const juce::String& key);
        void loadCurrent();
        void toggleFavourite (const Item& item);
        void setFilter (const juce::String& tab);
        void setShowFactory (bool show);
        void setShowUser (bool show);

        //==============================================================================
        // Geometry, in the browser's own pixels.
        int tabRowCount() const;
        int rowCount() const;
        juce::Rectangle<int> tabBounds (int tabIndex) const;
        juce::Rectangle<int> rowBounds (int visibleRow) const;

        /** The index into visibleItems() of the row under the point, or -1. */
        int rowAt (juce::Point<int> point) const;

        //==============================================================================
        const std::vector<Item>& getItems() const noexcept { return items; }
        const juce::StringArray& getTabs() const noexcept { return tabs; }
        const juce::StringArray& getFavourites() const noexcept { return favourites; }
        const juce::String& getFilter() const noexcept { return filter; }
        const juce::String& getSelectionKey() const noexcept { return selectionKey; }
        bool isShowingFactory() const noexcept { return showFactory; }
        bool isShowingUser() const noexcept { return showUser; }
        int getListScroll() const noexcept { return listScroll; }
        int getTabScroll() const noexcept { return tabScroll; }
        int getHoverTab() const noexcept { return hoverTab; }
        int getHoverRow() const noexcept { return hoverRow; }

        juce::TextEditor& getSearchBox() noexcept { return searchBox; }
        GlassButton& getFactoryButton() noexcept { return factoryButton; }
        GlassButton& getUserButton() noexcept { return userButton; }
        GlassButton& getDeleteButton() noexcept { return deleteButton; }
        GlassButton& getSaveAsButton() noexcept { return saveAsButton; }
        GlassButton& getLoadButton() noexcept { return loadButton; }
        GlassButton& getKeepOpenButton() noexcept { return keepOpenButton; }

        /** Longest search text the box takes, in characters. */
        static constexpr int maxSearchLength = 100;

        /** Longest tooltip text, in characters: a description read from a hand-edited file may
            be of any length, and its tip must stay well inside the browser. */
        static constexpr int maxTooltipLength = 280;

    private:
        void updateButtons();
        bool isKeepOpen() const;
        void closeBrowser();
        int listMaximum() const;
        int tabMaximum() const;
        bool inStarCell (juce::Point<int> point, int row) const;
        void showRowMenu (const Item& item);
        void paintTabs (juce::Graphics&);
        void paintRows (juce::Graphics&, const std::vector<Item>& visible);
        void paintFooter (juce::Graphics&);

        Callbacks callbacks;
        std::vector<Item> items;
        juce::StringArray tabs;
        juce::StringArray favourites;
        juce::String filter { "All" };
        juce::String selectionKey;
        juce::TextEditor searchBox;
        GlassButton factoryButton { "FACTORY", false };
        GlassButton userButton { "USER", false };
        GlassButton deleteButton { "DELETE", false };
        GlassButton saveAsButton { "SAVE AS...", false };
        GlassButton loadButton { "LOAD", true };
        GlassButton keepOpenButton { "KEEP OPEN", false };
        bool showFactory = true;
        bool showUser = true;
        bool firstLayoutDone = false;
        int listScroll = 0;
        int tabScroll = 0;
        int hoverTab = -1;
        int hoverRow = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
    };
}
