#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarn
{
    /** Hands a key that the editor does not use to the host.

        A plug-in's window embedded in a host's window keeps the display's keyboard focus once it
        has been clicked, so the host never sees a key the plug-in has no use for (Space for the
        transport, Ctrl+Q to quit). This sends the key to the host's top-level window as a key
        press and release, and gives the keyboard focus back to that window, so the keys that
        follow reach the host directly; the editor takes the focus again when it is clicked.

        Returns false, doing nothing, when the component's window is not embedded in another
        window (a window of its own on the desktop), when the key has no key symbol, or when there
        is no display. Message thread. */
    bool passKeyToHost (juce::Component& component, const juce::KeyPress& key);

    /** The X key symbol of a key as the framework reports it on Linux, 0 for none. */
    unsigned long keySymbolOf (const juce::KeyPress& key);
}
