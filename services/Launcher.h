#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Opens web pages, files and folders with the desktop's own programs, safely.

    The target goes to `xdg-open` as one argument of an argument vector: no shell ever reads it,
    so quotes, `$(…)` or backticks in a path or link stay plain characters, and the target itself
    is never run. `xdg-open` is found on PATH when the call is made and runs as a grandchild
    that the plug-in never has to wait for, so no process is left behind whatever happens to the
    plug-in meanwhile.

    A launch that fails calls onFailure once, later, on the message thread: a refused target, no
    `xdg-open`, a failed start, or `xdg-open` ending with a non-zero status (it found no program
    for the target). A launch still running after launchWatchMs has handed the target to a
    program and counts as opened. Callers fall back from onFailure (another file, the web page);
    each failure is also written to the log. The callback captures what it needs by value and
    must itself check that its owner still exists.

    Message thread only. */
namespace zarn::platform
{
    /** Opens a web page in the default browser. Only a well-formed https address is opened
        (zarn::online::isSafeHttpsUrl: no blank, quote, backtick, "$" or control character).
        Returns false when the link is refused or xdg-open could not be started (onFailure
        still follows). */
    bool openUrl (const juce::String& url, std::function<void()> onFailure = {});

    /** Opens an existing file or folder with its default program. Returns false when the path
        is empty or names nothing, or xdg-open could not be started (onFailure still follows). */
    bool openFile (const juce::File& file, std::function<void()> onFailure = {});

    /** Shows a file in the file manager: opens the folder that holds it. The folder must exist. */
    bool revealFile (const juce::File& file, std::function<void()> onFailure = {});

    /** How long the launcher waits for xdg-open's verdict before counting a launch as opened. */
    inline constexpr int launchWatchMs = 10000;
}
