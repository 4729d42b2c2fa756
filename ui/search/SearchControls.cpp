// The three search screens' controls at their design values, with their timers and actions.
#include "ui/search/SearchControls.h"

#include "ui/shell/DesignControls.h"

namespace ui {

using namespace design;

void TfrmMain::CreateSearchTypePanel() {
    searchType.pnSearchType =
        Panel(this, "pnSearchType", 246, 57, kSearchPanelWidth, kSearchPanelHeight, false);
    searchType.lbSearchForm =
        Label(searchType.pnSearchType, "lbSearchForm", 120, 60, 28, "lbSearchForm");
    searchType.imAuto = Picture(searchType.pnSearchType, "imAuto", 120, 160, kRadioSize, kRadioSize,
                                "rbActive.png");
    searchType.lbAuto = Label(searchType.pnSearchType, "lbAuto", 157, 160, 20, "lbAuto");
    searchType.imManual = Picture(searchType.pnSearchType, "imManual", 120, 210, kRadioSize,
                                  kRadioSize, "rbInactive.png");
    searchType.lbManual = Label(searchType.pnSearchType, "lbManual", 157, 210, 20, "lbManual");
    searchType.imDoNotAsk = Picture(searchType.pnSearchType, "imDoNotAsk", 120, 330, kRadioSize,
                                    kRadioSize, "cbInactive.png");
    searchType.lbDoNotAsk =
        Label(searchType.pnSearchType, "lbDoNotAsk", 157, 330, 17, "lbDoNotAsk");
    searchType.imNext = Button(searchType.pnSearchType, "imNext", 210, 400);
    searchType.imNext2 = Picture(searchType.pnSearchType, "imNext2", 353, 400, kSegmentWidth,
                                 kButtonHeight, "btNext1.jpg");
    searchType.lbNext = CaptionLabel(searchType.pnSearchType, "lbNext", 260, 408);
    searchType.imCircle1 = Picture(searchType.pnSearchType, "imCircle1", 190, 410, kCircleSize,
                                   kCircleSize, "dsCircle.png");
    searchType.imCircle1->Hide();
    searchType.imCircle2 = Picture(searchType.pnSearchType, "imCircle2", 400, 410, kCircleSize,
                                   kCircleSize, "dsCircle.png");
    searchType.imCircle2->Hide();
    for (TLabel* l : {searchType.lbAuto, searchType.lbManual, searchType.lbDoNotAsk})
        l->SetCursor(crHandPoint);
    for (TImage* i : {searchType.imAuto, searchType.imManual, searchType.imDoNotAsk})
        i->SetCursor(crHandPoint);
    searchType.actSearchType = new TAction(this, "actSearchType");
}

void TfrmMain::CreateManualSearchPanel() {
    manual.pnManualSearch =
        Panel(this, "pnManualSearch", 246, 57, kSearchPanelWidth, kSearchPanelHeight, false);
    // First in the tab order and out of sight: typing there still edits the logic number.
    manual.edFocus = new TEdit(manual.pnManualSearch, "edFocus");
    manual.edFocus->SetBounds(-200, -200, 33, 24);
    manual.btFocus = new TButton(manual.pnManualSearch, "btFocus");
    manual.btFocus->SetBounds(-200, -150, 75, 25);
    manual.btFocus->SetCaption("btFocus");

    // The inputs end at the Find button's right edge and their captions start at its left edge,
    // so a caption gets what the input leaves of the button's width, on up to two lines.
    constexpr int kInputWidth = 56;
    constexpr int kInputCaptionWidth = kButtonWidth - kInputWidth - 3;
    auto inputCaption = [this](const char* name, int top) {
        TLabel* l = Label(manual.pnManualSearch, name, 229, top, 14, name);
        l->SetWordWrap(true);
        l->SetWidth(kInputCaptionWidth);
        return l;
    };
    manual.lbManualCOMPort = inputCaption("lbManualCOMPort", 140);
    manual.cbManualCOMPort = new TComboBox(manual.pnManualSearch, "cbManualCOMPort");
    manual.cbManualCOMPort->Font().SetHeight(15);
    manual.cbManualCOMPort->SetBounds(316, 140, kInputWidth, 26);
    manual.lbManualLogicNumber = inputCaption("lbManualLogicNumber", 180);
    manual.edManualLogicNumber = new TEdit(manual.pnManualSearch, "edManualLogicNumber");
    manual.edManualLogicNumber->Font().SetHeight(15);
    manual.edManualLogicNumber->SetAlignment(taCenter);
    manual.edManualLogicNumber->SetBounds(316, 180, 33, 26);
    manual.lbManualDetectSensor =
        Label(manual.pnManualSearch, "lbManualDetectSensor", 229, 265, 17, "", kTextFailure);
    manual.lbManualPortReason = ReasonLabel(manual.pnManualSearch, "lbManualPortReason");
    manual.lbManualFound = Label(manual.pnManualSearch, "lbManualFound", 229, 265, 17);
    manual.imFind = Button(manual.pnManualSearch, "imFind", 229, 216);
    manual.lbManualFind = CaptionLabel(manual.pnManualSearch, "lbManualFind", 280, 224);
    manual.imManualBack = Picture(manual.pnManualSearch, "imManualBack", 229, 84, kSegmentWidth,
                                  kButtonHeight, "btBack1.jpg");
    manual.imManualBack2 = Button(manual.pnManualSearch, "imManualBack2", 266, 84);
    manual.lbManualBack = CaptionLabel(manual.pnManualSearch, "lbManualBack", 310, 92);
    manual.imMCircle1 = Picture(manual.pnManualSearch, "imMCircle1", 205, 94, kCircleSize,
                                kCircleSize, "dsCircle.png");
    manual.imMCircle1->Hide();
    manual.imSetupWizzard =
        Button(manual.pnManualSearch, "imSetupWizzard", 229, 365, "btActiveGreen.jpg");
    manual.lbSetupWizzard = CaptionLabel(manual.pnManualSearch, "lbSetupWizzard", 260, 373);
    manual.imManualNext = Button(manual.pnManualSearch, "imManualNext", 229, 414);
    manual.lbManualNext = CaptionLabel(manual.pnManualSearch, "lbManualNext", 280, 422);
    manual.imMCircle2 = Picture(manual.pnManualSearch, "imMCircle2", 378, 424, kCircleSize,
                                kCircleSize, "dsCircle.png");
    manual.imMCircle2->Hide();
    manual.TimerChangeNumber = Timer(this, "TimerChangeNumber", 1500);
}

void TfrmMain::CreateAutoSearchPanel() {
    autoSearchScreen.pnAutoSearch =
        Panel(this, "pnAutoSearch", 246, 57, kSearchPanelWidth, kSearchPanelHeight, false);
    autoSearchScreen.imAutoBack = Picture(autoSearchScreen.pnAutoSearch, "imAutoBack", 229, 37,
                                          kSegmentWidth, kButtonHeight, "btBack1.jpg");
    autoSearchScreen.imAutoBack2 = Button(autoSearchScreen.pnAutoSearch, "imAutoBack2", 266, 37);
    autoSearchScreen.lbAutoBack =
        CaptionLabel(autoSearchScreen.pnAutoSearch, "lbAutoBack", 310, 45);
    autoSearchScreen.imACircle1 = Picture(autoSearchScreen.pnAutoSearch, "imACircle1", 205, 47,
                                          kCircleSize, kCircleSize, "dsCircle.png");
    autoSearchScreen.imACircle1->Hide();
    autoSearchScreen.lbAutoSearch =
        Label(autoSearchScreen.pnAutoSearch, "lbAutoSearch", 229, 122, 17);
    autoSearchScreen.lbAutoSearch->SetAutoSize(false);
    autoSearchScreen.lbAutoSearch->SetWordWrap(true);
    autoSearchScreen.lbAutoSearch->SetBounds(229, 122, 300, 40);
    autoSearchScreen.pbAutoSearch = new TProgressBar(autoSearchScreen.pnAutoSearch, "pbAutoSearch");
    autoSearchScreen.pbAutoSearch->SetMin(0);
    autoSearchScreen.pbAutoSearch->SetMax(10000);
    autoSearchScreen.pbAutoSearch->SetBounds(229, 160, kButtonWidth, kButtonHeight);
    autoSearchScreen.lbAutoFound =
        Label(autoSearchScreen.pnAutoSearch, "lbAutoFound", 229, 220, 17, "lbAutoFound");
    autoSearchScreen.lbAutoSearch2 =
        Label(autoSearchScreen.pnAutoSearch, "lbAutoSearch2", 229, 300, 17, "", kTextFailure);
    autoSearchScreen.lbAutoSearch2->Hide();
    autoSearchScreen.lbAutoPorts = ReasonLabel(autoSearchScreen.pnAutoSearch, "lbAutoPorts");
    autoSearchScreen.lbAutoSpisok = new TListBox(autoSearchScreen.pnAutoSearch, "lbAutoSpisok");
    autoSearchScreen.lbAutoSpisok->Font().SetHeight(13);
    autoSearchScreen.lbAutoSpisok->SetBounds(229, 142, kButtonWidth, 120);
    autoSearchScreen.lbAutoSpisok->Hide();
    autoSearchScreen.imAutoStop = Button(autoSearchScreen.pnAutoSearch, "imAutoStop", 229, 262);
    autoSearchScreen.lbAutoStop =
        CaptionLabel(autoSearchScreen.pnAutoSearch, "lbAutoStop", 280, 270);
    autoSearchScreen.imAutoSetupWizzard =
        Button(autoSearchScreen.pnAutoSearch, "imAutoSetupWizzard", 229, 365, "btActiveGreen.jpg");
    autoSearchScreen.lbAutoSetupWizzard =
        CaptionLabel(autoSearchScreen.pnAutoSearch, "lbAutoSetupWizzard", 260, 373);
    autoSearchScreen.imAutoNext = Button(autoSearchScreen.pnAutoSearch, "imAutoNext", 229, 414);
    autoSearchScreen.lbAutoNext =
        CaptionLabel(autoSearchScreen.pnAutoSearch, "lbAutoNext", 280, 422);
    autoSearchScreen.imACircle2 = Picture(autoSearchScreen.pnAutoSearch, "imACircle2", 378, 424,
                                          kCircleSize, kCircleSize, "dsCircle.png");
    autoSearchScreen.imACircle2->Hide();
    autoSearchScreen.Timer1 = Timer(this, "Timer1", 100);
    autoSearchScreen.actSearchDevice = new TAction(this, "actSearchDevice");
}

} // namespace ui
