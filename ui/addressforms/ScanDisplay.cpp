// What a bus address scan shows on the selection and logic-number forms, one probe at a time.
#include "core/Session.h"
#include "link/Dev.h"
#include "ui/addressforms/Changenumberform.h"
#include "ui/addressforms/Selectform.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Skin.h"
#include "ui/shell/Startup.h"

namespace ui {

using buslink::IsSupportedDeviceType;
using core::ScanForm;

namespace {

// Selection form: the connected detector; logic-number form: this detector's own address. A scan
// probes these addresses too, but must not re-mark them.
constexpr int kSelectCurrentTag = 1;
constexpr int kChangeOwnTag = 2;
constexpr int kSelectFoundTag = 2;
constexpr int kChangeTakenTag = 1;

// The address the pass has just probed, if it is one of the panels.
int ProbedAddress(int address) {
    return address >= 0 && address < core::kBusAddresses ? address : -1;
}

} // namespace

void TfrmMain::SelectScanFound(int address, int deviceType) {
    const int a = ProbedAddress(address);
    if (a >= 0 && IsSupportedDeviceType(deviceType)) {
        TPanel* panel = frmSelectDetector->pnN[a];
        if (panel->Tag() != kSelectCurrentTag) {
            PaintAddressPanel(panel, kAddressOther);
            panel->SetTag(kSelectFoundTag);
            program.session.SetSelectAddrState(a, 2);
            program.session.SetChangeAddrState(a, 1);
        }
    }
    frmSelectDetector->cProgress->AddProgress(1);
}

void TfrmMain::SelectScanStep(int /*address*/) {
    frmSelectDetector->cProgress->AddProgress(1);
}

void TfrmMain::SelectScanShared(const std::vector<int>& addresses) {
    frmSelectDetector->ShowShared(addresses);
}

void TfrmMain::ChangeScanFound(int address, int deviceType) {
    const int a = ProbedAddress(address);
    if (a >= 0) {
        TPanel* panel = frmChangeNumber->pnN[a];
        // Any device that answers takes the address, whatever its type.
        if (panel->Tag() != kChangeOwnTag) {
            PaintAddressPanel(panel, kAddressTaken);
            panel->SetTag(kChangeTakenTag);
            program.session.SetChangeAddrState(a, 1);
            if (IsSupportedDeviceType(deviceType)) program.session.SetSelectAddrState(a, 2);
        }
    }
    frmChangeNumber->cProgress->AddProgress(1);
}

void TfrmMain::ChangeScanStep(int /*address*/) {
    frmChangeNumber->cProgress->AddProgress(1);
}

void TfrmMain::ScanEnd(ScanForm form) {
    const bool select = form == ScanForm::Select;
    TAddressForm* f = select ? static_cast<TAddressForm*>(frmSelectDetector)
                             : static_cast<TAddressForm*>(frmChangeNumber);
    // The pass drops the request before this call; a form ending its scan early comes here too.
    core::RequestBoard& board = program.session.Board();
    board.DropScan(form);
    f->cProgress->Hide();
    // A scan ended early leaves a check half made; the next one starts its own. The poll thread
    // is held or waits for this call.
    if (select) program.session.SelectScanCheck() = nullptr;
    board.ClearScanBusy(form);
    f->lbScan->Font().SetColor(kText);
    LoadSkinPicture(f->imScan, "btActive.jpg");
}

} // namespace ui
