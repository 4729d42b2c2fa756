// The poll thread, its pause between passes, and the one-thread-at-most creation and stop.
#include "monitor/Testthread.h"

#include "core/State.h"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

std::atomic<TReqControlThread*> pollThread{nullptr};

namespace {

// Owns the thread objects. A thread is not left to free itself: a creator must be able to wait for
// the old thread to end, and `pollThread` must never point at a freed object.
std::unique_ptr<TReqControlThread>& ownedThread() {
    static std::unique_ptr<TReqControlThread> thread;
    return thread;
}

// A reopen after a vanished device failed (the device is still away): the next creator tries again.
// Kept apart from speedReopenPending, which the poll thread retries at every pass: this one only a
// thread start retries, on the UI thread, so the passes of a restart that found the device away
// leave the next reopen to the error timer's next restart.
bool reopenPending = false;

// How often a parked thread looks at its terminate flag, should a Terminate come without a wake.
constexpr auto kParkedCheck = std::chrono::milliseconds(50);

// Ends the owned thread, if any, after its current pass. WaitFor keeps running synchronised calls
// on the UI thread, so a pass blocked in one can finish.
void EndOwnedThread() {
    std::unique_ptr<TReqControlThread>& owned = ownedThread();
    if (!owned) return;
    owned->RequestStop();
    owned->WaitFor();
    if (pollThread.load() == owned.get()) pollThread.store(nullptr);
    owned.reset();
}

} // namespace

TReqControlThread::TReqControlThread(PollDisplay& display) : display(display) {}

TReqControlThread::~TReqControlThread() = default;

std::atomic<int> TReqControlThread::running{0};

void TReqControlThread::Execute() {
    running.fetch_add(1);
    // Cut to the 15 bytes Linux keeps: "ReadWriteContro".
    NameThreadForDebugging("ReadWriteControlInfo2");
    PollContext context;
    context.display = &display;
    // The program-wide Synchronize, not the thread's own: that one drops calls once the thread is
    // terminated, and a pass that a creator ends would then clear a served request without its
    // display step (a confirmed save that never leaves the settings layout). The creator waits
    // servicing the calls; only a program stop drops them.
    context.synchronize = [](const std::function<void()>& call) { ::Synchronize(call); };
    // The same program-wide rule for the display steps that run beside the next exchange.
    std::optional<StartedSynchronize> started;
    context.start = [&started](const std::function<void()>& call) { started.emplace(call); };
    context.finishStarted = [&started] { started.reset(); }; // waits until the call has run
    // Not the thread's own Sleep: a terminate must not cut the pause between closing and
    // reopening the port short.
    context.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    context.pollInterval = &pollInterval;

    while (!Terminated()) {
        if (!Sleep(pollInterval.load())) break;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (pauseWanted) {
                while (pauseWanted && !Terminated())
                    wake.wait_for(lock, kParkedCheck);
                continue; // a resumed thread sleeps its interval again before the next pass
            }
            inPass = true;
        }
        RunPollPass(context);
        passCount.fetch_add(1);
        {
            std::lock_guard<std::mutex> guard(mutex);
            inPass = false;
        }
        NotifyServicingWaiters(); // a pausing UI thread re-tests at once
    }
    running.fetch_sub(1);
}

void TReqControlThread::PauseBetweenPasses() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        pauseWanted = true;
    }
    // The pass may be blocked in a synchronised call to this very thread, so wait by servicing.
    WaitWhileServicing(
        [this] {
            std::lock_guard<std::mutex> guard(mutex);
            return !inPass || Finished();
        },
        -1);
}

void TReqControlThread::ResumePasses() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        pauseWanted = false;
    }
    wake.notify_all();
}

void TReqControlThread::RequestStop() {
    Terminate();
    { std::lock_guard<std::mutex> guard(mutex); }
    wake.notify_all();
}

TReqControlThread* StartPollThread(PollDisplay& display) {
    EndOwnedThread();
    // A port whose device went away fails every exchange at once until it is opened again, so a
    // restart alone would never reach an adapter that was unplugged and plugged back in. Reopening
    // it here lets the error-timer restart recover by itself once the device is back.
    if (comPort && (comPort->DeviceGone() || (reopenPending && !comPort->IsOpen()))) {
        comPort->Close();
        reopenPending = comPort->Open(portSettings) != 0;
    }
    auto thread = std::make_unique<TReqControlThread>(display);
    thread->pollInterval.store(kFirstPollInterval);
    TReqControlThread* raw = thread.get();
    ownedThread() = std::move(thread);
    pollThread.store(raw);
    raw->Start();
    return raw;
}

void ResumeOrStartPollThread(bool switchFromSelect, PollDisplay& display) {
    TReqControlThread* current = pollThread.load();
    if (switchFromSelect && current) {
        current->ResumePasses();
        return;
    }
    StartPollThread(display);
}

void PausePollThread() {
    if (TReqControlThread* current = pollThread.load()) current->PauseBetweenPasses();
}

void ResumePollThread() {
    if (TReqControlThread* current = pollThread.load()) current->ResumePasses();
}

void StopPollThread() {
    EndOwnedThread();
}
