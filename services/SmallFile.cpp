#include "services/SmallFile.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn
{
    SmallFile SmallFile::read (const juce::File& file, std::size_t maxBytes)
    {
        SmallFile result;
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

        if (fd < 0)
        {
            result.outcome = errno == ENOENT ? Outcome::missing : Outcome::refused;

            // What could not be opened is still known by its place, so it can be moved aside.
            if (struct stat info {}; result.outcome == Outcome::refused && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
            {
                result.device = static_cast<std::uint64_t> (info.st_dev);
                result.inode = static_cast<std::uint64_t> (info.st_ino);
            }

            return result;
        }

        const struct Closer
        {
            int fd;
            ~Closer() { ::close (fd); }
        } closer { fd };

        struct stat info
        {};

        if (::fstat (fd, &info) != 0)
        {
            result.outcome = Outcome::refused;
            return result;
        }

        // Recorded before anything is refused: what is not a regular file (a FIFO, a folder, a
        // device) is still known by its identity, so that it can be moved out of the way.
        result.device = static_cast<std::uint64_t> (info.st_dev);
        result.inode = static_cast<std::uint64_t> (info.st_ino);

        if (! S_ISREG (info.st_mode) || info.st_size < 0)
        {
            result.outcome = Outcome::refused;
            return result;
        }

        if (static_cast<std::uint64_t> (info.st_size) > maxBytes)
        {
            result.outcome = Outcome::tooLarge;
            return result;
        }

        // Room for the size reported plus one byte, so growth since the check is seen; the
        // block grows up to one byte past the limit at most.
        const auto limit = maxBytes + 1;
        juce::MemoryBlock data (static_cast<std::size_t> (info.st_size) + 1, false);
        std::size_t total = 0;

        for (;;)
        {
            if (total == data.getSize())
            {
                if (data.getSize() >= limit)
                    break;

                data.setSize (std::min (limit, data.getSize() * 2), false);
            }

            const auto n = ::read (fd, static_cast<char*> (data.getData()) + total, data.getSize() - total);

            if (n < 0 && errno == EINTR)
                continue;

            if (n < 0)
            {
                result.outcome = Outcome::refused;
                return result;
            }

            if (n == 0)
                break;

            total += static_cast<std::size_t> (n);
        }

        if (total > maxBytes)
        {
            result.outcome = Outcome::tooLarge;
            return result;
        }

        data.setSize (total);
        result.bytes = std::move (data);
        result.outcome = Outcome::read;
        return result;
    }

    bool SmallFile::isStillAt (const juce::File& file) const
    {
        struct stat info
        {};

        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return false;

        return static_cast<std::uint64_t> (info.st_dev) == device && static_cast<std::uint64_t> (info.st_ino) == inode;
    }

    juce::String SmallFile::text() const
    {
        return juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()));
    }
}
