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
#include <QWidget>
#include <functional>
#include <string>

class QMouseEvent;
class QPainter;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taCenter, taRightJustify };
enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TBevelCut { bvNone, bvLowered, bvRaised };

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
    // Gives the input focus; ignored for a control that is hidden or disabled.
    void SetFocus();
    bool Focused() const;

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

protected:
    TControl(QWidget* self, const std::string& name);

    // Runs the tool's events for one Qt event; base() is the Qt widget's own handling.
    bool HandleEvent(QEvent* event, const std::function<bool(QEvent*)>& base);
    // True for controls whose Qt widget reports clicks itself (buttons).
    virtual bool NativeClick() const { return false; }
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
    friend class TWinControl;
};

// A control that holds other controls (panels and forms).
class TWinControl : public TControl {
public:
    void RealignChildren();

protected:
    using TControl::TControl;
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
};

enum TComboBoxStyle { csDropDown, csDropDownList };

// Drop-down box; csDropDown (the default) also takes free text. Adding items leaves the text alone.
class TComboBox : public ControlWidget<QComboBox>, private TItems::Host {
public:
    TComboBox(TWinControl* parent, const std::string& name);

    TItems Items() { return TItems(this); }
    std::string Text() const;
    void SetText(const std::string& text);
    int ItemIndex() const;
    void SetItemIndex(int index);
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle style);

    std::function<void()> OnChange;  // the text changed
    std::function<void()> OnCloseUp; // the drop-down list closed

protected:
    void hidePopup() override;
    void FontChanged() override;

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
