#pragma once

namespace zarn
{
    /** Makes sure the X server knows the atoms a window manager makes (WM_PROTOCOLS,
        _NET_WM_WINDOW_TYPE and the like).

        The framework only looks these atoms up, never creates them, and uses what it found even
        when the lookup found nothing: on a display where no window manager ever ran, its first
        window then changes a property named by atom 0, and the X server answers BadAtom. A host
        that keeps Xlib's default error handler ends its process on that error. Interning the
        atoms first (as a window manager would have) leaves the framework nothing to miss.

        Call it before the framework opens its display (before its first window, ideally before
        its GUI initialiser). The atoms are interned through a connection of this module that
        stays open while the module is loaded, since an X server that loses its last client
        forgets them. Does nothing without a display. Message thread. */
    void prepareDisplayAtoms();
}
