// The main window's layout routine; each numbered step works on the values set before it.
#include "ui/shell/MainWindowLayout.h"

#include "core/Language.h"

#include <QFontMetrics>
#include <algorithm>

#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"

namespace {

// Integer halving, truncating toward zero like the routine's "/ 2".
void CentreH(TControl* c, const TControl* on) {
    c->SetLeft(on->Left() + (on->Width() - c->Width()) / 2);
}
void CentreV(TControl* c, const TControl* on) {
    c->SetTop(on->Top() + (on->Height() - c->Height()) / 2);
}

// Step 1: colours.
void Colours(TfrmMain& f) {
    f.pnWizzard->SetColor(kFormBackground);
    TControl* const coloured[] = {f.lbAutoFound,     f.lbAutoSearch,
                                  f.lbAutoSearch2,   f.lbAutoSpisok,
                                  f.lbManualCOMPort, f.lbManualDetectSensor,
                                  f.lbManualFound,   f.lbManualLogicNumber,
                                  f.lbAuto,          f.lbDoNotAsk,
                                  f.lbManual,        f.lbSearchForm,
                                  f.lbLogicNumber,   f.lbLogicNumber2,
                                  f.lbState,         f.lbTres13,
                                  f.lbPercent13,     f.lbSens13};
    for (TControl* c : coloured)
        c->Font().SetColor(kText);
    for (TLabel* l : f.lbPercentN)
        l->Font().SetColor(kText);
    for (TLabel* l : f.lbZoneN)
        l->Font().SetColor(kText);
    f.shState->SetPenColor(kLampPen);
}

// Step 2: the search-type choice.
void SearchTypePanel(TfrmMain& f) {
    TPanel* p = f.pnSearchType;
    p->SetColor(kFormBackground);
    const int w = p->Width();
    const double H = p->Height();
    f.lbSearchForm->SetLeft((w - f.lbSearchForm->Width()) / 2);
    f.imAuto->SetLeft(f.lbSearchForm->Left());
    f.imManual->SetLeft(f.lbSearchForm->Left());
    f.imDoNotAsk->SetLeft(f.lbSearchForm->Left());
    f.lbAuto->SetLeft(f.imAuto->Right() + 10);
    f.lbManual->SetLeft(f.imManual->Right() + 10);
    f.lbDoNotAsk->SetLeft(f.imDoNotAsk->Right() + 10);
    f.imNext->SetLeft((w - f.imNext->Width() - f.imNext2->Width()) / 2);
    f.imNext2->SetLeft(f.imNext->Right());
    CentreH(f.lbNext, f.imNext);

    f.lbSearchForm->SetTop(
        Trunc((H - f.lbSearchForm->Height() - 2 * 0.1 * H - 2 * 0.045 * H - f.imNext->Height() -
               f.lbAuto->Height() - f.lbManual->Height() - f.lbDoNotAsk->Height()) *
              0.5));
    f.lbAuto->SetTop(Trunc(f.lbSearchForm->Bottom() + 0.1 * H));
    f.imAuto->SetTop(f.lbAuto->Top());
    f.lbManual->SetTop(Trunc(f.lbAuto->Top() + 0.045 * H + f.lbAuto->Height()));
    f.imManual->SetTop(f.lbManual->Top());
    f.imDoNotAsk->SetTop(Trunc(f.lbManual->Top() + 0.2 * H + f.imDoNotAsk->Height()));
    CentreV(f.lbDoNotAsk, f.imDoNotAsk);
    f.imNext->SetTop(Trunc(f.lbDoNotAsk->Top() + 0.1 * H + f.lbDoNotAsk->Height() - 20));
    f.imNext2->SetTop(f.imNext->Top());
    f.imNext2->SetHeight(f.imNext->Height());
    CentreV(f.lbNext, f.imNext);
}

// Step 3: the manual search.
void ManualSearchPanel(TfrmMain& f) {
    TPanel* p = f.pnManualSearch;
    p->SetColor(kFormBackground);
    const int w = p->Width();
    const double H = p->Height();
    const double g = 0.023 * H;
    const double G = 0.045 * H;

    f.imFind->SetLeft((w - f.imFind->Width()) / 2);
    CentreH(f.lbManualFind, f.imFind);
    f.edManualLogicNumber->SetWidth(33);
    f.cbManualCOMPort->SetLeft(f.imFind->Right() - f.cbManualCOMPort->Width());
    f.edManualLogicNumber->SetLeft(f.cbManualCOMPort->Left());
    for (TControl* c :
         {static_cast<TControl*>(f.lbManualLogicNumber), static_cast<TControl*>(f.lbManualCOMPort),
          static_cast<TControl*>(f.imSetupWizzard), static_cast<TControl*>(f.imManualBack),
          static_cast<TControl*>(f.imManualNext), static_cast<TControl*>(f.lbManualDetectSensor),
          static_cast<TControl*>(f.lbManualFound)})
        c->SetLeft(f.imFind->Left());
    f.imManualBack2->SetLeft(f.imManualBack->Right());
    CentreH(f.lbSetupWizzard, f.imSetupWizzard);
    CentreH(f.lbManualBack, f.imManualBack2);
    CentreH(f.lbManualNext, f.imManualNext);

    f.imManualBack->SetTop(
        Trunc((H - f.cbManualCOMPort->Height() - g - f.edManualLogicNumber->Height() - g -
               f.imFind->Height() - G - f.imSetupWizzard->Height() - G - f.imManualBack->Height() -
               f.lbManualDetectSensor->Height() - g - f.lbManualFound->Height() -
               f.imManualNext->Height() - g - G) *
              0.5));
    f.imManualBack2->SetTop(f.imManualBack->Top());
    CentreV(f.lbManualBack, f.imManualBack);
    f.cbManualCOMPort->SetTop(Trunc(f.imManualBack->Bottom() + G));
    f.edManualLogicNumber->SetTop(Trunc(f.cbManualCOMPort->Bottom() + g));
    f.imFind->SetTop(Trunc(f.edManualLogicNumber->Bottom() + g));
    f.lbManualFound->SetTop(Trunc(f.imFind->Bottom() + g));
    f.lbManualDetectSensor->SetTop(f.lbManualFound->Top());
    f.imSetupWizzard->SetTop(Trunc(f.lbManualDetectSensor->Bottom() + 0.09 * H + 35));
    f.imManualNext->SetTop(Trunc(f.imSetupWizzard->Bottom() + g));
    CentreV(f.lbManualCOMPort, f.cbManualCOMPort);
    CentreV(f.lbManualLogicNumber, f.edManualLogicNumber);
    CentreV(f.lbManualFind, f.imFind);
    CentreV(f.lbSetupWizzard, f.imSetupWizzard);
    CentreV(f.lbManualNext, f.imManualNext);
}

// Step 4: the search panels in the window, by the window's outer size.
void SearchPanelsInWindow(TfrmMain& f) {
    for (TPanel* p : {f.pnSearchType, f.pnManualSearch}) {
        p->SetLeft((f.Width() - p->Width()) / 2);
        p->SetTop((f.Height() - p->Height()) / 2);
    }
    f.pnAutoSearch->SetLeft(f.pnManualSearch->Left());
    f.pnAutoSearch->SetTop(f.pnManualSearch->Top());
}

// Step 5: the working screen's frame and separator lines.
void WorkingScreenFrame(TfrmMain& f) {
    f.pnZones->SetColor(kFormBackground);
    f.pnRight->SetColor(kFormBackground);
    f.pnRight->SetLeft(f.pnGeneral->Width() - f.pnRight->Width());
    f.pnZones->SetBounds(0, f.pnTop->Height(), f.pnRight->Left(), f.pnRight->Height());
    f.imBevel1->SetLeft(0);
    f.imBevel1->SetTop(0);
    f.imBevel1->SetHeight(f.pnZones->Height() - 27);
    f.imBevel2->SetLeft(0);
    f.imBevel2->SetTop(f.pnZones->Height() - 27);
    f.imBevel2->SetWidth(f.pnZones->Width());
    f.imBevel3->SetLeft(0);
    f.imBevel3->SetTop(f.pnZones->Height() - 28);
    f.imBevel3->SetWidth(f.pnRight->Width());
}

// The found list as wide as Next would cut its entries ("COM3 VEMRA-60M/24 logic number - 1") off
// behind a scroll bar. It keeps Next's centre and takes the width of the longest entry the
// search can produce in the current language, within the panel.
void WidenFoundList(TfrmMain& f, int panelWidth) {
    QFontMetrics metrics(f.lbAutoSpisok->Widget()->font());
    int widest = 0;
    for (int type : {7, 8, 9, 11, 12, 13, 24, 38}) {
        std::string entry = "COM100 " + f.program.texts.modelName(type) + " " +
                            f.program.texts.LangLine(69) + "- 31";
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(entry)));
    }
    const int margin = 16; // frame, item padding and room for a vertical scroll bar
    int width = std::min(std::max(f.imAutoNext->Width(), widest + margin + 16), panelWidth - 20);
    f.lbAutoSpisok->SetWidth(width);
    f.lbAutoSpisok->SetLeft(f.imAutoNext->Left() + (f.imAutoNext->Width() - width) / 2);
}

// Step 6: the twelve zone columns.
void ZoneColumns(TfrmMain& f) {
    // Twelve frames and their eleven 32-pixel gaps (352) centred in the panel. Counting four frames
    // here, as the first layout did, pushed the last column under the right-hand column.
    f.shZoneN_1[0]->SetLeft((f.pnZones->Width() - 12 * f.shZoneN[0]->Width() - 352) / 2);
    for (int i = 1; i < 12; ++i)
        f.shZoneN_1[i]->SetLeft(f.shZoneN_1[i - 1]->Right() + 32);
    for (int i = 0; i < 12; ++i) {
        TShape* frame = f.shZoneN_1[i];
        f.shZoneN[i]->SetLeft(frame->Left());
        f.imZoneN[i]->SetLeft(frame->Left());
        f.imTresN[i]->SetLeft(frame->Left());
        f.imSenseN[i]->SetLeft(frame->Left());
        f.imTresN[i]->SetWidth(frame->Width());
        f.imSenseN[i]->SetWidth(frame->Width());
        CentreH(f.lbZoneN[i], f.imZoneN[i]);
        f.lbPercentN[i]->SetLeft(frame->Left() - (f.lbPercentN[i]->Width() - frame->Width()) / 2);
        f.lbPercent_N[i]->SetLeft(f.lbPercentN[i]->Right() + (i == 0 ? 0 : 3));
    }

    const int percentTop = (f.imBevel2->Top() - f.lbPercentN[0]->Height() - 320 -
                            f.lbZoneN[0]->Height() - f.imZoneN[0]->Height() - 25) /
                           2;
    for (TLabel* l : f.lbPercentN)
        l->SetTop(percentTop);
    const int signTop = f.lbPercentN[0]->Bottom() - f.lbPercent_N[0]->Height();
    for (TLabel* l : f.lbPercent_N)
        l->SetTop(signTop);
    const int frameTop = f.lbPercentN[0]->Top() + f.lbPercentN[0]->Height() + 10;
    for (TShape* s : f.shZoneN_1)
        s->SetTop(frameTop);
    const int numberTop = f.shZoneN_1[0]->Bottom() + 10;
    for (TLabel* l : f.lbZoneN)
        l->SetTop(numberTop);
    const int pictureTop = f.lbZoneN[0]->Bottom() + 5;
    for (TImage* i : f.imZoneN)
        i->SetTop(pictureTop);

    // A threshold marker is drawn above a handle where they overlap.
    for (TImage* i : f.imSenseN)
        i->BringToFront();
    for (TImage* i : f.imTresN)
        i->BringToFront();
}

// Step 7: the status row under the zones and the web address.
void StatusRow(TfrmMain& f) {
    f.lbStatus->SetLeft(5);
    f.lbStatus->SetTop(f.imBevel3->Top() + 3 + (27 - f.lbStatus->Height()) / 2);
    f.imTres13->SetLeft(f.lbStatus->Right() + 10);
    f.lbTres13->SetLeft(f.imTres13->Right() + 2);
    f.imSens13->SetLeft(f.lbTres13->Right() + 10);
    f.lbSens13->SetLeft(f.imSens13->Right() + 2);
    f.lbPercent13->SetLeft(f.lbSens13->Right() + 10);
    f.lbTres13->SetTop(f.lbStatus->Top());
    f.lbSens13->SetTop(f.lbStatus->Top());
    f.lbPercent13->SetTop(f.lbStatus->Top());
    CentreV(f.imTres13, f.lbTres13);
    CentreV(f.imSens13, f.lbSens13);
    f.lbSite->SetLeft(f.pnRight->Width() - f.lbSite->Width() - 5);
    f.lbSite->SetTop(f.lbStatus->Top());
}

// A caption wider than `limit` on one line becomes a fixed two-line label of `wrappedWidth`;
// otherwise it is one auto-sized line. The one-line width is measured afresh each time, so a
// second run (or a language change) decides on the caption, not on the width a first run fixed.
// The heights are those of the font in use: one line as auto-size gives it, two lines twice that
// (a fixed 19 / 38 pixels would cut the glyphs of fonts whose line is taller than 19 pixels).
void FitCaption(TLabel* l, int limit, int wrappedWidth) {
    l->SetWordWrap(false);
    l->SetAutoSize(true);
    if (l->Width() > limit) {
        const int lineHeight = l->Height();
        l->SetAutoSize(false);
        l->SetWordWrap(true);
        l->SetWidth(wrappedWidth);
        l->SetHeight(kWrappedCaptionLines * lineHeight);
    }
}

// A one-line caption wider than its button's picture less a margin on each side gets the largest
// smaller font at which it fits. Measured from `designHeight` at every run, so a language with a
// shorter caption brings the design font back.
void ShrinkOntoPicture(TLabel* l, const TImage* button, int designHeight) {
    const int room = button->PictureWidth() - 2 * kCaptionPictureMargin;
    l->Font().SetHeight(designHeight);
    for (int h = designHeight - 1; l->Width() > room && h >= kMinShrunkCaptionHeight; --h)
        l->Font().SetHeight(h);
}

// Step 8: the right column.
void RightColumn(TfrmMain& f) {
    const int W = f.pnRight->Width();
    f.imSetting->SetLeft((W - f.imSetting->Width()) / 2);
    f.imOptions->SetLeft((W - f.imOptions->Width()) / 2);
    f.imSelect->SetLeft((W - f.imSelect->Width()) / 2);
    f.imNewNumber->SetLeft((W - f.imSetting->Width()) / 2);
    f.imSaveSetting->SetLeft((W - f.imOptions->Width()) / 2);
    f.imCancel->SetLeft((W - f.imSelect->Width()) / 2);
    f.imDefault->SetLeft((W - f.imSelect->Width()) / 2);
    const std::pair<TLabel*, TImage*> captions[] = {
        {f.lbSetting, f.imSetting},         {f.lbOptions, f.imOptions},
        {f.lbSelect, f.imSelect},           {f.lbNewNumber, f.imNewNumber},
        {f.lbSaveSetting, f.imSaveSetting}, {f.lbCancel, f.imCancel},
        {f.lbDefault, f.imDefault}};
    // The captions are fitted before they are centred: centred first, a caption that then
    // changes width (a smaller font, a two-line label) would sit off its button, and a wrapped
    // one partly outside the column.
    // The font switch is decided on the width at the larger font, so that it is stable.
    f.lbSelect->Font().SetHeight(19);
    f.lbSelect->Font().SetHeight(f.lbSelect->Width() > kSelectFontSwitchWidth ? 18 : 19);
    FitCaption(f.lbCancel, kCancelWrapWidth, kCancelWrappedWidth);
    FitCaption(f.lbDefault, kDefaultWrapWidth, kDefaultWrappedWidth);
    // The new-number caption has no fitting of its own; the French one is wider than the picture.
    ShrinkOntoPicture(f.lbNewNumber, f.imNewNumber, kRightCaptionFontHeight);
    for (auto [label, button] : captions)
        CentreH(label, button);

    f.lbLogicNumber->SetTop(24);
    f.lbLogicNumber2->SetTop(f.lbLogicNumber->Bottom() + 5);
    f.lbLogicNumber->SetLeft((W - f.lbLogicNumber->Width()) / 2);
    f.lbLogicNumber2->SetLeft((W - f.lbLogicNumber2->Width()) / 2);
    f.imSelect->SetTop(f.lbLogicNumber2->Bottom() + 20);
    f.imSetting->SetTop(f.imSelect->Bottom() + 20);
    f.imOptions->SetTop(f.imSetting->Bottom() + 20);
    f.imNewNumber->SetTop(f.imSelect->Top());
    f.imSaveSetting->SetTop(f.imSetting->Top());
    f.imCancel->SetTop(f.imOptions->Top());
    f.imDefault->SetTop(f.imCancel->Bottom() + 20);
    for (auto [label, button] : captions)
        CentreV(label, button);

    f.pnWizzardButton->SetLeft(f.pnRight->Left() + f.imNewNumber->Left());
    f.pnWizzardButton->SetTop(f.pnRight->Height() - 40);

    f.lbState->SetTop((f.shState->Height() - f.lbState->Height()) / 2);
    f.lbState->Font().SetColor(kText);
}

// Step 9: the automatic search.
void AutoSearchPanel(TfrmMain& f) {
    TPanel* p = f.pnAutoSearch;
    p->SetColor(kFormBackground);
    const int w = p->Width();
    const double h = f.imAutoBack->Height();

    f.pbAutoSearch->SetHeight(static_cast<int>(h));
    f.imAutoBack->SetTop(static_cast<int>(h));
    CentreV(f.lbAutoBack, f.imAutoBack);
    f.imAutoBack2->SetTop(f.imAutoBack->Top());
    f.lbAutoSearch->SetTop(Trunc(f.imAutoBack->Top() + 1.3 * h));
    f.pbAutoSearch->SetTop(Trunc(f.lbAutoSearch->Bottom() + 0.3 * h));
    f.lbAutoFound->SetTop(Trunc(f.pbAutoSearch->Bottom() + 0.6 * h));
    f.imAutoStop->SetTop(Trunc(f.lbAutoFound->Bottom() + 0.6 * h));
    CentreV(f.lbAutoStop, f.imAutoStop);
    f.imAutoSetupWizzard->SetTop(f.imSetupWizzard->Top());
    f.imAutoNext->SetTop(f.imManualNext->Top());
    CentreV(f.lbAutoSetupWizzard, f.imAutoSetupWizzard);
    CentreV(f.lbAutoNext, f.imAutoNext);
    f.lbAutoSpisok->SetTop(f.lbAutoSearch->Top() + 20);
    f.lbAutoSpisok->SetHeight(f.imAutoStop->Top() - f.lbAutoSpisok->Top());

    f.imAutoNext->SetLeft((w - f.imAutoNext->Width()) / 2);
    CentreH(f.lbAutoNext, f.imAutoNext);
    for (TControl* c :
         {static_cast<TControl*>(f.imAutoSetupWizzard), static_cast<TControl*>(f.imAutoStop),
          static_cast<TControl*>(f.lbAutoSearch), static_cast<TControl*>(f.lbAutoFound),
          static_cast<TControl*>(f.imAutoBack), static_cast<TControl*>(f.lbAutoSpisok)})
        c->SetLeft(f.imAutoNext->Left());
    f.pbAutoSearch->SetLeft((w - f.imAutoNext->Width()) / 2);
    f.imAutoBack2->SetLeft(f.imAutoBack->Right());
    CentreH(f.lbAutoBack, f.imAutoBack2);
    CentreH(f.lbAutoSetupWizzard, f.imAutoSetupWizzard);
    CentreH(f.lbAutoStop, f.imAutoStop);
    f.lbAutoSpisok->SetWidth(f.imAutoNext->Width());
    f.imAutoSetupWizzard->SetWidth(f.imAutoNext->Width());
    WidenFoundList(f, w);

    f.imAutoBack2->SetHeight(f.imAutoBack->Height());
    f.imManualBack2->SetHeight(f.imManualBack->Height());
}

} // namespace

void LayoutMainWindow(TfrmMain& form) {
    Colours(form);
    SearchTypePanel(form);
    ManualSearchPanel(form);
    SearchPanelsInWindow(form);
    WorkingScreenFrame(form);
    ZoneColumns(form);
    StatusRow(form);
    RightColumn(form);
    AutoSearchPanel(form);
}
