#include "services/Settings.h"

#include "services/FolderLock.h"
#include "services/Log.h"
#include "services/MarkupLimits.h"
#include "services/SmallFile.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

        Store*& holder()
        {
            static Store* store = nullptr;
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

        /** What the parser may be given from a settings file. A few dozen keys are written, each
            one element with two attributes; a value that is XML nests a little below its VALUE.
            Reading keys is linear in their number and the parser pools every name it reads, so
            a file of tens of thousands of keys or elements would hold the host for seconds. The
            element cap matches the attribute cap: some two thousand keys, a hundred times what
            the plug-in writes. */
        constexpr markup::Limits fileLimits { 16, 4096, 4096 };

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
        juce::StringPairArray valuesOf (const juce::XmlElement& root)
        {
            juce::StringPairArray values (false);

            for (auto* e : root.getChildWithTagNameIterator (valueTag))
            {
                const auto name = e->getStringAttribute ("name");

                if (name.isEmpty())
                    continue;

                const auto* child = e->getFirstChildElement();
                values.set (name, child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                   : e->getStringAttribute ("val"));
            }

            return values;
        }

        /** One settled read of the file. */
        struct FileRead
        {
            enum class Kind
            {
                missing, ///< nothing at the path
                values,  ///< a settings document, in values
                unusable ///< anything else, after reading it again until it stopped changing
            };

            Kind kind = Kind::missing;
            juce::StringPairArray values { false };
            juce::String reason;
            SmallFile last;
        };

        /** Reads the file through one descriptor and parses it from memory. Another module or
            process may replace the file at any moment; its replacement is atomic, so a read is
            always one whole version. Only when two reads in a row give the same bytes that still
            cannot be used (or the file keeps failing while it changes) is the file unusable.
            Nothing is opened that is not a regular file, and nothing is parsed that is larger,
            nested deeper or holds more than a settings file does, or that declares a document
            type. */
        FileRead readSettled (const juce::File& target)
        {
            FileRead result;
            std::optional<SmallFile> lastFailure;

            for (int attempt = 1; attempt <= maxReads; ++attempt)
            {
                auto read = SmallFile::read (target, maxFileBytes);

                if (read.outcome == SmallFile::Outcome::missing)
                    return result;

                juce::String reason;

                if (const auto root = parse (read, reason))
                {
                    result.kind = FileRead::Kind::values;
                    result.values = valuesOf (*root);
                    return result;
                }

                // (Compared by hand: the framework's comparison passes null to memcmp for empty blocks.)
                const auto sameAsBefore = lastFailure.has_value() && lastFailure->outcome == read.outcome
                                          && lastFailure->bytes.getSize() == read.bytes.getSize()
                                          && (read.bytes.isEmpty()
                                              || std::memcmp (lastFailure->bytes.getData(), read.bytes.getData(), read.bytes.getSize()) == 0);

                if ((sameAsBefore && read.isStillAt (target)) || attempt == maxReads)
                {
                    result.kind = FileRead::Kind::unusable;
                    result.reason = reason;
                    result.last = std::move (read);
                    return result;
                }

                lastFailure = std::move (read);
                juce::Thread::sleep (pauseBetweenReadsMs);
            }

            return result;
        }

        /** Moves an unusable file (or a FIFO, folder or device in the file's place) to the
            set-aside name, when the path still names what was read. Renamed and nothing else:
            it is never opened, copied or parsed. An older file kept aside is replaced. */
        juce::File setAsideFileFor (const juce::File& target)
        {
            return target.getSiblingFile (target.getFileName() + ".bad");
        }

        bool keepAside (const FileRead& read, const juce::File& target)
        {
            return read.last.isStillAt (target)
                   && ::rename (target.getFullPathName().toRawUTF8(), setAsideFileFor (target).getFullPathName().toRawUTF8()) == 0;
        }

        /** A value that the framework would store as a child element (it seems to hold XML), or
            null. Kept as an element only when it reads back as the very same text, so no value
            ever changes on its way through the file. */
        std::unique_ptr<juce::XmlElement> asMarkup (const juce::String& value)
        {
            auto element = markup::parseWithinLimits (value, fileLimits);

            if (element != nullptr && element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) == value)
                return element;

            return {};
        }

        /** The file's bytes for these values, exactly as the framework's properties file writes
            them (default text format: declaration, CR LF line ends). */
        juce::MemoryBlock fileBytes (const juce::StringPairArray& values)
        {
            juce::XmlElement document (rootTag);

            for (int i = 0; i < values.size(); ++i)
            {
                auto* e = document.createNewChildElement (valueTag);
                e->setAttribute ("name", values.getAllKeys()[i]);

                if (auto child = asMarkup (values.getAllValues()[i]))
                    e->addChildElement (child.release());
                else
                    e->setAttribute ("val", values.getAllValues()[i]);
            }

            juce::MemoryOutputStream out;
            document.writeTo (out, {});
            return out.getMemoryBlock();
        }

        /** Writes the bytes to a new file beside the target and renames it over the target, all
            inside the folder that was opened and locked: readers see the old file or the new
            one, never a part. */
        bool replaceFile (int folderFd, const juce::File& target, const juce::MemoryBlock& bytes)
        {
            const auto name = target.getFileName();
            const auto partName = name + ".part" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
            const int fd = ::openat (folderFd, partName.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);

            if (fd < 0)
                return false;

            const auto* next = static_cast<const char*> (bytes.getData());
            auto left = bytes.getSize();
            bool ok = true;

            while (left > 0)
            {
                const auto written = ::write (fd, next, left);

                if (written < 0 && errno == EINTR)
                    continue;

                if (written <= 0)
                {
                    ok = false;
                    break;
                }

                next += written;
                left -= static_cast<std::size_t> (written);
            }

            ok = (::close (fd) == 0) && ok;

            if (ok && ::renameat (folderFd, partName.toRawUTF8(), folderFd, name.toRawUTF8()) == 0)
                return true;

            ::unlinkat (folderFd, partName.toRawUTF8(), 0);
            return false;
        }

        juce::String unusableNotice (const juce::File& target, const FileRead& read, bool keptAside)
        {
            const auto name = target.getFileName();
            const auto asideName = setAsideFileFor (target).getFileName();

            if (keptAside)
                return "Settings: " + name + " " + read.reason + "; kept it as " + asideName + " and started from the defaults";

            return "Settings: " + name + " " + read.reason + " and could not be kept aside as " + asideName
                   + "; left it unread, the settings run on the defaults in memory";
        }
    }

    //==============================================================================
    Store::Store (const juce::File& settingsFile)
        : juce::PropertiesFile (juce::File(), settings::options()),
          target (settingsFile)
    {
        lastStamp = stampOf (target);
        const auto read = readSettled (target);

        if (read.kind == FileRead::Kind::values)
            adopt (read.values, {}, {});

        if (read.kind != FileRead::Kind::unusable)
            return;

        // The store starts empty. Its first write would replace the file and lose every list
        // and favourite in it, so the file is kept aside first, where the user or support can
        // still find it. What cannot be kept aside is left alone: it is never parsed, and no
        // write replaces it while it is there.
        const auto keptAside = keepAside (read, target);

        if (keptAside)
            lastStamp = stampOf (target);

        toldUnusable = ! keptAside;
        log::write (unusableNotice (target, read, keptAside));
    }

    Store::~Store()
    {
        flush();
    }

    Store::Stamp Store::stampOf (const juce::File& f)
    {
        struct stat info
        {};

        if (::stat (f.getFullPathName().toRawUTF8(), &info) != 0)
            return {};

        Stamp stamp;
        stamp.exists = true;
        stamp.device = static_cast<std::uint64_t> (info.st_dev);
        stamp.inode = static_cast<std::uint64_t> (info.st_ino);
        stamp.size = static_cast<std::int64_t> (info.st_size);
        stamp.modifiedNs = static_cast<std::int64_t> (info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        stamp.changedNs = static_cast<std::int64_t> (info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
        return stamp;
    }

    juce::StringPairArray Store::changedValues()
    {
        const juce::ScopedLock sl (getLock());
        const auto& values = getAllProperties();
        juce::StringPairArray changes (false);

        for (int i = 0; i < values.size(); ++i)
        {
            const auto& key = values.getAllKeys()[i];
            const auto index = fileValues.getAllKeys().indexOf (key);

            if (index < 0 || fileValues.getAllValues()[index] != values.getAllValues()[i])
                changes.set (key, values.getAllValues()[i]);
        }

        return changes;
    }

    juce::StringArray Store::removedKeys()
    {
        const juce::ScopedLock sl (getLock());
        const auto& values = getAllProperties();
        juce::StringArray removed;

        for (const auto& key : fileValues.getAllKeys())
            if (! values.getAllKeys().contains (key))
                removed.add (key);

        return removed;
    }

    void Store::adopt (const juce::StringPairArray& newFileValues, const juce::StringPairArray& changes,
                       const juce::StringArray& removed)
    {
        const juce::ScopedLock sl (getLock());
        fileValues = newFileValues;

        // Set directly, not through setValue: taking the file's version is no change of this
        // store's own and writes nothing.
        auto& values = getAllProperties();
        values = newFileValues;

        for (int i = 0; i < changes.size(); ++i)
            values.set (changes.getAllKeys()[i], changes.getAllValues()[i]);

        for (const auto& key : removed)
            values.remove (juce::StringRef (key));

        setNeedsToBeSaved (changes.size() > 0 || ! removed.isEmpty());
    }

    void Store::refresh()
    {
        const juce::ScopedLock sl (getLock());

        if (flushing)
            return;

        const auto now = stampOf (target);

        if (now == lastStamp)
            return;

        // One read: the file is replaced whole, so this is one version. A version that cannot
        // be used is passed over (the store keeps what it holds) until the file changes again;
        // only a write deals with it.
        lastStamp = now;
        const auto read = SmallFile::read (target, maxFileBytes);

        if (read.outcome == SmallFile::Outcome::missing)
        {
            adopt (juce::StringPairArray (false), changedValues(), removedKeys());
            return;
        }

        juce::String reason;

        if (const auto root = parse (read, reason))
            adopt (valuesOf (*root), changedValues(), removedKeys());
    }

    bool Store::flush()
    {
        const juce::ScopedLock sl (getLock());
        const auto changes = changedValues();
        const auto removed = removedKeys();

        if (changes.size() == 0 && removed.isEmpty())
        {
            setNeedsToBeSaved (false);
            return true;
        }

        const juce::ScopedValueSetter<bool> busy (flushing, true);
        const auto folder = target.getParentDirectory();
        juce::String notice;
        bool written = false;

        if (folder.createDirectory().wasOk())
        {
            // Every module and process that writes the file takes this lock first: the file is
            // read, changed and replaced by one writer at a time, so no change is lost.
            const FolderLock shared (folder, true);

            if (shared.isHeld())
            {
                auto current = readSettled (target);
                bool mayWrite = true;

                if (current.kind == FileRead::Kind::unusable)
                {
                    const auto keptAside = keepAside (current, target);
                    mayWrite = keptAside;

                    if (keptAside || ! toldUnusable)
                        notice = unusableNotice (target, current, keptAside);

                    toldUnusable = ! keptAside;
                    current = {};
                }

                if (mayWrite)
                {
                    auto merged = current.values;

                    for (int i = 0; i < changes.size(); ++i)
                        merged.set (changes.getAllKeys()[i], changes.getAllValues()[i]);

                    for (const auto& key : removed)
                        merged.remove (juce::StringRef (key));

                    written = (current.kind == FileRead::Kind::values && merged == current.values)
                              || replaceFile (shared.descriptor(), target, fileBytes (merged));

                    if (written)
                        adopt (merged, {}, {});
                    else
                        adopt (current.values, changes, removed);

                    lastStamp = stampOf (target);
                }
            }
        }

        if (notice.isNotEmpty())
            log::write (notice);

        setNeedsToBeSaved (! written);
        return written;
    }

    void Store::propertyChanged()
    {
        sendChangeMessage();
        flush();
    }

    //==============================================================================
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
        return setAsideFileFor (file());
    }

    juce::PropertiesFile* get()
    {
        const juce::ScopedLock sl (lock());

        if (holder() == nullptr)
            holder() = new Store (file());

        if (! releaserRegistered() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        {
            releaserRegistered() = true;
            new Releaser(); // owned and deleted by the framework
        }

        holder()->refresh();
        return holder();
    }

    void release()
    {
        const juce::ScopedLock sl (lock());
        std::unique_ptr<Store> store (std::exchange (holder(), nullptr));
        // Its destructor writes any change that is still pending.
    }

    void write (const juce::String& key, const juce::var& value)
    {
        auto* store = static_cast<Store*> (get());
        const juce::ScopedLock sl (store->getLock());
        store->setValue (key, value); // writes at once when the value changed

        if (store->needsToBeSaved())
            store->flush(); // a change that could not be written before is tried again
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
