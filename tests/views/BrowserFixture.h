/*
 * Builds preset-browser items for the view tests, and a Recorder that hands the browser a full set
 * of callbacks. makeItem fills an Item with a fixed summary and mode. sampleItems gives ten items
 * in library order: Init and six more factory presets, then three user presets. Recorder's
 * callbacks read its lists and flags and log every request, so a test can both steer the browser
 * and check what it asked for. The callbacks capture this, so a Recorder must outlive the browser
 * and stay at one address while they are in use.
 */
#pragma once

// A preset browser over a small, fixed item list, with every callback recorded.

#include "tests/support/StringPrinting.h"
#include "views/PresetBrowser.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvin_test
{
    using Item = zarn::PresetBrowser::Item;

    // quickStart -1 and hidden false are the defaults. Every item gets the summary '1/8 D' and
    // mode TAPE, so items differ only in the fields passed in.
    inline Item makeItem (bool isUser, int index, const char* name, const char* category,
                          juce::StringArray tags = {}, const char* description = "", int quickStart = -1,
                          bool hidden = false)
    {
        Item item;
        item.isUser = isUser;
        item.index = index;
        item.name = name;
        item.category = category;
        item.tags = std::move (tags);
        item.description = description;
        item.quickStartIndex = quickStart;
        item.hidden = hidden;
        item.summary = "1/8 D";
        item.modeName = "TAPE";
        return item;
    }

    /** Init, six factory presets (one in a category the list does not name, one hidden) and
        three user presets; library order. */
    inline std::vector<Item> sampleItems()
    {
        // Oddball's category 'Experimental' is not in the Recorder's category list, and Dark Hall
        // is the hidden item. Tape Slap, Cloud and Reverse Swell carry quick-start indices 1, 0
        // and 2, out of list order. Tag case is mixed: 'Tape' here, 'tape' on the user preset dub.
        return {
            makeItem (false, 0, "Init", "Init", { "default", "init" }, "Every control at its default."),
            makeItem (false, 1, "Tape Slap", "Vocals", { "Tape", "slap" }, "Short tape slap.", 1),
            makeItem (false, 2, "Vocal Wash", "Vocals", { "vocal", "wash" }, "A warm wash behind the voice."),
            makeItem (false, 3, "Cloud", "Ambient", { "cloud" }, "Repeats melt into a cloud.", 0),
            makeItem (false, 4, "Dark Hall", "Spaces", { "hall" }, "", -1, true),
            makeItem (false, 5, "Oddball", "Experimental", {}, "Out there."),
            makeItem (false, 6, "Reverse Swell", "Ambient", { "reverse" }, "Backwards.", 2),
            makeItem (true, 0, "My Vocal", "Vocals", { "mine" }, "My voice."),
            makeItem (true, 1, "dub", "User", { "dub", "tape" }),
            makeItem (true, 2, "Lead 2", "User"),
        };
    }

    /** What the browser's callbacks were asked to do. */
    struct Recorder
    {
        std::vector<Item> items = sampleItems();
        // 'U:dub' matches the user item dub. recent also holds 'F:Gone', a key that no item has.
        juce::StringArray favourites { "F:Cloud", "U:dub" };
        juce::StringArray recent { "U:dub", "F:Gone", "F:Tape Slap" };
        juce::String currentKey;
        bool keepOpen = false;

        juce::StringArray loads;
        std::vector<juce::StringArray> storedFavourites;
        int closes = 0, saveAs = 0;
        std::vector<bool> keepOpenWrites;
        juce::StringArray edits, reveals;
        juce::StringArray hides;

        zarn::PresetBrowser::Callbacks callbacks()
        {
            zarn::PresetBrowser::Callbacks c;
            c.items = [this] { return items; };
            c.categories = { "Vocals", "Ambient", "Spaces" };
            c.hasQuickStart = true;
            c.chipLabel = "MODE";
            c.favourites = [this] { return favourites; };
            // Logs each list it is given and also stores it, so later favourites() calls return
            // what was set; setKeepOpen below works the same way.
            c.setFavourites = [this] (const juce::StringArray& list) {
                storedFavourites.push_back (list);
                favourites = list;
            };
            c.currentKey = [this] { return currentKey; };
            // Loads are logged as keys from keyOf, so a test can tell a factory item from a user
            // item with the same name.
            c.load = [this] (const Item& item) { loads.add (zarn::PresetBrowser::keyOf (item)); };
            c.editMeta = [this] (const Item& item) { edits.add (item.name); };
            c.reveal = [this] (const Item& item) { reveals.add (item.name); };
            c.hide = [this] (const Item& item, bool hide) { hides.add ((hide ? "hide " : "unhide ") + item.name); };
            c.recent = [this] { return recent; };
            c.saveAs = [this] { ++saveAs; };
            c.close = [this] { ++closes; };
            c.keepOpen = [this] { return keepOpen; };
            c.setKeepOpen = [this] (bool on) { keepOpenWrites.push_back (on); keepOpen = on; };
            return c;
        }
    };

    /** The names of items, for comparing lists. */
    inline juce::StringArray namesOf (const std::vector<Item>& items)
    {
        juce::StringArray names;

        for (const auto& item : items)
            names.add (item.name);

        return names;
    }
}
