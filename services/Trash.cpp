#include "services/Trash.h"

#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zarn
{

juce::File trashFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base = juce::File::isAbsolutePath (dataHome) && dataHome.startsWithChar ('/')
                          ? juce::File (dataHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("Trash");
}

namespace
{
    // The restore record's path: an absolute path with every byte outside the unreserved set
    // percent-encoded, as the freedesktop.org trash format asks for.
    juce::String encodePath (const juce::String& path)
    {
        juce::String out;
        const auto utf8 = path.toRawUTF8();

        for (auto* p = utf8; *p != 0; ++p)
        {
            const auto c = static_cast<unsigned char> (*p);

            if (juce::CharacterFunctions::isLetterOrDigit (static_cast<char> (c)) && c < 0x80)
                out << static_cast<char> (c);
            else if (c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
                out << static_cast<char> (c);
            else
                out << "%" << juce::String::toHexString (static_cast<int> (c)).paddedLeft ('0', 2).toUpperCase();
        }

        return out;
    }

    // Creates the info file exclusively, so two deletes of equal names never share a record.
    bool createExclusive (const juce::File& f, const juce::String& text)
    {
        const auto fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return false;

        const auto* data = text.toRawUTF8();
        const auto size = std::strlen (data);
        const auto written = ::write (fd, data, size);
        ::close (fd);

        if (written != static_cast<ssize_t> (size))
        {
            f.deleteFile();
            return false;
        }

        return true;
    }
}

bool moveToTrash (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    const auto trash = trashFolder();
    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");

    if (! files.createDirectory() || ! info.createDirectory())
        return false;

    const auto record = "[Trash Info]\nPath=" + encodePath (file.getFullPathName())
                        + "\nDeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();

    for (int n = 1; n < 10000; ++n)
    {
        const auto name = n == 1 ? file.getFileName() : stem + " " + juce::String (n) + extension;
        const auto infoFile = info.getChildFile (name + ".trashinfo");
        const auto target = files.getChildFile (name);

        if (target.exists() || ! createExclusive (infoFile, record))
            continue;

        if (std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return true;

        infoFile.deleteFile();
        return false;
    }

    return false;
}

} // namespace zarn
