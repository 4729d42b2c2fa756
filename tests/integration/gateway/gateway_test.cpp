// vemra-gateway as a site runs it: the real program against a real mosquitto and the simulated
// bus, watched by subscribers on the broker.
#include "Broker.h"
#include "GatewayProcess.h"

#include "gateway/Payloads.h"
#include "journal/Journal.h"
#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

using gateway::Json;

namespace {

// Handed to Detector as its third argument, while the ini text gives the gateway the same line
// speed as 19200. The first test expects 19200 back in the config payload of a detector built with
// this value.
constexpr int k19200 = 4;

// Detectors and ports are passed as text, so a list such as "1, 2, 3" or a name such as "COM4"
// goes in unchanged. The extra text lands after the [broker] keys: without a section header of its
// own, what it sets would belong to [broker].
std::string Ini(const std::string& site, int brokerPort, const std::string& ports,
                const std::string& detectors, const std::string& extra = "") {
    return "[site]\nid = " + site + "\n[bus]\nports = " + ports + "\nspeed = 19200\n" +
           "timeout_ms = 100\ndetectors = " + detectors +
           "\n[broker]\nhost = 127.0.0.1\nport = " + std::to_string(brokerPort) +
           "\nreconnect_max_s = 1\n" + extra;
}

// With exceptions turned off, a payload that is not JSON, an empty one included, gives a discarded
// value instead of a throw.
Json PayloadOf(const Received& m) {
    return Json::parse(m.payload, nullptr, false);
}

// The topic is compared first, so payloads of other topics are not parsed at all. The is_object
// check has to stay before the lookup, because looking up a key in a discarded value throws.
bool ZoneAlarm(const Received& m, const std::string& topic, bool alarm) {
    if (m.topic != topic) return false;
    const Json j = PayloadOf(m);
    return j.is_object() && j["alarm"] == alarm;
}

// The sim's line clock as steady-clock time: both run on from one moment taken at once.
struct LineClock {
    explicit LineClock(const sim::SimLine& line)
        : steady(std::chrono::steady_clock::now()), lineMs(line.NowMs()) {}
    // If lineMs is 2000, then At(2012.5) is steady plus 12500 microseconds. A line time before the
    // pairing gives an earlier point, so the offset may be negative. Working in microseconds keeps
    // fractions of a millisecond that a whole-millisecond cast would drop.
    std::chrono::steady_clock::time_point At(double ms) const {
        return steady + std::chrono::microseconds(static_cast<int64_t>((ms - lineMs) * 1000));
    }
    // Declared ahead of lineMs, so the two clocks are read back to back in this order. Anything
    // slow put between the two readings would shift each converted time by that much.
    std::chrono::steady_clock::time_point steady;
    double lineMs;
};

// When the reply to the first level read of zones 1-4 of `address` after `sinceMs` was
// complete on the line, in line time; 0 when there was none.
double FirstGroupReplyAfter(const sim::SimLine& line, int address, double sinceMs) {
    // Entries are taken in log order and the first match wins. A request that got no reply is
    // passed over, and so is one made exactly at sinceMs. The time of the reply's bytes is added
    // to the logged time: 10 bytes at 0.5 ms each would add 5 ms.
    for (const sim::SimLogEntry& e : line.Log())
        if (e.kind == sim::SimLogEntry::Kind::Request && e.Address() == address &&
            e.Command() == 2 && e.SubCommand() == 16 && e.timeMs > sinceMs && !e.reply.empty())
            return e.timeMs + static_cast<double>(e.reply.size()) * sim::SimByteMs(e.bitRate);
    return 0;
}

// Gives back the status line, the headers and the body as one string, so callers can search for
// any of them. A refused connection gives an empty string.
std::string HttpGet(int port, const std::string& path) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    std::string answer;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        (void)!::send(s, request.data(), request.size(), 0);
        char buffer[4096];
        ssize_t n = 0;
        // The answer is read until the server closes the connection, which marks its end in
        // HTTP/1.0. One recv may bring just a part, hence the appending. Zero (closed) and a
        // negative result (error) both end the loop, with what came so far kept.
        while ((n = ::recv(s, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(s);
    return answer;
}

// Home Assistant's rule for availability_mode "all": the last payload on every availability
// topic is its payload_available.
bool HomeAssistantAvailable(const Json& config, const Subscriber& sub) {
    // The subscriber must cover the availability topics itself: a topic it has no message for
    // counts as unavailable. With "online" last on one topic and "offline" last on the other, the
    // answer is false.
    for (const Json& a : config["availability"]) {
        const std::vector<Received> on = sub.On(a["topic"].get<std::string>());
        if (on.empty() || on.back().payload != a["payload_available"]) return false;
    }
    // An empty list would pass the loop without one check, so it is turned into false here.
    return !config["availability"].empty();
}

class GatewayTest : public ::testing::Test {
protected:
    // Each test gets a new fixture and with it a bus of its own. As a member it outlives the test
    // body's locals, so the broker and the gateway objects are gone before the bus is.
    TestBus bus;
};

} // namespace

TEST_F(GatewayTest, ASiteOfThreeDetectorsAppearsOnTheBroker) {
    sim::SimLine& line =
        bus.Start({Detector(1, 7, k19200), Detector(2, 8, k19200), Detector(3, 24, k19200)}, 3);
    Broker broker;
    ASSERT_TRUE(broker.Start());
    // Subscribed before the gateway starts, so messages that are not retained are seen too.
    Subscriber sub(broker.Port(), {"vemra/#", "homeassistant/#"});
    GatewayProcess gw(Ini("north-gate", broker.Port(), "3", "1, 2, 3"));
    gw.Start();

    ASSERT_TRUE(sub.WaitFor("vemra/north-gate/status", "online")) << gw.Log();
    for (int n = 1; n <= 3; ++n) {
        const std::string base = "vemra/north-gate/COM3/" + std::to_string(n) + "/";
        EXPECT_TRUE(sub.WaitFor(base + "availability", "online")) << n;
        EXPECT_TRUE(sub.WaitFor(base + "config")) << n;
        for (int z = 1; z <= 12; ++z)
            EXPECT_TRUE(sub.WaitFor(base + "zone/" + std::to_string(z))) << n << " zone " << z;
    }
    const Json config = PayloadOf(sub.On("vemra/north-gate/COM3/2/config").back());
    // The type is the second argument Detector 2 was built with above.
    EXPECT_EQ(config["type"], 8);
    EXPECT_EQ(config["speed"], 19200);
    EXPECT_EQ(config["thresholds"][0], 90);
    const Json zone = PayloadOf(sub.On("vemra/north-gate/COM3/1/zone/4").back());
    EXPECT_EQ(zone["alarm"], false);
    EXPECT_EQ(zone["threshold"], 90);
    EXPECT_TRUE(zone["level"].is_number_integer());

    // Home Assistant: a device per detector with a state sensor, and an alarm and a level per zone.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // A set, since a topic may be published more than once. Each detector has 1 state
            // sensor and 12 zones with 2 entities each, which is 25 topics, and 3 detectors make
            // 75. One topic too many fails the wait just as one too few does.
            std::set<std::string> topics;
            for (const Received& m : sub.Messages())
                if (m.topic.rfind("homeassistant/", 0) == 0) topics.insert(m.topic);
            return topics.size() == 75;
        },
        std::chrono::seconds(5)));
    const std::string alarmConfig =
        "homeassistant/binary_sensor/vemra_north-gate/COM3_3_zone7_alarm/config";
    ASSERT_FALSE(sub.On(alarmConfig).empty());
    const Json ha = PayloadOf(sub.On(alarmConfig).back());
    EXPECT_EQ(ha["state_topic"], "vemra/north-gate/COM3/3/zone/7");
    // Has to stop the test when it fails, because the next lines index both entries.
    ASSERT_EQ(ha["availability"].size(), 2u);
    EXPECT_EQ(ha["availability"][0]["topic"], "vemra/north-gate/COM3/3/availability");
    EXPECT_EQ(ha["availability"][1]["topic"], "vemra/north-gate/status");
    EXPECT_EQ(ha["availability_mode"], "all");
    EXPECT_TRUE(HomeAssistantAvailable(ha, sub));
    EXPECT_EQ(ha["unique_id"], "vemra_north-gate_COM3_3_zone7_alarm");
    EXPECT_EQ(ha["device"]["identifiers"][0], "vemra_north-gate_COM3_3");
    // Retained: a subscriber that comes later gets every config at once.
    Subscriber late(broker.Port(), {"homeassistant/#"});
    EXPECT_TRUE(late.WaitFor(alarmConfig));
    // The broker sets this flag on messages it sends from its store to a new subscription, so it
    // shows that the config was kept and not just passing by.
    EXPECT_TRUE(late.On(alarmConfig).back().retained);

    // An alarm raised on the simulator: the zone, the state and the journal's event.
    const LineClock clock(line);
    // Taken before the alarm is set, so the search below cannot start too late and skip the read
    // that first reports it.
    const double raisedMs = line.NowMs();
    ASSERT_TRUE(line.SetAlarm(1, 3, true));
    const std::string zone3 = "vemra/north-gate/COM3/1/zone/3";
    ASSERT_TRUE(sub.WaitForMatch([&](const Received& m) { return ZoneAlarm(m, zone3, true); }));
    std::chrono::steady_clock::time_point arrived{};
    // The wait above tells just that a match came, not when. The first matching message is looked
    // up again for its arrival time, since later polls may repeat the alarm.
    for (const Received& m : sub.Messages())
        if (ZoneAlarm(m, zone3, true)) {
            arrived = m.at;
            break;
        }
    // Zone 3 is in the group of zones 1-4, so the reply to that read is the one to measure from.
    const double replyMs = FirstGroupReplyAfter(line, 1, raisedMs);
    ASSERT_GT(replyMs, 0);
    // The latency is printed for the reader and not held to a limit.
    std::printf("alarm latency, reply on the line to subscriber: %.1f ms\n",
                std::chrono::duration<double, std::milli>(arrived - clock.At(replyMs)).count());
    EXPECT_TRUE(sub.WaitForMatch([](const Received& m) {
        return m.topic == "vemra/north-gate/COM3/1/state" && PayloadOf(m)["state"] == "alarm";
    }));
    EXPECT_TRUE(sub.WaitForMatch([](const Received& m) {
        if (m.topic != "vemra/north-gate/COM3/1/event") return false;
        const Json j = PayloadOf(m);
        return j["kind"] == "alarm-start" && j["zone"] == 3 && j["id"].is_number_integer() &&
               j["time"].is_string();
    }));
    ASSERT_TRUE(line.SetAlarm(1, 3, false));
    EXPECT_TRUE(sub.WaitForMatch([](const Received& m) {
        if (m.topic != "vemra/north-gate/COM3/1/event") return false;
        const Json j = PayloadOf(m);
        return j["kind"] == "alarm-end" && j["zone"] == 3 && j["peak"].is_number_integer();
    }));

    // A detector that falls silent goes offline.
    ASSERT_TRUE(line.SetFault(2, sim::SimFault::Silent, true));
    EXPECT_TRUE(
        sub.WaitFor("vemra/north-gate/COM3/2/availability", "offline", std::chrono::seconds(5)));

    // Killed without a goodbye: the broker publishes the last will.
    EXPECT_EQ(gw.Kill(SIGKILL), -1);
    EXPECT_TRUE(sub.WaitFor("vemra/north-gate/status", "offline", std::chrono::seconds(5)));
    // Detector 3's own availability stays online, retained; the will makes its entities
    // unavailable all the same.
    EXPECT_EQ(sub.On("vemra/north-gate/COM3/3/availability").back().payload, "online");
    EXPECT_FALSE(HomeAssistantAvailable(ha, sub));
}

// The metrics page while it runs, then an orderly stop.
TEST_F(GatewayTest, AnOrderlyStopMarksEveryDetectorOffline) {
    bus.Start({Detector(1, 7, k19200)}, 3);
    Broker broker;
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), {"vemra/#"});
    const int metricsPort = FreeTcpPort();
    GatewayProcess gw(Ini("s1", broker.Port(), "3", "1",
                          "[gateway]\nmetrics_port = " + std::to_string(metricsPort) + "\n"));
    gw.Start();
    ASSERT_TRUE(sub.WaitFor("vemra/s1/COM3/1/availability", "online")) << gw.Log();
    // The page is asked for a level of zone 12 below, so that zone must have been read first.
    ASSERT_TRUE(sub.WaitFor("vemra/s1/COM3/1/zone/12"));
    const std::string page = HttpGet(metricsPort, "/metrics");
    // Left without its closing brace, so that the entries below can either close it or add a zone
    // or kind label first.
    const std::string d = R"({site="s1",port="COM3",number="1")";
    // Each entry is a piece of text to find, not a whole line. Those ending in a space leave the
    // value open, and the period's "0." accepts any value from 0 up to 1 second.
    for (const std::string& line : std::vector<std::string>{
             "HTTP/1.0 200 OK", "vemra_gateway_broker_connected{site=\"s1\"} 1",
             "vemra_detector_online" + d + "} 1", "vemra_detector_state" + d + "} 0",
             "vemra_zone_level" + d + R"(,zone="12"} )", "vemra_alarms_total" + d + "} 0",
             "vemra_link_failures_total" + d + R"(,kind="no-reply"} )",
             "vemra_poll_period_seconds" + d + "} 0."})
        EXPECT_NE(page.find(line), std::string::npos) << line << "\n" << page;
    EXPECT_NE(HttpGet(metricsPort, "/other").find("404"), std::string::npos);
    EXPECT_EQ(gw.Kill(SIGTERM), 0);
    EXPECT_EQ(sub.On("vemra/s1/COM3/1/availability").back().payload, "offline");
    EXPECT_EQ(sub.On("vemra/s1/status").back().payload, "offline");
    EXPECT_NE(gw.Log().find("stopped"), std::string::npos);
}

TEST_F(GatewayTest, ThreeSitesShareOneBroker) {
    bus.Start({Detector(1, 7, k19200)}, 3);
    bus.Start({Detector(1, 8, k19200)}, 4);
    bus.Start({Detector(1, 24, k19200)}, 5);
    Broker broker;
    ASSERT_TRUE(broker.Start());
    // A plus sign stands for exactly one topic level, so the second filter takes in
    // vemra/site-a/COM3/1/state: site, port and detector.
    Subscriber sub(broker.Port(), {"vemra/+/status", "vemra/+/+/+/state"});
    GatewayProcess a(Ini("site-a", broker.Port(), "3", "1"));
    // The port is named in full here and by its bare number for the other two sites; the topics
    // carry the COM name in both cases.
    GatewayProcess b(Ini("site-b", broker.Port(), "COM4", "1"));
    GatewayProcess c(Ini("site-c", broker.Port(), "5", "1"));
    a.Start();
    b.Start();
    c.Start();
    for (const auto& [site, com] : std::map<std::string, std::string>{
             {"site-a", "COM3"}, {"site-b", "COM4"}, {"site-c", "COM5"}}) {
        // All three must be online before the closing checks mean anything. A broker drops a
        // client when another connects with the same id, and the dropped one's will would then
        // turn its status to offline.
        EXPECT_TRUE(sub.WaitFor("vemra/" + site + "/status", "online")) << site;
        EXPECT_TRUE(sub.WaitFor("vemra/" + site + "/" + com + "/1/state")) << site;
    }
    // Each client id is the site's own: none pushed another off the broker.
    EXPECT_EQ(sub.On("vemra/site-a/status").back().payload, "online");
    EXPECT_EQ(sub.On("vemra/site-b/status").back().payload, "online");
    EXPECT_EQ(sub.On("vemra/site-c/status").back().payload, "online");
}
