// Keys in MORVIN's CLAP editor embedded in a host's window, typed through the X server's test
// extension as a keyboard types them into the window that has the focus: a key the editor has no use for reaches
// the host's window, and the host gets the focus back; the editor's own shortcuts stay its own.

#include "tests/host/ClapTestHost.h"
#include "tests/host/HostWindow.h"
#include "tests/host/XPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{
    using namespace clap_test_host;

    /** A key pressed and let go on the keyboard, through the X server's test extension: it
        goes to the window with the focus, with the modifiers held for real. */
    void pressKey (Display* display, KeySym symbol, KeySym modifier = NoSymbol)
    {
        const auto code = XKeysymToKeycode (display, symbol);
        const auto modifierCode = modifier != NoSymbol ? XKeysymToKeycode (display, modifier) : 0;

        if (modifierCode != 0)
            XTestFakeKeyEvent (display, modifierCode, True, CurrentTime);

        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);

        if (modifierCode != 0)
            XTestFakeKeyEvent (display, modifierCode, False, CurrentTime);

        XFlush (display);
    }

    /** The key symbols of the key presses the window received since the last call. */
    std::vector<KeySym> keysPressed (Display* display, Window window)
    {
        std::vector<KeySym> keys;
        XSync (display, False);
        XEvent e;

        while (XCheckWindowEvent (display, window, KeyPressMask | KeyReleaseMask, &e))
            if (e.type == KeyPress)
                keys.push_back (XLookupKeysym (&e.xkey, 0));

        return keys;
    }

    Window focusedWindow (Display* display)
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus (display, &focus, &revert);
        return focus;
    }
}

TEST (ClapKeys, AKeyTheEditorDoesNotUseReachesTheHostAndItsShortcutsStayItsOwn)
{
    morvin_host_test::HostWindow host;
    ASSERT_NE (host.display, nullptr) << "needs an X display";
    auto* display = host.display.get();
    XSelectInput (display, host.window, KeyPressMask | KeyReleaseMask);

    Instance p;
    ASSERT_NE (p.plugin, nullptr);
    ASSERT_TRUE (p.gui->create (p.plugin, CLAP_WINDOW_API_X11, false));
    const auto window = host.clapWindow();
    ASSERT_TRUE (p.gui->set_parent (p.plugin, &window));
    ASSERT_TRUE (p.gui->show (p.plugin));

    const auto runLoopFor = [&p] (int milliseconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

        while (std::chrono::steady_clock::now() < end)
        {
            p.runHostLoop();
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    };

    runLoopFor (500);
    const auto editor = morvin_host_test::innermostWindowOfSize (display, host.window, 1000, 540);
    ASSERT_NE (editor, 0u);

    // A click on the panel's empty lower corner: the editor's window takes the keyboard focus.
    morvin_host_test::click (display, editor, 6, 534);
    runLoopFor (300);
    ASSERT_EQ (focusedWindow (display), editor);
    keysPressed (display, host.window);

    // Ctrl+Z and Ctrl+Y are the editor's: the host hears nothing and the editor keeps the focus.
    pressKey (display, XK_z, XK_Control_L);
    pressKey (display, XK_y, XK_Control_L);
    runLoopFor (300);
    const auto shortcuts = keysPressed (display, host.window);
    EXPECT_TRUE (shortcuts.empty()) << (shortcuts.empty() ? 0 : shortcuts[0]);
    EXPECT_EQ (focusedWindow (display), editor);

    // Space is not: the host's window gets it and has the focus again for the keys that follow.
    pressKey (display, XK_space);
    runLoopFor (300);
    EXPECT_EQ (keysPressed (display, host.window), std::vector<KeySym> { XK_space });
    EXPECT_EQ (focusedWindow (display), host.window);

    // Ctrl+Q (a host's quit) goes the same way after the next click.
    morvin_host_test::click (display, editor, 6, 534);
    runLoopFor (300);
    ASSERT_EQ (focusedWindow (display), editor);
    pressKey (display, XK_q, XK_Control_L);
    runLoopFor (300);
    EXPECT_EQ (keysPressed (display, host.window), std::vector<KeySym> { XK_q });

    ASSERT_TRUE (p.gui->hide (p.plugin));
    p.gui->destroy (p.plugin);
    runLoopFor (100);
}
