// MORVIN's CLAP editor in a host that keeps Xlib's default error handler (which ends the process
// on any X error) on a display where no window manager ever ran: nothing has made the atoms a
// window manager makes. The program prepares nothing and runs alone on its own virtual display.
// Opening the editor, clicking in it, opening its menu and closing it must raise no X error.

#include "tests/host/ClapTestHost.h"
#include "tests/host/XPointer.h"

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace clap_test_host;

TEST (ClapBareDisplay, TheEditorOpensIsClickedAndClosesWithoutAnXError)
{
    const std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);
    ASSERT_NE (display, nullptr) << "needs an X display";

    // The host's own window: Xlib only, no atoms interned, no error handler installed.
    const auto hostWindow = XCreateSimpleWindow (display.get(), DefaultRootWindow (display.get()), 0, 0, 1200, 700, 0, 0, 0);
    XMapWindow (display.get(), hostWindow);
    XSync (display.get(), False);

    {
        Instance p;
        ASSERT_NE (p.plugin, nullptr);
        ASSERT_TRUE (p.gui->create (p.plugin, CLAP_WINDOW_API_X11, false));
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = hostWindow;
        ASSERT_TRUE (p.gui->set_parent (p.plugin, &window));
        ASSERT_TRUE (p.gui->show (p.plugin));

        const auto runLoopFor = [&] (int milliseconds) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

            while (std::chrono::steady_clock::now() < end)
            {
                p.runHostLoop();
                XSync (display.get(), False);
                std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }
        };

        runLoopFor (500);
        const auto editor = morvin_host_test::innermostWindowOfSize (display.get(), hostWindow, 1000, 540);
        ASSERT_NE (editor, 0u);

        // Clicks on the panel, on MENU at the top bar's right end (the main menu is a window of
        // its own) and on the panel again.
        morvin_host_test::click (display.get(), editor, 6, 534);
        runLoopFor (300);
        morvin_host_test::click (display.get(), editor, 975, 20);
        runLoopFor (800);
        morvin_host_test::click (display.get(), editor, 6, 534);
        runLoopFor (500);

        ASSERT_TRUE (p.gui->hide (p.plugin));
        p.gui->destroy (p.plugin);
        runLoopFor (200);
    }

    XDestroyWindow (display.get(), hostWindow);
    XSync (display.get(), False);
}
