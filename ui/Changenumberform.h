// The logic-number form: the bus addresses, free or taken, to choose the detector's new number.
#pragma once

#include "ui/AddressForm.h"

class TfrmChangeNumber : public TAddressForm {
public:
    TfrmChangeNumber();

    TLabel*& lbChangeNumber = title;

    // Behaviour of the form (AddressFormHandlers.cpp; scan display in ScanDisplay.cpp).
    void imScanClick();
    void imCloseClick();
    // pn1Click ... pn32Click: panel k = 1..32.
    void pnNClick(int k);

protected:
    void BindHandlers() override;
};

// The address chosen last in the logic-number form; the main window's write action reads it.
extern int newLogicNumber;
