#pragma once

#include "state/PresetBrowserItem.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The list of every preset the browser and the quick start show: the factory list (without the
    hidden presets unless they are shown anyway), then the user preset files. Rebuilt on every
    call from the library's kept listing: a user preset's entry is built again only when its
    file changed. Message thread. */
namespace sundrel::presets
{

    /** One collected preset with its full, resolved value set. */
    struct ListEntry
    {
        bool isUser = false;
        int index = 0;     // factory list index, or position among the sorted user files
        juce::String name; // for a user preset, its file name without extension
        juce::String category;
        juce::String description;
        juce::StringArray tags;
        bool hidden = false;
        int quickStartIndex = -1;
        juce::NamedValueSet values;

        /** summaryLine and modeName of this entry when listEntries made it; empty otherwise (they
            are then worked out when asked for). */
        juce::String summary, modeName;

        /** The stored value of a parameter id as a number, or the fallback when absent. */
        float valueOr (const juce::String& parameterId, float fallback) const;
    };

    std::vector<ListEntry> listEntries (juce::AudioProcessorValueTreeState& tree);
    std::vector<zarn::PresetBrowserItem> toBrowserItems (const std::vector<ListEntry>& entries);

    /** "1/8 D · FB 40% · PING · MIX 30%" */
    juce::String summaryLine (const ListEntry& entry);

    /** "TAPE", "BBD", "DIGITAL", "DIFFUSE" or "REVERSE". */
    juce::String modeName (const ListEntry& entry);

} // namespace sundrel::presets
