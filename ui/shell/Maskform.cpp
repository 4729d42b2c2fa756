// The dimming mask: a translucent layer of the desktop's colour over the main window's client area.
#include "ui/shell/Maskform.h"
#include "ui/shell/Startup.h"

#include "ui/addressforms/Changenumberform.h"
#include "ui/addressforms/Selectform.h"
#include "ui/options/Optionsform.h"
#include "ui/shell/Mainunit.h"

#include <QPainter>

namespace ui {

TfrmMask* frmMask = nullptr;

TfrmMask::TfrmMask(Program& program) : TForm("frmMask"), program(program) {
    SetBorderStyle(bsNone);
    SetColor(DesktopBackgroundColor());
    if (TForm* main = frmMain) {
        // A child of the main window instead of a window of its own: no window manager or
        // compositor decides how it looks, and it moves with the main window.
        setParent(main->Widget(), Qt::Widget);
        setGeometry(main->Widget()->rect());
    }
    hide();
    OnClick = [this] { FormClick(); };
}

void TfrmMask::Cover() {
    if (QWidget* main = parentWidget()) setGeometry(main->rect());
    raise();
    show();
}

int TfrmMask::ScreenLeft() const {
    return mapToGlobal(QPoint(0, 0)).x();
}

int TfrmMask::ScreenTop() const {
    return mapToGlobal(QPoint(0, 0)).y();
}

void TfrmMask::paintEvent(QPaintEvent*) {
    QColor colour = ColorToQColor(Color());
    colour.setAlpha(AlphaBlend() ? AlphaBlendValue() : 255);
    QPainter p(this);
    p.fillRect(rect(), colour);
}

void TfrmMask::FormClick() {
    if (program.openForms.select && frmSelectDetector) frmSelectDetector->SetFocus();
    if (program.openForms.change && frmChangeNumber) frmChangeNumber->SetFocus();
    if (program.openForms.options && frmOptions) frmOptions->SetFocus();
}

} // namespace ui
