#pragma once

#include <juce_core/juce_core.h>

namespace zarn
{
    /** An exclusive advisory lock on a folder, shared by every module and process that takes a
        FolderLock on the same folder: the VST3 and the CLAP module in one host, and other hosts.
        The lock is held from construction until destruction; no lock file is made, the folder
        itself is locked (flock on its open descriptor).

        The folder must exist. When it cannot be opened (missing, not a folder, or, with
        followLinks false, a symbolic link) the lock is not held and descriptor() is -1. On a
        file system without such locks the folder is still opened and work goes on unlocked.

        Blocks until the lock is free. Never nest two FolderLocks on one folder in one thread:
        the second would wait for the first for ever. Any thread but the audio thread. */
    class FolderLock
    {
    public:
        FolderLock (const juce::File& folder, bool followLinks);
        ~FolderLock();

        FolderLock (const FolderLock&) = delete;
        FolderLock& operator= (const FolderLock&) = delete;

        /** True when the folder was opened (and, where the file system allows, locked). */
        bool isHeld() const noexcept { return fd >= 0; }

        /** The folder's open descriptor, for work relative to it (openat, renameat), or -1. */
        int descriptor() const noexcept { return fd; }

    private:
        int fd = -1;
    };
}
