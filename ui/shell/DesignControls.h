// The main window's controls at their design values: the picture sizes of the skin and the makers
// each screen's controls file builds its panels, labels and pictures with.
#pragma once

#include "framework/Forms.h"
#include "framework/Timer.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Skin.h"

#include <string>

namespace ui {

using namespace framework;

namespace design {

// Picture sizes of the skin.
constexpr int kButtonWidth = 143;
constexpr int kButtonHeight = 37;
constexpr int kSegmentWidth = 37;
constexpr int kRadioSize = 27;
constexpr int kCircleSize = 17;
constexpr int kReasonMargin = 20; // the failure texts run across the search panel but these edges

inline TPanel* Panel(TWinControl* parent, const char* name, int left, int top, int width,
                     int height, bool visible = true) {
    auto* p = new TPanel(parent, name);
    p->SetBevelOuter(bvNone);
    p->SetColor(kFormBackground);
    p->SetBounds(left, top, width, height);
    p->SetVisible(visible);
    return p;
}

inline TLabel* Label(TWinControl* parent, const char* name, int left, int top, int fontHeight,
                     const std::string& caption = {}, TColor color = kText) {
    auto* l = new TLabel(parent, name);
    l->Font().SetHeight(fontHeight);
    l->Font().SetColor(color);
    l->SetCaption(caption);
    l->SetLeft(left);
    l->SetTop(top);
    return l;
}

// A wrapped failure text across the search panel, as high as its lines; hidden until needed.
inline TLabel* ReasonLabel(TWinControl* parent, const char* name) {
    TLabel* l = Label(parent, name, kReasonMargin, 0, 14, "", kTextFailure);
    l->SetWordWrap(true);
    l->SetAlignment(taCenter);
    l->SetWidth(kSearchPanelWidth - 2 * kReasonMargin);
    l->SetAutoSize(true);
    l->Hide();
    return l;
}

inline TImage* Picture(TWinControl* parent, const char* name, int left, int top, int width,
                       int height, const char* picture = nullptr) {
    auto* i = new TImage(parent, name);
    i->SetBounds(left, top, width, height);
    if (picture) LoadSkinPicture(i, picture);
    return i;
}

// A standard button: a 143 x 37 picture with a caption label over it.
inline TImage* Button(TWinControl* parent, const char* name, int left, int top,
                      const char* picture = "btActive.jpg") {
    return Picture(parent, name, left, top, kButtonWidth, kButtonHeight, picture);
}

inline TLabel* CaptionLabel(TWinControl* parent, const char* name, int left, int top) {
    auto* l = Label(parent, name, left, top, 19);
    l->SetCursor(crDefault);
    return l;
}

inline std::string Numbered(const char* stem, int n, const char* tail = "") {
    return std::string(stem) + std::to_string(n) + tail;
}

inline TTimer* Timer(TWinControl* owner, const char* name, int interval) {
    auto* t = new TTimer(owner, name);
    t->SetInterval(interval);
    return t;
}

} // namespace design

} // namespace ui
