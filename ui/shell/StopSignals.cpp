// Stop signals: a self-pipe read by a socket notifier on the UI thread, and the leave of settings
// mode after the message loop has ended.
#include "ui/shell/StopSignals.h"

#include "core/Record.h"
#include "core/Session.h"
#include "framework/Application.h"
#include "link/Dev.h"
#include "link/Frame.h"
#include "ui/shell/Startup.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace ui {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

int signalPipe[2] = {-1, -1};
// Set before the pipe is read by anyone; the handler reads them.
std::atomic<bool> watched{false};
std::atomic<int> signalsSeen{0};
// UI thread only.
bool loopRuns = false;
bool stopSignalled = false;

void DefaultAction(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void OnStopSignal(int signal) {
    if (signalsSeen.fetch_add(1) > 0) {
        DefaultAction(signal);
        return;
    }
    if (!watched.load()) _exit(0);
    const int saved = errno;
    const char byte = 1;
    (void)!write(signalPipe[1], &byte, 1);
    errno = saved;
}

void OnStopNoticed(QSocketNotifier* notifier) {
    char drain[16];
    while (read(signalPipe[0], drain, sizeof drain) > 0) {
    }
    notifier->setEnabled(false);
    if (!loopRuns) {
        // A box of the start-up (a missing language file) runs before the message loop, and
        // nothing is connected yet.
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    stopSignalled = true;
    framework::Application::TerminateAtOnce();
}

bool LeaveNeeded(const core::Session& session, const core::KELDSENSOR& record) {
    const core::RequestBoard& board = session.Board();
    if (record.SettingsMode() == 1 || board.EnterPostedLast()) return true;
    for (core::ModeRequest r : {core::ModeRequest::EnterSettings, core::ModeRequest::Save,
                                core::ModeRequest::Cancel, core::ModeRequest::WizardModeOff})
        if (board.Pending(r)) return true;
    return false;
}

} // namespace

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

void WatchStopSignals() {
    if (signalPipe[0] >= 0) return;
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // Owned by the application object, so it lives as long as the event loops that read it.
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated,
                     [notifier] { OnStopNoticed(notifier); });
    watched.store(true);
    // A signal that came before the pipe existed has ended the program already.
}

void MessageLoopRuns() {
    loopRuns = true;
}

bool StopSignalled() {
    return stopSignalled;
}

void LeaveSettingsModeAfterSignal(Program& program) {
    core::Session& session = program.session;
    buslink::KELDComPort& port = session.Line().Port();
    monitor::TReqControlThread* thread = program.poller.Thread();
    // Held, no other exchange starts; taking it waits for the one on the wire.
    const buslink::KELDComPort::ExchangeLock exchange(port);
    if (thread) thread->RequestStop();
    core::KELDSENSOR* record = session.Record();
    if (record && port.IsOpen() && LeaveNeeded(session, *record)) {
        std::array<uint8_t, 8> buffer{};
        const auto mode = static_cast<uint8_t>(core::EchoedModeBits(*record));
        const uint16_t address = record->Address();
        if (record->WriteValues(address, buslink::kSubMode, 0, mode, 0, 0, buffer) != 0)
            record->WriteValues(address, buslink::kSubMode, 0, mode, 0, 0, buffer);
    }
    if (thread) session.Line().Close();
}

} // namespace ui
