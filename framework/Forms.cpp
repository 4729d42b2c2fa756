// Window flags, opacity and the close protocol of forms.
#include "framework/Forms.h"

#include "framework/Application.h"
#include "framework/Dialogs.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>

TForm::TForm(const std::string& name) : ControlWidget(nullptr, name) {
    if (!Application::MainForm())
        Application::SetMainForm(this);
    else
        setParent(Application::MainForm(), windowFlags());
    ApplyWindowFlags();
}

TForm::~TForm() {
    if (Application::MainForm() == this) Application::SetMainForm(nullptr);
}

std::string TForm::Caption() const {
    return windowTitle().toStdString();
}
void TForm::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void TForm::SetClientWidth(int width) {
    resize(width, height());
    SizeChanged();
}

void TForm::SetClientHeight(int height) {
    resize(width(), height);
    SizeChanged();
}

void TForm::SetColor(TColor color) {
    color_ = color;
    update();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    borderStyle_ = style;
    ApplyWindowFlags();
}

void TForm::SetBorderIcons(int icons) {
    borderIcons_ = icons;
    ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
    Qt::WindowFlags flags = IsMainForm() ? Qt::Window : Qt::Tool;
    if (borderStyle_ == bsNone) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        if (borderIcons_ & biSystemMenu) flags |= Qt::WindowSystemMenuHint;
        if (borderIcons_ & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
        if ((borderIcons_ & biMaximize) && borderStyle_ == bsSizeable)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    if (flags == windowFlags()) return;
    // Changing the flags of a shown window hides it; show it again where it was.
    const bool wasVisible = isVisible();
    const QPoint where = pos();
    setWindowFlags(flags);
    if (wasVisible) {
        move(where);
        show();
    }
}

void TForm::SetAlphaBlend(bool on) {
    alphaBlend_ = on;
    ApplyOpacity();
}

void TForm::SetAlphaBlendValue(int value) {
    alphaValue_ = std::clamp(value, 0, 255);
    ApplyOpacity();
}

void TForm::ApplyOpacity() {
    // A form laid inside another window has no window opacity; it paints its own translucency.
    if (isWindow())
        setWindowOpacity(alphaBlend_ ? alphaValue_ / 255.0 : 1.0);
    else
        update();
}

bool TForm::IsMainForm() const {
    return Application::MainForm() == this;
}

void TForm::Show() {
    show();
    raise();
    activateWindow();
}

void TForm::CenterOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2);
}

void TForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(color_));
}

void TForm::closeEvent(QCloseEvent* e) {
    bool allow = true;
    // A close query that throws keeps the window open.
    if (OnCloseQuery && !RunGuarded([&] { allow = OnCloseQuery(); })) allow = false;
    if (!allow) {
        e->ignore();
        return;
    }
    if (OnClose) RunGuarded(OnClose);
    e->accept();
    if (IsMainForm()) Application::Terminate();
}

void TForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!e->spontaneous() && OnShow) RunGuarded(OnShow);
}

void TForm::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (!e->spontaneous() && OnHide) RunGuarded(OnHide);
}

TColor DesktopBackgroundColor() {
    return clBlack;
}
