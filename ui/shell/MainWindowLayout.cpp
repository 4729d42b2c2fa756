// The main window's layout routine: the colours, the search panels in the window, and each
// screen's steps in order (ui/search/SearchLayout.cpp, ui/working/WorkingScreenLayout.cpp); each
// numbered step works on the values set before it.
#include "ui/shell/MainWindowLayout.h"

#include "ui/search/SearchLayout.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/working/WorkingScreenLayout.h"

namespace ui {

namespace {

// Step 1: colours.
void Colours(TfrmMain& f) {
    f.wizardScreen.pnWizzard->SetColor(kFormBackground);
    TControl* const coloured[] = {f.autoSearchScreen.lbAutoFound,
                                  f.autoSearchScreen.lbAutoSearch,
                                  f.autoSearchScreen.lbAutoSearch2,
                                  f.autoSearchScreen.lbAutoSpisok,
                                  f.manual.lbManualCOMPort,
                                  f.manual.lbManualDetectSensor,
                                  f.manual.lbManualFound,
                                  f.manual.lbManualLogicNumber,
                                  f.searchType.lbAuto,
                                  f.searchType.lbDoNotAsk,
                                  f.searchType.lbManual,
                                  f.searchType.lbSearchForm,
                                  f.working.lbLogicNumber,
                                  f.working.lbLogicNumber2,
                                  f.working.lbState,
                                  f.working.lbTres13,
                                  f.working.lbPercent13,
                                  f.working.lbSens13};
    for (TControl* c : coloured)
        c->Font().SetColor(kText);
    for (TLabel* l : f.working.lbPercentN)
        l->Font().SetColor(kText);
    for (TLabel* l : f.working.lbZoneN)
        l->Font().SetColor(kText);
    f.working.shState->SetPenColor(kLampPen);
}

// Step 4: the search panels in the window, by the window's outer size.
void SearchPanelsInWindow(TfrmMain& f) {
    for (TPanel* p : {f.searchType.pnSearchType, f.manual.pnManualSearch}) {
        p->SetLeft((f.Width() - p->Width()) / 2);
        p->SetTop((f.Height() - p->Height()) / 2);
    }
    f.autoSearchScreen.pnAutoSearch->SetLeft(f.manual.pnManualSearch->Left());
    f.autoSearchScreen.pnAutoSearch->SetTop(f.manual.pnManualSearch->Top());
}

} // namespace

void LayoutMainWindow(TfrmMain& form) {
    Colours(form);
    LayoutSearchTypePanel(form);
    LayoutManualSearchPanel(form);
    SearchPanelsInWindow(form);
    LayoutWorkingScreenFrame(form);
    LayoutZoneColumns(form);
    LayoutStatusRow(form);
    LayoutRightColumn(form);
    LayoutAutoSearchPanel(form);
}

} // namespace ui
