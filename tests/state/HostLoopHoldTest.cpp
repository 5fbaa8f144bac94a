// The hold on a VST3 host's run loop, against a run loop of the test's own that turns the way a
// host's loop does: one turn calls the handlers of the descriptors that were ready when it began,
// then the timers that are due. The loop is given back only in a turn after the last lease went.

#include "state/HostLoopHold.h"

#include <gtest/gtest.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wsign-conversion", "-Wconversion", "-Wnon-virtual-dtor", "-Wextra-semi",
                                     "-Wzero-as-null-pointer-constant", "-Wold-style-cast", "-Wpedantic", "-Wunused-parameter",
                                     "-Wcast-align", "-Wuseless-cast", "-Wredundant-decls")
#include <pluginterfaces/gui/iplugview.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <poll.h>

#include <cstring>
#include <utility>
#include <vector>

using sundrel::HostLoopHold;
namespace Linux = Steinberg::Linux;

namespace
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

    /** A host's run loop and its host context in one object, with the references counted. */
    class TestLoop final : public Linux::IRunLoop
    {
    public:
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
        {
            if (std::memcmp (queried, Linux::IRunLoop_iid, sizeof (Steinberg::TUID)) == 0 && hasLoop)
            {
                addRef();
                *obj = this;
                return Steinberg::kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override { return static_cast<Steinberg::uint32> (++references); }
        Steinberg::uint32 PLUGIN_API release() override { return static_cast<Steinberg::uint32> (--references); }

        Steinberg::tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* h, Linux::FileDescriptor fd) override
        {
            handlers.emplace_back (fd, h);
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* h) override
        {
            std::erase_if (handlers, [h] (const auto& e) { return e.second == h; });
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API registerTimer (Linux::ITimerHandler* h, Linux::TimerInterval) override
        {
            timers.push_back (h);
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* h) override
        {
            std::erase (timers, h);
            return Steinberg::kResultOk;
        }

        /** One turn: the handlers of the descriptors ready when it began, then every timer. */
        void turn()
        {
            std::vector<std::pair<int, Linux::IEventHandler*>> ready;

            for (auto& [fd, h] : handlers)
            {
                pollfd p { fd, POLLIN, 0 };

                if (::poll (&p, 1, 0) > 0 && (p.revents & POLLIN) != 0)
                    ready.emplace_back (fd, h);
            }

            for (auto& [fd, h] : ready)
                h->onFDIsSet (fd);

            fireTimers();
        }

        /** The timers alone, as when the host's timer comes within the turn still running. */
        void fireTimers()
        {
            for (auto* t : std::vector<Linux::ITimerHandler*> (timers))
                t->onTimer();
        }

        bool hasLoop = true;
        int references = 1; // the host's own
        std::vector<std::pair<int, Linux::IEventHandler*>> handlers;
        std::vector<Linux::ITimerHandler*> timers;
    };

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

TEST (HostLoopHold, TheLoopIsGivenBackOnlyInATurnThatBeganAfterTheLastLeaseWent)
{
    TestLoop loop;

    {
        auto first = HostLoopHold::lease (&loop);
        auto second = HostLoopHold::lease (&loop);
        EXPECT_TRUE (first.holds());
        EXPECT_EQ (loop.references, 2) << "one reference for the module, however many instances";
        loop.turn();
        EXPECT_TRUE (loop.timers.empty()) << "nothing waits while an instance lives";
    }

    // The last lease went inside a turn of the host's loop: the timer that comes within that turn
    // gives nothing back; the mark registered then is ready for the next turn.
    ASSERT_EQ (loop.references, 2);
    ASSERT_EQ (loop.handlers.size(), 1u);
    loop.fireTimers();
    EXPECT_EQ (loop.references, 2);

    loop.turn();
    EXPECT_EQ (loop.references, 1) << "given back in the next turn";
    EXPECT_TRUE (loop.handlers.empty());
    EXPECT_TRUE (loop.timers.empty());
    EXPECT_EQ (HostLoopHold::numHeldLoops(), 0);
}

TEST (HostLoopHold, AnInstanceThatComesAndGoesWhileTheHoldWaitsStartsTheWaitAgain)
{
    TestLoop loop;
    HostLoopHold::lease (&loop);

    // The mark has been seen, but before the timer an instance comes and goes again in a new
    // turn: that turn may have our descriptors ready too, so its timer gives nothing back.
    for (auto& [fd, h] : std::vector (loop.handlers))
        h->onFDIsSet (fd);

    HostLoopHold::lease (&loop);
    loop.fireTimers();
    EXPECT_EQ (loop.references, 2);
    ASSERT_EQ (loop.handlers.size(), 1u);

    loop.turn();
    EXPECT_EQ (loop.references, 1);
    EXPECT_TRUE (loop.handlers.empty());
    EXPECT_TRUE (loop.timers.empty());

    // An instance that lives on across the wait keeps the loop held after it.
    {
        auto living = HostLoopHold::lease (&loop);
        HostLoopHold::lease (&loop);
        loop.turn();
        loop.turn();
        EXPECT_EQ (loop.references, 2);
        EXPECT_EQ (HostLoopHold::numHeldLoops(), 1);
    }

    loop.turn();
    EXPECT_EQ (loop.references, 1);
}

TEST (HostLoopHold, AHostWithoutARunLoopGetsNoHold)
{
    TestLoop noLoop;
    noLoop.hasLoop = false;

    EXPECT_FALSE (HostLoopHold::lease (nullptr).holds());

    auto lease = HostLoopHold::lease (&noLoop);
    EXPECT_FALSE (lease.holds());
    EXPECT_EQ (noLoop.references, 1);
    EXPECT_EQ (HostLoopHold::numHeldLoops(), 0);
}
