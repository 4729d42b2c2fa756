// The setup wizard's text panel and button strip at their design values, and its action.
#include "ui/wizard/WizardControls.h"

#include "ui/shell/DesignControls.h"

namespace ui {

using namespace design;

// Builds the wizard's text panel, its button strip and its action, and keeps the pointers in
// wizardScreen, through which the editor's handlers later hide both panels. Each panel is made
// before its labels or pictures, which take it as their parent, so working.pnGeneral must already
// exist when this runs.
void TfrmMain::CreateWizardPanels() {
    wizardScreen.pnWizzard = Panel(working.pnGeneral, "pnWizzard", 406, 190, 515, 334, false);
    wizardScreen.pnWizzard->SetColor(kDarkSurface);
    wizardScreen.lbWizzardStep =
        Label(wizardScreen.pnWizzard, "lbWizzardStep", 15, 27, 17, "lbWizzardStep", kTextOnDark);
    wizardScreen.lbWizzardStep->Font().SetStyle(fsItalic);
    wizardScreen.lbWizzard =
        Label(wizardScreen.pnWizzard, "lbWizzard", 15, 83, 17, "lbWizzard", kTextOnDark);
    // Auto-sizing would fit the label to its caption and override the fixed bounds set below,
    // leaving no set width to wrap at. Those bounds end at 15 + 471 = 486, 5 pixels short of the
    // "i" at 491.
    wizardScreen.lbWizzard->SetAutoSize(false);
    wizardScreen.lbWizzard->SetWordWrap(true);
    // The text ends where the panel ends: a longer text wraps into lines the user sees.
    wizardScreen.lbWizzard->SetBounds(15, 83, 471, wizardScreen.pnWizzard->Height() - 83);
    wizardScreen.lbInfoWizzard =
        Label(wizardScreen.pnWizzard, "lbInfoWizzard", 491, 16, 23, "i", kTextOnDark);
    wizardScreen.lbInfoWizzard->Font().SetStyle(fsItalic);
    wizardScreen.lbInfoWizzard->SetCursor(crHandPoint);

    // The strip starts at the text panel's right edge, 406 + 515 = 921, and 10 pixels below its
    // bottom, 190 + 334 = 524.
    wizardScreen.pnWizzardButton =
        Panel(working.pnGeneral, "pnWizzardButton", 921, 534, 171, 43, false);
    wizardScreen.imWizzardInfo = Picture(wizardScreen.pnWizzardButton, "imWizzardInfo", 0, 0, 43,
                                         43, "btWizzardInfoActive.jpg");
    wizardScreen.imWizzardInfo->SetStretch(true);
    wizardScreen.imWizzardBack = Picture(wizardScreen.pnWizzardButton, "imWizzardBack", 63, 0, 43,
                                         44, "btWizzardBackActive.jpg");
    wizardScreen.imWizzardBack->SetStretch(true);
    // The last button ends flush with the strip: 128 + 43 = 171.
    wizardScreen.imWizzardNext = Picture(wizardScreen.pnWizzardButton, "imWizzardNext", 128, 0, 43,
                                         44, "btWizzardNextActive.jpg");
    wizardScreen.imWizzardNext->SetStretch(true);
    wizardScreen.actVemraStartWizzard = new TAction(this, "actVemraStartWizzard");
}

} // namespace ui
