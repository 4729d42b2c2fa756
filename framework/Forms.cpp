// Window flags, opacity and the close protocol of forms.
#include "framework/Forms.h"

#include "framework/Application.h"
#include "framework/Dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

namespace framework {

// Turns form properties into Qt window state and routes window, key and Tab events to the form's
// handlers. The border setters store their value and go through ApplyWindowFlags, whose result
// also depends on which form is the main one, so the constructor registers or parents the form
// before it builds the flags. Handlers run under RunGuarded, which keeps their exceptions out of
// Qt's event code. An application-wide filter offers keys to PreviewKey ahead of the focused
// control, and Tab picks its target from a fresh walk over the child controls.
TForm::TForm(const std::string& name) : ControlWidget(nullptr, name) {
    if (!Application::MainForm())
        Application::SetMainForm(this);
    else
        setParent(Application::MainForm(), windowFlags());
    ApplyWindowFlags();
}

TForm::~TForm() {
    // The derived form's members are gone already: its controls' handlers must not run while Qt
    // takes the window apart (focus and pointer changes).
    setProperty(kClosingProperty, true);
    // With the registration cleared, the next form constructed becomes the main form.
    if (Application::MainForm() == this) Application::SetMainForm(nullptr);
    BeginFormDestruction(this);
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

// Rebuilds the whole flag set from the stored style and icons, so the setters can be called in any
// order. With bsSingle and all three icons, the maximize button is still left out because it needs
// bsSizeable.
void TForm::ApplyWindowFlags() {
    Qt::WindowFlags flags = IsMainForm() ? Qt::Window : Qt::Tool;
    if (borderStyle_ == bsNone) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // CustomizeWindowHint switches off Qt's default title bar hints, so each wanted part must
        // be named.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        if (borderIcons_ & biSystemMenu) flags |= Qt::WindowSystemMenuHint;
        if (borderIcons_ & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
        if ((borderIcons_ & biMaximize) && borderStyle_ == bsSizeable)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    // Going on with unchanged flags would hide and show a visible form for nothing, running OnHide
    // and OnShow.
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
    // Adding the area's origin keeps the form clear of desktop panels: an 800x600 form in a
    // 1920x1040 area at (0, 40) goes to (560, 260).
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
    // OnClose runs only once the close is settled; an exception in it is shown but does not keep
    // the form open.
    if (OnClose) RunGuarded(OnClose);
    e->accept();
    if (IsMainForm()) Application::Terminate();
}

void TForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Spontaneous events come from the window system, for example on restoring a minimized window,
    // and do not run the handler.
    if (!e->spontaneous() && OnShow) RunGuarded(OnShow);
}

void TForm::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (!e->spontaneous() && OnHide) RunGuarded(OnHide);
}

namespace {

// The visible, enabled tab stops below container, each container's children in reading order.
void CollectTabStops(QWidget* container, std::vector<TControl*>& out) {
    std::vector<QWidget*> children;
    for (QObject* o : container->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Qt's own parts of native controls are not the tool's controls.
        if (!w || w->isWindow() || w->isHidden() || !dynamic_cast<TControl*>(w)) continue;
        // Out of sight (a focus sink placed outside its panel) is out of reach.
        if (!container->rect().intersects(w->geometry())) continue;
        children.push_back(w);
    }
    SortByReadingOrder(children);
    if (auto* owner = dynamic_cast<TWinControl*>(container); owner && !owner->TabOrder().empty()) {
        const std::vector<TControl*>& order = owner->TabOrder();
        const auto rank = [&order](QWidget* w) {
            const auto at = std::find(order.begin(), order.end(), dynamic_cast<TControl*>(w));
            return at == order.end() ? order.size() : static_cast<size_t>(at - order.begin());
        };
        // Unlisted controls share the rank order.size(), and the stable sort leaves them in
        // reading order behind the listed ones. With children A, C, B and the order {B, A}, the
        // ranks 1, 2, 0 give B, A, C.
        std::stable_sort(children.begin(), children.end(),
                         [&rank](QWidget* a, QWidget* b) { return rank(a) < rank(b); });
    }
    for (QWidget* w : children) {
        auto* c = dynamic_cast<TControl*>(w);
        if (w->isEnabled() && c->TabStop()) out.push_back(c);
        // Containers that are not tab stops are searched too; one that is a stop comes before its
        // children.
        CollectTabStops(w, out);
    }
}

bool IsModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

// Sits on the application object, so it sees events before their receivers. Returning true
// swallows an event, which happens only for a key that a form's preview used up.
class KeyboardWatcher : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(object);
        if (!w) return false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* ke = static_cast<QKeyEvent*>(event);
            if (event->type() == QEvent::KeyPress && !IsModifierKey(ke->key()))
                SetKeyboardInUse(true);
            // Only the first delivery: an unused key travels on to the parents.
            QWidget* focus = QApplication::focusWidget();
            if (w != (focus ? focus : w->window())) return false;
            auto* form = dynamic_cast<TForm*>(w->window());
            return form && form->PreviewKey(ke);
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            SetKeyboardInUse(false);
            return false;
        default:
            return false;
        }
    }
};

} // namespace

void InstallKeyboardWatcher() {
    static KeyboardWatcher* watcher = nullptr;
    // A call made before the application object exists leaves watcher null, so a later call can
    // still install it.
    if (watcher || !QCoreApplication::instance()) return;
    watcher = new KeyboardWatcher;
    QCoreApplication::instance()->installEventFilter(watcher);
}

bool TForm::PreviewKey(QKeyEvent* e) {
    // A held key makes Qt send repeated releases; skipping them lets OnKeyUp see only the real
    // one.
    if (!keyPreview_ || (e->isAutoRepeat() && e->type() == QEvent::KeyRelease)) return false;
    const KeyHandler& handler = e->type() == QEvent::KeyPress ? OnKeyDown : OnKeyUp;
    TKey key = KeyOf(*e);
    if (!handler || key == 0) return false;
    // The handler can change key through its reference. A handler that throws counts as having
    // used the key, so the control does not get it.
    if (!RunGuarded([&] { handler(key, ShiftOf(*e)); })) key = 0;
    if (key != 0) return false;
    // Without acceptance Qt would go on to offer the key to the parent widgets.
    e->accept();
    return true;
}

std::vector<TControl*> TForm::TabStops() const {
    std::vector<TControl*> stops;
    CollectTabStops(const_cast<TForm*>(this), stops);
    return stops;
}

bool TForm::focusNextPrevChild(bool next) {
    const std::vector<TControl*> stops = TabStops();
    if (stops.empty()) return false;
    TControl* current = FocusedControl();
    const auto at = std::find(stops.begin(), stops.end(), current);
    TControl* target = nullptr;
    // When the focus is on no listed stop, Tab enters at the first one and Shift+Tab at the last.
    if (at == stops.end()) {
        target = next ? stops.front() : stops.back();
    } else {
        const auto n = static_cast<std::ptrdiff_t>(stops.size());
        const auto i = at - stops.begin();
        // Adding n keeps the remainder from going negative: with 4 stops, Shift+Tab on the first
        // gives (0 - 1 + 4) % 4 = 3.
        target = stops[static_cast<size_t>(((next ? i + 1 : i - 1) + n) % n)];
    }
    target->Widget()->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

TColor DesktopBackgroundColor() {
    return clBlack;
}

} // namespace framework
