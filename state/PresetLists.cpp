#include "state/PresetLists.h"

#include "services/Settings.h"
#include "state/FactoryBank.h"

namespace sundrel::presets
{

    namespace keys = zarn::settings::keys;

    namespace
    {
        /** A stored list is its entries joined by line feeds: an entry holding a line break (or any
            other control character, which a file name from outside may carry) could never be read
            back as itself, and never found again to be moved or removed. Such entries are kept out. */
        bool isStorableEntry (const juce::String& entry)
        {
            for (auto p = entry.getCharPointer(); ! p.isEmpty(); ++p)
                if (*p < 0x20 || *p == 0x7f)
                    return false;

            return entry.trim().isNotEmpty();
        }

        juce::StringArray storableOnly (const juce::StringArray& entries)
        {
            juce::StringArray kept;

            for (const auto& entry : entries)
                if (isStorableEntry (entry))
                    kept.add (entry);

            return kept;
        }
    }

    juce::String presetKey (bool isUser, const juce::String& name)
    {
        return (isUser ? "U:" : "F:") + name;
    }

    juce::StringArray readList (const juce::String& settingsKey)
    {
        // Entries are joined by line feeds (a carriage return before one belongs to the break). An
        // older version stored names holding other line breaks whole, so a lone carriage return is
        // part of an entry, never a break: such an entry, and the piece of one that a line feed
        // inside it left without its "U:" or "F:", would show as presets nobody put there.
        juce::StringArray lines;
        lines.addTokens (zarn::settings::get()->getValue (settingsKey, {}), "\n", {});

        const auto holdsKeys = settingsKey == keys::favourites || settingsKey == keys::recentPresets;
        juce::StringArray entries;

        for (auto line : lines)
        {
            if (line.endsWithChar ('\r'))
                line = line.dropLastCharacters (1);

            if (holdsKeys && ! (line.startsWith ("U:") || line.startsWith ("F:")))
                continue;

            entries.add (line);
        }

        return storableOnly (entries);
    }

    void writeList (const juce::String& settingsKey, const juce::StringArray& entries)
    {
        zarn::settings::write (settingsKey, storableOnly (entries).joinIntoString ("\n"));
    }

    juce::StringArray getRecent() { return readList (keys::recentPresets); }
    juce::StringArray getFavourites() { return readList (keys::favourites); }
    juce::StringArray getHidden() { return readList (keys::hiddenPresets); }

    void setFavourites (const juce::StringArray& keysToStore)
    {
        juce::StringArray unique;
        for (const auto& key : keysToStore)
            if (key.isNotEmpty() && ! unique.contains (key))
                unique.add (key);

        writeList (keys::favourites, unique);
    }

    void addRecent (bool isUser, const juce::String& name)
    {
        const auto key = presetKey (isUser, name);
        auto recent = getRecent();
        recent.removeString (key);
        recent.insert (0, key);

        while (recent.size() > 10)
            recent.remove (recent.size() - 1);

        writeList (keys::recentPresets, recent);
    }

    void replaceInLists (const juce::String& settingsKey, const juce::String& oldKey, const juce::String& newKey)
    {
        auto list = readList (settingsKey);
        const auto at = list.indexOf (oldKey);

        if (at < 0)
            return;

        if (newKey.isNotEmpty() && ! list.contains (newKey))
            list.set (at, newKey);
        else
            list.remove (at);

        writeList (settingsKey, list);
    }

    void setFactoryHidden (const juce::String& factoryName, bool hide)
    {
        if (factoryName == "Init" || factoryIndexOf (factoryName) < 0)
            return;

        auto hidden = getHidden();

        if (hide)
        {
            if (! hidden.contains (factoryName))
                hidden.add (factoryName);
        }
        else
        {
            hidden.removeString (factoryName);
        }

        writeList (keys::hiddenPresets, hidden);
    }

    bool getShowHidden() { return keys::showHiddenPresets.read(); }
    void setShowHidden (bool show) { keys::showHiddenPresets.write (show); }

} // namespace sundrel::presets
