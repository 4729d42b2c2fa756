// The thread class and the synchronised calls that hand work to the UI thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace framework {

// Set by the shutdown code before threads are stopped: from then on a synchronised call returns
// without running, and calls still waiting are released.
void SetProgramStopping(bool stopping);
bool ProgramStopping();

// The UI thread is Qt's main thread (the process's first thread while no Qt application exists).
bool IsUiThread();

// Runs fn on the UI thread and blocks until it has run. On the UI thread itself fn runs at once.
// Returns without running fn once the program is stopping. An exception from fn is shown by the
// standard error display on the UI thread; it does not reach the caller.
void Synchronize(const std::function<void()>& fn);

// A synchronised call handed to the UI thread without waiting for it: the caller goes on with
// its own work (an exchange on the wire) while the UI thread runs fn, and Finish waits until fn
// has run, as Synchronize would have. Otherwise Synchronize's rules hold: on the UI thread fn runs
// at once, and once the program is stopping fn is dropped and Finish returns. The destructor
// finishes.
class StartedSynchronize {
public:
    explicit StartedSynchronize(std::function<void()> fn);
    ~StartedSynchronize();
    StartedSynchronize(const StartedSynchronize&) = delete;
    StartedSynchronize& operator=(const StartedSynchronize&) = delete;
    void Finish();

private:
    struct Call;
    std::unique_ptr<Call> call_;
};

// UI thread: runs the synchronised calls that are waiting; returns how many ran.
int ServiceSynchronizedCalls();

// UI thread: waits until done() is true or timeoutMs have passed (a negative timeout waits
// without limit), running synchronised calls meanwhile, so that a thread synchronising with the
// UI thread can never deadlock against it. User input is not processed. done may be empty (then
// the wait lasts the whole timeout). Returns done()'s last value (false when empty).
bool WaitWhileServicing(const std::function<bool()>& done, int timeoutMs);

// Wakes a WaitWhileServicing so that it tests its condition at once.
void NotifyServicingWaiters();

// UI thread: lets the event loop run synchronised calls as they arrive. Application::Initialize
// and TThread::Start call it; calling it again does nothing.
void EnsureUiWakeup();

// Linux keeps at most 15 bytes of a thread name: the longest prefix of whole UTF-8 characters.
std::string ThreadDebugName(const std::string& name);

// A thread running Execute(). It is created suspended: nothing runs before Start().
//
// Lifetime: with FreeOnTerminate the object deletes itself on the UI thread after Execute
// returns (the UI thread must process events, or TerminateAndJoin/TerminateAndJoinAll do it).
// Otherwise its owner deletes it; the destructor terminates and joins a thread still running,
// but a derived class whose Execute uses its own members should be stopped (WaitFor) first.
class TThread {
public:
    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Execute on a new thread; does nothing when already started.
    void Start();
    // Starts a suspended thread; a running one is left as it is.
    void Resume() { Start(); }
    bool Started() const { return started_; }

    // Asks Execute to end: Terminated() becomes true, Sleep returns early, and Synchronize
    // returns without running.
    void Terminate();
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }

    // Waits for the end of Execute and joins. On the UI thread synchronised calls keep running
    // meanwhile. Not allowed for a FreeOnTerminate thread or from the thread itself
    // (EFrameworkError).
    void WaitFor();

    bool FreeOnTerminate() const { return freeOnTerminate_; }
    void SetFreeOnTerminate(bool free) { freeOnTerminate_ = free; }

    // The thread being run by the calling thread, or nullptr.
    static TThread* Current();

    // UI thread, for the stop of a thread: terminates it, waits for its end while running
    // synchronised calls, joins it and deletes it when it is FreeOnTerminate. A thread that has
    // already ended and been freed is recognised and left alone.
    static void TerminateAndJoin(TThread* thread);
    // The same for every started thread that has not been joined yet (the stop at exit).
    static void TerminateAndJoinAll();

protected:
    virtual void Execute() = 0;

    // Synchronize for this thread: also returns without running once the thread is terminated.
    void Synchronize(const std::function<void()>& fn);
    // Sleeps ms milliseconds or until Terminate; returns false when cut short.
    bool Sleep(int ms);
    // Names the running thread (seen in debuggers and top); cut to 15 bytes.
    void NameThreadForDebugging(const std::string& name);

public:
    // Internal to the framework: joins and deletes an ended FreeOnTerminate thread (UI thread).
    static void ReapFinished(std::uint64_t id);

private:
    void Run();
    static void Join(TThread* thread);

    std::thread thread_;
    std::uint64_t id_;
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> freeOnTerminate_{false};
    std::mutex sleepMutex_;
    std::condition_variable sleepCv_;
};

} // namespace framework
