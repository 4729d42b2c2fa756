// The detector recorder on a made-up clock: readings of a pass become the journal's events, and an
// alarm keeps the 10 s of levels before and after its start.
#include "journal/Recorder.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace journal {
namespace {

// A DetectorRecorder is fed readings as a polling loop would feed them, and the events it leaves
// in a real journal are compared. Time is the member `now`, which Pass() moves on by 100 ms after
// each reading and which the recorder reads through a callback, so the expected times are exact
// and the tests need not wait. The recorder uses the journal and the clock, so it is declared
// after both. Events() flushes before it queries, because the journal writes later than it is
// called.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(journal.Open(dir.file("journal.sqlite"))); }

    // One pass every 100 ms; zone `zone` at `level`, in alarm when `alarm`.
    void Pass(int zone, uint8_t level, bool alarm) {
        ZoneReadings zones{};
        for (auto& z : zones) {
            z.level = 10;
            z.threshold = 64;
            z.sensitivity = 45;
        }
        // Zones count from 1 and the array from 0. The other eleven zones stay quiet at level 10.
        zones[zone - 1].level = level;
        zones[zone - 1].alarm = alarm ? 1 : 0;
        recorder.Levels(zones);
        // Moved on after the reading, so a copy of `now` taken before a call to Pass() is the time
        // of that pass.
        now += 100;
    }

    std::vector<Event> Events(std::vector<Kind> kinds = {}) {
        journal.Flush();
        Filter f;
        f.kinds = std::move(kinds);
        return journal.Query(f);
    }

    TempDir dir{"vemra-recorder"};
    Journal journal;
    int64_t now = 1'000'000;
    DetectorRecorder recorder{journal, {"COM3", 1}, [this] { return now; }};
};

TEST_F(RecorderTest, AnAlarmHasItsStartEndPeakAndTheTwentySecondsAroundIt) {
    // 15 s quiet, 2 s of alarm on zone 5 rising to 100, 13 s quiet again.
    for (int i = 0; i < 150; ++i)
        Pass(5, 20, false);
    // Time of the first alarm pass, still to come. The 15 s before it are longer than the 10 s
    // kept, so older readings have to fall out of the window.
    const int64_t start = now;
    // Integer steps from 70 at i = 0 to 70 + 19 * 30 / 19 = 100 at i = 19, so the peak is the last
    // alarm pass and differs from the start level.
    for (int i = 0; i < 20; ++i)
        Pass(5, static_cast<uint8_t>(70 + i * 30 / 19), true);
    // The alarm ends at the first quiet pass, 2 s after its start, not at the last pass in alarm.
    const int64_t end = now;
    for (int i = 0; i < 130; ++i)
        Pass(5, 20, false);

    const std::vector<Event> alarms = Events({Kind::Alarm});
    ASSERT_EQ(alarms.size(), 1u);
    const Event& a = alarms[0];
    EXPECT_EQ(a.timeMs, start);
    EXPECT_EQ(a.port, "COM3");
    EXPECT_EQ(a.logic, 1);
    ASSERT_TRUE(a.alarm);
    EXPECT_EQ(a.alarm->zone, 5);
    EXPECT_EQ(a.alarm->threshold, 64);
    EXPECT_EQ(a.alarm->sensitivity, 45);
    EXPECT_EQ(a.alarm->startLevel, 70);
    EXPECT_EQ(a.alarm->endMs, end);
    EXPECT_EQ(a.alarm->peak, 100);

    const std::vector<LevelSample> levels = journal.AlarmLevels(a.id);
    // 100 samples before the start, the start itself and 100 after it.
    ASSERT_EQ(levels.size(), 201u); // 100 ms apart from start - 10 s to start + 10 s
    EXPECT_EQ(levels.front().timeMs, start - kLevelWindowMs);
    EXPECT_EQ(levels.back().timeMs, start + kLevelWindowMs);
    EXPECT_EQ(levels[99].level[4], 20);
    // Index 100 is the start. The 20 alarm passes fill 100 to 119, and 120 is quiet again;
    // level[4] is zone 5.
    EXPECT_EQ(levels[100].level[4], 70);
    EXPECT_EQ(levels[119].level[4], 100);
    EXPECT_EQ(levels[120].level[4], 20);
    EXPECT_EQ(levels[100].level[0], 10);
}

TEST_F(RecorderTest, ASecondAlarmWhileTheFirstCapturesGetsItsOwnWindow) {
    // 11 s of quiet, enough to fill the 10 s before the first alarm.
    for (int i = 0; i < 110; ++i)
        Pass(2, 20, false);
    Pass(2, 90, true);
    Pass(2, 20, false);
    for (int i = 0; i < 30; ++i)
        Pass(2, 20, false);
    Pass(2, 95, true);
    Pass(2, 20, false);
    for (int i = 0; i < 150; ++i)
        Pass(2, 20, false);

    const std::vector<Event> alarms = Events({Kind::Alarm});
    ASSERT_EQ(alarms.size(), 2u);
    const auto first = journal.AlarmLevels(alarms[0].id);
    const auto second = journal.AlarmLevels(alarms[1].id);
    // 3.2 s apart: each has its own 10 s before and after, the other's peak inside.
    ASSERT_EQ(first.size(), 201u);
    ASSERT_EQ(second.size(), 201u);
    EXPECT_EQ(first[100].level[1], 90);
    // The second alarm comes 1 + 1 + 30 = 32 passes after the first, so it stands at 100 + 32 in
    // the first window, and the first alarm at 100 - 32 = 68 in the second.
    EXPECT_EQ(first[132].level[1], 95);
    EXPECT_EQ(second[68].level[1], 90);
    EXPECT_EQ(second[100].level[1], 95);
    EXPECT_EQ(alarms[1].alarm->peak, 95);
    // Each alarm lasts a single pass, so its end is the next pass, 100 ms later.
    EXPECT_EQ(alarms[1].alarm->endMs, alarms[1].timeMs + 100);
}

TEST_F(RecorderTest, StateChangesLinkLossAndWritesAreRecordedOnceEach) {
    recorder.Connected({7, "V-60", 1200});
    recorder.State(0);
    // The same state again makes no event, so one "normal" line is expected below.
    recorder.State(0);
    recorder.State(1);
    recorder.LinkLost("timeout");
    now += 3000;
    // A repeated loss makes no event and must not restart the count: link-back reports 3000 ms,
    // measured from the first loss.
    recorder.LinkLost("timeout");
    // The state was 1 before the loss as well, so the reply gives a link-back and no state event.
    recorder.State(1); // a reply: the link is back
    recorder.Write({"sensitivity", {3}, 40, 55, true});
    // The null pointers become JSON null, the empty zone list leaves "zones" out, and the extra
    // object's members join the others.
    recorder.Write({"save", {}, nullptr, nullptr, false, {{"result", "no reply"}}});
    recorder.WizardStep(2, "next");
    recorder.Disconnected("user");

    const std::vector<Event> events = Events();
    std::vector<std::string> seen;
    for (const Event& e : events)
        seen.push_back(std::string(KindName(e.kind)) + " " + e.details);
    // The members stand in alphabetical order, not in the order they were passed, which keeps the
    // text comparison stable.
    const std::vector<std::string> expected = {
        R"(connect {"baud":1200,"deviceType":7,"model":"V-60"})",
        R"(state {"from":null,"name":"normal","state":0})",
        R"(state {"from":0,"name":"alarm","state":1})",
        R"(link-lost {"failure":"timeout"})",
        R"(link-back {"lostMs":3000})",
        R"(write {"confirmed":true,"new":55,"old":40,"what":"sensitivity","zones":[3]})",
        R"(write {"confirmed":false,"new":null,"old":null,"result":"no reply","what":"save"})",
        R"(wizard {"action":"next","step":2})",
        R"(disconnect {"reason":"user"})",
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(RecorderTest, ADisconnectEndsAnAlarmThatIsStillOn) {
    Pass(9, 80, true);
    Pass(9, 85, true);
    const int64_t at = now;
    recorder.Disconnected();
    const std::vector<Event> alarms = Events({Kind::Alarm});
    ASSERT_EQ(alarms.size(), 1u);
    // No quiet pass was ever read, so the end is the time of the disconnect. Otherwise the alarm
    // would stay open in the journal.
    EXPECT_EQ(alarms[0].alarm->endMs, at);
    EXPECT_EQ(alarms[0].alarm->peak, 85);
    EXPECT_FALSE(recorder.ZoneInAlarm(9));
}

TEST_F(RecorderTest, GroupsMakeOnePassSampleWhenTheLastGroupArrives) {
    std::array<ZoneReading, 4> quiet{};
    std::array<ZoneReading, 4> alarm{};
    // Index 1 of group 2 is zone 2 * 4 + 1 + 1 = 10. The values are level, alarm, threshold and
    // sensitivity.
    alarm[1] = {77, 1, 60, 40}; // zone 10
    recorder.ZoneGroup(0, quiet);
    recorder.ZoneGroup(1, quiet);
    // Two groups of three make no sample yet; a partial one would hold levels for eight zones out
    // of twelve.
    EXPECT_TRUE(recorder.RecentLevels().empty());
    recorder.ZoneGroup(2, alarm);
    ASSERT_EQ(recorder.RecentLevels().size(), 1u);
    EXPECT_EQ(recorder.RecentLevels().back().level[9], 77);
    const std::vector<Event> alarms = Events({Kind::Alarm});
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].alarm->zone, 10);
    EXPECT_EQ(alarms[0].alarm->threshold, 60);
}

} // namespace
} // namespace journal
