#include "services/JobThread.h"

#include "services/Log.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <dlfcn.h>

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
            // Only a Job whose thread has ended is ever deleted (see stopJobs).
            jassert (! isThreadRunning());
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

        /** Asks the job to stop, cancels its blocking call and waits up to waitMs for its
            thread to end; true when it has ended. Never kills it (that takes the host down). */
        bool stop (int waitMs)
        {
            signalThreadShouldExit();

            {
                const std::lock_guard<std::mutex> sl (cancelLock);
                stopping = true;

                if (cancel != nullptr)
                    (*cancel)();
            }

            return waitForThreadToExit (waitMs);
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

        /** Jobs given up on by a stop, still running; deleted once their threads have ended.
            Guarded by the jobs' mutex. At module exit any that still run are left alone. */
        struct Abandoned
        {
            std::vector<std::unique_ptr<Job>> jobs;

            ~Abandoned()
            {
                for (auto& job : jobs)
                    if (job->isThreadRunning())
                        job.release();
            }

            void deleteEnded()
            {
                jobs.erase (std::remove_if (jobs.begin(), jobs.end(), [] (const auto& job) { return ! job->isThreadRunning(); }),
                            jobs.end());
            }
        } abandoned;

        /** Keeps this module in memory for the rest of the process: a thread that was given up
            on may still run its code after the host has unloaded the module otherwise. */
        void pinModule()
        {
            static std::once_flag once;
            std::call_once (once, [] {
                Dl_info info {};

                if (::dladdr (reinterpret_cast<void*> (&pinModule), &info) != 0 && info.dli_fname != nullptr)
                    ::dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            });
        }
    }

    bool runJob (std::unique_ptr<Job>& slot, std::function<void()> job)
    {
        const std::lock_guard<std::mutex> sl (jobsMutex);

        if (slot != nullptr && slot->isBusy())
            return false; // the refused job is destroyed with its function, unrun

        if (slot != nullptr)
            slot->stop (-1); // has returned: the wait ends at once

        abandoned.deleteEnded();
        slot = std::make_unique<Job> (std::move (job)); // deletes the finished Job
        return slot->startThread();
    }

    void stopJobs (int waitMs)
    {
        const std::lock_guard<std::mutex> sl (jobsMutex);

        for (auto* slot : { &updateSlot })
        {
            if (*slot == nullptr)
                continue;

            if (! (*slot)->stop (waitMs))
            {
                // The log's lock takes no other lock, so writing under the jobs' mutex is safe.
                log::write ("Jobs: a background job has not stopped after " + juce::String (waitMs)
                            + " ms; left to end on its own");
                pinModule();
                abandoned.jobs.push_back (std::move (*slot));
            }

            slot->reset();
        }

        abandoned.deleteEnded();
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
