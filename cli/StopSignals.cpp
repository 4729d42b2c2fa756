// The companion's stop signals: noted while a detector must be taken out of settings mode,
// default otherwise.
#include "cli/StopSignals.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace cli {

namespace {

std::atomic<bool> leaveOnStop{false};
std::atomic<int> notedSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "used from a signal handler");

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void DefaultAction(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // Inside the handler the signal is blocked; it then acts as soon as the handler returns.
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void OnStopSignal(int signal) {
    int expected = 0;
    if (!leaveOnStop.load() || !notedSignal.compare_exchange_strong(expected, signal)) {
        DefaultAction(signal);
        return;
    }
}

} // namespace

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals)
        sigaddset(&action.sa_mask, s);
    // Reads and writes of the port go on after the handler; the exchange on the wire finishes.
    action.sa_flags = SA_RESTART;
    for (int s : kStopSignals)
        sigaction(s, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

void SetLeaveOnStop(bool on) {
    leaveOnStop.store(on);
}

int StopSignal() {
    return notedSignal.load();
}

void EndBySignal(int signal) {
    std::fflush(stdout);
    std::fflush(stderr);
    DefaultAction(signal);
    // Not reached for the stop signals; anything else ends as they would in a shell.
    _exit(128 + signal);
}

const char* StopSignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace cli
