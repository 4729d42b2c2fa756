// A real mosquitto broker on 127.0.0.1 at a free port with a generated config, and subscribers on
// libmosquitto that keep every message they get, for the gateway's tests.
#pragma once

#include "support/TempDir.h"

#include <mosquitto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A port nobody listens on now (the kernel's pick for a socket bound to port 0).
inline int FreeTcpPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

inline bool TcpAccepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

template <class F> bool WaitUntil(F f, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class Broker {
public:
    // With persistence the broker keeps retained messages, persistent sessions and their queued
    // messages across a stop and a start, in a folder of its own.
    explicit Broker(bool persistence = false, std::string extraConfig = "")
        : port_(FreeTcpPort()), persistence_(persistence), extra_(std::move(extraConfig)) {}
    ~Broker() { Stop(); }
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    int Port() const { return port_; }
    const std::string& Dir() const { return dir_.path(); }

    bool Start() {
        const std::string conf = dir_.file("mosquitto.conf");
        {
            std::ofstream out(conf, std::ios::trunc);
            out << "listener " << port_ << " 127.0.0.1\n";
            out << "allow_anonymous true\n";
            out << "user root\n";
            out << "log_dest file " << dir_.file("mosquitto.log") << "\n";
            out << "log_type all\n";
            out << "max_queued_messages 100000\n";
            if (persistence_)
                out << "persistence true\npersistence_location " << dir_.path() << "/\n";
            out << extra_;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Ends with the test even when the test dies without its destructors (a sanitizer's
            // halt), so no orphan keeps the test runner's output pipe open.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Its start-up remarks (running as root) go to the log folder, not into the test's.
            const std::string log = dir_.file("mosquitto.stderr");
            if (std::FILE* f = std::freopen(log.c_str(), "w", stderr)) (void)f;
            ::execlp("mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const bool up =
            WaitUntil([&] { return Running() && TcpAccepts(port_); }, std::chrono::seconds(10));
        EXPECT_TRUE(up) << "mosquitto did not start; see " << dir_.file("mosquitto.log");
        return up;
    }

    // SIGTERM: the broker saves its persistent state and ends.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    bool Running() const {
        if (pid_ <= 0) return false;
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    TempDir dir_{"vemra-broker"};
    int port_;
    bool persistence_;
    std::string extra_;
    pid_t pid_ = -1;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::chrono::steady_clock::time_point at;
};

// A subscriber with a network thread of its own that reconnects every 100 ms while the broker is
// away. Persistent (clean session off, QoS 1): the broker queues for it while it is away.
class Subscriber {
public:
    Subscriber(int port, std::vector<std::string> patterns, std::string clientId = "",
               bool persistent = false, int qos = 1)
        : patterns_(std::move(patterns)), qos_(qos) {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), !persistent, this);
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int rc) {
            auto* s = static_cast<Subscriber*>(self);
            if (rc != 0) return;
            for (const std::string& p : s->patterns_)
                mosquitto_subscribe(m, nullptr, p.c_str(), s->qos_);
            std::lock_guard<std::mutex> lock(s->mutex_);
            s->connects_++;
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard<std::mutex> lock(s->mutex_);
            s->subscribed_++;
        });
        mosquitto_message_callback_set(
            mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
                auto* s = static_cast<Subscriber*>(self);
                std::lock_guard<std::mutex> lock(s->mutex_);
                s->messages_.push_back(
                    {m->topic, std::string(static_cast<const char*>(m->payload), m->payloadlen),
                     m->retain, std::chrono::steady_clock::now()});
            });
        mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
        mosquitto_connect(mosq_, "127.0.0.1", port, 30);
        // A thread of ours around the library's loop: the thread libmosquitto would start runs
        // wholly inside an uninstrumented library, which ThreadSanitizer cannot follow.
        loop_ = std::thread([this] { mosquitto_loop_forever(mosq_, 100, 1); });
        EXPECT_TRUE(WaitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                return subscribed_ >= static_cast<int>(patterns_.size());
            },
            std::chrono::seconds(5)))
            << "the subscriber did not subscribe";
    }
    ~Subscriber() {
        // The disconnect ends the network loop, also while it waits to reconnect.
        mosquitto_disconnect(mosq_);
        if (loop_.joinable()) loop_.join();
        mosquitto_destroy(mosq_);
    }
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    std::vector<Received> Messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::vector<Received> On(const std::string& topic) const {
        std::vector<Received> out;
        for (const Received& m : Messages())
            if (m.topic == topic) out.push_back(m);
        return out;
    }
    // Waits until a message on the topic (with the payload, when given) has arrived.
    bool WaitFor(const std::string& topic, const std::string& payload = "",
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return WaitUntil(
            [&] {
                for (const Received& m : Messages())
                    if (m.topic == topic && (payload.empty() || m.payload == payload)) return true;
                return false;
            },
            timeout);
    }
    bool WaitForMatch(const std::function<bool(const Received&)>& match,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return WaitUntil(
            [&] {
                for (const Received& m : Messages())
                    if (match(m)) return true;
                return false;
            },
            timeout);
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }

private:
    std::vector<std::string> patterns_;
    int qos_;
    mosquitto* mosq_ = nullptr;
    std::thread loop_;
    mutable std::mutex mutex_;
    std::vector<Received> messages_;
    int connects_ = 0;
    int subscribed_ = 0;
};
