#pragma once

#include <juce_core/juce_core.h>

/** The preset lists kept in the settings store and shared by every instance and both plug-in
    formats: recently loaded presets, favourites and hidden factory presets, plus the switch that
    shows hidden presets anyway. Nothing is cached: every call reads the store afresh and every
    change is written back at once. Message thread. */
namespace sundrel::presets
{

    /** "U:" + name for a user preset, "F:" + name for a factory preset. Compared exactly. */
    juce::String presetKey (bool isUser, const juce::String& name);

    /** A list stored as its entries joined by line feeds (a carriage return before a line feed
        belongs to the break); empty and blank-only entries, entries holding a control character (a
        lone carriage return included) and, in "favourites" and "recentPresets", entries that are no
        preset key are dropped. */
    juce::StringArray readList (const juce::String& settingsKey);

    /** Stores the entries joined by line feeds and saves the store now; entries that could not be
        read back as themselves (empty, blank, holding a control character) are left out. */
    void writeList (const juce::String& settingsKey, const juce::StringArray& entries);

    juce::StringArray getRecent();
    juce::StringArray getFavourites();
    juce::StringArray getHidden();

    /** Stores the keys in their order, without empty keys and without repeats. */
    void setFavourites (const juce::StringArray& keys);

    /** Puts the preset's key at the front of the recent list (no repeats, at most 10 entries). */
    void addRecent (bool isUser, const juce::String& name);

    /** Replaces the first occurrence of oldKey in the list by newKey, or removes it when newKey is
        empty or already listed. A list without oldKey is left unwritten. */
    void replaceInLists (const juce::String& settingsKey, const juce::String& oldKey, const juce::String& newKey);

    /** Hides or shows a factory preset by name; "Init" and names that are no factory preset are
        ignored. */
    void setFactoryHidden (const juce::String& factoryName, bool hide);

    bool getShowHidden();
    void setShowHidden (bool show);

} // namespace sundrel::presets
