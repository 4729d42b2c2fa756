// Start-up of the tool, the search-type choice, closing, the mask and the web-address link.
#include "support/UiFixture.h"

#include "framework/Shell.h"
#include "framework/TextFile.h"

#include <QElapsedTimer>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <optional>

using namespace ui;
using namespace framework;

namespace {

// Starts the main window under different settings and language files and checks the state it comes
// up in, along with the search-type choice, the question on closing, the dimming mask and the web
// link. The fixtures differ in what they leave for start-up to find: InitialSettings gives the
// settings text, LanguageFiles names the files to provide, and PrepareFolder can alter them. Test
// bodies begin with the program already started and read its controls, the collected errors and
// questions, and the settings file through ReadSetting.
class FirstRunTest : public UiTest {};

TEST_F(FirstRunTest, OpensOnTheSearchTypeChoiceInEnglishAndWritesTheSettings) {
    EXPECT_TRUE(main->IsMainForm());
    EXPECT_TRUE(main->searchType.pnSearchType->Visible());
    EXPECT_FALSE(main->manual.pnManualSearch->Visible());
    EXPECT_FALSE(main->autoSearchScreen.pnAutoSearch->Visible());
    EXPECT_FALSE(main->working.pnGeneral->Visible());
    EXPECT_EQ(main->Caption(), "Config VEMRA sensors v2.04");
    EXPECT_EQ(main->searchType.lbAuto->Caption(), "Automatic search");
    EXPECT_EQ(main->manual.lbManualBack->Caption(), main->working.btGeneralBack->Caption());
    EXPECT_EQ(PictureName(main->imBackground), "background2.jpg");
    EXPECT_EQ(PictureName(main->searchType.imAuto), "rbActive.png");
    EXPECT_EQ(PictureName(main->searchType.imManual), "rbInactive.png");
    EXPECT_EQ(PictureName(main->searchType.imDoNotAsk), "cbInactive.png");
    EXPECT_FALSE(main->autoSearchScreen.Timer1->Enabled());
    EXPECT_FALSE(Session().Board().SpeedChangePending());
    // Walks the program's own key table, so a key added there is covered here too: with no
    // settings file at the start, each one must be written with its first-run value.
    for (const core::SettingKey& k : core::settingKeys) {
        SCOPED_TRACE(std::string(k.section) + "/" + k.key);
        EXPECT_EQ(ReadSetting(k.section, k.key), k.firstRunValue);
    }
    EXPECT_TRUE(errors.empty());
    // The constructor cleared the tables of other areas.
    for (int i = 0; i < 12; ++i) {
        EXPECT_FALSE(main->drag.active[i]);
        EXPECT_EQ(main->drag.startY[i], 0);
    }
}

TEST_F(FirstRunTest, FormsAreCreatedInOrderAndAreNamedLikeTheirControls) {
    ASSERT_NE(frmMask, nullptr);
    ASSERT_NE(frmSelectDetector, nullptr);
    ASSERT_NE(frmChangeNumber, nullptr);
    ASSERT_NE(frmOptions, nullptr);
    EXPECT_FALSE(frmOptions->IsMainForm());
    for (const char* name : {"imFind", "shZone12_1", "lbPercent_7", "imSense3", "pnWizzardButton",
                             "btGeneralBack", "edFocus", "lbAutoSpisok"})
        EXPECT_NE(main->findChild<QWidget*>(name), nullptr) << name;
    for (TTimer* t :
         {main->autoSearchScreen.Timer1, main->manual.TimerChangeNumber, main->working.TimerSound,
          main->working.Timer_ErrorFrame, main->working.Timer_Sens1_4, main->working.Timer_Sens5_8,
          main->working.Timer_Sens9_12})
        EXPECT_FALSE(t->Enabled()) << t->Name();
    EXPECT_EQ(main->working.TimerSound->Interval(), 4000);
    EXPECT_EQ(main->working.Timer_ErrorFrame->Interval(), 1000);
    EXPECT_EQ(main->working.Timer_Sens9_12->Interval(), 200);
    EXPECT_EQ(main->manual.TimerChangeNumber->Interval(), 1500);
}

TEST_F(FirstRunTest, TheChoiceIsShownAndStoredByNext) {
    Click(main->searchType.lbAuto); // already chosen: nothing changes
    EXPECT_FALSE(Settings().SearchType());
    EXPECT_EQ(PictureName(main->searchType.imAuto), "rbActive.png");
    Click(main->searchType.imManual);
    EXPECT_TRUE(Settings().SearchType());
    EXPECT_EQ(PictureName(main->searchType.imManual), "rbActive.png");
    EXPECT_EQ(PictureName(main->searchType.imAuto), "rbInactive.png");
    Click(main->searchType.lbDoNotAsk);
    EXPECT_TRUE(Settings().DoNotAsk());
    EXPECT_EQ(PictureName(main->searchType.imDoNotAsk), "cbOn.jpg");
    Click(main->searchType.imDoNotAsk);
    EXPECT_FALSE(Settings().DoNotAsk());
    EXPECT_EQ(PictureName(main->searchType.imDoNotAsk), "cbOff.jpg");
    // The third click leaves the box ticked, which is why DoNotAsk is expected as 1 in the file
    // after Next.
    Click(main->searchType.imDoNotAsk);

    Click(main->searchType.imNext2);
    EXPECT_FALSE(main->searchType.pnSearchType->Visible());
    EXPECT_TRUE(main->manual.pnManualSearch->Visible());
    EXPECT_FALSE(main->autoSearchScreen.Timer1->Enabled());
    EXPECT_EQ(ReadSetting("Search", "Type"), 1);
    EXPECT_EQ(ReadSetting("DoNotAsk", "Type"), 1);
}

TEST_F(FirstRunTest, NextWithTheAutomaticChoiceStartsTheTimer) {
    // A value far from 100 is set first, so the interval check below proves that Next sets it and
    // does not rely on what the timer had before.
    main->autoSearchScreen.Timer1->SetInterval(5000);
    Click(main->searchType.lbNext);
    EXPECT_TRUE(main->autoSearchScreen.pnAutoSearch->Visible());
    EXPECT_TRUE(main->autoSearchScreen.Timer1->Enabled());
    EXPECT_EQ(main->autoSearchScreen.Timer1->Interval(), 100);
    EXPECT_EQ(ReadSetting("Search", "Type"), 0);
    EXPECT_EQ(ReadSetting("DoNotAsk", "Type"), 0);
}

TEST_F(FirstRunTest, ClosingOnASearchPanelAsksNothing) {
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(questions.empty());
    EXPECT_FALSE(Session().Board().Pending(core::ModeRequest::Cancel));
}

// Closing asks when the detector is in settings mode and the connection is done. The steps are:
// not connected, connected with No, connected with Yes, and outside settings mode.
TEST_F(FirstRunTest, ClosingInSettingsModeAsksAndPostsTheLeaveRequest) {
    core::KELDSENSOR* s = Session().ReplaceRecord(3);
    s->SetModeBit7(1);
    s->SetModeBit6(0);
    s->SetSettingsMode(1);

    // Not connected yet: no question even in settings mode.
    EXPECT_TRUE(main->FormCloseQuery());
    EXPECT_TRUE(questions.empty());

    main->progress.connectDone = true;
    answer = mrNo;
    EXPECT_FALSE(main->close());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], Texts().LangText()[117]);
    EXPECT_FALSE(Session().Board().Pending(core::ModeRequest::Cancel));

    answer = mrYes;
    // Bit 7 was set above and bit 6 is set now, so the posted value is expected as 128 + 64 = 192.
    s->SetModeBit6(1);
    QElapsedTimer clock;
    clock.start();
    // Called directly instead of through close(), so the window stays open for the last part.
    // After a Yes the call does not return at once: it must take at least 900 ms and less than 10
    // seconds.
    EXPECT_TRUE(main->FormCloseQuery());
    const auto elapsed = clock.elapsed();
    EXPECT_TRUE(Session().Board().Pending(core::ModeRequest::Cancel));
    EXPECT_EQ(Session().Board().PostedValue(core::ModeRequest::Cancel), 128 + 64);
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 10000);

    // Outside settings mode the window closes at once.
    s->SetSettingsMode(0);
    // The earlier questions are still in the list and would make the empty check fail.
    questions.clear();
    EXPECT_TRUE(main->FormCloseQuery());
    EXPECT_TRUE(questions.empty());
}

TEST_F(FirstRunTest, TheWebAddressOpensThroughTheShell) {
    std::vector<std::string> opened;
    SetShellOpenHandler([&](const std::string& target) { opened.push_back(target); });
    Click(main->working.lbSite);
    // The handler refers to the local list, so it is removed before the ASSERT, which could
    // otherwise return early and leave it pointing to a dead variable.
    SetShellOpenHandler(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "http://" + Texts().LangText()[75]);
}

TEST_F(FirstRunTest, TheMaskDimsExactlyTheMainWindowsClientAreaAndGivesTheFocusBack) {
    main->Show();
    QApplication::processEvents();
    const QImage before = main->grab().toImage();
    frmMask->Cover();
    frmMask->SetAlphaBlend(true);
    frmMask->SetAlphaBlendValue(150);
    // A layer of the main window itself: no window of its own for a compositor to blend (or,
    // without one, to paint black).
    EXPECT_FALSE(frmMask->Widget()->isWindow());
    EXPECT_EQ(frmMask->Widget()->geometry(), main->Widget()->rect());
    const QImage after = main->grab().toImage();
    ASSERT_EQ(after.size(), before.size());
    // Black at 150 of 255 over every pixel, corners and edges included: 105/255 of the colour.
    const int w = after.width() - 1, h = after.height() - 1;
    for (const QPoint p : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h),
                           QPoint(w / 2, h / 2), QPoint(w / 3, 2 * h / 3)}) {
        const QColor was = before.pixelColor(p), now = after.pixelColor(p);
        // For example, a channel of 200 must come out near 200 * 105 / 255 = 82, so 80 to 84 pass.
        // The tolerance of 2 leaves room for rounding in the blend.
        for (auto [a, b] : {std::pair{was.red(), now.red()},
                            {was.green(), now.green()},
                            {was.blue(), now.blue()}})
            EXPECT_NEAR(b, a * 105 / 255, 2) << p.x() << "," << p.y();
    }

    // Both forms are shown together, so the openForms flags decide which one a click on the mask
    // activates. The mask takes the focus before each click, so that the form has to get it back.
    frmOptions->Show();
    frmSelectDetector->Show();
    frmMask->SetFocus();
    QApplication::processEvents();
    TheProgram().openForms.options = true;
    Click(frmMask);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), frmOptions);

    TheProgram().openForms.options = false;
    TheProgram().openForms.select = true;
    frmMask->SetFocus();
    QApplication::processEvents();
    Click(frmMask);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), frmSelectDetector);
}

class MissingGermanTest : public UiTest {
    std::string InitialSettings() const override { return "[Lang]\nType=2\n"; }
    std::vector<std::string> LanguageFiles() const override { return {"eng.txt"}; }
};

// This fallback is silent: the stored choice stays 2, the texts are English and no error is
// reported. A missing English file is reported, as NoLanguageFileTest shows.
TEST_F(MissingGermanTest, FallsBackToEnglishWithTheUsualTitle) {
    EXPECT_EQ(Settings().LangType(), 2);
    EXPECT_EQ(main->searchType.lbAuto->Caption(), "Automatic search");
    EXPECT_EQ(main->Caption(), "Config VEMRA sensors v2.04");
    EXPECT_TRUE(errors.empty());
}

class ShortGermanTest : public UiTest {
    std::string InitialSettings() const override { return "[Lang]\nType=2\n"; }
    std::vector<std::string> LanguageFiles() const override { return {"eng.txt", "de.txt"}; }
    // The German file loses its last 30 lines.
    void PrepareFolder(const fs::path& dir) const override {
        // The file is read into memory before the stream below opens it with trunc, which empties
        // it. If loading fails, ASSERT_TRUE returns from this function and the file stays as it
        // was.
        TStringList lines;
        ASSERT_TRUE(lines.LoadFromFile((dir / "Lang/de.txt").string()));
        std::ofstream out(dir / "Lang/de.txt", std::ios::trunc);
        for (int i = 0; i < 88; ++i)
            out << lines[i] << "\r\n";
    }
};

TEST_F(ShortGermanTest, ShowsTheMissingLinesInEnglishAndSaysSoOnce) {
    EXPECT_EQ(main->autoSearchScreen.lbAutoStop->Caption(), "Stopp"); // line 13, German
    EXPECT_EQ(main->manual.lbManualNext->Caption(), "Next");          // line 90, from English
    EXPECT_EQ(main->working.lbSelect->Caption(), "Select");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Lang/de.txt"), std::string::npos) << errors[0];
    // The title's line is among those cut off; GermanTitleTest gets a German title from the whole
    // file.
    EXPECT_EQ(main->Caption(), "Config VEMRA sensors v2.04");
}

// The window's title and the error boxes' title come from the language file.
class GermanTitleTest : public UiTest {
    std::string InitialSettings() const override { return "[Lang]\nType=2\n"; }
};

TEST_F(GermanTitleTest, TheTitleIsTheLanguageFilesName) {
    EXPECT_EQ(main->Caption(), "VEMRA-Melder konfigurieren v2.04");
    EXPECT_EQ(Application::Title(), "VEMRA-Melder konfigurieren");
    EXPECT_TRUE(errors.empty());
}

// A first start, no settings file yet, takes the language of the locale.
class FrenchLocaleFirstStartTest : public UiTest {
protected:
    // The locale has to change before the base SetUp, because the program picks its language while
    // starting. LC_ALL and LC_MESSAGES take precedence over LANG, so a value left in either would
    // hide the French one.
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(name);
            // The value is copied because the pointer from getenv may stop being valid once the
            // environment changes. An empty optional records that the variable was not set, which
            // differs from set but empty.
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("LANG", "fr_FR.UTF-8", 1);
        UiTest::SetUp();
    }
    // The variables are put back after the base TearDown, so later tests in this process see the
    // locale they would have had without this one.
    void TearDown() override {
        UiTest::TearDown();
        for (const auto& [name, value] : saved_)
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(FrenchLocaleFirstStartTest, SpeaksFrenchAndStoresIt) {
    EXPECT_EQ(Settings().LangType(), 3);
    EXPECT_EQ(ReadSetting("Lang", "Type"), 3);
    EXPECT_EQ(main->Caption(), "Configuration des détecteurs VEMRA v2.04");
    // The caption must match the loaded text, and that text must differ from the English wording,
    // so a fallback to English would fail here.
    EXPECT_EQ(main->searchType.lbAuto->Caption(), Texts().LangLine(3));
    EXPECT_NE(Texts().LangLine(3), "Automatic search");
}

class NoLanguageFileTest : public UiTest {
    std::vector<std::string> LanguageFiles() const override { return {}; }
};

// The missing English file is reported once, yet start-up goes on to the first panel and writes
// the new settings.
TEST_F(NoLanguageFileTest, SaysSoAndGoesOnWithTheSameTitle) {
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Lang/eng.txt"), std::string::npos) << errors[0];
    EXPECT_EQ(main->Caption(), "Config VEMRA sensors v2.04");
    EXPECT_TRUE(main->searchType.pnSearchType->Visible());
    EXPECT_EQ(ReadSetting("Lang", "Type"), 1); // the settings were still created
}

class SkipManualTest : public UiTest {
protected:
    std::string InitialSettings() const override {
        // DoNotAsk 1 skips the choice panel, Search 1 picks the manual search, and Speed 2 gives
        // start-up a bus speed to request.
        return "[DoNotAsk]\nType=1\n[Search]\nType=1\n[Speed]\nType=2\n";
    }
};

TEST_F(SkipManualTest, OpensOnTheManualPanelWithBackGreyed) {
    EXPECT_FALSE(main->searchType.pnSearchType->Visible());
    EXPECT_TRUE(main->manual.pnManualSearch->Visible());
    EXPECT_FALSE(main->autoSearchScreen.pnAutoSearch->Visible());
    EXPECT_FALSE(main->autoSearchScreen.Timer1->Enabled());
    EXPECT_EQ(PictureName(main->searchType.imDoNotAsk), "cbActive.png");
    EXPECT_EQ(PictureName(main->manual.imManualBack), "btBackInactive.jpg");
    EXPECT_EQ(PictureName(main->manual.imManualBack2), "btInActive.jpg");
    // With the choice skipped there is no earlier panel to return to, so Back is disabled on both
    // search panels, the hidden automatic one included.
    EXPECT_FALSE(main->manual.imManualBack->Enabled());
    EXPECT_EQ(main->manual.lbManualBack->Font().Color(), 13355464);
    EXPECT_EQ(PictureName(main->autoSearchScreen.imAutoBack), "btBackInactive.jpg");
    EXPECT_EQ(PictureName(main->autoSearchScreen.imAutoBack2), "btInActive.jpg");
    EXPECT_FALSE(main->autoSearchScreen.imAutoBack->Enabled());
    EXPECT_FALSE(main->autoSearchScreen.imAutoBack2->Enabled());
    EXPECT_EQ(main->autoSearchScreen.lbAutoBack->Font().Color(), 13355464);
    // Greyed Back ignores the pointer.
    Enter(main->manual.lbManualBack);
    EXPECT_EQ(PictureName(main->manual.imManualBack), "btBackInactive.jpg");
    // A stored bus speed is requested at once.
    EXPECT_TRUE(Session().Board().SpeedChangePending());
    // The existing file is only read (and rewritten by the choice's two keys).
    EXPECT_EQ(ReadSetting("Lang", "Type"), -1);
    EXPECT_EQ(ReadSetting("Search", "Type"), 1);
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(questions.empty());
}

class OutOfRangeSettingsTest : public UiTest {
protected:
    std::string InitialSettings() const override {
        return "[DoNotAsk]\nType=1\n[Search]\nType=1\n[COM]\nNumber=105\n[Speed]\nType=200\n";
    }
};

// Port 105 is not offered, so the field shows 0, and speed 200 leads to no change request. Both
// values stay in the file as they were: start-up passes over them without correcting them or
// reporting an error.
TEST_F(OutOfRangeSettingsTest, ProposeNoPortAndRequestNoSpeedChange) {
    ASSERT_TRUE(main->manual.pnManualSearch->Visible());
    EXPECT_EQ(main->manual.cbManualCOMPort->Text(), "0");
    EXPECT_FALSE(Session().Board().SpeedChangePending());
    EXPECT_EQ(ReadSetting("COM", "Number"), 105);
    EXPECT_EQ(ReadSetting("Speed", "Type"), 200);
    EXPECT_TRUE(errors.empty());
}

class SkipAutomaticTest : public UiTest {
protected:
    std::string InitialSettings() const override {
        return "[DoNotAsk]\nType=1\n[Search]\nType=0\n[Lang]\nType=2\n";
    }
};

// Here start-up itself starts the timer, with the same 100 ms that Next gives it. The settings
// hold no Speed entry, so no speed change is pending, unlike in SkipManualTest.
TEST_F(SkipAutomaticTest, OpensOnTheAutomaticPanelWithItsTimerRunning) {
    EXPECT_TRUE(main->autoSearchScreen.pnAutoSearch->Visible());
    EXPECT_FALSE(main->manual.pnManualSearch->Visible());
    EXPECT_FALSE(main->searchType.pnSearchType->Visible());
    EXPECT_TRUE(main->autoSearchScreen.Timer1->Enabled());
    EXPECT_EQ(main->autoSearchScreen.Timer1->Interval(), 100);
    EXPECT_FALSE(main->autoSearchScreen.imAutoBack2->Enabled());
    EXPECT_EQ(main->autoSearchScreen.lbAutoStop->Caption(), "Stopp");
    EXPECT_FALSE(Session().Board().SpeedChangePending());
}

} // namespace
