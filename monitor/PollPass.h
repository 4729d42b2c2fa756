// One poll pass: state, zone levels, scan steps and the request services, as a plain function.
#pragma once

#include "monitor/PollDisplay.h"

#include <atomic>
#include <functional>

namespace buslink {
class PortWaitHook;
}

namespace core {
class Session;
}

namespace monitor {

// What a pass needs besides its session. A test fills it with a direct synchronise and a
// recording sleep and runs passes with no thread at all.
struct PollContext {
    PollDisplay* display = nullptr;
    // Runs the call on the UI thread and returns when it has run (or at once while the program
    // stops, without running it).
    std::function<void(const std::function<void()>&)> synchronize;
    // Starts a display call on the UI thread and returns at once, so that it runs while the pass
    // goes on with its next exchange; finishStarted waits until it has run. The pass finishes a
    // started call before its next synchronised call, before its services and before it ends.
    // Either null: the pass synchronises those calls too.
    std::function<void(const std::function<void()>&)> start;
    std::function<void()> finishStarted;
    // Sleeps the calling (poll) thread for the given milliseconds.
    std::function<void(int)> sleep;
    // The thread's pause before the next pass; the pass sets it to 20. May be null.
    std::atomic<int>* pollInterval = nullptr;
    // Put on the port while the pass reopens it after a speed change, so that a pause or stop
    // gives up a network open that waits for its server; the reopen is tried again by the next
    // pass. May be null.
    buslink::PortWaitHook* openWait = nullptr;
};

// Runs one complete pass over the session's record, its line and its request board.
void RunPollPass(core::Session& session, PollContext& context);
// Only the pass's request services (read-back, mode requests, edit writes, speed change), for a
// detector whose reads the bus scheduler makes: a TurnService calls it in the detector's turn.
void RunPollServices(core::Session& session, PollContext& context);

// Pause between the passes of a running thread (the first pass waits kFirstPollInterval).
constexpr int kFirstPollInterval = 30;
constexpr int kPollInterval = 20;
// Errors in a row after which the error timer is started.
constexpr int kErrorCountLimit = 10;

} // namespace monitor
