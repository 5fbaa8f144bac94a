#include "services/Trash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

        /** Makes the folder and any missing parents, each new one private to the user (0700).
            Returns 0, or the error that stopped it. */
        int makePrivateFolder (const juce::File& folder)
        {
            if (folder.isDirectory())
                return 0;

            const auto parent = folder.getParentDirectory();

            if (parent != folder)
                if (const auto error = makePrivateFolder (parent); error != 0)
                    return error;

            if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0)
                return 0;

            const auto error = errno;
            return error == EEXIST && folder.isDirectory() ? 0 : error;
        }

        /** A folder that cannot exist here at all (no right to it, a read-only file system, a file
            in its place), as opposed to one that could not be written just now. */
        bool cannotExist (int error)
        {
            return error == EACCES || error == EPERM || error == EROFS || error == ENOTDIR || error == EEXIST;
        }

        enum class Record
        {
            written,
            nameTaken,
            failed
        };

        // Creates the info file exclusively, so two deletes of equal names never share a record.
        Record createExclusive (const juce::File& f, const juce::String& text)
        {
            const auto fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

            if (fd < 0)
                return errno == EEXIST ? Record::nameTaken : Record::failed;

            const auto* data = text.toRawUTF8();
            const auto size = std::strlen (data);
            const auto written = ::write (fd, data, size);
            const auto closed = ::close (fd) == 0;

            if (written != static_cast<ssize_t> (size) || ! closed)
            {
                f.deleteFile();
                return Record::failed;
            }

            return Record::written;
        }
    }

    TrashResult moveToTrash (const juce::File& file)
    {
        if (! file.existsAsFile())
            return TrashResult::failed;

        const auto trash = trashFolder();
        const auto files = trash.getChildFile ("files");
        const auto info = trash.getChildFile ("info");

        for (const auto& folder : { files, info })
            if (const auto error = makePrivateFolder (folder); error != 0)
                return cannotExist (error) ? TrashResult::unavailable : TrashResult::failed;

        const auto record = "[Trash Info]\nPath=" + encodePath (file.getFullPathName())
                            + "\nDeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

        const auto stem = file.getFileNameWithoutExtension();
        const auto extension = file.getFileExtension();

        for (int n = 1; n < 10000; ++n)
        {
            const auto name = n == 1 ? file.getFileName() : stem + " " + juce::String (n) + extension;
            const auto infoFile = info.getChildFile (name + ".trashinfo");
            const auto target = files.getChildFile (name);

            if (target.exists())
                continue;

            // Without its restore record a file is never moved: a record that cannot be written
            // (a full disk) ends the attempt with the file where it was.
            const auto written = createExclusive (infoFile, record);

            if (written == Record::nameTaken)
                continue;

            if (written == Record::failed)
                return TrashResult::failed;

            if (std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
                return TrashResult::moved;

            const auto error = errno;
            infoFile.deleteFile();
            return error == EXDEV ? TrashResult::unavailable : TrashResult::failed;
        }

        return TrashResult::failed;
    }

} // namespace zarn
