#pragma once

#include "plugin/clap/ClapApi.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace morvin::clap
{
    /** Drives the framework's message loop from the host's main thread. On Linux the framework
        posts its messages, timers and window-system events through file descriptors; a plug-in
        owns no loop of its own, so those descriptors are handed to the host's reactor (posix-fd
        support) and, as a fallback and for events already read off a socket, a host timer polls
        them. Create, use and destroy on the host's main thread (the framework's message thread)
        after the framework is initialised. */
    class MessageLoop final
    {
    public:
        MessageLoop (const clap_host_t& host);
        ~MessageLoop();

        /** Called for the host's timer-support and posix-fd-support callbacks. */
        void onTimer (clap_id timerId);
        void onFd (int fd);

        /** Registers added descriptors and drops removed ones with the host. */
        void syncDescriptors();

        /** Runs every framework callback whose descriptor has data, without waiting. */
        static void dispatchPending();

    private:
        class Watcher;

        const clap_host_t& host;
        const clap_host_timer_support_t* timers = nullptr;
        const clap_host_posix_fd_support_t* descriptors = nullptr;
        clap_id timerId = CLAP_INVALID_ID;
        std::vector<int> registered;
        std::unique_ptr<Watcher> watcher;
    };
}
