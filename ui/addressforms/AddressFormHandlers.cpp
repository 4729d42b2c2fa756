// Opening, scanning and choosing in the detector selection and logic-number forms.
#include "ui/addressforms/Changenumberform.h"

#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "framework/Dialogs.h"
#include "link/Frame.h"
#include "ui/addressforms/Selectform.h"
#include "ui/journal/JournalHooks.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Maskform.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"
#include "ui/shell/UserTexts.h"

#include <algorithm>
#include <cstdint>
#include <string>

using buslink::IsSupportedDeviceType;
using buslink::kBusResetAddress;
using buslink::kBusSetAddress;
using buslink::ReplyByte;
using core::KELDSENSOR;
using core::ScanForm;

namespace ui {

namespace {

constexpr int kMaskAlpha = 150;
constexpr int kOccupiedLine = 119;
constexpr const char* kOccupiedText = "Another device answers at this address.";
constexpr int kOccupiedMargin = 10;
constexpr int kTypeCodeIndex = ReplyByte(3); // of the identification

// Logic-number form panel tags.
constexpr int kChangeFreeTag = 0;
constexpr int kChangeTakenTag = 1;
constexpr int kChangeOwnTag = 2;
// Selection form panel tags.
constexpr int kSelectCurrentTag = 1;
constexpr int kSelectOtherTag = 2;

// The mask over the main window, and the form centred on it (both forms open this way).
void PlaceOverMask(TAddressForm& form) {
    frmMask->Cover();
    form.SetLeft(frmMask->ScreenLeft() + (frmMask->Width() - form.Width()) / 2);
    form.SetTop(frmMask->ScreenTop() + (frmMask->Height() - form.Height()) / 2);
}

void DimMask() {
    frmMask->SetAlphaBlend(true);
    frmMask->SetAlphaBlendValue(kMaskAlpha);
}

void StartScan(TAddressForm& form, core::RequestBoard& board, ScanForm which) {
    // While a scan runs the button shows itself inactive; a second start would only put the gauge
    // back to 0 in the middle of the addresses.
    if (board.ScanBusy(which)) return;
    board.PostScan(which);
    form.lbScan->Font().SetColor(kTextDisabled);
    LoadSkinPicture(form.imScan, "btInActive.jpg");
    form.cProgress->SetProgress(0);
    form.cProgress->Show();
}

// A choice ends the form's running scan as if it had reached its last address. The poll thread is
// held between two passes meanwhile: a scan step it is in the middle of would otherwise advance
// the next address past the reset.
void EndScanEarly(ScanForm which, TAddressForm& form, Program& program) {
    if (!program.session.Board().ScanRequested(which)) return;
    program.poller.Pause();
    if (program.session.Board().ScanRequested(which)) {
        frmMain->ScanEnd(which);
        form.cProgress->SetProgress(0);
        program.session.SetScanAddress(0);
    }
    program.poller.Resume();
}

} // namespace

void TfrmMain::imNewNumberClick() {
    TfrmChangeNumber& form = *frmChangeNumber;
    PlaceOverMask(form);
    program.openForms.change = true;
    form.lbOccupied->Hide();
    form.Show();
    DimMask();
    const KELDSENSOR* s = program.session.Record();
    const int own = s ? s->Address() : -1;
    for (int a = 0; a < 32; ++a) {
        TPanel* panel = form.pnN[a];
        if (a == own) {
            program.session.SetChangeAddrState(a, 2);
            PaintAddressPanel(panel, kAddressThis);
            panel->SetTag(kChangeOwnTag);
        }
        if (program.session.ChangeAddrState(a) == 1) {
            PaintAddressPanel(panel, kAddressTaken);
            panel->SetTag(kChangeTakenTag);
        }
    }
}

void TfrmMain::actNewNumber0Execute() {
    NumberChoice& choice = frmChangeNumber->choice;
    choice.occupied = false;
    KELDSENSOR* s = program.session.Record();
    if (!s) return;
    const int n = choice.newLogicNumber;
    const uint16_t old = s->Address();
    const uint8_t function = n == 0 ? kBusResetAddress : kBusSetAddress;
    std::array<uint8_t, 8> buffer = {};
    // Each exchange takes the port's lock, so the poll thread's exchanges wait around it.
    // Two devices on one address answer together from then on, and a later change would move
    // both: once there, they could never be told apart from here. So an address that answers is
    // never a target, whatever the type of the device there.
    if (s->Identify(static_cast<uint16_t>(n), buffer) == 0) {
        choice.occupied = true;
        choice.occupiedDeviceType = buffer[kTypeCodeIndex];
        return;
    }
    bool answered = s->BusCommand(old, function, static_cast<uint8_t>(n), buffer) == 0;
    if (!answered) answered = s->BusCommand(old, function, static_cast<uint8_t>(n), buffer) == 0;
    // A lost reply does not mean the detector stayed where it was. Nobody answered at n a moment
    // ago, so an answer there now comes from this detector.
    if (!answered && n != 0) answered = s->Identify(static_cast<uint16_t>(n), buffer) == 0;
    JournalLogicNumber(program, old, n, answered);
    // A reset to 0 is taken as done even unanswered: the detector may have moved before replying.
    if (!answered && n != 0) return;
    s->SetAddress(static_cast<uint16_t>(n));
    program.settings.IniFile().WriteInteger("Address", "Number", n);
    working.lbLogicNumber2->SetCaption(std::to_string(n));
    working.lbLogicNumber2->SetLeft((working.pnRight->Width() - working.lbLogicNumber2->Width()) /
                                    2);

    // The selection form follows: the connected detector is at n now, and nobody is known at the
    // old address. Its panels are set at once, so a scan of that form never marks the detector
    // itself as another one.
    TfrmSelectDetector& select = *frmSelectDetector;
    if (old < 32 && old != n) {
        program.session.SetSelectAddrState(old, 0);
        PaintAddressPanel(select.pnN[old], kAddressFree);
        select.pnN[old]->SetTag(0);
    }
    program.session.SetSelectAddrState(n, 1);
    PaintAddressPanel(select.pnN[n], kAddressThis);
    select.pnN[n]->SetTag(kSelectCurrentTag);
}

void TfrmChangeNumber::imScanClick() {
    StartScan(*this, program.session.Board(), ScanForm::Change);
}

void TfrmChangeNumber::imCloseClick() {
    program.openForms.change = false;
    Hide();
    frmMask->Hide();
}

void TfrmChangeNumber::pnNClick(int k) {
    TPanel* clicked = pnN[k - 1];
    if (clicked->Tag() != kChangeFreeTag) return;
    const int target = std::stoi(clicked->Caption());
    // A new number moves the detector on the bus: asked first, and nothing is sent unless the
    // user says so.
    const KELDSENSOR* s = program.session.Record();
    const std::string from = s ? std::to_string(s->Address()) : std::string("?");
    if (MessageBoxChoice(Text(program.texts, kConfirmTitle),
                         Text(program.texts, kMoveQuestion, {from, std::to_string(target)}),
                         Text(program.texts, kMoveWord), Text(program.texts, kCancelWord)) != mrYes)
        return;
    choice.newLogicNumber = target;
    frmMain->working.actNewNumber0->Execute();
    if (choice.occupied) {
        ShowOccupied(choice.newLogicNumber, choice.occupiedDeviceType);
        return;
    }

    lbOccupied->Hide();
    Hide();
    program.openForms.change = false;
    frmMask->Hide();
    EndScanEarly(ScanForm::Change, *this, program);

    // The old address is free again; opening the form marks the detector's address anew.
    for (int a = 0; a < 32; ++a) {
        if (pnN[a]->Tag() != kChangeOwnTag) continue;
        PaintAddressPanel(pnN[a], kAddressFree);
        pnN[a]->SetTag(kChangeFreeTag);
        program.session.SetChangeAddrState(a, 0);
    }
}

void TfrmChangeNumber::ShowOccupied(int address, int deviceType) {
    PaintAddressPanel(pnN[address], kAddressTaken);
    pnN[address]->SetTag(kChangeTakenTag);
    program.session.SetChangeAddrState(address, 1);
    // As a scan that found it would: a detector the tool serves can be chosen in the selection
    // form.
    if (IsSupportedDeviceType(deviceType)) program.session.SetSelectAddrState(address, 2);

    lbOccupied->SetCaption(program.texts.LangLineOr(kOccupiedLine, kOccupiedText));
    const int titleBottom = lbChangeNumber->Bottom();
    lbOccupied->SetLeft(std::max(kOccupiedMargin, (Width() - lbOccupied->Width()) / 2));
    lbOccupied->SetTop(titleBottom + (pnN[0]->Top() - titleBottom - lbOccupied->Height()) / 2);
    lbOccupied->Show();
}

void TfrmMain::imSelectClick() {
    TfrmSelectDetector& form = *frmSelectDetector;
    PlaceOverMask(form);
    form.Show();
    program.openForms.select = true;
    DimMask();
    for (int a = 0; a < 32; ++a) {
        TPanel* panel = form.pnN[a];
        const int state = program.session.SelectAddrState(a);
        if (state == 2) {
            PaintAddressPanel(panel, kAddressOther);
            panel->SetTag(kSelectOtherTag);
        } else if (state == 1) {
            PaintAddressPanel(panel, kAddressThis);
            panel->SetTag(kSelectCurrentTag);
        }
    }
    form.RepaintShared();
}

void TfrmSelectDetector::imScanClick() {
    // The marks of the last scan go: this one finds the shared numbers anew.
    if (!program.session.Board().ScanBusy(ScanForm::Select)) ShowShared({});
    StartScan(*this, program.session.Board(), ScanForm::Select);
}

void TfrmSelectDetector::imCloseClick() {
    program.openForms.select = false;
    frmMask->Hide();
    Hide();
}

void TfrmSelectDetector::pnNClick(int k) {
    TPanel* clicked = pnN[k - 1];
    if (clicked->Tag() != kSelectOtherTag) return;
    program.selection.switchFromSelect = true;
    program.selection.selectedAddress = std::stoi(clicked->Caption());
    const TCursor cursorBefore = clicked->Cursor();
    clicked->SetCursor(crHourGlass);
    frmMain->working.actVemraStart->Execute();

    Hide();
    program.openForms.select = false;
    frmMask->Hide();
    EndScanEarly(ScanForm::Select, *this, program);

    // The detector connected before is now just another one on the bus.
    for (int a = 0; a < 32; ++a) {
        if (pnN[a]->Tag() != kSelectCurrentTag) continue;
        PaintAddressPanel(pnN[a], kAddressOther);
        pnN[a]->SetTag(kSelectOtherTag);
        program.session.SetSelectAddrState(a, 2);
        program.session.SetChangeAddrState(a, 1);
    }
    // Back to the cursor every panel has, not the plain arrow.
    clicked->SetCursor(cursorBefore);
}

} // namespace ui
