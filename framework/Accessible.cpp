// Accessibility interfaces of the framework's own controls.
#include "framework/Accessible.h"

#include "framework/Controls.h"
#include "framework/Dialogs.h"
#include "framework/Forms.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QWidget>

namespace framework {

namespace {

// Controls whose Qt widget brings an interface of its own.
bool IsNative(const TControl* c) {
    // The casts also match derived classes, so a control built on one of these is left to Qt's own
    // interface as well.
    return dynamic_cast<const TEdit*>(c) || dynamic_cast<const TComboBox*>(c) ||
           dynamic_cast<const TListBox*>(c) || dynamic_cast<const TButton*>(c) ||
           dynamic_cast<const TProgressBar*>(c);
}

// A role set on the control wins over its type. Without one, a label tied to a focus control is
// ignored and a free label is static text; anything not covered here keeps arDefault, which role()
// resolves. A null control counts as ignored, and callers rely on that as their null check.
TAccessibleRole EffectiveRole(const TControl* c) {
    if (!c) return arIgnored;
    const TAccessibleRole set = c->Accessibility().role;
    if (set != arDefault) return set;
    if (auto* label = dynamic_cast<const TLabel*>(c))
        return label->FocusControl() ? arIgnored : arStaticText;
    // Pictures and shapes without a role are decoration.
    if (dynamic_cast<const TImage*>(c) || dynamic_cast<const TShape*>(c)) return arIgnored;
    return arDefault;
}

bool LeftOut(QWidget* w) {
    // Windows owned by this widget, such as a dialog, are not part of its content.
    if (w->isWindow()) return true;
    auto* c = dynamic_cast<TControl*>(w);
    // A plain Qt widget without a control part stays in the tree.
    return c && EffectiveRole(c) == arIgnored;
}

// Answers Qt's questions about one control. Nothing is cached: each call looks up the control part
// and its TAccessibility again, so a changed role, name or value shows at the next query. The role
// decides what else is offered: the value interface for indicators and sliders, the press action
// for buttons, boxes and links.
class ControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ControlAccessible(QWidget* w) : QAccessibleWidget(w) {}

    // A widget outlives its control part while it is destroyed; then the interface is invalid.
    bool isValid() const override { return QAccessibleWidget::isValid() && Control(); }

    QAccessible::Role role() const override {
        switch (EffectiveRole(Control())) {
        case arPushButton:
            return QAccessible::Button;
        case arCheckBox:
            return QAccessible::CheckBox;
        case arRadioButton:
            return QAccessible::RadioButton;
        case arLink:
            return QAccessible::Link;
        case arStaticText:
            return QAccessible::StaticText;
        case arIndicator:
            return QAccessible::ProgressBar;
        case arStatusBar:
            return QAccessible::StatusBar;
        case arSlider:
            return QAccessible::Slider;
        case arIgnored:
            return QAccessible::NoRole;
        case arDefault:
            break;
        }
        // Reached only with arDefault: a form becomes a window, a panel without a role a grouping.
        return widget()->isWindow() ? QAccessible::Window : QAccessible::Grouping;
    }

    QString text(QAccessible::Text t) const override {
        const TControl* c = Control();
        if (!c) return {};
        // Other controls fall through to Qt's answer for the value text.
        if (t == QAccessible::Value && HasValue())
            return QString::number(c->Accessibility().value());
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        // The name set on the widget comes first, then the control's name callback, then the
        // caption. A callback that returns an empty text still ends the search, so the caption is
        // not used then.
        if (QString set = widget()->accessibleName(); !set.isEmpty()) return set;
        if (c->Accessibility().name) return QString::fromStdString(c->Accessibility().name());
        if (auto* label = dynamic_cast<const TLabel*>(c))
            return QString::fromStdString(label->Caption());
        if (auto* panel = dynamic_cast<const TPanel*>(c))
            return QString::fromStdString(panel->Caption());
        if (auto* form = dynamic_cast<const TForm*>(c))
            return QString::fromStdString(form->Caption());
        return {};
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const TAccessibleRole r = EffectiveRole(Control());
        // The role test comes first because it also rules out a null control, whose role is
        // arIgnored; only then may Control() be dereferenced.
        if ((r == arCheckBox || r == arRadioButton) && Control()->Accessibility().checked) {
            s.checkable = true;
            s.checked = Control()->Accessibility().checked();
        }
        return s;
    }

    int childCount() const override { return static_cast<int>(Children().size()); }

    QAccessibleInterface* child(int index) const override {
        // child and indexOfChild build the list in the same way, so an index from one fits the
        // other as long as the widgets do not change in between.
        const std::vector<QWidget*> children = Children();
        if (index < 0 || index >= static_cast<int>(children.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(children[static_cast<size_t>(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        const std::vector<QWidget*> children = Children();
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i] == child->object()) return static_cast<int>(i);
        return -1;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast is needed because the caller gets a void pointer: the value interface is the
        // second base and lies at another address than the object's start.
        if (t == QAccessible::ValueInterface && HasValue())
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // Placed first, ahead of the actions Qt gives the widget.
        if (Pressable()) names.prepend(QAccessibleActionInterface::pressAction());
        return names;
    }

    void doAction(const QString& action) override {
        // Checked again here, since the control may have been disabled or lost its handler after
        // the action names were read.
        if (action == QAccessibleActionInterface::pressAction() && Pressable()) {
            RunGuarded(Control()->OnClick);
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    // Value interface, for indicators and sliders.
    QVariant currentValue() const override {
        return HasValue() ? QVariant(Control()->Accessibility().value()) : QVariant();
    }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override {
        return Control() ? QVariant(Control()->Accessibility().maxValue) : QVariant();
    }
    QVariant minimumValue() const override {
        return Control() ? QVariant(Control()->Accessibility().minValue) : QVariant();
    }
    QVariant minimumStepSize() const override { return 1; }

private:
    bool HasValue() const {
        const TAccessibleRole r = EffectiveRole(Control());
        // The last test asks whether a value callback is set. Without one an indicator offers no
        // value interface, and the callback is never called empty.
        return (r == arIndicator || r == arSlider) && Control()->Accessibility().value;
    }

    bool Pressable() const {
        const TAccessibleRole r = EffectiveRole(Control());
        // A control without a click handler, or a disabled one, does not offer the press action.
        return (r == arPushButton || r == arCheckBox || r == arRadioButton || r == arLink) &&
               Control()->OnClick && widget()->isEnabled();
    }

    // Child widgets in reading order, without windows and left-out controls.
    std::vector<QWidget*> Children() const {
        std::vector<QWidget*> children;
        // Only direct children are listed; deeper ones are reached through their parent's
        // interface. Leaving out a container therefore leaves out everything inside it.
        for (QObject* o : widget()->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !LeftOut(w)) children.push_back(w);
        SortByReadingOrder(children);
        return children;
    }

    TControl* Control() const { return dynamic_cast<TControl*>(widget()); }
};

QAccessibleInterface* ControlInterface(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    auto* c = w ? dynamic_cast<TControl*>(w) : nullptr;
    // Null tells Qt that this factory has nothing for the object, and Qt goes on to its other
    // interfaces. An interface that is returned belongs to Qt from then on.
    if (!c || IsNative(c)) return nullptr;
    return new ControlAccessible(w);
}

} // namespace

void InstallAccessibility() {
    static bool installed = false;
    // Initialize may be called repeatedly in one process; only the first call registers the
    // factory.
    if (installed) return;
    installed = true;
    QAccessible::installFactory(ControlInterface);
}

} // namespace framework
