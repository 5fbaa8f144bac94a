#pragma once

#include <juce_core/juce_core.h>

/** The desktop's recycle bin on Linux: the freedesktop.org trash in $XDG_DATA_HOME/Trash (else
    ~/.local/share/Trash). A trashed file keeps a ".trashinfo" record of where it came from and
    when, so the desktop can restore it. Message thread (any thread but the audio thread). */
namespace zarn
{

/** The trash folder used by moveToTrash; created on demand. */
juce::File trashFolder();

/** Moves a file into the trash with its restore record, creating the trash when it is missing.
    Returns false, leaving the file where it was, when it cannot be moved (for example when the
    trash lies on another file system). */
bool moveToTrash (const juce::File& file);

} // namespace zarn
