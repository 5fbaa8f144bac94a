#pragma once

#include "engine/ProcessorModel.h"
#include "views/PresetBrowser.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace sundrel
{
    class Platform;
}

namespace sundrel::ui
{
    /** The preset browser's record filled for one processor: rows from the preset library and
        the factory bank, the favourites and recent lists of the settings store, hiding factory
        presets, and renaming, deleting and showing user presets through the platform (which runs
        its queued actions first and keeps the A/B slots and the current preset in step).

        load, editMeta, saveAs, close, keepOpen and setKeepOpen are left empty: the editor fills
        them. The callbacks keep references to the processor's parameter tree and platform; the
        browser holding them belongs to the editor, which the processor outlives. Message thread. */
    zarn::PresetBrowser::Callbacks presetCallbacks (const morvin::ProcessorModel& processor);

    /** The same record from the parameter tree and the platform themselves. */
    zarn::PresetBrowser::Callbacks presetCallbacks (juce::AudioProcessorValueTreeState& parameterTree,
                                                    sundrel::Platform& platform);

    /** A row's chip colours by its mode name: TAPE, BBD, DIFFUSE and REVERSE have their own,
        anything else (DIGITAL) the frost pair. */
    zarn::PresetBrowser::ChipLook chipLookFor (const juce::String& modeName);
}
