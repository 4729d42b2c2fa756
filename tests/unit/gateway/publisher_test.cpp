// The live publisher: what goes out at once, what waits for the level interval, and what a
// reconnect sends again.
#include "gateway/Publisher.h"

#include "RecordingSink.h"

#include <gtest/gtest.h>

#include <thread>

using gateway::DetectorPlace;
using gateway::DetectorReading;
using gateway::Json;

namespace {

// Readings are fed to a Publisher that writes to a RecordingSink, and the tests look at which
// topics got a message after each call. The publisher remembers what it last sent for a detector,
// so the order of the calls matters: a first reading goes out whole, and later ones are judged
// against it. Clearing the sink between steps leaves the publisher's memory alone and separates
// new messages from old. One test turns the sink's connection off to see that the state is kept
// for Republish().
const DetectorPlace kPlace{"site", "COM3", 1};

// Builds an answered reading with the same level in twelve zones, as three groups of four. Zone
// numbers follow as g * 4 + k + 1, so the alarm flag at g 0, k 0 belongs to zone 1, and the
// detector state becomes 1 along with it.
DetectorReading Levels(int level, bool alarmZone1 = false) {
    DetectorReading r;
    r.answered = true;
    r.state = alarmZone1 ? 1 : 0;
    for (int g = 0; g < 3; ++g) {
        std::array<gateway::ZoneView, 4> group{};
        for (int k = 0; k < 4; ++k)
            group[k] = {level, g == 0 && k == 0 && alarmZone1, 90, true};
        r.groups[g] = group;
    }
    return r;
}

} // namespace

TEST(GatewayPublisher, AlarmsGoOutAtOnceAndLevelsAtTheInterval) {
    RecordingSink sink;
    // An interval of 60000 ms cannot run out during the test, so a level that does go out was
    // carried by something other than the timer.
    gateway::Publisher publisher(sink, {"site", "", 60000});
    publisher.Reading(kPlace, Levels(10));
    EXPECT_EQ(sink.On("vemra/site/COM3/1/zone/1").size(), 1u); // the first reading
    EXPECT_EQ(sink.On("vemra/site/COM3/1/state").size(), 1u);
    sink.Clear();
    publisher.Reading(kPlace, Levels(11)); // a level change inside the interval waits
    EXPECT_TRUE(sink.Sent().empty());
    publisher.Reading(kPlace, Levels(12, true));
    const auto zone1 = sink.On("vemra/site/COM3/1/zone/1");
    ASSERT_EQ(zone1.size(), 1u);
    EXPECT_EQ(Json::parse(zone1[0].payload)["alarm"], true);
    // The alarm message carries the level of its own reading, 12, and not the 11 that was still
    // waiting.
    EXPECT_EQ(Json::parse(zone1[0].payload)["level"], 12);
    // Zone 2 rose to 12 as well, but without an alarm change it keeps waiting.
    EXPECT_TRUE(sink.On("vemra/site/COM3/1/zone/2").empty());
    const auto state = sink.On("vemra/site/COM3/1/state");
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(Json::parse(state[0].payload)["state"], "alarm");
    EXPECT_TRUE(state[0].retain);
    // The alarm's end must not count as another alarm, so the total stays at 1.
    publisher.Reading(kPlace, Levels(12, false));
    EXPECT_EQ(publisher.Snapshots().at(0).alarmsTotal, 1);
}

TEST(GatewayPublisher, LevelsFollowOnceTheIntervalIsOver) {
    RecordingSink sink;
    gateway::Publisher publisher(sink, {"site", "", 50});
    publisher.Reading(kPlace, Levels(10));
    sink.Clear();
    publisher.Reading(kPlace, Levels(20));
    EXPECT_TRUE(sink.On("vemra/site/COM3/1/zone/5").empty());
    // sleep_for waits at least the time given, so the 50 ms interval is over when the next reading
    // comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    publisher.Reading(kPlace, Levels(20)); // unchanged since the last reading, not since sent
    ASSERT_EQ(sink.On("vemra/site/COM3/1/zone/5").size(), 1u);
    EXPECT_EQ(Json::parse(sink.On("vemra/site/COM3/1/zone/5")[0].payload)["level"], 20);
}

TEST(GatewayPublisher, AReconnectSendsEverythingRetainedAgain) {
    RecordingSink sink;
    gateway::Publisher publisher(sink, {"site", "homeassistant", 1000});
    gateway::DetectorConfigView config;
    config.typeCode = 7;
    config.enabled.fill(true);
    // While the sink is disconnected the three calls send nothing, yet the publisher has to keep
    // config, availability and reading for Republish().
    sink.connected = false;
    publisher.Configure(kPlace, config);
    publisher.SetOnline(kPlace, true);
    publisher.Reading(kPlace, Levels(5));
    EXPECT_TRUE(sink.Sent().empty());
    sink.connected = true;
    publisher.Republish();
    EXPECT_EQ(sink.On("vemra/site/status").at(0).payload, "online");
    EXPECT_EQ(sink.On("vemra/site/COM3/1/availability").at(0).payload, "online");
    EXPECT_EQ(sink.On("vemra/site/COM3/1/config").size(), 1u);
    EXPECT_EQ(sink.On("vemra/site/COM3/1/zone/12").size(), 1u);
    EXPECT_EQ(sink.On("homeassistant/binary_sensor/vemra_site/COM3_1_zone12_alarm/config").size(),
              1u);
    // A broker hands a retained message to clients that subscribe later; without the flag they
    // would see nothing until the next change.
    for (const SentMessage& m : sink.Sent())
        EXPECT_TRUE(m.retain) << m.topic;
    sink.Clear();
    publisher.SetOnline(kPlace, true); // no change, nothing sent
    EXPECT_TRUE(sink.Sent().empty());
    publisher.SetOnline(kPlace, false);
    EXPECT_EQ(sink.On("vemra/site/COM3/1/availability").at(0).payload, "offline");
}
