#include "state/HostLoopHold.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
// Which descriptors the module's message loop has registered (the same list the framework's
// VST3 client hands to the host's loop).
#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "state/Vst3Interfaces.h"
#endif

namespace sundrel
{

#if JUCE_LINUX || JUCE_BSD

    using Steinberg::Linux::IRunLoop;

    namespace
    {
        bool sameId (const Steinberg::TUID a, const Steinberg::TUID b)
        {
            return std::memcmp (a, b, sizeof (Steinberg::TUID)) == 0;
        }

        /** Keeps this module mapped for the life of the process: the host calls the hold's handlers
            after it may have closed the module. */
        void keepModuleLoaded()
        {
            static const bool kept = [] {
                Dl_info info {};

                if (dladdr (reinterpret_cast<void*> (&keepModuleLoaded), &info) == 0 || info.dli_fname == nullptr)
                    return false;

                return dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
            }();

            juce::ignoreUnused (kept);
        }
    }

    // The SDK's interfaces have no virtual destructors; the handlers are never deleted through them.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

    namespace detail
    {
        /** One held host loop: the reference, the instances' leases on it, and the turn mark and
            timer with which it is given back. Lives on the heap from the first lease until it has
            given the reference back (statics of a module may be gone when the host calls). */
        class HeldLoop final
        {
        public:
            explicit HeldLoop (IRunLoop* referencedLoop) : loop (referencedLoop) {}

            IRunLoop* getLoop() const noexcept { return loop; }

            void addLease() noexcept { ++leases; }

            /** The last lease going starts the wait for a later turn (unless one is under way). */
            void endLease();

        private:
            /** Reports the first turn that began after the mark was registered. */
            struct TurnMark final : public Steinberg::Linux::IEventHandler
            {
                explicit TurnMark (HeldLoop& o) : owner (o) {}

                Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
                {
                    if (sameId (queried, Steinberg::Linux::IEventHandler_iid) || sameId (queried, Steinberg::FUnknown_iid))
                    {
                        *obj = this;
                        return Steinberg::kResultOk;
                    }

                    *obj = nullptr;
                    return Steinberg::kNoInterface;
                }

                // The hold owns both handlers; the host's counts do not decide their lifetime.
                Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
                Steinberg::uint32 PLUGIN_API release() override { return 1; }

                void PLUGIN_API onFDIsSet (Steinberg::Linux::FileDescriptor) override;

                HeldLoop& owner;
            };

            struct ReleaseTimer final : public Steinberg::Linux::ITimerHandler
            {
                explicit ReleaseTimer (HeldLoop& o) : owner (o) {}

                Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
                {
                    if (sameId (queried, Steinberg::Linux::ITimerHandler_iid) || sameId (queried, Steinberg::FUnknown_iid))
                    {
                        *obj = this;
                        return Steinberg::kResultOk;
                    }

                    *obj = nullptr;
                    return Steinberg::kNoInterface;
                }

                Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
                Steinberg::uint32 PLUGIN_API release() override { return 1; }

                void PLUGIN_API onTimer() override;

                HeldLoop& owner;
            };

            void startWaiting();
            void stopWaiting();
            void laterTurnBegan();
            void timerFired();

            IRunLoop* loop = nullptr;
            int leases = 0;

            TurnMark turnMark { *this };
            ReleaseTimer releaseTimer { *this };
            int markFd = -1;
            bool waiting = false;
            bool laterTurnSeen = false;

            /** The module's own descriptors when the last lease went, see timerFired. */
            std::vector<int> moduleFds;

            JUCE_DECLARE_NON_COPYABLE (HeldLoop)
        };
    }

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    namespace
    {
        using detail::HeldLoop;

        /** The loops the module holds. Never destroyed: a held loop may outlive every static of the
            module's framework. */
        std::vector<HeldLoop*>& heldLoops()
        {
            static auto* loops = new std::vector<HeldLoop*>();
            return *loops;
        }

        /** Guards the held loops: leases come and go on whichever thread the host makes and deletes
            instances on, and the host's loop calls the handlers on its own. Never destroyed, as the
            loops. */
        juce::CriticalSection& holdLock()
        {
            static auto* lock = new juce::CriticalSection();
            return *lock;
        }

        void forget (HeldLoop* held)
        {
            auto& loops = heldLoops();
            loops.erase (std::remove (loops.begin(), loops.end(), held), loops.end());
        }
    }

    namespace detail
    {
        void HeldLoop::endLease()
        {
            jassert (leases > 0);

            if (--leases > 0)
                return;

            // A wait begun before this turn proves nothing about it: begin again.
            if (waiting)
                stopWaiting();

            startWaiting();
        }

        void HeldLoop::startWaiting()
        {
            for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
                moduleFds.push_back (fd);

            markFd = eventfd (1, EFD_CLOEXEC | EFD_NONBLOCK);

            if (markFd < 0)
                return; // no mark, no turn known to be safe: the loop stays held

            waiting = true;
            laterTurnSeen = false;
            loop->registerEventHandler (&turnMark, markFd);
            loop->registerTimer (&releaseTimer, 10);
        }

        void HeldLoop::stopWaiting()
        {
            loop->unregisterEventHandler (&turnMark);
            loop->unregisterTimer (&releaseTimer);
            moduleFds.push_back (markFd);
            ::close (markFd);
            markFd = -1;
            waiting = false;
        }

        void HeldLoop::TurnMark::onFDIsSet (Steinberg::Linux::FileDescriptor)
        {
            const juce::ScopedLock sl (holdLock());
            owner.laterTurnBegan();
        }

        void HeldLoop::ReleaseTimer::onTimer()
        {
            const juce::ScopedLock sl (holdLock());
            owner.timerFired();
        }

        void HeldLoop::laterTurnBegan()
        {
            // Emptied, so that the mark is not ready in the turn in which it is unregistered.
            eventfd_t count = 0;
            juce::ignoreUnused (eventfd_read (markFd, &count));
            laterTurnSeen = true;
        }

        void HeldLoop::timerFired()
        {
            if (! laterTurnSeen)
                return;

            // The host may destroy its timer object in here; nothing of it is used after.
            stopWaiting();

            // The framework's host loop remembers a descriptor whose callback ran after its last
            // handler had gone (as ours do in the turn in which the instance went) and, when its
            // run-loop object dies, unregisters it from the host's loop again, which that loop
            // reports as a fault, or which takes the registration of whatever has that number by
            // then. Registering and unregistering the module's former descriptors once more, while
            // they are closed (so nothing else can own them), makes it forget them. No turn runs
            // between the two calls.
            for (auto fd : moduleFds)
            {
                if (fcntl (fd, F_GETFD) == -1 && errno == EBADF)
                {
                    loop->registerEventHandler (&turnMark, fd);
                    loop->unregisterEventHandler (&turnMark);
                }
            }

            moduleFds.clear();

            if (leases > 0)
                return; // an instance came back meanwhile: the loop stays held for it

            forget (this);
            loop->release();
            delete this;
        }
    }

    HostLoopHold::Lease HostLoopHold::lease (Steinberg::FUnknown* hostContext)
    {
        if (hostContext == nullptr)
            return {};

        void* found = nullptr;

        if (hostContext->queryInterface (Steinberg::Linux::IRunLoop_iid, &found) != Steinberg::kResultOk || found == nullptr)
            return {};

        auto* loop = static_cast<IRunLoop*> (found);
        keepModuleLoaded();

        const juce::ScopedLock sl (holdLock());
        auto& loops = heldLoops();
        const auto existing = std::find_if (loops.begin(), loops.end(), [loop] (auto* h) { return h->getLoop() == loop; });

        HeldLoop* held = nullptr;

        if (existing != loops.end())
        {
            held = *existing;
            loop->release(); // the hold already has its reference
        }
        else
        {
            held = new HeldLoop (loop);
            loops.push_back (held);
        }

        held->addLease();
        return Lease (held);
    }

    int HostLoopHold::numHeldLoops()
    {
        const juce::ScopedLock sl (holdLock());
        return static_cast<int> (heldLoops().size());
    }

    void HostLoopHold::Lease::end()
    {
        if (auto* h = std::exchange (held, nullptr))
        {
            const juce::ScopedLock sl (holdLock());
            h->endLease();
        }
    }

#else

    HostLoopHold::Lease HostLoopHold::lease (Steinberg::FUnknown*)
    {
        return {};
    }
    int HostLoopHold::numHeldLoops() { return 0; }
    void HostLoopHold::Lease::end() { held = nullptr; }

#endif

    HostLoopHold::Lease::~Lease()
    {
        end();
    }

    HostLoopHold::Lease::Lease (Lease&& other) noexcept
        : held (std::exchange (other.held, nullptr))
    {
    }

    HostLoopHold::Lease& HostLoopHold::Lease::operator= (Lease&& other) noexcept
    {
        if (this != &other)
        {
            end();
            held = std::exchange (other.held, nullptr);
        }

        return *this;
    }

} // namespace sundrel
