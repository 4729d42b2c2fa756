// The bus scheduler on its own thread against the simulated bus: turns, back-off, link counters,
// the stop and the per-detector service.
#include "monitor/BusScheduler.h"
#include "monitor/PollPass.h"
#include "support/BusFixture.h"
#include "support/RecordingDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using monitor::BusDetector;
using monitor::BusScheduler;
using monitor::BusSchedulerOptions;
using monitor::DetectorReading;
using sim::SimFault;

namespace {

// Keeps everything the scheduler told, and lets the test wait for a condition on it.
class RecordingObserver : public monitor::BusObserver {
public:
    struct Change {
        int address;
        bool online;
    };

    void Identified(int address, int typeCode) override {
        Note([&] { types[address] = typeCode; });
    }
    void Reading(const DetectorReading& r) override {
        Note([&] { readings.push_back(r); });
    }
    void OnlineChanged(int address, bool online) override {
        Note([&] { changes.push_back({address, online}); });
    }

    size_t ReadingsOf(int address) const {
        size_t n = 0;
        for (const DetectorReading& r : readings)
            n += r.address == address;
        return n;
    }
    const DetectorReading* LastOf(int address) const {
        for (auto it = readings.rbegin(); it != readings.rend(); ++it)
            if (it->address == address) return &*it;
        return nullptr;
    }

    // Waits (with a generous deadline) until the predicate holds under the lock.
    bool WaitUntil(const std::function<bool(const RecordingObserver&)>& done) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return done(*this); });
    }
    template <class F> auto With(F&& f) {
        const std::lock_guard<std::mutex> guard(mutex);
        return f(*this);
    }

    std::map<int, int> types;
    std::vector<DetectorReading> readings;
    std::vector<Change> changes;

private:
    template <class F> void Note(F&& f) {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            f();
        }
        changed.notify_all();
    }
    mutable std::mutex mutex;
    std::condition_variable changed;
};

class SchedulerTest : public BusTest {
protected:
    // The requests of one address in the log, as "address command sub...".
    std::vector<sim::SimLogEntry> RequestsTo(int address) const {
        std::vector<sim::SimLogEntry> out;
        for (const sim::SimLogEntry& e : line->Log())
            if (e.kind == sim::SimLogEntry::Kind::Request && e.Address() == address)
                out.push_back(e);
        return out;
    }
};

TEST(NextRetryTest, DoublesFromTheFirstRetryUpToTheLimit) {
    const BusSchedulerOptions options; // 1 s first, 30 s at most
    const std::vector<std::pair<int, int>> steps = {{0, 1000},     {1000, 2000},   {2000, 4000},
                                                    {8000, 16000}, {16000, 30000}, {30000, 30000}};
    for (const auto& [previous, next] : steps)
        EXPECT_EQ(monitor::NextRetry(std::chrono::milliseconds(previous), options).count(), next)
            << "after " << previous;
}

TEST_F(SchedulerTest, IdentifiesOnceThenReadsStateAndLevelsOfEachDetectorInTurn) {
    StartBus({FastDetector(1), FastDetector(4, 24), FastDetector(9, 38)});
    ASSERT_TRUE(line->SetLevel(4, 6, 77));
    ASSERT_TRUE(line->SetAlarm(4, 6, true));
    line->ClearLog();
    RecordingObserver observer;
    BusScheduler scheduler(busLine, {{1, {}}, {4, {}}, {9, 38}}, observer);
    scheduler.Start();
    ASSERT_TRUE(observer.WaitUntil([](const RecordingObserver& o) {
        return o.ReadingsOf(1) >= 3 && o.ReadingsOf(4) >= 3 && o.ReadingsOf(9) >= 3;
    }));
    scheduler.Stop();

    // A type given by the caller is not asked again.
    EXPECT_EQ(observer.types, (std::map<int, int>{{1, 7}, {4, 24}}));
    EXPECT_EQ(line->WithBus([](sim::SimBus& b) { return CountOf(b, 5, -1); }), 2u);
    // Turns go round in the given order, each the state query and the three level reads.
    const std::vector<std::string> turn4 = {"4 4", "4 2 16 0 0 0 0", "4 2 17 0 0 0 0",
                                            "4 2 18 0 0 0 0"};
    const std::vector<std::string> got = Requests();
    ASSERT_GE(got.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2),
              (std::vector<std::string>{"1 5", "1 4"}));
    EXPECT_EQ(got[5], "4 5");
    EXPECT_EQ(std::vector<std::string>(got.begin() + 6, got.begin() + 10), turn4);
    EXPECT_EQ(got[10], "9 4");
    for (const std::string& r : got)
        EXPECT_NE(r.substr(r.find(' ') + 1, 1), "3") << "the scheduler only reads: " << r;

    observer.With([](RecordingObserver& o) {
        const DetectorReading* r = o.LastOf(4);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->typeCode, 24);
        EXPECT_EQ(r->zones[5].level, 77);
        EXPECT_TRUE(r->zones[5].alarm);
        EXPECT_EQ(r->zones[5].threshold, 90);
        EXPECT_TRUE(r->stateRead);
        EXPECT_EQ(r->state, 1) << "a zone in alarm puts the detector in alarm";
        EXPECT_EQ(r->groupRead, (std::array<bool, 3>{true, true, true}));
        EXPECT_EQ(r->link.Failures(), 0u);
        EXPECT_GT(r->link.repliesPerSecond, 0);
        EXPECT_TRUE(o.changes.empty());
    });
}

TEST_F(SchedulerTest, ASilentDetectorIsRetriedAtGrowingIntervalsAndBackAtFullRateOnItsAnswer) {
    StartBus({FastDetector(1), FastDetector(2), FastDetector(3)}, kFastBaudCode, 100);
    ASSERT_TRUE(line->SetFault(2, SimFault::Silent, true));
    line->ClearLog();
    RecordingObserver observer;
    BusSchedulerOptions options;
    options.firstRetry = 60ms;
    options.maxRetry = 240ms;
    BusScheduler scheduler(busLine, {{1, 7}, {2, 7}, {3, 7}}, observer, options);
    scheduler.Start();
    // The first silent turn and five retries: 60, 120, 240, 240, 240 ms after the one before.
    ASSERT_TRUE(line->WaitFor(
        [](const sim::SimBus& b) {
            size_t n = 0;
            for (const sim::SimLogEntry& e : b.Log())
                n += e.Address() == 2;
            return n >= 6;
        },
        20s));
    const std::vector<sim::SimLogEntry> tries = RequestsTo(2);
    ASSERT_GE(tries.size(), 6u);
    const std::vector<double> least = {60, 120, 240, 240, 240};
    for (size_t i = 0; i < least.size(); ++i) {
        // One request per silent turn: the level reads would add a time-out each.
        EXPECT_EQ(Describe(tries[i]), "2 4");
        EXPECT_GE(tries[i + 1].timeMs - tries[i].timeMs, least[i]) << "retry " << i + 1;
    }
    // The others went on meanwhile.
    const size_t others = observer.With([](RecordingObserver& o) { return o.ReadingsOf(1); });
    EXPECT_GT(others, 10u);

    ASSERT_TRUE(line->ClearFaults(2));
    ASSERT_TRUE(observer.WaitUntil(
        [](const RecordingObserver& o) { return o.changes.size() >= 2 && o.ReadingsOf(2) >= 3; }));
    scheduler.Stop();
    observer.With([](RecordingObserver& o) {
        ASSERT_EQ(o.changes.size(), 2u);
        EXPECT_EQ(o.changes[0].address, 2);
        EXPECT_FALSE(o.changes[0].online);
        EXPECT_EQ(o.changes[1].address, 2);
        EXPECT_TRUE(o.changes[1].online);
        // Back at full rate: its three readings after the return lie in consecutive rounds, each
        // with one of detector 1's between them.
        std::vector<int> order;
        for (const DetectorReading& r : o.readings)
            if (r.address != 3) order.push_back(r.address);
        const auto first2 = std::find(order.begin(), order.end(), 2);
        ASSERT_GE(order.end() - first2, 5);
        EXPECT_EQ(std::vector<int>(first2, first2 + 5), (std::vector<int>{2, 1, 2, 1, 2}));
        const DetectorReading* r = o.LastOf(2);
        EXPECT_GE(r->link.failures[static_cast<int>(buslink::ExchangeFailure::NoReply)], 6u);
    });
}

// Link counters by kind: a detector with garbled replies fails the checksum and goes offline; one
// that answers only the state query stays online with three lost level reads a turn.
TEST_F(SchedulerTest, CountsFailuresByKind) {
    StartBus({FastDetector(1), FastDetector(2), FastDetector(3)}, kFastBaudCode, 100);
    ASSERT_TRUE(line->SetFault(2, SimFault::NoZones, true));
    ASSERT_TRUE(line->SetFault(3, SimFault::BadCrc, true));
    RecordingObserver observer;
    BusScheduler scheduler(busLine, {{1, 7}, {2, 7}, {3, 7}}, observer);
    scheduler.Start();
    ASSERT_TRUE(observer.WaitUntil(
        [](const RecordingObserver& o) { return o.ReadingsOf(2) >= 2 && !o.changes.empty(); }));
    scheduler.Stop();
    observer.With([](RecordingObserver& o) {
        using buslink::ExchangeFailure;
        const DetectorReading* r = o.LastOf(2);
        EXPECT_TRUE(r->stateRead);
        EXPECT_EQ(r->groupRead, (std::array<bool, 3>{false, false, false}));
        EXPECT_EQ(r->link.failures[static_cast<int>(ExchangeFailure::NoReply)],
                  3 * o.ReadingsOf(2));
        EXPECT_EQ(r->link.replies, o.ReadingsOf(2));
        EXPECT_EQ(o.ReadingsOf(3), 0u);
        EXPECT_EQ(o.changes.front().address, 3);
        EXPECT_FALSE(o.changes.front().online);
    });
}

// The stop is asked for while the scheduler waits for a reply that will not come within the
// test's life: it must end the wait rather than sit out the time-out.
TEST_F(SchedulerTest, StopEndsAWaitForAReplyAtOnce) {
    StartBus({FastDetector(1)}, kFastBaudCode, 60000);
    ASSERT_TRUE(line->SetFault(1, SimFault::Silent, true));
    line->ClearLog();
    RecordingObserver observer;
    BusScheduler scheduler(busLine, {{1, 7}}, observer);
    scheduler.Start();
    ASSERT_TRUE(line->WaitForRequests(1, 10s));
    const auto before = std::chrono::steady_clock::now();
    scheduler.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_FALSE(scheduler.Running());
}

// A service reached through the seam: it writes to its detector in that detector's turn.
class WriteOnce : public monitor::TurnService {
public:
    void Serve(monitor::DetectorTurn& turn) override {
        if (done) return;
        std::array<uint8_t, 8> reply{};
        result = turn.device.ReadValues(static_cast<uint16_t>(turn.address), 33, 0, reply);
        address = turn.address;
        done = true;
    }
    bool done = false;
    int result = -1;
    int address = -1;
};

TEST_F(SchedulerTest, AServiceRunsInItsDetectorsTurnAfterTheReads) {
    StartBus({FastDetector(1), FastDetector(2)});
    line->ClearLog();
    RecordingObserver observer;
    WriteOnce service;
    BusScheduler scheduler(busLine, {{1, 7}, {2, 7}}, observer);
    scheduler.SetTurnService(2, &service);
    scheduler.Start();
    ASSERT_TRUE(
        observer.WaitUntil([](const RecordingObserver& o) { return o.ReadingsOf(1) >= 3; }));
    scheduler.Stop();
    EXPECT_TRUE(service.done);
    EXPECT_EQ(service.result, 0);
    EXPECT_EQ(service.address, 2);
    const std::vector<std::string> got = Requests();
    ASSERT_GE(got.size(), 10u);
    EXPECT_EQ(got[7], "2 2 18 0 0 0 0");
    EXPECT_EQ(got[8], "2 2 33 0 0 0 0");
    EXPECT_EQ(got[9], "1 4");
}

// The gateway's road: a session of its own for one detector of the bus, whose request board is
// served in that detector's turn by the pass's own services.
class SessionService : public monitor::TurnService {
public:
    explicit SessionService(core::Session& session) : session(session) {
        context.display = &display;
        context.synchronize = [](const std::function<void()>& call) { call(); };
        context.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    }
    void Serve(monitor::DetectorTurn&) override { monitor::RunPollServices(session, context); }

    RecordingDisplay display;

private:
    core::Session& session;
    monitor::PollContext context;
};

TEST_F(SchedulerTest, ASessionsPostedRequestIsServedInItsDetectorsTurn) {
    StartBus({FastDetector(1), FastDetector(2)});
    core::Session second(busLine, settings, texts);
    ASSERT_NE(second.ReplaceRecord(2), nullptr);
    const int values[4] = {10, 20, 30, 40};
    second.Board().PostSensGroup(1, values, second.Board().SensEdits(1));
    line->ClearLog();
    RecordingObserver observer;
    SessionService service(second);
    BusScheduler scheduler(busLine, {{1, 7}, {2, 7}}, observer);
    scheduler.SetTurnService(2, &service);
    scheduler.Start();
    ASSERT_TRUE(
        observer.WaitUntil([](const RecordingObserver& o) { return o.ReadingsOf(1) >= 3; }));
    scheduler.Stop();
    const std::vector<std::string> got = Requests();
    ASSERT_GE(got.size(), 10u);
    EXPECT_EQ(got[7], "2 2 18 0 0 0 0");
    EXPECT_EQ(got[8], "2 3 27 10 20 30 40");
    EXPECT_EQ(got[9], "1 4");
    EXPECT_EQ(std::count(got.begin(), got.end(), "2 3 27 10 20 30 40"), 1);
    EXPECT_EQ(
        line->WithBus([](sim::SimBus& b) { return b.FindByAddress(2)->zones[4].sensitivity; }), 10);
    EXPECT_EQ(service.display.Calls(),
              (std::vector<std::string>{"SensGroupConfirmed 1", "PlaceGroupPercentLabels 1"}));
}

} // namespace
