#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

/** The settings store: one process-wide properties file shared by every part of the plug-in
    and by both plug-in modules (VST3 and CLAP) and every host at run time.

    The file is "settings.xml" in "Zarn DSP/MORVIN" under the user's configuration folder
    ($XDG_CONFIG_HOME, else ~/.config), in the framework's XML properties form. Every module
    keeps its own copy in memory (a Store), but none of them ever writes that copy whole: a
    change takes a lock on the settings folder that every module and process shares, reads the
    file again, applies only the keys this module changed, and replaces the file atomically. A
    read first looks whether another module replaced the file since and, if so, reads it again.
    So the VST3 and the CLAP module, or two hosts, never lose each other's favourites, lists or
    flags, and each sees the others' changes at its next read. Keys the plug-in does not know
    survive every write.

    The file is only ever opened when it is a regular file, read whole through one descriptor
    and checked before the parser sees it; the framework never opens it by itself. A file that
    cannot be used is kept aside; one that cannot even be kept aside is left alone and never
    parsed, and the store then runs on the defaults in memory until the file is out of the way.

    Access convention for every caller, on any thread but the audio thread:
      read   get()->getBoolValue (key, default) or get()->getValue (key, default)
      write  write (key, value), or a Flag's write()
    Bools are stored as "1" or "0" and read as true when the integer value of the text is not 0
    (so "true" reads as false); lists are their entries joined by "\n".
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

    /** Where an unreadable, corrupt or oversized settings file (or anything else standing in
        its place) is moved before the store writes, so that its contents (favourites, lists)
        can still be recovered by hand. */
    juce::File setAsideFile();

    /** The largest settings file that is read at all; a larger one is set aside unread. The
        plug-in's own file holds a few dozen keys and stays far below it. */
    inline constexpr std::size_t maxFileBytes = 1024 * 1024;

    /** Sets one key and writes it into the file at once, under the store's own lock; a change
        that could not be written before is written with it. An unchanged value writes nothing.
        Any thread but the audio thread. */
    void write (const juce::String& key, const juce::var& value);

    /** Deletes the store (writing anything still pending); the next get() reads the file again.
        The framework's shutdown does this; tests use it to start from the file on disk. */
    void release();

    /** One module's copy of the shared settings file: a properties file whose reads and writes
        go to the file as described above. get() holds the module's one store; a second store on
        the same file stands in for the other module or host (the tests use one so).

        The framework's own file handling is given no file: it reads and writes nothing. The
        store's values and its lock are the framework's (getValue, getBoolValue, getLock); a
        setValue or removeValue that changes something writes at once, on the calling thread,
        under the store's lock. Any thread but the audio thread. */
    class Store final : public juce::PropertiesFile
    {
    public:
        /** Reads the file. A file that cannot be used (or a FIFO, folder or device in its place)
            is kept aside and the store starts from the defaults; when it cannot be kept aside it
            is left alone, unparsed, and the store runs on the defaults in memory. Either is
            logged. */
        explicit Store (const juce::File& settingsFile);

        /** Writes any change that is still pending. */
        ~Store() override;

        /** Reads the file again when another module or process has replaced or changed it since
            this store last read or wrote it; this store's own unwritten changes stay on top.
            get() does this before it returns. */
        void refresh();

        /** Writes this store's pending changes into the file (re-read under the shared lock,
            changed keys applied, file replaced atomically). True when nothing is left pending. */
        bool flush();

    protected:
        void propertyChanged() override;

    private:
        /** What identifies one version of the file: replacing or changing it changes this. */
        struct Stamp
        {
            bool exists = false;
            std::uint64_t device = 0, inode = 0;
            std::int64_t size = 0, modifiedNs = 0, changedNs = 0;

            bool operator== (const Stamp&) const = default;
        };

        static Stamp stampOf (const juce::File&);

        /** This store's changes: keys whose value differs from the file's last known version,
            and keys it removed. */
        juce::StringPairArray changedValues();
        juce::StringArray removedKeys();

        /** Makes the file's version the store's values, with this store's changes on top. */
        void adopt (const juce::StringPairArray& fileValues, const juce::StringPairArray& changes,
                    const juce::StringArray& removed);

        const juce::File target;
        juce::StringPairArray fileValues { false }; // the file's last version that this store read or wrote
        Stamp lastStamp;
        bool flushing = false;
        bool toldUnusable = false; // the log already says that the file is in the way

        JUCE_DECLARE_NON_COPYABLE (Store)
    };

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
