// Nothing lost: the broker stopped while alarms happen, then started again; a persistent QoS 1
// subscriber gets every event of the outage, in order, with its original id and time.
#include "Broker.h"
#include "GatewayProcess.h"

#include "gateway/Payloads.h"
#include "journal/Journal.h"
#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using gateway::Json;

namespace {

// Long enough for the gateway to have lost the connection and given up on what was in flight;
// VEMRA_GATEWAY_OUTAGE_S stretches it (30 for the field's figure).
std::chrono::milliseconds Outage() {
    const char* s = std::getenv("VEMRA_GATEWAY_OUTAGE_S");
    const int seconds = s ? std::atoi(s) : 0;
    return std::chrono::milliseconds(seconds > 0 ? seconds * 1000 : 2500);
}

std::vector<Json> Events(const Subscriber& sub) {
    std::vector<Json> out;
    for (const Received& m : sub.Messages()) {
        Json j = Json::parse(m.payload, nullptr, false);
        if (j.is_object()) out.push_back(j);
    }
    return out;
}

int64_t HighestId(const Subscriber& sub) {
    int64_t id = 0;
    for (const Json& j : Events(sub))
        id = std::max(id, j["id"].get<int64_t>());
    return id;
}

std::optional<journal::Event> AlarmAfter(const journal::Journal& j, int64_t afterId, int zone) {
    journal::Filter f;
    f.afterId = afterId;
    f.kinds = {journal::Kind::Alarm};
    for (const journal::Event& e : j.Query(f))
        if (e.alarm && e.alarm->zone == zone) return e;
    return std::nullopt;
}

} // namespace

TEST(GatewayOutage, EveryEventOfABrokerOutageArrivesInOrderWithItsIdAndTime) {
    TestBus bus;
    sim::SimLine& line = bus.Start({Detector(1, 7, 4), Detector(2, 8, 4)}, 3);
    Broker broker(true);
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), {"vemra/+/+/+/event"}, "ops-desk", true, 1);
    GatewayProcess gw("[site]\nid = depot\n[bus]\nports = 3\nspeed = 19200\ntimeout_ms = 100\n"
                      "detectors = 1, 2\n[broker]\nhost = 127.0.0.1\nport = " +
                      std::to_string(broker.Port()) + "\nreconnect_max_s = 1\n");
    gw.Start();
    const auto connected = [](const Json& j) { return j["kind"] == "connect"; };
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<Json> e = Events(sub);
            return std::count_if(e.begin(), e.end(), connected) == 2;
        },
        std::chrono::seconds(10)))
        << gw.Log();
    journal::Journal journal;
    ASSERT_TRUE(journal.Open(gw.JournalPath()));

    broker.Stop();
    const auto down = std::chrono::steady_clock::now();
    const int64_t before = HighestId(sub);
    // Two alarms begin and end while the broker is away, each seen in the journal first.
    const auto recorded = [&](int64_t after, int zone, bool ended) {
        return WaitUntil(
            [&] {
                const auto a = AlarmAfter(journal, after, zone);
                return a && (!ended || a->alarm->endMs.has_value());
            },
            std::chrono::seconds(5));
    };
    ASSERT_TRUE(line.SetAlarm(1, 3, true));
    ASSERT_TRUE(recorded(before, 3, false));
    ASSERT_TRUE(line.SetAlarm(1, 3, false));
    ASSERT_TRUE(recorded(before, 3, true));
    ASSERT_TRUE(line.SetAlarm(2, 5, true));
    ASSERT_TRUE(recorded(before, 5, false));
    ASSERT_TRUE(line.SetAlarm(2, 5, false));
    ASSERT_TRUE(recorded(before, 5, true));
    std::this_thread::sleep_until(down + Outage());
    journal::Filter during;
    during.afterId = before;
    const std::vector<journal::Event> missed = journal.Query(during);
    ASSERT_GE(missed.size(), 4u); // two alarms and the state changes with them
    ASSERT_TRUE(broker.Start());

    const int64_t last = missed.back().id;
    ASSERT_TRUE(WaitUntil([&] { return HighestId(sub) >= last; }, std::chrono::seconds(15)))
        << gw.Log();
    // The ends follow their starts.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<Json> e = Events(sub);
            return std::count_if(e.begin(), e.end(), [&](const Json& j) {
                       return j["kind"] == "alarm-end" && j["id"].get<int64_t>() > before;
                   }) >= 2;
        },
        std::chrono::seconds(5)));

    // Repeats are allowed (at least once); dropped by id, what is left is the journal, in order.
    std::vector<Json> firsts;
    std::map<int64_t, Json> ends;
    int64_t highest = before;
    for (const Json& j : Events(sub)) {
        const int64_t id = j["id"].get<int64_t>();
        if (id <= before) continue;
        if (j["kind"] == "alarm-end") {
            ends.emplace(id, j);
            continue;
        }
        if (id <= highest) continue;
        highest = id;
        firsts.push_back(j);
    }
    ASSERT_EQ(firsts.size(), missed.size());
    for (size_t i = 0; i < missed.size(); ++i) {
        const journal::Event& e = missed[i];
        EXPECT_EQ(firsts[i]["id"], e.id);
        EXPECT_EQ(firsts[i]["time"], gateway::UtcTime(e.timeMs)) << e.id;
        const std::string kind =
            e.kind == journal::Kind::Alarm ? "alarm-start" : std::string(journal::KindName(e.kind));
        EXPECT_EQ(firsts[i]["kind"], kind) << e.id;
        if (e.kind == journal::Kind::Alarm) {
            ASSERT_TRUE(ends.count(e.id)) << e.id;
            EXPECT_EQ(ends[e.id]["time"], gateway::UtcTime(*e.alarm->endMs));
            EXPECT_EQ(ends[e.id]["zone"], e.alarm->zone);
        }
    }
}
