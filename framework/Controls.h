// Controls of the component layer: each is a Qt widget carrying the tool's property names and
// events.
#pragma once

#include "framework/Graphics.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QKeyEvent;
class QMouseEvent;
class QPainter;

namespace framework {

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taCenter, taRightJustify };
enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TBevelCut { bvNone, bvLowered, bvRaised };

// Keys as key events report them: the virtual key codes of the old framework (letters and digits
// are their upper-case characters), with the modifier keys held.
using TKey = int;
constexpr TKey VK_TAB = 9;
constexpr TKey VK_RETURN = 13;
constexpr TKey VK_ESCAPE = 27;
constexpr TKey VK_SPACE = 32;
constexpr TKey VK_END = 35;
constexpr TKey VK_HOME = 36;
constexpr TKey VK_LEFT = 37;
constexpr TKey VK_UP = 38;
constexpr TKey VK_RIGHT = 39;
constexpr TKey VK_DOWN = 40;
enum TShiftFlag { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = int;
// A key handler may set the key to 0: the key is then used up and goes no further.
using KeyHandler = std::function<void(TKey& key, TShiftState shift)>;

// What a control tells screen readers. Controls that the framework draws itself report a role by
// their kind (labels: static text, panels and forms: groupings) unless one is set here; native
// controls (edits, lists, drop-downs) report what Qt gives them.
enum TAccessibleRole {
    arDefault,
    arIgnored, // left out of the screen reader's tree, like a caption that names another control
    arPushButton,
    arCheckBox,
    arRadioButton,
    arLink,
    arStaticText,
    arIndicator, // a level, with Value between MinValue and MaxValue
    arStatusBar,
    arSlider,
};
struct TAccessibility {
    TAccessibleRole role = arDefault;
    // The name; empty uses the caption of the label whose FocusControl this is, else the
    // control's own caption.
    std::function<std::string()> name;
    // For check boxes and radio buttons: whether the box is checked.
    std::function<bool()> checked;
    // For indicators and sliders.
    std::function<int()> value;
    int minValue = 0;
    int maxValue = 100;
};

// Anything with a name and a Tag: controls, timers, actions.
class TComponent {
public:
    explicit TComponent(std::string name) : name_(std::move(name)) {}
    virtual ~TComponent() = default;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return name_; }
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

private:
    std::string name_;
    int tag_ = 0;
};

class TWinControl;
class TControl;

// Set on a form's window while it is destroyed; its controls then run no handlers.
constexpr const char* kClosingProperty = "vemraClosing";

// The key code and modifiers of a Qt key event (0 for a key the tool has no code for).
TKey KeyOf(const QKeyEvent& e);
TShiftState ShiftOf(const QKeyEvent& e);
// The keyboard is in use from any key press until the next mouse press; focus cues show only
// then. The framework follows the input itself; tests may set it.
bool KeyboardInUse();
void SetKeyboardInUse(bool inUse);
// The innermost control holding the input focus (a native control's own parts count as it).
TControl* FocusedControl();
// Top to bottom; the widgets whose middle lies beside the first of a row form that row, left to
// right. Tab and the screen reader's tree follow this order.
void SortByReadingOrder(std::vector<QWidget*>& widgets);

// Marks a form from the start of its destruction until Qt has deleted its controls; no handler of
// those controls runs in that time. Called by the form's destructor.
void BeginFormDestruction(QWidget* form);

// The common part of every visible control. The widget is the control itself (see ControlWidget);
// Left/Top/Width/Height are relative to the parent, for a form they are the window's outer frame.
class TControl : public TComponent {
public:
    QWidget* Widget() const { return widget_; }
    TWinControl* Parent() const;

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    // Right and bottom edges in the parent's coordinates: Left() + Width(), Top() + Height().
    int Right() const { return Left() + Width(); }
    int Bottom() const { return Top() + Height(); }
    void SetLeft(int left);
    void SetTop(int top);
    virtual void SetWidth(int width);
    virtual void SetHeight(int height);
    void SetBounds(int left, int top, int width, int height);

    // The control's own Visible flag (true even while a hidden parent keeps it off screen).
    bool Visible() const;
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Actually on screen: visible itself and all its parents.
    bool Showing() const;

    // The control's own Enabled flag; a disabled control gets no mouse events.
    bool Enabled() const;
    void SetEnabled(bool enabled);

    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }

    void BringToFront();
    void SendToBack();
    void Repaint();    // paints now
    void Invalidate(); // paints at the next event processing
    // Gives the input focus; ignored for a control that is hidden or disabled. A form is raised
    // and activated; a control of a form not shown yet gets the focus when the form shows.
    void SetFocus();
    bool Focused() const;

    // Keyboard. A tab stop is reached with Tab and Shift+Tab, which follow the reading order of
    // the form (top to bottom, a row left to right); a control out of its parent's area is
    // skipped. Pictures, labels, shapes and panels are no tab stops unless made so, and a mouse
    // click never gives them the focus. While such a control has the focus, Enter and Space act
    // as a click: OnKeyDown at the press, OnClick and then OnKeyUp at the release.
    bool TabStop() const;
    void SetTabStop(bool tabStop);
    // The control has the focus and the keyboard has been used since the last mouse press, so
    // its focus should show (desktop toolkits hide focus marks from mouse users the same way).
    bool FocusCueShown() const;
    // Whether the framework marks this control's focus cue with a dotted rectangle (default on);
    // a picture's rectangle is drawn around the caption label that names it.
    bool FocusRect() const { return focusRect_; }
    void SetFocusRect(bool on);
    // The label whose FocusControl this control is, if any.
    TControl* NamingLabel() const { return namingLabel_; }

    TAccessibility& Accessibility() { return accessibility_; }
    const TAccessibility& Accessibility() const { return accessibility_; }

    // Events. Coordinates are inside the control. For one press and release on the same control
    // the order is OnMouseDown, OnClick (left button, released inside), OnMouseUp. An exception
    // from a handler is shown by the standard error display and skips the rest of that event.
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;
    std::function<void(TMouseButton button, int x, int y)> OnMouseDown;
    std::function<void(TMouseButton button, int x, int y)> OnMouseUp;
    std::function<void(int x, int y)> OnMouseMove;
    std::function<void(int x, int y)> OnContextPopup;
    KeyHandler OnKeyDown;
    KeyHandler OnKeyUp;
    std::function<void()> OnEnter; // got the focus
    std::function<void()> OnExit;  // lost the focus
    // FocusCueShown changed: the control got or lost the focus while the keyboard was in use, or
    // the keyboard came into use or went out of use while it had the focus.
    std::function<void()> OnFocusCueChange;

    // Repaints the focused control and its caption and tells it through OnFocusCueChange; the
    // framework calls it whenever the keyboard comes into use or goes out of use.
    static void FocusCuesChanged();

protected:
    TControl(QWidget* self, const std::string& name);

    // Runs the tool's events for one Qt event; base() is the Qt widget's own handling.
    bool HandleEvent(QEvent* event, const std::function<bool(QEvent*)>& base);
    // Runs a handler under the error guard (false when it threw), unless the control's form is
    // being destroyed: Qt still hides and closes the form's controls then, and a handler would act
    // on a form whose own parts are already gone.
    bool Fire(const std::function<void()>& handler) const;
    // True for controls whose Qt widget reports clicks itself (buttons).
    virtual bool NativeClick() const { return false; }
    // True for controls whose Qt widget has keys of its own (edits, lists, buttons): Enter and
    // Space are theirs, not a click.
    virtual bool NativeKeys() const { return false; }
    // True while a form's key preview has already offered its keys to the form's handlers.
    virtual bool PreviewsKeys() const { return false; }
    // Draws the dotted focus rectangle around r when this control (or the control this label
    // names) shows its focus cue.
    void PaintFocusRect(QPainter& p, const QRect& r) const;
    bool ShowsFocusRect() const;
    // Applies the font to the widget; controls that size themselves to it also re-measure.
    virtual void FontChanged();
    void ApplyAlign();
    void SizeChanged();
    void ApplyTextColor(QPalette::ColorRole role);

private:
    QWidget* widget_;
    TFont font_;
    TCursor cursor_ = crDefault;
    TAlign align_ = alNone;
    Qt::MouseButtons pressed_;
    TKey keyDown_ = 0; // Enter or Space pressed on this control and not yet released
    bool focusRect_ = true;
    TControl* namingLabel_ = nullptr;
    TControl* focusControl_ = nullptr; // labels: the control this label names
    TAccessibility accessibility_;
    friend class TWinControl;
    friend class TLabel;
};

// A control that holds other controls (panels and forms).
class TWinControl : public TControl {
public:
    void RealignChildren();
    // Tab goes through these children first, in this order, then through the others in reading
    // order (where the eye would go first is not always what is on top).
    void SetTabOrder(std::vector<TControl*> order) { tabOrder_ = std::move(order); }
    const std::vector<TControl*>& TabOrder() const { return tabOrder_; }

protected:
    using TControl::TControl;

private:
    std::vector<TControl*> tabOrder_;
};

// Joins a Qt widget class and a control interface; the widget's events go to the control first.
template <class QtBase, class Iface = TControl> class ControlWidget : public QtBase, public Iface {
protected:
    ControlWidget(TWinControl* parent, const std::string& name)
        : QtBase(parent ? parent->Widget() : nullptr), Iface(static_cast<QtBase*>(this), name) {}

    bool event(QEvent* e) override {
        return Iface::HandleEvent(e, [this](QEvent* ev) { return QtBase::event(ev); });
    }
};

// Rectangular container with a colour, an optional bevel and a centred caption.
class TPanel : public ControlWidget<QWidget, TWinControl> {
public:
    TPanel(TWinControl* parent, const std::string& name);

    TColor Color() const { return color_; }
    void SetColor(TColor color);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    TBevelCut BevelOuter() const { return bevel_; }
    void SetBevelOuter(TBevelCut bevel);
    // Where the caption's text is painted, in the panel's coordinates (it may reach past the
    // panel's edges, which cut it off there); empty without a caption.
    QRect CaptionRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TColor color_ = clBtnFace;
    std::string caption_;
    TBevelCut bevel_ = bvRaised;
};

// Text drawn without background over whatever lies below; takes mouse events. With AutoSize
// (the default) Width and Height follow the caption and font at once; with WordWrap and
// AutoSize the width stays and the height follows.
class TLabel : public ControlWidget<QWidget> {
public:
    TLabel(TWinControl* parent, const std::string& name);

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wordWrap);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout layout);
    void SetWidth(int width) override;
    // The control this label is the caption of: its screen-reader name follows the caption, and
    // a label marks that control's focus with its rectangle.
    TControl* FocusControl() const { return focusControl_; }
    void SetFocusControl(TControl* control);
    // Where the caption's lines are painted, in the label's coordinates: from the first line's
    // top to the last line's bottom, as wide as the widest line. It may reach past the label's
    // edges (a fixed-size label whose text has grown), where painting cuts it off. Empty
    // without a caption.
    QRect TextRect() const;
    // The glyphs' own outlines within TextRect, line by line: what a user sees of the caption.
    QRegion TextInk() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void FontChanged() override;

private:
    void AdjustBounds();

    std::string caption_;
    bool autoSize_ = true;
    bool wordWrap_ = false;
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
};

// A picture read from a JPEG or PNG file at every load (no cache).
class TImage : public ControlWidget<QWidget> {
public:
    TImage(TWinControl* parent, const std::string& name);

    // Throws EFrameworkError naming the file when it is missing or unreadable; the previous
    // picture stays then.
    void LoadFromFile(const std::string& path);
    void Clear();
    bool Empty() const { return pixmap_.isNull(); }
    // The file of the picture shown now, empty when there is none.
    const std::string& FileName() const { return fileName_; }
    int PictureWidth() const { return pixmap_.width(); }
    int PictureHeight() const { return pixmap_.height(); }

    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    bool Center() const { return center_; }
    void SetCenter(bool center);
    // Where the picture is painted, in the control's coordinates and within its edges; empty
    // without a picture.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap pixmap_;
    std::string fileName_;
    bool stretch_ = false;
    bool autoSize_ = false;
    bool center_ = false;
};

enum TShapeType { stRectangle, stEllipse, stRoundRect };
enum TPenStyle { psSolid, psClear };
enum TBrushStyle { bsSolid, bsClear };

// A filled rectangle or ellipse with an outline.
class TShape : public ControlWidget<QWidget> {
public:
    TShape(TWinControl* parent, const std::string& name);

    TShapeType Shape() const { return shape_; }
    void SetShape(TShapeType shape);
    TColor BrushColor() const { return brushColor_; }
    void SetBrushColor(TColor color);
    TBrushStyle BrushStyle() const { return brushStyle_; }
    void SetBrushStyle(TBrushStyle style);
    TColor PenColor() const { return penColor_; }
    void SetPenColor(TColor color);
    int PenWidth() const { return penWidth_; }
    void SetPenWidth(int width);
    TPenStyle PenStyle() const { return penStyle_; }
    void SetPenStyle(TPenStyle style);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TShapeType shape_ = stRectangle;
    TColor brushColor_ = clWhite;
    TBrushStyle brushStyle_ = bsSolid;
    TColor penColor_ = clBlack;
    int penWidth_ = 1;
    TPenStyle penStyle_ = psSolid;
};

// The item list of a list box or drop-down box.
class TItems {
public:
    struct Host {
        virtual ~Host() = default;
        virtual int ItemCount() const = 0;
        virtual std::string ItemText(int index) const = 0;
        virtual void ItemAdd(const std::string& text) = 0;
        virtual void ItemDelete(int index) = 0;
        virtual void ItemsClear() = 0;
    };
    explicit TItems(Host* host) : host_(host) {}

    int Count() const { return host_->ItemCount(); }
    std::string operator[](int index) const { return host_->ItemText(index); }
    int Add(const std::string& text);
    void Delete(int index) { host_->ItemDelete(index); }
    void Clear() { host_->ItemsClear(); }
    int IndexOf(const std::string& text) const;

private:
    Host* host_;
};

// A key handler may replace the key or set it to 0 to discard it (8 is Backspace).
using KeyPressHandler = std::function<void(char32_t& key)>;

// One-line edit. OnChange follows every change of the text, including those made by SetText.
class TEdit : public ControlWidget<QLineEdit> {
public:
    TEdit(TWinControl* parent, const std::string& name);

    std::string Text() const;
    void SetText(const std::string& text);
    int SelStart() const;
    void SetSelStart(int start);
    int SelLength() const;
    void SetSelLength(int length);
    void SelectAll();
    TAlignment Alignment() const;
    void SetAlignment(TAlignment alignment);
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    std::function<void()> OnChange;
    KeyPressHandler OnKeyPress;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void FontChanged() override;
    bool NativeKeys() const override { return true; }

private:
    TColor color_ = clWhite;
};

// A standard push button (used by the tool only as a focus sink).
class TButton : public ControlWidget<QPushButton> {
public:
    TButton(TWinControl* parent, const std::string& name);
    std::string Caption() const;
    void SetCaption(const std::string& caption);

protected:
    bool NativeClick() const override { return true; }
    bool NativeKeys() const override { return true; }
};

enum TComboBoxStyle { csDropDown, csDropDownList };

// Drop-down box; csDropDown (the default) also takes free text. Adding items leaves the text alone.
class TComboBox : public ControlWidget<QComboBox>, private TItems::Host {
public:
    TComboBox(TWinControl* parent, const std::string& name);

    TItems Items() { return TItems(this); }
    std::string Text() const;
    void SetText(const std::string& text);
    // Selects the whole free text, so that typing replaces it.
    void SelectAll();
    int ItemIndex() const;
    void SetItemIndex(int index);
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle style);

    std::function<void()> OnChange;  // the text changed
    std::function<void()> OnCloseUp; // the drop-down list closed

protected:
    void hidePopup() override;
    void FontChanged() override;
    bool NativeKeys() const override { return true; }

private:
    int ItemCount() const override;
    std::string ItemText(int index) const override;
    void ItemAdd(const std::string& text) override;
    void ItemDelete(int index) override;
    void ItemsClear() override;

    TComboBoxStyle style_ = csDropDown;
    bool quiet_ = false;
};

// Single-selection list box. OnClick follows a click on an item.
class TListBox : public ControlWidget<QListWidget>, private TItems::Host {
public:
    TListBox(TWinControl* parent, const std::string& name);

    TItems Items() { return TItems(this); }
    int ItemIndex() const;
    void SetItemIndex(int index);
    bool Selected(int index) const;
    void SetSelected(int index, bool selected);
    void Clear() { ItemsClear(); }
    TColor Color() const { return color_; }
    void SetColor(TColor color);

protected:
    void FontChanged() override;
    bool NativeKeys() const override { return true; }

private:
    int ItemCount() const override;
    std::string ItemText(int index) const override;
    void ItemAdd(const std::string& text) override;
    void ItemDelete(int index) override;
    void ItemsClear() override;

    TColor color_ = clWhite;
};

// Progress bar with a range (Min..Max) and a position kept inside it.
class TProgressBar : public ControlWidget<QProgressBar> {
public:
    TProgressBar(TWinControl* parent, const std::string& name);

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    void SetMin(int min);
    void SetMax(int max);
    int Position() const { return value(); }
    void SetPosition(int position);
    void StepBy(int delta) { SetPosition(Position() + delta); }
};

// Horizontal gauge: a bar in ForeColor over BackColor for Progress within MinValue..MaxValue.
class TGauge : public ControlWidget<QWidget> {
public:
    TGauge(TWinControl* parent, const std::string& name);

    int MinValue() const { return min_; }
    void SetMinValue(int value);
    int MaxValue() const { return max_; }
    void SetMaxValue(int value);
    int Progress() const { return progress_; }
    void SetProgress(int value);
    void AddProgress(int delta) { SetProgress(progress_ + delta); }
    int PercentDone() const;
    TColor ForeColor() const { return foreColor_; }
    void SetForeColor(TColor color);
    TColor BackColor() const { return backColor_; }
    void SetBackColor(TColor color);
    bool ShowText() const { return showText_; }
    void SetShowText(bool show);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int min_ = 0;
    int max_ = 100;
    int progress_ = 0;
    TColor foreColor_ = clBlack;
    TColor backColor_ = clWhite;
    bool showText_ = false;
};

} // namespace framework
