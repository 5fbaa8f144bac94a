#include "services/FolderLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zarn
{
    FolderLock::FolderLock (const juce::File& folder, bool followLinks)
    {
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
        fd = ::open (folder.getFullPathName().toRawUTF8(), flags);

        if (fd < 0)
            return;

        // A file system without such locks reports an error at once: work then goes on unlocked.
        while (::flock (fd, LOCK_EX) != 0 && errno == EINTR)
        {
        }
    }

    FolderLock::~FolderLock()
    {
        // Closing the last descriptor of the open folder releases the lock.
        if (fd >= 0)
            ::close (fd);
    }
}
