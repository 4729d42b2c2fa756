// Stop signals as an orderly close: a self-pipe read by a socket notifier on the UI thread.
#include "ui/shell/StopSignals.h"

#include "framework/Application.h"
#include "ui/shell/Mainunit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ui {

namespace {

int signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Async-signal-safe; a full pipe means a stop is already on its way.
    (void)!write(signalPipe[1], &byte, 1);
    errno = saved;
}

void StopInOrder(QSocketNotifier* notifier) {
    char drain[16];
    while (read(signalPipe[0], drain, sizeof drain) > 0) {
    }
    // Further signals while the detector is told to leave settings mode change nothing.
    notifier->setEnabled(false);
    if (frmMain && frmMain->InSettingsModeAtClose()) frmMain->LeaveSettingsModeBeforeClose();
    Application::Terminate();
}

} // namespace

void InstallStopSignals() {
    if (signalPipe[0] >= 0) return;
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // Owned by the application object, so it lives as long as the event loop that reads it.
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier] { StopInOrder(notifier); });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace ui
