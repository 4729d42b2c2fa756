// The configuration editor's handlers: zone panel edits and the settings-mode commands.
#include "core/Language.h"
#include "core/Session.h"
#include "framework/Dialogs.h"
#include "link/Frame.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Skin.h"
#include "ui/shell/Startup.h"

#include <string>

using buslink::kModeSettings;
using buslink::kModeStore;
using core::EchoedModeBits;
using core::KELDSENSOR;

namespace ui {

namespace {

constexpr int kHandleStep = 15;
constexpr int kSensTimerInterval = 400;

// Sensitivity of a handle whose top is `top` in a frame of top T and height H. Never 0 for a
// handle inside the frame, and not the inverse of the handle placement.
uint8_t SensitivityFromHandle(int top, int frameTop, int frameHeight) {
    const int percent = ((frameHeight - (top - frameTop)) * 100) / frameHeight;
    return static_cast<uint8_t>((127 * percent) / 100);
}

} // namespace

// ---- Zone panel ---------------------------------------------------------------------------------

void TfrmMain::imZoneNClick(int n) {
    KELDSENSOR* s = program.session.Record();
    if (!s || n < 1 || n > 12) return;
    TImage* picture = working.imZoneN[n - 1];
    picture->SetTag(picture->Tag() == 0 ? 1 : 0);
    const bool enabled = picture->Tag() != 0;
    s->Zone(n - 1).SetEnabled(enabled ? 1 : 0);
    program.session.Board().CountEnableEdit();
    LoadSkinPicture(picture, enabled ? "cbOn.jpg" : "cbOff.jpg");
    program.session.Board().PostEnableMask();
}

void TfrmMain::imSenseNMouseDown(int n, TMouseButton, int, int y) {
    if (n < 1 || n > 12) return;
    drag.startY[n - 1] = y;
    drag.active[n - 1] = true;
}

void TfrmMain::imSenseNMouseMove(int n, int, int y) {
    if (n < 1 || n > 12 || !drag.active[n - 1]) return;
    TImage* handle = working.imSenseN[n - 1];
    const TShape* frame = working.shZoneN_1[n - 1];
    // Tested before the move: one move may carry the handle past an edge, and from there on the
    // handle waits for the release, which brings it back inside.
    if (handle->Top() < frame->Top() ||
        handle->Top() + handle->Height() > frame->Top() + frame->Height())
        return;
    handle->SetTop(handle->Top() + (y - drag.startY[n - 1]));
}

// Brings zone n's handle back inside its frame and takes its sensitivity from the new position.
static void SettleHandle(TfrmMain& f, KELDSENSOR& s, int n) {
    TImage* handle = f.working.imSenseN[n - 1];
    const TShape* frame = f.working.shZoneN_1[n - 1];
    const int frameTop = frame->Top();
    const int frameHeight = frame->Height();
    if (handle->Top() < frameTop) handle->SetTop(frameTop + 1);
    if (handle->Top() + handle->Height() > frameTop + frameHeight)
        handle->SetTop(frameTop + frameHeight - handle->Height());
    s.Zone(n - 1).SetSensitivity(SensitivityFromHandle(handle->Top(), frameTop, frameHeight));
    f.program.session.Board().CountSensEdit((n - 1) / 4);
}

// Arms zone n's group timer anew, so the group is written 400 ms after its last edit.
static void RestartGroupTimer(TfrmMain& f, int n) {
    TTimer* timers[] = {f.working.Timer_Sens1_4, f.working.Timer_Sens5_8, f.working.Timer_Sens9_12};
    TTimer* timer = timers[(n - 1) / 4];
    timer->SetEnabled(false);
    timer->SetEnabled(true);
    timer->SetInterval(kSensTimerInterval);
}

void TfrmMain::imSenseNMouseUp(int n, TMouseButton, int, int) {
    if (n < 1 || n > 12) return;
    drag.active[n - 1] = false;
    KELDSENSOR* s = program.session.Record();
    if (!s) return;
    SettleHandle(*this, *s, n);
    RestartGroupTimer(*this, n);
}

void TfrmMain::StepZoneHandle(int n, bool up) {
    KELDSENSOR* s = program.session.Record();
    if (!s || n < 1 || n > 12) return;
    TImage* handle = working.imSenseN[n - 1];
    // Only a handle the user can see moves: a detector may report settings mode while the
    // monitoring layout is still shown.
    if (s->SettingsMode() != 1 || !handle->Visible()) return;
    handle->SetTop(up ? handle->Top() - kHandleStep : handle->Top() + kHandleStep);
    SettleHandle(*this, *s, n);
    RestartGroupTimer(*this, n);
}

// A click above the handle steps it up, any other click down. The pointer's y is inside the
// clicked control, so it is compared in panel terms: plus the control's own top.
void TfrmMain::shZoneN_1MouseDown(int n, TMouseButton, int, int y) {
    if (n < 1 || n > 12) return;
    StepZoneHandle(n, y + working.shZoneN_1[n - 1]->Top() < working.imSenseN[n - 1]->Top());
}

void TfrmMain::shZoneNMouseDown(int n, TMouseButton, int, int y) {
    if (n < 1 || n > 12) return;
    StepZoneHandle(n, y + working.shZoneN[n - 1]->Top() < working.imSenseN[n - 1]->Top());
}

// Hands group g's current sensitivities to the poll thread and stops the timer.
static void PostSensitivityGroup(core::Session& session, TTimer* timer, int g) {
    if (const KELDSENSOR* s = session.Record()) {
        int values[4];
        for (int k = 0; k < 4; ++k)
            values[k] = s->Zone(4 * g + k).Sensitivity();
        session.Board().PostSensGroup(g, values, session.Board().SensEdits(g));
    }
    timer->SetEnabled(false);
}

void TfrmMain::Timer_Sens1_4Timer() {
    PostSensitivityGroup(program.session, working.Timer_Sens1_4, 0);
}

void TfrmMain::Timer_Sens5_8Timer() {
    PostSensitivityGroup(program.session, working.Timer_Sens5_8, 1);
}

void TfrmMain::Timer_Sens9_12Timer() {
    PostSensitivityGroup(program.session, working.Timer_Sens9_12, 2);
}

// Any click on the working screen dismisses the wizard's text.
static void HideWizardText(TfrmMain& f) {
    if (!f.wizard.active) return;
    f.wizardScreen.pnWizzard->Hide();
    f.wizard.hintShown = false;
}

void TfrmMain::pnZonesClick() {
    HideWizardText(*this);
}

void TfrmMain::pnRightClick() {
    HideWizardText(*this);
}

void TfrmMain::shStateContextPopup() {
    HideWizardText(*this);
}

// ---- Settings, save, cancel, defaults -----------------------------------------------------------

// The wizard is over once the user saves or cancels: the working screen gets its normal colours
// and every command and enable picture becomes usable again. The save button keeps its state.
static void EndRunningWizard(TfrmMain& f) {
    if (!f.wizard.active) return;
    f.working.pnRight->SetColor(kFormBackground);
    f.working.lbSite->Font().SetColor(kSiteLink);
    f.working.lbSite->SetEnabled(true);
    f.working.lbState->Show();
    f.working.pnZones->SetColor(kFormBackground);

    f.wizardScreen.pnWizzardButton->Hide();
    f.wizard.hintShown = false;
    f.wizardScreen.pnWizzard->Hide();
    f.wizard.active = false;

    for (const char* family : {"imCancel", "imDefault", "imNewNumber"})
        f.Skin(family).Enable();

    const KELDSENSOR* s = f.program.session.Record();
    for (int i = 0; i < 12; ++i) {
        const bool enabled = s && s->Zone(i).Enabled() != 0;
        LoadSkinPicture(f.working.imZoneN[i], enabled ? "cbOn.jpg" : "cbOff.jpg");
        f.working.imZoneN[i]->SetTag(enabled ? 1 : 0);
    }
    for (TImage* picture : f.working.imZoneN)
        picture->SetEnabled(true);
}

void TfrmMain::imSettingClick() {
    const KELDSENSOR* s = program.session.Record();
    if (!s) return;
    program.session.Board().Post(core::ModeRequest::EnterSettings,
                                 EchoedModeBits(*s) | kModeSettings);
    enterUnconfirmed = true;
}

void TfrmMain::DropPendingEdits() {
    for (TTimer* timer : {working.Timer_Sens1_4, working.Timer_Sens5_8, working.Timer_Sens9_12})
        timer->SetEnabled(false);
    program.session.Board().DropEditRequests();
}

void TfrmMain::FlushPendingEdits() {
    if (working.Timer_Sens1_4->Enabled()) Timer_Sens1_4Timer();
    if (working.Timer_Sens5_8->Enabled()) Timer_Sens5_8Timer();
    if (working.Timer_Sens9_12->Enabled()) Timer_Sens9_12Timer();
}

void TfrmMain::imSaveSettingClick() {
    EndRunningWizard(*this);
    const KELDSENSOR* s = program.session.Record();
    if (!s || !working.imSaveSetting->Enabled()) return;
    // The poll pass sends them before the save.
    FlushPendingEdits();
    program.session.Board().Post(core::ModeRequest::Save, EchoedModeBits(*s) |
                                                              s->SettingsMode() * kModeSettings |
                                                              kModeStore);
}

void TfrmMain::imCancelClick() {
    EndRunningWizard(*this);
    const KELDSENSOR* s = program.session.Record();
    if (!s || !working.imCancel->Enabled()) return;
    DropPendingEdits();
    program.session.Board().Post(core::ModeRequest::Cancel, EchoedModeBits(*s));
}

void TfrmMain::imDefaultClick() {
    if (!working.imDefault->Enabled()) return;
    if (MessageBoxYesNo(program.texts.LangLine(115), program.texts.LangLine(116)) != mrYes) return;
    // Edits still waiting would reach the detector after the defaults and undo them.
    DropPendingEdits();
    program.session.Board().PostDefaults();
}

} // namespace ui
