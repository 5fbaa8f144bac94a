/*
 * Opens a private Xlib connection, held in a function-local static until the module unloads. On
 * the first call with a display, it interns a fixed list of window-manager atoms through that
 * connection. It then syncs, so the server has created them before the call returns.
 */
#include "ui/DisplayAtoms.h"

#include <X11/Xlib.h>

#include <memory>

namespace zarn
{
    void prepareDisplayAtoms()
    {
        static const std::unique_ptr<::Display, int (*) (::Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);
        static auto prepared = false;

        if (display == nullptr || prepared)
            return;

        // Setting the flag first makes every later call return at once. Without a display, every
        // call returns early instead.
        prepared = true;

        // Every atom the framework looks up without creating it.
        const char* const names[] {
            "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
            "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
            "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
            "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
            "_NET_WM_MOVERESIZE", "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION",
            "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"
        };

        for (const auto* name : names)
            XInternAtom (display.get(), name, False);

        // Waits until the server has handled every intern request.
        XSync (display.get(), False);
    }
}
