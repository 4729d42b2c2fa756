// The window's journal on the simulated bus: an alarm with its levels, a cut bus, an edit and its
// save, as real poll passes and the editor's handlers leave them in the file.
#include "support/UiBusFixture.h"

#include "journal/Journal.h"
#include "ui/journal/JournalHooks.h"

#include <nlohmann/json.hpp>

using sim::SimDetectorConfig;
using sim::SimFault;

using namespace ui;

namespace {

constexpr int kAddress = 1;

SimDetectorConfig Detector() {
    SimDetectorConfig c;
    c.address = kAddress;
    c.baudCode = kFastBaudCode;
    c.modeBit7 = true;
    return c;
}

class WindowJournalTest : public UiBusTest {
protected:
    void SetUp() override {
        UiBusTest::SetUp();
        StartBus({Detector()}, 3);
        core::KELDSENSOR* s = Connect(kAddress, kFastBaudCode, 40);
        ASSERT_NE(s, nullptr);
        for (int z = 0; z < 12; ++z) {
            s->Zone(z).SetEnabled(1);
            s->Zone(z).SetSensitivity(64);
            s->Zone(z).SetThreshold(100);
        }
        TheProgram().journal.Open(dir.file("journal.sqlite"), {}, Texts());
        JournalConnected(*main);
        passDisplay = &JournalDisplay(*main);
    }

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
    const int asked = Session().Record()->Zone(2).Sensitivity();
    ASSERT_NE(asked, 64);
    main->Timer_Sens1_4Timer();
    Pass(1);
    main->imSaveSettingClick();
    Pass(4);

    std::vector<std::string> writes;
    for (const journal::Event& e : Events({journal::Kind::Write}))
        writes.push_back(Details(e).dump());
    const std::vector<std::string> expected = {
        R"({"confirmed":true,"new":1,"old":0,"what":"settings-mode"})",
        R"({"confirmed":true,"new":[64,64,)" + std::to_string(asked) +
            R"(,64],"old":[64,64,64,64],"what":"sensitivity","zones":[1,2,3,4]})",
        R"({"confirmed":true,"new":0,"old":1,"what":"save"})",
        R"({"confirmed":true,"new":null,"old":null,"result":"same","what":"verified-save"})",
    };
    EXPECT_EQ(writes, expected);
}

// A location that cannot be written: one box in the user's language, however many events
// follow, and the passes go on as before.
TEST_F(WindowJournalTest, AnUnwritableLocationIsSaidOnceAndPollingGoesOn) {
    std::vector<std::string> boxes;
    framework::SetMessageBoxHandler([&](const std::string& caption, const std::string& text) {
        boxes.push_back(caption + ": " + text);
        return 0;
    });
    WriteBytes(dir.file("blocked"), "");
    TheProgram().journal.Open(dir.file("blocked/journal.sqlite"), {}, Texts());
    JournalConnected(*main);
    const size_t before = Requests().size();
    line->SetAlarm(kAddress, 5, true);
    Pass(4);
    PumpUntil([&] { return !boxes.empty(); }, 2000);
    QCoreApplication::processEvents();
    framework::SetMessageBoxHandler(nullptr);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Line(151) + ": " +
                            core::FillIn(Line(152), {dir.file("blocked/journal.sqlite"),
                                                     "unable to open database file"}));
    // Four passes of four reads each reached the detector.
    EXPECT_GE(Requests().size() - before, 16u);
    EXPECT_TRUE(TheProgram().journal.Journal().Query({}).empty());
}

} // namespace
