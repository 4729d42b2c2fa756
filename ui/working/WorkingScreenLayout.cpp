// The working screen's layout steps; each works on the values the steps before it set.
#include "ui/working/WorkingScreenLayout.h"

#include <QFontMetrics>
#include <algorithm>

#include "core/Language.h"
#include "ui/shell/MainWindowLayout.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"

namespace ui {

namespace {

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

} // namespace

// Step 5: the working screen's frame and separator lines.
void LayoutWorkingScreenFrame(TfrmMain& f) {
    f.working.pnZones->SetColor(kFormBackground);
    f.working.pnRight->SetColor(kFormBackground);
    f.working.pnRight->SetLeft(f.working.pnGeneral->Width() - f.working.pnRight->Width());
    f.working.pnZones->SetBounds(0, f.working.pnTop->Height(), f.working.pnRight->Left(),
                                 f.working.pnRight->Height());
    f.working.imBevel1->SetLeft(0);
    f.working.imBevel1->SetTop(0);
    f.working.imBevel1->SetHeight(f.working.pnZones->Height() - 27);
    f.working.imBevel2->SetLeft(0);
    f.working.imBevel2->SetTop(f.working.pnZones->Height() - 27);
    f.working.imBevel2->SetWidth(f.working.pnZones->Width());
    f.working.imBevel3->SetLeft(0);
    f.working.imBevel3->SetTop(f.working.pnZones->Height() - 28);
    f.working.imBevel3->SetWidth(f.working.pnRight->Width());
}

// Step 6: the twelve zone columns.
void LayoutZoneColumns(TfrmMain& f) {
    // Twelve frames and their eleven 32-pixel gaps (352) centred in the panel. Counting four frames
    // here, as the first layout did, pushed the last column under the right-hand column.
    f.working.shZoneN_1[0]->SetLeft(
        (f.working.pnZones->Width() - 12 * f.working.shZoneN[0]->Width() - 352) / 2);
    for (int i = 1; i < 12; ++i)
        f.working.shZoneN_1[i]->SetLeft(f.working.shZoneN_1[i - 1]->Right() + 32);
    for (int i = 0; i < 12; ++i) {
        TShape* frame = f.working.shZoneN_1[i];
        f.working.shZoneN[i]->SetLeft(frame->Left());
        f.working.imZoneN[i]->SetLeft(frame->Left());
        f.working.imTresN[i]->SetLeft(frame->Left());
        f.working.imSenseN[i]->SetLeft(frame->Left());
        f.working.imTresN[i]->SetWidth(frame->Width());
        f.working.imSenseN[i]->SetWidth(frame->Width());
        CentreH(f.working.lbZoneN[i], f.working.imZoneN[i]);
        f.working.lbPercentN[i]->SetLeft(frame->Left() -
                                         (f.working.lbPercentN[i]->Width() - frame->Width()) / 2);
        f.working.lbPercent_N[i]->SetLeft(f.working.lbPercentN[i]->Right() + (i == 0 ? 0 : 3));
    }

    const int percentTop = (f.working.imBevel2->Top() - f.working.lbPercentN[0]->Height() - 320 -
                            f.working.lbZoneN[0]->Height() - f.working.imZoneN[0]->Height() - 25) /
                           2;
    for (TLabel* l : f.working.lbPercentN)
        l->SetTop(percentTop);
    const int signTop = f.working.lbPercentN[0]->Bottom() - f.working.lbPercent_N[0]->Height();
    for (TLabel* l : f.working.lbPercent_N)
        l->SetTop(signTop);
    const int frameTop = f.working.lbPercentN[0]->Top() + f.working.lbPercentN[0]->Height() + 10;
    for (TShape* s : f.working.shZoneN_1)
        s->SetTop(frameTop);
    const int numberTop = f.working.shZoneN_1[0]->Bottom() + 10;
    for (TLabel* l : f.working.lbZoneN)
        l->SetTop(numberTop);
    const int pictureTop = f.working.lbZoneN[0]->Bottom() + 5;
    for (TImage* i : f.working.imZoneN)
        i->SetTop(pictureTop);

    // A threshold marker is drawn above a handle where they overlap.
    for (TImage* i : f.working.imSenseN)
        i->BringToFront();
    for (TImage* i : f.working.imTresN)
        i->BringToFront();
}

// Step 7: the status row under the zones and the web address.
void LayoutStatusRow(TfrmMain& f) {
    f.working.lbStatus->SetLeft(5);
    f.working.lbStatus->SetTop(f.working.imBevel3->Top() + 3 +
                               (27 - f.working.lbStatus->Height()) / 2);
    f.working.imTres13->SetLeft(f.working.lbStatus->Right() + 10);
    f.working.lbTres13->SetLeft(f.working.imTres13->Right() + 2);
    f.working.imSens13->SetLeft(f.working.lbTres13->Right() + 10);
    f.working.lbSens13->SetLeft(f.working.imSens13->Right() + 2);
    f.working.lbPercent13->SetLeft(f.working.lbSens13->Right() + 10);
    f.working.lbTres13->SetTop(f.working.lbStatus->Top());
    f.working.lbSens13->SetTop(f.working.lbStatus->Top());
    f.working.lbPercent13->SetTop(f.working.lbStatus->Top());
    CentreV(f.working.imTres13, f.working.lbTres13);
    CentreV(f.working.imSens13, f.working.lbSens13);
    f.working.lbSite->SetLeft(f.working.pnRight->Width() - f.working.lbSite->Width() - 5);
    f.working.lbSite->SetTop(f.working.lbStatus->Top());
}

// Step 8: the right column.
void LayoutRightColumn(TfrmMain& f) {
    const int columnWidth = f.working.pnRight->Width();
    f.working.imSetting->SetLeft((columnWidth - f.working.imSetting->Width()) / 2);
    f.working.imOptions->SetLeft((columnWidth - f.working.imOptions->Width()) / 2);
    f.working.imSelect->SetLeft((columnWidth - f.working.imSelect->Width()) / 2);
    f.working.imNewNumber->SetLeft((columnWidth - f.working.imSetting->Width()) / 2);
    f.working.imSaveSetting->SetLeft((columnWidth - f.working.imOptions->Width()) / 2);
    f.working.imCancel->SetLeft((columnWidth - f.working.imSelect->Width()) / 2);
    f.working.imDefault->SetLeft((columnWidth - f.working.imSelect->Width()) / 2);
    const std::pair<TLabel*, TImage*> captions[] = {
        {f.working.lbSetting, f.working.imSetting},
        {f.working.lbOptions, f.working.imOptions},
        {f.working.lbSelect, f.working.imSelect},
        {f.working.lbNewNumber, f.working.imNewNumber},
        {f.working.lbSaveSetting, f.working.imSaveSetting},
        {f.working.lbCancel, f.working.imCancel},
        {f.working.lbDefault, f.working.imDefault}};
    // The captions are fitted before they are centred: centred first, a caption that then
    // changes width (a smaller font, a two-line label) would sit off its button, and a wrapped
    // one partly outside the column.
    // The font switch is decided on the width at the larger font, so that it is stable.
    f.working.lbSelect->Font().SetHeight(19);
    f.working.lbSelect->Font().SetHeight(f.working.lbSelect->Width() > kSelectFontSwitchWidth ? 18
                                                                                              : 19);
    FitCaption(f.working.lbCancel, kCancelWrapWidth, kCancelWrappedWidth);
    FitCaption(f.working.lbDefault, kDefaultWrapWidth, kDefaultWrappedWidth);
    // The new-number caption has no fitting of its own; the French one is wider than the picture.
    ShrinkOntoPicture(f.working.lbNewNumber, f.working.imNewNumber, kRightCaptionFontHeight);
    for (auto [label, button] : captions)
        CentreH(label, button);

    f.working.lbLogicNumber->SetTop(24);
    f.working.lbLogicNumber2->SetTop(f.working.lbLogicNumber->Bottom() + 5);
    f.working.lbLogicNumber->SetLeft((columnWidth - f.working.lbLogicNumber->Width()) / 2);
    f.working.lbLogicNumber2->SetLeft((columnWidth - f.working.lbLogicNumber2->Width()) / 2);
    f.working.imSelect->SetTop(f.working.lbLogicNumber2->Bottom() + 20);
    f.working.imSetting->SetTop(f.working.imSelect->Bottom() + 20);
    f.working.imOptions->SetTop(f.working.imSetting->Bottom() + 20);
    f.working.imNewNumber->SetTop(f.working.imSelect->Top());
    f.working.imSaveSetting->SetTop(f.working.imSetting->Top());
    f.working.imCancel->SetTop(f.working.imOptions->Top());
    f.working.imDefault->SetTop(f.working.imCancel->Bottom() + 20);
    for (auto [label, button] : captions)
        CentreV(label, button);
    // Disconnect under Options, in the place Defaults has in settings mode.
    f.working.imDisconnect->SetLeft((columnWidth - f.working.imDisconnect->Width()) / 2);
    f.working.imDisconnect->SetTop(f.working.imDefault->Top());
    ShrinkOntoPicture(f.working.lbDisconnect, f.working.imDisconnect, kRightCaptionFontHeight);
    CentreH(f.working.lbDisconnect, f.working.imDisconnect);
    CentreV(f.working.lbDisconnect, f.working.imDisconnect);

    f.wizardScreen.pnWizzardButton->SetLeft(f.working.pnRight->Left() +
                                            f.working.imNewNumber->Left());
    f.wizardScreen.pnWizzardButton->SetTop(f.working.pnRight->Height() - 40);

    f.working.lbState->SetTop((f.working.shState->Height() - f.working.lbState->Height()) / 2);
    f.working.lbState->Font().SetColor(kText);
}

} // namespace ui
