#pragma once

// A click as the display delivers it: the pointer moves there and the button goes down and up on
// the window under it, sent through the X server. The framework then does all it does for a
// real click, which a click handed to the peer skips: the clicked window is brought to the front
// and takes the display's keyboard focus (a popup menu's window too), and the focus events
// arrive as they do on a desktop.

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

// Xlib's event type names are macros that would hide the framework's KeyPress class.
#undef KeyPress
#undef KeyRelease

namespace morvin_test
{
    /** The test's own connection to the display, kept for the whole run. */
    inline ::Display* clickDisplay()
    {
        static ::Display* const display = XOpenDisplay (nullptr);
        return display;
    }

    /** A left click at a point of the component (its own coordinates), through the X server. */
    inline void xClickAt (juce::Component& component, juce::Point<float> point)
    {
        auto* display = clickDisplay();
        auto* top = component.getTopLevelComponent();
        auto* peer = top->getPeer();
        ASSERT_NE (display, nullptr);
        ASSERT_NE (peer, nullptr);

        const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
        const auto root = DefaultRootWindow (display);
        const auto local = top->getLocalPoint (&component, point).roundToInt();
        const auto screen = component.localPointToGlobal (point).roundToInt();

        XWarpPointer (display, 0, root, 0, 0, 0, 0, screen.x, screen.y);
        XSync (display, False);
        pumpFor (60);

        XEvent event {};
        auto& b = event.xbutton;
        b.type = ButtonPress;
        b.display = display;
        b.window = window;
        b.root = root;
        b.subwindow = 0;
        b.time = CurrentTime;
        b.x = local.x;
        b.y = local.y;
        b.x_root = screen.x;
        b.y_root = screen.y;
        b.same_screen = True;
        b.button = Button1;
        XSendEvent (display, window, True, ButtonPressMask, &event);
        XSync (display, False);
        pumpFor (100);

        b.type = ButtonRelease;
        b.state = Button1Mask;
        XSendEvent (display, window, True, ButtonReleaseMask, &event);
        XSync (display, False);
        pumpFor (100);
    }

    inline void xClickOn (juce::Component& component)
    {
        xClickAt (component, component.getLocalBounds().getCentre().toFloat());
    }

    /** The rows of an open popup menu's window that can be clicked, top to bottom. */
    inline juce::Array<juce::Component*> menuRows (juce::Component& menuWindow)
    {
        juce::Array<juce::Component*> rows;

        for (auto* child : menuWindow.getChildren())
            if (child->isVisible() && child->getHeight() > 12)
                rows.add (child);

        return rows;
    }
}
