// The setup wizard's controls on the working screen, held by the main window as
// TfrmMain::wizardScreen: the text panel and the strip of its three buttons.
#pragma once

#include "framework/Forms.h"
#include "framework/Timer.h"

namespace ui {

using namespace framework;

struct WizardControls {
    TPanel* pnWizzard = nullptr;
    TLabel* lbWizzardStep = nullptr;
    TLabel* lbWizzard = nullptr;
    TLabel* lbInfoWizzard = nullptr;
    TPanel* pnWizzardButton = nullptr;
    TImage* imWizzardInfo = nullptr;
    TImage* imWizzardBack = nullptr;
    TImage* imWizzardNext = nullptr;
    TAction* actVemraStartWizzard = nullptr;
};

} // namespace ui
