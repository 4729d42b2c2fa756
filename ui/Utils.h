// The main window's layout routine: colours, fonts, positions and sizes from the current captions.
#pragma once

class TfrmMain;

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
