// The walk test's counting over level sequences: what is a crossing, its peak and margin, and the
// verdict of a zone.
#include "walktest/WalkTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace walktest;

namespace {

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
        clock += 500;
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
        std::optional<int> weakestMargin;
        Verdict verdict;
    };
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
    EXPECT_TRUE(WeakMargin(-1, 0));
    EXPECT_FALSE(WeakMargin(0, 0));
}

TEST(WalkTestCounting, CrossingsRecordPeakMeanAndTheirSamples) {
    WalkTest test(AllEnabled(90), 2);
    int64_t clock = 1000;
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
    EXPECT_EQ(test.Nuisances()[0].timeMs, 1000);
    EXPECT_EQ(test.Nuisances()[0].peak, 112);

    // A crossing begun while walking still counts when the pause comes before it ends.
    test.SetWalking(true);
    FeedLevels(test, 7, {100}, clock);
    test.SetWalking(false);
    FeedLevels(test, 7, {20}, clock);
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
        EXPECT_FALSE(test.Complete()) << z;
        FeedLevels(test, z, {120, 20}, clock);
    }
    EXPECT_TRUE(test.Complete());
}

TEST(WalkTestCounting, CrossingCountIsHeldToOneToTen) {
    EXPECT_EQ(WalkTest(AllEnabled(90), 0).Wanted(), 1);
    EXPECT_EQ(WalkTest(AllEnabled(90), 11).Wanted(), 10);
    EXPECT_EQ(WalkTest(AllEnabled(90), 5).Wanted(), 5);
}
