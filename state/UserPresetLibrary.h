#pragma once

#include "engine/dsp/Codes.h"
#include "state/PresetInfo.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** The user's presets: ".morvin" files directly in the "Presets" folder beside the settings
    file. A user preset's name is its file name without the extension. Free functions; message
    thread. Failures are returned values, never exceptions or messages.

    The library keeps the folder's listing and what each file held between calls, so that a
    browser refresh with thousands of presets reads nothing: the folder is listed again only
    when it changed (its modification or change time moved, or a save, rename or delete made
    here), and then only files that changed (or are new) are read again. A file rewritten in
    place, without any change to the folder, shows its new contents once the folder changes. */
namespace sundrel::presets
{

    /** Result of saveUserPreset. */
    using SaveResult = morvin::SaveResult;

    juce::File getPresetsFolder();

    /** The file of a user preset, or an empty File for a name that would leave the presets folder
        (a path separator, a leading "~", or a "." or ".." name). An existing file whose extension
        differs only in letter case (Name.MORVIN) is found as well. */
    juce::File fileForUserPreset (const juce::String& name);

    /** True for a ".morvin" file (any letter case) directly in the presets folder. */
    bool isUserPresetFile (const juce::File& file);

    /** The legal form of a wanted preset name, or empty when it has none. */
    juce::String legalPresetName (const juce::String& wanted);

    /** The regular ".morvin" files of the presets folder, in natural order ignoring case. */
    juce::Array<juce::File> listUserPresetFiles();

    /** A user preset file and what it holds: nothing when it cannot be read as a preset. */
    struct UserPresetFile
    {
        juce::File file;
        std::shared_ptr<const PresetInfo> preset;
    };

    /** Every user preset file with what it holds, in the order of listUserPresetFiles. A file
        that did not change since the last call is not read again: its record is the same object. */
    std::vector<UserPresetFile> readUserPresetFiles();

    /** Saves under the legal form of the preset's name; see SaveResult. */
    SaveResult saveUserPreset (const PresetInfo& preset, bool overwrite, juce::String& savedName);

    /** Renames a user preset and keeps the lists in step; returns the new name or empty. */
    juce::String renameUserPreset (const juce::String& oldName, const juce::String& wantedName);

    /** Moves a user preset to the trash (or deletes it when no trash can take it) and drops it from
        the lists. False, with the file kept, when it is missing or the trash could not be written. */
    bool deleteUserPreset (const juce::String& name);

    /** Rewrites a user preset's category, tags and description; name and values stay. */
    bool rewriteMeta (const juce::String& name, const PresetMeta& meta);

} // namespace sundrel::presets
