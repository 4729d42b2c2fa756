// Topics, payloads and the Home Assistant discovery configs.
#include "gateway/Payloads.h"

#include <gtest/gtest.h>

#include <set>

using gateway::Json;

// Fixed inputs go through the gateway's free functions, and the text that comes out is compared:
// UTC times, topic strings, JSON payloads and Home Assistant discovery configs. Times are passed
// in as milliseconds since 1970, so the expected strings hold at any hour the tests run. A
// DetectorPlace gives site, port and number to the topic functions, and the discovery test expects
// that same topic scheme inside its configs. The tests share no state and can run in any order.
TEST(GatewayPayloads, TimesAreUtcWithMilliseconds) {
    EXPECT_EQ(gateway::UtcTime(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(gateway::UtcTime(1798949100123), "2027-01-03T04:05:00.123Z");
}

TEST(GatewayPayloads, TopicsNameSitePortAndNumber) {
    const gateway::DetectorPlace p{"north-gate", "COM3", 5};
    EXPECT_EQ(gateway::DetectorTopic(p, "state"), "vemra/north-gate/COM3/5/state");
    EXPECT_EQ(gateway::ZoneTopic(p, 12), "vemra/north-gate/COM3/5/zone/12");
    EXPECT_EQ(gateway::StatusTopic("north-gate"), "vemra/north-gate/status");
}

TEST(GatewayPayloads, ZoneStateConfigAndEventCarryTheirFields) {
    // The four values in braces are level, alarm, threshold and enabled. Comparing the dumped text
    // pins the order of the members as well as their values.
    const Json zone = gateway::ZonePayload(3, {77, true, 100, false}, 0);
    EXPECT_EQ(zone.dump(), R"({"zone":3,"level":77,"alarm":true,"threshold":100,"enabled":false,)"
                           R"("time":"1970-01-01T00:00:00.000Z"})");
    const Json state = gateway::StatePayload(1, 0);
    EXPECT_EQ(state["state"], "alarm");
    EXPECT_EQ(state["alarm"], true);
    // State 2 has a name of its own, while a number without one, such as 9, gives "unknown"
    // instead of failing.
    EXPECT_EQ(gateway::StatePayload(2, 0)["state"], "third");
    EXPECT_EQ(gateway::StatePayload(9, 0)["state"], "unknown");

    gateway::DetectorConfigView c;
    c.typeCode = 7;
    c.model = "ZD-60";
    c.sensitivities.fill(64);
    // Index 11 is zone 12. It alone differs from 64, so a shifted or shortened array shows up in
    // the check of element 11.
    c.sensitivities[11] = 127;
    c.enabled.fill(true);
    c.modeBit7 = true;
    c.bitRate = 19200;
    const Json config = gateway::ConfigPayload(c, 0);
    EXPECT_EQ(config["model"], "ZD-60");
    EXPECT_EQ(config["sensitivities"].size(), 12u);
    EXPECT_EQ(config["sensitivities"][11], 127);
    EXPECT_EQ(config["flags"]["mode_bit7"], true);
    EXPECT_EQ(config["flags"]["settings_mode"], false);
    EXPECT_EQ(config["speed"], 19200);

    // The event's own fields win over a detail of the same name.
    const Json event = gateway::EventPayload(42, "alarm_start", 1798949100123,
                                             Json{{"zone", 3}, {"peak", 90}, {"id", 7}});
    EXPECT_EQ(event["id"], 42);
    EXPECT_EQ(event["kind"], "alarm_start");
    EXPECT_EQ(event["time"], "2027-01-03T04:05:00.123Z");
    EXPECT_EQ(event["zone"], 3);
    EXPECT_EQ(event["peak"], 90);
}

TEST(GatewayPayloads, DiscoveryHasWhatHomeAssistantRequires) {
    const gateway::DetectorPlace p{"north.gate", "COM3", 5};
    const auto configs = gateway::DiscoveryConfigs("homeassistant", p, "ZD-60", 7);
    ASSERT_EQ(configs.size(), 25u); // the state, and an alarm and a level per zone
    std::set<std::string> ids;
    int binary = 0;
    for (const auto& c : configs) {
        for (const char* field : {"unique_id", "state_topic", "availability", "device"})
            EXPECT_TRUE(c.payload.contains(field)) << c.topic << " " << field;
        // Home Assistant refuses a config with both the list and a single topic.
        EXPECT_FALSE(c.payload.contains("availability_topic")) << c.topic;
        // insert() reports false in its second member when the id is already in the set, so two
        // entities sharing a unique_id fail here.
        EXPECT_TRUE(ids.insert(c.payload["unique_id"].get<std::string>()).second)
            << c.payload["unique_id"];
        // The detector's availability, and the site's status that the last will turns offline.
        EXPECT_EQ(
            c.payload["availability"],
            Json::parse(R"([{"topic":"vemra/north.gate/COM3/5/availability",)"
                        R"("payload_available":"online","payload_not_available":"offline"},)"
                        R"({"topic":"vemra/north.gate/status",)"
                        R"("payload_available":"online","payload_not_available":"offline"}])"))
            << c.topic;
        EXPECT_EQ(c.payload["availability_mode"], "all") << c.topic;
        // The dot in the site becomes an underscore in identifiers and discovery topics, while the
        // state topics keep "north.gate" as it is.
        EXPECT_EQ(c.payload["device"]["identifiers"][0], "vemra_north_gate_COM3_5");
        EXPECT_EQ(c.topic.rfind("homeassistant/", 0), 0u);
        // Home Assistant accepts just letters, digits, underscore and hyphen in the id parts of a
        // discovery topic, so a dot there would lose the entity.
        EXPECT_EQ(c.topic.find('.'), std::string::npos) << c.topic;
        binary += c.topic.find("/binary_sensor/") != std::string::npos;
    }
    // Twelve zone alarms are binary sensors; the other 13 of the 25 configs are the state and
    // twelve levels.
    EXPECT_EQ(binary, 12);
    EXPECT_EQ(configs[1].topic,
              "homeassistant/binary_sensor/vemra_north_gate/COM3_5_zone1_alarm/config");
    EXPECT_EQ(configs[1].payload["state_topic"], "vemra/north.gate/COM3/5/zone/1");
}
