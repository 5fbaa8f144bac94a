#pragma once

// A user's pointer on a plug-in's editor inside a host's window, sent through the X server: the
// events reach the module's own window as they reach any window, and the module's framework reads
// them from its display connection. Xlib only, so both host test programs can use it.

#include <X11/Xlib.h>

namespace morvin_host_test
{
    /** The innermost shown window of exactly this size at or below `top`, 0 when there is
        none: a plug-in's editor sits inside the host's window and the host's embedding window,
        which all have its size. */
    inline Window innermostWindowOfSize (Display* display, Window top, int width, int height)
    {
        XSync (display, False);

        XWindowAttributes a {};
        if (XGetWindowAttributes (display, top, &a) == 0 || a.map_state != IsViewable)
            return 0;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;

        if (XQueryTree (display, top, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
                found = innermostWindowOfSize (display, children[i], width, height);

            if (children != nullptr)
                XFree (children);
        }

        if (found == 0 && a.width == width && a.height == height)
            found = top;

        return found;
    }

    /** One pointer event of the given type at a point of the window. */
    inline void sendPointer (Display* display, Window window, int type, int x, int y, unsigned int state)
    {
        XEvent e {};
        e.type = type;

        // The button and motion events share the fields that matter here.
        auto& b = e.xbutton;
        b.display = display;
        b.window = window;
        b.root = DefaultRootWindow (display);
        b.subwindow = None;
        b.time = CurrentTime;
        b.x = x;
        b.y = y;
        b.same_screen = True;
        b.state = state;

        if (type == ButtonPress || type == ButtonRelease)
            b.button = Button1;

        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, b.root, x, y, &rootX, &rootY, &child);
        b.x_root = rootX;
        b.y_root = rootY;

        const long mask = type == ButtonPress ? ButtonPressMask : type == ButtonRelease ? ButtonReleaseMask
                                                                                        : PointerMotionMask;
        XSendEvent (display, window, True, mask, &e);
        XFlush (display);
    }

    /** A click of the first button: the pointer arrives, presses and lets go. */
    inline void click (Display* display, Window window, int x, int y)
    {
        sendPointer (display, window, MotionNotify, x, y, 0);
        sendPointer (display, window, ButtonPress, x, y, 0);
        sendPointer (display, window, ButtonRelease, x, y, Button1Mask);
    }
}
