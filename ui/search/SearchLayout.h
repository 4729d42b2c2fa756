// The search screens' steps of the main window's layout (LayoutMainWindow runs them in order).
#pragma once

namespace ui {

class TfrmMain;

// Step 2: the search-type choice.
void LayoutSearchTypePanel(TfrmMain& f);
// Step 3: the manual search.
void LayoutManualSearchPanel(TfrmMain& f);
// Step 9: the automatic search, placed on the manual search's Wizard and Next buttons.
void LayoutAutoSearchPanel(TfrmMain& f);

} // namespace ui
