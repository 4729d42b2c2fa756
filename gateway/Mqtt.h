// The gateway's connection to its MQTT broker on libmosquitto: a last will, a network thread of
// its own that reconnects with growing pauses, and acknowledgements of QoS 1 messages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct mosquitto;
struct mosquitto_message;

namespace gateway {

struct MqttOptions {
    std::string host = "127.0.0.1";
    int port = 1883;
    std::string clientId;
    std::string user;
    std::string password;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    int keepaliveS = 30;
    int reconnectMaxS = 60;
    // Published retained by the broker when the connection ends without a goodbye.
    std::string willTopic;
    std::string willPayload;
    // Waits between two connection attempts; false ends the network thread. Empty: a wait that
    // Stop cuts short. Tests put in one that takes no time and records the pauses asked for.
    std::function<bool(int ms)> pause;
};

// The pause after `failures` attempts in a row that did not lead to an accepted connection (1 for
// the first): one second, doubling, up to reconnectMaxS. A connection lost counts as the first.
int ReconnectPauseMs(int failures, int reconnectMaxS);

// Called on the client's network thread.
struct MqttHandlers {
    std::function<void()> connected; // the broker accepted the login
    std::function<void(const std::string& reason)> disconnected;
    std::function<void(const std::string& topic, const std::string& payload)> message;
    // A QoS 1 message the broker acknowledged, by the id Publish returned.
    std::function<void(int messageId)> acknowledged;
    std::function<void(const std::string& line)> log;
};

class MqttClient {
public:
    MqttClient(MqttOptions options, MqttHandlers handlers);
    // Ends the thread; a client still connected says goodbye first (no last will).
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Starts the network thread, which connects and keeps reconnecting. False when the client
    // cannot be set up at all (TLS files the library refuses); the reason goes to *error.
    bool Start(std::string* error);
    // Publishes `lastWords` first (retained, QoS 1, waited for briefly) when connected, then
    // disconnects and ends the thread.
    void Stop(const std::string& topic = {}, const std::string& lastWords = {});

    bool Connected() const { return connected.load(); }
    // The message id (> 0 for QoS 1; 0 for QoS 0), or -1 when not connected or refused.
    int Publish(const std::string& topic, const std::string& payload, int qos, bool retain);
    bool Subscribe(const std::string& pattern, int qos);
    // Connections the broker accepted so far.
    long Connections() const { return connections.load(); }

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* m);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnLibraryLog(mosquitto*, void* self, int level, const char* line);
    // Logs why an attempt found no broker, with the library's own reason (OpenSSL's, for TLS).
    void NotReached(int rc);
    void Run();
    void Log(const std::string& line) const;
    // Sleeps ms or until Stop; false when stopped.
    bool Pause(int ms);

    MqttOptions options;
    MqttHandlers handlers;
    mosquitto* mosq = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    std::atomic<bool> connected{false};
    std::atomic<long> connections{0};
    std::atomic<bool> loginRefused{false}; // the last attempt's CONNACK was a refusal
    std::mutex libraryMutex;
    std::string libraryError; // the library's errors since the last attempt was reported
    std::mutex ackMutex;      // the goodbye's acknowledgement
    std::condition_variable ackDone;
    int goodbyeMid = -1;
    bool goodbyeAcked = false;
};

} // namespace gateway
