#pragma once

namespace zarn
{
    /** Hands the framework the X events that already wait in its display connection's queue.

        The framework reads its X connection only when the connection's socket has data (its
        run loop, or the host's, polls the socket). An Xlib call that waits for a reply, such
        as the focus query that follows a focus grab or a pointer query, reads every event that
        arrived before the reply into Xlib's own queue, and leaves the socket empty: those
        events (a FocusIn, a key press) then wait until some later event makes the socket
        readable. While the panel redraws, the completion events of its drawing do that; an
        editor at rest draws nothing, so the animation step calls this instead and a queued
        event is handled within a frame.

        Looks only at the queue Xlib already holds (no round trip to the server); does nothing
        when it is empty or the framework has no display. Message thread. */
    void readQueuedDisplayEvents();
}
