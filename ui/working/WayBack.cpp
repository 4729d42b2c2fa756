// The way back from the working screen (Disconnect) and the notice of a mode change the detector
// refused.
#include "core/Session.h"
#include "core/Settings.h"
#include "framework/Thread.h"
#include "ui/addressforms/AddressForm.h"
#include "ui/addressforms/Changenumberform.h"
#include "ui/addressforms/Selectform.h"
#include "ui/journal/JournalHooks.h"
#include "ui/shell/DesignControls.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"
#include "ui/shell/UserTexts.h"

namespace ui {

using namespace design;

namespace {

// How long Disconnect gives the poll thread to take up the leave of settings mode: a pass with an
// unanswered enter in it takes two time-outs of the line before it gets there.
constexpr int kLeaveModeWaitMs = 3000;
constexpr int kNoticeLeft = 5;
constexpr int kNoticeTop = 4;
constexpr int kNoticeFontHeight = 17;

void FreeAllPanels(TAddressForm& form) {
    for (TPanel* panel : form.pnN) {
        PaintAddressPanel(panel, kAddressFree);
        panel->SetTag(0);
    }
}

} // namespace

void TfrmMain::CreateWayBackControls() {
    // Below Options, in the monitoring layout only.
    working.imDisconnect =
        Picture(working.pnRight, "imDisconnect", (kRightPanelWidth - kRightButtonWidth) / 2, 286,
                kRightButtonWidth, kButtonHeight, "btActive.jpg");
    working.imDisconnect->SetCenter(true);
    working.lbDisconnect = CaptionLabel(working.pnRight, "lbDisconnect", 40, 294);
    working.lbDisconnect->SetCaption(kDisconnectCaption.builtIn);
    working.lbModeNotice = Label(working.pnZones, "lbModeNotice", kNoticeLeft, kNoticeTop,
                                 kNoticeFontHeight, "", kText);
    working.lbModeNotice->Font().SetStyle(fsBold);
    working.lbModeNotice->Hide();
}

void TfrmMain::ModeChangeRefused(core::ModeRequest request) {
    const UserText& text =
        request == core::ModeRequest::EnterSettings ? kEnterRefused : kSaveRefused;
    if (request == core::ModeRequest::EnterSettings) enterUnconfirmed = false;
    working.lbModeNotice->SetCaption(Text(program.texts, text));
    working.lbModeNotice->Show();
}

void TfrmMain::HideModeNotice() {
    working.lbModeNotice->Hide();
}

void TfrmMain::imDisconnectClick() {
    if (!working.imDisconnect->Visible() || wizard.active) return;
    core::Session& session = program.session;
    core::RequestBoard& board = session.Board();
    // As the close does: a detector in settings mode, or asked to enter it, is told to leave.
    if (InSettingsModeAtClose()) {
        const core::KELDSENSOR* current = session.Record();
        DropPendingEdits();
        board.Post(core::ModeRequest::Cancel, core::EchoedModeBits(*current));
        WaitWhileServicing([&board] { return !board.Pending(core::ModeRequest::Cancel); },
                           kLeaveModeWaitMs);
    }
    program.poller.Stop();
    program.line.Port().Close();
    JournalDisconnected(program, "user");

    // Nothing of this connection is left for the next one.
    for (TTimer* t : {working.Timer_ErrorFrame, working.Timer_Sens1_4, working.Timer_Sens5_8,
                      working.Timer_Sens9_12})
        t->SetEnabled(false);
    board.DropEditRequests();
    for (core::ModeRequest r : {core::ModeRequest::Save, core::ModeRequest::EnterSettings,
                                core::ModeRequest::Cancel, core::ModeRequest::WizardModeOff})
        board.Take(r);
    board.TakeReadBack();
    for (core::ScanForm f : {core::ScanForm::Select, core::ScanForm::Change}) {
        board.DropScan(f);
        board.ClearScanBusy(f);
    }
    session.SetScanAddress(0);
    session.SetErrorCount(0);
    session.SetErrorFrameShown(false);
    session.ClearAddressTables();
    if (core::KELDSENSOR* s = session.Record()) s->SetSettingsMode(0);
    FreeAllPanels(*frmSelectDetector);
    FreeAllPanels(*frmChangeNumber);
    program.selection = {};
    progress = {};
    wizard = {};
    enterUnconfirmed = false;
    HideModeNotice();

    working.pnGeneral->Hide();
    ShowMonitoringLayout();
    // The pictures the first Next freed.
    LoadSkinPicture(imBackground, "background2.jpg");
    LoadSkinPicture(searchType.imDoNotAsk,
                    program.settings.DoNotAsk() ? "cbActive.png" : "cbInactive.png");
    // Every search input as a start leaves it.
    manual.edManualLogicNumber->SetEnabled(true);
    manual.cbManualCOMPort->SetEnabled(true);
    Skin("imFind").Enable();
    ShowFirstScreen();
}

} // namespace ui
