// The dimming mask: borderless, the desktop's colour, no controls.
#include "ui/Maskform.h"

#include "ui/Changenumberform.h"
#include "ui/Globals.h"
#include "ui/Mainunit.h"
#include "ui/Optionsform.h"
#include "ui/Selectform.h"

TfrmMask* frmMask = nullptr;

TfrmMask::TfrmMask() : TForm("frmMask") {
    SetBorderStyle(bsNone);
    SetColor(DesktopBackgroundColor());
    // Design place; the openers move it over the main window.
    SetBounds(0, 20, kMainClientWidth, kMainClientHeight);
    if (TForm* main = frmMain) {
        SetHeight(main->Height() - 8);
        SetTop(Top() - 20);
        SetWidth(main->Width() - 15);
    }
    OnClick = [this] { FormClick(); };
}

void TfrmMask::FormClick() {
    if (selectFormOpen && frmSelectDetector) frmSelectDetector->SetFocus();
    if (changeFormOpen && frmChangeNumber) frmChangeNumber->SetFocus();
    if (optionsFormOpen && frmOptions) frmOptions->SetFocus();
}
