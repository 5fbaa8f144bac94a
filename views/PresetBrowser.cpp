/*
 * Implements the preset browser: pure filtering and tab-building helpers, key-based selection,
 * pixel geometry, mouse and keyboard handling, the row menu, and the delete and rename dialogs.
 * refresh() pulls items and favourites from the callbacks and rebuilds the tabs. visibleItems()
 * then re-filters those items on every call by tab, search text and the two switches. Input
 * handlers map a point to a list index through rowAt(), select by key, and call loadCurrent(),
 * which hands a copy of the item to callbacks.load. Any callback may refresh or destroy the
 * browser, so every path that touches the browser after a callback checks a SafePointer first.
 */
#include "views/PresetBrowser.h"

#include "ui/kit/Dialogs.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Looks.h"
#include "ui/kit/MenuRows.h"
#include "ui/kit/Palette.h"
#include "views/PlainText.h"

namespace zarn
{
    namespace
    {
        // The grid: tabs from y 108 in steps of 31 left of x 250, rows from y 140 in steps of 40
        // from x 262, the list ending 38 pixels before the right edge.
        constexpr int tabX = 28, tabTop = 108, tabStep = 31, tabWidth = 210, tabHeight = 29;
        // Wheel events left of this x scroll the tab column and those right of it scroll the list;
        // the tabs end at 28 + 210 = 238.
        constexpr int splitX = 250;
        // Rows are 38 pixels tall on a 40-pixel step, so a 2-pixel gap lies between them, and
        // rowAt() treats that gap as no row.
        constexpr int rowX = 262, rowTop = 140, rowStep = 40, rowHeight = 38;
        // The leftmost 34 pixels of each row are the star cell: a click there toggles the
        // favourite instead of loading.
        constexpr int starWidth = 34;
    }

    //==============================================================================
    PresetBrowser::PresetBrowser (Callbacks callbacksToUse)
        : callbacks (std::move (callbacksToUse))
    {
        styleTextField (searchBox, "Search presets, tags, descriptions...", true);
        // setFont covers text typed later and applyFontToAllText restyles what the box already
        // holds, so both are set.
        const auto searchFont = font (1, 17.0f, 0.02f);
        searchBox.setFont (searchFont);
        searchBox.applyFontToAllText (searchFont);
        searchBox.setTextToShowWhenEmpty ("Search presets, tags, descriptions...", ink7Tint.withAlpha ((juce::uint8) 0xbf));
        // Caps the search text at 100 characters with no restriction on which characters are
        // allowed.
        searchBox.setInputRestrictions (maxSearchLength);
        // The listener feeds textEditorTextChanged and textEditorEscapeKeyPressed; the destructor
        // removes it.
        searchBox.addListener (this);
        addAndMakeVisible (searchBox);

        factoryButton.onClick = [this] {
            // The two switches can never both be off. With both lit, a click turns FACTORY off;
            // with only FACTORY lit, !(true && false) keeps it lit; with it off, the click turns
            // it back on.
            showFactory = ! (showFactory && showUser);
            listScroll = 0;
            updateButtons();
        };

        userButton.onClick = [this] {
            // Mirrors the FACTORY rule, so turning off the only lit switch leaves it lit.
            showUser = ! (showUser && showFactory);
            listScroll = 0;
            updateButtons();
        };

        deleteButton.onClick = [this] {
            // Only a user preset can be deleted; remove() asks for confirmation before anything
            // changes.
            if (const auto* item = currentItem(); item != nullptr && item->isUser)
                remove (*item);
        };

        saveAsButton.onClick = [this] {
            if (callbacks.saveAs != nullptr)
                callbacks.saveAs();
        };

        loadButton.onClick = [this] {
            // The load callback may lead the owner to destroy the browser, so the pointer is
            // checked before asking it to close.
            juce::Component::SafePointer<PresetBrowser> self (this);
            loadCurrent();

            if (self != nullptr)
                closeBrowser();
        };

        keepOpenButton.onClick = [this] {
            if (callbacks.setKeepOpen != nullptr)
                callbacks.setKeepOpen (! isKeepOpen());

            // The light is re-read through the keepOpen callback rather than set from the toggled
            // value, so it shows what the owner actually stored.
            keepOpenButton.setLit (isKeepOpen());
        };

        keepOpenButton.setLit (isKeepOpen());

        factoryButton.setTooltip (juce::String::fromUTF8 ("FACTORY \xc2\xb7 Show the factory presets."));
        userButton.setTooltip (juce::String::fromUTF8 ("USER \xc2\xb7 Show your own presets."));
        deleteButton.setTooltip (juce::String::fromUTF8 ("DELETE \xc2\xb7 Move the selected user preset to the trash."));
        saveAsButton.setTooltip (juce::String::fromUTF8 ("SAVE AS \xc2\xb7 Save the current settings as a new user preset."));
        loadButton.setTooltip (juce::String::fromUTF8 ("LOAD \xc2\xb7 Load the selected preset and close the list."));
        keepOpenButton.setTooltip (juce::String::fromUTF8 ("KEEP OPEN \xc2\xb7 On: a click loads the preset and the list stays open, "
                                                           "the arrow keys load as you go. Off: a click loads it and closes the list."));

        for (auto* button : { &factoryButton, &userButton, &deleteButton, &saveAsButton, &loadButton })
            addAndMakeVisible (*button);

        // KEEP OPEN starts hidden and appears only when the owner can store the setting.
        addChildComponent (keepOpenButton);
        keepOpenButton.setVisible (callbacks.setKeepOpen != nullptr);

        // Focus is needed so keyPressed receives the arrow, Return and Escape keys.
        setWantsKeyboardFocus (true);

        // The loaded preset's key is read once here, so the browser opens with that preset
        // selected.
        if (callbacks.currentKey != nullptr)
            selectionKey = callbacks.currentKey();

        // Fills the items and tabs before the first layout, which then scrolls to the selection.
        refresh();
    }

    PresetBrowser::~PresetBrowser()
    {
        searchBox.removeListener (this);
    }

    //==============================================================================
    juce::String PresetBrowser::keyOf (const Item& item)
    {
        // A user and a factory preset with the same name get distinct keys, for example "U:Pad"
        // and "F:Pad".
        return (item.isUser ? "U:" : "F:") + item.name;
    }

    juce::StringArray PresetBrowser::searchTokens (const juce::String& text)
    {
        juce::StringArray tokens;

        // For example, " #Bass  warm " gives "Bass" and "warm"; a lone "#" becomes empty and is
        // dropped.
        for (const auto& part : juce::StringArray::fromTokens (text.trim(), " ", {}))
        {
            const auto token = part.removeCharacters ("#").trim();

            if (token.isNotEmpty())
                tokens.add (token);
        }

        return tokens;
    }

    std::vector<PresetBrowser::Item> PresetBrowser::filterItems (const std::vector<Item>& items, const juce::String& tab,
                                                                 const juce::String& searchText,
                                                                 const juce::StringArray& favouriteKeys,
                                                                 const juce::StringArray& recentKeys)
    {
        const auto tokens = searchTokens (searchText);
        std::vector<Item> result;

        if (tab == "Recent")
        {
            // The outer loop runs over the recent keys, so rows come out newest first. Keys with
            // no matching item are skipped, and a key listed twice yields its row twice.
            for (const auto& key : recentKeys)
                for (const auto& item : items)
                    if (keyOf (item) == key && item.matches (tokens))
                        result.push_back (item);

            return result;
        }

        // The fixed tab names are tested first; any other tab name is an exact category match.
        const auto belongs = [&] (const Item& item) {
            if (tab == "All") return true;
            if (tab == "Favourites") return favouriteKeys.contains (keyOf (item));
            if (tab == "Quick Start") return item.quickStartIndex >= 0;
            if (tab == "User") return item.isUser;
            return item.category == tab;
        };

        for (const auto& item : items)
            if (belongs (item) && item.matches (tokens))
                result.push_back (item);

        if (tab == "Quick Start")
            std::stable_sort (result.begin(), result.end(), [] (const Item& a, const Item& b) { return a.quickStartIndex < b.quickStartIndex; });

        return result;
    }

    juce::StringArray PresetBrowser::buildTabs (const std::vector<Item>& items, const juce::StringArray& categories,
                                                bool hasQuickStart)
    {
        // Example: categories {"Bass", "User"} with factory items in "Pad" and "Init" give All,
        // Favourites, Recent, Bass, Pad, User.
        juce::StringArray result { "All", "Favourites", "Recent" };

        if (hasQuickStart)
            result.add ("Quick Start");

        for (const auto& category : categories)
            if (! result.contains (category))
                result.add (category);

        // Adds factory categories not listed above, in first-seen order, skipping empty ones and
        // "Init".
        for (const auto& item : items)
            if (! item.isUser && item.category.isNotEmpty() && item.category != "Init" && ! result.contains (item.category))
                result.add (item.category);

        // Moving "User" to the end ensures it appears once and always last, even when a category
        // list names it.
        result.removeString ("User");
        result.add ("User");
        return result;
    }

    juce::String PresetBrowser::tagLine (const Item& item)
    {
        juce::StringArray parts;

        // Tags {" Warm ", "", "Bass"} give "#warm #bass".
        for (const auto& tag : item.tags)
            if (const auto trimmed = tag.trim(); trimmed.isNotEmpty())
                parts.add ("#" + trimmed.toLowerCase());

        return parts.joinIntoString (" ");
    }

    std::vector<PresetBrowser::Item> PresetBrowser::visibleItems() const
    {
        // The recent list is fetched on every call, and visibleItems runs for each hit test,
        // scroll limit and tooltip.
        const auto recent = callbacks.recent != nullptr ? callbacks.recent() : juce::StringArray();
        auto result = filterItems (items, filter, searchBox.getText(), favourites, recent);

        // The switches are applied after the tab filter, so they also thin out Recent and
        // Favourites.
        result.erase (std::remove_if (result.begin(), result.end(), [this] (const Item& item) { return item.isUser ? ! showUser : ! showFactory; }),
                      result.end());
        return result;
    }

    int PresetBrowser::countFor (const juce::String& tab) const
    {
        const auto recent = callbacks.recent != nullptr ? callbacks.recent() : juce::StringArray();
        // Counts ignore both the search text and the FACTORY and USER switches.
        return (int) filterItems (items, tab, {}, favourites, recent).size();
    }

    const PresetBrowser::Item* PresetBrowser::currentItem() const
    {
        // Searches all items, not just the visible ones, so a selection hidden by a filter can
        // still be loaded or deleted. The pointer points into items and is valid only until the
        // next refresh.
        for (const auto& item : items)
            if (keyOf (item) == selectionKey)
                return &item;

        return nullptr;
    }

    //==============================================================================
    void PresetBrowser::refresh()
    {
        items = callbacks.items != nullptr ? callbacks.items() : std::vector<Item>();
        favourites = callbacks.favourites != nullptr ? callbacks.favourites() : juce::StringArray();
        tabs = buildTabs (items, callbacks.categories, callbacks.hasQuickStart);

        // The active tab can vanish when its category loses all its items; the browser then falls
        // back to All.
        if (! tabs.contains (filter))
            filter = "All";

        // Clamps the scroll to the new list length, which may have shrunk.
        listScroll = juce::jlimit (0, listMaximum(), listScroll);
        updateButtons();
    }

    void PresetBrowser::updateButtons()
    {
        factoryButton.setLit (showFactory);
        userButton.setLit (showUser);

        const auto* item = currentItem();
        deleteButton.setEnabled (item != nullptr && item->isUser);
        // LOAD stays enabled whenever a selection exists, even when it is scrolled out of view or
        // filtered away.
        loadButton.setEnabled (item != nullptr);

        factoryButton.repaint();
        userButton.repaint();
        repaint();
    }

    void PresetBrowser::select (const Item& item)
    {
        setSelectionKey (keyOf (item));
    }

    void PresetBrowser::setSelectionKey (const juce::String& key)
    {
        selectionKey = key;
        updateButtons();
    }

    void PresetBrowser::loadCurrent()
    {
        const auto* item = currentItem();

        if (item == nullptr || callbacks.load == nullptr)
            return;

        // The item is copied because the pointer points into items, and a refresh during the load
        // callback would replace that vector.
        const auto copy = *item;
        juce::Component::SafePointer<PresetBrowser> self (this);
        callbacks.load (copy);

        if (self != nullptr)
            repaint();
    }

    void PresetBrowser::toggleFavourite (const Item& item)
    {
        const auto key = keyOf (item);

        // The local list changes first and the whole list is then pushed to the owner.
        if (favourites.contains (key))
            favourites.removeString (key);
        else
            favourites.add (key);

        if (callbacks.setFavourites != nullptr)
            callbacks.setFavourites (favourites);

        repaint();
    }

    void PresetBrowser::setFilter (const juce::String& tab)
    {
        // Unknown tab names are ignored; the tab scroll is left for resized() to adjust.
        if (! tabs.contains (tab))
            return;

        filter = tab;
        listScroll = 0;
        repaint();
    }

    void PresetBrowser::setShowFactory (bool show)
    {
        // Turning FACTORY off while USER is off leaves FACTORY on.
        showFactory = show || ! showUser;
        listScroll = 0;
        updateButtons();
    }

    void PresetBrowser::setShowUser (bool show)
    {
        showUser = show || ! showFactory;
        listScroll = 0;
        updateButtons();
    }

    bool PresetBrowser::isKeepOpen() const
    {
        // Without a keepOpen callback, KEEP OPEN counts as off, so a click load closes the
        // browser.
        return callbacks.keepOpen != nullptr && callbacks.keepOpen();
    }

    void PresetBrowser::closeBrowser()
    {
        if (callbacks.close != nullptr)
            callbacks.close();
    }

    //==============================================================================
    int PresetBrowser::tabRowCount() const
    {
        // Example: at height 420, (420 - 180) / 31 = 7.7, so 7 tabs show; at least 1 always does.
        return juce::jmax (1, (int) ((getHeight() - 180) / (double) tabStep));
    }

    int PresetBrowser::rowCount() const
    {
        // Example: at height 420, (420 - 212) / 40 = 5.2, so 5 rows show.
        return juce::jmax (1, (int) ((getHeight() - 212) / (double) rowStep));
    }

    int PresetBrowser::listMaximum() const
    {
        // Example: with 12 visible items and 5 rows the largest scroll is 7; with fewer items than
        // rows it is 0.
        return juce::jmax (0, (int) visibleItems().size() - rowCount());
    }

    int PresetBrowser::tabMaximum() const
    {
        return juce::jmax (0, tabs.size() - tabRowCount());
    }

    juce::Rectangle<int> PresetBrowser::tabBounds (int tabIndex) const
    {
        // Tabs scrolled out of view get an empty rectangle, so contains() never hits them.
        if (tabIndex < 0 || tabIndex >= tabs.size() || tabIndex < tabScroll || tabIndex >= tabScroll + tabRowCount())
            return {};

        return { tabX, tabTop + tabStep * (tabIndex - tabScroll), tabWidth, tabHeight };
    }

    juce::Rectangle<int> PresetBrowser::rowBounds (int visibleRow) const
    {
        // Starts at x 262 and is getWidth() - 300 wide, so it ends at getWidth() - 38, the same
        // right edge rowAt() uses.
        return { rowX, rowTop + rowStep * visibleRow, getWidth() - 300, rowHeight };
    }

    int PresetBrowser::rowAt (juce::Point<int> point) const
    {
        const auto count = (int) visibleItems().size();

        // Only slots that hold an item count. Slot 0 covers y 140 to 177 and slot 1 starts at 180.
        for (int r = 0; r < rowCount() && listScroll + r < count; ++r)
            if (point.x >= rowX && point.x < getWidth() - 38 && point.y >= rowTop + rowStep * r && point.y < rowTop + rowHeight + rowStep * r)
                return listScroll + r;

        return -1;
    }

    bool PresetBrowser::inStarCell (juce::Point<int> point, int row) const
    {
        // The list index becomes an on-screen slot by subtracting listScroll, and the cell narrows
        // when the browser is narrower than 334 pixels.
        const auto top = rowTop + rowStep * (row - listScroll);
        return point.x >= rowX && point.x < rowX + juce::jmin (starWidth, getWidth() - 300)
               && point.y >= top && point.y < top + rowHeight;
    }

    //==============================================================================
    void PresetBrowser::resized()
    {
        const auto w = getWidth(), h = getHeight();

        // Lays out from the right edge. At width 960: USER at x 840, FACTORY at 740, and the
        // search box from 28 with width 696, leaving 16 pixels before FACTORY.
        userButton.setBounds (w - 120, 58, 92, 34);
        factoryButton.setBounds (userButton.getX() - 100, 58, 92, 34);
        searchBox.setBounds (28, 58, factoryButton.getX() - 44, 34);

        // The footer also runs right to left: LOAD, SAVE AS, DELETE, then KEEP OPEN.
        loadButton.setBounds (w - 138, h - 50, 110, 36);
        saveAsButton.setBounds (loadButton.getX() - 134, h - 50, 124, 36);
        deleteButton.setBounds (saveAsButton.getX() - 110, h - 50, 100, 36);
        keepOpenButton.setBounds (deleteButton.getX() - 134, h - 50, 124, 36);

        // Only on the first layout with a real height does the list scroll so the selection sits
        // in the third row (index - 2), so later resizes do not jump.
        if (! firstLayoutDone && h > 0)
        {
            firstLayoutDone = true;
            const auto visible = visibleItems();

            for (size_t i = 0; i < visible.size(); ++i)
                if (keyOf (visible[i]) == selectionKey)
                    listScroll = (int) i - 2;
        }

        // Clamps the scroll; a selection at index 0 or 1 gives a negative value, which becomes 0
        // here.
        listScroll = listScroll < 0 ? 0 : juce::jmin (listScroll, listMaximum());

        if (const auto active = tabs.indexOf (filter); active >= 0)
            tabScroll = juce::jlimit (juce::jmax (0, active - tabRowCount() + 1), active, tabScroll);

        tabScroll = juce::jlimit (0, tabMaximum(), tabScroll);
    }

    //==============================================================================
    void PresetBrowser::textEditorTextChanged (juce::TextEditor&)
    {
        // New search text always starts the list from the top.
        listScroll = 0;
        repaint();
    }

    void PresetBrowser::textEditorEscapeKeyPressed (juce::TextEditor&)
    {
        // Escape in the search box closes the browser, as it does in keyPressed.
        closeBrowser();
    }

    //==============================================================================
    void PresetBrowser::mouseMove (const juce::MouseEvent& e)
    {
        const auto point = e.getPosition();
        auto newTab = -1;

        for (int i = 0; i < tabs.size(); ++i)
            if (tabBounds (i).contains (point))
                newTab = i;

        const auto row = rowAt (point);
        // hoverRow holds an on-screen slot, not a list index; getTooltip adds listScroll back.
        const auto newRow = row < 0 ? -1 : row - listScroll;

        // Repaints only when the hover target changes, not on every move.
        if (newTab != hoverTab || newRow != hoverRow)
        {
            hoverTab = newTab;
            hoverRow = newRow;
            repaint();
        }
    }

    void PresetBrowser::mouseExit (const juce::MouseEvent&)
    {
        hoverTab = -1;
        hoverRow = -1;
        repaint();
    }

    void PresetBrowser::mouseDown (const juce::MouseEvent& e)
    {
        const auto point = e.getPosition();

        for (int i = 0; i < tabs.size(); ++i)
        {
            // Tabs are tested before rows, so a click in the tab column never reaches the list.
            if (tabBounds (i).contains (point))
            {
                setFilter (tabs[i]);
                return;
            }
        }

        const auto row = rowAt (point);

        if (row < 0)
            return;

        // Taken by value because select and load may refresh, replacing the items.
        const auto item = visibleItems()[(size_t) row];

        if (e.mods.isRightButtonDown())
        {
            // A right click selects and opens the menu without loading anything.
            select (item);
            showRowMenu (item);
            return;
        }

        if (inStarCell (point, row))
        {
            // The star toggles the favourite without changing the selection or loading.
            toggleFavourite (item);
            return;
        }

        // A plain click selects and loads; the browser then closes unless KEEP OPEN is on. The
        // SafePointer covers a load that destroys it.
        juce::Component::SafePointer<PresetBrowser> self (this);
        select (item);
        loadCurrent();

        if (self != nullptr && ! isKeepOpen())
            closeBrowser();
    }

    void PresetBrowser::mouseDoubleClick (const juce::MouseEvent& e)
    {
        const auto point = e.getPosition();
        const auto row = rowAt (point);

        if (row < 0 || e.mods.isRightButtonDown() || inStarCell (point, row))
            return;

        // The first click of a double click has already loaded, and closed unless KEEP OPEN is on,
        // so only the keep-open case is left to close here.
        if (isKeepOpen())
            closeBrowser();
    }

    void PresetBrowser::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        // Each wheel event moves one row or tab whatever its size; a negative deltaY moves down
        // the list, and a zero deltaY counts as upward.
        const auto step = wheel.deltaY < 0.0f ? 1 : -1;

        if (e.getPosition().x < splitX)
            tabScroll = juce::jlimit (0, tabMaximum(), tabScroll + step);
        else
            listScroll = juce::jlimit (0, listMaximum(), listScroll + step);

        repaint();
    }

    bool PresetBrowser::keyPressed (const juce::KeyPress& key)
    {
        const auto plain = ! (key.getModifiers().isShiftDown() || key.getModifiers().isCtrlDown()
                              || key.getModifiers().isAltDown());

        // Escape is handled only without modifiers and only when the owner provides close;
        // otherwise the key passes on.
        if (plain && key.isKeyCode (juce::KeyPress::escapeKey) && callbacks.close != nullptr)
        {
            callbacks.close();
            return true;
        }

        const auto visible = visibleItems();
        const auto count = (int) visible.size();

        if (count == 0 || ! plain)
            return false;

        // count means the selection is not among the visible rows; Up or Down then selects the
        // first row.
        auto i = count;

        for (int k = 0; k < count; ++k)
        {
            if (keyOf (visible[(size_t) k]) == selectionKey)
            {
                i = k;
                break;
            }
        }

        const auto up = key.isKeyCode (juce::KeyPress::upKey);

        if (up || key.isKeyCode (juce::KeyPress::downKey))
        {
            // Clamped at both ends: with the selection at index 3, Down selects 4, and Down on the
            // last row stays there.
            const auto target = i < count ? juce::jlimit (0, count - 1, i + (up ? -1 : 1)) : 0;
            select (visible[(size_t) target]);

            juce::Component::SafePointer<PresetBrowser> self (this);

            if (isKeepOpen())
                loadCurrent();

            if (self == nullptr)
                return true;

            // Scrolls as little as needed to keep the target between the top and bottom visible
            // rows.
            listScroll = juce::jlimit (juce::jmax (0, target - rowCount() + 1), target, listScroll);
            repaint();
            return true;
        }

        if (key.isKeyCode (juce::KeyPress::returnKey))
        {
            juce::Component::SafePointer<PresetBrowser> self (this);
            // Return loads and closes whether or not KEEP OPEN is on.
            loadCurrent();

            if (self != nullptr)
                closeBrowser();

            return true;
        }

        return false;
    }

    juce::String PresetBrowser::getTooltip()
    {
        if (hoverRow < 0)
            return {};

        const auto visible = visibleItems();
        const auto index = (size_t) (hoverRow + listScroll);

        // The list may have shrunk since the hover was recorded, so the index is checked again.
        if (index >= visible.size())
            return {};

        // A hand-edited file may bring a description of any length or with line breaks: the tip
        // stays one paragraph of a few lines, so it always fits inside the browser.
        auto tip = oneLineText (visible[index].description).trim();

        if (tip.length() > maxTooltipLength)
            tip = tip.substring (0, maxTooltipLength - 1).trimEnd() + juce::String::fromUTF8 ("\xe2\x80\xa6");

        return tip;
    }

    //==============================================================================
    juce::PopupMenu PresetBrowser::rowMenu (const Item& item)
    {
        // Every action holds a safe pointer: the menu may outlive the browser (the editor closes
        // the overlay, or the host closes the editor, while the menu is open).
        const juce::Component::SafePointer<PresetBrowser> self (this);

        // Wraps each action so that it receives the live browser and a copy of the item, and does
        // nothing once the browser is gone.
        const auto action = [self, item] (auto&& run) {
            return [self, item, run] {
                if (auto* browser = self.getComponent())
                    run (*browser, item);
            };
        };

        juce::PopupMenu menu;
        menu.addSectionHeader (item.name);

        // The menu's Load calls the owner directly and never closes the browser; the right click
        // has already selected the row.
        menu.addItem (menuItem ("Load", {}, action ([] (PresetBrowser& b, const Item& i) {
                                    juce::Component::SafePointer<PresetBrowser> guard (&b);

                                    if (b.callbacks.load != nullptr)
                                        b.callbacks.load (i);

                                    if (guard != nullptr)
                                        guard->repaint();
                                })));

        // The label is chosen when the menu is built, from the favourite state at that moment.
        menu.addItem (menuItem (favourites.contains (keyOf (item)) ? "Remove from favourites" : "Add to favourites", {},
                                action ([] (PresetBrowser& b, const Item& i) { b.toggleFavourite (i); })));

        if (item.isUser)
        {
            menu.addSeparator();

            if (callbacks.editMeta != nullptr)
                menu.addItem (menuItem ("Edit category / tags...", {}, action ([] (PresetBrowser& b, const Item& i) {
                                            if (b.callbacks.editMeta != nullptr)
                                                b.callbacks.editMeta (i);
                                        })));

            menu.addItem (menuItem ("Rename...", {}, action ([] (PresetBrowser& b, const Item& i) { b.rename (i); })));
            menu.addItem (menuItem ("Delete...", {}, action ([] (PresetBrowser& b, const Item& i) { b.remove (i); })));

            if (callbacks.reveal != nullptr)
                menu.addItem (menuItem ("Show in folder", {}, action ([] (PresetBrowser& b, const Item& i) {
                                            if (b.callbacks.reveal != nullptr)
                                                b.callbacks.reveal (i);
                                        })));
        }
        else if (item.category != "Init" && callbacks.hide != nullptr)
        {
            menu.addSeparator();
            menu.addItem (menuItem (item.hidden ? "Unhide" : "Hide", {}, action ([] (PresetBrowser& b, const Item& i) {
                                        juce::Component::SafePointer<PresetBrowser> guard (&b);

                                        // Flips the item's hidden flag, then refresh re-reads the
                                        // items so the new state shows.
                                        if (b.callbacks.hide != nullptr)
                                            b.callbacks.hide (i, ! i.hidden);

                                        if (guard != nullptr)
                                            guard->refresh();
                                    })));
        }

        return menu;
    }

    void PresetBrowser::showRowMenu (const Item& item)
    {
        showMenu (rowMenu (item), juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                  sharedLookOf (*this));
    }

    void PresetBrowser::remove (const Item& item)
    {
        const auto look = sharedLookOf (*this);
        auto alert = makeAlert (this, look.get(), "Delete preset", "Move \"" + item.name + "\" to the trash?");
        // Only the Delete button returns 1; Cancel and Escape return 0, which deletes nothing.
        alert->addButton ("Delete", 1);
        alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

        // The alert gives the keyboard focus to its first button that takes it, and a focused
        // button answers Return: Return must never delete, so the focus goes to Cancel.
        alert->getButton ("Delete")->setWantsKeyboardFocus (false);

        showAlert (std::move (alert), look, [self = juce::Component::SafePointer<PresetBrowser> (this), item] (int result) {
            if (result != 1 || self == nullptr)
                return;

            if (self->callbacks.remove != nullptr)
                self->callbacks.remove (item);

            // Checked again because the remove callback may destroy the browser.
            if (self != nullptr)
                self->refresh();
        });
    }

    void PresetBrowser::rename (const Item& item)
    {
        const auto look = sharedLookOf (*this);
        auto alert = makeAlert (this, look.get(), "Rename preset", "New name:");
        alert->addTextEditor ("name", item.name, {});
        alert->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
        alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

        // The callback reads the typed name through this pointer and gets an empty name if the
        // window is already gone.
        const juce::Component::SafePointer<juce::AlertWindow> window (alert.get());

        showAlert (std::move (alert), look, [self = juce::Component::SafePointer<PresetBrowser> (this), window, item] (int result) {
            const auto newName = window != nullptr ? window->getTextEditorContents ("name").trim() : juce::String();

            // Does nothing when the dialog is cancelled, the name is empty or unchanged, or the
            // owner cannot rename.
            if (self == nullptr || result != 1 || newName.isEmpty() || newName == item.name
                || self->callbacks.rename == nullptr)
                return;

            const auto given = self->callbacks.rename (item, newName);

            if (self == nullptr)
                return;

            // The selection follows the renamed preset under the name the owner returned, which is
            // not always the typed one. An empty return leaves the selection as it was.
            if (given.isNotEmpty() && self->selectionKey == keyOf (item))
                self->selectionKey = "U:" + given;

            self->refresh();
        });

        // The alert hands the focus to its first button; the name is what the user came to
        // type, so its box takes the focus with the whole name selected.
        if (auto* box = window != nullptr ? window->getTextEditor ("name") : nullptr; box != nullptr && box->isShowing())
        {
            // Focus moves to the name box with its text selected, so typing replaces the whole
            // name.
            box->grabKeyboardFocus();
            box->selectAll();
        }
    }
}
