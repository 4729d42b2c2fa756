// The working screen's steps of the main window's layout (LayoutMainWindow runs them in order).
#pragma once

namespace ui {

class TfrmMain;

// Step 5: the working screen's frame and separator lines.
void LayoutWorkingScreenFrame(TfrmMain& f);
// Step 6: the twelve zone columns.
void LayoutZoneColumns(TfrmMain& f);
// Step 7: the status row under the zones and the web address.
void LayoutStatusRow(TfrmMain& f);
// Step 8: the right column, the wizard's button strip beside it, and the state caption.
void LayoutRightColumn(TfrmMain& f);

} // namespace ui
