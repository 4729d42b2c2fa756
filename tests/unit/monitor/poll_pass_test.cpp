// Single poll passes, with no thread, against the simulated bus on a pseudo-terminal.
#include "monitor/PollPass.h"

#include "core/Session.h"
#include "core/Settings.h"
#include "support/BusFixture.h"
#include "support/RecordingDisplay.h"
#include "support/RequestBoardProbe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using core::ModeRequest;
using core::ScanForm;
using monitor::kFirstPollInterval;
using monitor::kPollInterval;
using monitor::PollContext;
using monitor::RunPollPass;
using sim::SimBus;
using sim::SimDetector;
using sim::SimDetectorConfig;
using sim::SimFault;
using sim::SimFaultName;
using sim::SimState;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// A short time-out for buses where silence is the point of the test; answers come within a few
// milliseconds, so the default 300 ms is kept wherever a detector is meant to answer.
constexpr int kSilentTimeoutMs = 30;
// For buses that are silent only at times: long enough for every answer to arrive.
constexpr int kMixedTimeoutMs = 100;

class PollPassTest : public BusTest {
protected:
    RecordingDisplay display;
    std::atomic<int> interval{kFirstPollInterval};
    // Each pause of the pass with the number of requests the bus had received before it.
    std::vector<std::pair<int, size_t>> sleeps;
    std::function<void(int)> onSleep;
    PollContext context;

    void SetUp() override {
        BusTest::SetUp();
        context.display = &display;
        context.synchronize = [](const std::function<void()>& call) { call(); };
        context.sleep = [this](int ms) {
            sleeps.emplace_back(ms, line->RequestCount());
            if (onSleep) onSleep(ms);
        };
        context.pollInterval = &interval;
    }

    // Runs one pass and returns the requests it sent.
    std::vector<std::string> Pass() {
        const size_t before = Requests().size();
        display.Clear();
        sleeps.clear();
        RunPollPass(session(), context);
        std::vector<std::string> all = Requests();
        return {all.begin() + static_cast<long>(before), all.end()};
    }

    core::KELDSENSOR& Record() { return *session().Record(); }
    core::RequestBoard& Board() { return session().Board(); }

    // A mode request with its value, beside any of the other direction (a click would clear
    // those): the pass's order of service shows.
    void Raise(ModeRequest request, int value) {
        core::RequestBoardProbe::Raise(Board(), request, value);
    }
    // A sensitivity group as its timer hands it over.
    void PostGroup(int g, const std::array<int, 4>& values) {
        Board().PostSensGroup(g, values.data(), Board().SensEdits(g));
    }
};

const std::vector<std::string> kReads = {"1 4", "1 2 16 0 0 0 0", "1 2 17 0 0 0 0",
                                         "1 2 18 0 0 0 0"};

std::vector<std::string> ReadsThen(std::vector<std::string> rest) {
    std::vector<std::string> all = kReads;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// Every request posted, with and without a save among them. A save takes the edits still waiting
// (sensitivity groups, enable masks) in front of its store bit; otherwise they follow the
// factory defaults.
TEST_F(PollPassTest, EveryRequestPostedIsServedInTheFixedOrderAfterTheReadsAndScans) {
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "with a save" : "without a save");
        FreshSession();
        StartBus({FastDetector(1)});
        Record().SetModeBit7(1);
        const int sens[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
        for (int z = 0; z < 12; ++z)
            Record().Zone(z).SetEnabled(z == 1 || z == 9 ? 0 : 1);
        Raise(ModeRequest::EnterSettings, 0xA0);
        Raise(ModeRequest::Cancel, 0x80);
        Raise(ModeRequest::WizardModeOff, 0x80);
        Board().PostDefaults();
        Board().PostEnableMask();
        Board().PostSpeedChange(7);
        Board().PostScan(ScanForm::Select);
        Board().PostScan(ScanForm::Change);
        if (save) Raise(ModeRequest::Save, 0xB0);
        for (int g = 0; g < 3; ++g)
            PostGroup(g, {sens[4 * g], sens[4 * g + 1], sens[4 * g + 2], sens[4 * g + 3]});

        const std::vector<std::string> edits = {"1 3 26 10 20 30 40", "1 3 27 50 60 70 80",
                                                "1 3 28 90 100 110 120"};
        const std::vector<std::string> modes = {"1 3 34 0 160 0 0",  // settings
                                                "1 3 34 0 128 0 0",  // cancel
                                                "1 3 34 0 128 0 0"}; // wizard
        const std::vector<std::string> defaults = {"1 3 26 64 64 64 64", "1 3 27 64 64 64 64",
                                                   "1 3 28 64 64 64 64", "1 3 33 0 0 15 255"};
        std::vector<std::string> expected = {"0 5", "1 5"}; // the two scans
        const auto append = [&](const std::vector<std::string>& more) {
            expected.insert(expected.end(), more.begin(), more.end());
        };
        if (save) {
            // Everything the save is to store goes first: the defaults, then the edits. Settings
            // mode waits for the read-back the confirmed save asks for.
            append(defaults);
            append(edits);
            append({"1 3 33 0 0 15 255", "1 3 34 0 176 0 0"});
            append({modes[1], modes[2]});
        } else {
            append(modes);
            append(defaults);
            append(edits);
            append({"1 3 33 0 0 15 255"}); // the defaults enabled every zone in the record
        }
        append({"255 0 1 7 0 0 0"}); // speed
        EXPECT_THAT(Pass(), ElementsAreArray(ReadsThen(expected)));

        std::vector<std::string> calls = {"UpdateState",       "UpdateZoneGroup 0",
                                          "UpdateZoneGroup 1", "UpdateZoneGroup 2",
                                          "SelectScanStep 0",  "ChangeScanFound 1 type 7"};
        const std::vector<std::string> editCalls = {
            "SensGroupConfirmed 0",      "PlaceGroupPercentLabels 0", "SensGroupConfirmed 1",
            "PlaceGroupPercentLabels 1", "SensGroupConfirmed 2",      "PlaceGroupPercentLabels 2"};
        const std::vector<std::string> serviceCalls = {
            "ShowSettingsLayout",   "PlaceAllPercentLabels", "ShowMonitoringLayout",
            "ShowWizardStepLayout", "SensGroupConfirmed 0",  "SensGroupConfirmed 1",
            "SensGroupConfirmed 2", "PlaceAllPercentLabels", "RefreshEnablePictures"};
        if (save) {
            calls.insert(calls.end(), serviceCalls.begin() + 4, serviceCalls.end());
            calls.insert(calls.end(), editCalls.begin(), editCalls.end());
            for (const char* layout :
                 {"ShowMonitoringLayout", "ShowMonitoringLayout", "ShowWizardStepLayout"})
                calls.push_back(layout);
        } else {
            calls.insert(calls.end(), serviceCalls.begin(), serviceCalls.end());
            calls.insert(calls.end(), editCalls.begin(), editCalls.end());
        }
        EXPECT_THAT(display.Calls(), ElementsAreArray(calls));
        for (ModeRequest r : {ModeRequest::Save, ModeRequest::Cancel, ModeRequest::WizardModeOff})
            EXPECT_FALSE(Board().Pending(r));
        EXPECT_FALSE(Board().DefaultsPending());
        EXPECT_FALSE(Board().EnableMaskPending());
        EXPECT_FALSE(Board().SpeedChangePending());
        EXPECT_EQ(Board().Pending(ModeRequest::EnterSettings), save);
        for (int g = 0; g < 3; ++g)
            EXPECT_FALSE(Board().SensGroupPending(g));
        EXPECT_EQ(interval.load(), kPollInterval);
        EXPECT_EQ(session().ScanAddress(), 2);
        // The record holds what the last write of each group confirmed.
        for (int z = 0; z < 12; ++z)
            EXPECT_EQ(Record().Zone(z).Sensitivity(), sens[z]) << z;
        EXPECT_EQ(Record().SettingsMode(), 0);  // the wizard mode-off was the last mode service
        EXPECT_TRUE(Board().ReadBackPending()); // for the next pass
        // The pauses of the defaults service, each between two of its exchanges, and the reopen.
        const size_t d = save ? 7 : 10; // requests before the defaults' second exchange
        EXPECT_THAT(sleeps,
                    ElementsAre(std::pair(10, d), std::pair(10, d + 1), std::pair(10, d + 2),
                                std::pair(100, kReads.size() + expected.size())));
        StopBus();
    }
}

TEST_F(PollPassTest, LevelsAndAlarmsLandInTheirZonesAndAFailedReadLeavesTheRecord) {
    StartBus({FastDetector(1)}, 7, kMixedTimeoutMs);
    // All below the detector's threshold, so only the scripted alarms are set.
    for (int zone = 1; zone <= 12; ++zone)
        line->SetLevel(1, zone, zone * 8 - 3);
    line->SetAlarm(1, 6, true);
    line->SetAlarm(1, 12, true);
    Pass();
    for (int z = 0; z < 12; ++z) {
        EXPECT_EQ(Record().Zone(z).Level(), (z + 1) * 8 - 3) << z;
        EXPECT_EQ(Record().Zone(z).Alarm(), z == 5 || z == 11 ? 1 : 0) << z;
    }

    for (auto& zone : Record().Zones())
        zone.SetLevel(255);
    line->SetFault(1, SimFault::NoZones, true);
    Pass();
    for (auto& zone : Record().Zones())
        EXPECT_EQ(zone.Level(), 255);
    EXPECT_THAT(display.Calls(), ElementsAre("UpdateState", "ZoneGroupLost 0", "ZoneGroupLost 1",
                                             "ZoneGroupLost 2"));
}

struct StateCase {
    const char* name;
    SimState simState;
    bool normalAsE;
    int expected;
};

class StateTest : public PollPassTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTest, StateReplySetsTheRecordAndShowsIt) {
    SimDetectorConfig config = FastDetector(1);
    config.normalAsE = GetParam().normalAsE;
    StartBus({config});
    line->SetState(1, GetParam().simState);
    Record().SetState(99);
    Pass();
    EXPECT_EQ(Record().State(), GetParam().expected);
    EXPECT_EQ(display.Count("UpdateState"), 1);
}

INSTANTIATE_TEST_SUITE_P(Replies, StateTest,
                         ::testing::Values(StateCase{"ShortD", SimState::Normal, false, 0},
                                           StateCase{"LongENormal", SimState::Normal, true, 0},
                                           StateCase{"LongEAlarm", SimState::Alarm, false, 1},
                                           StateCase{"ShortJ", SimState::Third, false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// What one pass does with one posted request while the detector does not answer at all.
struct SilentCase {
    const char* name;
    std::function<void(core::Session&)> post;
    std::vector<std::string> requests; // after the four reads
    std::vector<std::pair<int, size_t>> sleeps;
    std::vector<std::string> serviceCalls; // display calls after the three lost groups
    std::function<bool(core::Session&)> pendingAfter;
};

class SilentServiceTest : public PollPassTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentServiceTest, RetriesPausesAndFlagOfEachServiceAgainstASilentDetector) {
    StartBus({FastDetector(1)}, 7, kSilentTimeoutMs);
    line->SetFault(1, SimFault::Silent, true);
    Record().SetModeBit7(1);
    const SilentCase& c = GetParam();
    c.post(session());
    EXPECT_THAT(Pass(), ElementsAreArray(ReadsThen(c.requests)));
    EXPECT_THAT(sleeps, ElementsAreArray(c.sleeps));
    std::vector<std::string> expected = {"ZoneGroupLost 0", "ZoneGroupLost 1", "ZoneGroupLost 2"};
    expected.insert(expected.end(), c.serviceCalls.begin(), c.serviceCalls.end());
    EXPECT_THAT(display.Calls(), ElementsAreArray(expected));
    EXPECT_EQ(c.pendingAfter(session()), true);
}

SilentCase ModeCase(const char* name, ModeRequest request, int v) {
    const std::string frame = "1 3 34 0 " + std::to_string(v) + " 0 0";
    return {
        name, [request, v](core::Session& s) { s.Board().Post(request, v); },    {frame, frame}, {},
        {},   [request](core::Session& s) { return s.Board().Pending(request); }};
}

SilentCase SensCase(const char* name, int g) {
    std::string frame = "1 3 " + std::to_string(26 + g);
    for (int k = 0; k < 4; ++k)
        frame += " " + std::to_string(20 + 4 * g + k);
    return {name,
            [g](core::Session& s) {
                int values[4];
                for (int k = 0; k < 4; ++k)
                    values[k] = 20 + 4 * g + k;
                s.Board().PostSensGroup(g, values, s.Board().SensEdits(g));
            },
            {frame, frame},
            {},
            {"PlaceGroupPercentLabels " + std::to_string(g)},
            // Not answered, so not known to have arrived: it goes back for the next pass.
            [g](core::Session& s) { return s.Board().SensGroupPending(g); }};
}

INSTANTIATE_TEST_SUITE_P(
    Services, SilentServiceTest,
    ::testing::Values(ModeCase("Save", ModeRequest::Save, 0xB0),
                      ModeCase("SettingsMode", ModeRequest::EnterSettings, 0xA0),
                      ModeCase("Cancel", ModeRequest::Cancel, 0x80),
                      ModeCase("WizardModeOff", ModeRequest::WizardModeOff, 0x80),
                      SilentCase{"Defaults",
                                 [](core::Session& s) { s.Board().PostDefaults(); },
                                 {"1 3 26 64 64 64 64", "1 3 26 64 64 64 64", "1 3 27 64 64 64 64",
                                  "1 3 27 64 64 64 64", "1 3 28 64 64 64 64", "1 3 28 64 64 64 64",
                                  "1 3 33 0 0 15 255", "1 3 33 0 0 15 255"},
                                 {{10, 5}, {10, 6}, {10, 7}, {10, 8}, {10, 9}, {10, 10}, {10, 11}},
                                 {"SensGroupUnconfirmed 0", "SensGroupUnconfirmed 1",
                                  "SensGroupUnconfirmed 2", "PlaceAllPercentLabels"},
                                 [](core::Session& s) { return !s.Board().DefaultsPending(); }},
                      SensCase("SensGroup1", 0), SensCase("SensGroup2", 1),
                      SensCase("SensGroup3", 2),
                      SilentCase{"EnableMask",
                                 [](core::Session& s) {
                                     s.Record()->Zone(0).SetEnabled(1);
                                     s.Record()->Zone(11).SetEnabled(1);
                                     s.Board().PostEnableMask();
                                 },
                                 {"1 3 33 0 0 8 1", "1 3 33 0 0 8 1"},
                                 {{10, 5}},
                                 {"RefreshEnablePictures"},
                                 [](core::Session& s) { return s.Board().EnableMaskPending(); }},
                      SilentCase{"SpeedChange",
                                 [](core::Session& s) { s.Board().PostSpeedChange(7); },
                                 {"255 0 1 7 0 0 0"},
                                 {{100, 5}},
                                 {},
                                 [](core::Session& s) { return !s.Board().SpeedChangePending(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollPassTest, ModeRequestsAndEditsStayPendingWhileSilentAndASaveWaitsForTheEdits) {
    StartBus({FastDetector(1)}, 7, kSilentTimeoutMs);
    line->SetFault(1, SimFault::Silent, true);
    Record().SetSettingsMode(1);
    Raise(ModeRequest::Save, 0xB0);
    Raise(ModeRequest::Cancel, 0x80);
    PostGroup(1, {50, 50, 50, 50});

    const std::string save = "1 3 34 0 176 0 0", cancel = "1 3 34 0 128 0 0",
                      group = "1 3 27 50 50 50 50";
    // The group write goes in front of the save; while it gets no answer the save is not sent,
    // or the detector would store what the screen does not show.
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_THAT(Pass(), ElementsAreArray(ReadsThen({group, group, cancel, cancel})));
    EXPECT_TRUE(Board().Pending(ModeRequest::Save));
    EXPECT_TRUE(Board().Pending(ModeRequest::Cancel));
    EXPECT_TRUE(Board().SensGroupPending(1));
    EXPECT_EQ(Record().SettingsMode(), 1);
    EXPECT_EQ(display.Count("ShowMonitoringLayout"), 0);

    line->ClearFaults(1);
    EXPECT_THAT(Pass(), ElementsAreArray(ReadsThen({group, save, cancel})));
    EXPECT_FALSE(Board().Pending(ModeRequest::Save));
    EXPECT_FALSE(Board().Pending(ModeRequest::Cancel));
    EXPECT_EQ(Record().SettingsMode(), 0);
    EXPECT_EQ(display.Count("ShowMonitoringLayout"), 2);
    // The next pass reads back what the detector holds after leaving settings mode.
    EXPECT_THAT(Pass(), ElementsAreArray(ReadsThen({"1 2 26 0 0 0 0", "1 2 27 0 0 0 0",
                                                    "1 2 28 0 0 0 0", "1 2 33 0 0 0 0"})));
    EXPECT_THAT(Pass(), ElementsAreArray(kReads));
}

TEST_F(PollPassTest, ModeWriteAnsweredAtTheSecondAttemptIsServed) {
    StartBus({FastDetector(1)});
    line->SetFault(1, SimFault::Short, true); // every reply loses its last byte
    Board().Post(ModeRequest::EnterSettings, 0xA0);
    // The detector heals while the first write waits for its missing byte, so the second
    // attempt, sent at once, is answered in full.
    std::thread heal([&] {
        line->WaitForRequests(5, std::chrono::seconds(10)); // the four reads and the first write
        line->ClearFaults(1);
    });
    const std::vector<std::string> sent = Pass();
    heal.join();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[4], "1 3 34 0 160 0 0");
    EXPECT_EQ(sent[5], "1 3 34 0 160 0 0");
    EXPECT_FALSE(Board().Pending(ModeRequest::EnterSettings));
    EXPECT_EQ(Record().SettingsMode(), 1);
    EXPECT_EQ(display.Count("ShowSettingsLayout"), 1);
}

struct EchoCase {
    const char* name;
    bool refuse;             // the detector keeps its stored 64s and echoes them
    std::array<int, 4> sent; // pendingSens of group 2
    const char* shown;       // display call of the echo
    std::array<int, 4>
        recordAfter; // record before the pass: the sent values, as the handles set them
};

class EchoTest : public PollPassTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(EchoTest, OnlyTheFirstEchoedValueDecidesWhetherTheWriteIsBelieved) {
    const EchoCase& c = GetParam();
    StartBus({FastDetector(1)});
    if (c.refuse) line->SetFault(1, SimFault::RefuseWrites, true);
    for (int k = 0; k < 4; ++k)
        Record().Zone(4 + k).SetSensitivity(static_cast<uint8_t>(c.sent[k]));
    PostGroup(1, c.sent);
    EXPECT_THAT(Pass(),
                ElementsAreArray(ReadsThen(
                    {"1 3 27 " + std::to_string(c.sent[0]) + " " + std::to_string(c.sent[1]) + " " +
                     std::to_string(c.sent[2]) + " " + std::to_string(c.sent[3])})));
    EXPECT_EQ(display.Count(c.shown), 1);
    EXPECT_EQ(display.Count("PlaceGroupPercentLabels 1"), 1);
    EXPECT_FALSE(Board().SensGroupPending(1));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Record().Zone(4 + k).Sensitivity(), c.recordAfter[k]) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Echoes, EchoTest,
    ::testing::Values(
        EchoCase{"Confirmed", false, {100, 90, 80, 70}, "SensGroupConfirmed 1", {100, 90, 80, 70}},
        EchoCase{"Mismatch", true, {100, 90, 80, 70}, "SensGroupUnconfirmed 1", {100, 90, 80, 70}},
        // The first value agrees, so the detector's other three replace the user's.
        EchoCase{"FirstAgrees", true, {64, 90, 80, 70}, "SensGroupConfirmed 1", {64, 64, 64, 64}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollPassTest, EnableMaskAnsweredAfterTheTenMillisecondPauseTakesTheDetectorsFlags) {
    StartBus({FastDetector(1)}, 7, kMixedTimeoutMs);
    for (auto& zone : Record().Zones())
        zone.SetEnabled(1);
    Record().Zone(1).SetEnabled(0); // the user switched zone 2 off
    Board().PostEnableMask();
    line->SetFault(1, SimFault::Silent, true);
    // During the pause the detector comes back but keeps its own flags (all twelve on).
    onSleep = [this](int) {
        line->ClearFaults(1);
        line->SetFault(1, SimFault::RefuseWrites, true);
    };
    EXPECT_THAT(Pass(), ElementsAreArray(ReadsThen({"1 3 33 0 0 15 253", "1 3 33 0 0 15 253"})));
    EXPECT_THAT(sleeps, ElementsAre(std::pair(10, 5u)));
    EXPECT_EQ(Record().Zone(1).Enabled(), 1);
    EXPECT_EQ(display.Count("RefreshEnablePictures"), 1);
    EXPECT_FALSE(Board().EnableMaskPending());

    // Answered at once: the user's flags stand and the pictures are left alone.
    line->ClearFaults(1);
    Record().Zone(1).SetEnabled(0);
    Board().PostEnableMask();
    EXPECT_THAT(Pass(), ElementsAreArray(ReadsThen({"1 3 33 0 0 15 253"})));
    EXPECT_THAT(sleeps, IsEmpty());
    EXPECT_EQ(Record().Zone(1).Enabled(), 0);
    EXPECT_EQ(display.Count("RefreshEnablePictures"), 0);
    EXPECT_EQ(line->WithBus([](SimBus& bus) { return bus.Detector(0).EnableMaskLow(); }), 253);
}

TEST_F(PollPassTest, DefaultsRetryAGroupAfterItsPauseAndMarkOnlyTheGroupThatStaysSilent) {
    StartBus({FastDetector(1)}, 7, kMixedTimeoutMs);
    for (auto& zone : Record().Zones()) {
        zone.SetSensitivity(100);
        zone.SetEnabled(0);
    }
    Board().PostDefaults();
    // Group 1 answers; group 2 only at its retry; group 3 never; the enable write answers.
    size_t written = 0;
    onSleep = [&](int) {
        ++written;
        if (written == 1) line->SetFault(1, SimFault::Silent, true); // before group 2
        if (written == 2) line->ClearFaults(1);                      // group 2's retry
        if (written == 3) line->SetFault(1, SimFault::Silent, true); // group 3 and its retry
        if (written == 5) line->ClearFaults(1);                      // before the enable write
    };
    EXPECT_THAT(Pass(), ElementsAreArray(ReadsThen({"1 3 26 64 64 64 64", "1 3 27 64 64 64 64",
                                                    "1 3 27 64 64 64 64", "1 3 28 64 64 64 64",
                                                    "1 3 28 64 64 64 64", "1 3 33 0 0 15 255"})));
    EXPECT_THAT(display.Calls(),
                ElementsAre("UpdateState", "UpdateZoneGroup 0", "UpdateZoneGroup 1",
                            "UpdateZoneGroup 2", "SensGroupConfirmed 0", "SensGroupConfirmed 1",
                            "SensGroupUnconfirmed 2", "PlaceAllPercentLabels",
                            "RefreshEnablePictures"));
    for (int z = 0; z < 12; ++z) {
        EXPECT_EQ(Record().Zone(z).Sensitivity(), z < 8 ? 64 : 100) << z;
        EXPECT_EQ(Record().Zone(z).Enabled(), 1) << z;
    }
    EXPECT_FALSE(Board().DefaultsPending());
}

TEST_F(PollPassTest, SpeedChangeIsServedByTheFirstPassAndTheNextPassTalksAtTheNewRate) {
    StartBus({Detector(1, 7, 4)}, 4); // detector and port at 19200
    Board().PostSpeedChange(7);
    const std::vector<std::string> first = Pass();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), "255 0 1 7 0 0 0");
    EXPECT_THAT(sleeps, ElementsAre(std::pair(100, first.size())));
    EXPECT_FALSE(Board().SpeedChangePending());
    EXPECT_EQ(session().Line().Settings().baudCode, 7);
    EXPECT_EQ(session().Line().Settings().timeoutMs, 500);
    EXPECT_TRUE(session().Line().Port().IsOpen());
    EXPECT_EQ(session().Line().Port().BaudCode(), 7);
    EXPECT_EQ(session().Line().Port().TimeoutMs(), 500);

    Pass();
    EXPECT_EQ(display.Count("UpdateState"), 1);
    EXPECT_EQ(display.Count("UpdateZoneGroup 2"), 1);
    const auto log = line->Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().bitRate, 115200);
}

TEST_F(PollPassTest, ErrorTimerStartsOnceAtTheEleventhFailedGroupAndGoodReadsResetTheCount) {
    for (SimFault fault : {SimFault::Silent, SimFault::NoZones}) {
        SCOPED_TRACE(SimFaultName(fault));
        FreshSession();
        StartBus({FastDetector(1)}, 7, kMixedTimeoutMs);
        line->SetFault(1, fault, true);
        const int stateShown = fault == SimFault::NoZones ? 1 : 0;
        for (int pass = 1; pass <= 3; ++pass) {
            Pass();
            EXPECT_EQ(display.Count("UpdateState"), stateShown);
            EXPECT_EQ(display.Count("StartErrorTimer"), 0);
        }
        EXPECT_EQ(session().ErrorCount(), 9);
        Pass();
        std::vector<std::string> fourth;
        if (stateShown) fourth.push_back("UpdateState");
        // The 10th failure is group 0 of this pass; the 11th, group 1, starts the timer.
        for (const char* c :
             {"ZoneGroupLost 0", "ZoneGroupLost 1", "StartErrorTimer", "ZoneGroupLost 2"})
            fourth.push_back(c);
        EXPECT_THAT(display.Calls(), ElementsAreArray(fourth));
        EXPECT_TRUE(session().ErrorFrameShown());
        Pass();
        EXPECT_EQ(display.Count("StartErrorTimer"), 0); // not again while the frame is shown
        EXPECT_EQ(session().ErrorCount(), 15);
        line->ClearFaults(1);
        Pass();
        EXPECT_EQ(session().ErrorCount(), 0);
        StopBus();
    }
}

TEST_F(PollPassTest, FailuresSeparatedByGoodReadsNeverStartTheErrorTimer) {
    StartBus({FastDetector(1)}, 7, kMixedTimeoutMs);
    for (int round = 0; round < 3; ++round) {
        line->SetFault(1, SimFault::NoZones, true);
        for (int pass = 0; pass < 3; ++pass)
            Pass();
        EXPECT_EQ(session().ErrorCount(), 9);
        line->ClearFaults(1);
        Pass();
        EXPECT_EQ(session().ErrorCount(), 0);
    }
    EXPECT_FALSE(session().ErrorFrameShown());
}

// The address each pass's scan steps probed, and what the display was told.
std::vector<std::string> IdentifiesOf(const std::vector<std::string>& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests)
        if (std::count(r.begin(), r.end(), ' ') == 1 && r.ends_with(" 5")) out.push_back(r);
    return out;
}

TEST_F(PollPassTest, TwoScansShareTheAddressAndTheOneLeftRestartsFromZero) {
    StartBus({FastDetector(1), FastDetector(3), FastDetector(7, 10)}, 7, 100);
    Board().PostScan(ScanForm::Select);
    Board().PostScan(ScanForm::Change);
    std::vector<std::string> calls;
    for (int pass = 1; pass <= 17; ++pass) {
        const std::vector<std::string> probes = IdentifiesOf(Pass());
        for (const auto& c : display.Calls())
            if (c.find("Scan") != std::string::npos) calls.push_back(c);
        if (pass <= 15) {
            EXPECT_THAT(probes, ElementsAre(std::to_string(2 * pass - 2) + " 5",
                                            std::to_string(2 * pass - 1) + " 5"))
                << pass;
            EXPECT_EQ(session().ScanAddress(), 2 * pass);
        } else if (pass == 16) {
            EXPECT_THAT(probes, ElementsAre("30 5", "0 5")); // the end, then the other goes on
            EXPECT_FALSE(Board().ScanRequested(ScanForm::Select));
            EXPECT_FALSE(Board().ScanBusy(ScanForm::Select));
            EXPECT_TRUE(Board().ScanRequested(ScanForm::Change));
        } else {
            EXPECT_THAT(probes, ElementsAre("1 5"));
            EXPECT_EQ(session().ScanAddress(), 2);
        }
    }
    // Each form saw the answering devices among the addresses it probed.
    std::vector<std::string> found;
    for (const auto& c : calls)
        if (c.find("Found") != std::string::npos || c.find("ScanEnd") != std::string::npos)
            found.push_back(c);
    EXPECT_THAT(found, ElementsAre("ChangeScanFound 1 type 7", "ChangeScanFound 3 type 7",
                                   "ChangeScanFound 7 type 10", "ScanEnd Select",
                                   "ChangeScanFound 1 type 7"));
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("SelectScanStep", 0) == 0; }),
              16);
}

TEST_F(PollPassTest, OneScanProbesZeroToThirtyAndNeverFindsAddressThirtyOne) {
    StartBus({FastDetector(1), FastDetector(31)}, 7, 100);
    Board().PostScan(ScanForm::Select);
    std::vector<std::string> probes, scanCalls;
    for (int pass = 0; pass < 31; ++pass) {
        for (const auto& p : IdentifiesOf(Pass()))
            probes.push_back(p);
        for (const auto& c : display.Calls())
            if (c.find("Scan") != std::string::npos) scanCalls.push_back(c);
    }
    std::vector<std::string> expected;
    for (int a = 0; a <= 30; ++a)
        expected.push_back(std::to_string(a) + " 5");
    EXPECT_THAT(probes, ElementsAreArray(expected));
    ASSERT_EQ(scanCalls.size(), 32u);
    EXPECT_EQ(scanCalls[1], "SelectScanFound 1 type 7");
    EXPECT_EQ(scanCalls.back(), "ScanEnd Select");
    EXPECT_EQ(
        std::count_if(scanCalls.begin(), scanCalls.end(),
                      [](const std::string& c) { return c.find("Found") != std::string::npos; }),
        1);
    EXPECT_EQ(session().ScanAddress(), 0);
    EXPECT_FALSE(Board().ScanRequested(ScanForm::Select));
    EXPECT_FALSE(Board().ScanBusy(ScanForm::Select));
    EXPECT_THAT(IdentifiesOf(Pass()), IsEmpty());
}

// The display steps of the reads run on the UI thread while the next request is on the wire;
// whatever comes after that exchange (a synchronised call, the services, the pass's end) waits
// for them first. Here a started call runs only when the pass finishes it, and every event notes
// how many requests the bus had then.
TEST_F(PollPassTest, ReadDisplayStepsOverlapTheNextExchangeAndFinishBeforeThePassGoesOn) {
    StartBus({FastDetector(1)}, 7, kMixedTimeoutMs);
    std::vector<std::string> events;
    std::function<void()> started;
    const auto note = [&](const char* what) {
        events.push_back(what + std::to_string(line->RequestCount()));
    };
    context.start = [&](const std::function<void()>& call) {
        EXPECT_FALSE(started) << "started while another was running";
        started = call;
        note("start ");
    };
    context.finishStarted = [&] {
        note("finish ");
        started();
        started = nullptr;
    };
    context.synchronize = [&](const std::function<void()>& call) {
        EXPECT_FALSE(started) << "synchronised while a started call was running";
        note("sync ");
        call();
    };
    // The enter's own mode byte: a reply without the settings bit would be a refusal.
    Board().Post(ModeRequest::EnterSettings, 0xA0);
    Pass();
    EXPECT_THAT(events, ElementsAre("start 1", "finish 2", "start 2", "finish 3", "start 3",
                                    "finish 4", "start 4", "finish 4", "sync 5"));
    EXPECT_THAT(display.Calls(),
                ElementsAre("UpdateState", "UpdateZoneGroup 0", "UpdateZoneGroup 1",
                            "UpdateZoneGroup 2", "ShowSettingsLayout", "PlaceAllPercentLabels"));

    // A failed level read after a good one: the good one's step (its error count reset) comes
    // first, then the failure's.
    int starts = 0;
    context.start = [&](const std::function<void()>& call) {
        started = call;
        // Once group 0 has answered, the detector stops answering level reads.
        if (++starts == 2) line->SetFault(1, SimFault::NoZones, true);
    };
    session().SetErrorCount(5);
    Pass();
    EXPECT_FALSE(started);
    EXPECT_THAT(display.Calls(), ElementsAre("UpdateState", "UpdateZoneGroup 0", "ZoneGroupLost 1",
                                             "ZoneGroupLost 2"));
    EXPECT_EQ(session().ErrorCount(), 2);
}

TEST_F(PollPassTest, EachExchangeGoesToTheRecordInPlaceAtThatMoment) {
    StartBus({FastDetector(1), FastDetector(5)});
    // A new search replaces the record between two exchanges of the pass (here: during a pause).
    Board().PostDefaults();
    onSleep = [this](int) {
        if (session().Record()->Address() == 1) session().ReplaceRecord(5);
    };
    const std::vector<std::string> sent = Pass();
    ASSERT_GE(sent.size(), 6u);
    EXPECT_EQ(sent[4], "1 3 26 64 64 64 64");
    EXPECT_EQ(sent[5], "5 3 27 64 64 64 64");
    EXPECT_EQ(Record().Zone(4).Sensitivity(), 64);
    EXPECT_EQ(Record().Zone(0).Sensitivity(), 0); // the new record got only what came after
}

} // namespace

namespace {

// A service that takes its request before it reads what to send: what the UI posts while the
// write is on the wire goes out in the next pass instead of being cleared with the old request.
struct OnTheWireCase {
    const char* name;
    std::function<void(core::Session&)> post;   // before the first pass
    std::function<void(core::Session&)> repost; // while the first pass's write waits for its reply
    std::vector<std::string> first, second;     // requests after the four reads
};

class OnTheWireTest : public PollPassTest, public ::testing::WithParamInterface<OnTheWireCase> {};

TEST_P(OnTheWireTest, ARequestPostedWhileItsWriteIsOnTheWireIsServedByTheNextPass) {
    const OnTheWireCase& c = GetParam();
    StartBus({FastDetector(1)});
    for (auto& zone : Record().Zones())
        zone.SetEnabled(1);
    line->SetHoldWriteReplies(1, true);
    c.post(session());
    // The first held reply is the write under test; the reply goes out once the UI has posted.
    std::thread ui([&] {
        ASSERT_TRUE(line->WaitForHeldReplies(1, std::chrono::seconds(10)));
        c.repost(session());
        line->SetHoldWriteReplies(1, false);
        line->ReleaseHeldReplies();
    });
    const std::vector<std::string> first = Pass();
    ui.join();
    EXPECT_THAT(first, ElementsAreArray(ReadsThen(c.first)));
    EXPECT_THAT(Pass(), ElementsAreArray(ReadsThen(c.second)));
    EXPECT_THAT(Pass(), ElementsAreArray(kReads));
}

void PostGroup2(core::Session& s, int first) {
    const int values[4] = {first, 50, 50, 50};
    s.Board().PostSensGroup(1, values, s.Board().SensEdits(1));
}

INSTANTIATE_TEST_SUITE_P(
    Services, OnTheWireTest,
    ::testing::Values(
        OnTheWireCase{"EnableToggle",
                      [](core::Session& s) { s.Board().PostEnableMask(); },
                      [](core::Session& s) {
                          s.Record()->Zone(2).SetEnabled(0);
                          s.Board().PostEnableMask();
                      },
                      {"1 3 33 0 0 15 255"},
                      {"1 3 33 0 0 15 251"}},
        OnTheWireCase{"SensitivityGroup",
                      [](core::Session& s) { PostGroup2(s, 20); },
                      [](core::Session& s) { PostGroup2(s, 90); },
                      {"1 3 27 20 50 50 50"},
                      {"1 3 27 90 50 50 50"}},
        OnTheWireCase{
            "Defaults",
            [](core::Session& s) { s.Board().PostDefaults(); },
            [](core::Session& s) { s.Board().PostDefaults(); },
            {"1 3 26 64 64 64 64", "1 3 27 64 64 64 64", "1 3 28 64 64 64 64", "1 3 33 0 0 15 255"},
            {"1 3 26 64 64 64 64", "1 3 27 64 64 64 64", "1 3 28 64 64 64 64",
             "1 3 33 0 0 15 255"}},
        OnTheWireCase{"SettingsMode",
                      [](core::Session& s) { s.Board().Post(ModeRequest::EnterSettings, 0xA0); },
                      [](core::Session& s) { s.Board().Post(ModeRequest::EnterSettings, 0xE0); },
                      {"1 3 34 0 160 0 0"},
                      {"1 3 34 0 224 0 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollPassTest, ASpeedChosenWhileTheBroadcastGoesOutIsBroadcastByTheNextPass) {
    StartBus({FastDetector(1)});
    Board().PostSpeedChange(3);
    onSleep = [this](int) { // the pause between closing and reopening the port
        Board().PostSpeedChange(7);
    };
    EXPECT_EQ(Pass().back(), "255 0 1 3 0 0 0");
    onSleep = nullptr;
    // The detector went to code 3; the tool follows it to code 7 there and broadcasts again.
    EXPECT_EQ(Pass().back(), "255 0 1 7 0 0 0");
    EXPECT_FALSE(Board().SpeedChangePending());
}

// A mode request whose two attempts failed goes back for the next pass, unless the UI asked for
// the other direction meanwhile: then the older request must never follow the newer one.
struct PutBackCase {
    const char* name;
    ModeRequest taken;
    std::function<void(core::Session&)> duringFirstAttempt;
    bool pendingAfter;
};

class PutBackTest : public PollPassTest, public ::testing::WithParamInterface<PutBackCase> {};

TEST_P(PutBackTest, AFailedModeRequestGoesBackUnlessTheOtherDirectionWasAskedForMeanwhile) {
    const PutBackCase& c = GetParam();
    StartBus({FastDetector(1)}, 7, kSilentTimeoutMs);
    line->SetFault(1, SimFault::Silent, true);
    Board().Post(c.taken, c.taken == ModeRequest::EnterSettings ? 0xA0 : 0x80);
    std::thread ui([&] {
        ASSERT_TRUE(line->WaitForRequests(5, std::chrono::seconds(10)));
        c.duringFirstAttempt(session());
    });
    Pass();
    ui.join();
    EXPECT_EQ(Board().Pending(c.taken), c.pendingAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Directions, PutBackTest,
    ::testing::Values(
        PutBackCase{"EnterAlone", ModeRequest::EnterSettings, [](core::Session&) {}, true},
        PutBackCase{"EnterThenWizardLeave", ModeRequest::EnterSettings,
                    [](core::Session& s) { s.Board().Post(ModeRequest::WizardModeOff, 0x80); },
                    false},
        PutBackCase{"EnterThenCancel", ModeRequest::EnterSettings,
                    [](core::Session& s) { s.Board().Post(ModeRequest::Cancel, 0x80); }, false},
        PutBackCase{"EnterThenEnterAgain", ModeRequest::EnterSettings,
                    [](core::Session& s) { s.Board().Post(ModeRequest::EnterSettings, 0xA0); },
                    true},
        PutBackCase{"LeaveThenEnter", ModeRequest::WizardModeOff,
                    [](core::Session& s) { s.Board().Post(ModeRequest::EnterSettings, 0xA0); },
                    false},
        PutBackCase{"SaveThenCancel", ModeRequest::Save,
                    [](core::Session& s) { s.Board().Post(ModeRequest::Cancel, 0x80); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST_F(PollPassTest, AnEchoOfOlderValuesNeverOverwritesANewerEditOfItsGroup) {
    StartBus({FastDetector(1)});
    for (int k = 0; k < 4; ++k)
        Record().Zone(4 + k).SetSensitivity(20);
    const int older[4] = {20, 20, 20, 20};
    Board().PostSensGroup(1, older, Board().SensEdits(1));
    line->SetHoldWriteReplies(1, true);
    // The user drags zone 5 to 90 while the older values are on the wire.
    std::thread ui([&] {
        ASSERT_TRUE(line->WaitForHeldReplies(1, std::chrono::seconds(10)));
        Record().Zone(4).SetSensitivity(90);
        Board().CountSensEdit(1);
        line->SetHoldWriteReplies(1, false);
        line->ReleaseHeldReplies();
    });
    EXPECT_THAT(Pass(), ElementsAreArray(ReadsThen({"1 3 27 20 20 20 20"})));
    ui.join();
    EXPECT_EQ(Record().Zone(4).Sensitivity(), 90);
    EXPECT_EQ(display.Count("SensGroupConfirmed 1"), 0);
    EXPECT_EQ(display.Count("PlaceGroupPercentLabels 1"), 1);

    // The same echo with no edit in between is believed.
    Board().PostSensGroup(1, older, Board().SensEdits(1));
    Pass();
    EXPECT_EQ(Record().Zone(4).Sensitivity(), 20);
    EXPECT_EQ(display.Count("SensGroupConfirmed 1"), 1);
}

// What the pass after a confirmed leave or save reads back, and what it shows.
struct ReadBackCase {
    const char* name;
    bool revertOnLeave; // the detector puts its stored values back when leaving
    ModeRequest how;    // cancel, wizard mode-off or save
    int zone5After;     // record after the read-back
    std::vector<std::string> shown;
};

class ReadBackTest : public PollPassTest, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(ReadBackTest, ThePassAfterAConfirmedLeaveOrSaveShowsWhatTheDetectorHolds) {
    const ReadBackCase& c = GetParam();
    SimDetectorConfig config = FastDetector(1);
    config.revertOnLeave = c.revertOnLeave;
    StartBus({config});
    // Stored: 64 everywhere. In force: zone 5 at 100, written in settings mode; zone 3 switched
    // off. The record holds what the user last saw: zone 5 at 100, zone 3 off.
    line->WithBus([](SimBus& bus) {
        SimDetector& d = bus.Detector(0);
        d.settingsMode = true;
        d.zones[4].sensitivity = 100;
        d.zones[2].enabled = false;
        return 0;
    });
    for (auto& zone : Record().Zones()) {
        zone.SetSensitivity(64);
        zone.SetEnabled(1);
    }
    Record().Zone(4).SetSensitivity(100);
    Record().Zone(2).SetEnabled(0);
    Board().Post(c.how, c.how == ModeRequest::Save ? 0xB0 : 0x80);
    Pass();
    ASSERT_TRUE(Board().ReadBackPending());
    EXPECT_THAT(Pass(), ElementsAreArray(ReadsThen({"1 2 26 0 0 0 0", "1 2 27 0 0 0 0",
                                                    "1 2 28 0 0 0 0", "1 2 33 0 0 0 0"})));
    EXPECT_EQ(Record().Zone(4).Sensitivity(), c.zone5After);
    EXPECT_EQ(Record().Zone(2).Enabled(), c.revertOnLeave && c.how != ModeRequest::Save ? 1 : 0);
    std::vector<std::string> calls = display.Calls();
    std::erase_if(calls, [](const std::string& call) {
        return call.rfind("Update", 0) == 0 || call.rfind("PlaceGroup", 0) == 0;
    });
    EXPECT_THAT(calls, ElementsAreArray(c.shown));
    EXPECT_FALSE(Board().ReadBackPending());
    EXPECT_THAT(Pass(), ElementsAreArray(kReads)); // once
}

const std::vector<std::string> kAllRead = {"SensGroupRead 0", "SensGroupRead 1", "SensGroupRead 2",
                                           "EnableFlagsRead"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBackTest,
    ::testing::Values(ReadBackCase{"CancelRestoring", true, ModeRequest::Cancel, 64, kAllRead},
                      ReadBackCase{"CancelKeeping", false, ModeRequest::Cancel, 100, kAllRead},
                      ReadBackCase{"WizardLeaveRestoring", true, ModeRequest::WizardModeOff, 64,
                                   kAllRead},
                      // A save that stored what was shown changes nothing on the screen.
                      ReadBackCase{"SaveAsShown", true, ModeRequest::Save, 100, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PollPassTest, AVerifiedSaveMarksAGroupAndAFlagTheDetectorDidNotTake) {
    StartBus({FastDetector(1)});
    // The user's screen: zone 6 at 90 and zone 10 off; the detector never got either.
    for (auto& zone : Record().Zones()) {
        zone.SetSensitivity(64);
        zone.SetEnabled(1);
    }
    Record().Zone(5).SetSensitivity(90);
    Record().Zone(9).SetEnabled(0);
    Board().Post(ModeRequest::Save, 0xB0);
    Pass();
    Pass();
    EXPECT_THAT(
        display.Calls(),
        ::testing::IsSupersetOf({"SensGroupRead 1", "SensGroupUnconfirmed 1", "EnableFlagsRead"}));
    EXPECT_EQ(display.Count("SensGroupRead 0"), 0);
    EXPECT_EQ(display.Count("SensGroupRead 2"), 0);
    EXPECT_EQ(Record().Zone(5).Sensitivity(), 64); // the detector's values are kept
    EXPECT_EQ(Record().Zone(9).Enabled(), 1);
}

} // namespace
