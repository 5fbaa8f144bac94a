#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zarn
{
    /** A small regular file read whole through one descriptor.

        The size is taken from the open descriptor, never from the path, so a file that another
        process replaces meanwhile is read as one whole version (the one that was opened) and
        never cut off at the length of another. The file is opened without blocking and checked
        on the descriptor, so a FIFO or device named like the file cannot stall the caller, and
        a file larger than the limit is refused without its bytes being read. Any thread. */
    struct SmallFile
    {
        enum class Outcome
        {
            read,     ///< bytes holds the whole file
            missing,  ///< nothing exists at the path
            tooLarge, ///< a regular file larger than the limit (or growing past it while read)
            refused   ///< not a regular file, or it could not be opened or read
        };

        Outcome outcome = Outcome::missing;
        juce::MemoryBlock bytes;

        /** Reads the file when it is a regular file of at most maxBytes. */
        static SmallFile read (const juce::File& file, std::size_t maxBytes);

        /** True when the path still names the very file that was read (same device and inode),
            so that acting on the path acts on what was read. */
        bool isStillAt (const juce::File& file) const;

        /** The bytes as text, decoded as the framework decodes a file (byte order marks, UTF-8). */
        juce::String text() const;

    private:
        std::uint64_t device = 0, inode = 0;
    };
}
