#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The settings store: one process-wide properties file shared by every part of the plug-in
    and by both plug-in modules (VST3 and CLAP) at run time.

    The file is "settings.xml" in "Zarn DSP/MORVIN" under the user's configuration folder
    ($XDG_CONFIG_HOME, else ~/.config). It is read once, when the store is created on first use
    (whole, through one descriptor, and checked before the parser sees it), and rewritten whole,
    at once and on the calling thread, on every change; a write replaces the file atomically.
    Keys the plug-in does not know survive every write. The store is deleted when the framework
    shuts down its GUI layer; a later get() creates it again from disk.

    Access convention for every caller, on any thread but the audio thread:
      read   get()->getBoolValue (key, default) or get()->getValue (key, default)
      write  under get()->getLock(): setValue (key, value), then saveIfNeeded()
    write() does the latter. Bools are stored as "1" or "0" and read as true when the integer
    value of the text is not 0 (so "true" reads as false); lists are their entries joined by "\n".
*/
namespace zarn::settings
{
    /** The one properties file of the process, created on first use; never null. Any thread. */
    juce::PropertiesFile* get();

    /** The options the store is built with (written at once, XML, case-sensitive keys). */
    juce::PropertiesFile::Options options();

    /** The folder that holds the settings file: "Zarn DSP/MORVIN" in $XDG_CONFIG_HOME (when it
        is set to an absolute path), else in ~/.config. This is the one place that decides it:
        the presets folder ("Presets") and the log folder ("logs") sit beside the file.
        Computed alone; creates neither the store nor the folder. */
    juce::File folder();

    /** The settings file itself, "settings.xml" inside folder(). */
    juce::File file();

    /** Where an unreadable, corrupt or oversized settings file is moved before the store first
        writes, so that its contents (favourites, lists) can still be recovered by hand. */
    juce::File setAsideFile();

    /** The largest settings file that is read at all; a larger one is set aside unread. The
        plug-in's own file holds a few dozen keys and stays far below it. */
    inline constexpr std::size_t maxFileBytes = 1024 * 1024;

    /** Sets one key and writes the file at once, under the store's own lock. An unchanged value
        writes nothing. Any thread but the audio thread. */
    void write (const juce::String& key, const juce::var& value);

    /** Deletes the store (writing anything still pending); the next get() reads the file again.
        The framework's shutdown does this; tests use it to start from the file on disk. */
    void release();

    /** An on/off setting and its value when the key is absent. */
    struct Flag
    {
        const char* key;
        bool fallback;

        /** The stored value, or the fallback when the key is absent. */
        bool read() const;

        /** Stores the value ("1" or "0") and writes the file at once. */
        void write (bool value) const;
    };

    /** Every key the plug-in reads or writes, with its default when absent. */
    namespace keys
    {
        inline constexpr Flag checkForUpdates { "checkForUpdates", true };
        inline constexpr Flag tooltips { "tooltips", true };
        inline constexpr Flag presetKeepOpen { "presetKeepOpen", false };
        inline constexpr Flag quickStartAtStartup { "quickStartAtStartup", false };
        inline constexpr Flag quickStartShown { "quickStartShown", false };
        inline constexpr Flag quickStartSeen { "quickStartSeen", false };
        inline constexpr Flag showHiddenPresets { "showHiddenPresets", false };

        /** Milliseconds since 1970-01-01 UTC of the last update check attempt, as decimal text. */
        inline constexpr const char* lastUpdateCheck = "lastUpdateCheck";
        inline constexpr const char* lastUpdateCheckDefault = "0";

        /** The update feed's address; absent unless a person put it in the file. The default
            address belongs to the update checker. */
        inline constexpr const char* updateUrl = "updateUrl";

        /** Followed by a version text: the critical notice for that version was shown (bool,
            default false). */
        inline constexpr const char* criticalShownPrefix = "criticalShown_";

        /** Lists (entries joined by "\n"), empty by default. */
        inline constexpr const char* hiddenPresets = "hiddenPresets";
        inline constexpr const char* favourites = "favourites";
        inline constexpr const char* recentPresets = "recentPresets";
    }
}
