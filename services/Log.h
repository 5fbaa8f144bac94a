#pragma once

#include <juce_core/juce_core.h>

/** The plug-in's diagnostic log: "morvin.log" in the folder "logs" beside the settings file,
    one time-stamped line per event ("2026-05-01 14:03:07 text"), UTF-8, LF line ends.

    Before a line would take the file past 1 MiB the files rotate: morvin.1.log becomes
    morvin.2.log, morvin.log becomes morvin.1.log, so at most three files exist.

    Any thread may write except the audio thread: a write opens, appends to and closes the file
    and blocks its caller meanwhile. Writers in this module are serialised by one lock, and every
    writer in every module and process by an advisory lock on the log folder, held across the size
    check, the rotation and the append: no line is lost to two rotations at once and no file
    passes 1 MiB, even when the VST3 and the CLAP module or two hosts write at the same moment.
    The log is never opened through a symbolic link, neither the file nor the "logs" folder: a
    link in either place is left alone and the line is dropped. Every failure is silent and
    loses at most the one line. */
namespace zarn::log
{
    /** Writes one line. Carriage returns and line feeds in the text become blanks. */
    void write (const juce::String& text);

    /** The "logs" folder inside the settings folder. */
    juce::File folder();

    /** The current log file, "morvin.log" in folder(). */
    juce::File file();

    /** The name of rotated file n: "morvin.1.log", "morvin.2.log". */
    juce::String rotatedName (int n);

    /** The largest the current file may grow to: a line that would pass it rotates first. */
    inline constexpr juce::int64 maxFileBytes = 1024 * 1024;
}
