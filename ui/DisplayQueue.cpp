#include "ui/DisplayQueue.h"

// The framework's windowing class (its display connection) is declared with the X headers only.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_EventLoopInternal_linux.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace zarn
{
    void readQueuedDisplayEvents()
    {
        auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowing != nullptr ? windowing->getDisplay() : nullptr;

        if (display == nullptr)
            return;

        int queued = 0, connection = -1;

        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            queued = XEventsQueued (display, QueuedAlready);
            connection = ConnectionNumber (display);
        }

        // The framework's own handler of the connection reads the queue empty, as it does when
        // the socket turns readable.
        if (queued > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    }
}
