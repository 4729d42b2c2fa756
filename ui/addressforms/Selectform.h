// The detector selection form: the bus addresses with the detectors known on them.
#pragma once

#include "ui/addressforms/AddressForm.h"

#include <vector>

namespace ui {

class TfrmSelectDetector : public TAddressForm {
public:
    explicit TfrmSelectDetector(Program& program);

    TLabel*& lbSelect = title;
    // Which numbers two detectors probably share, with the remedy; hidden while there are none.
    TLabel* lbShared = nullptr;
    // The numbers the last scan found shared. Their panels keep the mark until the next scan.
    std::vector<int> sharedNumbers;

    // Marks the panels of `numbers` and says so, or takes every mark away (none).
    void ShowShared(const std::vector<int>& numbers);
    // The mark again on the panels of sharedNumbers, after the form has repainted its panels.
    void RepaintShared();

    // Behaviour of the form (AddressFormHandlers.cpp; scan display in ScanDisplay.cpp).
    void imScanClick();
    void imCloseClick();
    // pn1Click ... pn32Click: panel k = 1..32.
    void pnNClick(int k);

protected:
    void BindHandlers() override;
};

} // namespace ui
