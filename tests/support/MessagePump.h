#pragma once

// Driving the framework's message loop from a test, on the test's (message) thread.
//
// The plug-in's shared code, which the tests link, is built without modal loops (as in the
// plug-in modules), so runDispatchLoopUntil is not there; these helpers repeat the framework's
// own step of its Linux message loop instead. Timers, asynchronous calls, window events (under
// Xvfb) and the framework's own asynchronous updates all arrive through it.

#include <juce_events/juce_events.h>

#include <functional>

namespace juce::detail
{
    // The framework's own step of its message loop on Linux (what runDispatchLoop repeats).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace morvin_test
{
    /** Delivers messages on the calling (message) thread until the condition holds or the time
        is up; true when the condition held. */
    inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }

    /** Delivers every message that arrives within the given time. */
    inline void pumpFor (int milliseconds)
    {
        pumpUntil ([] { return false; }, milliseconds);
    }
}
