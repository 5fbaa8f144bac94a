/*
 * Builds the preset list that the browser and the quick start show: the factory presets first,
 * with hidden ones skipped unless the show-hidden switch is on, each with its values resolved
 * against the processor's parameter tree, then the user preset files. User entries live in one
 * process-wide cache keyed by the address of the library's record, and each call keeps only the
 * entries it listed again. toBrowserItems copies entries into browser rows, and summaryLine and
 * modeName turn an entry's values into row text, using fixed fallbacks for parameters an entry
 * lacks.
 */
#include "state/PresetListItems.h"

#include "engine/EngineSettings.h"
#include "engine/ParameterIds.h"
#include "state/FactoryBank.h"
#include "state/PresetFile.h"
#include "state/PresetLists.h"
#include "state/PresetValues.h"
#include "state/UserPresetLibrary.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

namespace sundrel::presets
{

    using morvin::idText;
    using morvin::Param;

    namespace
    {
        // Nearest whole number, halves to the even neighbour (as choice parameters are read).
        int rounded (float value) { return morvin::choiceIndex (value); }

        // Put between the parts of the line summaryLine builds.
        const juce::String separator = juce::String::fromUTF8 (" \xc2\xb7 ");

        /** A user preset's entry, kept with the record it was built from (which keeps the record's
            address from being reused while the entry is kept). */
        struct CachedUserEntry
        {
            std::shared_ptr<const PresetInfo> preset;
            ListEntry entry;
        };

        // The mutex is held for the whole user-file pass of listEntries, so two calls never swap
        // the map under each other.
        struct UserEntryCache
        {
            std::mutex lock;
            std::unordered_map<const PresetInfo*, CachedUserEntry> entries;
        };

        // A function-local static: built on first use and shared by every processor in the
        // process.
        UserEntryCache& userEntryCache()
        {
            static UserEntryCache cache;
            return cache;
        }
    }

    float ListEntry::valueOr (const juce::String& parameterId, float fallback) const
    {
        // Null when the id is absent; a present value is read as a double, then narrowed to float.
        if (const auto* v = values.getVarPointer (juce::Identifier (parameterId)))
            return static_cast<float> (static_cast<double> (*v));

        return fallback;
    }

    std::vector<ListEntry> listEntries (juce::AudioProcessorValueTreeState& tree)
    {
        const auto hiddenNames = getHidden();
        const auto showHidden = getShowHidden();
        const auto& tiles = quickStartTiles();
        const auto& list = factoryList();

        std::vector<ListEntry> entries;

        // The index is the factory list position and is kept when hidden presets are skipped, so
        // indices can have gaps.
        for (size_t i = 0; i < list.size(); ++i)
        {
            const auto& preset = list[i];
            const auto hidden = hiddenNames.contains (preset.name);

            if (hidden && ! showHidden)
                continue;

            ListEntry e;
            e.isUser = false;
            e.index = static_cast<int> (i);
            e.name = preset.name;
            e.category = preset.category;
            e.description = preset.description;
            e.tags = preset.tags;
            e.hidden = hidden;

            // No break: if two tiles carry the same name, the last tile's index wins.
            for (size_t t = 0; t < tiles.size(); ++t)
                if (tiles[t].name == preset.name)
                    e.quickStartIndex = static_cast<int> (t);

            e.values = resolveValues (tree, valuesOf (preset));
            entries.push_back (std::move (e));
        }

        // A user preset's entry is built once per version of its file: the library hands out the
        // same record while the file is unchanged. Its resolved values depend only on the parameter
        // layout, which every processor shares.
        auto& cache = userEntryCache();
        const std::lock_guard<std::mutex> guard (cache.lock);
        // Holds only the records listed in this call; replacing the cache with it at the end drops
        // entries whose files are gone or changed.
        std::unordered_map<const PresetInfo*, CachedUserEntry> kept;

        const auto files = readUserPresetFiles();
        entries.reserve (entries.size() + files.size());

        for (size_t i = 0; i < files.size(); ++i)
        {
            const auto& preset = files[i].preset;

            if (preset == nullptr)
                continue;

            // A changed file yields a new record and so a new address, which misses here and
            // builds a fresh entry.
            auto found = cache.entries.find (preset.get());

            if (found == cache.entries.end())
            {
                ListEntry e;
                e.isUser = true;
                e.name = files[i].file.getFileNameWithoutExtension();
                e.category = preset->meta.category;
                e.description = preset->meta.description;
                e.tags = preset->meta.tags;
                e.values = resolveValues (tree, preset->values);
                e.summary = summaryLine (e);
                e.modeName = modeName (e);
                found = cache.entries.emplace (preset.get(), CachedUserEntry { preset, std::move (e) }).first;
            }

            // Moves the entry from the old map into kept; the moved-from slot is discarded when
            // the old map is replaced below.
            auto& cached = kept.emplace (found->first, std::move (found->second)).first->second;
            entries.push_back (cached.entry);
            // Set after the copy because a file's position can change while its cached entry stays
            // the same; i counts records without a preset too.
            entries.back().index = static_cast<int> (i);
        }

        cache.entries = std::move (kept);
        return entries;
    }

    std::vector<zarn::PresetBrowserItem> toBrowserItems (const std::vector<ListEntry>& entries)
    {
        std::vector<zarn::PresetBrowserItem> items;
        items.reserve (entries.size());

        for (const auto& e : entries)
        {
            zarn::PresetBrowserItem item;
            item.isUser = e.isUser;
            item.index = e.index;
            item.name = e.name;
            item.category = e.category;
            item.description = e.description;
            item.tags = e.tags;
            item.hidden = e.hidden;
            item.quickStartIndex = e.quickStartIndex;
            // Factory entries carry no stored summary or mode name, so they are worked out here.
            item.summary = e.summary.isNotEmpty() ? e.summary : summaryLine (e);
            item.modeName = e.modeName.isNotEmpty() ? e.modeName : modeName (e);
            items.push_back (std::move (item));
        }

        return items;
    }

    juce::String modeName (const ListEntry& entry)
    {
        static const char* names[] { "TAPE", "BBD", "DIGITAL", "DIFFUSE", "REVERSE" };
        // Rounded, then clamped to 0..4: an absent mode gives "TAPE", and a value past the end
        // gives "REVERSE".
        return names[juce::jlimit (0, 4, rounded (entry.valueOr (idText (Param::mode), 0.0f)))];
    }

    juce::String summaryLine (const ListEntry& e)
    {
        static const char* notes[] { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1", "2/1", "4/1" };
        static const char* feels[] { "", " D", " T" };
        static const char* routings[] { "STEREO", "PING", "DUAL" };

        juce::StringArray parts;

        // An absent sync counts as on. With division 3 and feel 1 the part reads "1/8 D"; an
        // absent division or feel uses those same values.
        if (rounded (e.valueOr (idText (Param::sync), 1.0f)) == 1)
        {
            parts.add (juce::String (notes[juce::jlimit (0, 8, rounded (e.valueOr (idText (Param::division), 3.0f)))])
                       + feels[juce::jlimit (0, 2, rounded (e.valueOr (idText (Param::feel), 1.0f)))]);
        }
        else
        {
            const auto t = e.valueOr (idText (Param::time), 375.0f);
            // 375 gives "375 MS"; 1250 gives "1.25 S", seconds with two decimals.
            if (t < 1000.0f)
                parts.add (juce::String (rounded (t)) + " MS");
            else
                parts.add (juce::String (static_cast<double> (t) / 1000.0, 2) + " S");
        }

        parts.add ("FB " + juce::String (rounded (e.valueOr (idText (Param::feedback), 40.0f))) + "%");
        parts.add (routings[juce::jlimit (0, 2, rounded (e.valueOr (idText (Param::routing), 1.0f)))]);

        const auto pitch = e.valueOr (idText (Param::pitch), 0.0f);
        // Values under half a unit either way are left out; a positive pitch gets an explicit
        // sign, so 7 gives "PITCH +7".
        if (std::abs (pitch) >= 0.5f)
            parts.add ("PITCH " + juce::String (pitch > 0.0f ? "+" : "") + juce::String (rounded (pitch)));

        const auto duck = e.valueOr (idText (Param::duck), 0.0f);
        // SMART is appended only while ducking is shown, and only when smart is at least 0.5.
        if (duck >= 0.5f)
            parts.add ("DUCK " + juce::String (rounded (duck)) + (e.valueOr (idText (Param::smart), 0.0f) >= 0.5f ? " SMART" : ""));

        if (const auto space = e.valueOr (idText (Param::space), 0.0f); space >= 0.5f)
            parts.add ("SPACE " + juce::String (rounded (space)));

        if (const auto drive = e.valueOr (idText (Param::drive), 0.0f); drive >= 0.5f)
            parts.add ("DRIVE " + juce::String (rounded (drive)));

        if (e.valueOr (idText (Param::bright), 0.0f) >= 0.5f)
            parts.add ("BRIGHT");

        // With send on, the mix percentage is left out and "SEND" stands in its place.
        if (e.valueOr (idText (Param::send), 0.0f) >= 0.5f)
            parts.add ("SEND");
        else
            parts.add ("MIX " + juce::String (rounded (e.valueOr (idText (Param::mix), 30.0f))) + "%");

        return parts.joinIntoString (separator);
    }

} // namespace sundrel::presets
