// Top-level windows: the main form on the taskbar and secondary forms kept above it.
#pragma once

#include "framework/Controls.h"

namespace framework {

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable };
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

// A form. The first form created is the application's main form: a normal window on the taskbar
// whose closing ends the message loop. Later forms are tool windows owned by the main form, so
// they stay above it and have no taskbar entry. Forms start hidden. Left/Top/Width/Height are
// the outer frame (equal to the client area while the window manager has added no frame).
class TForm : public ControlWidget<QWidget, TWinControl> {
public:
    explicit TForm(const std::string& name);
    ~TForm() override;

    std::string Caption() const;
    void SetCaption(const std::string& caption);
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    void SetClientWidth(int width);
    void SetClientHeight(int height);

    TColor Color() const { return color_; }
    void SetColor(TColor color);
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle style);
    int BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(int icons);

    // Alpha blending: with AlphaBlend on, the window is drawn with AlphaBlendValue/255 opacity.
    bool AlphaBlend() const { return alphaBlend_; }
    void SetAlphaBlend(bool on);
    int AlphaBlendValue() const { return alphaValue_; }
    void SetAlphaBlendValue(int value);

    bool IsMainForm() const;
    // Shows the form and brings it to the front.
    void Show();
    void Hide() { SetVisible(false); }
    void Close() { close(); }
    // Puts the form in the middle of the screen's available area.
    void CenterOnScreen();

    // With KeyPreview the form's OnKeyDown and OnKeyUp see every key of the form before the
    // focused control does; a handler that sets the key to 0 keeps it from the control.
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool on) { keyPreview_ = on; }
    // Offers a key event to the preview; true when a handler used the key up.
    bool PreviewKey(QKeyEvent* e);
    // The form's tab stops that can take the focus now, in reading order.
    std::vector<TControl*> TabStops() const;

    std::function<void()> OnShow;
    std::function<void()> OnHide;
    // Asked before the form closes; false keeps it open.
    std::function<bool()> OnCloseQuery;
    std::function<void()> OnClose;

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    // Tab and Shift+Tab: the next or previous tab stop in reading order, round the form.
    bool focusNextPrevChild(bool next) override;
    bool PreviewsKeys() const override { return keyPreview_; }

private:
    void ApplyWindowFlags();
    void ApplyOpacity();

    TColor color_ = clBtnFace;
    TFormBorderStyle borderStyle_ = bsSizeable;
    int borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    bool alphaBlend_ = false;
    int alphaValue_ = 255;
    bool keyPreview_ = false;
};

// Follows all input for the framework: key presses bring the keyboard into use and mouse presses
// end it, and a form's key preview sees a key before its control. Application::Initialize
// installs it.
void InstallKeyboardWatcher();

// The colour the dimming mask is filled with. There is no desktop colour on Linux desktops to
// read, so this is the fixed colour of a plain dark desktop: black.
TColor DesktopBackgroundColor();

} // namespace framework
