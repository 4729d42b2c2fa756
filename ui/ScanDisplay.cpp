// What a bus address scan shows on the selection and logic-number forms, one probe at a time.
#include "core/State.h"
#include "link/Dev.h"
#include "ui/Changenumberform.h"
#include "ui/Mainunit.h"
#include "ui/Palette.h"
#include "ui/Selectform.h"
#include "ui/Skin.h"

namespace {

// Selection form: the connected detector; logic-number form: this detector's own address. A scan
// probes these addresses too, but must not re-mark them.
constexpr int kSelectCurrentTag = 1;
constexpr int kChangeOwnTag = 2;
constexpr int kSelectFoundTag = 2;
constexpr int kChangeTakenTag = 1;

// The address the pass has just probed; it advances only after this call returns.
int ProbedAddress() {
    const int a = scanAddress.load();
    return a >= 0 && a < 32 ? a : -1;
}

} // namespace

void TfrmMain::SelectScanFound() {
    const int a = ProbedAddress();
    if (a >= 0 && IsSupportedDeviceType(scanDeviceType.load())) {
        TPanel* panel = frmSelectDetector->pnN[a];
        if (panel->Tag() != kSelectCurrentTag) {
            panel->SetColor(kAddressHighlight);
            panel->SetTag(kSelectFoundTag);
            selectAddrState[a].store(2);
            changeAddrState[a].store(1);
        }
    }
    frmSelectDetector->cProgress->AddProgress(1);
}

void TfrmMain::SelectScanStep() {
    frmSelectDetector->cProgress->AddProgress(1);
}

void TfrmMain::ChangeScanFound() {
    const int a = ProbedAddress();
    if (a >= 0) {
        TPanel* panel = frmChangeNumber->pnN[a];
        // Any device that answers takes the address, whatever its type.
        if (panel->Tag() != kChangeOwnTag) {
            panel->SetColor(kAddressUnavailable);
            panel->SetTag(kChangeTakenTag);
            changeAddrState[a].store(1);
            if (IsSupportedDeviceType(scanDeviceType.load())) selectAddrState[a].store(2);
        }
    }
    frmChangeNumber->cProgress->AddProgress(1);
}

void TfrmMain::ChangeScanStep() {
    frmChangeNumber->cProgress->AddProgress(1);
}

void TfrmMain::ScanEnd(ScanForm form) {
    const bool select = form == ScanForm::Select;
    TAddressForm* f = select ? static_cast<TAddressForm*>(frmSelectDetector)
                             : static_cast<TAddressForm*>(frmChangeNumber);
    // The pass clears the flags before this call; a form ending its scan early comes here too.
    (select ? selectScanRequest : changeScanRequest).store(false);
    f->cProgress->Hide();
    (select ? selectScanBusy : changeScanBusy).store(false);
    f->lbScan->Font().SetColor(kText);
    LoadSkinPicture(f->imScan, "btActive.jpg");
}
