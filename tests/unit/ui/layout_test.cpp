// The main window's layout against its formulas, with the widths the real fonts give.
#include "support/UiFixture.h"

#include "ui/shell/MainWindowLayout.h"

#include "core/Language.h"

#include <QFontMetrics>
#include <QWidget>
#include <cstdlib>
#include <map>

using namespace ui;

namespace {

// Compares the main window's control positions with the formulas they should follow, once per
// language because caption widths change with the text. Expected values are mostly built from the
// actual edges of neighbouring controls, so a column or row is checked link by link. Bounds checks
// are added where a formula could hold and still put a control outside its panel. A second group
// of tests replaces captions, runs LayoutMainWindow again and reads how the labels were fitted.
// The helpers use raw control coordinates, so the two controls given to a centring helper must
// share a parent.
int Right(const TControl* c) {
    return c->Left() + c->Width();
}
int Bottom(const TControl* c) {
    return c->Top() + c->Height();
}
// The difference is halved as an integer, truncated toward zero: a label 60 wide on a button at 20
// with width 143 is expected at 20 + 83 / 2 = 61. A label wider than the button gives a negative
// offset and starts to the left of it.
int CentredH(const TControl* l, const TControl* on) {
    return on->Left() + (on->Width() - l->Width()) / 2;
}
int CentredV(const TControl* l, const TControl* on) {
    return on->Top() + (on->Height() - l->Height()) / 2;
}

class LayoutTest : public UiTest, public ::testing::WithParamInterface<int> {
protected:
    // The test parameter becomes the language in the settings text the fixture starts from, so
    // parameter 2 gives Type=2 under [Lang]. It has to be in place before the window exists,
    // because the captions decide many of the widths.
    std::string InitialSettings() const override {
        return "[Lang]\nType=" + std::to_string(GetParam()) + "\n";
    }

    // Every widget's geometry, font size and flags, to compare two runs.
    std::map<std::string, std::string> Snapshot() const {
        // The object name is the key, so widgets that share a name, or have none, leave a single
        // entry, that of the last one visited. Geometry is relative to the parent: moving a panel
        // changes the panel's own entry and not those of its children.
        std::map<std::string, std::string> s;
        for (QWidget* w : main->findChildren<QWidget*>()) {
            const QRect r = w->geometry();
            // An entry reads like "10,20,143,37 19": x, y, width, height, then the font size. Qt
            // gives -1 as the pixel size of a font that was sized in points.
            s[w->objectName().toStdString()] = std::to_string(r.x()) + "," + std::to_string(r.y()) +
                                               "," + std::to_string(r.width()) + "," +
                                               std::to_string(r.height()) + " " +
                                               std::to_string(w->font().pixelSize());
        }
        return s;
    }
};

TEST_P(LayoutTest, SearchTypePanel) {
    TfrmMain& f = *main;
    EXPECT_EQ(f.searchType.lbSearchForm->Caption(), Texts().LangText()[1]);
    // The height is kept as a double so that the fractions of it below are summed exactly as the
    // formula has them and cut to a pixel once, at the end of each expression.
    const double H = f.searchType.pnSearchType->Height();
    const int w = f.searchType.pnSearchType->Width();
    EXPECT_EQ(f.searchType.lbSearchForm->Left(), (w - f.searchType.lbSearchForm->Width()) / 2);
    // The option pictures take the heading's left edge, so a wider heading in another language
    // moves them to the left with it.
    for (TImage* i : {f.searchType.imAuto, f.searchType.imManual, f.searchType.imDoNotAsk})
        EXPECT_EQ(i->Left(), f.searchType.lbSearchForm->Left());
    EXPECT_EQ(f.searchType.lbAuto->Left(), Right(f.searchType.imAuto) + 10);
    EXPECT_EQ(f.searchType.lbDoNotAsk->Left(), Right(f.searchType.imDoNotAsk) + 10);
    // The two Next pictures form one strip, 143 + 37 = 180 wide, and the strip is centred rather
    // than its first picture. In a panel 500 wide it starts at 160, and the second picture follows
    // without a gap.
    EXPECT_EQ(f.searchType.imNext->Left(), (w - 143 - 37) / 2);
    EXPECT_EQ(f.searchType.imNext2->Left(), Right(f.searchType.imNext));
    EXPECT_EQ(f.searchType.lbNext->Left(), CentredH(f.searchType.lbNext, f.searchType.imNext));

    // Half of the height left over once the captions, the gaps and a 37-pixel button are taken
    // off. With H at 400, a heading of 30 and three captions of 20, that is (400 - 30 - 80 - 36 -
    // 37 - 60) / 2 = 78.5, so the heading starts at 78.
    const int top =
        static_cast<int>((H - f.searchType.lbSearchForm->Height() - 2 * 0.1 * H - 2 * 0.045 * H -
                          37 - f.searchType.lbAuto->Height() - f.searchType.lbManual->Height() -
                          f.searchType.lbDoNotAsk->Height()) *
                         0.5);
    EXPECT_EQ(f.searchType.lbSearchForm->Top(), top);
    // From here down each position is worked out from the real, already truncated position above
    // it. Formulas based on H alone would drift from the layout by a pixel where several fractions
    // add up.
    EXPECT_EQ(f.searchType.lbAuto->Top(),
              static_cast<int>(Bottom(f.searchType.lbSearchForm) + 0.1 * H));
    EXPECT_EQ(f.searchType.imAuto->Top(), f.searchType.lbAuto->Top());
    EXPECT_EQ(
        f.searchType.lbManual->Top(),
        static_cast<int>(f.searchType.lbAuto->Top() + 0.045 * H + f.searchType.lbAuto->Height()));
    // This row is placed the other way round from the first one: the picture comes first, measured
    // from the top of the manual caption and not its bottom, and the caption is then centred on
    // the picture. In the first row the picture takes the caption's top.
    EXPECT_EQ(f.searchType.imDoNotAsk->Top(),
              static_cast<int>(f.searchType.lbManual->Top() + 0.2 * H + 27));
    EXPECT_EQ(f.searchType.lbDoNotAsk->Top(),
              CentredV(f.searchType.lbDoNotAsk, f.searchType.imDoNotAsk));
    EXPECT_EQ(f.searchType.imNext->Top(),
              static_cast<int>(f.searchType.lbDoNotAsk->Top() + 0.1 * H +
                               f.searchType.lbDoNotAsk->Height() - 20));
    EXPECT_EQ(f.searchType.imNext2->Top(), f.searchType.imNext->Top());
    EXPECT_EQ(f.searchType.lbNext->Top(), CentredV(f.searchType.lbNext, f.searchType.imNext));
    // Everything inside the panel.
    EXPECT_LE(Bottom(f.searchType.imNext), f.searchType.pnSearchType->Height());
    // A heading wider than the panel would still satisfy the centring formula, with a negative
    // left edge, so the edge is checked by itself.
    EXPECT_GE(f.searchType.lbSearchForm->Left(), 0);
    // The panel centred in the window.
    EXPECT_EQ(f.searchType.pnSearchType->Left(), (f.Width() - w) / 2);
    EXPECT_EQ(f.searchType.pnSearchType->Top(),
              (f.Height() - f.searchType.pnSearchType->Height()) / 2);
}

TEST_P(LayoutTest, SearchPanels) {
    TfrmMain& f = *main;
    const double H = f.manual.pnManualSearch->Height();
    // The two vertical gaps of this panel: the larger one separates the Back row from the inputs,
    // the smaller one the rows below it. With H at 500 they are 22.5 and 11.5, and the fraction is
    // dropped only after the gap is added to an edge.
    const double g = 0.023 * H, G = 0.045 * H;
    EXPECT_EQ(f.manual.imFind->Left(), (f.manual.pnManualSearch->Width() - 143) / 2);
    // The port box ends where the Find button ends, and the number box starts where the port box
    // starts, so the inputs depend on the centred button and not on the width of their captions.
    EXPECT_EQ(Right(f.manual.cbManualCOMPort), Right(f.manual.imFind));
    EXPECT_EQ(f.manual.edManualLogicNumber->Left(), f.manual.cbManualCOMPort->Left());
    EXPECT_EQ(f.manual.edManualLogicNumber->Width(), 33);
    EXPECT_EQ(f.manual.imManualBack2->Left(), Right(f.manual.imManualBack));
    // The Back caption belongs to the second picture horizontally but takes its height from the
    // first, so the two pictures have to stay in one row for it to look centred.
    EXPECT_EQ(f.manual.lbManualBack->Left(),
              CentredH(f.manual.lbManualBack, f.manual.imManualBack2));
    EXPECT_EQ(f.manual.lbManualBack->Top(), CentredV(f.manual.lbManualBack, f.manual.imManualBack));
    EXPECT_EQ(f.manual.cbManualCOMPort->Top(), static_cast<int>(Bottom(f.manual.imManualBack) + G));
    EXPECT_EQ(f.manual.edManualLogicNumber->Top(),
              static_cast<int>(Bottom(f.manual.cbManualCOMPort) + g));
    EXPECT_EQ(f.manual.imFind->Top(), static_cast<int>(Bottom(f.manual.edManualLogicNumber) + g));
    EXPECT_EQ(f.manual.lbManualFound->Top(), static_cast<int>(Bottom(f.manual.imFind) + g));
    // The wizard button is set off by a wider gap than the other rows: with H at 500 it is 45 + 35
    // = 80 pixels below the caption above it.
    EXPECT_EQ(f.manual.imSetupWizzard->Top(),
              static_cast<int>(Bottom(f.manual.lbManualDetectSensor) + 0.09 * H + 35));
    EXPECT_EQ(f.manual.imManualNext->Top(), static_cast<int>(Bottom(f.manual.imSetupWizzard) + g));
    EXPECT_EQ(f.manual.lbManualLogicNumber->Top(),
              CentredV(f.manual.lbManualLogicNumber, f.manual.edManualLogicNumber));
    // The tops are a running sum down the panel, so a taller font pushes the last button down. The
    // sum can be right at every step and still run out of the panel.
    EXPECT_LE(Bottom(f.manual.imManualNext), f.manual.pnManualSearch->Height());
    // The input captions end before their inputs begin.
    EXPECT_LE(Right(f.manual.lbManualCOMPort), f.manual.cbManualCOMPort->Left());
    EXPECT_LE(Right(f.manual.lbManualLogicNumber), f.manual.edManualLogicNumber->Left());

    // This screen measures its gaps in heights of the Back picture instead of fractions of the
    // panel. With h at 37 the first caption is at 37 + 48.1, cut to 85.
    const double h = f.autoSearchScreen.imAutoBack->Height();
    EXPECT_EQ(f.autoSearchScreen.pbAutoSearch->Height(), 37);
    EXPECT_EQ(f.autoSearchScreen.imAutoBack->Top(), 37);
    EXPECT_EQ(f.autoSearchScreen.lbAutoSearch->Top(), static_cast<int>(37 + 1.3 * h));
    EXPECT_EQ(f.autoSearchScreen.pbAutoSearch->Top(),
              static_cast<int>(Bottom(f.autoSearchScreen.lbAutoSearch) + 0.3 * h));
    EXPECT_EQ(f.autoSearchScreen.lbAutoFound->Top(),
              static_cast<int>(Bottom(f.autoSearchScreen.pbAutoSearch) + 0.6 * h));
    EXPECT_EQ(f.autoSearchScreen.imAutoStop->Top(),
              static_cast<int>(Bottom(f.autoSearchScreen.lbAutoFound) + 0.6 * h));
    // The wizard and Next buttons take their tops from the manual panel. Together with the equal
    // panel positions checked at the end, this keeps them at the same height when the user moves
    // between the two screens.
    EXPECT_EQ(f.autoSearchScreen.imAutoSetupWizzard->Top(), f.manual.imSetupWizzard->Top());
    EXPECT_EQ(f.autoSearchScreen.imAutoNext->Top(), f.manual.imManualNext->Top());
    // The found list is tied at both ends, 20 pixels below the top of the search caption and at
    // the top of the Stop button, so its height follows from the rows between them.
    EXPECT_EQ(f.autoSearchScreen.lbAutoSpisok->Top(), f.autoSearchScreen.lbAutoSearch->Top() + 20);
    EXPECT_EQ(Bottom(f.autoSearchScreen.lbAutoSpisok), f.autoSearchScreen.imAutoStop->Top());
    // The list type is written out because a braced list holding different pointer types has no
    // type that the loop could deduce.
    for (TControl* c : std::initializer_list<TControl*>{
             f.autoSearchScreen.imAutoSetupWizzard, f.autoSearchScreen.imAutoStop,
             f.autoSearchScreen.lbAutoSearch, f.autoSearchScreen.imAutoBack})
        EXPECT_EQ(c->Left(), f.autoSearchScreen.imAutoNext->Left());
    // The found list keeps Next's centre but is wide enough to show whole entries.
    EXPECT_GE(f.autoSearchScreen.lbAutoSpisok->Width(), f.autoSearchScreen.imAutoNext->Width());
    // Twice the left edge plus the width is twice the centre, which avoids halves. A button at 100
    // with width 143 gives 343 and a list at 70 with width 202 gives 342; the difference of 1 is
    // half a pixel, as close as an odd and an even width can get.
    EXPECT_LE(
        std::abs(
            2 * f.autoSearchScreen.lbAutoSpisok->Left() + f.autoSearchScreen.lbAutoSpisok->Width() -
            (2 * f.autoSearchScreen.imAutoNext->Left() + f.autoSearchScreen.imAutoNext->Width())),
        1);
    EXPECT_GE(f.autoSearchScreen.lbAutoSpisok->Left(), 0);
    EXPECT_LE(Right(f.autoSearchScreen.lbAutoSpisok), f.autoSearchScreen.pnAutoSearch->Width());
    // The entry is measured in the list's own font and must leave more than 8 pixels of its width
    // free. Part of the text comes from the language tables, so the result differs between the
    // three runs.
    QFontMetrics listFont(f.autoSearchScreen.lbAutoSpisok->Widget()->font());
    const std::string longest =
        "COM100 " + Texts().modelName(24) + " " + Texts().LangText()[69] + "- 31";
    EXPECT_LT(listFont.horizontalAdvance(QString::fromStdString(longest)),
              f.autoSearchScreen.lbAutoSpisok->Width() - 8)
        << longest;
    EXPECT_EQ(f.autoSearchScreen.lbAutoBack->Left(),
              CentredH(f.autoSearchScreen.lbAutoBack, f.autoSearchScreen.imAutoBack2));
    EXPECT_EQ(f.autoSearchScreen.lbAutoBack->Top(),
              CentredV(f.autoSearchScreen.lbAutoBack, f.autoSearchScreen.imAutoBack));
    EXPECT_EQ(f.autoSearchScreen.pnAutoSearch->Left(), f.manual.pnManualSearch->Left());
    EXPECT_EQ(f.autoSearchScreen.pnAutoSearch->Top(), f.manual.pnManualSearch->Top());
}

TEST_P(LayoutTest, WorkingScreen) {
    TfrmMain& f = *main;
    // The right column ends at 1092 and the zone panel fills what is left of it, so a change to
    // the column's width moves all twelve zone columns.
    EXPECT_EQ(f.working.pnRight->Left(), 1092 - f.working.pnRight->Width());
    EXPECT_EQ(f.working.pnZones->Width(), f.working.pnRight->Left());
    EXPECT_EQ(f.working.pnZones->Top(), f.working.pnTop->Height());
    EXPECT_EQ(f.working.imBevel2->Top(), f.working.pnZones->Height() - 27);
    EXPECT_EQ(f.working.imBevel3->Top(), f.working.pnZones->Height() - 28);

    // Twelve frames of 29 and eleven gaps of 32 make 348 + 352 = 700 pixels. In a panel 900 wide
    // the first frame starts at 100.
    EXPECT_EQ(f.working.shZoneN_1[0]->Left(), (f.working.pnZones->Width() - 12 * 29 - 352) / 2);
    // Centred: the last column ends as far from the right edge as the first starts from the left.
    EXPECT_LE(std::abs((f.working.pnZones->Width() - Right(f.working.shZoneN_1[11])) -
                       f.working.shZoneN_1[0]->Left()),
              2);
    for (int i = 1; i < 12; ++i)
        EXPECT_EQ(f.working.shZoneN_1[i]->Left(), Right(f.working.shZoneN_1[i - 1]) + 32);
    EXPECT_LE(Right(f.working.shZoneN_1[11]), f.working.pnZones->Width())
        << "the last column leaves pnZones";
    // The percent caption, frame, zone caption and zone picture are centred as one stack above the
    // bevel. The 25 is the sum of the gaps checked in the loop, 10 + 10 + 5. With the bevel at 500
    // and both captions 20 high, the stack starts at (500 - 20 - 320 - 20 - 27 - 25) / 2 = 44.
    const int percentTop = (f.working.imBevel2->Top() - f.working.lbPercentN[0]->Height() - 320 -
                            f.working.lbZoneN[0]->Height() - 27 - 25) /
                           2;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i + 1);
        const TShape* frame = f.working.shZoneN_1[i];
        EXPECT_EQ(frame->Top(), percentTop + f.working.lbPercentN[0]->Height() + 10);
        EXPECT_EQ(f.working.imSenseN[i]->Width(), frame->Width());
        EXPECT_EQ(f.working.imTresN[i]->Left(), frame->Left());
        EXPECT_EQ(f.working.lbPercentN[i]->Top(), percentTop);
        // Gives the same pixel as CentredH although the subtraction is turned round, because
        // integer division truncates toward zero for both signs: a label of 40 on a frame of 29 is
        // moved left by 11 / 2 = 5.
        EXPECT_EQ(f.working.lbPercentN[i]->Left(),
                  frame->Left() - (f.working.lbPercentN[i]->Width() - frame->Width()) / 2);
        // The number changes width with its digits, so the sign is placed from the number's right
        // edge. The first column has no gap there, the other eleven have 3 pixels.
        EXPECT_EQ(f.working.lbPercent_N[i]->Left(),
                  Right(f.working.lbPercentN[i]) + (i == 0 ? 0 : 3));
        // Column 0 is the reference for the whole row, here and for the zone captions and
        // pictures, so one column with a different height cannot shift its own items out of line.
        EXPECT_EQ(Bottom(f.working.lbPercent_N[i]), Bottom(f.working.lbPercentN[0]));
        EXPECT_EQ(f.working.lbZoneN[i]->Top(), Bottom(f.working.shZoneN_1[0]) + 10);
        EXPECT_EQ(f.working.lbZoneN[i]->Left(),
                  CentredH(f.working.lbZoneN[i], f.working.imZoneN[i]));
        EXPECT_EQ(f.working.imZoneN[i]->Top(), Bottom(f.working.lbZoneN[0]) + 5);
    }

    // The text is centred in a 27-pixel strip that begins 3 pixels below the bevel's top: a
    // caption 19 high sits 3 + 4 = 7 pixels below it.
    EXPECT_EQ(f.working.lbStatus->Top(),
              f.working.imBevel3->Top() + 3 + (27 - f.working.lbStatus->Height()) / 2);
    // The status line is chained from left to right, so a longer status text pushes the picture
    // and caption after it along instead of being covered by them.
    EXPECT_EQ(f.working.imTres13->Left(), Right(f.working.lbStatus) + 10);
    EXPECT_EQ(f.working.lbTres13->Left(), Right(f.working.imTres13) + 2);
    EXPECT_EQ(f.working.lbPercent13->Left(), Right(f.working.lbSens13) + 10);
    EXPECT_EQ(f.working.imSens13->Top(), CentredV(f.working.imSens13, f.working.lbSens13));
    // The address is fixed by its right edge, 5 pixels from the column's end. If the text is too
    // wide the left edge gives way, which is why that edge is checked below.
    EXPECT_EQ(Right(f.working.lbSite), f.working.pnRight->Width() - 5);
    EXPECT_EQ(f.working.lbSite->Top(), f.working.lbStatus->Top());
    EXPECT_GE(f.working.lbSite->Left(), 0) << "the web address is wider than the right column";
}

TEST_P(LayoutTest, RightColumnAndWizardStrip) {
    TfrmMain& f = *main;
    const int W = f.working.pnRight->Width();
    EXPECT_EQ(f.working.lbLogicNumber->Top(), 24);
    EXPECT_EQ(f.working.lbLogicNumber2->Top(), Bottom(f.working.lbLogicNumber) + 5);
    EXPECT_EQ(f.working.lbLogicNumber2->Left(), (W - f.working.lbLogicNumber2->Width()) / 2);
    EXPECT_EQ(f.working.imSelect->Top(), Bottom(f.working.lbLogicNumber2) + 20);
    EXPECT_EQ(f.working.imSetting->Top(), Bottom(f.working.imSelect) + 20);
    EXPECT_EQ(f.working.imOptions->Top(), Bottom(f.working.imSetting) + 20);
    // The editing buttons use the same places as the normal ones: New number over Select, Save
    // over Setting, Cancel over Options. Default has a fourth place of its own, so moving one
    // button of a pair requires moving the other.
    EXPECT_EQ(f.working.imNewNumber->Top(), f.working.imSelect->Top());
    EXPECT_EQ(f.working.imSaveSetting->Top(), f.working.imSetting->Top());
    EXPECT_EQ(f.working.imCancel->Top(), f.working.imOptions->Top());
    EXPECT_EQ(f.working.imDefault->Top(), Bottom(f.working.imCancel) + 20);
    const std::pair<TLabel*, TImage*> captions[] = {
        {f.working.lbSetting, f.working.imSetting},
        {f.working.lbOptions, f.working.imOptions},
        {f.working.lbSelect, f.working.imSelect},
        {f.working.lbNewNumber, f.working.imNewNumber},
        {f.working.lbSaveSetting, f.working.imSaveSetting},
        {f.working.lbCancel, f.working.imCancel},
        {f.working.lbDefault, f.working.imDefault}};
    for (auto [label, button] : captions) {
        SCOPED_TRACE(label->Name());
        EXPECT_EQ(button->Left(), (W - button->Width()) / 2);
        EXPECT_EQ(label->Left(), CentredH(label, button));
        EXPECT_EQ(label->Top(), CentredV(label, button));
        // The visible 143-pixel picture, shown centred, lies inside the column.
        EXPECT_GE(button->Left() + (button->Width() - button->PictureWidth()) / 2, 0);
        // The control may be wider than its picture and hang over the column. At -5 with width
        // 163, a picture of 143 is seen from 5 to 148, and those are the edges that must lie
        // within W.
        EXPECT_LE(button->Left() + (button->Width() + button->PictureWidth()) / 2, W);
    }
    // The shipped captions are all one line at 19 pixels.
    EXPECT_EQ(f.working.lbSelect->Font().Height(), 19);
    EXPECT_TRUE(f.working.lbCancel->AutoSize());
    EXPECT_FALSE(f.working.lbCancel->WordWrap());

    // The button strip and the right column's buttons have different parents, so the column's left
    // edge is added to compare them in window coordinates.
    EXPECT_EQ(f.wizardScreen.pnWizzardButton->Left(),
              f.working.pnRight->Left() + f.working.imNewNumber->Left());
    EXPECT_EQ(f.wizardScreen.pnWizzardButton->Top(), f.working.pnRight->Height() - 40);
    EXPECT_LE(Right(f.wizardScreen.pnWizzardButton), 1092);
    EXPECT_EQ(f.working.lbState->Top(),
              (f.working.shState->Height() - f.working.lbState->Height()) / 2);
}

TEST_P(LayoutTest, SecondRunChangesNothing) {
    const auto first = Snapshot();
    // A step that adjusts a control relative to its own last position or size would move it again
    // here. The layout has to give the same result from its own output, because it is run again
    // after captions change.
    LayoutMainWindow(*main);
    EXPECT_EQ(Snapshot(), first);
}

// The parameter reaches InitialSettings; the lambda turns it into the test's name, which Google
// Test requires to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Languages, LayoutTest, ::testing::Values(1, 2, 3), [](const auto& info) {
    return std::string(info.param == 1 ? "English" : info.param == 2 ? "German" : "French");
});

class CaptionFitTest : public UiTest {};

TEST_F(CaptionFitTest, LongCaptionsWrapOrShrinkAndShortOnesComeBack) {
    TfrmMain& f = *main;
    const std::string longText = "Cancel all the changes made";
    // Read before the captions change, because the layout wraps this label later. The wrapped
    // heights and the return to one line are both compared with this value.
    const int lineHeight = f.working.lbCancel->Height(); // one auto-sized line at 19 pixels
    f.working.lbCancel->SetCaption(longText);
    f.working.lbDefault->SetCaption(longText);
    f.working.lbSelect->SetCaption(longText);
    // Wider than the picture at 19 pixels, narrow enough at a smaller font.
    const std::string newNumberText = "Set a new number";
    f.working.lbNewNumber->SetCaption(newNumberText);
    {
        // Only meaningful if the caption really is wider than the thresholds at 19 pixels.
        TLabel probe(f.working.pnRight, "probe");
        probe.Font().SetHeight(19);
        probe.SetCaption(longText);
        // 150 is the largest width limit among the long captions, so passing it takes them over
        // the limit of 140 too. A failure stops the test, as the expectations below would mean
        // nothing with narrower fonts.
        ASSERT_GT(probe.Width(), 150);
        probe.SetCaption(newNumberText);
        ASSERT_GT(probe.Width(), f.working.imNewNumber->PictureWidth());
    }
    // The second run starts from labels that are already wrapped or shrunk. It must measure the
    // captions at 19 pixels again: shrinking from the current font would take Select from 18 to
    // 17.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        LayoutMainWindow(f);
        EXPECT_EQ(f.working.lbCancel->Width(), 140);
        EXPECT_EQ(f.working.lbCancel->Height(), 2 * lineHeight);
        EXPECT_TRUE(f.working.lbCancel->WordWrap());
        EXPECT_FALSE(f.working.lbCancel->AutoSize());
        EXPECT_EQ(f.working.lbDefault->Width(), 120);
        EXPECT_EQ(f.working.lbDefault->Height(), 2 * lineHeight);
        EXPECT_EQ(f.working.lbSelect->Font().Height(), 18);
        // The new-number caption keeps one line and a smaller font that fits on the picture.
        EXPECT_LT(f.working.lbNewNumber->Font().Height(), 19);
        // The smaller font must leave 8 pixels of the picture free, so on a picture of 143 the
        // caption may be at most 135 wide.
        EXPECT_LE(f.working.lbNewNumber->Width(), f.working.imNewNumber->PictureWidth() - 8);
        EXPECT_FALSE(f.working.lbNewNumber->WordWrap());
        // Fitted captions stay centred on their buttons and inside the column.
        for (auto [label, button] : {std::pair{f.working.lbCancel, f.working.imCancel},
                                     std::pair{f.working.lbDefault, f.working.imDefault},
                                     std::pair{f.working.lbSelect, f.working.imSelect},
                                     std::pair{f.working.lbNewNumber, f.working.imNewNumber}}) {
            EXPECT_EQ(label->Left(), CentredH(label, button)) << label->Name();
            EXPECT_EQ(label->Top(), CentredV(label, button)) << label->Name();
        }
        EXPECT_GE(f.working.lbDefault->Left(), 0);
        EXPECT_LE(Right(f.working.lbCancel), f.working.pnRight->Width());
    }

    // A short caption has to undo each kind of fitting. A label left with its fixed width, word
    // wrap or smaller font would show "Stop" in the shape made for the long text.
    f.working.lbCancel->SetCaption("Stop");
    f.working.lbDefault->SetCaption("Stop");
    f.working.lbSelect->SetCaption("Stop");
    f.working.lbNewNumber->SetCaption("Stop");
    LayoutMainWindow(f);
    EXPECT_TRUE(f.working.lbCancel->AutoSize());
    EXPECT_FALSE(f.working.lbCancel->WordWrap());
    EXPECT_EQ(f.working.lbCancel->Height(), lineHeight);
    EXPECT_LT(f.working.lbCancel->Width(), 140);
    EXPECT_TRUE(f.working.lbDefault->AutoSize());
    EXPECT_EQ(f.working.lbDefault->Height(), lineHeight);
    EXPECT_EQ(f.working.lbSelect->Font().Height(), 19);
    EXPECT_EQ(f.working.lbNewNumber->Font().Height(), 19);
}

TEST_F(CaptionFitTest, ThresholdsSitAtTheirWidths) {
    // Captions just below and just above each threshold, found by growing a text.
    TfrmMain& f = *main;
    // Measures on a label of its own, so that the width does not depend on wrapping or a font size
    // the layout has left on the labels under test.
    auto widthAt19 = [&](const std::string& text) {
        TLabel probe(f.working.pnRight, "probe");
        probe.Font().SetHeight(19);
        probe.SetCaption(text);
        return probe.Width();
    };
    std::string text = "W";
    // Adds a narrow letter until the next one would go over 140. If "W" were 18 wide and "i" 5,
    // the text would end at 138, and the two letters added later would make it 148, past the
    // limit.
    while (widthAt19(text + "i") <= 140)
        text += "i";
    // Can fail only if a single "W" is already wider than 140, since the loop adds a letter only
    // when the result still fits.
    ASSERT_LE(widthAt19(text), 140);
    f.working.lbDefault->SetCaption(text);
    LayoutMainWindow(f);
    EXPECT_TRUE(f.working.lbDefault->AutoSize()) << widthAt19(text);
    f.working.lbDefault->SetCaption(text + "ii");
    LayoutMainWindow(f);
    EXPECT_FALSE(f.working.lbDefault->AutoSize()) << widthAt19(text + "ii");

    // The same text grows on to the second limit, which Select and Cancel share. Past 150 they
    // react differently: Select takes an 18-pixel font, Cancel gives up its automatic size.
    while (widthAt19(text + "i") <= 150)
        text += "i";
    f.working.lbSelect->SetCaption(text);
    f.working.lbCancel->SetCaption(text);
    LayoutMainWindow(f);
    EXPECT_EQ(f.working.lbSelect->Font().Height(), 19);
    EXPECT_TRUE(f.working.lbCancel->AutoSize());
    f.working.lbSelect->SetCaption(text + "ii");
    f.working.lbCancel->SetCaption(text + "ii");
    LayoutMainWindow(f);
    EXPECT_EQ(f.working.lbSelect->Font().Height(), 18);
    EXPECT_FALSE(f.working.lbCancel->AutoSize());
}

} // namespace
