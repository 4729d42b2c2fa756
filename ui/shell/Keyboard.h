// Keyboard use and screen-reader names of the secondary forms (the main window's are its own).
#pragma once

namespace ui {

class TfrmOptions;
class TAddressForm;

// Tab stops, Enter and Space, the lists' arrow keys, Esc as the close button, and the names.
void BindOptionsKeyboard(TfrmOptions& form);
// Esc as the close button, the address panels as tab stops, the focus on Scan when shown.
void BindAddressFormKeyboard(TAddressForm& form);

} // namespace ui
