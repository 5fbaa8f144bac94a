#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/*  The factory bank: the 95 presets that ship inside the plug-in, in 14 categories, and the
    factory list derived from it ("Init" followed by the bank in category order), which hosts see
    as programs and which preset stepping, the browser and quick start use.

    Every object here is built once, on first use, under a thread-safe one-time initialisation,
    and is read-only afterwards, so any thread may read it.
*/
namespace sundrel::presets
{

    /** A preset of the factory: only the values it sets; every other preset parameter takes its
        default when it is applied. */
    struct FactoryPreset
    {
        juce::String category;
        juce::String name;
        std::vector<std::pair<const char*, float>> values; // parameter id, plain value; in stored order
        juce::String description;
        juce::StringArray tags;
    };

    /** One row of the bank: the preset and whether it is a quick-start tile. */
    struct BankEntry
    {
        FactoryPreset preset;
        bool quickStart = false;
    };

    /** A quick-start tile: the preset name in upper case, its description and its name. */
    struct QuickStartEntry
    {
        juce::String title;
        juce::String description;
        juce::String name;
    };

    /** The 95 bank entries, in bank order. */
    const std::vector<BankEntry>& buildFactoryBank();

    /** "Init" at index 0, then every bank entry by category in display order (96 entries). A factory
        preset's index always means its index in this list. */
    const std::vector<FactoryPreset>& factoryList();

    /** The 14 categories in display order. */
    const juce::StringArray& categories();

    /** Index of the first factory list entry named exactly so (letter case counts), or -1. */
    int factoryIndexOf (const juce::String& name);

    /** The six quick-start tiles, in bank order. */
    const std::vector<QuickStartEntry>& quickStartTiles();

    /** Every tag of the factory list once, sorted ascending ignoring case. */
    juce::StringArray factoryTags();

    /** The preset's values as a value set (each pair in order, stored as a double). */
    juce::NamedValueSet valuesOf (const FactoryPreset& preset);

} // namespace sundrel::presets
