/*
 * Carries the framework's Linux event loop, which runs off file descriptors, on a CLAP host's main
 * thread. The constructor fetches the host's timer and posix-fd extensions, registers a periodic
 * timer and, when the host can both register and unregister descriptors, installs a Watcher and
 * copies the framework's descriptors to the host, kept in `registered` by syncDescriptors(). The
 * host then calls onFd(), which runs one descriptor's callback, and onTimer(), which polls every
 * descriptor through dispatchPending(). The destructor drops the Watcher first, so no change
 * notice can resync while descriptors and the timer are handed back.
 */
#include "plugin/clap/ClapMessageLoop.h"

#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <algorithm>
#include <poll.h>

namespace morvin::clap
{
    namespace
    {
        // Fast enough for the editor's 30 frames a second and the framework's short timers.
        constexpr uint32_t timerPeriodMs = 10;

        // Bounds one dispatch pass so a busy descriptor cannot hold the host's main thread.
        constexpr int maxDispatchRounds = 16;
    }

    /** Hears the framework add or remove descriptors (it opens the X display with the first
        window). The framework may do so off the main thread; then the host is asked for a
        main-thread callback and the plug-in calls syncDescriptors() from there. */
    class MessageLoop::Watcher final : public juce::LinuxEventLoopInternal::Listener
    {
    public:
        Watcher (MessageLoop& loopToWatch) : loop (loopToWatch)
        {
            // From here fdCallbacksChanged() can fire, so a Watcher is made only once
            // `descriptors` is known to be usable.
            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        }

        ~Watcher() override
        {
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        }

        void fdCallbacksChanged() override
        {
            // The host's descriptor calls are main-thread only, so off that thread only a
            // main-thread callback is requested, and only if the host offers one.
            if (juce::MessageManager::existsAndIsCurrentThread())
                loop.syncDescriptors();
            else if (loop.host.request_callback != nullptr)
                loop.host.request_callback (&loop.host);
        }

    private:
        MessageLoop& loop;
    };

    MessageLoop::MessageLoop (const clap_host_t& hostToUse) : host (hostToUse)
    {
        if (host.get_extension != nullptr)
        {
            timers = static_cast<const clap_host_timer_support_t*> (host.get_extension (&host, CLAP_EXT_TIMER_SUPPORT));
            descriptors = static_cast<const clap_host_posix_fd_support_t*> (host.get_extension (&host, CLAP_EXT_POSIX_FD_SUPPORT));
        }

        // A failed registration puts timerId back to CLAP_INVALID_ID, so onTimer() and the
        // destructor ignore it.
        if (timers != nullptr && timers->register_timer != nullptr)
            if (! timers->register_timer (&host, timerPeriodMs, &timerId))
                timerId = CLAP_INVALID_ID;

        if (descriptors != nullptr && descriptors->register_fd != nullptr && descriptors->unregister_fd != nullptr)
        {
            watcher = std::make_unique<Watcher> (*this);
            syncDescriptors();
        }
        else
        {
            // Without both register_fd and unregister_fd, clearing this makes syncDescriptors()
            // and the destructor skip descriptors.
            descriptors = nullptr;
        }
    }

    MessageLoop::~MessageLoop()
    {
        watcher.reset();

        if (descriptors != nullptr)
            for (auto fd : registered)
                descriptors->unregister_fd (&host, fd);

        if (timerId != CLAP_INVALID_ID && timers->unregister_timer != nullptr)
            timers->unregister_timer (&host, timerId);
    }

    void MessageLoop::syncDescriptors()
    {
        if (descriptors == nullptr)
            return;

        auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();
        // Sorted so that each registered descriptor can be looked up with binary_search.
        std::sort (wanted.begin(), wanted.end());

        for (auto fd : registered)
            if (! std::binary_search (wanted.begin(), wanted.end(), fd))
                descriptors->unregister_fd (&host, fd);

        std::vector<int> now;
        for (auto fd : wanted)
        {
            const auto known = std::find (registered.begin(), registered.end(), fd) != registered.end();
            // A known descriptor is kept without a second register call; a new one only if the
            // host accepts it, so a refused one is tried again on the next sync. With registered
            // {5, 7} and wanted {7, 9}: 5 is unregistered, 7 kept, 9 registered, giving {7, 9}.
            if (known || descriptors->register_fd (&host, fd, CLAP_POSIX_FD_READ))
                now.push_back (fd);
        }

        registered = std::move (now);
    }

    void MessageLoop::onTimer (clap_id id)
    {
        if (id == timerId)
            dispatchPending();
    }

    void MessageLoop::onFd (int fd)
    {
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    }

    void MessageLoop::dispatchPending()
    {
        for (int round = 0; round < maxDispatchRounds; ++round)
        {
            bool any = false;

            // Every descriptor is polled with a zero timeout, so a pass never waits; passes repeat
            // only while some callback ran.
            for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            {
                pollfd p { fd, POLLIN, 0 };
                if (::poll (&p, 1, 0) > 0 && (p.revents & POLLIN) != 0)
                {
                    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
                    any = true;
                }
            }

            if (! any)
                return;
        }
    }
}
