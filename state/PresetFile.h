#pragma once

#include "state/PresetInfo.h"

#include <optional>

/*  The ".morvin" preset file: UTF-8 XML with the root "MORVINPRESET", one attribute per parameter
    value of the preset, then "presetName", "presetCategory", "presetTags" and
    "presetDescription". Free functions without state; callers use them on the message thread.
*/
namespace sundrel::presets
{

    /** Writes the preset through a temporary file beside the target that then replaces it, so a
        failed write leaves an older file intact. Returns true when the write succeeded. */
    bool writePresetFile (const juce::File& file, const PresetInfo& preset);

    /** Reads a preset file. Anything unreadable, foreign, malformed or hostile (not a regular file,
        larger than maxPresetFileBytes, cut off, holding a document type or entity declaration or an
        entity neither XML nor HTML names, nested deeper than a preset needs or holding over a
        thousand attributes) gives no result; malformed value attributes are dropped. Old hand edits
        that earlier versions read (values without quotes, HTML entities) read correctly. */
    std::optional<PresetInfo> readPresetFile (const juce::File& file);

    /** Largest preset file the reader accepts. A real preset is well under 2 KiB. */
    inline constexpr std::size_t maxPresetFileBytes = 1024 * 1024;

} // namespace sundrel::presets
