// Start of the program: the long-lived objects, the five forms, and the orderly stop at the end.
#pragma once

#include "core/BusLine.h"
#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "monitor/PollThread.h"
#include "ui/journal/WindowJournal.h"
#include "ui/shell/PollCalls.h"
#include "ui/walktest/WalkTestForm.h"

namespace ui {

// The long-lived objects of one run of the window. main() and the tests own one, made before the
// forms and destroyed after them; every form keeps a reference to it. The poller goes first, so
// its thread has ended before the session and the line it uses.
struct Program {
    core::SettingsStore settings;
    core::TextTable texts;
    core::BusLine line;
    core::Session session{line, settings, texts};
    // Before the poller: its thread feeds the journal's display until it ends.
    WindowJournal journal;
    monitor::Poller poller{session, UiPollCalls()};

    // Which secondary form is open (the dimming mask gives the focus back to it).
    struct OpenForms {
        bool select = false;
        bool change = false;
        bool options = false;
    } openForms;

    // The choice of another detector in the selection form, which the main window's connect
    // takes.
    struct Selection {
        bool switchFromSelect = false; // set by the first choice; only the connect reads it
        int selectedAddress = 0;
    } selection;

    // The working screen's Walk test and Verify links and the walk-test form (which, like every
    // secondary form, the main window owns).
    WalkTestScreen walkTest;
};

// Places the program's settings handles on options.ini in the settings folder. Call before
// CreateForms.
void StartUpSetup(Program& program);

// Creates TfrmMain (the main form, on the taskbar), TfrmMask, TfrmSelectDetector,
// TfrmChangeNumber and TfrmOptions in this order.
void CreateForms(Program& program);

// After the message loop: the poll thread ends before anything it uses is destroyed, then the
// sound player stops. The forms and the settings handles live on until the process ends, the
// program's line as long as the program.
void StopProgram(Program& program);

} // namespace ui
