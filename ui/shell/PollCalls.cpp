// The framework's synchronised calls handed to the poll threads.
#include "ui/shell/PollCalls.h"

#include "framework/Thread.h"

#include <chrono>
#include <memory>
#include <pthread.h>
#include <thread>

namespace ui {

using namespace framework;

// Adapts the framework's thread functions to the plain callables a poller is built with, so the
// polling code needs no direct call into the framework. The entries capture nothing, so the
// returned set stays valid after this function ends.
monitor::ThreadCalls UiPollCalls() {
    monitor::ThreadCalls calls;
    calls.synchronize = [](const std::function<void()>& call) { Synchronize(call); };
    calls.startCall = [](const std::function<void()>& call) -> std::function<void()> {
        // Shared ownership makes the returned function copyable, as std::function requires, and
        // keeps the started call alive until its last copy is gone.
        auto started = std::make_shared<StartedSynchronize>(call);
        return [started] { started->Finish(); };
    };
    calls.waitWhileServicing = [](const std::function<bool()>& done) {
        WaitWhileServicing(done, -1);
    };
    calls.wakeWaiters = [] { NotifyServicingWaiters(); };
    calls.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    calls.nameThread = [](const std::string& name) {
        // Names whichever thread runs it, so the thread to be named must make this call itself.
        pthread_setname_np(pthread_self(), ThreadDebugName(name).c_str());
    };
    calls.beforeStart = [] { EnsureUiWakeup(); };
    return calls;
}

} // namespace ui
