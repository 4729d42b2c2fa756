// The dimming mask that lies over the main window while a secondary form is open.
#pragma once

#include "framework/Forms.h"

class TfrmMask : public TForm {
public:
    // Places itself from the main window, which must exist already.
    TfrmMask();

    // Gives the focus back to the secondary form that is open.
    void FormClick();
};
