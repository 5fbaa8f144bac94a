#pragma once

namespace morvin_test
{
    /** Prepares the virtual X display of a test that opens windows (menus, alerts, tooltips).
        Under a bare Xvfb no window manager has created the atoms the framework only looks up,
        and Xlib's default error handler ends the process on the first error: this interns those
        atoms on a connection kept open for the whole run, and installs an error handler that
        prints X errors instead. Does nothing without a display. Called by the test main. */
    void prepareXDisplay();
}
