// The options dialog on the real forms offscreen, and a speed choice served by a real poll pass.
#include "support/UiBusFixture.h"

#include "framework/Shell.h"
#include "framework/Sound.h"
#include "framework/TextFile.h"
#include "ui/options/Optionsform.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

using sim::SimBus;
using sim::SimLine;
using sim::SimLogEntry;

using namespace ui;
using namespace framework;

namespace {

constexpr int kClosed = 450;
constexpr int kList = 40;

// Centre line of a form, doubled so that odd heights compare exactly.
int DoubleCentreY(const TForm* f) {
    return 2 * f->Top() + f->Height();
}

int Bottom(const TControl* c) {
    return c->Top() + c->Height();
}

class OptionsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (HasFatalFailure()) return;
        dialog = frmOptions;
        SetShellOpenHandler([this](const std::string& target) { opened.push_back(target); });
        SetSoundHandler([this](const std::string& path) { sounds.push_back(path); });
    }

    void TearDown() override {
        SetShellOpenHandler(nullptr);
        SetSoundHandler(nullptr);
        EXPECT_TRUE(errors.empty()) << errors.front();
        UiTest::TearDown();
    }

    void Open() {
        main->imOptionsClick();
        ASSERT_TRUE(dialog->Visible());
    }

    // The language file's lines as the program reads them.
    static std::vector<std::string> LanguageLines(const char* file) {
        const std::optional<std::string> bytes =
            ReadRegularFile((fs::path(VEMRA_RUNTIME_DIR) / "Lang" / file).string());
        EXPECT_TRUE(bytes.has_value()) << file;
        return bytes ? SplitLines(DecodeText(*bytes)) : std::vector<std::string>{};
    }

    TfrmOptions* dialog = nullptr;
    std::vector<std::string> opened;
    std::vector<std::string> sounds;
};

TEST_F(OptionsTest, OpensCentredOverTheTranslucentMask) {
    main->Show();
    main->SetLeft(100);
    main->SetTop(60);
    Open();
    EXPECT_TRUE(TheProgram().openForms.options);
    EXPECT_TRUE(frmMask->Visible());
    EXPECT_EQ(frmMask->Widget()->geometry(), main->Widget()->rect()); // the client area, exactly
    EXPECT_TRUE(frmMask->AlphaBlend());
    EXPECT_EQ(frmMask->AlphaBlendValue(), 150);
    EXPECT_EQ(dialog->Left(), frmMask->ScreenLeft() + (frmMask->Width() - kClosed) / 2);
    EXPECT_EQ(dialog->Top(), frmMask->ScreenTop() + (frmMask->Height() - kClosed) / 2);
    EXPECT_EQ(dialog->Height(), kClosed);
    EXPECT_FALSE(dialog->pnSpeed->Visible());
    EXPECT_FALSE(dialog->pnLang->Visible());
    // Captions of the current choices on a first run: English, 1200.
    EXPECT_EQ(dialog->lbLanguageCurrent->Caption(), Texts().LangText()[105]);
    EXPECT_EQ(dialog->lbSpeedCurrent->Caption(), "1200");
    EXPECT_EQ(dialog->lbSpeedCurrent->Left(),
              static_cast<int>(405 - dialog->lbSpeedCurrent->Width()));

    Click(dialog->imClose);
    EXPECT_FALSE(TheProgram().openForms.options);
    EXPECT_FALSE(dialog->Visible());
    EXPECT_FALSE(frmMask->Visible());
}

TEST_F(OptionsTest, OpeningOneListClosesTheOtherAndKeepsTheDialogCentred) {
    Open();
    const int centre = DoubleCentreY(dialog);
    const int closedSoundTop = dialog->lbSound->Top();
    const int closedShowTop = dialog->lbShow->Top();

    Click(dialog->lbLanguageCurrent);
    EXPECT_TRUE(frmOptions->state.languageListOpen);
    EXPECT_TRUE(dialog->pnLang->Visible());
    EXPECT_EQ(dialog->Height(), kClosed + kList);
    EXPECT_EQ(DoubleCentreY(dialog), centre);
    EXPECT_EQ(dialog->lbSound->Top(), closedSoundTop); // above the language list
    EXPECT_GT(dialog->lbShow->Top(), Bottom(dialog->pnLang));

    Click(dialog->lbSpeedCurrent);
    EXPECT_FALSE(frmOptions->state.languageListOpen);
    EXPECT_FALSE(dialog->pnLang->Visible());
    EXPECT_TRUE(frmOptions->state.speedListOpen);
    EXPECT_TRUE(dialog->pnSpeed->Visible());
    EXPECT_EQ(dialog->Height(), kClosed + kList);
    EXPECT_EQ(DoubleCentreY(dialog), centre);
    EXPECT_GT(dialog->lbSound->Top(), Bottom(dialog->pnSpeed));

    Click(dialog->lbSpeedCurrent);
    EXPECT_FALSE(frmOptions->state.speedListOpen);
    EXPECT_FALSE(dialog->pnSpeed->Visible());
    EXPECT_EQ(dialog->Height(), kClosed);
    EXPECT_EQ(DoubleCentreY(dialog), centre);
    EXPECT_EQ(dialog->lbSound->Top(), closedSoundTop);
    EXPECT_EQ(dialog->lbShow->Top(), closedShowTop);
}

// The rows are laid out while the panel still has its FormShow place (label + 25); it moves to
// label + 15 only afterwards, so every first opening after a showing pushes the rows 10 lower.
// The formulas put an open list 15 pixels under its row's top and, at the first opening after a
// showing, the rows below it 10 pixels lower than later. With a font taller than 15 pixels the
// list would cover its own row's caption: it then starts below the caption, and the rows below
// make room for it.
TEST_F(OptionsTest, AnOpenListLiesUnderItsRowAndTheRowsBelowMakeRoom) {
    struct Case {
        const char* name;
        TLabel* TfrmOptions::*caption;
        TLabel* TfrmOptions::*current;
        TPanel* TfrmOptions::*list;
        TLabel* TfrmOptions::*pushed;
    };
    const Case cases[] = {
        {"speed", &TfrmOptions::lbSpeed, &TfrmOptions::lbSpeedCurrent, &TfrmOptions::pnSpeed,
         &TfrmOptions::lbSound},
        {"language", &TfrmOptions::lbLanguage, &TfrmOptions::lbLanguageCurrent,
         &TfrmOptions::pnLang, &TfrmOptions::lbShow},
    };
    const int gap = static_cast<int>(0.062 * kClosed); // 27
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLabel* caption = dialog->*c.caption;
        TLabel* current = dialog->*c.current;
        TPanel* list = dialog->*c.list;
        TLabel* pushed = dialog->*c.pushed;
        for (int showing = 0; showing < 2; ++showing) {
            SCOPED_TRACE("showing " + std::to_string(showing));
            Open();
            Click(current);
            const int listTop =
                std::max({current->Top() + 15, current->Bottom(), caption->Bottom()});
            EXPECT_EQ(list->Top(), listTop);
            EXPECT_EQ(pushed->Top(),
                      std::max(current->Top() + 25 + kList + gap, listTop + kList + 4));
            Click(current);
            Click(current);
            EXPECT_EQ(list->Top(), listTop);
            // Later openings start from where the last one left the list.
            EXPECT_EQ(pushed->Top(), listTop + kList + gap);
            EXPECT_GE(pushed->Top(), list->Bottom());
            Click(current);
            Click(dialog->imClose);
        }
    }
}

TEST_F(OptionsTest, ClosedWithAListOpenItReopensHiddenAtTheEnlargedHeight) {
    Open();
    Click(dialog->lbSpeedCurrent);
    ASSERT_EQ(dialog->Height(), kClosed + kList);
    Click(dialog->imClose);

    Open();
    EXPECT_FALSE(dialog->pnSpeed->Visible());
    EXPECT_FALSE(frmOptions->state.speedListOpen);
    EXPECT_EQ(dialog->Height(), kClosed + kList);
    // The showing lays the rows out for the height it finds.
    const int gap = static_cast<int>(0.062 * (kClosed + kList)); // 30, not 27
    EXPECT_EQ(dialog->lbSound->Top(), Bottom(dialog->lbSpeed) + gap);
    EXPECT_EQ(dialog->lbLanguage->Top(), Bottom(dialog->lbSound) + gap);
}

TEST_F(OptionsTest, ChoosingTheSelectedLanguageStillWritesReloadsAndLaysOut) {
    ASSERT_EQ(Settings().LangType(), 1);
    const std::string english = main->working.lbOptions->Caption();
    const int searchFormLeft = main->searchType.lbSearchForm->Left();
    // Damage what the choice must restore: the stored code, a caption, a laid-out position.
    WriteSettings("[Lang]\nType=3\n");
    main->working.lbOptions->SetCaption("stale");
    main->searchType.lbSearchForm->SetLeft(searchFormLeft + 77);
    Texts().SetLine(98, "stale");

    Open();
    Click(dialog->lbLanguageCurrent);
    Click(dialog->lbLangEng);
    EXPECT_EQ(ReadSetting("Lang", "Type"), 1);
    EXPECT_EQ(Settings().LangType(), 1);
    EXPECT_EQ(main->working.lbOptions->Caption(), english);
    EXPECT_EQ(main->searchType.lbSearchForm->Left(), searchFormLeft);
    EXPECT_EQ(dialog->lbSpeed->Caption(), LanguageLines("eng.txt").at(98));
    EXPECT_FALSE(frmOptions->state.languageListOpen);
    EXPECT_FALSE(dialog->pnLang->Visible());
    EXPECT_EQ(dialog->Height(), kClosed);
}

TEST_F(OptionsTest, ChoosingGermanRenamesTheMainWindowAtOnce) {
    const std::vector<std::string> german = LanguageLines("de.txt");
    ASSERT_GT(german.size(), 107u);
    ASSERT_NE(main->working.lbOptions->Caption(), german[92]);
    Open();
    const std::string englishName = dialog->lbLangDE->Caption();
    Click(dialog->lbLanguageCurrent);
    Click(dialog->lbLangDE);
    EXPECT_EQ(ReadSetting("Lang", "Type"), 2);
    EXPECT_EQ(Settings().LangType(), 2);
    EXPECT_EQ(main->working.lbOptions->Caption(), german[92]);
    EXPECT_EQ(dialog->lbSpeed->Caption(), german[98]);
    EXPECT_EQ(dialog->lbLangFR->Caption(), german[107]);
    // The current-choice label was set before the reload, from the language then loaded.
    EXPECT_EQ(dialog->lbLanguageCurrent->Caption(), englishName);
    EXPECT_EQ(dialog->lbLanguageCurrent->Left(),
              static_cast<int>(405 - dialog->lbLanguageCurrent->Width()));
}

TEST_F(OptionsTest, PassportDocumentFollowsTheTypeTakenAtOpening) {
    const std::pair<int, const char*> cases[] = {
        {7, "Pasport/60.pdf"},      {8, "Pasport/30.pdf"},      {11, "Pasport/60(24).pdf"},
        {12, "Pasport/30(24).pdf"}, {24, "Pasport/60(24).pdf"}, {38, "Pasport/42(24).pdf"},
        {9, "Pasport/60.pdf"},      {13, "Pasport/60.pdf"},
    };
    core::KELDSENSOR* s = Session().ReplaceRecord(1);
    for (const auto& [type, document] : cases) {
        SCOPED_TRACE(type);
        s->SetDeviceType(static_cast<uint8_t>(type));
        Open();
        s->SetDeviceType(38); // a later change of the record does not count
        opened.clear();
        Click(dialog->lbPasport);
        EXPECT_EQ(opened, std::vector<std::string>{document});
        Click(dialog->imClose);
    }
}

class SoundOptionTest : public OptionsTest {
protected:
    std::string InitialSettings() const override { return "[Sound]\nType=1\n"; }

    void Alarm() {
        Session().Record()->SetState(1);
        main->UpdateState(Session().Record()->State());
    }
};

TEST_F(SoundOptionTest, SwitchingOffDuringTheAlarmPauseStaysOff) {
    Session().ReplaceRecord(1);
    ASSERT_EQ(Settings().SoundOn(), 1);
    Alarm();
    ASSERT_EQ(sounds.size(), 1u);
    ASSERT_EQ(Settings().SoundOn(), 0); // disarmed for the pause
    ASSERT_TRUE(main->working.TimerSound->Enabled());

    Open();
    EXPECT_EQ(PictureName(dialog->imSound), "cbOptionsOn.jpg"); // the setting, not the pause
    Click(dialog->imSound);
    EXPECT_EQ(PictureName(dialog->imSound), "cbOptionsOff.jpg");
    EXPECT_EQ(ReadSetting("Sound", "Type"), 0);
    EXPECT_EQ(Settings().SoundOn(), 0);
    EXPECT_FALSE(main->working.TimerSound->Enabled()); // nothing left to re-arm the sound
    Alarm();
    EXPECT_EQ(sounds.size(), 1u);

    Click(dialog->imSound);
    EXPECT_EQ(PictureName(dialog->imSound), "cbOptionsOn.jpg");
    EXPECT_EQ(ReadSetting("Sound", "Type"), 1);
    EXPECT_EQ(Settings().SoundOn(), 1);
    Alarm();
    EXPECT_EQ(sounds.size(), 2u);

    // Reopened during the next pause, the dialog still shows the setting.
    Click(dialog->imClose);
    Open();
    EXPECT_EQ(Settings().SoundOn(), 0);
    EXPECT_EQ(PictureName(dialog->imSound), "cbOptionsOn.jpg");
}

TEST_F(OptionsTest, QtsOwnTextsFollowTheChosenLanguage) {
    Open();
    const auto buttons = [] {
        QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::No);
        return box.button(QMessageBox::Yes)->text().remove('&').toStdString() + "/" +
               box.button(QMessageBox::No)->text().remove('&').toStdString();
    };
    EXPECT_EQ(buttons(), "Yes/No");
    dialog->lbLangDEClick();
    EXPECT_EQ(buttons(), "Ja/Nein");
    dialog->lbLangFRClick();
    EXPECT_EQ(buttons(), "Oui/Non");
    dialog->lbLangEngClick();
    EXPECT_EQ(buttons(), "Yes/No");
}

// With the font we ship, in every language and with either list open: the entries of a list do
// not touch (a click on one must not pick its neighbour), an open list leaves its row's caption
// free, and the last row stays inside the dialog.
TEST_F(OptionsTest, EveryRowReadsWellWithTheRealFontInEveryLanguage) {
    const auto apart = [](std::vector<TLabel*> row) {
        std::erase_if(row, [](TLabel* l) { return !l->Visible(); });
        for (size_t i = 1; i < row.size(); ++i)
            EXPECT_GT(row[i]->Left(), row[i - 1]->Right())
                << row[i - 1]->Name() << " reaches into " << row[i]->Name();
    };
    for (int language : {1, 2, 3}) {
        SCOPED_TRACE("language " + std::to_string(language));
        Open();
        Click(dialog->lbLanguageCurrent);
        if (language == 1) dialog->lbLangEngClick();
        if (language == 2) dialog->lbLangDEClick();
        if (language == 3) dialog->lbLangFRClick();
        Click(dialog->imClose);
        Open();
        EXPECT_LE(dialog->lbAboutProgramm->Bottom(), dialog->Height());
        for (auto [current, list, caption] :
             {std::tuple{dialog->lbSpeedCurrent, dialog->pnSpeed, dialog->lbSpeed},
              std::tuple{dialog->lbLanguageCurrent, dialog->pnLang, dialog->lbLanguage}}) {
            Click(current);
            ASSERT_TRUE(list->Visible());
            EXPECT_GE(list->Top(), caption->Bottom()) << caption->Name() << " is covered";
            EXPECT_GE(list->Top(), current->Bottom()) << current->Name() << " is covered";
            EXPECT_LE(dialog->lbAboutProgramm->Bottom(), dialog->Height());
            Click(current);
        }
        apart({dialog->lbSpeed1200, dialog->lbSpeed2400, dialog->lbSpeed4800, dialog->lbSpeed9600,
               dialog->lbSpeed19200});
        apart({dialog->lbLangRus, dialog->lbLangEng, dialog->lbLangDE, dialog->lbLangFR});
        Click(dialog->imClose);
    }
}

// A settings file the program may not write: one message naming it and the reason, then
// silence; the program and the dialog go on with the values in memory.
class ReadOnlySettingsTest : public SoundOptionTest {
protected:
    void SetUp() override {
        SoundOptionTest::SetUp();
        if (HasFatalFailure()) return;
        fs::permissions(Dir() / "options.ini", fs::perms::owner_read | fs::perms::group_read);
    }
    void Settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
};

TEST_F(ReadOnlySettingsTest, TheFirstFailedWriteIsSaidOnceAndTheDialogShowsTheValuesInMemory) {
    Session().ReplaceRecord(1);
    Open();
    ASSERT_EQ(PictureName(dialog->imSound), "cbOptionsOn.jpg");
    Click(dialog->imSound);
    Settle();
    ASSERT_EQ(questions.size(), 1u);
    const std::string path = (Dir() / "options.ini").string();
    EXPECT_NE(questions[0].find(path), std::string::npos) << questions[0];
    EXPECT_NE(questions[0].find("Permission denied"), std::string::npos) << questions[0];
    EXPECT_EQ(ReadSetting("Sound", "Type"), 1); // the file kept its value
    EXPECT_EQ(Settings().SoundOn(), 0);
    EXPECT_EQ(PictureName(dialog->imSound), "cbOptionsOff.jpg");

    // More failed writes of every kind say nothing more.
    Click(dialog->imShow);
    dialog->lbLangDEClick();
    Settle();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(Settings().LangType(), 2);
    EXPECT_TRUE(Settings().DoNotAsk());

    // Reopened, the dialog shows what the alarm does, not what the file says.
    Click(dialog->imClose);
    Open();
    EXPECT_EQ(PictureName(dialog->imSound), "cbOptionsOff.jpg");
    Session().Record()->SetState(1);
    main->UpdateState(Session().Record()->State());
    EXPECT_TRUE(sounds.empty());
}

TEST_F(OptionsTest, SearchTypeQuestionSwitchShowsTheInvertedPicture) {
    ASSERT_FALSE(Settings().DoNotAsk());
    Open();
    EXPECT_EQ(PictureName(dialog->imShow), "cbOptionsOn.jpg");
    Click(dialog->imShow);
    EXPECT_EQ(PictureName(dialog->imShow), "cbOptionsOff.jpg");
    EXPECT_EQ(ReadSetting("DoNotAsk", "Type"), 1);
    EXPECT_TRUE(Settings().DoNotAsk());
    Click(dialog->imShow);
    EXPECT_EQ(PictureName(dialog->imShow), "cbOptionsOn.jpg");
    EXPECT_EQ(ReadSetting("DoNotAsk", "Type"), 0);
    EXPECT_FALSE(Settings().DoNotAsk());
}

// Speed choices against the simulated bus; the port starts at 115200 bit/s so the pass is short.
class SpeedOptionTest : public OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        if (HasFatalFailure()) return;
        line = &bus.Start({FastDetector(1)}, 7);
        ASSERT_NE(bus.Connect(Session(), 1, kFastBaudCode, 40), nullptr);
        ASSERT_FALSE(Session().Board().SpeedChangePending());
        answer = mrYes; // the speed question is answered with its action
    }

    void TearDown() override {
        Poller().Stop();
        bus.Stop();
        OptionsTest::TearDown();
    }

    // Processes events (and the poll thread's synchronised calls) until done() or the timeout.
    static bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs) return false;
            Application::ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // The broadcast waits out the port's read time-out for a reply nobody sends: a long one
    // holds the speed change on the wire for as long as a test needs to act meanwhile.
    void ReopenWithTimeout(int ms) {
        Session().Line().Port().Close();
        Session().Line().Settings().timeoutMs = ms;
        ASSERT_EQ(Session().Line().Port().Open(Session().Line().Settings()), 0);
    }

    // An answered request of the detector at the given bit rate is in the log.
    bool AnsweredAt(int bitRate) const {
        const std::vector<SimLogEntry> log = line->Log();
        return std::any_of(log.begin(), log.end(), [&](const SimLogEntry& e) {
            return e.kind == SimLogEntry::Kind::Request && e.Address() == 1 && e.answered &&
                   e.bitRate == bitRate;
        });
    }

    void Choose(TLabel* TfrmOptions::*entry) {
        Click(dialog->lbSpeedCurrent);
        ASSERT_TRUE(frmOptions->state.speedListOpen);
        Click(dialog->*entry);
    }

    void Pass() { RunPassesOnUiThread(Session(), main, 1); }

    std::vector<std::vector<uint8_t>> Broadcasts() const {
        std::vector<std::vector<uint8_t>> out;
        for (const SimLogEntry& e : line->Log())
            if (e.kind == SimLogEntry::Kind::Request && e.Address() == 255) out.push_back(e.bytes);
        return out;
    }

    int DetectorBaudCode() {
        return line->WithBus([](SimBus& bus) { return bus.FindByAddress(1)->baudCode; });
    }

    TestBus bus;
    SimLine* line = nullptr;
};

TEST_F(SpeedOptionTest, ChoiceIsStoredAndTheNextPassSwitchesTheBus) {
    Open();
    Choose(&TfrmOptions::lbSpeed9600);
    EXPECT_FALSE(frmOptions->state.speedListOpen);
    EXPECT_FALSE(dialog->pnSpeed->Visible());
    EXPECT_EQ(dialog->Height(), kClosed);
    EXPECT_EQ(ReadSetting("Speed", "Type"), 3);
    EXPECT_EQ(Settings().SpeedType(), 3);
    EXPECT_TRUE(Session().Board().SpeedChangePending());
    EXPECT_EQ(dialog->lbSpeedCurrent->Caption(), "9600");
    EXPECT_EQ(dialog->lbSpeedCurrent->Left(),
              static_cast<int>(405 - dialog->lbSpeedCurrent->Width()));
    EXPECT_TRUE(Broadcasts().empty()); // the dialog itself never touches the port

    Pass();
    const auto broadcasts = Broadcasts();
    ASSERT_EQ(broadcasts.size(), 1u);
    ASSERT_GE(broadcasts[0].size(), 4u);
    EXPECT_EQ(broadcasts[0][1], 0); // command 0
    EXPECT_EQ(broadcasts[0][2], 1); // function: speed
    EXPECT_EQ(broadcasts[0][3], 3);
    EXPECT_FALSE(Session().Board().SpeedChangePending());
    EXPECT_EQ(DetectorBaudCode(), 3);
    EXPECT_EQ(Session().Line().Settings().baudCode, 3);
    EXPECT_EQ(Session().Line().Settings().timeoutMs, 500);
}

TEST_F(SpeedOptionTest, TwoChoicesBeforeAPassGiveOneBroadcastOfTheSecond) {
    Open();
    Choose(&TfrmOptions::lbSpeed2400);
    Choose(&TfrmOptions::lbSpeed19200);
    EXPECT_EQ(ReadSetting("Speed", "Type"), 4);
    EXPECT_EQ(dialog->lbSpeedCurrent->Caption(), "19200");
    Pass();
    const auto broadcasts = Broadcasts();
    ASSERT_EQ(broadcasts.size(), 1u);
    EXPECT_EQ(broadcasts[0][3], 4);
    EXPECT_EQ(DetectorBaudCode(), 4);
    EXPECT_FALSE(Session().Board().SpeedChangePending());
}

TEST_F(SpeedOptionTest, AChoiceMadeWhileTheBroadcastIsOnTheWireIsServedByTheNextPass) {
    ReopenWithTimeout(1500);
    Open();
    Choose(&TfrmOptions::lbSpeed9600);
    Poller().Start(*main);
    ASSERT_TRUE(PumpUntil([&] { return Broadcasts().size() == 1; }));
    // Still inside the service: the port has not been closed for the reopen yet, and nothing has
    // been sent after the broadcast.
    ASSERT_TRUE(Session().Line().Port().IsOpen());
    ASSERT_EQ(line->Log().back().Address(), 255);
    Choose(&TfrmOptions::lbSpeed2400);

    ASSERT_TRUE(PumpUntil([&] { return Broadcasts().size() == 2; }));
    EXPECT_EQ(Broadcasts()[1][3], 1);
    line->ClearLog();
    ASSERT_TRUE(PumpUntil([&] { return AnsweredAt(2400); }));
    // The port's fields belong to the poll thread while it runs.
    Poller().Stop();
    // Port, detector, settings file and dialog tell the same speed.
    EXPECT_EQ(Session().Line().Port().BaudCode(), 1);
    EXPECT_EQ(DetectorBaudCode(), 1);
    EXPECT_EQ(Session().Line().Settings().baudCode, 1);
    EXPECT_EQ(ReadSetting("Speed", "Type"), 1);
    EXPECT_EQ(dialog->lbSpeedCurrent->Caption(), "2400");
    EXPECT_FALSE(Session().Board().SpeedChangePending());
}

TEST_F(SpeedOptionTest, AnAdapterUnpluggedDuringTheSpeedChangeIsReopenedOnceItIsBack) {
    ReopenWithTimeout(1500);
    Open();
    Choose(&TfrmOptions::lbSpeed9600);
    Poller().Start(*main);
    ASSERT_TRUE(PumpUntil([&] { return Broadcasts().size() == 1; }));
    ASSERT_TRUE(line->Unplug());

    ASSERT_TRUE(PumpUntil([this] { return Session().Line().SpeedReopenPending(); }));
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    // The passes go on and find the adapter still away.
    const long passes = Poller().Thread()->PassCount();
    ASSERT_TRUE(PumpUntil([&] {
        monitor::TReqControlThread* t = Poller().Thread();
        return t && t->PassCount() >= passes + 3;
    }));
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    EXPECT_TRUE(Session().Line().SpeedReopenPending());

    std::string error;
    ASSERT_TRUE(line->Replug(&error)) << error;
    line->ClearLog();
    ASSERT_TRUE(PumpUntil([&] { return AnsweredAt(9600); }));
    Poller().Stop();
    EXPECT_TRUE(Session().Line().Port().IsOpen());
    EXPECT_EQ(Session().Line().Port().BaudCode(), 3);
    EXPECT_FALSE(Session().Line().SpeedReopenPending());
    EXPECT_EQ(DetectorBaudCode(), 3);
    EXPECT_FALSE(Session().Board().SpeedChangePending()) << "the user had nothing to choose again";
}

// The speed question names the port and the rate in the user's language, its buttons say what
// they do, and Cancel sends nothing and stores nothing.
TEST_F(SpeedOptionTest, TheQuestionIsWordedInEachLanguageAndCancelChangesNothing) {
    struct Language {
        int code;
        const char* title;
        const char* text;
        const char* action;
        const char* keep;
    };
    for (Language l :
         {Language{1, "Confirmation",
                   "Change the bus speed of every detector on COM7 to 9600 bit/s?", "Change speed",
                   "Cancel"},
          Language{2, "Bestätigung",
                   "Die Busgeschwindigkeit aller Melder an COM7 auf 9600 bit/s ändern?",
                   "Geschwindigkeit ändern", "Abbrechen"},
          Language{3, "Confirmation",
                   "Changer la vitesse du bus de tous les détecteurs sur COM7 à 9600 bit/s ?",
                   "Changer la vitesse", "Annuler"}}) {
        SCOPED_TRACE(l.code);
        ASSERT_TRUE(Texts().LoadLanguage(l.code));
        choices.clear();
        answer = mrNo;
        Open();
        Choose(&TfrmOptions::lbSpeed9600);
        ASSERT_EQ(choices.size(), 1u);
        EXPECT_EQ(choices[0].caption, l.title);
        EXPECT_EQ(choices[0].text, l.text);
        EXPECT_EQ(choices[0].doWord, l.action);
        EXPECT_EQ(choices[0].keepWord, l.keep);
        EXPECT_FALSE(Session().Board().SpeedChangePending());
        EXPECT_EQ(ReadSetting("Speed", "Type"), 0);
        EXPECT_EQ(Settings().SpeedType(), 0);
        EXPECT_EQ(dialog->lbSpeedCurrent->Caption(), "1200");
        Click(dialog->imClose);
    }
    Pass();
    EXPECT_TRUE(Broadcasts().empty());
    EXPECT_EQ(DetectorBaudCode(), kFastBaudCode);
}

// Without a program for PDF documents the passport is not handed to the desktop, and a message in
// the user's language says why.
TEST_F(OptionsTest, APassportWithoutAPdfViewerSaysSo) {
    std::vector<std::string> asked;
    SetOpenerQueryHandler([&](const std::string& target) {
        asked.push_back(target);
        return false;
    });
    Session().ReplaceRecord(1)->SetDeviceType(8);
    for (auto [code, text] :
         {std::pair{1, "No program for PDF documents is installed, so the passport "
                       "Pasport/30.pdf cannot be shown."},
          std::pair{2, "Es ist kein Programm für PDF-Dokumente installiert, daher kann der Pass "
                       "Pasport/30.pdf nicht angezeigt werden."},
          std::pair{3, "Aucun programme pour les documents PDF n'est installé : le passeport "
                       "Pasport/30.pdf ne peut pas être affiché."}}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(Texts().LoadLanguage(code));
        Open();
        errors.clear();
        Click(dialog->lbPasport);
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(errors, std::vector<std::string>{text});
        Click(dialog->imClose);
    }
    errors.clear();
    EXPECT_EQ(asked.size(), 3u);
    SetOpenerQueryHandler(nullptr);
}

// The about row shows the program's version, licence and the project's address.
TEST_F(OptionsTest, AboutShowsTheVersionTheLicenceAndTheProjectsAddress) {
    Open();
    Click(dialog->lbAboutProgramm);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Config VEMRA sensors\nVersion " VEMRA_VERSION
                            "\nLicence: proprietary\nProject: https://www.vemra-security.example");
    Click(dialog->imClose);
}

} // namespace
