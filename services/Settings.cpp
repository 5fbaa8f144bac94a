#include "services/Settings.h"

#include "services/Log.h"
#include "services/MarkupLimits.h"
#include "services/SmallFile.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <optional>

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

        /** The settings file's form: a root "PROPERTIES" with one "VALUE" element per key; a
            value that is itself XML is stored as a child element of its VALUE. */
        constexpr const char* rootTag = "PROPERTIES";
        constexpr const char* valueTag = "VALUE";

        /** What the parser may be given from a settings file. A few dozen keys are written; a
            value that is XML nests a little below its VALUE; reading keys is linear in their
            number, so a file of tens of thousands of keys would hold the host for seconds. */
        constexpr markup::Limits fileLimits { 16, 4096 };

        /** How often a file that fails to parse is read again, waiting between the reads, before
            it is given up on although it kept changing. */
        constexpr int maxReads = 8;
        constexpr int pauseBetweenReadsMs = 10;

        /** The parsed root of a settings text, or null with the reason. */
        std::unique_ptr<juce::XmlElement> parse (const SmallFile& read, juce::String& reason)
        {
            if (read.outcome == SmallFile::Outcome::tooLarge)
            {
                reason = "is larger than " + juce::String ((juce::int64) maxFileBytes) + " bytes";
                return {};
            }

            if (read.outcome != SmallFile::Outcome::read)
            {
                reason = "could not be read";
                return {};
            }

            const auto text = read.text();
            auto root = markup::parseWithinLimits (text, fileLimits);

            if (root != nullptr && root->hasTagName (rootTag))
                return root;

            // Beyond the limits, a text the parser could read whole is hostile; anything else
            // (a text the parser could not read whole, another document) is merely broken.
            const auto hostile = ! markup::isWithinLimits (text, fileLimits)
                                 && (markup::declaresTypeOrEntity (text) || markup::markupBounds (text).readable);
            reason = hostile ? "holds a document type or more elements than a settings file has" : "could not be read";
            return {};
        }

        /** The file's values as the framework reads them: a VALUE with a child element holds
            that element's text, otherwise its "val". */
        void load (const juce::XmlElement& root, juce::PropertiesFile& store)
        {
            const juce::ScopedLock sl (store.getLock());
            auto& properties = store.getAllProperties();
            properties.clear();

            for (auto* e : root.getChildWithTagNameIterator (valueTag))
            {
                const auto name = e->getStringAttribute ("name");

                if (name.isEmpty())
                    continue;

                const auto* child = e->getFirstChildElement();
                properties.set (name, child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                       : e->getStringAttribute ("val"));
            }
        }

        /** Reads the file into a new store.

            The bytes are read through one descriptor and parsed from memory. Another module or
            process may replace the file at any moment; its replacement is atomic, so a read is
            always one whole version. Only when two reads in a row give the same bytes that still
            cannot be used (or the file keeps failing while it changes) is the file taken as
            broken: the store then starts empty, and since its first write would replace the file
            and lose every list and favourite in it, the old file is kept aside first, where the
            user or support can still find it. A file too large, too deeply nested or declaring
            a document type is refused before the parser sees it. setAsideReason tells the caller
            what was kept aside. */
        juce::PropertiesFile* createStore (juce::String& setAsideReason)
        {
            const auto target = file();
            std::unique_ptr<juce::XmlElement> root;
            std::optional<SmallFile> lastFailure;

            for (int attempt = 1; attempt <= maxReads; ++attempt)
            {
                auto read = SmallFile::read (target, maxFileBytes);

                if (read.outcome == SmallFile::Outcome::missing)
                    break;

                juce::String reason;
                root = parse (read, reason);

                if (root != nullptr)
                    break;

                // (Compared by hand: the framework's comparison passes null to memcmp for empty blocks.)
                const auto sameAsBefore = lastFailure.has_value() && lastFailure->outcome == read.outcome
                                          && lastFailure->bytes.getSize() == read.bytes.getSize()
                                          && (read.bytes.isEmpty()
                                              || std::memcmp (lastFailure->bytes.getData(), read.bytes.getData(), read.bytes.getSize()) == 0);

                if ((sameAsBefore || attempt == maxReads) && read.isStillAt (target))
                {
                    if (target.moveFileTo (setAsideFile()))
                        setAsideReason = reason;

                    break;
                }

                lastFailure = std::move (read);
                juce::Thread::sleep (pauseBetweenReadsMs);
            }

            // The framework's store reads the file by path once more as it is made. When the
            // read above gave a document, its values replace whatever that second read gave (it
            // takes the file's length from the path, so a replacement meanwhile can cut it off).
            // Otherwise the path held nothing usable or was just set aside, and the second read
            // can only have found a file that another module wrote since.
            auto* store = new juce::PropertiesFile (target, options());

            if (root != nullptr)
                load (*root, *store);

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
        juce::String setAsideReason;

        {
            const juce::ScopedLock sl (lock());

            if (holder() == nullptr)
                holder() = createStore (setAsideReason);

            if (! releaserRegistered() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            {
                releaserRegistered() = true;
                new Releaser(); // owned and deleted by the framework
            }

            store = holder();
        }

        // Logged outside the lock, so that creating the store never waits on the log.
        if (setAsideReason.isNotEmpty())
            log::write ("Settings: " + file().getFileName() + " " + setAsideReason + "; kept it as "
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
