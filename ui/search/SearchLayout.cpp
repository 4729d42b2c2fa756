// The search screens' layout steps; each works on the values the steps before it set.
#include "ui/search/SearchLayout.h"

#include <QFontMetrics>
#include <algorithm>

#include "core/Language.h"
#include "ui/shell/MainWindowLayout.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"

namespace ui {

namespace {

// The found list as wide as Next would cut its entries ("COM3 VEMRA-60M/24 logic number - 1") off
// behind a scroll bar. It keeps Next's centre and takes the width of the longest entry the
// search can produce in the current language, within the panel.
void WidenFoundList(TfrmMain& f, int panelWidth) {
    // Measuring with the list's own font ties the result to what the list draws, so the font has
    // to be set before this step runs.
    QFontMetrics metrics(f.autoSearchScreen.lbAutoSpisok->Widget()->font());
    int widest = 0;
    for (int type : {7, 8, 9, 11, 12, 13, 24, 38}) {
        // Mirrors the form FoundEntryText gives an entry, with the highest COM number (100) and a
        // two-digit address. If that form changes, this text has to change with it, or the width
        // no longer fits.
        std::string entry = "COM100 " + f.program.texts.modelName(type) + " " +
                            f.program.texts.LangLine(69) + "- 31";
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(entry)));
    }
    const int margin = 16; // frame, item padding and room for a vertical scroll bar
    // Next's width is the lower limit and the panel less 20 the upper one, and the panel wins.
    // With Next 143 wide, a longest entry of 250 and a panel of 300, the wish is 250 + 16 + 16 =
    // 282 and the result is 280.
    int width = std::min(std::max(f.autoSearchScreen.imAutoNext->Width(), widest + margin + 16),
                         panelWidth - 20);
    f.autoSearchScreen.lbAutoSpisok->SetWidth(width);
    // The offset is negative when the list is wider than Next, which moves its left edge outwards
    // by half the difference. With Next at 80 and 143 wide, a list of 280 gets 80 + (143 - 280) /
    // 2 = 12, as the division drops the fraction.
    f.autoSearchScreen.lbAutoSpisok->SetLeft(f.autoSearchScreen.imAutoNext->Left() +
                                             (f.autoSearchScreen.imAutoNext->Width() - width) / 2);
}

} // namespace

// Step 2: the search-type choice.
void LayoutSearchTypePanel(TfrmMain& f) {
    TPanel* p = f.searchType.pnSearchType;
    p->SetColor(kFormBackground);
    const int w = p->Width();
    // Held as a double because the vertical gaps below are fractions of it; Trunc turns each
    // finished sum back into whole pixels.
    const double panelHeight = p->Height();
    // The centred heading sets the left edge for the three choice pictures, so it is placed before
    // they read its Left.
    f.searchType.lbSearchForm->SetLeft((w - f.searchType.lbSearchForm->Width()) / 2);
    f.searchType.imAuto->SetLeft(f.searchType.lbSearchForm->Left());
    f.searchType.imManual->SetLeft(f.searchType.lbSearchForm->Left());
    f.searchType.imDoNotAsk->SetLeft(f.searchType.lbSearchForm->Left());
    f.searchType.lbAuto->SetLeft(f.searchType.imAuto->Right() + 10);
    f.searchType.lbManual->SetLeft(f.searchType.imManual->Right() + 10);
    f.searchType.lbDoNotAsk->SetLeft(f.searchType.imDoNotAsk->Right() + 10);
    // imNext and imNext2 form one button: the pair is centred by its joint width, and the second
    // picture starts where the first ends.
    f.searchType.imNext->SetLeft(
        (w - f.searchType.imNext->Width() - f.searchType.imNext2->Width()) / 2);
    f.searchType.imNext2->SetLeft(f.searchType.imNext->Right());
    CentreH(f.searchType.lbNext, f.searchType.imNext);

    // The first top is half of what remains after the heights and gaps listed here. With a panel
    // of 600, a heading of 30, Next at 37 and three labels of 20, that is (600 - 30 - 120 - 54 -
    // 37 - 60) * 0.5 = 149.5, cut to 149. Everything below hangs on this value, as each later top
    // is derived from the one before it.
    f.searchType.lbSearchForm->SetTop(Trunc(
        (panelHeight - f.searchType.lbSearchForm->Height() - 2 * 0.1 * panelHeight -
         2 * 0.045 * panelHeight - f.searchType.imNext->Height() - f.searchType.lbAuto->Height() -
         f.searchType.lbManual->Height() - f.searchType.lbDoNotAsk->Height()) *
        0.5));
    // Here the label leads and its picture takes the label's top. With the numbers above the label
    // lands at 149 + 30 + 60 = 239, and the manual choice at 239 + 27 + 20 = 286.
    f.searchType.lbAuto->SetTop(Trunc(f.searchType.lbSearchForm->Bottom() + 0.1 * panelHeight));
    f.searchType.imAuto->SetTop(f.searchType.lbAuto->Top());
    f.searchType.lbManual->SetTop(
        Trunc(f.searchType.lbAuto->Top() + 0.045 * panelHeight + f.searchType.lbAuto->Height()));
    f.searchType.imManual->SetTop(f.searchType.lbManual->Top());
    // In this row the picture leads and the label follows. For a picture 27 high the top is 286 +
    // 120 + 27 = 433, a wider step than between the two radio rows.
    f.searchType.imDoNotAsk->SetTop(Trunc(f.searchType.lbManual->Top() + 0.2 * panelHeight +
                                          f.searchType.imDoNotAsk->Height()));
    // This has to come before Next is placed, because Next's top is computed from this label's
    // top.
    CentreV(f.searchType.lbDoNotAsk, f.searchType.imDoNotAsk);
    f.searchType.imNext->SetTop(Trunc(f.searchType.lbDoNotAsk->Top() + 0.1 * panelHeight +
                                      f.searchType.lbDoNotAsk->Height() - 20));
    f.searchType.imNext2->SetTop(f.searchType.imNext->Top());
    f.searchType.imNext2->SetHeight(f.searchType.imNext->Height());
    CentreV(f.searchType.lbNext, f.searchType.imNext);
}

// Step 3: the manual search.
void LayoutManualSearchPanel(TfrmMain& f) {
    TPanel* p = f.manual.pnManualSearch;
    p->SetColor(kFormBackground);
    const int w = p->Width();
    const double panelHeight = p->Height();
    // For a panel height of 600 the two gaps are 13.8 and 27 pixels. They stay fractional and are
    // cut only once per position.
    const double gap = 0.023 * panelHeight;
    const double wideGap = 0.045 * panelHeight;

    // Find is the horizontal anchor of this panel: the inputs end or start by its edges and the
    // other buttons and labels begin at its left edge, so it has to be placed first.
    f.manual.imFind->SetLeft((w - f.manual.imFind->Width()) / 2);
    CentreH(f.manual.lbManualFind, f.manual.imFind);
    f.manual.edManualLogicNumber->SetWidth(33);
    // The port list ends flush with Find's right edge, so its width must be final here. The number
    // edit then starts at the same left edge as the list.
    f.manual.cbManualCOMPort->SetLeft(f.manual.imFind->Right() - f.manual.cbManualCOMPort->Width());
    f.manual.edManualLogicNumber->SetLeft(f.manual.cbManualCOMPort->Left());
    for (TControl* c : {static_cast<TControl*>(f.manual.lbManualLogicNumber),
                        static_cast<TControl*>(f.manual.lbManualCOMPort),
                        static_cast<TControl*>(f.manual.imSetupWizzard),
                        static_cast<TControl*>(f.manual.imManualBack),
                        static_cast<TControl*>(f.manual.imManualNext),
                        static_cast<TControl*>(f.manual.lbManualDetectSensor),
                        static_cast<TControl*>(f.manual.lbManualFound)})
        c->SetLeft(f.manual.imFind->Left());
    f.manual.imManualBack2->SetLeft(f.manual.imManualBack->Right());
    CentreH(f.manual.lbSetupWizzard, f.manual.imSetupWizzard);
    // The Back caption is centred on the second picture only, not on the pair, and so needs
    // imManualBack2 in place.
    CentreH(f.manual.lbManualBack, f.manual.imManualBack2);
    CentreH(f.manual.lbManualNext, f.manual.imManualNext);

    // Back is the topmost control, and its top is half of the height left over once the controls
    // and gaps listed here are subtracted. A control added to the column needs its height and gap
    // in this sum as well as a position below.
    f.manual.imManualBack->SetTop(
        Trunc((panelHeight - f.manual.cbManualCOMPort->Height() - gap -
               f.manual.edManualLogicNumber->Height() - gap - f.manual.imFind->Height() - wideGap -
               f.manual.imSetupWizzard->Height() - wideGap - f.manual.imManualBack->Height() -
               f.manual.lbManualDetectSensor->Height() - gap - f.manual.lbManualFound->Height() -
               f.manual.imManualNext->Height() - gap - wideGap) *
              0.5));
    f.manual.imManualBack2->SetTop(f.manual.imManualBack->Top());
    CentreV(f.manual.lbManualBack, f.manual.imManualBack);
    // From here down each top reads the Bottom of the control above, so these lines have to stay
    // in the order of the column.
    f.manual.cbManualCOMPort->SetTop(Trunc(f.manual.imManualBack->Bottom() + wideGap));
    f.manual.edManualLogicNumber->SetTop(Trunc(f.manual.cbManualCOMPort->Bottom() + gap));
    f.manual.imFind->SetTop(Trunc(f.manual.edManualLogicNumber->Bottom() + gap));
    f.manual.lbManualFound->SetTop(Trunc(f.manual.imFind->Bottom() + gap));
    // Both result labels occupy the same place, left edge included.
    f.manual.lbManualDetectSensor->SetTop(f.manual.lbManualFound->Top());
    // With a panel height of 600 this leaves 54 + 35 = 89 pixels below the result labels.
    // LayoutAutoSearchPanel reads this top and that of imManualNext, so moving them moves the
    // automatic screen's buttons too.
    f.manual.imSetupWizzard->SetTop(
        Trunc(f.manual.lbManualDetectSensor->Bottom() + 0.09 * panelHeight + 35));
    f.manual.imManualNext->SetTop(Trunc(f.manual.imSetupWizzard->Bottom() + gap));
    // Captions are centred last, since CentreV needs the final top of the control each belongs to.
    CentreV(f.manual.lbManualCOMPort, f.manual.cbManualCOMPort);
    CentreV(f.manual.lbManualLogicNumber, f.manual.edManualLogicNumber);
    CentreV(f.manual.lbManualFind, f.manual.imFind);
    CentreV(f.manual.lbSetupWizzard, f.manual.imSetupWizzard);
    CentreV(f.manual.lbManualNext, f.manual.imManualNext);
}

// Step 9: the automatic search.
void LayoutAutoSearchPanel(TfrmMain& f) {
    TPanel* p = f.autoSearchScreen.pnAutoSearch;
    p->SetColor(kFormBackground);
    const int w = p->Width();
    // The Back picture's height is the unit for the upper part of this panel: the bar's height and
    // the gaps are multiples of it, not of the panel height as on the other two screens.
    const double h = f.autoSearchScreen.imAutoBack->Height();

    // The bar's height is set before its Bottom is used to place lbAutoFound.
    f.autoSearchScreen.pbAutoSearch->SetHeight(static_cast<int>(h));
    f.autoSearchScreen.imAutoBack->SetTop(static_cast<int>(h));
    CentreV(f.autoSearchScreen.lbAutoBack, f.autoSearchScreen.imAutoBack);
    f.autoSearchScreen.imAutoBack2->SetTop(f.autoSearchScreen.imAutoBack->Top());
    // With h = 37, Back sits at 37 and this label at 37 + 48.1, cut to 85. If the label is 20
    // high, the bar follows at 105 + 11.1, cut to 116.
    f.autoSearchScreen.lbAutoSearch->SetTop(Trunc(f.autoSearchScreen.imAutoBack->Top() + 1.3 * h));
    f.autoSearchScreen.pbAutoSearch->SetTop(
        Trunc(f.autoSearchScreen.lbAutoSearch->Bottom() + 0.3 * h));
    f.autoSearchScreen.lbAutoFound->SetTop(
        Trunc(f.autoSearchScreen.pbAutoSearch->Bottom() + 0.6 * h));
    f.autoSearchScreen.imAutoStop->SetTop(
        Trunc(f.autoSearchScreen.lbAutoFound->Bottom() + 0.6 * h));
    CentreV(f.autoSearchScreen.lbAutoStop, f.autoSearchScreen.imAutoStop);
    // These two tops come from the manual panel, so LayoutManualSearchPanel must have run first;
    // the buttons then keep their height on the window when the screens change.
    f.autoSearchScreen.imAutoSetupWizzard->SetTop(f.manual.imSetupWizzard->Top());
    f.autoSearchScreen.imAutoNext->SetTop(f.manual.imManualNext->Top());
    CentreV(f.autoSearchScreen.lbAutoSetupWizzard, f.autoSearchScreen.imAutoSetupWizzard);
    CentreV(f.autoSearchScreen.lbAutoNext, f.autoSearchScreen.imAutoNext);
    // The list spans from 20 below the top of lbAutoSearch down to Stop, over the area of the
    // progress bar and lbAutoFound. Its height therefore needs imAutoStop's final top.
    f.autoSearchScreen.lbAutoSpisok->SetTop(f.autoSearchScreen.lbAutoSearch->Top() + 20);
    f.autoSearchScreen.lbAutoSpisok->SetHeight(f.autoSearchScreen.imAutoStop->Top() -
                                               f.autoSearchScreen.lbAutoSpisok->Top());

    // Next is the horizontal anchor here, as Find is on the manual panel.
    f.autoSearchScreen.imAutoNext->SetLeft((w - f.autoSearchScreen.imAutoNext->Width()) / 2);
    CentreH(f.autoSearchScreen.lbAutoNext, f.autoSearchScreen.imAutoNext);
    for (TControl* c : {static_cast<TControl*>(f.autoSearchScreen.imAutoSetupWizzard),
                        static_cast<TControl*>(f.autoSearchScreen.imAutoStop),
                        static_cast<TControl*>(f.autoSearchScreen.lbAutoSearch),
                        static_cast<TControl*>(f.autoSearchScreen.lbAutoFound),
                        static_cast<TControl*>(f.autoSearchScreen.imAutoBack),
                        static_cast<TControl*>(f.autoSearchScreen.lbAutoSpisok)})
        c->SetLeft(f.autoSearchScreen.imAutoNext->Left());
    f.autoSearchScreen.pbAutoSearch->SetLeft((w - f.autoSearchScreen.imAutoNext->Width()) / 2);
    f.autoSearchScreen.imAutoBack2->SetLeft(f.autoSearchScreen.imAutoBack->Right());
    CentreH(f.autoSearchScreen.lbAutoBack, f.autoSearchScreen.imAutoBack2);
    CentreH(f.autoSearchScreen.lbAutoSetupWizzard, f.autoSearchScreen.imAutoSetupWizzard);
    CentreH(f.autoSearchScreen.lbAutoStop, f.autoSearchScreen.imAutoStop);
    f.autoSearchScreen.lbAutoSpisok->SetWidth(f.autoSearchScreen.imAutoNext->Width());
    f.autoSearchScreen.imAutoSetupWizzard->SetWidth(f.autoSearchScreen.imAutoNext->Width());
    // Runs after Next has its final left edge and width, because it centres the list on them; it
    // replaces the left edge and width given to the list above.
    WidenFoundList(f, w);

    f.autoSearchScreen.imAutoBack2->SetHeight(f.autoSearchScreen.imAutoBack->Height());
    // The manual screen's second Back picture gets its height in this step, not in step 3.
    f.manual.imManualBack2->SetHeight(f.manual.imManualBack->Height());
}

} // namespace ui
