// The main window's layout against its formulas, with the widths the real fonts give.
#include "support/UiFixture.h"

#include "ui/shell/MainWindowLayout.h"

#include "core/Language.h"

#include <QFontMetrics>
#include <QWidget>
#include <cstdlib>
#include <map>

namespace {

int Right(const TControl* c) {
    return c->Left() + c->Width();
}
int Bottom(const TControl* c) {
    return c->Top() + c->Height();
}
int CentredH(const TControl* l, const TControl* on) {
    return on->Left() + (on->Width() - l->Width()) / 2;
}
int CentredV(const TControl* l, const TControl* on) {
    return on->Top() + (on->Height() - l->Height()) / 2;
}

class LayoutTest : public UiTest, public ::testing::WithParamInterface<int> {
protected:
    std::string InitialSettings() const override {
        return "[Lang]\nType=" + std::to_string(GetParam()) + "\n";
    }

    // Every widget's geometry, font size and flags, to compare two runs.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> s;
        for (QWidget* w : main->findChildren<QWidget*>()) {
            const QRect r = w->geometry();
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
    EXPECT_EQ(f.lbSearchForm->Caption(), Texts().LangText()[1]);
    const double H = f.pnSearchType->Height();
    const int w = f.pnSearchType->Width();
    EXPECT_EQ(f.lbSearchForm->Left(), (w - f.lbSearchForm->Width()) / 2);
    for (TImage* i : {f.imAuto, f.imManual, f.imDoNotAsk})
        EXPECT_EQ(i->Left(), f.lbSearchForm->Left());
    EXPECT_EQ(f.lbAuto->Left(), Right(f.imAuto) + 10);
    EXPECT_EQ(f.lbDoNotAsk->Left(), Right(f.imDoNotAsk) + 10);
    EXPECT_EQ(f.imNext->Left(), (w - 143 - 37) / 2);
    EXPECT_EQ(f.imNext2->Left(), Right(f.imNext));
    EXPECT_EQ(f.lbNext->Left(), CentredH(f.lbNext, f.imNext));

    const int top =
        static_cast<int>((H - f.lbSearchForm->Height() - 2 * 0.1 * H - 2 * 0.045 * H - 37 -
                          f.lbAuto->Height() - f.lbManual->Height() - f.lbDoNotAsk->Height()) *
                         0.5);
    EXPECT_EQ(f.lbSearchForm->Top(), top);
    EXPECT_EQ(f.lbAuto->Top(), static_cast<int>(Bottom(f.lbSearchForm) + 0.1 * H));
    EXPECT_EQ(f.imAuto->Top(), f.lbAuto->Top());
    EXPECT_EQ(f.lbManual->Top(),
              static_cast<int>(f.lbAuto->Top() + 0.045 * H + f.lbAuto->Height()));
    EXPECT_EQ(f.imDoNotAsk->Top(), static_cast<int>(f.lbManual->Top() + 0.2 * H + 27));
    EXPECT_EQ(f.lbDoNotAsk->Top(), CentredV(f.lbDoNotAsk, f.imDoNotAsk));
    EXPECT_EQ(f.imNext->Top(),
              static_cast<int>(f.lbDoNotAsk->Top() + 0.1 * H + f.lbDoNotAsk->Height() - 20));
    EXPECT_EQ(f.imNext2->Top(), f.imNext->Top());
    EXPECT_EQ(f.lbNext->Top(), CentredV(f.lbNext, f.imNext));
    // Everything inside the panel.
    EXPECT_LE(Bottom(f.imNext), f.pnSearchType->Height());
    EXPECT_GE(f.lbSearchForm->Left(), 0);
    // The panel centred in the window.
    EXPECT_EQ(f.pnSearchType->Left(), (f.Width() - w) / 2);
    EXPECT_EQ(f.pnSearchType->Top(), (f.Height() - f.pnSearchType->Height()) / 2);
}

TEST_P(LayoutTest, SearchPanels) {
    TfrmMain& f = *main;
    const double H = f.pnManualSearch->Height();
    const double g = 0.023 * H, G = 0.045 * H;
    EXPECT_EQ(f.imFind->Left(), (f.pnManualSearch->Width() - 143) / 2);
    EXPECT_EQ(Right(f.cbManualCOMPort), Right(f.imFind));
    EXPECT_EQ(f.edManualLogicNumber->Left(), f.cbManualCOMPort->Left());
    EXPECT_EQ(f.edManualLogicNumber->Width(), 33);
    EXPECT_EQ(f.imManualBack2->Left(), Right(f.imManualBack));
    EXPECT_EQ(f.lbManualBack->Left(), CentredH(f.lbManualBack, f.imManualBack2));
    EXPECT_EQ(f.lbManualBack->Top(), CentredV(f.lbManualBack, f.imManualBack));
    EXPECT_EQ(f.cbManualCOMPort->Top(), static_cast<int>(Bottom(f.imManualBack) + G));
    EXPECT_EQ(f.edManualLogicNumber->Top(), static_cast<int>(Bottom(f.cbManualCOMPort) + g));
    EXPECT_EQ(f.imFind->Top(), static_cast<int>(Bottom(f.edManualLogicNumber) + g));
    EXPECT_EQ(f.lbManualFound->Top(), static_cast<int>(Bottom(f.imFind) + g));
    EXPECT_EQ(f.imSetupWizzard->Top(),
              static_cast<int>(Bottom(f.lbManualDetectSensor) + 0.09 * H + 35));
    EXPECT_EQ(f.imManualNext->Top(), static_cast<int>(Bottom(f.imSetupWizzard) + g));
    EXPECT_EQ(f.lbManualLogicNumber->Top(), CentredV(f.lbManualLogicNumber, f.edManualLogicNumber));
    EXPECT_LE(Bottom(f.imManualNext), f.pnManualSearch->Height());
    // The input captions end before their inputs begin.
    EXPECT_LE(Right(f.lbManualCOMPort), f.cbManualCOMPort->Left());
    EXPECT_LE(Right(f.lbManualLogicNumber), f.edManualLogicNumber->Left());

    const double h = f.imAutoBack->Height();
    EXPECT_EQ(f.pbAutoSearch->Height(), 37);
    EXPECT_EQ(f.imAutoBack->Top(), 37);
    EXPECT_EQ(f.lbAutoSearch->Top(), static_cast<int>(37 + 1.3 * h));
    EXPECT_EQ(f.pbAutoSearch->Top(), static_cast<int>(Bottom(f.lbAutoSearch) + 0.3 * h));
    EXPECT_EQ(f.lbAutoFound->Top(), static_cast<int>(Bottom(f.pbAutoSearch) + 0.6 * h));
    EXPECT_EQ(f.imAutoStop->Top(), static_cast<int>(Bottom(f.lbAutoFound) + 0.6 * h));
    EXPECT_EQ(f.imAutoSetupWizzard->Top(), f.imSetupWizzard->Top());
    EXPECT_EQ(f.imAutoNext->Top(), f.imManualNext->Top());
    EXPECT_EQ(f.lbAutoSpisok->Top(), f.lbAutoSearch->Top() + 20);
    EXPECT_EQ(Bottom(f.lbAutoSpisok), f.imAutoStop->Top());
    for (TControl* c : std::initializer_list<TControl*>{f.imAutoSetupWizzard, f.imAutoStop,
                                                        f.lbAutoSearch, f.imAutoBack})
        EXPECT_EQ(c->Left(), f.imAutoNext->Left());
    // The found list keeps Next's centre but is wide enough to show whole entries.
    EXPECT_GE(f.lbAutoSpisok->Width(), f.imAutoNext->Width());
    EXPECT_LE(std::abs(2 * f.lbAutoSpisok->Left() + f.lbAutoSpisok->Width() -
                       (2 * f.imAutoNext->Left() + f.imAutoNext->Width())),
              1);
    EXPECT_GE(f.lbAutoSpisok->Left(), 0);
    EXPECT_LE(Right(f.lbAutoSpisok), f.pnAutoSearch->Width());
    QFontMetrics listFont(f.lbAutoSpisok->Widget()->font());
    const std::string longest =
        "COM100 " + Texts().modelName(24) + " " + Texts().LangText()[69] + "- 31";
    EXPECT_LT(listFont.horizontalAdvance(QString::fromStdString(longest)),
              f.lbAutoSpisok->Width() - 8)
        << longest;
    EXPECT_EQ(f.lbAutoBack->Left(), CentredH(f.lbAutoBack, f.imAutoBack2));
    EXPECT_EQ(f.lbAutoBack->Top(), CentredV(f.lbAutoBack, f.imAutoBack));
    EXPECT_EQ(f.pnAutoSearch->Left(), f.pnManualSearch->Left());
    EXPECT_EQ(f.pnAutoSearch->Top(), f.pnManualSearch->Top());
}

TEST_P(LayoutTest, WorkingScreen) {
    TfrmMain& f = *main;
    EXPECT_EQ(f.pnRight->Left(), 1092 - f.pnRight->Width());
    EXPECT_EQ(f.pnZones->Width(), f.pnRight->Left());
    EXPECT_EQ(f.pnZones->Top(), f.pnTop->Height());
    EXPECT_EQ(f.imBevel2->Top(), f.pnZones->Height() - 27);
    EXPECT_EQ(f.imBevel3->Top(), f.pnZones->Height() - 28);

    EXPECT_EQ(f.shZoneN_1[0]->Left(), (f.pnZones->Width() - 12 * 29 - 352) / 2);
    // Centred: the last column ends as far from the right edge as the first starts from the left.
    EXPECT_LE(std::abs((f.pnZones->Width() - Right(f.shZoneN_1[11])) - f.shZoneN_1[0]->Left()), 2);
    for (int i = 1; i < 12; ++i)
        EXPECT_EQ(f.shZoneN_1[i]->Left(), Right(f.shZoneN_1[i - 1]) + 32);
    EXPECT_LE(Right(f.shZoneN_1[11]), f.pnZones->Width()) << "the last column leaves pnZones";
    const int percentTop =
        (f.imBevel2->Top() - f.lbPercentN[0]->Height() - 320 - f.lbZoneN[0]->Height() - 27 - 25) /
        2;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i + 1);
        const TShape* frame = f.shZoneN_1[i];
        EXPECT_EQ(frame->Top(), percentTop + f.lbPercentN[0]->Height() + 10);
        EXPECT_EQ(f.imSenseN[i]->Width(), frame->Width());
        EXPECT_EQ(f.imTresN[i]->Left(), frame->Left());
        EXPECT_EQ(f.lbPercentN[i]->Top(), percentTop);
        EXPECT_EQ(f.lbPercentN[i]->Left(),
                  frame->Left() - (f.lbPercentN[i]->Width() - frame->Width()) / 2);
        EXPECT_EQ(f.lbPercent_N[i]->Left(), Right(f.lbPercentN[i]) + (i == 0 ? 0 : 3));
        EXPECT_EQ(Bottom(f.lbPercent_N[i]), Bottom(f.lbPercentN[0]));
        EXPECT_EQ(f.lbZoneN[i]->Top(), Bottom(f.shZoneN_1[0]) + 10);
        EXPECT_EQ(f.lbZoneN[i]->Left(), CentredH(f.lbZoneN[i], f.imZoneN[i]));
        EXPECT_EQ(f.imZoneN[i]->Top(), Bottom(f.lbZoneN[0]) + 5);
    }

    EXPECT_EQ(f.lbStatus->Top(), f.imBevel3->Top() + 3 + (27 - f.lbStatus->Height()) / 2);
    EXPECT_EQ(f.imTres13->Left(), Right(f.lbStatus) + 10);
    EXPECT_EQ(f.lbTres13->Left(), Right(f.imTres13) + 2);
    EXPECT_EQ(f.lbPercent13->Left(), Right(f.lbSens13) + 10);
    EXPECT_EQ(f.imSens13->Top(), CentredV(f.imSens13, f.lbSens13));
    EXPECT_EQ(Right(f.lbSite), f.pnRight->Width() - 5);
    EXPECT_EQ(f.lbSite->Top(), f.lbStatus->Top());
    EXPECT_GE(f.lbSite->Left(), 0) << "the web address is wider than the right column";
}

TEST_P(LayoutTest, RightColumnAndWizardStrip) {
    TfrmMain& f = *main;
    const int W = f.pnRight->Width();
    EXPECT_EQ(f.lbLogicNumber->Top(), 24);
    EXPECT_EQ(f.lbLogicNumber2->Top(), Bottom(f.lbLogicNumber) + 5);
    EXPECT_EQ(f.lbLogicNumber2->Left(), (W - f.lbLogicNumber2->Width()) / 2);
    EXPECT_EQ(f.imSelect->Top(), Bottom(f.lbLogicNumber2) + 20);
    EXPECT_EQ(f.imSetting->Top(), Bottom(f.imSelect) + 20);
    EXPECT_EQ(f.imOptions->Top(), Bottom(f.imSetting) + 20);
    EXPECT_EQ(f.imNewNumber->Top(), f.imSelect->Top());
    EXPECT_EQ(f.imSaveSetting->Top(), f.imSetting->Top());
    EXPECT_EQ(f.imCancel->Top(), f.imOptions->Top());
    EXPECT_EQ(f.imDefault->Top(), Bottom(f.imCancel) + 20);
    const std::pair<TLabel*, TImage*> captions[] = {
        {f.lbSetting, f.imSetting},         {f.lbOptions, f.imOptions},
        {f.lbSelect, f.imSelect},           {f.lbNewNumber, f.imNewNumber},
        {f.lbSaveSetting, f.imSaveSetting}, {f.lbCancel, f.imCancel},
        {f.lbDefault, f.imDefault}};
    for (auto [label, button] : captions) {
        SCOPED_TRACE(label->Name());
        EXPECT_EQ(button->Left(), (W - button->Width()) / 2);
        EXPECT_EQ(label->Left(), CentredH(label, button));
        EXPECT_EQ(label->Top(), CentredV(label, button));
        // The visible 143-pixel picture, shown centred, lies inside the column.
        EXPECT_GE(button->Left() + (button->Width() - button->PictureWidth()) / 2, 0);
        EXPECT_LE(button->Left() + (button->Width() + button->PictureWidth()) / 2, W);
    }
    // The shipped captions are all one line at 19 pixels.
    EXPECT_EQ(f.lbSelect->Font().Height(), 19);
    EXPECT_TRUE(f.lbCancel->AutoSize());
    EXPECT_FALSE(f.lbCancel->WordWrap());

    EXPECT_EQ(f.pnWizzardButton->Left(), f.pnRight->Left() + f.imNewNumber->Left());
    EXPECT_EQ(f.pnWizzardButton->Top(), f.pnRight->Height() - 40);
    EXPECT_LE(Right(f.pnWizzardButton), 1092);
    EXPECT_EQ(f.lbState->Top(), (f.shState->Height() - f.lbState->Height()) / 2);
}

TEST_P(LayoutTest, SecondRunChangesNothing) {
    const auto first = Snapshot();
    LayoutMainWindow(*main);
    EXPECT_EQ(Snapshot(), first);
}

INSTANTIATE_TEST_SUITE_P(Languages, LayoutTest, ::testing::Values(1, 2, 3), [](const auto& info) {
    return std::string(info.param == 1 ? "English" : info.param == 2 ? "German" : "French");
});

class CaptionFitTest : public UiTest {};

TEST_F(CaptionFitTest, LongCaptionsWrapOrShrinkAndShortOnesComeBack) {
    TfrmMain& f = *main;
    const std::string longText = "Cancel all the changes made";
    const int lineHeight = f.lbCancel->Height(); // one auto-sized line at 19 pixels
    f.lbCancel->SetCaption(longText);
    f.lbDefault->SetCaption(longText);
    f.lbSelect->SetCaption(longText);
    // Wider than the picture at 19 pixels, narrow enough at a smaller font.
    const std::string newNumberText = "Set a new number";
    f.lbNewNumber->SetCaption(newNumberText);
    {
        // Only meaningful if the caption really is wider than the thresholds at 19 pixels.
        TLabel probe(f.pnRight, "probe");
        probe.Font().SetHeight(19);
        probe.SetCaption(longText);
        ASSERT_GT(probe.Width(), 150);
        probe.SetCaption(newNumberText);
        ASSERT_GT(probe.Width(), f.imNewNumber->PictureWidth());
    }
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        LayoutMainWindow(f);
        EXPECT_EQ(f.lbCancel->Width(), 140);
        EXPECT_EQ(f.lbCancel->Height(), 2 * lineHeight);
        EXPECT_TRUE(f.lbCancel->WordWrap());
        EXPECT_FALSE(f.lbCancel->AutoSize());
        EXPECT_EQ(f.lbDefault->Width(), 120);
        EXPECT_EQ(f.lbDefault->Height(), 2 * lineHeight);
        EXPECT_EQ(f.lbSelect->Font().Height(), 18);
        // The new-number caption keeps one line and a smaller font that fits on the picture.
        EXPECT_LT(f.lbNewNumber->Font().Height(), 19);
        EXPECT_LE(f.lbNewNumber->Width(), f.imNewNumber->PictureWidth() - 8);
        EXPECT_FALSE(f.lbNewNumber->WordWrap());
        // Fitted captions stay centred on their buttons and inside the column.
        for (auto [label, button] :
             {std::pair{f.lbCancel, f.imCancel}, std::pair{f.lbDefault, f.imDefault},
              std::pair{f.lbSelect, f.imSelect}, std::pair{f.lbNewNumber, f.imNewNumber}}) {
            EXPECT_EQ(label->Left(), CentredH(label, button)) << label->Name();
            EXPECT_EQ(label->Top(), CentredV(label, button)) << label->Name();
        }
        EXPECT_GE(f.lbDefault->Left(), 0);
        EXPECT_LE(Right(f.lbCancel), f.pnRight->Width());
    }

    f.lbCancel->SetCaption("Stop");
    f.lbDefault->SetCaption("Stop");
    f.lbSelect->SetCaption("Stop");
    f.lbNewNumber->SetCaption("Stop");
    LayoutMainWindow(f);
    EXPECT_TRUE(f.lbCancel->AutoSize());
    EXPECT_FALSE(f.lbCancel->WordWrap());
    EXPECT_EQ(f.lbCancel->Height(), lineHeight);
    EXPECT_LT(f.lbCancel->Width(), 140);
    EXPECT_TRUE(f.lbDefault->AutoSize());
    EXPECT_EQ(f.lbDefault->Height(), lineHeight);
    EXPECT_EQ(f.lbSelect->Font().Height(), 19);
    EXPECT_EQ(f.lbNewNumber->Font().Height(), 19);
}

TEST_F(CaptionFitTest, ThresholdsSitAtTheirWidths) {
    // Captions just below and just above each threshold, found by growing a text.
    TfrmMain& f = *main;
    auto widthAt19 = [&](const std::string& text) {
        TLabel probe(f.pnRight, "probe");
        probe.Font().SetHeight(19);
        probe.SetCaption(text);
        return probe.Width();
    };
    std::string text = "W";
    while (widthAt19(text + "i") <= 140)
        text += "i";
    ASSERT_LE(widthAt19(text), 140);
    f.lbDefault->SetCaption(text);
    LayoutMainWindow(f);
    EXPECT_TRUE(f.lbDefault->AutoSize()) << widthAt19(text);
    f.lbDefault->SetCaption(text + "ii");
    LayoutMainWindow(f);
    EXPECT_FALSE(f.lbDefault->AutoSize()) << widthAt19(text + "ii");

    while (widthAt19(text + "i") <= 150)
        text += "i";
    f.lbSelect->SetCaption(text);
    f.lbCancel->SetCaption(text);
    LayoutMainWindow(f);
    EXPECT_EQ(f.lbSelect->Font().Height(), 19);
    EXPECT_TRUE(f.lbCancel->AutoSize());
    f.lbSelect->SetCaption(text + "ii");
    f.lbCancel->SetCaption(text + "ii");
    LayoutMainWindow(f);
    EXPECT_EQ(f.lbSelect->Font().Height(), 18);
    EXPECT_FALSE(f.lbCancel->AutoSize());
}

} // namespace
