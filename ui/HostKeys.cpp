#include "ui/HostKeys.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <memory>

// Xlib's event type names are macros that would hide the framework's KeyPress class.
namespace
{
    constexpr int xKeyPress = KeyPress, xKeyRelease = KeyRelease;
}

#undef KeyPress
#undef KeyRelease

namespace zarn
{
    namespace
    {
        // The framework's Linux key codes: the character itself, or the low byte of an X key
        // symbol of the 0xff00 page with this flag (cursor and function keys).
        constexpr int extendedKeyFlag = 0x10000000;

        /** The top-level window (a child of the root) that holds the window, and whether the
            window has a parent other than the root at all. */
        ::Window topLevelOf (::Display* display, ::Window window, bool& embedded)
        {
            embedded = false;
            auto current = window;

            for (;;)
            {
                ::Window root = 0, parent = 0, *children = nullptr;
                unsigned int count = 0;

                if (XQueryTree (display, current, &root, &parent, &children, &count) == 0)
                    return 0;

                if (children != nullptr)
                    XFree (children);

                if (parent == 0 || parent == root)
                    return current;

                embedded = true;
                current = parent;
            }
        }

        /** While it lives, X errors of its own connection are dropped; errors of every other
            connection still go to the handler that was there before (the host's), so a request
            that fails because the host's window went meanwhile never ends the host. */
        class OwnErrorsDropped
        {
        public:
            explicit OwnErrorsDropped (::Display* display)
            {
                own = display;
                previous = XSetErrorHandler (handle);
            }

            ~OwnErrorsDropped()
            {
                XSync (own, False);
                XSetErrorHandler (previous);
                own = nullptr;
            }

        private:
            static int handle (::Display* display, XErrorEvent* error)
            {
                if (display == own)
                    return 0;

                return previous != nullptr ? previous (display, error) : 0;
            }

            static inline ::Display* own = nullptr;
            static inline XErrorHandler previous = nullptr;

            JUCE_DECLARE_NON_COPYABLE (OwnErrorsDropped)
        };

        unsigned int stateOf (const juce::ModifierKeys& mods)
        {
            return (mods.isShiftDown() ? ShiftMask : 0u)
                   | (mods.isCtrlDown() ? ControlMask : 0u)
                   | (mods.isAltDown() ? Mod1Mask : 0u);
        }
    }

    unsigned long keySymbolOf (const juce::KeyPress& key)
    {
        const auto code = key.getKeyCode();

        if (code <= 0)
            return 0;

        if ((code & extendedKeyFlag) != 0)
            return 0xff00ul | (unsigned long) (code & 0xff);

        // Backspace, Tab, Return and Escape come as the low byte of their 0xff00 symbols.
        if (code < 0x20)
            return 0xff00ul | (unsigned long) code;

        if (code < 0x100)
            return (unsigned long) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);

        return 0x01000000ul | (unsigned long) code; // other Unicode characters
    }

    bool passKeyToHost (juce::Component& component, const juce::KeyPress& key)
    {
        auto* peer = component.getPeer();
        const auto symbol = keySymbolOf (key);

        if (peer == nullptr || symbol == 0)
            return false;

        // A connection of our own: the framework's is not ours to use, and a key the editor
        // passes on is rare enough for a connection each time.
        const std::unique_ptr<::Display, int (*) (::Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);

        if (display == nullptr)
            return false;

        const OwnErrorsDropped dropped (display.get());
        const auto own = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
        auto embedded = false;
        const auto host = topLevelOf (display.get(), own, embedded);
        const auto keyCode = XKeysymToKeycode (display.get(), (KeySym) symbol);
        XWindowAttributes attributes {};

        if (! embedded || host == 0 || keyCode == 0
            || XGetWindowAttributes (display.get(), host, &attributes) == 0 || attributes.map_state != IsViewable)
            return false;

        XEvent event {};
        auto& k = event.xkey;
        k.type = xKeyPress;
        k.display = display.get();
        k.window = host;
        k.root = DefaultRootWindow (display.get());
        k.subwindow = None;
        k.time = CurrentTime;
        k.same_screen = True;
        k.state = stateOf (key.getModifiers());
        k.keycode = keyCode;

        XSetInputFocus (display.get(), host, RevertToParent, CurrentTime);
        XSendEvent (display.get(), host, True, KeyPressMask, &event);
        k.type = xKeyRelease;
        XSendEvent (display.get(), host, True, KeyReleaseMask, &event);
        return true;
    }
}
