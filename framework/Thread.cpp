// Thread lifecycle, the synchronised-call queue and the UI thread's servicing wait.
#include "framework/Thread.h"

#include "framework/Dialogs.h"
#include "framework/Graphics.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace framework {

namespace {

using Clock = std::chrono::steady_clock;

// Initialised before main, on the process's first thread.
const std::thread::id processMainThread = std::this_thread::get_id();

std::atomic<bool> stopping{false};

struct SyncCall {
    const std::function<void()>* fn;
    const std::atomic<bool>* cancel;
    enum { Queued, Running, Done } state = Queued;
};

// One lock for the queue and both condition variables' predicates.
std::mutex syncMutex;
std::condition_variable workerCv; // a call finished or was cancelled; a stop or terminate began
std::condition_variable uiCv;     // a call arrived or a waiter should re-test its condition
std::deque<SyncCall*> queue;
std::uint64_t wakeSequence = 0;

bool Cancelled(const SyncCall& call) {
    return stopping || (call.cancel && call.cancel->load());
}

// Worker threads wake the UI thread's event loop through an eventfd rather than by posting Qt
// events, so they touch no Qt object at all (Qt's own locks are invisible to ThreadSanitizer).
const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
QPointer<QSocketNotifier> wakeNotifier;

void ReapFinishedThreads();

void OnWake() {
    std::uint64_t count;
    while (read(wakeFd, &count, sizeof count) > 0) {
    }
    ServiceSynchronizedCalls();
    ReapFinishedThreads();
}

void WakeUiThread() {
    if (wakeFd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeFd, &one, sizeof one);
}

// Queues a call for the UI thread; false when it is not to run at all (the program stops).
bool Enqueue(SyncCall& call) {
    {
        std::unique_lock lock(syncMutex);
        if (Cancelled(call)) return false;
        queue.push_back(&call);
        ++wakeSequence;
    }
    uiCv.notify_all();
    WakeUiThread();
    return true;
}

// Waits until a queued call has run, or takes it out of the queue once it is cancelled.
void AwaitCall(SyncCall& call) {
    std::unique_lock lock(syncMutex);
    workerCv.wait(lock, [&] {
        if (call.state == SyncCall::Done) return true;
        if (call.state == SyncCall::Queued && Cancelled(call)) {
            queue.erase(std::find(queue.begin(), queue.end(), &call));
            return true;
        }
        return false;
    });
}

void SynchronizeWith(const std::function<void()>& fn, const std::atomic<bool>* cancel) {
    if (!fn) return;
    if (IsUiThread()) {
        fn();
        return;
    }
    SyncCall call{&fn, cancel};
    if (Enqueue(call)) AwaitCall(call);
}

void WakeWorkers() {
    { std::lock_guard lock(syncMutex); }
    workerCv.notify_all();
}

std::mutex registryMutex;
std::map<std::uint64_t, TThread*> liveThreads;
std::uint64_t nextThreadId = 1;

thread_local TThread* currentThread = nullptr;

// FreeOnTerminate threads that have ended and wait for the UI thread to join and delete them.
std::vector<std::uint64_t> finishedToReap;

} // namespace

void EnsureUiWakeup() {
    auto* app = QCoreApplication::instance();
    if (wakeNotifier || wakeFd < 0 || !app || !IsUiThread()) return;
    wakeNotifier = new QSocketNotifier(wakeFd, QSocketNotifier::Read, app);
    QObject::connect(wakeNotifier.data(), &QSocketNotifier::activated, app, [] { OnWake(); });
    WakeUiThread(); // anything queued before the notifier existed
}

namespace {

void ReapFinishedThreads() {
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard lock(registryMutex);
        ids.swap(finishedToReap);
    }
    for (const auto id : ids)
        TThread::ReapFinished(id);
}

} // namespace

void SetProgramStopping(bool value) {
    stopping = value;
    WakeWorkers();
    NotifyServicingWaiters();
}

bool ProgramStopping() {
    return stopping;
}

bool IsUiThread() {
    if (auto* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == processMainThread;
}

void Synchronize(const std::function<void()>& fn) {
    SynchronizeWith(fn, nullptr);
}

// On the heap, so that the queue's pointer stays valid whatever the owner does with its object.
struct StartedSynchronize::Call {
    std::function<void()> fn;
    SyncCall call{&fn, nullptr};
    bool queued = false;
};

StartedSynchronize::StartedSynchronize(std::function<void()> fn) : call_(std::make_unique<Call>()) {
    call_->fn = std::move(fn);
    if (!call_->fn) return;
    if (IsUiThread()) {
        call_->fn();
        return;
    }
    call_->queued = Enqueue(call_->call);
}

StartedSynchronize::~StartedSynchronize() {
    Finish();
}

void StartedSynchronize::Finish() {
    if (!call_->queued) return;
    call_->queued = false;
    AwaitCall(call_->call);
}

int ServiceSynchronizedCalls() {
    if (!IsUiThread()) return 0;
    EnsureUiWakeup();
    int ran = 0;
    for (;;) {
        SyncCall* call = nullptr;
        {
            std::lock_guard lock(syncMutex);
            if (queue.empty()) break;
            call = queue.front();
            queue.pop_front();
            call->state = Cancelled(*call) ? SyncCall::Done : SyncCall::Running;
            if (call->state == SyncCall::Done) call = nullptr;
        }
        if (call) {
            RunGuarded(*call->fn);
            ++ran;
            std::lock_guard lock(syncMutex);
            call->state = SyncCall::Done; // the caller may return and free the call from here on
        }
        workerCv.notify_all();
    }
    return ran;
}

bool WaitWhileServicing(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard lock(syncMutex);
            seen = wakeSequence;
        }
        ServiceSynchronizedCalls();
        if (done && done()) return true;
        const auto now = Clock::now();
        if (timeoutMs >= 0 && now >= deadline) return false;
        // Conditions that nobody announces are re-tested every few milliseconds.
        auto until = now + std::chrono::milliseconds(5);
        if (timeoutMs >= 0) until = std::min(until, deadline);
        std::unique_lock lock(syncMutex);
        uiCv.wait_until(lock, until, [&] { return wakeSequence != seen; });
    }
}

void NotifyServicingWaiters() {
    {
        std::lock_guard lock(syncMutex);
        ++wakeSequence;
    }
    uiCv.notify_all();
}

std::string ThreadDebugName(const std::string& name) {
    constexpr std::size_t kLimit = 15;
    if (name.size() <= kLimit) return name;
    std::size_t cut = kLimit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

// ---- TThread ------------------------------------------------------------------------------

TThread::TThread() {
    std::lock_guard lock(registryMutex);
    id_ = nextThreadId++;
}

TThread::~TThread() {
    if (thread_.joinable()) {
        if (std::this_thread::get_id() == thread_.get_id()) {
            thread_.detach();
        } else {
            Terminate();
            if (IsUiThread()) WaitWhileServicing([this] { return Finished(); }, -1);
            thread_.join();
        }
    }
    std::lock_guard lock(registryMutex);
    liveThreads.erase(id_);
}

void TThread::Start() {
    if (started_.exchange(true)) return;
    EnsureUiWakeup();
    {
        std::lock_guard lock(registryMutex);
        liveThreads[id_] = this;
    }
    thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
    currentThread = this;
    try {
        if (!terminated_) Execute();
    } catch (...) {
        // A thread body has nobody to report to; it just ends.
    }
    const bool freeSelf = freeOnTerminate_;
    const std::uint64_t id = id_;
    currentThread = nullptr;
    finished_ = true; // from here on the object may be joined and deleted by the UI thread
    NotifyServicingWaiters();
    if (freeSelf) {
        {
            std::lock_guard lock(registryMutex);
            finishedToReap.push_back(id);
        }
        WakeUiThread();
    }
}

void TThread::ReapFinished(std::uint64_t id) {
    TThread* thread = nullptr;
    {
        std::lock_guard lock(registryMutex);
        auto it = liveThreads.find(id);
        if (it == liveThreads.end()) return;
        thread = it->second;
        liveThreads.erase(it);
    }
    if (thread->thread_.joinable()) thread->thread_.join();
    delete thread;
}

void TThread::Terminate() {
    terminated_ = true;
    { std::lock_guard lock(sleepMutex_); }
    sleepCv_.notify_all();
    WakeWorkers();
}

void TThread::WaitFor() {
    if (freeOnTerminate_) throw EFrameworkError("Cannot wait for a thread that frees itself");
    if (Current() == this) throw EFrameworkError("A thread cannot wait for itself");
    if (!started_) return;
    if (IsUiThread()) WaitWhileServicing([this] { return Finished(); }, -1);
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(registryMutex);
    liveThreads.erase(id_);
}

TThread* TThread::Current() {
    return currentThread;
}

void TThread::Join(TThread* thread) {
    {
        std::lock_guard lock(registryMutex);
        liveThreads.erase(thread->id_);
    }
    if (thread->thread_.joinable()) thread->thread_.join();
    if (thread->freeOnTerminate_) delete thread;
}

void TThread::TerminateAndJoin(TThread* thread) {
    {
        std::lock_guard lock(registryMutex);
        const bool live = std::any_of(liveThreads.begin(), liveThreads.end(),
                                      [&](const auto& entry) { return entry.second == thread; });
        if (!live) return;
    }
    thread->Terminate();
    WaitWhileServicing([thread] { return thread->Finished(); }, -1);
    Join(thread);
}

void TThread::TerminateAndJoinAll() {
    std::vector<TThread*> threads;
    {
        std::lock_guard lock(registryMutex);
        for (const auto& entry : liveThreads)
            threads.push_back(entry.second);
    }
    for (TThread* t : threads)
        t->Terminate();
    WaitWhileServicing(
        [&] {
            return std::all_of(threads.begin(), threads.end(),
                               [](TThread* t) { return t->Finished(); });
        },
        -1);
    for (TThread* t : threads)
        Join(t);
}

void TThread::Synchronize(const std::function<void()>& fn) {
    SynchronizeWith(fn, &terminated_);
}

bool TThread::Sleep(int ms) {
    std::unique_lock lock(sleepMutex_);
    return !sleepCv_.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)),
                              [this] { return terminated_.load(); });
}

void TThread::NameThreadForDebugging(const std::string& name) {
    const std::string shortName = ThreadDebugName(name);
    if (Current() == this)
        pthread_setname_np(pthread_self(), shortName.c_str());
    else if (started_ && !finished_ && thread_.joinable())
        pthread_setname_np(thread_.native_handle(), shortName.c_str());
}

} // namespace framework
