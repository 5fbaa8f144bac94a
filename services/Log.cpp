#include "services/Log.h"

#include "services/FolderLock.h"
#include "services/Settings.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn::log
{
    namespace
    {
        std::mutex& lock()
        {
            static std::mutex m;
            return m;
        }

        std::string timeStamp()
        {
            const auto now = std::time (nullptr);
            std::tm local {};
            localtime_r (&now, &local);

            char text[32] = {};
            std::strftime (text, sizeof (text), "%Y-%m-%d %H:%M:%S ", &local);
            return text;
        }

        /** Renames within the log folder; false when the source is missing or the rename failed. */
        bool renameIn (int folderFd, const juce::String& from, const juce::String& to)
        {
            return ::renameat (folderFd, from.toRawUTF8(), folderFd, to.toRawUTF8()) == 0;
        }

        /** morvin.1.log becomes morvin.2.log and morvin.log becomes morvin.1.log, all inside the
            folder that was opened and locked. */
        void rotate (int folderFd)
        {
            // Failures are ignored: the line then goes to the old file, even past the limit.
            ::unlinkat (folderFd, rotatedName (2).toRawUTF8(), 0);
            renameIn (folderFd, rotatedName (1), rotatedName (2));
            renameIn (folderFd, file().getFileName(), rotatedName (1));
        }

        /** Opens the log for appending, creating it when missing. Never through a symbolic
            link, and only a regular file: whatever stands in the log's place otherwise is left
            alone and the line is dropped. O_APPEND places every write at the end of the file
            at the moment it happens. */
        int openForAppending (int folderFd)
        {
            const int fd = ::openat (folderFd, file().getFileName().toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);

            if (fd < 0)
                return -1;

            struct stat info
            {};

            if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            {
                ::close (fd);
                return -1;
            }

            return fd;
        }

        /** Appends the bytes in one write where the system allows. */
        void append (int fd, const std::string& bytes)
        {
            const char* next = bytes.data();
            auto left = bytes.size();

            while (left > 0)
            {
                const auto written = ::write (fd, next, left);

                if (written < 0 && errno == EINTR)
                    continue;

                if (written <= 0)
                    break;

                next += written;
                left -= static_cast<std::size_t> (written);
            }
        }

        /** An open descriptor, closed when it goes. */
        struct Descriptor
        {
            int fd = -1;
            ~Descriptor() { reset (-1); }

            void reset (int newFd)
            {
                if (fd >= 0)
                    ::close (fd);

                fd = newFd;
            }
        };
    }

    juce::File folder()
    {
        return settings::folder().getChildFile ("logs");
    }

    juce::File file()
    {
        return folder().getChildFile ("morvin.log");
    }

    juce::String rotatedName (int n)
    {
        const auto name = file().getFileName();
        return name.upToFirstOccurrenceOf (".", false, false) + "." + juce::String (n) + "."
               + name.fromLastOccurrenceOf (".", false, false);
    }

    void write (const juce::String& text)
    {
        const auto cleaned = text.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ');
        const auto line = timeStamp() + cleaned.toStdString() + "\n";

        const std::lock_guard<std::mutex> sl (lock());

        if (! folder().createDirectory().wasOk())
            return;

        // The size check, the rotation and the append happen under one lock shared with the
        // other module and other hosts, so no two writers rotate at once or both find room
        // for a line that only one of them fits. The lock is an advisory lock on the log folder
        // itself (so no lock file joins the logs). A "logs" that is a symbolic link is refused
        // as the log file itself is: the line is dropped. Everything after this works inside
        // the folder that was opened, never by path.
        const FolderLock folderLock (folder(), false);

        if (! folderLock.isHeld())
            return;

        const auto folderFd = folderLock.descriptor();
        Descriptor logFile { openForAppending (folderFd) };

        if (logFile.fd < 0)
            return;

        struct stat info
        {};

        if (::fstat (logFile.fd, &info) != 0)
            return;

        if (static_cast<juce::int64> (info.st_size) + static_cast<juce::int64> (line.size()) > maxFileBytes)
        {
            logFile.reset (-1);
            rotate (folderFd);
            logFile.reset (openForAppending (folderFd));

            if (logFile.fd < 0)
                return;
        }

        append (logFile.fd, line);
    }
}
