// The broker connection on libmosquitto, with a network loop of its own so that every error, the
// unresolvable host included, leads to a reconnect instead of ending the loop.
#include "gateway/Mqtt.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace gateway {

namespace {

// Keeps one MQTT connection alive and passes what happens on it to the handlers. Start configures
// the library client and launches Run, which connects, drives the network loop until it fails,
// pauses and tries again. The static callbacks get the MqttClient back through the self pointer
// and run inside that loop, so a slow handler holds up the connection. Other threads call Publish,
// Subscribe and Stop; they share the atomic flags with the network thread, and two mutexes guard
// the collected error text and the goodbye's acknowledgement.
void InitLibrary() {
    static const int once = [] { return mosquitto_lib_init(); }();
    (void)once;
}

constexpr int kLoopTimeoutMs = 100;
constexpr int kFirstPauseMs = 1000;
constexpr int kGoodbyeWaitMs = 2000;

} // namespace

// With a maximum of 60 s, failures 1, 2 and 3 give 1000, 2000 and 4000 ms, and failure 7 would
// give 64000 but is held at 60000. A maximum below one second counts as one second, and zero
// failures pause like one.
int ReconnectPauseMs(int failures, int reconnectMaxS) {
    const int64_t maxMs = std::max<int64_t>(reconnectMaxS, 1) * 1000;
    // Past 2^20 s every configured maximum (at most an hour) has long been reached.
    const int doublings = std::clamp(failures - 1, 0, 20);
    return static_cast<int>(std::min<int64_t>(int64_t{kFirstPauseMs} << doublings, maxMs));
}

MqttClient::MqttClient(MqttOptions o, MqttHandlers h)
    : options(std::move(o)), handlers(std::move(h)) {}

MqttClient::~MqttClient() {
    Stop();
    // Only after Stop has joined the network thread, which uses mosq. This also frees a client
    // whose Start failed halfway and never got a thread.
    if (mosq) mosquitto_destroy(mosq);
}

void MqttClient::Log(const std::string& line) const {
    if (handlers.log) handlers.log(line);
}

bool MqttClient::Start(std::string* error) {
    InitLibrary();
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // The true asks for a clean session: the broker forgets subscriptions when the connection
    // ends, so they have to be made again from the connected handler each time.
    mosq = mosquitto_new(options.clientId.c_str(), true, this);
    if (!mosq) return fail("the MQTT client cannot be created");
    // Tells the library that several threads use this client, since its own loop thread, which
    // would imply that, is not started here.
    mosquitto_threaded_set(mosq, true);
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Small messages that matter for their latency: no Nagle delay.
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(mosq, &MqttClient::OnConnect);
    mosquitto_disconnect_callback_set(mosq, &MqttClient::OnDisconnect);
    mosquitto_message_callback_set(mosq, &MqttClient::OnMessage);
    mosquitto_publish_callback_set(mosq, &MqttClient::OnPublish);
    mosquitto_log_callback_set(mosq, &MqttClient::OnLibraryLog);
    // The will, the login and TLS have to be set before the first connect, so they all come before
    // the thread starts.
    if (!options.willTopic.empty() &&
        mosquitto_will_set(mosq, options.willTopic.c_str(),
                           static_cast<int>(options.willPayload.size()), options.willPayload.data(),
                           1, true) != MOSQ_ERR_SUCCESS)
        return fail("the last will cannot be set");
    if (!options.user.empty() &&
        mosquitto_username_pw_set(mosq, options.user.c_str(),
                                  options.password.empty() ? nullptr : options.password.c_str()) !=
            MOSQ_ERR_SUCCESS)
        return fail("the user name cannot be set");
    if (!options.caFile.empty()) {
        const int rc =
            mosquitto_tls_set(mosq, options.caFile.c_str(), nullptr,
                              options.certFile.empty() ? nullptr : options.certFile.c_str(),
                              options.keyFile.empty() ? nullptr : options.keyFile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(std::string("TLS cannot be set up: ") + mosquitto_strerror(rc));
    }
    thread = std::thread([this] { Run(); });
    return true;
}

bool MqttClient::Pause(int ms) {
    // An injected pause cannot be cut short by Stop, so the flag is checked both before and after
    // it.
    if (options.pause) return !stopping && options.pause(ms) && !stopping;
    std::unique_lock<std::mutex> lock(mutex);
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
}

void MqttClient::Run() {
    int failures = 0;
    bool first = true;
    while (!stopping) {
        // Compared after the attempt to tell whether the broker accepted a login during it.
        const long before = connections.load();
        {
            std::lock_guard<std::mutex> lock(libraryMutex);
            // Errors left from an earlier attempt would otherwise be given as the reason for this
            // one.
            libraryError.clear();
        }
        // The first call gives the library host, port and keepalive; mosquitto_reconnect uses the
        // same ones again.
        const int rc =
            first ? mosquitto_connect(mosq, options.host.c_str(), options.port, options.keepaliveS)
                  : mosquitto_reconnect(mosq);
        first = false;
        if (rc == MOSQ_ERR_SUCCESS) {
            int loop = MOSQ_ERR_SUCCESS;
            // Each round waits at most kLoopTimeoutMs for traffic, so a change of stopping is
            // noticed soon even on a quiet connection.
            while (!stopping && loop == MOSQ_ERR_SUCCESS)
                loop = mosquitto_loop(mosq, kLoopTimeoutMs, 1);
            if (stopping) break;
            // OnDisconnect does the same exchange, so whichever comes first reports the loss and
            // the handler hears of it once per connection.
            if (connected.exchange(false)) {
                if (handlers.disconnected) handlers.disconnected(mosquitto_strerror(loop));
            } else if (connections.load() == before && !loginRefused.exchange(false)) {
                // The socket was open but no login was accepted: a TLS handshake the broker or
                // the client refused ends here, and would otherwise pass without a word. A
                // refused login has said so already.
                NotReached(loop);
            }
        } else {
            NotReached(rc);
        }
        // The pause grows while the broker stays away and starts again from one second once a
        // connection was accepted.
        failures = connections.load() != before ? 1 : failures + 1;
        if (!Pause(ReconnectPauseMs(failures, options.reconnectMaxS))) break;
    }
}

void MqttClient::NotReached(int rc) {
    // Saved first, because the string work and locking below may change errno.
    const int error = errno;
    std::string why =
        rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(error)) : mosquitto_strerror(rc);
    std::string detail;
    {
        std::lock_guard<std::mutex> lock(libraryMutex);
        detail.swap(libraryError);
    }
    if (!detail.empty()) why += " (" + detail + ")";
    // The hints depend on the wording of OpenSSL's messages; with any other wording the line goes
    // out without a hint.
    if (detail.find("certificate verify failed") != std::string::npos)
        why += "; the broker's certificate is not signed by the CA of ca_file '" + options.caFile +
               "', or does not name " + options.host;
    else if (detail.find("certificate required") != std::string::npos && options.certFile.empty())
        why += "; the broker asks for a client certificate: cert_file and key_file";
    Log("broker " + options.host + ":" + std::to_string(options.port) + " not reached: " + why);
}

void MqttClient::OnLibraryLog(mosquitto*, void* self, int level, const char* line) {
    // Only errors are kept, for the next "not reached" line; the library never logs a password.
    if (level != MOSQ_LOG_ERR || !line) return;
    auto* c = static_cast<MqttClient*>(self);
    std::lock_guard<std::mutex> lock(c->libraryMutex);
    if (!c->libraryError.empty()) c->libraryError += "; ";
    c->libraryError += line;
}

// Does nothing before a successful Start or on a second call, as there is no thread to join.
// Without a topic it still disconnects properly, so the broker does not publish the last will.
void MqttClient::Stop(const std::string& topic, const std::string& lastWords) {
    if (!thread.joinable()) return;
    if (connected && !topic.empty()) {
        // The goodbye is worth a short wait: it is what every subscriber sees last.
        std::unique_lock<std::mutex> lock(ackMutex);
        // ackMutex is held from before the publish until the wait begins. The acknowledgement may
        // arrive on the network thread before goodbyeMid is set, and OnPublish then blocks until
        // it can compare the right id.
        goodbyeMid = Publish(topic, lastWords, 1, true);
        if (goodbyeMid > 0)
            ackDone.wait_for(lock, std::chrono::milliseconds(kGoodbyeWaitMs),
                             [this] { return goodbyeAcked; });
    }
    // Set before the disconnect, so that OnDisconnect stays silent and Run leaves its loop instead
    // of reconnecting.
    stopping = true;
    mosquitto_disconnect(mosq);
    wake.notify_all();
    thread.join();
    // Cleared here because OnDisconnect returns early once stopping is set.
    connected = false;
}

int MqttClient::Publish(const std::string& topic, const std::string& payload, int qos,
                        bool retain) {
    // Nothing is queued while offline: the caller gets -1 and keeps the message, as EventPump does
    // by leaving its cursor where it is.
    if (!connected) return -1;
    int mid = 0;
    const int rc = mosquitto_publish(mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS) return -1;
    return qos > 0 ? mid : 0;
}

bool MqttClient::Subscribe(const std::string& pattern, int qos) {
    // True means the request was handed to the library, not that the broker has granted it.
    return mosquitto_subscribe(mosq, nullptr, pattern.c_str(), qos) == MOSQ_ERR_SUCCESS;
}

void MqttClient::OnConnect(mosquitto*, void* self, int rc) {
    auto* c = static_cast<MqttClient*>(self);
    if (rc != 0) {
        c->Log(std::string("broker refused the login: ") + mosquitto_connack_string(rc));
        c->loginRefused = true;
        return;
    }
    c->connections++;
    // Set before the handler runs, so the handler can already publish.
    c->connected = true;
    c->Log("connected to broker " + c->options.host + ":" + std::to_string(c->options.port));
    if (c->handlers.connected) c->handlers.connected();
}

void MqttClient::OnDisconnect(mosquitto*, void* self, int) {
    auto* c = static_cast<MqttClient*>(self);
    if (c->stopping) return;
    // The library may also call this for a connection that was never accepted; connected is false
    // then and nothing is reported.
    if (c->connected.exchange(false) && c->handlers.disconnected)
        c->handlers.disconnected("connection lost");
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* c = static_cast<MqttClient*>(self);
    if (!c->handlers.message || !m->topic) return;
    c->handlers.message(m->topic, std::string(static_cast<const char*>(m->payload),
                                              static_cast<size_t>(std::max(m->payloadlen, 0))));
}

void MqttClient::OnPublish(mosquitto*, void* self, int mid) {
    auto* c = static_cast<MqttClient*>(self);
    {
        std::lock_guard<std::mutex> lock(c->ackMutex);
        if (mid == c->goodbyeMid) {
            c->goodbyeAcked = true;
            c->ackDone.notify_all();
        }
    }
    // Called without ackMutex, so the handler may take its own locks. The library also reports QoS
    // 0 messages here once they are sent, so a handler must ignore ids it does not know.
    if (c->handlers.acknowledged) c->handlers.acknowledged(mid);
}

} // namespace gateway
