// The poll thread: passes one after another, a pause between passes, one such thread at most.
#pragma once

#include "framework/Thread.h"
#include "monitor/PollPass.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class TReqControlThread : public TThread {
public:
    // Created suspended; the display must outlive the thread.
    explicit TReqControlThread(PollDisplay& display);
    ~TReqControlThread() override;

    // Milliseconds slept before the next pass; the passes set it to 20.
    std::atomic<int> pollInterval{kFirstPollInterval};

    // UI thread. Returns once no pass is running and none will start until ResumePasses. While
    // it waits it runs pending synchronised calls, so a pass blocked in one of them can finish.
    void PauseBetweenPasses();
    // Lets a paused thread run passes again; does nothing when it is not paused.
    void ResumePasses();
    // Terminate, and wake the thread if it is parked by a pause; it ends after its current pass.
    void RequestStop();
    // Passes completed so far.
    long PassCount() const { return passCount.load(); }
    // Thread bodies running now, over all poll threads (at most one, by the creation rule).
    static int Running() { return running.load(); }

protected:
    void Execute() override;

private:
    PollDisplay& display;
    std::mutex mutex;
    std::condition_variable wake;
    bool pauseWanted = false;
    bool inPass = false;
    std::atomic<long> passCount{0};
    static std::atomic<int> running;
};

// The thread most recently created; null before the first creation and after StopPollThread.
extern std::atomic<TReqControlThread*> pollThread;

// The creators' call (connect, wizard start, error-timer restart): ends a running poll thread after
// its current pass, reopens a port whose device went away, then starts a new thread. UI thread.
TReqControlThread* StartPollThread(PollDisplay& display);
// A connect or error-timer restart after a switch in the selection form resumes the existing
// thread; otherwise (or when there is none) a new one is started.
void ResumeOrStartPollThread(bool switchFromSelect, PollDisplay& display);
// Pause and resume of `pollThread`, if any.
void PausePollThread();
void ResumePollThread();
// Program exit: ends and joins the poll thread before anything it uses is destroyed. UI thread.
void StopPollThread();
