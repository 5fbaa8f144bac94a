#pragma once

#include <juce_core/juce_core.h>

namespace sundrel::presets
{

    /** The descriptive part of a preset: what the browser and the plates show besides the name.
        A plain copyable value. */
    struct PresetMeta
    {
        juce::String category { "User" };
        juce::StringArray tags;   // lower-case, unique, never empty entries (as parseTags makes them)
        juce::String description; // one line by convention; may be empty
    };

    /** A preset in memory: its name, its meta and its plain parameter values (a value set: parameter
        id to plain value held as a double). A plain copyable value. */
    struct PresetInfo
    {
        /** Longest name kept, in characters. A user preset's name is a legal file name, never longer;
            a longer name read from a file or a host's state is cut to this length. */
        static constexpr int maxNameLength = 128;

        juce::String name;
        PresetMeta meta;
        juce::NamedValueSet values;
    };

} // namespace sundrel::presets
