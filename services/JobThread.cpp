#include "services/JobThread.h"

#include "services/Log.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace zarn::online
{
    class Job final : public juce::Thread
    {
    public:
        explicit Job (std::function<void()> jobToRun)
            : juce::Thread ("MORVIN online"), work (std::move (jobToRun))
        {
        }

        ~Job() override
        {
            stop();
        }

        void run() override
        {
            current() = this;
            work();
            current() = nullptr;
            finished = true;
        }

        /** True while the thread runs and has not yet returned from its job. */
        bool isBusy() const
        {
            return isThreadRunning() && ! finished.load();
        }

        /** Asks the job to stop, cancels its blocking call and waits for its thread to end.
            Never kills it: a job that ignores the request is waited for. */
        void stop()
        {
            signalThreadShouldExit();

            {
                const std::lock_guard<std::mutex> sl (cancelLock);
                stopping = true;

                if (cancel != nullptr)
                    (*cancel)();
            }

            if (! waitForThreadToExit (stopWaitMs))
            {
                // The log's lock takes no other lock, so writing under the jobs' mutex is safe.
                log::write ("Jobs: a background job has not stopped after "
                            + juce::String (stopWaitMs) + " ms; still waiting for it");
                waitForThreadToExit (-1);
            }
        }

        /** The job running on the calling thread, or null. */
        static Job*& current()
        {
            static thread_local Job* job = nullptr;
            return job;
        }

        void setCancel (std::function<void()>* newCancel)
        {
            const std::lock_guard<std::mutex> sl (cancelLock);
            cancel = newCancel;

            if (cancel != nullptr && stopping)
                (*cancel)();
        }

        // The longest a stop is expected to take; a job past it is still waited for.
        static constexpr int stopWaitMs = 6000;

    private:
        std::function<void()> work;
        std::atomic<bool> finished { false };

        std::mutex cancelLock; // guards stopping and cancel
        bool stopping = false;
        std::function<void()>* cancel = nullptr;
    };

    // The slot, the mutex and the count are constant-initialised, so they are ready before any
    // processor exists, whatever the order of static constructors. At module exit the slot's
    // destructor deletes a Job still left in it (the last guard has normally emptied it).
    std::unique_ptr<Job> updateSlot;

    namespace
    {
        std::mutex jobsMutex;
        std::atomic<int> instanceCount { 0 };
    }

    bool runJob (std::unique_ptr<Job>& slot, std::function<void()> job)
    {
        const std::lock_guard<std::mutex> sl (jobsMutex);

        if (slot != nullptr && slot->isBusy())
            return false; // the refused job is destroyed with its function, unrun

        if (slot != nullptr)
            slot->stop(); // has returned: the wait ends at once

        slot = std::make_unique<Job> (std::move (job)); // deletes the finished Job
        return slot->startThread();
    }

    void stopJobs()
    {
        const std::lock_guard<std::mutex> sl (jobsMutex);

        for (auto* slot : { &updateSlot })
        {
            if (*slot != nullptr)
            {
                (*slot)->stop();
                slot->reset();
            }
        }
    }

    bool stopRequested()
    {
        auto* job = Job::current();
        return job != nullptr && job->threadShouldExit();
    }

    CancelOnStop::CancelOnStop (std::function<void()> cancel)
        : job (Job::current()), cancelCall (std::move (cancel))
    {
        if (job != nullptr)
            job->setCancel (&cancelCall);
    }

    CancelOnStop::~CancelOnStop()
    {
        if (job != nullptr)
            job->setCancel (nullptr);
    }

    JobGuard::JobGuard() noexcept
    {
        instanceCount.fetch_add (1);
    }

    JobGuard::~JobGuard()
    {
        if (instanceCount.fetch_sub (1) == 1)
            stopJobs();
    }
}
