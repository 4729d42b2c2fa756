// The logic-number form's construction and bindings.
#include "ui/addressforms/Changenumberform.h"

#include "ui/shell/Palette.h"

namespace ui {

// Completes the shared address form for changing the logic number: once the base has built the
// panels and buttons, the constructor adds lbOccupied, binds the clicks and runs the layout.
TfrmChangeNumber* frmChangeNumber = nullptr;

TfrmChangeNumber::TfrmChangeNumber(Program& program)
    : TAddressForm(program, {"frmChangeNumber", "lbChangeNumber", 86, 87, 88, 89, kAddressFree,
                             kAddressTaken, kAddressThis, false, core::ScanForm::Change}) {
    lbOccupied = new TLabel(pnMain, "lbOccupied");
    lbOccupied->Font().SetHeight(15);
    lbOccupied->Font().SetColor(kTextFailure);
    lbOccupied->Hide();
    BindHandlers();
    FormCreate();
}

void TfrmChangeNumber::BindHandlers() {
    Skin("imClose").Bind([this] { imCloseClick(); });
    Skin("imScan").Bind([this] { imScanClick(); });
    // Captures k by value, so each panel reports its own number, 1 to 32.
    for (int k = 1; k <= 32; ++k)
        pnN[k - 1]->OnClick = [this, k] { pnNClick(k); };
}

} // namespace ui
