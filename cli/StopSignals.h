// SIGINT, SIGTERM and SIGHUP in the companion: a detector a command put into settings mode is taken
// out of it before the program ends.
#pragma once

namespace cli {

// Installs the handlers and ignores SIGXFSZ, so that a file-size limit is a write error (EFBIG)
// rather than the end of the program. Call first thing in main.
void InstallStopSignals();

// While a command holds a detector in settings mode, the first stop signal is only noted: the
// command finishes the exchange on the wire, sends the leave and then ends through EndBySignal.
// At any other moment, and at the second signal, the program ends at once as by default.
void SetLeaveOnStop(bool on);
// The noted stop signal, 0 while none came.
int StopSignal();
// Ends the program the conventional way for the signal: its default action, so the caller sees
// the process killed by it (exit status 128 + the signal's number in a shell).
[[noreturn]] void EndBySignal(int signal);
// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
const char* StopSignalName(int signal);

} // namespace cli
