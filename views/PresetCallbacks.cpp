/*
 * Builds the preset browser's callback record for one processor. Each callback is a lambda that
 * calls the preset library helpers or, for rename, remove and the current key, the platform. Those
 * lambdas hold references to the parameter tree and the platform, so both must outlive the record.
 * Items are re-read from the parameter tree on every call, while categories and whether
 * quick-start tiles exist are read once, when the record is built.
 */
#include "views/PresetCallbacks.h"

#include "services/Launcher.h"
#include "state/FactoryBank.h"
#include "state/Platform.h"
#include "state/PresetListItems.h"
#include "state/PresetLists.h"
#include "state/UserPresetLibrary.h"

namespace sundrel::ui
{
    // Matches names exactly and case-sensitively; any other name, including an empty one, gets the
    // last, default pair.
    zarn::PresetBrowser::ChipLook chipLookFor (const juce::String& modeName)
    {
        using C = juce::Colour;

        if (modeName == "TAPE") return { C (0xffe39a3b), C (0xff10282e) };
        if (modeName == "BBD") return { C (0xff8a5a3c), C (0xfff7ece6) };
        if (modeName == "DIFFUSE") return { C (0xff6f8fb0), C (0xff0e1a26) };
        if (modeName == "REVERSE") return { C (0xff7a4f7e), C (0xfff7ecf6) };

        return { C (0xffa9c3c4), C (0xff10282e) };
    }

    zarn::PresetBrowser::Callbacks presetCallbacks (const morvin::ProcessorModel& processor)
    {
        // Forwards the processor's own parameter tree and platform.
        return presetCallbacks (processor.parameters, processor.platform);
    }

    zarn::PresetBrowser::Callbacks presetCallbacks (juce::AudioProcessorValueTreeState& parameterTree,
                                                    sundrel::Platform& platform)
    {
        using Item = zarn::PresetBrowser::Item;

        zarn::PresetBrowser::Callbacks c;

        c.items = [&parameterTree] { return presets::toBrowserItems (presets::listEntries (parameterTree)); };
        c.categories = presets::categories();
        c.hasQuickStart = ! presets::quickStartTiles().empty();
        c.chipLabel = "MODE";
        c.chipLook = [] (const Item& item) { return chipLookFor (item.modeName); };
        c.favourites = [] { return presets::getFavourites(); };
        c.setFavourites = [] (const juce::StringArray& list) { presets::setFavourites (list); };

        c.rename = [&platform] (const Item& item, const juce::String& wanted) {
            // On success, returns the name as presets::legalPresetName makes it from the wanted
            // text; on failure, returns an empty string.
            return platform.renameUserPreset (item.name, wanted) ? presets::legalPresetName (wanted) : juce::String();
        };

        c.remove = [&platform] (const Item& item) { return platform.deleteUserPreset (item.name); };

        c.reveal = [] (const Item& item) {
            // When no file is found, the result equals a default-constructed File and nothing is
            // revealed.
            if (const auto file = presets::fileForUserPreset (item.name); file != juce::File())
                zarn::platform::revealFile (file);
        };

        c.currentKey = [&platform] {
            const auto identity = platform.getIdentity();

            // A preset loaded from a file has no key, so nothing is returned. Otherwise the key
            // comes from the bank and name through the same presetKey helper.
            if (identity.bank == morvin::PresetBank::file)
                return juce::String();

            return presets::presetKey (identity.bank == morvin::PresetBank::user, identity.name);
        };

        c.hide = [] (const Item& item, bool hide) { presets::setFactoryHidden (item.name, hide); };
        c.recent = [] { return presets::getRecent(); };

        return c;
    }
}
