// SIGTERM, SIGINT and SIGHUP end the program the way the close question's Yes does.
#pragma once

namespace ui {

// Installs the handlers. A signal is carried from its handler to the UI thread through a pipe
// (the only thing the handler does is write one byte to it); there, a detector in settings mode
// is told to leave it as on Yes of the close question, without asking, and the message loop ends
// so that the program stops in order with exit status 0. UI thread, after CreateForms.
void InstallStopSignals();

} // namespace ui
