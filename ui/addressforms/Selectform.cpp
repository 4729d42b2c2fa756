// The detector selection form's construction and bindings.
#include "ui/addressforms/Selectform.h"

#include "ui/shell/Palette.h"

namespace ui {

TfrmSelectDetector* frmSelectDetector = nullptr;

TfrmSelectDetector::TfrmSelectDetector(Program& program)
    : TAddressForm(program, {"frmSelectDetector", "lbSelect", 85, 82, 83, 84, kAddressThis,
                             kAddressFree, kAddressOther, true, core::ScanForm::Select}) {
    BindHandlers();
    FormCreate();
}

void TfrmSelectDetector::BindHandlers() {
    Skin("imClose").Bind([this] { imCloseClick(); });
    Skin("imScan").Bind([this] { imScanClick(); });
    for (int k = 1; k <= 32; ++k)
        pnN[k - 1]->OnClick = [this, k] { pnNClick(k); };
}

} // namespace ui
