// SIGTERM, SIGINT and SIGHUP: the program stops without asking, and a detector in settings mode
// is taken out of it first.
#pragma once

namespace ui {

struct Program;

// Installs the handlers and ignores SIGXFSZ (a file-size limit makes a write fail with EFBIG,
// which is reported, instead of ending the program). First thing in main: until the message loop
// runs nothing is connected, and a stop signal ends the program at once with status 0. A second
// stop signal always ends it at once, by the signal's default action.
void InstallStopSignals();
// Once the application object exists: the signals are carried to the UI thread through a pipe.
void WatchStopSignals();
// Right before the message loop: from then on a stop signal ends the message loop and every loop
// nested in it (a question box, a dialog) without asking anything; main then calls
// LeaveSettingsModeAfterSignal before the orderly stop.
void MessageLoopRuns();
// Whether a stop signal ended the message loop.
bool StopSignalled();
// UI thread, after the message loop. Waits for the exchange on the wire to finish, keeps the poll
// thread from starting another, and sends the leave (the mode byte without settings and store
// bits, repeated once) when the detector is in settings mode or an enter is pending, on the wire
// or answered but not yet seen. The port is closed afterwards: a pass still running (a save's
// second try) must not undo the leave.
void LeaveSettingsModeAfterSignal(Program& program);

} // namespace ui
