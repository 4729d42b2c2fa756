// The logic-number form: the bus addresses, free or taken, to choose the detector's new number.
#pragma once

#include "ui/addressforms/AddressForm.h"

namespace ui {

// The address chosen last in the logic-number form, which the main window's write action reads,
// and what that action found there.
struct NumberChoice {
    int newLogicNumber = 0;
    // Set by the write action when a device already answered at newLogicNumber, so nothing was
    // sent; the type code it reported is in occupiedDeviceType.
    bool occupied = false;
    int occupiedDeviceType = 0;
};

class TfrmChangeNumber : public TAddressForm {
public:
    explicit TfrmChangeNumber(Program& program);

    NumberChoice choice;

    TLabel*& lbChangeNumber = title;
    // Says that the chosen address already answers; shown between the title and the grid.
    TLabel* lbOccupied = nullptr;

    // Behaviour of the form (AddressFormHandlers.cpp; scan display in ScanDisplay.cpp).
    void imScanClick();
    void imCloseClick();
    // pn1Click ... pn32Click: panel k = 1..32.
    void pnNClick(int k);
    // Marks the address as taken and says so; the form stays open for another choice.
    void ShowOccupied(int address, int deviceType);

protected:
    void BindHandlers() override;
};

} // namespace ui
