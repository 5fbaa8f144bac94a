/*
 * Prepares the X connection for tests that open windows. prepareXDisplay opens one connection into
 * a function-local static, installs printError as the Xlib error handler, interns a fixed list of
 * window-manager atoms on that connection and waits for the server to process them.
 */
#include "tests/support/XDisplay.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <initializer_list>

namespace morvin_test
{
    namespace
    {
        int printError (Display* display, XErrorEvent* event)
        {
            // Zeroed so the text is terminated even if no message is written into it.
            char text[256] {};
            XGetErrorText (display, event->error_code, text, sizeof (text));
            std::fprintf (stderr, "X error (ignored): %s, request %d.%d\n", text, event->request_code, event->minor_code);
            return 0;
        }
    }

    // The static is set on the first call only; a failed open stays null and is not retried.
    void prepareXDisplay()
    {
        // Kept open: when the last client leaves, Xvfb resets and forgets the atoms.
        static Display* const display = XOpenDisplay (nullptr);

        // With no display, the error handler is not installed either.
        if (display == nullptr)
            return;

        XSetErrorHandler (printError);

        for (const char* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SKIP_TASKBAR",
                                  "_NET_WM_STATE_ABOVE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_NET_WM_MOVERESIZE",
                                  "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION",
                                  "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE" })
            XInternAtom (display, atom, False);

        // Waits until the server has handled every intern request, so the atoms exist before any
        // test window is made.
        XSync (display, False);
    }
}
