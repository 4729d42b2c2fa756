// The walk test's counting over level sequences: what is a crossing, its peak and margin, and the
// verdict of a zone.
#include "walktest/WalkTest.h"
#include "walktest/CrossingEvent.h"
#include "walktest/Recorder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

using namespace walktest;

namespace {

// Feeds made-up level readings to the walk test and checks the crossings, margins and verdicts
// that come out. A reading over the threshold, or one with its alarm flag set, opens a crossing,
// and a later reading back below closes and counts it. What begins while walking is paused becomes
// a nuisance instead. Time comes from counters that the tests advance, so start and end times can
// be given exactly. The recorder tests send crossings through their journal text and rebuild a
// walk test from it, which must reach the same summaries.
std::array<ZoneSetup, kZones> AllEnabled(int threshold) {
    std::array<ZoneSetup, kZones> zones{};
    for (ZoneSetup& z : zones)
        z = {true, threshold};
    return zones;
}

// Feeds levels to a zone one reading 500 ms apart; a negative value is its level with the alarm
// flag set. Returns the number of crossings completed by these readings.
int FeedLevels(WalkTest& test, int zone, const std::vector<int>& levels, int64_t& clock) {
    int completed = 0;
    for (int v : levels) {
        // The clock moves before the reading is fed, so a clock starting at 0 stamps the first
        // reading 500. The caller keeps the clock, which lets a second call go on in time where
        // the first one stopped.
        clock += 500;
        // The sign is only a flag: -50 is fed as level 50 with the alarm set. A level of 0 cannot
        // carry an alarm in this notation.
        if (test.Feed(zone, {clock, static_cast<uint8_t>(v < 0 ? -v : v), v < 0})) ++completed;
    }
    return completed;
}

} // namespace

TEST(WalkTestCounting, LevelSequencesGiveCrossingsPeaksAndVerdicts) {
    struct Case {
        const char* name;
        std::vector<int> levels; // threshold 90, 3 crossings wanted
        int crossings;
        // No value means that no crossing was completed. A margin can be below zero when the alarm
        // flag opened the crossing: a peak of 60 against 90 gives -30.
        std::optional<int> weakestMargin;
        Verdict verdict;
    };
    // The second case has peaks of 120, 105 and 125, so its weakest margin is 105 - 90 = 15. A
    // level of exactly 90 does not open a crossing but does keep one open. A weak margin outranks
    // a missing count: the alarm-flag case has one crossing of three and is WeakMargin, not
    // Incomplete.
    const std::vector<Case> cases = {
        {"quiet zone", {20, 30, 25, 89, 90, 40}, 0, std::nullopt, Verdict::NoAlarm},
        {"three clear crossings",
         {20, 110, 120, 30, 20, 105, 20, 100, 125, 99, 20},
         3,
         15,
         Verdict::Passed},
        {"a long pass counts once", {20, 100, 120, 95, 110, 20}, 1, 30, Verdict::Incomplete},
        {"level at the threshold keeps it open",
         {20, 100, 90, 100, 20},
         1,
         10,
         Verdict::Incomplete},
        {"a weak crossing fails the zone",
         {20, 120, 20, 98, 20, 120, 20},
         3,
         8,
         Verdict::WeakMargin},
        {"margin of exactly 10 % passes", {20, 99, 20, 99, 20, 99, 20}, 3, 9, Verdict::Passed},
        {"alarm flag without level over the threshold",
         {20, -50, -60, 20},
         1,
         -30,
         Verdict::WeakMargin},
        {"a crossing not yet back below is not counted",
         {20, 110, 20, 115, 118},
         1,
         20,
         Verdict::Incomplete},
        {"unknown levels are ignored", {20, 255, 20}, 0, std::nullopt, Verdict::NoAlarm},
    };
    for (const Case& c : cases) {
        WalkTest test(AllEnabled(90), 3);
        int64_t clock = 0;
        const int completed = FeedLevels(test, 4, c.levels, clock);
        const ZoneSummary s = test.Summary(4);
        // The count is checked from both sides: what Feed returned while the readings came in, and
        // what the summary holds at the end.
        EXPECT_EQ(completed, c.crossings) << c.name;
        EXPECT_EQ(s.crossings, c.crossings) << c.name;
        EXPECT_EQ(s.weakestMargin, c.weakestMargin) << c.name;
        EXPECT_EQ(s.verdict, c.verdict) << c.name;
    }
}

TEST(WalkTestCounting, TenPercentOfTheThresholdIsTheLineBetweenWeakAndGood) {
    // threshold 90: 9 is 10 % exactly and passes, 8 is under; threshold 100: 10 passes, 9 fails.
    EXPECT_FALSE(WeakMargin(9, 90));
    EXPECT_TRUE(WeakMargin(8, 90));
    EXPECT_FALSE(WeakMargin(10, 100));
    EXPECT_TRUE(WeakMargin(9, 100));
    // With a threshold of 0 the ten percent is 0 too, so a margin of 0 passes and the first
    // negative one is weak.
    EXPECT_TRUE(WeakMargin(-1, 0));
    EXPECT_FALSE(WeakMargin(0, 0));
}

TEST(WalkTestCounting, CrossingsRecordPeakMeanAndTheirSamples) {
    WalkTest test(AllEnabled(90), 2);
    int64_t clock = 1000;
    // Starting from 1000, the six readings are stamped 1500 to 4000. The crossing opens with 100
    // at 2000 and closes with 30 at 3500, so the closing reading belongs to it while the 25 after
    // it does not.
    FeedLevels(test, 0, {20, 100, 126, 101, 30, 25}, clock);
    FeedLevels(test, 0, {110, 20}, clock);
    const auto& crossings = test.Crossings(0);
    ASSERT_EQ(crossings.size(), 2u);
    EXPECT_EQ(crossings[0].peak, 126);
    EXPECT_EQ(crossings[0].Margin(), 36);
    EXPECT_EQ(crossings[0].startMs, 2000);
    EXPECT_EQ(crossings[0].endMs, 3500);
    // The samples of the first crossing are the readings from 100 to 30.
    const auto& history = test.History(0);
    ASSERT_EQ(history.size(), 8u);
    EXPECT_EQ(history[crossings[0].firstSample].level, 100);
    EXPECT_EQ(history[crossings[0].lastSample].level, 30);
    const ZoneSummary s = test.Summary(0);
    EXPECT_EQ(s.weakestPeak, 110);
    EXPECT_EQ(s.weakestMargin, 20);
    ASSERT_TRUE(s.meanPeak);
    // The mean is taken over the crossings' peaks, (126 + 110) / 2 = 118, and not over the
    // readings. The weakest margin comes from the lower peak, 110 - 90 = 20.
    EXPECT_DOUBLE_EQ(*s.meanPeak, 118.0);
    EXPECT_EQ(s.verdict, Verdict::Passed);
}

TEST(WalkTestCounting, ActivityWhilePausedIsANuisanceAndNoCrossing) {
    WalkTest test(AllEnabled(90), 1);
    int64_t clock = 0;
    test.SetWalking(false);
    FeedLevels(test, 7, {20, 100, 112, 20}, clock);
    EXPECT_EQ(test.Summary(7).crossings, 0);
    ASSERT_EQ(test.Nuisances().size(), 1u);
    EXPECT_EQ(test.Nuisances()[0].zone, 7);
    // The time is that of the first reading over the threshold, the second one fed, while the peak
    // of 112 came 500 ms later.
    EXPECT_EQ(test.Nuisances()[0].timeMs, 1000);
    EXPECT_EQ(test.Nuisances()[0].peak, 112);

    // A crossing begun while walking still counts when the pause comes before it ends.
    test.SetWalking(true);
    FeedLevels(test, 7, {100}, clock);
    test.SetWalking(false);
    FeedLevels(test, 7, {20}, clock);
    // Whether activity is a crossing or a nuisance is settled when it begins. The closing reading
    // arrives during the pause, yet the count goes up and the number of nuisances stays at one.
    EXPECT_EQ(test.Summary(7).crossings, 1);
    EXPECT_EQ(test.Nuisances().size(), 1u);
}

TEST(WalkTestCounting, DisabledZonesKeepTheirLevelsButAreNotTested) {
    auto zones = AllEnabled(90);
    zones[11].enabled = false;
    WalkTest test(zones, 1);
    int64_t clock = 0;
    FeedLevels(test, 11, {20, 120, 20}, clock);
    EXPECT_EQ(test.History(11).size(), 3u);
    EXPECT_EQ(test.Summary(11).crossings, 0);
    EXPECT_EQ(test.Summary(11).verdict, Verdict::NotTested);
    EXPECT_TRUE(test.Nuisances().empty());
    for (int z = 0; z < 11; ++z) {
        // Checked before the zone gets its crossing, so the test must still be incomplete when
        // zone 10 alone is missing. The disabled zone 11 is not waited for.
        EXPECT_FALSE(test.Complete()) << z;
        FeedLevels(test, z, {120, 20}, clock);
    }
    EXPECT_TRUE(test.Complete());
}

TEST(WalkTestCounting, CrossingCountIsHeldToOneToTen) {
    // A wanted count outside the range is moved to the nearest limit and not refused: 0 becomes 1
    // and 11 becomes 10.
    EXPECT_EQ(WalkTest(AllEnabled(90), 0).Wanted(), 1);
    EXPECT_EQ(WalkTest(AllEnabled(90), 11).Wanted(), 10);
    EXPECT_EQ(WalkTest(AllEnabled(90), 5).Wanted(), 5);
}

namespace {

// Keeps what comes out of the text and not the objects it was given, so a value lost in writing or
// parsing shows up in the comparisons. A text that fails to parse is not stored, which also makes
// the count of crossings wrong.
struct RecordingSink : EventSink {
    std::vector<CrossingEvent> crossings;
    std::vector<Nuisance> nuisances;
    void Crossed(const Crossing& c, const std::vector<Sample>& samples, int wanted) override {
        // Through the journal's text, as a report later reads it.
        const auto parsed = ParseCrossingDetails(CrossingDetails(c, samples, wanted));
        ASSERT_TRUE(parsed);
        crossings.push_back(*parsed);
    }
    void NuisanceSeen(const Nuisance& n) override { nuisances.push_back(n); }
};

} // namespace

TEST(WalkTestRecorder, CrossingsReachTheJournalWithTheirReadingsAndRebuildTheSameTest) {
    auto zones = AllEnabled(90);
    zones[11].enabled = false;
    WalkTest test(zones, 2);
    RecordingSink sink;
    int64_t clock = 0;
    // The recorder is given the address of the sink and a lambda that refers to the clock, so both
    // are declared before it and outlive it. The clock moves on 250 ms with each request.
    Recorder recorder(test, &sink, [&] { return clock += 250; });
    // Group 0 (zones 1-4): zone 1 crosses twice at 120 and 100; zone 3 once at 95.
    const std::vector<std::array<uint8_t, 4>> group0 = {
        {20, 20, 20, 20}, {120, 20, 95, 20}, {20, 20, 20, 20}, {20, 20, 20, 20}, {100, 20, 20, 20},
        {20, 20, 20, 20}, {20, 20, 20, 20},  {20, 20, 20, 20}, {20, 20, 20, 20}, {20, 20, 20, 20}};
    for (const auto& levels : group0) {
        std::array<uint8_t, 4> alarms{};
        for (int k = 0; k < 4; ++k)
            alarms[k] = levels[k] > 90;
        recorder.ZoneGroup(0, levels, alarms);
    }
    test.SetWalking(false);
    // Position 1 in group 1 is zone 1 * 4 + 1 = 5, counted from 0. Walking is paused, so its 110
    // becomes the one nuisance.
    recorder.ZoneGroup(1, {20, 110, 20, 20}, {0, 1, 0, 0});
    recorder.ZoneGroup(1, {20, 20, 20, 20}, {0, 0, 0, 0});
    recorder.Flush();

    ASSERT_EQ(sink.crossings.size(), 3u);
    EXPECT_EQ(sink.nuisances.size(), 1u);
    EXPECT_EQ(sink.nuisances[0].zone, 5);
    // Zone 1's first crossing (its two readings, up to the one back below) comes with the
    // reading before it and the four after it.
    const CrossingEvent& first = sink.crossings[0];
    EXPECT_EQ(first.crossing.zone, 0);
    EXPECT_EQ(first.crossing.peak, 120);
    EXPECT_EQ(first.wanted, 2);
    // One reading before, two in the crossing and four after make seven. The later ones already
    // include the 100 that opens zone 1's second crossing, so readings of neighbouring events
    // overlap and must not be counted twice on rebuilding.
    ASSERT_EQ(first.samples.size(), 7u);
    EXPECT_EQ(first.samples[1].level, 120);
    EXPECT_TRUE(first.samples[1].alarm);

    std::vector<CrossingEvent> ordered = sink.crossings;
    // Puts the crossings in time order for the rebuild. Should two zones share a start time, their
    // order may come out either way, which does not matter to summaries kept per zone.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.crossing.startMs < b.crossing.startMs; });
    const WalkTest rebuilt = RebuildWalkTest(zones, ordered);
    for (int z = 0; z < kZones; ++z) {
        const ZoneSummary a = test.Summary(z), b = rebuilt.Summary(z);
        EXPECT_EQ(a.crossings, b.crossings) << z;
        EXPECT_EQ(a.weakestMargin, b.weakestMargin) << z;
        EXPECT_EQ(a.meanPeak, b.meanPeak) << z;
        EXPECT_EQ(a.verdict, b.verdict) << z;
    }
    // The peaks of 120 and 100 leave margins of 30 and 10, both at least the 9 that ten percent of
    // 90 requires, and two crossings were wanted.
    EXPECT_EQ(rebuilt.Summary(0).verdict, Verdict::Passed);
    EXPECT_EQ(rebuilt.Summary(2).verdict, Verdict::WeakMargin); // 95 is 5 over 90
    EXPECT_EQ(rebuilt.Summary(1).verdict, Verdict::NoAlarm);
    // The rebuild is given the zones and the events but no count, so the 2 has to come from the
    // events.
    EXPECT_EQ(rebuilt.Wanted(), 2);
}

TEST(WalkTestRecorder, MalformedCrossingDetailsAreRefused) {
    const std::string head = R"({"walkTest":"crossing",)";
    // The opening brace is left out so that different beginnings can be put in front of the same
    // fields.
    const std::string good =
        R"("zone":1,"peak":100,"threshold":90,"startMs":0,"endMs":0,"wanted":3,"levels":[[0,100,1]]})";
    // The sound text must parse first. If it did not, the refusals below could come from a fault
    // shared by all the texts.
    ASSERT_TRUE(ParseCrossingDetails(head + good));
    // Besides text that is not an object or not marked as a crossing, the list has a zone of 13, a
    // level of 200, no levels at all, and a wanted count of 11, one above the limit of ten.
    const std::vector<std::string> bad = {
        "",
        "[]",
        "{" + good, // not a walk-test crossing
        R"({"walkTest":"nuisance",)" + good,
        head + R"("zone":13,"peak":1,"threshold":1,"startMs":0,"endMs":0,"wanted":3,"levels":[]})",
        head +
            R"("zone":1,"peak":1,"threshold":1,"startMs":0,"endMs":0,"wanted":3,"levels":[[0,200,0]]})",
        head + R"("zone":1,"peak":1,"threshold":1,"startMs":0,"endMs":0,"wanted":3})",
        head + R"("zone":1,"peak":1,"threshold":1,"startMs":0,"endMs":0,"wanted":11,"levels":[]})",
    };
    for (const std::string& text : bad)
        EXPECT_FALSE(ParseCrossingDetails(text)) << text;
}
