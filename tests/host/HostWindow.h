#pragma once

// A CLAP host's own window for the plug-in's editor. Xlib only.

#include "tests/support/XDisplay.h"

#include <X11/Xlib.h>
#include <clap/ext/gui.h>

#include <memory>

namespace morvin_host_test
{
    /** A host's top-level window on the test's X display, for the editor to embed in. */
    struct HostWindow
    {
        HostWindow()
        {
            // With no window manager running, the atoms the framework only looks up (never
            // creates) are interned first, as a desktop would have them.
            morvin_test::prepareXDisplay();

            if (display == nullptr)
                return;

            window = XCreateSimpleWindow (display.get(), DefaultRootWindow (display.get()), 0, 0, 1200, 700, 0, 0, 0);
            XMapWindow (display.get(), window);
            XSync (display.get(), False);
        }

        ~HostWindow()
        {
            if (display != nullptr)
                XDestroyWindow (display.get(), window);
        }

        /** The windows embedded in it. */
        unsigned int children() const
        {
            XSync (display.get(), False);
            Window root = 0, up = 0, *list = nullptr;
            unsigned int n = 0;
            XQueryTree (display.get(), window, &root, &up, &list, &n);
            if (list != nullptr)
                XFree (list);
            return n;
        }

        clap_window_t clapWindow() const
        {
            clap_window_t w {};
            w.api = CLAP_WINDOW_API_X11;
            w.x11 = window;
            return w;
        }

        std::unique_ptr<Display, int (*) (Display*)> display { XOpenDisplay (nullptr), XCloseDisplay };
        Window window = 0;
    };
}
