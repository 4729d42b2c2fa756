// Skinned picture buttons: picture swapping on hover, press and release, guards, enable and
// disable.
#pragma once

#include "framework/Controls.h"
#include "ui/shell/Palette.h"

#include <functional>
#include <string>

namespace ui {

using namespace framework;

// Loads image/<name> of the runtime folder into the picture. A missing or unreadable file is shown
// by the standard error display and the picture keeps what it showed; returns whether the load
// worked. Handlers go on after a failed load, so one missing file never leaves a button half
// switched.
bool LoadSkinPicture(TImage* image, const std::string& name);

// The pictures of one control for the four mouse states; nullptr leaves the picture as it is.
struct SkinPictures {
    const char* normal;   // idle and after the pointer leaves
    const char* hover;    // pointer entered
    const char* pressed;  // mouse button down
    const char* released; // mouse button up over the button
};
// btActive.jpg / btFocus.jpg / btClicked.jpg / btFocus.jpg
extern const SkinPictures kStandardPictures;

// One skinned button: a picture control, optionally a second picture that changes with it, and
// optionally a caption label that behaves as part of the button. Its MouseEnter, MouseLeave,
// MouseDown and MouseUp are the handlers the forms name "<family>MouseEnter" and so on.
struct SkinButtonRow {
    std::string family; // the picture control the handlers are named after
    TImage* first = nullptr;
    SkinPictures firstPictures{};
    TImage* second = nullptr;
    SkinPictures secondPictures{};
    TLabel* caption = nullptr;
    // Looks of the disabled button; nullptr where the button has none.
    const char* disabledFirst = nullptr;
    const char* disabledSecond = nullptr;
    TColor disabledCaptionColor = kTextDisabled;
    // Tested at the start of each of the four handlers; empty for an unguarded button.
    std::function<bool()> guard;
};

class SkinButton {
public:
    SkinButton() = default;
    explicit SkinButton(SkinButtonRow row) : row_(std::move(row)) {}

    const std::string& Family() const { return row_.family; }
    const SkinButtonRow& Row() const { return row_; }

    void MouseEnter();
    void MouseLeave();
    void MouseDown() { Show(&SkinPictures::pressed); }
    void MouseUp() { Show(&SkinPictures::released); }

    // Binds the four handlers to the mouse events of the picture(s) and the caption, and the
    // click handler to their clicks (the framework delivers a click before its mouse-up). The
    // first picture becomes a tab stop named by the caption for screen readers; while the
    // keyboard is in use its focus shows the hover picture, and Enter or Space press it like the
    // mouse: the pressed picture while the key is down, the click and the released picture when
    // it comes up.
    void Bind(const std::function<void()>& click);

    // Normal picture(s), caption colour kText, picture control(s) enabled.
    void Enable();
    // Disabled picture(s), the disabled caption colour, picture control(s) disabled. The caption
    // stays enabled, so a click on it still reaches the click handler, which applies its own test.
    void Disable();

private:
    void Show(const char* SkinPictures::*state);
    void KeyDown(TKey key);
    void KeyUp(TKey key);
    // The picture of a button nothing presses: hover while the pointer is over it or its focus
    // shows, normal otherwise.
    void ShowResting();

    SkinButtonRow row_;
    bool pointerOver_ = false;
    bool keyPressed_ = false;
};

// A dialog's close button "imClose": btClose2.jpg, btClose1.jpg while the pointer is over it.
SkinButton CloseButtonSkin(TImage* image);

} // namespace ui
