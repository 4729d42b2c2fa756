// The broker connection: a goodbye instead of the last will on an orderly stop, and a reconnect
// that finds the broker again after it was away.
#include "gateway/Mqtt.h"

#include "Broker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

gateway::MqttOptions OptionsFor(const Broker& broker, const std::string& id) {
    gateway::MqttOptions o;
    o.host = "127.0.0.1";
    o.port = broker.Port();
    o.clientId = id;
    o.reconnectMaxS = 1;
    o.willTopic = "vemra/t/status";
    o.willPayload = "offline";
    return o;
}

} // namespace

TEST(GatewayMqtt, PublishesAndSaysGoodbyeOnAnOrderlyStop) {
    Broker broker;
    ASSERT_TRUE(broker.Start());
    Subscriber sub(broker.Port(), {"vemra/#"});
    std::atomic<int> acked{0};
    gateway::MqttHandlers h;
    h.acknowledged = [&](int id) { acked = id; };
    gateway::MqttClient client(OptionsFor(broker, "gw-a"), h);
    ASSERT_TRUE(client.Start(nullptr));
    ASSERT_TRUE(WaitUntil([&] { return client.Connected(); }, std::chrono::seconds(5)));
    const int id = client.Publish("vemra/t/status", "online", 1, true);
    EXPECT_GT(id, 0);
    ASSERT_TRUE(WaitUntil([&] { return acked == id; }, std::chrono::seconds(5)));
    EXPECT_EQ(client.Publish("vemra/t/x", "1", 0, false), 0);
    ASSERT_TRUE(sub.WaitFor("vemra/t/status", "online"));
    ASSERT_TRUE(sub.WaitFor("vemra/t/x", "1"));
    client.Stop("vemra/t/status", "stopped");
    ASSERT_TRUE(sub.WaitFor("vemra/t/status", "stopped"));
    // The will is not published on an orderly disconnect: "stopped" stays the last word.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sub.On("vemra/t/status").back().payload, "stopped");
    EXPECT_EQ(client.Publish("vemra/t/x", "2", 0, false), -1);
}

TEST(GatewayMqtt, ReconnectsWhenTheBrokerComesBack) {
    Broker broker;
    std::atomic<int> ups{0};
    std::atomic<int> downs{0};
    gateway::MqttHandlers h;
    h.connected = [&] { ups++; };
    h.disconnected = [&](const std::string&) { downs++; };
    gateway::MqttClient client(OptionsFor(broker, "gw-b"), h);
    // Started before the broker: the first attempt fails and the next ones find it.
    ASSERT_TRUE(client.Start(nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(client.Connected());
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(WaitUntil([&] { return ups == 1; }, std::chrono::seconds(5)));
    broker.Stop();
    ASSERT_TRUE(WaitUntil([&] { return downs == 1; }, std::chrono::seconds(5)));
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.Publish("vemra/t/x", "lost", 1, false), -1);
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(WaitUntil([&] { return ups == 2; }, std::chrono::seconds(5)));
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(client.Connections(), 2);
}

// The pauses the client asks for between attempts, recorded instead of waited for: they grow
// while nobody answers, start again from one second after a connection was accepted, and stop at
// the maximum.
TEST(GatewayMqtt, ThePauseGrowsWhileTheBrokerIsAwayAndStartsAgainAfterAConnection) {
    Broker broker;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> pauses;
    bool brokerStarted = false;
    gateway::MqttOptions o = OptionsFor(broker, "gw-c");
    o.reconnectMaxS = 4;
    o.pause = [&](int ms) {
        std::unique_lock<std::mutex> lock(mutex);
        pauses.push_back(ms);
        changed.notify_all();
        // After the second refused attempt the broker comes up before the next one is made.
        if (pauses.size() == 2)
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return brokerStarted; });
        return pauses.size() < 6;
    };
    std::atomic<int> ups{0};
    gateway::MqttHandlers h;
    h.connected = [&] { ups++; };
    gateway::MqttClient client(o, h);
    ASSERT_TRUE(client.Start(nullptr));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return pauses.size() == 2; }));
    }
    ASSERT_TRUE(broker.Start());
    {
        std::lock_guard<std::mutex> lock(mutex);
        brokerStarted = true;
        changed.notify_all();
    }
    ASSERT_TRUE(WaitUntil([&] { return ups == 1; }, std::chrono::seconds(5)));
    broker.Stop();
    // The lost connection and three refused attempts after it; the sixth pause ends the thread.
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return pauses.size() == 6; }));
    EXPECT_EQ(pauses, (std::vector<int>{1000, 2000, 1000, 2000, 4000, 4000}));
    EXPECT_EQ(client.Connections(), 1);
}

// Every attempt that does not end in a connection says why, once.
TEST(GatewayMqtt, ARefusedLoginIsLoggedOnce) {
    Broker broker(false, "allow_anonymous false\n");
    ASSERT_TRUE(broker.Start());
    std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<int> attempts{0};
    gateway::MqttOptions o = OptionsFor(broker, "gw-d");
    o.pause = [&](int) { return ++attempts < 2; };
    gateway::MqttHandlers h;
    h.log = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    };
    gateway::MqttClient client(o, h);
    ASSERT_TRUE(client.Start(nullptr));
    ASSERT_TRUE(WaitUntil([&] { return attempts == 2; }, std::chrono::seconds(5)));
    client.Stop();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(lines, (std::vector<std::string>{"broker refused the login: Connection Refused: not "
                                               "authorised.",
                                               "broker refused the login: Connection Refused: not "
                                               "authorised."}));
    EXPECT_EQ(client.Connections(), 0);
}
