// The dimming mask that lies over the main window while a secondary form is open.
#pragma once

#include "framework/Forms.h"

namespace ui {

using namespace framework;

// A translucent layer painted inside the main window over its whole client area, so that it looks
// the same whether or not a compositor runs (a translucent window of its own needs one, and
// without it turns the main window black). It takes the clicks meant for the main window.
struct Program;

class TfrmMask : public TForm {
public:
    // Lies in the main window, which must exist already; hidden until Cover.
    explicit TfrmMask(Program& program);

    Program& program;

    // Fits the main window's client area, comes to the front of its controls and shows.
    void Cover();
    // Where the covered area is on the screen, for centring a secondary form over it.
    int ScreenLeft() const;
    int ScreenTop() const;

    // Gives the focus back to the secondary form that is open.
    void FormClick();

protected:
    // The mask's colour at the alpha blend value; opaque while alpha blending is off.
    void paintEvent(QPaintEvent*) override;
};

} // namespace ui
