#include "state/UserPresetLibrary.h"

#include "services/Settings.h"
#include "services/Trash.h"
#include "state/PresetFile.h"
#include "state/PresetLists.h"
#include "state/PresetValues.h"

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

    bool isRegularFile (const juce::File& f)
    {
        struct stat info {};
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }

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

    // Same file on disk (a case-insensitive file system shows one file under both spellings).
    bool sameFile (const juce::File& a, const juce::File& b)
    {
        struct stat x {}, y {};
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

    // A file saved elsewhere with its extension in capitals.
    for (const auto& f : listUserPresetFiles())
        if (f.getFileNameWithoutExtension() == name)
            return f;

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
    juce::Array<juce::File> files;
    const auto folder = getPresetsFolder();

    if (! folder.isDirectory())
        return files;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto& f = entry.getFile();
        if (f.getFileExtension().equalsIgnoreCase (extension) && isRegularFile (f))
            files.add (f);
    }

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareNatural (b.getFileName(), false) < 0; });
    return files;
}

int saveUserPreset (const PresetInfo& preset, bool overwrite, juce::String& savedName)
{
    const auto name = legalPresetName (preset.name);
    if (name.isEmpty())
        return noLegalName;

    const auto file = fileForUserPreset (name);
    if (file == juce::File())
        return noLegalName;

    if (! getPresetsFolder().createDirectory())
        return writeFailed;

    if (file.exists() && ! overwrite)
        return alreadyExists;

    auto copy = preset;
    copy.name = name;

    if (! writePresetFile (file, copy))
        return writeFailed;

    savedName = name;
    return saved;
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
    if (! writePresetFile (oldFile, *preset))
        return {};

    if (! samePath)
    {
        const juce::File target (getPresetsFolder().getFullPathName() + "/" + newName + extension);
        if (! oldFile.moveFileTo (target))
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
    switch (zarn::moveToTrash (file))
    {
        case zarn::TrashResult::moved:
            break;

        case zarn::TrashResult::unavailable:
            if (! file.deleteFile())
                return false;
            break;

        case zarn::TrashResult::failed:
            return false;
    }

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
    return writePresetFile (file, *preset);
}

} // namespace sundrel::presets
