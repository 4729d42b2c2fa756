// The window's journal on the simulated bus: an alarm with its levels, a cut bus, an edit and its
// save, as real poll passes and the editor's handlers leave them in the file.
#include "support/UiBusFixture.h"

#include "journal/Export.h"
#include "journal/Journal.h"
#include "ui/journal/JournalHooks.h"
#include "ui/journal/JournalPlot.h"
#include "ui/journal/Journalform.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QTableWidget>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>

using sim::SimDetectorConfig;
using sim::SimFault;

using namespace ui;

namespace {

constexpr int kAddress = 1;

// Empty fields in the middle are kept, but a trailing one is not: "a||b" gives three parts, "a|"
// gives one, and an empty text gives none. An index into the result therefore needs that many
// separators in the text.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

SimDetectorConfig Detector() {
    SimDetectorConfig c;
    c.address = kAddress;
    c.baudCode = kFastBaudCode;
    c.modeBit7 = true;
    return c;
}

// One simulated detector on COM3 with known zone settings, connected and journalled before each
// test body runs. The tests then change the simulated line, run a counted number of poll passes
// and read back what the journal holds.
class WindowJournalTest : public UiBusTest {
protected:
    void SetUp() override {
        UiBusTest::SetUp();
        StartBus({Detector()}, 3);
        core::KELDSENSOR* s = Connect(kAddress, kFastBaudCode, 40);
        ASSERT_NE(s, nullptr);
        // The alarm and edit tests compare against these values. Zone() counts from 0, while the
        // simulated line and the journal number zones from 1, so Zone(2) is zone 3.
        for (int z = 0; z < 12; ++z) {
            s->Zone(z).SetEnabled(1);
            s->Zone(z).SetSensitivity(64);
            s->Zone(z).SetThreshold(100);
        }
        // The detector is connected before the journal is opened, so the connect is reported by
        // hand afterwards. This gives each test one Connect event to start from. The journal's
        // display is then hooked into Pass, which is how poll results reach the journal.
        TheProgram().journal.Open(dir.file("journal.sqlite"), {}, Texts());
        JournalConnected(*main);
        passDisplay = &JournalDisplay(*main);
    }

    // Flushes first, so that events still queued are in the file when it is queried. Empty `kinds`
    // means no restriction by kind, and the events come back oldest first.
    std::vector<journal::Event> Events(std::vector<journal::Kind> kinds = {}) {
        journal::Journal& j = TheProgram().journal.Journal();
        j.Flush();
        journal::Filter f;
        f.kinds = std::move(kinds);
        return j.Query(f);
    }

    static nlohmann::json Details(const journal::Event& e) {
        return nlohmann::json::parse(e.details);
    }

    TempDir dir{"vemra-window-journal"};
};

TEST_F(WindowJournalTest, AnAlarmIsRecordedWithItsZoneThresholdEndPeakAndLevels) {
    Pass(3);
    // Level and alarm flag change together between two passes, so the first pass that sees the
    // alarm also reads 110, the expected start level. The later 120 has to raise the peak without
    // touching the start.
    line->SetLevel(kAddress, 3, 110);
    line->SetAlarm(kAddress, 3, true);
    Pass(3);
    line->SetLevel(kAddress, 3, 120);
    Pass(2);
    line->SetAlarm(kAddress, 3, false);
    line->SetLevel(kAddress, 3, 20);
    Pass(3);

    const std::vector<journal::Event> alarms = Events({journal::Kind::Alarm});
    ASSERT_EQ(alarms.size(), 1u);
    const journal::Event& a = alarms[0];
    EXPECT_EQ(a.port, "COM3");
    EXPECT_EQ(a.logic, kAddress);
    ASSERT_TRUE(a.alarm);
    EXPECT_EQ(a.alarm->zone, 3);
    EXPECT_EQ(a.alarm->threshold, 100);
    EXPECT_EQ(a.alarm->sensitivity, 64);
    EXPECT_EQ(a.alarm->startLevel, 110);
    EXPECT_EQ(a.alarm->peak, 120);
    ASSERT_TRUE(a.alarm->endMs);
    EXPECT_GT(*a.alarm->endMs, a.timeMs);
    // Every pass so far is within 10 s of the start: all eleven samples are kept with it.
    const std::vector<journal::LevelSample> levels =
        TheProgram().journal.Journal().AlarmLevels(a.id);
    ASSERT_EQ(levels.size(), 11u);
    // The samples run in pass order: 0 to 2 before the alarm, 3 to 5 at 110, 6 and 7 at 120, 8 to
    // 10 at 20. Index 2 within a sample is zone 3.
    EXPECT_EQ(levels[3].level[2], 110);
    EXPECT_EQ(levels[6].level[2], 120);
    EXPECT_EQ(levels[10].level[2], 20);

    const std::vector<journal::Event> all = Events();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].kind, journal::Kind::Connect);
    EXPECT_EQ(Details(all[0])["baud"], buslink::BaudRateOfCode(kFastBaudCode));
    EXPECT_EQ(all[1].kind, journal::Kind::State);
}

TEST_F(WindowJournalTest, ACutBusIsOneLinkLostAndOneLinkBack) {
    Pass(2);
    line->SetFault(kAddress, SimFault::Silent, true);
    // Three unanswered passes in a row must still give a single LinkLost, not one per pass.
    Pass(3);
    line->SetFault(kAddress, SimFault::Silent, false);
    Pass(2);
    const std::vector<journal::Event> link =
        Events({journal::Kind::LinkLost, journal::Kind::LinkBack});
    ASSERT_EQ(link.size(), 2u);
    EXPECT_EQ(link[0].kind, journal::Kind::LinkLost);
    EXPECT_EQ(Details(link[0])["failure"], "no reply");
    EXPECT_EQ(link[1].kind, journal::Kind::LinkBack);
    EXPECT_GT(Details(link[1])["lostMs"].get<int64_t>(), 0);
}

TEST_F(WindowJournalTest, AnEditAndItsSaveAreRecordedWithOldAndNewValuesAndTheVerification) {
    Pass(1);
    main->imSettingClick();
    Pass(2);
    main->StepZoneHandle(3, true);
    // The stepped value is read back instead of being written into the test. It has to differ from
    // 64, or the expected record could not tell the old value from the new one.
    const int asked = Session().Record()->Zone(2).Sensitivity();
    ASSERT_NE(asked, 64);
    // The timer's handler is called directly, so the write does not depend on real time passing.
    // It sends zones 1 to 4 as one block, which is why the record lists four values although one
    // zone was edited.
    main->Timer_Sens1_4Timer();
    Pass(1);
    main->imSaveSettingClick();
    Pass(4);

    std::vector<std::string> writes;
    for (const journal::Event& e : Events({journal::Kind::Write}))
        writes.push_back(Details(e).dump());
    // The details are compared as text. nlohmann::json sorts object keys and dumps without spaces,
    // so the keys here must stay in alphabetical order: confirmed, new, old, result, what, zones.
    const std::vector<std::string> expected = {
        R"({"confirmed":true,"new":1,"old":0,"what":"settings-mode"})",
        R"({"confirmed":true,"new":[64,64,)" + std::to_string(asked) +
            R"(,64],"old":[64,64,64,64],"what":"sensitivity","zones":[1,2,3,4]})",
        R"({"confirmed":true,"new":0,"old":1,"what":"save"})",
        R"({"confirmed":true,"new":null,"old":null,"result":"same","what":"verified-save"})",
    };
    EXPECT_EQ(writes, expected);
}

TEST_F(WindowJournalTest, ALogicNumberChangeIsAWriteAndTheEventsAfterItCarryTheNewNumber) {
    Pass(1);
    // Must be set before the clicks, because the question comes up while they are being handled.
    answer = framework::mrYes; // the move question is answered with its action
    Click(main->working.lbNewNumber);
    Click(frmChangeNumber->pnN[5]);
    ASSERT_EQ(Session().Record()->Address(), 5);
    // From here on the simulated detector is addressed by 5, the number it has just taken.
    line->SetAlarm(5, 2, true);
    Pass(2);

    const std::vector<journal::Event> writes = Events({journal::Kind::Write});
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(Details(writes[0]).dump(),
              R"({"confirmed":true,"new":5,"old":1,"what":"logic-number"})");
    // The write itself is filed under the old number, 1, since that was the detector's number when
    // it was asked to change. The alarm after it is filed under 5.
    EXPECT_EQ(writes[0].logic, kAddress);
    const std::vector<journal::Event> alarms = Events({journal::Kind::Alarm});
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].logic, 5);
    EXPECT_EQ(alarms[0].alarm->zone, 2);
}

TEST_F(WindowJournalTest, TheWizardsStepsAreRecordedAsTheyAreTaken) {
    main->actVemraStartWizzardExecute();
    main->imWizzardNextClick();
    main->imWizzardNextClick();
    main->imWizzardBackClick();
    Poller().Stop();

    std::vector<std::string> steps;
    for (const journal::Event& e : Events({journal::Kind::Wizard}))
        steps.push_back(Details(e).dump());
    // The recorded step is the one arrived at, not the one left: two nexts from step 1 give 2 and
    // 3, and back from 3 gives 2.
    EXPECT_EQ(steps, (std::vector<std::string>{
                         R"({"action":"start","step":1})", R"({"action":"next","step":2})",
                         R"({"action":"next","step":3})", R"({"action":"back","step":2})"}));
    // The wizard's connect is a connect of its own.
    EXPECT_EQ(Events({journal::Kind::Connect}).size(), 2u);
}

// A location that cannot be written: one box in the user's language, however many events
// follow, and the passes go on as before.
TEST_F(WindowJournalTest, AnUnwritableLocationIsSaidOnceAndPollingGoesOn) {
    std::vector<std::string> boxes;
    framework::SetMessageBoxHandler([&](const std::string& caption, const std::string& text) {
        boxes.push_back(caption + ": " + text);
        return 0;
    });
    // An ordinary file stands where the path needs a folder, so the database below it can be
    // neither created nor opened.
    WriteBytes(dir.file("blocked"), "");
    const std::string ini = TheProgram().settings.IniFile().FileName();
    // The settings file is compared byte for byte at the end: a journal that fails to open must
    // not alter the settings.
    const std::string iniBefore = ReadBytes(ini);
    TheProgram().journal.Open(dir.file("blocked/journal.sqlite"), {}, Texts());
    JournalConnected(*main);
    const size_t before = Requests().size();
    line->SetAlarm(kAddress, 5, true);
    Pass(4);
    // Waiting ends at the first box. The extra round of event handling gives a second one the
    // chance to appear, so that the count of one below means something.
    PumpUntil([&] { return !boxes.empty(); }, 2000);
    QCoreApplication::processEvents();
    // The handler refers to the local `boxes`, so it is removed before the first ASSERT, which
    // could leave the function early.
    framework::SetMessageBoxHandler(nullptr);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Line(151) + ": " +
                            core::FillIn(Line(152), {dir.file("blocked/journal.sqlite"),
                                                     "unable to open database file"}));
    // Four passes of four reads each reached the detector.
    EXPECT_GE(Requests().size() - before, 16u);
    EXPECT_TRUE(TheProgram().journal.Journal().Query({}).empty());
    EXPECT_EQ(ReadBytes(ini), iniBefore) << ini;
}

// A damaged file: moved aside, a fresh journal started, and the user told where the old one is.
TEST_F(WindowJournalTest, ADamagedFileIsMovedAsideAndSaidOnce) {
    std::vector<std::string> boxes;
    framework::SetMessageBoxHandler([&](const std::string& caption, const std::string& text) {
        boxes.push_back(caption + ": " + text);
        return 0;
    });
    const std::string file = dir.file("damaged.sqlite");
    // 4096 bytes of 'x' lack the header that an SQLite file starts with, so the file exists but
    // cannot be read as a database.
    WriteBytes(file, std::string(4096, 'x'));
    TheProgram().journal.Open(file, {}, Texts());
    PumpUntil([&] { return !boxes.empty(); }, 2000);
    framework::SetMessageBoxHandler(nullptr);

    const std::vector<journal::Problem> problems = TheProgram().journal.Journal().Problems();
    ASSERT_EQ(problems.size(), 1u);
    ASSERT_EQ(boxes.size(), 1u);
    // The new name is taken from the recorded problem, so the test does not depend on how it is
    // formed. The moved file must still hold its old bytes.
    EXPECT_EQ(boxes[0], Line(151) + ": " + core::FillIn(Line(153), {file, problems[0].movedTo}));
    EXPECT_EQ(ReadBytes(problems[0].movedTo), std::string(4096, 'x'));
    JournalConnected(*main);
    Pass(1);
    // The fixture's own connect went to the earlier journal file, so the fresh one holds just the
    // connect reported here.
    EXPECT_EQ(Events({journal::Kind::Connect}).size(), 1u);
}

} // namespace

namespace {

// The journal screen over a journal with a few events of two detectors.
class JournalScreenTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A journal that earlier runs left, opened by the window's start-up.
        Earlier(dir.file("journal.sqlite"));
        TheProgram().journal.Open(dir.file("journal.sqlite"), {}, Texts());
    }

    // Writes 15 s of history without waiting: both recorders read their time from `clock`, which
    // is moved by hand. The result is four events: two connects 60 s ago, an alarm 55 s ago and a
    // lost link 45 s ago.
    void Earlier(const std::string& file) {
        journal::Journal j;
        ASSERT_TRUE(j.Open(file));
        const int64_t now = journal::NowMs();
        journal::DetectorRecorder com3(j, {"COM3", 1}, [&] { return clock; });
        journal::DetectorRecorder com4(j, {"COM4", 7}, [&] { return clock; });
        clock = now - 60'000;
        com3.Connected({7, "VEMRA-60", 1200});
        com4.Connected({24, "VEMRA-42", 9600});
        journal::ZoneReadings zones{};
        // Quiet levels from 8 in the first zone to 52 in the twelfth. The loop below overwrites
        // the fifth.
        for (int z = 0; z < 12; ++z)
            zones[z] = {static_cast<uint8_t>(8 + 4 * z), 0, 90, 64};
        // Passes 20 to 29 put zone 5 in alarm at levels 115 to 124; in the others it stays between
        // 20 and 26. The alarm thus starts 5 s in and is over at 7.5 s.
        for (int i = 0; i < 60; ++i, clock += 250) {
            zones[4].level = static_cast<uint8_t>(i >= 20 && i < 30 ? 95 + i : 20 + i % 7);
            zones[4].alarm = i >= 20 && i < 30 ? 1 : 0;
            com3.Levels(zones);
        }
        // The loop has left the clock one step past its last pass, which makes this the newest
        // event.
        com4.LinkLost("no reply");
        j.Flush();
    }

    TfrmJournal& Screen() { return ShowJournalScreen(*main); }
    std::string Line(int n) const { return Texts().LangText().at(n); }

    // Journal time in milliseconds since the epoch. The recorders hold a reference to it, so a
    // change takes effect with their next event.
    int64_t clock = 0;
    TempDir dir{"vemra-journal-screen"};
};

TEST_F(JournalScreenTest, ListsNewestFirstAndPlotsTheNewestAlarm) {
    TfrmJournal& screen = Screen();
    ASSERT_EQ(screen.Shown().size(), 4u);
    EXPECT_EQ(screen.Shown()[0].kind, journal::Kind::LinkLost);
    EXPECT_EQ(screen.Shown()[1].kind, journal::Kind::Alarm);
    EXPECT_EQ(screen.lvEvents->rowCount(), 4);
    EXPECT_EQ(screen.lvEvents->item(0, 2)->text(), "COM4:7");
    EXPECT_EQ(screen.lvEvents->item(1, 1)->text().toStdString(), Split(Line(164), '|')[3]);
    // The newest event is a lost link, which has no levels to plot, so the screen opens with the
    // newest alarm in row 1 selected instead.
    EXPECT_EQ(screen.lvEvents->currentRow(), 1);
    ASSERT_TRUE(screen.pbPlot->HasAlarm());
    // All within 10 s of the start at 250 ms a pass: the 20 passes before, the start, the 39
    // after.
    EXPECT_EQ(screen.pbPlot->SampleCount(), 20u + 1u + 39u);
    screen.SelectRow(0);
    EXPECT_FALSE(screen.pbPlot->HasAlarm());

    // The picture, for a person to look at.
    screen.SelectRow(1);
    std::filesystem::create_directories(VEMRA_SHOTS_DIR);
    EXPECT_TRUE(screen.grab().save(QString(VEMRA_SHOTS_DIR) + "/journal-screen-offscreen.png"));
}

// A start that connects to nothing, the journal screen opened and closed: no new file anywhere.
TEST_F(JournalScreenTest, WithoutAConnectNoJournalFileIsMade) {
    const std::string fresh = dir.file("fresh/journal.sqlite");
    TheProgram().journal.Open(fresh, {}, Texts());
    TfrmJournal& screen = Screen();
    EXPECT_TRUE(screen.Shown().empty());
    screen.Hide();
    // Checks for the folder, not just the file, since opening must not create that either.
    EXPECT_FALSE(std::filesystem::exists(dir.file("fresh")));
}

TEST_F(JournalScreenTest, FiltersByDetectorKindAndTimeAndExportsTheShownRows) {
    TfrmJournal& screen = Screen();
    ASSERT_EQ(screen.cbDetector->count(), 3); // all, COM3:1, COM4:7
    // Each change of a filter takes effect at once, and the filters add up: COM3:1 leaves its
    // connect and its alarm, and the kind then leaves the alarm alone.
    screen.cbDetector->setCurrentIndex(screen.cbDetector->findData("COM3:1"));
    EXPECT_EQ(screen.Shown().size(), 2u);
    screen.cbKind->setCurrentIndex(screen.cbKind->findData("alarm"));
    ASSERT_EQ(screen.Shown().size(), 1u);
    EXPECT_EQ(screen.Shown()[0].alarm->zone, 5);
    screen.cbDetector->setCurrentIndex(0);
    screen.cbKind->setCurrentIndex(0);
    // The limit falls between the connects, 60 s before set-up, and the alarm, 55 s before it.
    // That leaves about 4 s for the test to get here before the alarm would count as well.
    screen.edTo->setDateTime(QDateTime::fromMSecsSinceEpoch(journal::NowMs() - 59'000));
    EXPECT_EQ(screen.Shown().size(), 2u); // the two connects

    const std::string file = dir.file("shown.csv");
    ASSERT_TRUE(screen.ExportCsv(file));
    // Built with the journal's own header and row functions, so this checks which rows are
    // exported, their order and the line ends, not the format of a row.
    std::string expected = journal::CsvHeader() + "\n";
    for (const journal::Event& e : screen.Shown())
        expected += journal::CsvRow(e) + "\n";
    EXPECT_EQ(ReadBytes(file), expected);
    EXPECT_EQ(screen.lbStatus->text().toStdString(), core::FillIn(Line(163), {"2", file}));
}

} // namespace
