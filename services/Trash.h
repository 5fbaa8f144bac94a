#pragma once

#include <juce_core/juce_core.h>

/** The desktop's recycle bin on Linux: the freedesktop.org trash in $XDG_DATA_HOME/Trash (else
    ~/.local/share/Trash). A trashed file keeps a ".trashinfo" record of where it came from and
    when, so the desktop can restore it. Message thread (any thread but the audio thread). */
namespace zarn
{

    /** The trash folder used by moveToTrash; created on demand, private to the user (0700). */
    juce::File trashFolder();

    /** What became of a file given to moveToTrash. */
    enum class TrashResult
    {
        moved,       // in the trash, with its restore record
        unavailable, // no trash can take it (it lies on another file system, or the trash cannot
                     // exist here); the file is where it was
        failed       // the trash could have taken it, but its folders or its restore record could
                     // not be written (a full disk, say); the file is where it was
    };

    /** Moves a file into the trash with its restore record, creating the trash when it is missing.
        The file is never moved without its record. */
    TrashResult moveToTrash (const juce::File& file);

} // namespace zarn
