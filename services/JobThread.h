#pragma once

#include <functional>
#include <memory>

/** Background jobs: work that waits on the network and must never run on the message thread.

    A job slot holds at most one worker thread. A job offered while the slot's thread still runs
    is refused, not queued. When the last plug-in processor of the module goes (its JobGuard is
    destroyed), every job thread is stopped and deleted.

    Stopping never kills a thread (on Linux that takes the whole host down). Instead a stop
    asks the job to finish: the job checks stopRequested() between its steps, and a blocking
    network call is interrupted through a CancelOnStop it holds for the call's duration. A job
    that still has not ended after the stop's limit is logged and given up on: its thread is
    left to end on its own and deleted afterwards, and the module stays loaded meanwhile. */
namespace zarn::online
{
    /** A worker thread that runs one job, named "MORVIN online". */
    class Job;

    /** The update slot, the only slot of the system: every update check runs on it. Guarded by
        the jobs' mutex; touch it only through runJob() and stopJobs(). */
    extern std::unique_ptr<Job> updateSlot;

    /** Starts the job on a new thread in the slot and returns true; returns false, and destroys
        the job without running it, while the slot's previous job still runs. A finished thread
        left in the slot is deleted first. Message thread; a job must not call it. */
    bool runJob (std::unique_ptr<Job>& slot, std::function<void()> job);

    /** The longest a stop waits for a job's thread to end before giving up on it. */
    inline constexpr int stopWaitMs = 6000;

    /** Asks every slot's job to stop, cancels its network request, waits until its thread has
        ended and deletes it, leaving every slot empty. A thread still running after waitMs is
        logged and given up on (never killed). Blocks its caller meanwhile. */
    void stopJobs (int waitMs = stopWaitMs);

    /** True on a job thread once its job has been asked to stop; a job checks it between steps
        and returns early. False on any other thread. */
    bool stopRequested();

    /** Held by a job around one blocking call (a network request): stopping the jobs calls
        `cancel` once, from the stopping thread, while it is held. When the stop came before,
        `cancel` runs at once in the constructor. Does nothing off a job thread.

        The hook runs on the stopping thread, under a lock: it must only signal the call (raise
        a flag, wake its wait) and never end or clean up the call itself, which may block on
        the network; the job's own thread does that once the call returns. webRequest is the
        model: its hook sets a flag and wakes libcurl's wait. */
    class CancelOnStop
    {
    public:
        explicit CancelOnStop (std::function<void()> cancel);
        ~CancelOnStop();

        CancelOnStop (const CancelOnStop&) = delete;
        CancelOnStop& operator= (const CancelOnStop&) = delete;

    private:
        Job* job;
        std::function<void()> cancelCall;
    };

    /** One per plug-in processor. Constructing it only counts it; destroying the last one of
        the process stops the job threads (stopJobs), so that no job outlives the module. */
    class JobGuard
    {
    public:
        JobGuard() noexcept;
        ~JobGuard();

        JobGuard (const JobGuard&) = delete;
        JobGuard& operator= (const JobGuard&) = delete;
    };
}
