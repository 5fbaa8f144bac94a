#include "services/Settings.h"

#include "services/Log.h"

#include <juce_events/juce_events.h>

namespace zarn::settings
{
    namespace
    {
        // Guards creation and release of the store; the store's own lock guards its keys.
        juce::CriticalSection& lock()
        {
            static juce::CriticalSection cs;
            return cs;
        }

        juce::PropertiesFile*& holder()
        {
            static juce::PropertiesFile* store = nullptr;
            return store;
        }

        bool& releaserRegistered()
        {
            static bool registered = false;
            return registered;
        }

        /** Deletes the store when the framework shuts down its GUI layer (the module's last
            plug-in instance has gone), so that it never outlives the framework. */
        class Releaser final : public juce::DeletedAtShutdown
        {
        public:
            ~Releaser() override
            {
                const juce::ScopedLock sl (lock());
                release();
                releaserRegistered() = false;
            }
        };

        /** The user's configuration folder. XDG_CONFIG_HOME counts only when it is an absolute
            path, as the XDG base directory rules require; otherwise ~/.config. */
        juce::File configurationHome()
        {
            const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

            if (xdg.startsWithChar ('/'))
                return juce::File (xdg);

            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
        }

        /** Reads the file into a new store. When the file exists but could not be read or
            parsed, the store starts empty and its first write would replace the file, losing
            every list and favourite in it: the old file is kept aside instead, where the user
            or support can still find it, and setAside tells the caller. */
        juce::PropertiesFile* createStore (bool& setAside)
        {
            const auto target = file();
            auto* store = new juce::PropertiesFile (target, options());

            if (! store->isValidFile())
                setAside = target.moveFileTo (setAsideFile());

            return store;
        }
    }

    juce::PropertiesFile::Options options()
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "settings";
        o.filenameSuffix = ".xml";
        o.folderName = "Zarn DSP/MORVIN";
        o.osxLibrarySubFolder = "Application Support";
        o.commonToAllUsers = false;
        o.ignoreCaseOfKeyNames = false;
        o.doNotSave = false;
        o.millisecondsBeforeSaving = 0;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        o.processLock = nullptr;
        return o;
    }

    juce::File folder()
    {
        return configurationHome().getChildFile (options().folderName);
    }

    juce::File file()
    {
        const auto o = options();
        return folder().getChildFile (o.applicationName + o.filenameSuffix);
    }

    juce::File setAsideFile()
    {
        const auto f = file();
        return f.getSiblingFile (f.getFileName() + ".bad");
    }

    juce::PropertiesFile* get()
    {
        juce::PropertiesFile* store = nullptr;
        bool setAside = false;

        {
            const juce::ScopedLock sl (lock());

            if (holder() == nullptr)
                holder() = createStore (setAside);

            if (! releaserRegistered() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            {
                releaserRegistered() = true;
                new Releaser(); // owned and deleted by the framework
            }

            store = holder();
        }

        // Logged outside the lock, so that creating the store never waits on the log.
        if (setAside)
            log::write ("Settings: " + file().getFileName() + " could not be read; kept it as "
                        + setAsideFile().getFileName() + " and started from the defaults");

        return store;
    }

    void release()
    {
        const juce::ScopedLock sl (lock());
        std::unique_ptr<juce::PropertiesFile> store (std::exchange (holder(), nullptr));
        // Its destructor writes any change that is still pending.
    }

    void write (const juce::String& key, const juce::var& value)
    {
        auto* store = get();
        const juce::ScopedLock sl (store->getLock());
        store->setValue (key, value);
        store->saveIfNeeded(); // writes again only when the write made by setValue failed
    }

    bool Flag::read() const
    {
        return get()->getBoolValue (key, fallback);
    }

    void Flag::write (bool value) const
    {
        settings::write (key, value);
    }
}
