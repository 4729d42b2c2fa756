// Writes through the gateway: set requests reach the detector through its request board and the
// verified save; a malformed or out-of-range request is answered with an error and nothing
// reaches the bus.
#include "Broker.h"
#include "GatewayProcess.h"

#include "gateway/Payloads.h"
#include "support/BusFixture.h"

#include <mosquitto.h>

#include <gtest/gtest.h>

using gateway::Json;

namespace {

// Publishes one message with a client of its own and waits for the broker to take it.
void Publish(int port, const std::string& topic, const std::string& payload) {
    bool acked = false;
    mosquitto* m = mosquitto_new(nullptr, true, &acked);
    mosquitto_publish_callback_set(
        m, [](mosquitto*, void* flag, int) { *static_cast<bool*>(flag) = true; });
    ASSERT_EQ(mosquitto_connect(m, "127.0.0.1", port, 30), MOSQ_ERR_SUCCESS);
    int mid = 0;
    ASSERT_EQ(mosquitto_publish(m, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                payload.data(), 1, false),
              MOSQ_ERR_SUCCESS);
    for (int i = 0; i < 100 && !acked; ++i)
        mosquitto_loop(m, 20, 1);
    EXPECT_TRUE(acked);
    mosquitto_disconnect(m);
    mosquitto_destroy(m);
}

size_t WritesTo(const sim::SimLine& line, int address) {
    size_t n = 0;
    for (const sim::SimLogEntry& e : line.Log())
        n +=
            e.kind == sim::SimLogEntry::Kind::Request && e.Address() == address && e.Command() == 3;
    return n;
}

std::string Ini(int brokerPort) {
    return "[site]\nid = w\n[bus]\nports = 3\nspeed = 19200\ntimeout_ms = 100\ndetectors = 1\n"
           "[broker]\nhost = 127.0.0.1\nport = " +
           std::to_string(brokerPort) +
           "\nuser = gateway\npassword = secret\nreconnect_max_s = 1\n"
           "[gateway]\nallow_writes = yes\n";
}

} // namespace

TEST(GatewayWrites, RequestsAreCheckedThenServedInTheDetectorsTurn) {
    TestBus bus;
    sim::SimLine& line = bus.Start({Detector(1, 7, 4)}, 3);
    Broker broker;
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), {"vemra/w/COM3/1/result", "vemra/w/COM3/1/config"});
    GatewayProcess gw(Ini(broker.Port()));
    gw.Start();
    ASSERT_TRUE(sub.WaitFor("vemra/w/COM3/1/config")) << gw.Log();
    line.ClearLog();
    const std::string set = "vemra/w/COM3/1/set/";
    // A table of refusals, each named in its answer.
    const std::pair<std::string, std::string> refused[] = {
        {"sensitivity", R"({"zone": 3, "value": 128})"},
        {"sensitivity", R"({"zone": 13, "value": 10})"},
        {"sensitivity", R"({"zone": 3, "value": 1.5})"},
        {"sensitivity", R"({"zone": 3, "value": 10, "extra": 1})"},
        {"enabled", R"({"zone": 2, "enabled": "no"})"},
        {"enabled", "not json"},
        {"save", "[1]"},
        {"defaults", "{}"},
    };
    for (const auto& [leaf, payload] : refused)
        Publish(broker.Port(), set + leaf, payload);
    ASSERT_TRUE(
        WaitUntil([&] { return sub.On("vemra/w/COM3/1/result").size() == std::size(refused); },
                  std::chrono::seconds(5)));
    for (const Received& m : sub.On("vemra/w/COM3/1/result")) {
        const Json j = Json::parse(m.payload);
        EXPECT_EQ(j["ok"], false) << m.payload;
        EXPECT_TRUE(j["error"].is_string()) << m.payload;
    }
    EXPECT_EQ(WritesTo(line, 1), 0u);
    sub.Clear();

    Publish(broker.Port(), set + "sensitivity", R"({"zone": 3, "value": 100})");
    Publish(broker.Port(), set + "enabled", R"({"zone": 5, "enabled": false})");
    ASSERT_TRUE(WaitUntil([&] { return sub.On("vemra/w/COM3/1/result").size() == 2; },
                          std::chrono::seconds(5)));
    for (const Received& m : sub.On("vemra/w/COM3/1/result"))
        EXPECT_EQ(Json::parse(m.payload)["ok"], true) << m.payload;
    EXPECT_EQ(line.WithBus([](sim::SimBus& b) {
        const sim::SimDetector& d = *b.FindByAddress(1);
        return std::make_tuple(d.settingsMode, d.zones[2].sensitivity, d.zones[4].enabled);
    }),
              std::make_tuple(true, 100, false));
    const std::vector<std::string> sent = bus.Requests();
    const auto enter = std::find(sent.begin(), sent.end(), "1 3 34 0 160 0 0");
    const auto write = std::find(sent.begin(), sent.end(), "1 3 26 64 64 100 64");
    ASSERT_NE(enter, sent.end());
    ASSERT_NE(write, sent.end());
    EXPECT_LT(enter, write); // settings mode first, as the window does

    sub.Clear();
    Publish(broker.Port(), set + "save", "");
    ASSERT_TRUE(sub.WaitFor("vemra/w/COM3/1/result"));
    EXPECT_EQ(Json::parse(sub.On("vemra/w/COM3/1/result")[0].payload)["ok"], true);
    EXPECT_EQ(line.WithBus([](sim::SimBus& b) {
        const sim::SimDetector& d = *b.FindByAddress(1);
        return std::make_tuple(d.settingsMode, d.zones[2].savedSensitivity,
                               d.zones[4].savedEnabled);
    }),
              std::make_tuple(false, 100, false));
    // The config topic follows what the detector now holds (earlier configs may still be on
    // their way: the one after the save is the one out of settings mode).
    ASSERT_TRUE(sub.WaitForMatch([](const Received& m) {
        return m.topic == "vemra/w/COM3/1/config" &&
               Json::parse(m.payload)["flags"]["settings_mode"] == false;
    }));
    Json config;
    for (const Received& m : sub.On("vemra/w/COM3/1/config"))
        if (Json::parse(m.payload)["flags"]["settings_mode"] == false)
            config = Json::parse(m.payload);
    EXPECT_EQ(config["sensitivities"][2], 100);
    EXPECT_EQ(config["enabled"][4], false);
    EXPECT_EQ(gw.Log().find("secret"), std::string::npos);
}

// A save after which the detector holds other values than the gateway wrote (one changed on the
// detector meanwhile) is reported as failed: the read-back after it finds the difference.
TEST(GatewayWrites, ASaveThatDidNotHoldIsReportedAsFailed) {
    TestBus bus;
    sim::SimLine& line = bus.Start({Detector(1, 7, 4)}, 3);
    Broker broker;
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), {"vemra/w/COM3/1/result", "vemra/w/COM3/1/config"});
    GatewayProcess gw(Ini(broker.Port()));
    gw.Start();
    ASSERT_TRUE(sub.WaitFor("vemra/w/COM3/1/config")) << gw.Log();
    Publish(broker.Port(), "vemra/w/COM3/1/set/sensitivity", R"({"zone": 1, "value": 20})");
    ASSERT_TRUE(sub.WaitFor("vemra/w/COM3/1/result"));
    sub.Clear();
    // Zone 1 goes back to 64 on the detector behind the gateway's back.
    ASSERT_TRUE(line.WithBus([](sim::SimBus& b) {
        sim::SimDetector& d = *b.FindByAddress(1);
        d.zones[0].sensitivity = 64;
        return true;
    }));
    Publish(broker.Port(), "vemra/w/COM3/1/set/save", "");
    ASSERT_TRUE(sub.WaitFor("vemra/w/COM3/1/result"));
    const Json result = Json::parse(sub.On("vemra/w/COM3/1/result")[0].payload);
    EXPECT_EQ(result["ok"], false) << result.dump();
    EXPECT_EQ(result["values"]["sensitivities"][0], 64) << result.dump();
}
