// The application object: start-up, message loop, pending input, title and the main form.
#pragma once

#include <string>

namespace framework {

class TForm;

namespace Application {

// Creates the Qt application when none exists yet (keeping argc/argv for its lifetime) and
// installs the font substitutions. Call once at program start, before any form.
void Initialize(int& argc, char** argv);

// Shows the main form and runs the message loop until Terminate (the main form's close).
void Run();

// The language of Qt's own texts (the buttons of message boxes, the framework's dialogs): "de",
// "fr", or "" for Qt's built-in English. Loads Qt's translation of that language from the
// system's Qt translations; false when it is not installed (the texts then stay English).
bool SetFrameworkLanguage(const std::string& language);

// Processes pending input and other events, then returns (used inside long handlers).
void ProcessMessages();

// Ends the message loop; Terminated() tells whether that happened.
void Terminate();
bool Terminated();
// Ends the message loop and every loop nested in it (a message box's, a dialog's) at once,
// without asking the windows whether they may close. Does nothing before Run.
void TerminateAtOnce();

// The title of error boxes.
std::string Title();
void SetTitle(const std::string& title);

TForm* MainForm();
void SetMainForm(TForm* form);

} // namespace Application

} // namespace framework
