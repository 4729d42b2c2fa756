// Start of the program and the orderly stop at its end.
#include "ui/Startup.h"

#include "core/Language.h"
#include "core/Locations.h"
#include "core/Settings.h"
#include "core/State.h"
#include "framework/Application.h"
#include "framework/Sound.h"
#include "framework/Thread.h"
#include "monitor/Testthread.h"
#include "ui/Changenumberform.h"
#include "ui/Globals.h"
#include "ui/Mainunit.h"
#include "ui/Maskform.h"
#include "ui/Optionsform.h"
#include "ui/Selectform.h"

// Prepares what the windows rely on, builds them, and at the end halts polling and sound.
// StartUpSetup has to run before CreateForms, because LoadSkinPicture puts imageDir in front of
// each file name. StopProgram stops the poll thread before it marks the program as stopping.
void StartUpSetup() {
    CreateSettingsFiles(SettingsFolder());
    comPort = new KELDComPort;
    comPortList.clear();
    imageDir = RuntimePath("image/");
    Application::SetTitle(kWindowTitle);
}

void CreateForms() {
    frmMain = new TfrmMain;
    // Must follow frmMain, from which the mask takes its width and height.
    frmMask = new TfrmMask;
    frmSelectDetector = new TfrmSelectDetector;
    frmChangeNumber = new TfrmChangeNumber;
    frmOptions = new TfrmOptions;
}

void StopProgram() {
    StopPollThread();
    SetProgramStopping(true);
    StopSound();
}
