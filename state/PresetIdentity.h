#pragma once

#include "engine/dsp/Codes.h"

#include <juce_core/juce_core.h>

namespace sundrel
{

    /** The current preset: its name, where it comes from (a file is a ".morvin" file outside the
        presets folder) and the active A/B slot (0 A, 1 B). A plain value, copied freely. */
    struct PresetIdentity
    {
        juce::String name { "Init" };
        morvin::PresetBank bank = morvin::PresetBank::factory;
        int slot = 0;
    };

    /** Name compared exactly, bank and slot. */
    inline bool operator== (const PresetIdentity& a, const PresetIdentity& b)
    {
        return a.name == b.name && a.bank == b.bank && a.slot == b.slot;
    }

} // namespace sundrel
