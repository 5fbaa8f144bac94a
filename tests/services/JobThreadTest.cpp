#include "OnlineTestSupport.h"

#include "engine/MorvinProcessor.h"
#include "services/JobThread.h"
#include "services/Log.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    long kernelThreadId()
    {
        return static_cast<long> (::syscall (SYS_gettid));
    }

    /** Runs until the jobs are stopped, or at most ten seconds. */
    void spinUntilStopped (std::atomic<bool>& started, std::atomic<bool>& ended)
    {
        started = true;
        const auto until = Clock::now() + 10s;

        while (! zarn::online::stopRequested() && Clock::now() < until)
            std::this_thread::sleep_for (1ms);

        ended = true;
    }

    bool waitFor (const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms)
    {
        const auto until = Clock::now() + limit;

        while (! condition() && Clock::now() < until)
            std::this_thread::sleep_for (1ms);

        return condition();
    }

    bool waitFor (const std::atomic<bool>& flag, std::chrono::milliseconds limit = 5000ms)
    {
        return waitFor ([&flag] { return flag.load(); }, limit);
    }

    class Jobs : public testing::Test
    {
    protected:
        void TearDown() override
        {
            zarn::online::stopJobs();
            EXPECT_EQ (zarn::online::updateSlot, nullptr);
        }
    };
}

TEST_F (Jobs, ASecondJobIsRefusedWhileOneRunsAndAThirdRunsOnANewThread)
{
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> firstDone { false };
    std::atomic<long> firstThread { 0 };
    std::atomic<bool> firstOnJobThread { false };

    auto firstToken = std::make_shared<int> (1);
    std::weak_ptr<int> firstAlive = firstToken;

    ASSERT_TRUE (zarn::online::runJob (zarn::online::updateSlot, [&, token = std::move (firstToken)] {
        firstThread = kernelThreadId();
        auto* thread = juce::Thread::getCurrentThread();
        firstOnJobThread = thread != nullptr && thread->getThreadName() == "MORVIN online";
        released.wait();
        firstDone = true;
    }));

    // Refused: not run, not queued, and its function (with what it holds) destroyed at once.
    std::atomic<bool> secondRan { false };
    auto secondToken = std::make_shared<int> (2);
    std::weak_ptr<int> secondAlive = secondToken;
    EXPECT_FALSE (zarn::online::runJob (zarn::online::updateSlot, [&, token = std::move (secondToken)] { secondRan = true; }));
    EXPECT_TRUE (secondAlive.expired());

    release.set_value();
    ASSERT_TRUE (waitFor (firstDone));

    // The first job has returned; its thread ends right after. A third job then starts.
    std::atomic<long> thirdThread { 0 };
    std::atomic<bool> thirdDone { false };
    bool started = false;

    for (int attempt = 0; attempt < 500 && ! started; ++attempt)
    {
        started = zarn::online::runJob (zarn::online::updateSlot, [&] {
            thirdThread = kernelThreadId();
            thirdDone = true;
        });

        if (! started)
            std::this_thread::sleep_for (1ms);
    }

    ASSERT_TRUE (started);
    ASSERT_TRUE (waitFor (thirdDone));
    EXPECT_TRUE (firstOnJobThread);
    EXPECT_NE (thirdThread.load(), firstThread.load());
    EXPECT_NE (thirdThread.load(), kernelThreadId());
    EXPECT_TRUE (firstAlive.expired()); // the finished Job was deleted when the third replaced it
    EXPECT_FALSE (secondRan);
}

TEST_F (Jobs, TheJobThreadCarriesTheProductName)
{
    std::promise<std::string> name;
    auto result = name.get_future();

    ASSERT_TRUE (zarn::online::runJob (zarn::online::updateSlot, [&] {
        char buffer[32] = {};
        pthread_getname_np (pthread_self(), buffer, sizeof (buffer));
        name.set_value (buffer);
    }));

    ASSERT_EQ (result.wait_for (5s), std::future_status::ready);
    EXPECT_EQ (result.get(), "MORVIN online");
}

TEST_F (Jobs, StopJobsEndsARunningJobAndEmptiesTheSlot)
{
    std::atomic<bool> started { false }, ended { false };
    ASSERT_TRUE (zarn::online::runJob (zarn::online::updateSlot, [&] { spinUntilStopped (started, ended); }));
    ASSERT_TRUE (waitFor (started));

    zarn::online::stopJobs();

    // stopJobs returns only after the thread has ended.
    EXPECT_TRUE (ended);
    EXPECT_EQ (zarn::online::updateSlot, nullptr);
    EXPECT_FALSE (zarn::online::stopRequested()); // off a job thread it is always false

    // Empty slot: the next job starts a new thread.
    std::atomic<bool> nextRan { false };
    ASSERT_TRUE (zarn::online::runJob (zarn::online::updateSlot, [&] { nextRan = true; }));
    EXPECT_TRUE (waitFor (nextRan));
}

TEST_F (Jobs, OnlyTheLastGuardStopsTheJobs)
{
    std::atomic<bool> started { false }, ended { false };

    auto first = std::make_unique<zarn::online::JobGuard>();
    auto second = std::make_unique<zarn::online::JobGuard>();
    ASSERT_TRUE (zarn::online::runJob (zarn::online::updateSlot, [&] { spinUntilStopped (started, ended); }));
    ASSERT_TRUE (waitFor (started));

    // The guard's destructor is synchronous: had it stopped the jobs, the job would have
    // ended before it returned.
    first.reset();
    EXPECT_FALSE (ended);
    EXPECT_NE (zarn::online::updateSlot, nullptr);

    second.reset();
    EXPECT_TRUE (ended);
    EXPECT_EQ (zarn::online::updateSlot, nullptr);
}

TEST_F (Jobs, EachProcessorHoldsAGuardAndTheLastOneStopsTheJobs)
{
    std::atomic<bool> started { false }, ended { false };

    auto first = std::make_unique<MorvinProcessor>();
    auto second = std::make_unique<MorvinProcessor>();
    EXPECT_EQ (zarn::online::updateSlot, nullptr); // a processor starts no job by itself

    ASSERT_TRUE (zarn::online::runJob (zarn::online::updateSlot, [&] { spinUntilStopped (started, ended); }));
    ASSERT_TRUE (waitFor (started));

    first.reset();
    EXPECT_FALSE (ended);

    second.reset();
    EXPECT_TRUE (ended);
    EXPECT_EQ (zarn::online::updateSlot, nullptr);

    // A processor created afterwards can run jobs again.
    auto third = std::make_unique<MorvinProcessor>();
    std::atomic<bool> ran { false };
    ASSERT_TRUE (zarn::online::runJob (zarn::online::updateSlot, [&] { ran = true; }));
    EXPECT_TRUE (waitFor (ran));
}

TEST_F (Jobs, ACancelHookRunsOnStopAndAtOnceWhenTheStopCameFirst)
{
    std::atomic<int> cancels { 0 };
    std::atomic<bool> started { false }, ended { false };
    std::atomic<int> lateCancels { 0 };

    ASSERT_TRUE (zarn::online::runJob (zarn::online::updateSlot, [&] {
        {
            zarn::online::CancelOnStop hook ([&] { ++cancels; });
            spinUntilStopped (started, ended);
        }

        // Registered after the stop: runs at once, in the constructor.
        zarn::online::CancelOnStop late ([&] { ++lateCancels; });
    }));

    ASSERT_TRUE (waitFor (started));
    zarn::online::stopJobs();
    EXPECT_EQ (cancels.load(), 1);
    EXPECT_EQ (lateCancels.load(), 1);

    // Off a job thread a hook does nothing.
    std::atomic<int> outside { 0 };
    {
        zarn::online::CancelOnStop hook ([&] { ++outside; });
    }
    zarn::online::stopJobs();
    EXPECT_EQ (outside.load(), 0);
}

TEST_F (Jobs, StoppingInterruptsAnUpdateRequestQuickly)
{
    struct Case
    {
        const char* what;
        morvin_test::LoopbackServer::Reply reply;
    };

    auto silent = morvin_test::LoopbackServer::ok ("{}");
    silent.delayMs = 20000;

    morvin_test::LoopbackServer::Reply trickle { "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "{" };
    trickle.chunkBytes = 1;
    trickle.chunkIntervalMs = 100;
    trickle.endless = true;

    const Case cases[] = {
        { "server never answers", silent },
        { "server trickles the body", trickle },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        morvin_test::LoopbackServer server ([&] (const std::string&) { return c.reply; });
        ASSERT_TRUE (server.isListening());

        std::atomic<bool> ended { false };
        std::atomic<int> bytesRead { -1 };
        const auto url = server.url();

        // The update check's request on a job thread, with its usual five-second deadline.
        ASSERT_TRUE (zarn::online::runJob (zarn::online::updateSlot, [&] {
            bytesRead = (int) morvin_test::trustedRequest (url, {}, 5000).getNumBytesAsUTF8();
            ended = true;
        }));

        ASSERT_TRUE (waitFor ([&] { return ! server.requests().empty(); }));
        std::this_thread::sleep_for (300ms); // let the request settle into its wait

        // A stop that gives up after 2 s: only an interrupted request has ended by then (left
        // alone, it would run to its five-second deadline).
        zarn::online::stopJobs (2000);

        EXPECT_TRUE (ended) << "the request was interrupted within the stop's limit";
        EXPECT_EQ (bytesRead.load(), 0);
    }
}

TEST_F (Jobs, AJobThatIgnoresTheStopIsGivenUpOnAfterTheLimitAndDeletedOnceItEnds)
{
    // Never killed (that would take the host down), never waited for without end.
    std::atomic<bool> started { false }, release { false }, ended { false };
    auto token = std::make_shared<int> (1);
    std::weak_ptr<int> alive = token;

    ASSERT_TRUE (zarn::online::runJob (zarn::online::updateSlot, [&, token = std::move (token)] {
        started = true;
        while (! release) // deaf to the stop
            std::this_thread::sleep_for (1ms);
        ended = true;
    }));
    ASSERT_TRUE (waitFor (started));
    zarn::log::file().deleteFile();

    const auto before = Clock::now();
    zarn::online::stopJobs (200);
    const auto took = Clock::now() - before;

    EXPECT_GE (took, 200ms);
    EXPECT_LT (took, 2s);
    EXPECT_FALSE (ended);
    EXPECT_EQ (zarn::online::updateSlot, nullptr);
    EXPECT_TRUE (zarn::log::file().loadFileAsString().contains ("Jobs: a background job has not stopped after 200 ms; left to end on its own"));

    // The slot is free for the next job at once.
    std::atomic<bool> nextRan { false };
    ASSERT_TRUE (zarn::online::runJob (zarn::online::updateSlot, [&] { nextRan = true; }));
    EXPECT_TRUE (waitFor (nextRan));

    // The job given up on ends later; its thread is deleted by the next stop.
    release = true;
    ASSERT_TRUE (waitFor (ended));
    EXPECT_TRUE (waitFor ([&] { zarn::online::stopJobs(); return alive.expired(); }));
}
