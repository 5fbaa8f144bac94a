#include "state/UserPresetLibrary.h"

#include "services/Settings.h"
#include "services/Trash.h"
#include "state/PresetFile.h"
#include "state/PresetLists.h"
#include "state/PresetValues.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace sundrel::presets
{

    namespace
    {
        const juce::String extension { ".morvin" };

        // Longest name in bytes that still fits a file name (255 bytes on Linux file systems)
        // together with the extension and the ".part" + 8 hex digits of the temporary file that a
        // save writes first.
        constexpr size_t maxNameBytes = 255 - 7 - 13;

        bool isDeviceName (const juce::String& name)
        {
            static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL",
                                                     "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
                                                     "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
            return devices.contains (name, true);
        }

        /** Characters a name never keeps: control characters (C0, DEL and C1), and the invisible
            ones that change how the rest shows without showing themselves: bidirectional marks,
            embeddings, overrides and isolates (a name could show reversed), zero-width spaces and
            joiners, the soft hyphen, invisible operators, line and paragraph separators, the
            interlinear annotation marks and the byte order mark. */
        bool isControlOrInvisible (juce::juce_wchar c)
        {
            return c < 0x20 || (c >= 0x7f && c <= 0x9f)
                   || c == 0xad || c == 0x61c || c == 0x180e
                   || (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e)
                   || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206f)
                   || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb);
        }

        juce::String withoutControlCharacters (const juce::String& text)
        {
            juce::String out;
            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
                if (! isControlOrInvisible (*p))
                    out << juce::String::charToString (*p);
            return out;
        }

        juce::String cappedInBytes (const juce::String& text)
        {
            if (text.getNumBytesAsUTF8() <= maxNameBytes)
                return text;

            juce::String out;
            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            {
                const auto next = out + juce::String::charToString (*p);
                if (next.getNumBytesAsUTF8() > maxNameBytes)
                    break;
                out = next;
            }
            return out;
        }

        /** What identifies one version of a file or folder: changing or replacing it changes this. */
        struct Stamp
        {
            bool exists = false;
            dev_t device = 0;
            ino_t inode = 0;
            off_t size = 0;
            std::int64_t modifiedNs = 0, changedNs = 0;

            bool operator== (const Stamp&) const = default;
        };

        std::int64_t nanoseconds (const timespec& t)
        {
            return static_cast<std::int64_t> (t.tv_sec) * 1'000'000'000 + t.tv_nsec;
        }

        Stamp stampOf (const struct stat& info)
        {
            return { true, info.st_dev, info.st_ino, info.st_size, nanoseconds (info.st_mtim), nanoseconds (info.st_ctim) };
        }

        /** A folder changed this recently may change again within the same tick of the file
            system's clock without its times moving (a coarse clock, or two seconds on FAT), so its
            listing is not trusted until this long after its last change. */
        constexpr std::int64_t unsettledNs = 2'000'000'000;

        /** One listed file, and what it held when it was last read. */
        struct ListedFile
        {
            juce::File file;
            juce::String name; // without the extension
            Stamp stamp;
            bool read = false;
            std::shared_ptr<const PresetInfo> preset;
        };

        /** The presets folder as the library last listed it. */
        struct Listing
        {
            std::mutex lock;
            bool valid = false;
            juce::String folderPath;
            Stamp folderStamp;
            std::int64_t listedAtNs = 0;
            std::vector<ListedFile> files; // in natural order of their file names, ignoring case
            std::unordered_map<std::string, size_t> byName;
        };

        Listing& listing()
        {
            static Listing l;
            return l;
        }

        /** The next call lists the folder again: a change the library made itself shows at once. */
        void forgetListing()
        {
            auto& l = listing();
            const std::lock_guard<std::mutex> guard (l.lock);
            l.valid = false;
        }

        /** Lists the folder again when it changed since the last listing, keeping what unchanged
            files held. The caller holds the listing's lock. */
        void bringUpToDate (Listing& l)
        {
            const auto folder = getPresetsFolder();
            const auto path = folder.getFullPathName();

            Stamp folderStamp;

            if (struct stat info {}; ::stat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode))
                folderStamp = stampOf (info);

            timespec now {};
            ::clock_gettime (CLOCK_REALTIME, &now);
            const auto lastChange = std::max (folderStamp.modifiedNs, folderStamp.changedNs);

            if (l.valid && l.folderPath == path && l.folderStamp == folderStamp && l.listedAtNs - lastChange >= unsettledNs)
                return;

            std::unordered_map<std::string, ListedFile> before;

            for (auto& f : l.files)
                before.emplace (f.file.getFileName().toStdString(), std::move (f));

            std::vector<ListedFile> files;

            if (folderStamp.exists)
            {
                if (auto* dir = ::opendir (path.toRawUTF8()))
                {
                    while (const auto* entry = ::readdir (dir))
                    {
                        const auto fileName = juce::String::fromUTF8 (entry->d_name);
                        const juce::File file (path + "/" + fileName);

                        // Regular files only (a link to one counts), never a folder, whatever its name.
                        struct stat info
                        {};

                        if (! file.getFileExtension().equalsIgnoreCase (extension)
                            || ::fstatat (::dirfd (dir), entry->d_name, &info, 0) != 0 || ! S_ISREG (info.st_mode))
                            continue;

                        ListedFile listed { file, file.getFileNameWithoutExtension(), stampOf (info), false, nullptr };

                        if (const auto old = before.find (entry->d_name); old != before.end() && old->second.stamp == listed.stamp)
                            listed = std::move (old->second);

                        files.push_back (std::move (listed));
                    }

                    ::closedir (dir);
                }
            }

            std::sort (files.begin(), files.end(), [] (const ListedFile& a, const ListedFile& b) { return a.file.getFileName().compareNatural (b.file.getFileName(), false) < 0; });

            l.byName.clear();

            for (size_t i = files.size(); i-- > 0;)
                l.byName[files[i].name.toStdString()] = i;

            l.files = std::move (files);
            l.folderPath = path;
            l.folderStamp = folderStamp;
            l.listedAtNs = nanoseconds (now);
            l.valid = true;
        }

        // Same file on disk (a case-insensitive file system shows one file under both spellings).
        bool sameFile (const juce::File& a, const juce::File& b)
        {
            struct stat x
            {
            }, y {};
            return ::stat (a.getFullPathName().toRawUTF8(), &x) == 0
                   && ::stat (b.getFullPathName().toRawUTF8(), &y) == 0
                   && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
        }
    }

    juce::File getPresetsFolder()
    {
        return zarn::settings::folder().getChildFile ("Presets");
    }

    juce::File fileForUserPreset (const juce::String& name)
    {
        if (name.isEmpty() || name.containsAnyOf ("/\\") || name.startsWithChar ('~') || name == "." || name == "..")
            return {};

        const auto folder = getPresetsFolder();
        const juce::File exact (folder.getFullPathName() + "/" + name + extension);

        if (exact.exists())
            return exact;

        // A file saved elsewhere with its extension in capitals, looked up in the listing (listed
        // again only when the folder changed).
        auto& l = listing();
        const std::lock_guard<std::mutex> guard (l.lock);
        bringUpToDate (l);

        if (const auto found = l.byName.find (name.toStdString()); found != l.byName.end())
            return l.files[found->second].file;

        return exact;
    }

    bool isUserPresetFile (const juce::File& file)
    {
        return file.getFileExtension().equalsIgnoreCase (extension)
               && file.getParentDirectory().getFullPathName().equalsIgnoreCase (getPresetsFolder().getFullPathName());
    }

    juce::String legalPresetName (const juce::String& wanted)
    {
        auto name = juce::File::createLegalFileName (withoutControlCharacters (wanted).trim()).trim();

        while (name.isNotEmpty() && name.endsWithChar ('.'))
            name = name.dropLastCharacters (1).trimEnd();

        name = cappedInBytes (name).trimEnd();

        if (isDeviceName (name) || name.startsWithChar ('~'))
            return {};

        return name;
    }

    juce::Array<juce::File> listUserPresetFiles()
    {
        auto& l = listing();
        const std::lock_guard<std::mutex> guard (l.lock);
        bringUpToDate (l);

        juce::Array<juce::File> files;
        files.ensureStorageAllocated (static_cast<int> (l.files.size()));

        for (const auto& f : l.files)
            files.add (f.file);

        return files;
    }

    std::vector<UserPresetFile> readUserPresetFiles()
    {
        auto& l = listing();
        const std::lock_guard<std::mutex> guard (l.lock);
        bringUpToDate (l);

        std::vector<UserPresetFile> result;
        result.reserve (l.files.size());

        for (auto& f : l.files)
        {
            if (! f.read)
            {
                if (auto preset = readPresetFile (f.file))
                    f.preset = std::make_shared<const PresetInfo> (std::move (*preset));

                f.read = true;
            }

            result.push_back ({ f.file, f.preset });
        }

        return result;
    }

    SaveResult saveUserPreset (const PresetInfo& preset, bool overwrite, juce::String& savedName)
    {
        const auto name = legalPresetName (preset.name);
        if (name.isEmpty())
            return SaveResult::noLegalName;

        const auto file = fileForUserPreset (name);
        if (file == juce::File())
            return SaveResult::noLegalName;

        if (! getPresetsFolder().createDirectory())
            return SaveResult::writeFailed;

        if (file.exists() && ! overwrite)
            return SaveResult::alreadyExists;

        auto copy = preset;
        copy.name = name;

        const auto written = writePresetFile (file, copy);
        forgetListing();

        if (! written)
            return SaveResult::writeFailed;

        savedName = name;
        return SaveResult::saved;
    }

    juce::String renameUserPreset (const juce::String& oldName, const juce::String& wantedName)
    {
        const auto newName = legalPresetName (wantedName);
        if (newName.isEmpty())
            return {};

        const auto oldFile = fileForUserPreset (oldName);
        if (oldFile == juce::File() || ! oldFile.existsAsFile())
            return {};

        const auto newFile = fileForUserPreset (newName);
        if (newFile == juce::File())
            return {};

        const auto samePath = newFile.getFullPathName() == oldFile.getFullPathName();

        // A rename never replaces another preset: a different spelling may only move the file
        // when both spellings are the one file (a case-insensitive file system).
        if (newFile.exists() && ! samePath && ! sameFile (newFile, oldFile))
            return {};

        auto preset = readPresetFile (oldFile);
        if (! preset)
            return {};

        preset->name = newName;
        const auto written = writePresetFile (oldFile, *preset);
        forgetListing();

        if (! written)
            return {};

        if (! samePath)
        {
            const juce::File target (getPresetsFolder().getFullPathName() + "/" + newName + extension);
            const auto moved = oldFile.moveFileTo (target);
            forgetListing();

            if (! moved)
                return {};
        }

        namespace keys = zarn::settings::keys;
        replaceInLists (keys::favourites, presetKey (true, oldName), presetKey (true, newName));
        replaceInLists (keys::recentPresets, presetKey (true, oldName), presetKey (true, newName));
        return newName;
    }

    bool deleteUserPreset (const juce::String& name)
    {
        const auto file = fileForUserPreset (name);
        if (file == juce::File() || ! file.existsAsFile())
            return false;

        // Into the trash, else (no trash can take it) deleted. A trash that could take it but
        // cannot be written (a full disk) keeps the preset where it is and reports the failure.
        const auto trashed = zarn::moveToTrash (file);

        if (trashed == zarn::TrashResult::failed)
            return false;

        const auto gone = trashed == zarn::TrashResult::moved || file.deleteFile();
        forgetListing();

        if (! gone)
            return false;

        namespace keys = zarn::settings::keys;
        replaceInLists (keys::favourites, presetKey (true, name), {});
        replaceInLists (keys::recentPresets, presetKey (true, name), {});
        return true;
    }

    bool rewriteMeta (const juce::String& name, const PresetMeta& meta)
    {
        const auto file = fileForUserPreset (name);
        if (file == juce::File())
            return false;

        auto preset = readPresetFile (file);
        if (! preset)
            return false;

        preset->meta = meta;
        preset->meta.tags = parseTags (meta.tags.joinIntoString (","));
        const auto written = writePresetFile (file, *preset);
        forgetListing();
        return written;
    }

} // namespace sundrel::presets
