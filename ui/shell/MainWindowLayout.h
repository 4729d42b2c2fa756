// The main window's layout routine from the current captions, and what its steps share: the
// truncation, the centring and the right column's caption-fitting thresholds.
#pragma once

#include "framework/Forms.h"

namespace ui {

using namespace framework;

// A layout figure to whole pixels, cut toward zero: the layouts truncate, never round.
inline int Trunc(double v) {
    return static_cast<int>(v);
}

class TfrmMain;

// Integer halving, truncating toward zero like the routine's "/ 2".
inline void CentreH(TControl* c, const TControl* on) {
    c->SetLeft(on->Left() + (on->Width() - c->Width()) / 2);
}
inline void CentreV(TControl* c, const TControl* on) {
    c->SetTop(on->Top() + (on->Height() - c->Height()) / 2);
}

// Lays the main window out from the captions it has now. Run once at creation, after the
// language load, and again after every language change. Sets no caption, shows or hides nothing.
void LayoutMainWindow(TfrmMain& form);

// The caption-fitting thresholds of the right column.
constexpr int kSelectFontSwitchWidth = 150; // lbSelect: wider than this at 19 px -> 18 px
constexpr int kCancelWrapWidth = 150;       // lbCancel: wider -> two lines of 140
constexpr int kCancelWrappedWidth = 140;
constexpr int kDefaultWrapWidth = 140; // lbDefault: wider -> two lines of 120
constexpr int kDefaultWrappedWidth = 120;
constexpr int kWrappedCaptionLines = 2;
constexpr int kRightCaptionFontHeight = 19;
// lbNewNumber: wider than its picture less this on each side -> a smaller font, down to the least.
constexpr int kCaptionPictureMargin = 4;
constexpr int kMinShrunkCaptionHeight = 12;

} // namespace ui
