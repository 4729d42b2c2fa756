// The detector selection form: the bus addresses with the detectors known on them.
#pragma once

#include "ui/addressforms/AddressForm.h"

namespace ui {

class TfrmSelectDetector : public TAddressForm {
public:
    explicit TfrmSelectDetector(Program& program);

    TLabel*& lbSelect = title;

    // Behaviour of the form (AddressFormHandlers.cpp; scan display in ScanDisplay.cpp).
    void imScanClick();
    void imCloseClick();
    // pn1Click ... pn32Click: panel k = 1..32.
    void pnNClick(int k);

protected:
    void BindHandlers() override;
};

} // namespace ui
