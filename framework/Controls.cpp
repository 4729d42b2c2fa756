// Event dispatch, geometry and painting of the controls.
#include "framework/Controls.h"

#include "framework/Dialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <set>

namespace framework {

namespace {

// Strings cross between std::string and Qt as UTF-8: fromStdString decodes it here and toStdString
// encodes it on the way back.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Every button other than right and middle, so also an extra side button, is reported as mbLeft.
// Clicks are stricter: HandleEvent tests Qt's own button code before it fires OnClick.
TMouseButton ButtonOf(Qt::MouseButton button) {
    switch (button) {
    case Qt::RightButton:
        return mbRight;
    case Qt::MiddleButton:
        return mbMiddle;
    default:
        return mbLeft;
    }
}

// The switch has no default, so a compiler can warn when TAlignment gains a value that is not
// handled here.
Qt::Alignment HorizontalOf(TAlignment alignment) {
    switch (alignment) {
    case taCenter:
        return Qt::AlignHCenter;
    case taRightJustify:
        return Qt::AlignRight;
    case taLeftJustify:
        break;
    }
    return Qt::AlignLeft;
}

// Windows texts end lines with CR LF (some with LF CR); Qt wants one LF per line.
QString NormalizeLineBreaks(const std::string& text) {
    QString s = Q(text);
    // The two-character pairs must go before the lone CR. Replacing CR first would turn "a\r\nb"
    // into "a\n\nb" and show an empty line between the two.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// Shared by all controls. Change it through SetKeyboardInUse, which also repaints the focused
// control; a direct write would leave the old cue on the screen.
bool keyboardInUse = false;

// Tells a control that its focus cue may have changed, and repaints what draws it.
void NotifyFocusCue(TControl* c) {
    // The focus rectangle may be drawn by the control itself or by the label that names it (see
    // ShowsFocusRect), so both are repainted before the handler is told.
    c->Widget()->update();
    if (TControl* caption = c->NamingLabel()) caption->Widget()->update();
    if (c->OnFocusCueChange) RunGuarded(c->OnFocusCueChange);
}

} // namespace

// ---- Keyboard -----------------------------------------------------------------------------

TKey KeyOf(const QKeyEvent& e) {
    // Returns 0 for a key without a code here. HandleEvent takes 0 as "no key" and fires no key
    // handler for it.
    const int k = e.key();
    switch (k) {
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own. It becomes VK_TAB here, and ShiftOf adds ssShift,
    // so the pair still tells a handler the direction.
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    default:
        break;
    }
    // Qt's codes for digits and letters are the ASCII codes of the digits and capital letters, so
    // they pass unchanged: the A key gives 65 with or without Shift.
    if ((k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z)) return k;
    return 0;
}

TShiftState ShiftOf(const QKeyEvent& e) {
    const Qt::KeyboardModifiers m = e.modifiers();
    TShiftState shift = 0;
    if (m & Qt::ShiftModifier || e.key() == Qt::Key_Backtab) shift |= ssShift;
    if (m & Qt::AltModifier) shift |= ssAlt;
    if (m & Qt::ControlModifier) shift |= ssCtrl;
    return shift;
}

bool KeyboardInUse() {
    return keyboardInUse;
}

// The flag is stored before the controls are told, because their painting and their
// OnFocusCueChange handlers read it back. An unchanged value returns early and repaints nothing.
void SetKeyboardInUse(bool inUse) {
    if (inUse == keyboardInUse) return;
    keyboardInUse = inUse;
    TControl::FocusCuesChanged();
}

// The focus may sit in an inner Qt widget that is no control, so the search climbs to the nearest
// TControl. The result is null when nothing has the focus or no control encloses it.
TControl* FocusedControl() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto* c = dynamic_cast<TControl*>(w)) return c;
    return nullptr;
}

// Positions are relative to the parent, so the widgets should share one. Example: A at x 100, y
// 10, height 20 and B at x 10, y 14, height 20. A comes first by y and its bottom is 30; B's
// middle is 24, which is above 30, so both form a row and sorting by x gives B, A. A widget at y
// 40 starts the next row.
void SortByReadingOrder(std::vector<QWidget*>& widgets) {
    std::stable_sort(widgets.begin(), widgets.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    // A row: the widgets whose middle lies above the bottom of the row's first widget.
    for (size_t first = 0; first < widgets.size();) {
        const int bottom = widgets[first]->y() + widgets[first]->height();
        // A row holds at least its first widget, so the loop moves on even when that widget has no
        // height.
        size_t end = first + 1;
        while (end < widgets.size() && widgets[end]->y() + widgets[end]->height() / 2 < bottom)
            ++end;
        // Rows are sorted in a second pass, because "about the same height" is not transitive and
        // would not be a valid ordering for one single sort.
        std::stable_sort(widgets.begin() + static_cast<std::ptrdiff_t>(first),
                         widgets.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
        first = end;
    }
}

// Only the focused control can show a cue, so no other control needs a repaint.
void TControl::FocusCuesChanged() {
    if (TControl* c = FocusedControl()) NotifyFocusCue(c);
}

// ---- TControl -----------------------------------------------------------------------------

TControl::TControl(QWidget* self, const std::string& name) : TComponent(name), widget_(self) {
    widget_->setObjectName(Q(name));
    // Without tracking, Qt sends mouse moves only while a button is held, and OnMouseMove would
    // miss plain hovering.
    widget_->setMouseTracking(true);
    widget_->setFont(font_.ToQFont());
    ApplyTextColor(QPalette::WindowText);
    // The callback keeps the widget in step with later changes to the font object. The two calls
    // above have already applied the initial font and colour.
    font_.onChange_ = [this] { FontChanged(); };
    // Controls are visible unless hidden; forms start hidden.
    if (!widget_->isWindow()) widget_->show();
}

// Plain Qt widgets between a control and its container are skipped. The result is null for a
// control that no TWinControl encloses.
TWinControl* TControl::Parent() const {
    for (QWidget* p = widget_->parentWidget(); p; p = p->parentWidget())
        if (auto* control = dynamic_cast<TWinControl*>(p)) return control;
    return nullptr;
}

int TControl::Left() const {
    return widget_->x();
}
int TControl::Top() const {
    return widget_->y();
}

// The width of a form includes its window frame, while Qt's width() and resize() deal with the
// inner area only. SetWidth makes the opposite conversion.
int TControl::Width() const {
    return widget_->isWindow() ? widget_->frameGeometry().width() : widget_->width();
}

int TControl::Height() const {
    return widget_->isWindow() ? widget_->frameGeometry().height() : widget_->height();
}

void TControl::SetLeft(int left) {
    widget_->move(left, widget_->y());
}
void TControl::SetTop(int top) {
    widget_->move(widget_->x(), top);
}

void TControl::SetWidth(int width) {
    // Example: a form with an inner width of 400 and an outer width of 416 has a frame of 16, so
    // SetWidth(500) resizes the inner area to 484 and Width() gives 500. For other controls the
    // frame counts as 0, and a result below 0 becomes 0.
    const int frame = widget_->isWindow() ? Width() - widget_->width() : 0;
    widget_->resize(std::max(0, width - frame), widget_->height());
    SizeChanged();
}

void TControl::SetHeight(int height) {
    const int frame = widget_->isWindow() ? Height() - widget_->height() : 0;
    widget_->resize(widget_->width(), std::max(0, height - frame));
    SizeChanged();
}

// A hidden widget gets its resize event only when shown; aligned children follow at once.
void TControl::SizeChanged() {
    // Alignment overrides the size just set: an alTop control keeps its new height but gets its
    // parent's width back. The children are realigned separately afterwards, since ApplyAlign
    // reaches them only when it changed the geometry.
    ApplyAlign();
    if (auto* container = dynamic_cast<TWinControl*>(this)) container->RealignChildren();
}

// The size goes through SetWidth and SetHeight so that a form's frame is subtracted and alignment
// is applied again. An aligned control therefore returns to its edge whatever position is passed.
void TControl::SetBounds(int left, int top, int width, int height) {
    widget_->move(left, top);
    SetWidth(width);
    SetHeight(height);
}

// Tells the control's own setting: it stays true while a parent is hidden. Showing() also requires
// every ancestor to be visible.
bool TControl::Visible() const {
    return !widget_->isHidden();
}

void TControl::SetVisible(bool visible) {
    if (visible == Visible()) return;
    widget_->setVisible(visible);
}

bool TControl::Showing() const {
    return widget_->isVisible();
}

// Qt sets WA_ForceDisabled only on the widget that was disabled itself, so a control inside a
// disabled panel still reports true here, although isEnabled() is false for it.
bool TControl::Enabled() const {
    return !widget_->testAttribute(Qt::WA_ForceDisabled);
}

void TControl::SetEnabled(bool enabled) {
    widget_->setEnabled(enabled);
}

void TControl::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    // Unsetting lets the control inherit its parent's cursor again; setting an arrow would
    // override the parent.
    if (cursor == crDefault)
        widget_->unsetCursor();
    else
        widget_->setCursor(CursorToQt(cursor));
}

void TControl::SetAlign(TAlign align) {
    align_ = align;
    ApplyAlign();
}

// Each control is placed against the whole rectangle of its parent, without regard to its
// siblings. Example: in a parent of 300 x 200 an alBottom control 40 high gets the rectangle at
// (0, 160) with size 300 x 40.
void TControl::ApplyAlign() {
    if (align_ == alNone || widget_->isWindow() || !widget_->parentWidget()) return;
    const QRect area = widget_->parentWidget()->rect();
    QRect r = widget_->geometry();
    switch (align_) {
    case alTop:
        r = QRect(0, 0, area.width(), r.height());
        break;
    case alBottom:
        r = QRect(0, area.height() - r.height(), area.width(), r.height());
        break;
    case alLeft:
        r = QRect(0, 0, r.width(), area.height());
        break;
    case alRight:
        r = QRect(area.width() - r.width(), 0, r.width(), area.height());
        break;
    case alClient:
        r = area;
        break;
    case alNone:
        break;
    }
    // An unchanged rectangle ends the work here, so repeated calls from resizing and realigning
    // stay cheap and do not run down the whole tree again.
    if (r == widget_->geometry()) return;
    widget_->setGeometry(r);
    if (auto* container = dynamic_cast<TWinControl*>(this)) container->RealignChildren();
}

void TControl::BringToFront() {
    widget_->raise();
}
void TControl::SendToBack() {
    widget_->lower();
}
void TControl::Repaint() {
    // Paints before it returns, whereas Invalidate only asks for a repaint, and Qt merges several
    // such requests into one.
    widget_->repaint();
}
void TControl::Invalidate() {
    widget_->update();
}

// A disabled control ignores the call, and so does one that is hidden within its form, by itself
// or by a hidden parent. A form must be on the screen to be activated.
void TControl::SetFocus() {
    if (!widget_->isEnabled()) return;
    // A form is raised and activated, and its window gives the focus back to the control that
    // had it there.
    if (widget_->isWindow()) {
        if (!widget_->isVisible()) return;
        widget_->raise();
        widget_->activateWindow();
        return;
    }
    // In a form not shown yet the control gets the focus when the form is shown.
    if (!widget_->isVisibleTo(widget_->window())) return;
    widget_->setFocus(Qt::OtherFocusReason);
}

bool TControl::Focused() const {
    return widget_->hasFocus();
}

bool TControl::TabStop() const {
    // The Tab bit is part of Qt::StrongFocus as well as Qt::TabFocus, but not of Qt::ClickFocus,
    // so this reads back both branches of SetTabStop.
    return (widget_->focusPolicy() & Qt::TabFocus) != 0;
}

void TControl::SetTabStop(bool tabStop) {
    // The tool's own controls never take the focus from a mouse click, so mouse use stays as it
    // was; native controls keep their click focus.
    if (NativeKeys())
        widget_->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    else
        widget_->setFocusPolicy(tabStop ? Qt::TabFocus : Qt::NoFocus);
}

bool TControl::FocusCueShown() const {
    return keyboardInUse && widget_->hasFocus();
}

void TControl::SetFocusRect(bool on) {
    focusRect_ = on;
    widget_->update();
    // The naming label may be the one that draws the rectangle for this control, so it has to
    // follow the switch too.
    if (namingLabel_) namingLabel_->widget_->update();
}

// There are two ways to a rectangle: the control has its own cue, or it is a label whose focus
// control has the cue and wants the rectangle. In both cases the focused control's own focusRect_
// decides.
bool TControl::ShowsFocusRect() const {
    if (focusRect_ && FocusCueShown()) return true;
    return focusControl_ && focusControl_->focusRect_ && focusControl_->FocusCueShown();
}

void TControl::PaintFocusRect(QPainter& p, const QRect& r) const {
    if (!ShowsFocusRect()) return;
    // Callers may have set pen and brush already or go on painting afterwards, so their painter
    // state is put back at the end.
    p.save();
    QPen pen(ColorToQColor(font_.Color()));
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle's width and height. Taking one
    // off each keeps it inside r: for a width of 100 it covers columns 0 to 99.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.restore();
}

// The colour belongs to the font object here, but Qt keeps it in the palette, so a change is
// passed on twice. Controls that draw with another palette role or measure their text extend this
// method.
void TControl::FontChanged() {
    widget_->setFont(font_.ToQFont());
    ApplyTextColor(QPalette::WindowText);
    widget_->update();
}

void TControl::ApplyTextColor(QPalette::ColorRole role) {
    QPalette palette = widget_->palette();
    palette.setColor(role, ColorToQColor(font_.Color()));
    widget_->setPalette(palette);
}

// The base function stands for the widget's normal Qt handling, and the result tells Qt whether
// the event was dealt with. Once the window carries the closing mark, events go to Qt alone and no
// handler runs.
bool TControl::HandleEvent(QEvent* event, const std::function<bool(QEvent*)>& base) {
    if (widget_->window()->property(kClosingProperty).toBool()) return base(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // A disabled widget lets Qt hand the press on to its parent, as the old framework did.
        if (!widget_->isEnabled()) return base(event);
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = me->position().toPoint();
        const bool dbl = event->type() == QEvent::MouseButtonDblClick;
        // Remembers that the press began on this control; without that a release does not count as
        // a click.
        pressed_ |= me->button();
        // Qt's own handling comes first, so handlers see the widget in its new state. Accepting
        // the event afterwards keeps Qt from passing it to the parent, which would fire the
        // parent's handlers as well.
        base(event);
        me->accept();
        // Qt sends a double-click in place of the second press, so that press still has to fire
        // OnMouseDown, after OnDblClick. Both share one guard: if the first throws, the second is
        // skipped.
        Fire([&] {
            if (dbl && OnDblClick) OnDblClick();
            if (OnMouseDown) OnMouseDown(ButtonOf(me->button()), pos.x(), pos.y());
        });
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!widget_->isEnabled()) return base(event);
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = me->position().toPoint();
        const bool wasPressed = pressed_.testFlag(me->button());
        // Cleared before any handler runs, because a handler may open a dialog with a message loop
        // of its own and must not leave a press pending meanwhile.
        pressed_ &= ~me->button();
        // A click needs the left button, a press that began here and a release inside. Example:
        // pressed at (5, 5) on a control 80 wide and released at x 90, it fires OnMouseUp but not
        // OnClick. Controls with NativeClick are left out because a Qt signal reports their
        // clicks, which would otherwise come twice.
        const bool click = !NativeClick() && wasPressed && me->button() == Qt::LeftButton &&
                           widget_->rect().contains(pos);
        base(event);
        me->accept();
        // One guard: a click handler that throws also skips the mouse-up of the same press.
        Fire([&] {
            if (click && OnClick) OnClick();
            if (OnMouseUp) OnMouseUp(ButtonOf(me->button()), pos.x(), pos.y());
        });
        return true;
    }
    case QEvent::MouseMove: {
        if (!widget_->isEnabled()) return base(event);
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = me->position().toPoint();
        base(event);
        me->accept();
        if (OnMouseMove) Fire([&] { OnMouseMove(pos.x(), pos.y()); });
        return true;
    }
    case QEvent::Enter: {
        const bool r = base(event);
        if (widget_->isEnabled() && OnMouseEnter) Fire(OnMouseEnter);
        return r;
    }
    case QEvent::Leave: {
        const bool r = base(event);
        if (widget_->isEnabled() && OnMouseLeave) Fire(OnMouseLeave);
        return r;
    }
    case QEvent::ContextMenu: {
        if (!widget_->isEnabled() || !OnContextPopup) return base(event);
        auto* ce = static_cast<QContextMenuEvent*>(event);
        // The position is copied first, so the handler works with plain numbers after the event
        // has been accepted.
        const QPoint pos = ce->pos();
        ce->accept();
        Fire([&] { OnContextPopup(pos.x(), pos.y()); });
        return true;
    }
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        TKey key = KeyOf(*ke);
        const TShiftState shift = ShiftOf(*ke);
        // Qt offers an unaccepted key to one parent after another, and each parent control passes
        // through here. This test keeps them from firing OnKeyDown for a key typed in a child.
        const bool own = FocusedControl() == this;
        if (key != 0 && own && OnKeyDown && !PreviewsKeys()) {
            // A handler that throws uses the key up.
            if (!RunGuarded([&] { OnKeyDown(key, shift); })) key = 0;
            // A handler uses up a key by setting it to 0, and Qt then never sees it. Another
            // non-zero value affects only the Enter and Space test below, since Qt is still given
            // the original event.
            if (key == 0) {
                ke->accept();
                return true;
            }
        }
        // Makes Enter and Space work like a mouse press on controls without key handling of their
        // own: the press only arms the click, and the release fires it. Shift is allowed, Ctrl and
        // Alt are not.
        if (own && !NativeKeys() && TabStop() && (key == VK_RETURN || key == VK_SPACE) &&
            (shift & (ssCtrl | ssAlt)) == 0) {
            // Repeats are swallowed but do not arm. A key that was already held when the focus
            // arrived therefore cannot click this control.
            if (!ke->isAutoRepeat()) keyDown_ = key;
            ke->accept();
            return true;
        }
        return base(event);
    }
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(event);
        // A held key repeats its press, never its release.
        if (ke->isAutoRepeat()) {
            if (keyDown_ == 0) return base(event);
            ke->accept();
            return true;
        }
        TKey key = KeyOf(*ke);
        const TShiftState shift = ShiftOf(*ke);
        // Only the release of the arming key clicks. With Space held, releasing Enter does
        // nothing, and Space stays armed until its own release.
        const bool click = keyDown_ != 0 && key == keyDown_;
        if (click) keyDown_ = 0;
        // Decided before OnClick runs, so the key-up still belongs to this control when the click
        // handler moves the focus elsewhere.
        const bool own = key != 0 && FocusedControl() == this && OnKeyUp && !PreviewsKeys();
        if (click || own) {
            // As with the mouse: a click handler that throws also skips the key-up.
            RunGuarded([&] {
                if (click && OnClick) OnClick();
                if (own) OnKeyUp(key, shift);
            });
        }
        // A release that clicked is used up, as is one whose key the handler set to 0. Unlike on a
        // press, an exception alone does not set the key to 0 here.
        if (click || (own && key == 0)) {
            ke->accept();
            return true;
        }
        return base(event);
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        const bool in = event->type() == QEvent::FocusIn;
        // Losing the focus disarms the click: the release will go to another control, and a later
        // one here must not count as the end of this press.
        if (!in) keyDown_ = 0;
        const bool r = base(event);
        RunGuarded([&] {
            if (in && OnEnter) OnEnter();
            if (!in && OnExit) OnExit();
        });
        // Comes after Qt's handling, so hasFocus() already gives the new state when the cue is
        // drawn or removed.
        if (keyboardInUse) NotifyFocusCue(this);
        return r;
    }
    case QEvent::Hide:
    case QEvent::EnabledChange:
        // A control that is hidden or disabled in the middle of a press may never get the release.
        // Without the reset, a later release would complete that old press.
        pressed_ = {};
        keyDown_ = 0;
        return base(event);
    case QEvent::Resize: {
        const bool r = base(event);
        // Catches size changes that did not come through SetWidth or SetHeight, such as the user
        // dragging a form's border.
        if (auto* container = dynamic_cast<TWinControl*>(this)) container->RealignChildren();
        return r;
    }
    default:
        return base(event);
    }
}

namespace {
// The addresses serve only as keys and are never dereferenced, so comparing them is valid while
// the form is being torn down.
std::set<const QWidget*>& FormsBeingDestroyed() {
    static std::set<const QWidget*> forms;
    return forms;
}
} // namespace

// From this call on, Fire drops the handlers of all controls on the form. The entry has to be
// removed at the end, because a later form may be created at the same address and would stay
// silent.
void BeginFormDestruction(QWidget* form) {
    FormsBeingDestroyed().insert(form);
    // Emitted by the last destructor, after Qt has deleted the children.
    QObject::connect(form, &QObject::destroyed, [form] { FormsBeingDestroyed().erase(form); });
}

// Returns false only when the handler failed. A skipped handler counts as success, so a caller
// such as TEdit::keyPressEvent goes on with the unchanged key.
bool TControl::Fire(const std::function<void()>& handler) const {
    if (FormsBeingDestroyed().count(widget_->window()) != 0) return true;
    return RunGuarded(handler);
}

// Visits direct children only; a child container whose geometry changes realigns its own children
// from ApplyAlign. The list also holds objects that are no widgets, which the cast filters out.
void TWinControl::RealignChildren() {
    for (QObject* child : Widget()->children())
        if (auto* control = dynamic_cast<TControl*>(child)) control->ApplyAlign();
}

// ---- TPanel -------------------------------------------------------------------------------

TPanel::TPanel(TWinControl* parent, const std::string& name) : ControlWidget(parent, name) {}

void TPanel::SetColor(TColor color) {
    color_ = color;
    update();
}

void TPanel::SetCaption(const std::string& caption) {
    caption_ = caption;
    update();
}

void TPanel::SetBevelOuter(TBevelCut bevel) {
    bevel_ = bevel;
    update();
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(color_));
    if (bevel_ != bvNone) {
        const QColor light(255, 255, 255), dark = ColorToQColor(clBtnShadow);
        const QRect r = rect().adjusted(0, 0, -1, -1);
        // The light edge is at the top and left for a raised panel and at the bottom and right
        // otherwise. The second pair of lines is painted over the first where they meet, at the
        // bottom left and top right corners.
        p.setPen(bevel_ == bvRaised ? light : dark);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(bevel_ == bvRaised ? dark : light);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    if (!caption_.empty()) {
        p.setFont(font());
        p.setPen(ColorToQColor(Font().Color()));
        p.drawText(rect(), Qt::AlignCenter, NormalizeLineBreaks(caption_));
    }
    // Inset by two pixels so the dotted line does not cover the bevel.
    PaintFocusRect(p, rect().adjusted(2, 2, -2, -2));
}

// Must use the same font, flags and line breaks as paintEvent, or the measured place would differ
// from the painted one.
QRect TPanel::CaptionRect() const {
    if (caption_.empty()) return {};
    return QFontMetrics(font()).boundingRect(rect(), Qt::AlignCenter,
                                             NormalizeLineBreaks(caption_));
}

// ---- TLabel -------------------------------------------------------------------------------

TLabel::TLabel(TWinControl* parent, const std::string& name) : ControlWidget(parent, name) {
    // Gives the still empty label its one-line height from the start.
    AdjustBounds();
}

namespace {

// One laid-out caption. Lines are one font height apart (no extra leading), so an auto-sized
// label is exactly lines x height tall, and painting uses the same layout as measuring.
struct LabelText {
    QTextLayout layout;
    int lines = 0;
    int lineHeight = 0;
    qreal widest = 0;
};

// Expects a fresh LabelText, since the line count and the widest width add up from zero. The width
// matters only when wrapping.
void LayOut(LabelText& t, const QString& text, const QFont& font, bool wrap, int width) {
    QString s = text;
    // QTextLayout breaks a line at the Unicode line separator and not at a plain line feed.
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    t.layout.setText(s);
    t.layout.setFont(font);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    t.layout.setTextOption(option);
    t.lineHeight = QFontMetrics(font).height();
    t.layout.beginLayout();
    for (;;) {
        QTextLine line = t.layout.createLine();
        if (!line.isValid()) break;
        // Without wrapping the line gets a width far beyond real captions, so it ends only at a
        // separator. With wrapping at least one pixel is passed, even for a label of no width.
        line.setLineWidth(wrap ? std::max(1, width) : 1e7);
        // Example: with a line height of 15, three lines lie at 0, 15 and 30, and the block is 45
        // high.
        line.setPosition(QPointF(0, t.lines * t.lineHeight));
        t.widest = std::max(t.widest, line.naturalTextWidth());
        ++t.lines;
    }
    t.layout.endLayout();
    t.lines = std::max(1, t.lines);
}

} // namespace

void TLabel::AdjustBounds() {
    if (!autoSize_) return;
    // An empty caption still measures one line, so an auto-sized label keeps its height.
    LabelText t;
    LayOut(t, caption_.empty() ? QStringLiteral(" ") : NormalizeLineBreaks(caption_), font(),
           wordWrap_, width());
    // Wrapping keeps the width and fits only the height. Otherwise the width is rounded up,
    // because a fraction cut off would clip the last character.
    const int w = wordWrap_ ? width() : static_cast<int>(std::ceil(t.widest));
    // A right-aligned label keeps its right edge.
    const int left = (!wordWrap_ && alignment_ == taRightJustify) ? x() + width() - w : x();
    // Sets Qt's geometry directly; going through SetWidth would call this method again for a
    // wrapping label. Example for the right-aligned case: at x 100 and 50 wide, a text of 80 moves
    // the left edge to 70, and the right edge stays at 150.
    setGeometry(left, y(), w, t.lines * t.lineHeight);
}

void TLabel::SetCaption(const std::string& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    AdjustBounds();
    update();
    // The label's text is also the name that screen readers announce for the linked control, so it
    // follows every change.
    if (focusControl_) focusControl_->Widget()->setAccessibleName(Q(caption_));
}

void TLabel::SetFocusControl(TControl* control) {
    // The link runs both ways: the label draws the cue for its control, and the control repaints
    // its label. The old control must therefore forget this label before a new one is linked; null
    // just unlinks.
    if (focusControl_) focusControl_->namingLabel_ = nullptr;
    focusControl_ = control;
    if (!control) return;
    control->namingLabel_ = this;
    control->Widget()->setAccessibleName(Q(caption_));
}

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    AdjustBounds();
}

void TLabel::SetWordWrap(bool wordWrap) {
    wordWrap_ = wordWrap;
    AdjustBounds();
    update();
}

void TLabel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    update();
}

void TLabel::SetLayout(TTextLayout layout) {
    layout_ = layout;
    update();
}

void TLabel::SetWidth(int width) {
    TControl::SetWidth(width);
    // A wrapping label re-flows for its new width; a one-line label keeps its measured width.
    if (wordWrap_) AdjustBounds();
}

void TLabel::FontChanged() {
    // The base call comes first, because AdjustBounds measures with the widget's font, which is
    // only updated there.
    TControl::FontChanged();
    AdjustBounds();
}

namespace {

// Where painting puts the block of lines (its top) and line i (its left edge) inside a label of
// the given size; measuring and painting both go through here.
qreal BlockTop(const LabelText& t, int height, TTextLayout layout) {
    const int textHeight = t.lines * t.lineHeight;
    return layout == tlCenter   ? (height - textHeight) / 2
           : layout == tlBottom ? height - textHeight
                                : 0;
}

// Each line is placed by its own width: a line of 40 in a label 100 wide starts at 30 when centred
// and at 60 when right-aligned.
qreal LineLeft(const QTextLine& line, int width, TAlignment alignment) {
    const qreal free = width - line.naturalTextWidth();
    return alignment == taCenter ? free / 2 : alignment == taRightJustify ? free : 0;
}

} // namespace

QRect TLabel::TextRect() const {
    if (caption_.empty()) return {};
    LabelText t;
    LayOut(t, NormalizeLineBreaks(caption_), font(), wordWrap_, width());
    const qreal top = BlockTop(t, height(), layout_);
    QRectF box;
    for (int i = 0; i < t.layout.lineCount(); ++i) {
        const QTextLine line = t.layout.lineAt(i);
        box |= QRectF(LineLeft(line, width(), alignment_), top + line.y(), line.naturalTextWidth(),
                      t.lineHeight);
    }
    // Rounds outwards, so the whole-pixel rectangle encloses all of the fractional box.
    return box.toAlignedRect();
}

// Returns one rectangle per line instead of one around everything, so the blank parts beside short
// lines and between lines do not count as ink.
QRegion TLabel::TextInk() const {
    if (caption_.empty()) return {};
    LabelText t;
    LayOut(t, NormalizeLineBreaks(caption_), font(), wordWrap_, width());
    const qreal top = BlockTop(t, height(), layout_);
    QRegion ink;
    for (int i = 0; i < t.layout.lineCount(); ++i) {
        const QTextLine line = t.layout.lineAt(i);
        // The glyph positions below already contain the line's place in the layout, so only the
        // block's top is added, the same offset paintEvent passes to draw. TextRect builds its
        // boxes itself and has to add line.y().
        const QPointF at(LineLeft(line, width(), alignment_), top);
        // A run's own bounding rectangle is the line's full height; the glyphs' outlines are
        // what is painted.
        QRectF lineInk;
        for (const QGlyphRun& run : line.glyphRuns()) {
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g)
                lineInk |= font.boundingRect(glyphs[g]).translated(positions[g]);
        }
        ink += lineInk.translated(at).toRect();
    }
    return ink;
}

void TLabel::paintEvent(QPaintEvent*) {
    if (caption_.empty()) return;
    LabelText t;
    LayOut(t, NormalizeLineBreaks(caption_), font(), wordWrap_, width());
    QPainter p(this);
    // Drawn before the text, so the dotted line never covers a letter.
    PaintFocusRect(p, rect());
    p.setPen(isEnabled() ? ColorToQColor(Font().Color()) : ColorToQColor(clBtnShadow));
    const qreal top = BlockTop(t, height(), layout_);
    for (int i = 0; i < t.layout.lineCount(); ++i) {
        const QTextLine line = t.layout.lineAt(i);
        line.draw(&p, QPointF(LineLeft(line, width(), alignment_), top));
    }
}

// ---- TImage -------------------------------------------------------------------------------

TImage::TImage(TWinControl* parent, const std::string& name) : ControlWidget(parent, name) {}

void TImage::LoadFromFile(const std::string& path) {
    QImageReader reader(Q(path));
    const QImage image = reader.read();
    // The failure is thrown before any member changes, so the previous picture and file name stay
    // in place.
    if (image.isNull())
        throw EFrameworkError("Cannot load picture \"" + path +
                              "\": " + reader.errorString().toStdString());
    pixmap_ = QPixmap::fromImage(image);
    fileName_ = path;
    if (autoSize_) resize(pixmap_.size());
    update();
}

// The control keeps its size, even with auto-size on, since there is no picture left to take one
// from.
void TImage::Clear() {
    pixmap_ = QPixmap();
    fileName_.clear();
    update();
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    update();
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    // Switching auto-size off leaves the current size as it is.
    if (autoSize_ && !pixmap_.isNull()) resize(pixmap_.size());
}

void TImage::SetCenter(bool center) {
    center_ = center;
    update();
}

// Gives the visible part of the picture and follows the same three cases as paintEvent. Example: a
// centred picture of 140 x 60 in a control of 100 x 100 starts at (-20, 20), and clipping leaves
// (0, 20) with size 100 x 60.
QRect TImage::PictureRect() const {
    if (pixmap_.isNull()) return {};
    if (stretch_) return rect();
    const QPoint at =
        center_ ? QPoint((width() - pixmap_.width()) / 2, (height() - pixmap_.height()) / 2)
                : QPoint(0, 0);
    return QRect(at, pixmap_.size()) & rect();
}

void TImage::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull()) return;
    QPainter p(this);
    // Stretching fills the whole control and does not keep the proportions; smooth scaling avoids
    // jagged edges.
    if (stretch_) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(rect(), pixmap_);
    } else if (center_) {
        p.drawPixmap((width() - pixmap_.width()) / 2, (height() - pixmap_.height()) / 2, pixmap_);
    } else {
        p.drawPixmap(0, 0, pixmap_);
    }
}

// ---- TShape -------------------------------------------------------------------------------

TShape::TShape(TWinControl* parent, const std::string& name) : ControlWidget(parent, name) {}

void TShape::SetShape(TShapeType shape) {
    shape_ = shape;
    update();
}
void TShape::SetBrushColor(TColor color) {
    brushColor_ = color;
    update();
}
void TShape::SetBrushStyle(TBrushStyle style) {
    brushStyle_ = style;
    update();
}
void TShape::SetPenColor(TColor color) {
    penColor_ = color;
    update();
}
void TShape::SetPenWidth(int width) {
    // A width of 0 means no outline here. paintEvent has to test for it, because Qt would draw a
    // pen of width 0 as a one-pixel line.
    penWidth_ = std::max(0, width);
    update();
}
void TShape::SetPenStyle(TPenStyle style) {
    penStyle_ = style;
    update();
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool pen = penStyle_ != psClear && penWidth_ > 0;
    if (pen) {
        QPen qpen(ColorToQColor(penColor_), penWidth_);
        qpen.setJoinStyle(Qt::MiterJoin);
        p.setPen(qpen);
    } else {
        p.setPen(Qt::NoPen);
    }
    p.setBrush(brushStyle_ == bsClear ? QBrush(Qt::NoBrush) : QBrush(ColorToQColor(brushColor_)));
    // The outline lies inside the control's rectangle.
    const int inset = pen ? penWidth_ / 2 : 0;
    const QRectF r = pen ? QRectF(rect()).adjusted(
                               inset + 0.5 * (penWidth_ % 2), inset + 0.5 * (penWidth_ % 2),
                               -inset - 0.5 * (penWidth_ % 2), -inset - 0.5 * (penWidth_ % 2))
                         : QRectF(rect());
    switch (shape_) {
    case stEllipse:
        p.setRenderHint(QPainter::Antialiasing);
        p.drawEllipse(r);
        break;
    case stRoundRect:
        p.setRenderHint(QPainter::Antialiasing);
        // The corner radius is a quarter of the shorter side: 10 for a shape of 80 x 40.
        p.drawRoundedRect(r, std::min(width(), height()) / 4.0, std::min(width(), height()) / 4.0);
        break;
    case stRectangle:
        // Without an outline the full rectangle is filled directly; a clear brush then paints
        // nothing.
        if (pen)
            p.drawRect(r);
        else
            p.fillRect(rect(), p.brush());
        break;
    }
    PaintFocusRect(p, rect());
}

// ---- TItems -------------------------------------------------------------------------------

int TItems::Add(const std::string& text) {
    host_->ItemAdd(text);
    return host_->ItemCount() - 1;
}

// Compares exactly, including case, and returns the first of several equal texts, or -1 when there
// is none.
int TItems::IndexOf(const std::string& text) const {
    for (int i = 0; i < host_->ItemCount(); ++i)
        if (host_->ItemText(i) == text) return i;
    return -1;
}

// ---- TEdit --------------------------------------------------------------------------------

TEdit::TEdit(TWinControl* parent, const std::string& name) : ControlWidget(parent, name) {
    // This Qt signal also comes when the program changes the text, so SetText fires OnChange too,
    // provided the text really differs.
    QObject::connect(this, &QLineEdit::textChanged, this, [this] {
        if (OnChange) Fire(OnChange);
    });
    // A line edit draws its text with this palette role, while the base constructor sets only
    // WindowText.
    ApplyTextColor(QPalette::Text);
}

std::string TEdit::Text() const {
    return text().toStdString();
}
void TEdit::SetText(const std::string& text) {
    setText(Q(text));
}

int TEdit::SelStart() const {
    // Qt gives -1 as the start when nothing is selected; the cursor then stands for an empty
    // selection.
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

// Drops the selection, so to select a range set the start first and the length after it.
void TEdit::SetSelStart(int start) {
    deselect();
    setCursorPosition(start);
}

int TEdit::SelLength() const {
    return selectionLength();
}

void TEdit::SetSelLength(int length) {
    setSelection(SelStart(), length);
}

void TEdit::SelectAll() {
    selectAll();
}

TAlignment TEdit::Alignment() const {
    const auto a = alignment() & Qt::AlignHorizontal_Mask;
    return a & Qt::AlignHCenter ? taCenter : a & Qt::AlignRight ? taRightJustify : taLeftJustify;
}

void TEdit::SetAlignment(TAlignment alignment) {
    // Qt replaces both directions at once, so the vertical centring has to be given again.
    setAlignment(HorizontalOf(alignment) | Qt::AlignVCenter);
}

void TEdit::SetColor(TColor color) {
    color_ = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, ColorToQColor(color));
    setPalette(palette);
}

void TEdit::FontChanged() {
    TControl::FontChanged();
    ApplyTextColor(QPalette::Text);
}

// Lets OnKeyPress see, change or discard a character before the line edit gets it. Keys that make
// no character, such as the arrows, go straight to Qt.
void TEdit::keyPressEvent(QKeyEvent* e) {
    if (!OnKeyPress) return QLineEdit::keyPressEvent(e);
    // Only character keys (and Backspace, Enter, Escape) make a key press, as in the old framework.
    char32_t key = 0;
    const QString text = e->text();
    // Ctrl combinations bypass the handler, so shortcuts such as Ctrl+C keep working. Backspace is
    // the exception: the branch below still reports it with Ctrl held or without a text.
    if (!text.isEmpty() && !(e->modifiers() & Qt::ControlModifier)) {
        // Converting to UCS-4 joins surrogate pairs, so a character outside the basic plane
        // arrives as one key. Only the first character of the event is offered.
        const auto ucs4 = text.toUcs4();
        key = ucs4.isEmpty() ? 0 : ucs4.front();
    } else if (e->key() == Qt::Key_Backspace) {
        key = 8;
    }
    if (key == 0) return QLineEdit::keyPressEvent(e);
    const char32_t original = key;
    // A handler that throws discards the key.
    if (!Fire([&] { OnKeyPress(key); }) || key == 0) {
        e->accept();
        return;
    }
    // An unchanged key forwards the original event, which still holds its key code and complete
    // text.
    if (key == original) return QLineEdit::keyPressEvent(e);
    const char32_t replaced[] = {key};
    // A replaced key needs a new event, since Qt inserts the event's text: when the handler turns
    // "," into ".", the edit receives ".". The key code is 0 except for Backspace, which Qt
    // recognises by its code and not by its text.
    QKeyEvent changed(e->type(), key == 8 ? int(Qt::Key_Backspace) : 0, e->modifiers(),
                      QString::fromUcs4(replaced, 1));
    QLineEdit::keyPressEvent(&changed);
}

// ---- TButton ------------------------------------------------------------------------------

TButton::TButton(TWinControl* parent, const std::string& name) : ControlWidget(parent, name) {
    // Qt's signal covers the mouse, the keyboard and a click made by the program alike.
    QObject::connect(this, &QPushButton::clicked, this, [this] {
        if (OnClick) Fire(OnClick);
    });
}

std::string TButton::Caption() const {
    return text().toStdString();
}
void TButton::SetCaption(const std::string& caption) {
    // Qt takes an "&" in the text as the mark of the shortcut letter, and Caption() returns it as
    // part of the text.
    setText(Q(caption));
}

// ---- TComboBox ----------------------------------------------------------------------------

TComboBox::TComboBox(TWinControl* parent, const std::string& name) : ControlWidget(parent, name) {
    setEditable(true);
    // Keeps Qt from adding typed text to the list when Enter is pressed.
    setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(this, &QComboBox::editTextChanged, this, [this] {
        if (!quiet_ && OnChange) Fire(OnChange);
    });
    // Without an edit field no edit text changes, so the index reports the choice. The style test
    // keeps an editable box from firing OnChange twice for one choice.
    QObject::connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!quiet_ && style_ == csDropDownList && OnChange) Fire(OnChange);
    });
}

std::string TComboBox::Text() const {
    return currentText().toStdString();
}

void TComboBox::SetText(const std::string& text) {
    // An editable box accepts any text. A plain list can only choose an existing item, and a text
    // that is not found gives index -1, which clears the choice.
    if (style_ == csDropDown)
        setEditText(Q(text));
    else
        setCurrentIndex(findText(Q(text)));
}

void TComboBox::SelectAll() {
    if (QLineEdit* edit = lineEdit()) edit->selectAll();
}

int TComboBox::ItemIndex() const {
    // Free text that differs from the chosen item means no item is chosen.
    const int i = currentIndex();
    // Example: after choosing "B" at index 1 and typing on to "Bx", Qt still reports index 1, but
    // the texts differ and the result is -1.
    if (i >= 0 && style_ == csDropDown && itemText(i) != currentText()) return -1;
    return i;
}

void TComboBox::SetItemIndex(int index) {
    setCurrentIndex(index);
}

void TComboBox::SetStyle(TComboBoxStyle style) {
    style_ = style;
    setEditable(style == csDropDown);
}

void TComboBox::hidePopup() {
    QComboBox::hidePopup();
    if (OnCloseUp) Fire(OnCloseUp);
}

void TComboBox::FontChanged() {
    TControl::FontChanged();
    ApplyTextColor(QPalette::Text);
}

int TComboBox::ItemCount() const {
    return count();
}
std::string TComboBox::ItemText(int index) const {
    return itemText(index).toStdString();
}

void TComboBox::ItemAdd(const std::string& text) {
    // Qt makes the first added item current and copies it into the edit; the text stays here.
    const QString before = currentText();
    const int index = currentIndex();
    // Mutes both change signals, because adding an item is no change made by the user.
    quiet_ = true;
    addItem(Q(text));
    if (style_ == csDropDown) {
        // The index goes back before the text, since setting the index overwrites the edit. With
        // "abc" typed and no item chosen, the box returns to index -1 and then to "abc". The
        // list-only style skips this, so there the first item added stays chosen.
        setCurrentIndex(index);
        setEditText(before);
    }
    quiet_ = false;
}

void TComboBox::ItemDelete(int index) {
    // Not muted as adding is: OnChange can fire when the removal changes the current text or
    // choice.
    removeItem(index);
}
void TComboBox::ItemsClear() {
    clear();
}

// ---- TListBox -----------------------------------------------------------------------------

TListBox::TListBox(TWinControl* parent, const std::string& name) : ControlWidget(parent, name) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt sends this only for a click on an item, so the empty area below the last one does not
    // fire OnClick.
    QObject::connect(this, &QListWidget::itemClicked, this, [this] {
        if (OnClick) Fire(OnClick);
    });
    QObject::connect(this, &QListWidget::itemDoubleClicked, this, [this] {
        if (OnDblClick) Fire(OnDblClick);
    });
    ApplyTextColor(QPalette::Text);
}

// Qt keeps the current row and the selection apart. A row that was deselected remains current, so
// it counts only while it is selected as well.
int TListBox::ItemIndex() const {
    const int row = currentRow();
    return row >= 0 && item(row)->isSelected() ? row : -1;
}

void TListBox::SetItemIndex(int index) {
    // Any index outside the list, usually -1, means no choice, and both the selection and the
    // current row are cleared.
    if (index < 0 || index >= count()) {
        clearSelection();
        setCurrentRow(-1);
        return;
    }
    // The explicit command selects the row even when it is already the current one but had been
    // deselected.
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

bool TListBox::Selected(int index) const {
    return index >= 0 && index < count() && item(index)->isSelected();
}

void TListBox::SetSelected(int index, bool selected) {
    if (index < 0 || index >= count()) return;
    // Selecting moves the single selection here; deselecting leaves the row current, and
    // ItemIndex() then gives -1.
    if (selected)
        SetItemIndex(index);
    else
        item(index)->setSelected(false);
}

void TListBox::SetColor(TColor color) {
    color_ = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, ColorToQColor(color));
    setPalette(palette);
}

void TListBox::FontChanged() {
    TControl::FontChanged();
    ApplyTextColor(QPalette::Text);
}

int TListBox::ItemCount() const {
    return count();
}
std::string TListBox::ItemText(int index) const {
    const auto* it = item(index);
    return it ? it->text().toStdString() : std::string();
}
void TListBox::ItemAdd(const std::string& text) {
    addItem(Q(text));
}
void TListBox::ItemDelete(int index) {
    // takeItem hands over ownership, so the item must be deleted here. For an index outside the
    // list it gives null, and deleting that does nothing.
    delete takeItem(index);
}
void TListBox::ItemsClear() {
    clear();
}

// ---- TProgressBar -------------------------------------------------------------------------

TProgressBar::TProgressBar(TWinControl* parent, const std::string& name)
    : ControlWidget(parent, name) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void TProgressBar::SetMin(int min) {
    setMinimum(min);
}
void TProgressBar::SetMax(int max) {
    setMaximum(max);
}

void TProgressBar::SetPosition(int position) {
    // Qt ignores values outside the range; the old bar clamped them.
    setValue(std::clamp(position, minimum(), std::max(minimum(), maximum())));
}

// ---- TGauge -------------------------------------------------------------------------------

TGauge::TGauge(TWinControl* parent, const std::string& name) : ControlWidget(parent, name) {}

void TGauge::SetMinValue(int value) {
    min_ = value;
    // A higher minimum pulls the progress up with it; a lower one leaves it where it is.
    progress_ = std::max(progress_, min_);
    update();
}

void TGauge::SetMaxValue(int value) {
    max_ = value;
    progress_ = std::min(progress_, std::max(min_, max_));
    update();
}

void TGauge::SetProgress(int value) {
    // Both limits are set separately, so the maximum can lie below the minimum for a while, and
    // std::clamp requires ordered bounds. With a minimum of 50 and a maximum still at 10, the
    // progress becomes 50.
    progress_ = std::clamp(value, min_, std::max(min_, max_));
    update();
}

// Rounds down, so 2 of 3 gives 66, and 100 appears only when the maximum is reached. An empty or
// reversed range gives 0 instead of a division by zero, and the 64-bit product cannot overflow.
int TGauge::PercentDone() const {
    if (max_ <= min_) return 0;
    return static_cast<int>((static_cast<long long>(progress_ - min_) * 100) / (max_ - min_));
}

void TGauge::SetForeColor(TColor color) {
    foreColor_ = color;
    update();
}

void TGauge::SetBackColor(TColor color) {
    backColor_ = color;
    update();
}

void TGauge::SetShowText(bool show) {
    showText_ = show;
    update();
}

void TGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(backColor_));
    if (max_ > min_) {
        // Scales the width directly and not through the percentage, so the bar moves in finer
        // steps on a wide gauge: 1 of 3 in a width of 150 fills 50 pixels.
        const long long w = static_cast<long long>(width()) * (progress_ - min_) / (max_ - min_);
        p.fillRect(QRect(0, 0, static_cast<int>(w), height()), ColorToQColor(foreColor_));
    }
    if (showText_) {
        p.setFont(font());
        p.setPen(ColorToQColor(Font().Color()));
        p.drawText(rect(), Qt::AlignCenter, QString::number(PercentDone()) + QLatin1Char('%'));
    }
}

} // namespace framework
