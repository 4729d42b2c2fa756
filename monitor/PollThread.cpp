// The poll thread, its pause between passes, and the one-thread-at-most start and stop.
#include "monitor/PollThread.h"

#include "core/Session.h"
#include "link/Dev.h"

#include <chrono>
#include <functional>
#include <utility>

namespace monitor {

namespace {

// Put on the port while the thread opens it: a network open waits for its server, and the owner
// that pauses or stops the thread waits for the open, on the UI thread, without processing input.
class OpenGiveUp final : public buslink::PortWaitHook {
public:
    explicit OpenGiveUp(std::function<bool()> wanted) : wanted(std::move(wanted)) {}
    bool WhileWaiting() override { return wanted(); }

private:
    std::function<bool()> wanted;
};

} // namespace

TReqControlThread::TReqControlThread(core::Session& session, PollDisplay& display,
                                     const ThreadCalls& calls, std::atomic<int>& running)
    : session(session), display(display), calls(calls), running(running) {}

TReqControlThread::~TReqControlThread() {
    RequestStop();
    WaitFor();
}

void TReqControlThread::Start() {
    if (thread.joinable() || finished.load()) return;
    if (calls.beforeStart) calls.beforeStart();
    thread = std::thread([this] { Execute(); });
}

bool TReqControlThread::SleepInterval(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return StopWanted(); });
}

void TReqControlThread::Execute() {
    running.fetch_add(1);
    // Cut to the 15 bytes Linux keeps: "ReadWriteContro".
    if (calls.nameThread) calls.nameThread("ReadWriteControlInfo2");
    PollContext context;
    context.display = &display;
    // The program-wide synchronise: a pass that a start or stop ends still runs its display steps
    // (a confirmed save that never left the settings layout otherwise), since the one who ends it
    // waits servicing the calls; only a program stop drops them.
    context.synchronize = calls.synchronize;
    // The display steps that run beside the next exchange.
    std::function<void()> finishStarted;
    if (calls.startCall) {
        context.start = [this, &finishStarted](const std::function<void()>& call) {
            finishStarted = calls.startCall(call);
        };
        context.finishStarted = [&finishStarted] {
            std::function<void()> finish = std::move(finishStarted);
            finishStarted = nullptr;
            if (finish) finish(); // waits until the call has run
        };
    }
    // Not cut short by a stop: the pause between closing and reopening the port must be whole.
    context.sleep = calls.sleep;
    context.pollInterval = &pollInterval;
    OpenGiveUp giveUp([this] {
        if (StopWanted()) return true;
        std::lock_guard<std::mutex> guard(mutex);
        return pauseWanted;
    });
    context.openWait = &giveUp;

    // The reopen of a port whose device went away counts as a pass: a pause waits for it, and
    // both a pause and a stop give it up. A thread paused before it began leaves it to the next
    // start, as it would a reopen that failed.
    bool reopen;
    {
        std::lock_guard<std::mutex> guard(mutex);
        reopen = !pauseWanted;
        inPass = reopen;
    }
    if (reopen) {
        {
            const buslink::WaitHookScope waiting(session.Line().Port(), giveUp);
            session.Line().ReopenIfVanished();
        }
        {
            std::lock_guard<std::mutex> guard(mutex);
            inPass = false;
        }
        if (calls.wakeWaiters) calls.wakeWaiters();
    }

    while (!StopWanted()) {
        if (!SleepInterval(pollInterval.load())) break;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (pauseWanted) {
                wake.wait(lock, [this] { return !pauseWanted || StopWanted(); });
                continue; // a resumed thread sleeps its interval again before the next pass
            }
            inPass = true;
        }
        RunPollPass(session, context);
        passCount.fetch_add(1);
        {
            std::lock_guard<std::mutex> guard(mutex);
            inPass = false;
        }
        if (calls.wakeWaiters) calls.wakeWaiters(); // a pausing owner re-tests at once
    }
    running.fetch_sub(1);
    finished.store(true);
    if (calls.wakeWaiters) calls.wakeWaiters();
}

void TReqControlThread::PauseBetweenPasses() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        pauseWanted = true;
    }
    // The pass may be blocked in a synchronised call to this very thread, so wait by servicing.
    const auto parked = [this] {
        std::lock_guard<std::mutex> guard(mutex);
        return !inPass || Finished();
    };
    if (calls.waitWhileServicing)
        calls.waitWhileServicing(parked);
    else
        while (!parked())
            std::this_thread::yield();
}

void TReqControlThread::ResumePasses() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        pauseWanted = false;
    }
    wake.notify_all();
}

void TReqControlThread::RequestStop() {
    stopWanted.store(true);
    { std::lock_guard<std::mutex> guard(mutex); }
    wake.notify_all();
}

void TReqControlThread::WaitFor() {
    if (!thread.joinable()) return;
    if (calls.waitWhileServicing) calls.waitWhileServicing([this] { return Finished(); });
    thread.join();
}

Poller::Poller(core::Session& session, ThreadCalls calls)
    : session(session), calls(std::move(calls)) {}

Poller::~Poller() {
    Stop();
}

TReqControlThread* Poller::Start(PollDisplay& display) {
    Stop();
    owned = std::make_unique<TReqControlThread>(session, display, calls, running);
    owned->Start();
    return owned.get();
}

void Poller::ResumeOrStart(bool switchFromSelect, PollDisplay& display) {
    if (switchFromSelect && owned) {
        owned->ResumePasses();
        return;
    }
    Start(display);
}

void Poller::Pause() {
    if (owned) owned->PauseBetweenPasses();
}

void Poller::Resume() {
    if (owned) owned->ResumePasses();
}

void Poller::Stop() {
    if (!owned) return;
    owned->RequestStop();
    owned->WaitFor();
    owned.reset();
}

} // namespace monitor
