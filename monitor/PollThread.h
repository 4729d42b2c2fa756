// The poll thread: passes one after another on a plain thread, a pause between passes, and the
// owner that keeps one such thread at most per session.
#pragma once

#include "monitor/PollPass.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace core {
class Session;
}

namespace monitor {

// What a poll thread needs from the program around it; the window hands in its UI thread's
// synchronised calls, a test may hand in direct ones.
struct ThreadCalls {
    // Runs the call on the UI thread and returns when it has run (or at once, without running
    // it, while the program stops).
    std::function<void(const std::function<void()>&)> synchronize;
    // Starts a call on the UI thread and returns at once; the returned function waits until it
    // has run. Null: the display steps are synchronised like every other call.
    std::function<std::function<void()>(const std::function<void()>&)> startCall;
    // The owner's thread: waits until done() is true, running pending synchronised calls
    // meanwhile, so that a pass blocked in one can finish.
    std::function<void(const std::function<bool()>&)> waitWhileServicing;
    // Makes such a wait test its condition at once.
    std::function<void()> wakeWaiters;
    // Sleeps the calling (poll) thread for the given milliseconds.
    std::function<void(int)> sleep;
    // Names the calling thread (debuggers, top); Linux keeps 15 bytes.
    std::function<void(const std::string&)> nameThread;
    // Runs on the owner's thread before a thread starts (the UI thread readies its wake-up for
    // the synchronised calls to come). May be null.
    std::function<void()> beforeStart;
};

// One poll thread. Created stopped; Start runs its passes until RequestStop.
class TReqControlThread {
public:
    // The session, display and calls must outlive the thread. `running` counts the thread bodies
    // of the owner.
    TReqControlThread(core::Session& session, PollDisplay& display, const ThreadCalls& calls,
                      std::atomic<int>& running);
    // Stops the thread after its current pass and joins it.
    ~TReqControlThread();
    TReqControlThread(const TReqControlThread&) = delete;
    TReqControlThread& operator=(const TReqControlThread&) = delete;

    // Milliseconds slept before the next pass; the passes set it to 20.
    std::atomic<int> pollInterval{kFirstPollInterval};

    void Start();
    // Owner's thread. Returns once no pass is running and none will start until ResumePasses.
    // While it waits it runs pending synchronised calls, so a pass blocked in one can finish.
    void PauseBetweenPasses();
    // Lets a paused thread run passes again; does nothing when it is not paused.
    void ResumePasses();
    // Asks the thread to end after its current pass, and wakes it if it is parked or sleeping.
    void RequestStop();
    // Waits for the end of the thread body, running synchronised calls meanwhile, and joins.
    void WaitFor();
    bool Finished() const { return finished.load(); }
    // Passes completed so far.
    long PassCount() const { return passCount.load(); }

private:
    void Execute();
    bool StopWanted() const { return stopWanted.load(); }
    // Sleeps ms or until a stop is asked for; false when cut short.
    bool SleepInterval(int ms);

    core::Session& session;
    PollDisplay& display;
    const ThreadCalls& calls;
    std::atomic<int>& running;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool pauseWanted = false; // guarded by mutex
    bool inPass = false;
    std::atomic<bool> stopWanted{false};
    std::atomic<bool> finished{false};
    std::atomic<long> passCount{0};
};

// The poll thread of one session: one thread at most, started, paused, resumed and stopped on the
// UI thread.
class Poller {
public:
    Poller(core::Session& session, ThreadCalls calls);
    // Ends and joins the thread before the session goes.
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // The creators' call (connect, wizard start, error-timer restart): ends a running thread
    // after its current pass, then starts a new thread, which first reopens a port whose device
    // went away (a network open may wait seconds for its server; the UI thread never does).
    TReqControlThread* Start(PollDisplay& display);
    // The connect after a switch in the selection form resumes the existing thread; otherwise
    // (or when there is none) a new one is started.
    void ResumeOrStart(bool switchFromSelect, PollDisplay& display);
    // Pause and resume of the thread, if any.
    void Pause();
    void Resume();
    // Ends and joins the thread (program exit), before anything it uses is destroyed.
    void Stop();

    // The thread started last; null before the first start and after Stop.
    TReqControlThread* Thread() const { return owned.get(); }
    // Thread bodies of this owner running now (at most one, by the start rule).
    int Running() const { return running.load(); }

private:
    core::Session& session;
    ThreadCalls calls;
    std::unique_ptr<TReqControlThread> owned;
    std::atomic<int> running{0};
};

} // namespace monitor
