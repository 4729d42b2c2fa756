// Test helpers: a pseudo-terminal pair and a responder thread that answers on its master side.
#pragma once

#include "link/Dev.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A pseudo-terminal pair; the port opens the slave by its name, the test talks on the master.
class PtyPair {
public:
    PtyPair() {
        char name[256] = {};
        int master = -1;
        if (openpty(&master, &slave_, name, nullptr, nullptr) != 0) return;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        master_.store(master);
        slaveName_ = name;
    }
    ~PtyPair() {
        CloseMaster();
        if (slave_ >= 0) ::close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return !slaveName_.empty(); }
    int master() const { return master_.load(); }
    // A descriptor of the slave opened before the port, for reading its line settings back.
    int slave() const { return slave_; }
    const std::string& slaveName() const { return slaveName_; }

    void CloseMaster() {
        const int fd = master_.exchange(-1);
        if (fd >= 0) ::close(fd);
    }

    // Reads from the master until n bytes are in or the deadline passes.
    Bytes Read(size_t n, std::chrono::milliseconds within) const {
        Bytes data;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (data.size() < n) {
            uint8_t chunk[64];
            const ssize_t r = ::read(master(), chunk, std::min(sizeof chunk, n - data.size()));
            if (r > 0) {
                data.insert(data.end(), chunk, chunk + r);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) break;
            pollfd p{master(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        }
        return data;
    }

    // Whatever the port has written and the master has not read yet.
    Bytes Drain() const {
        Bytes data;
        uint8_t chunk[64];
        ssize_t r;
        while ((r = ::read(master(), chunk, sizeof chunk)) > 0)
            data.insert(data.end(), chunk, chunk + r);
        return data;
    }

    // Bytes written on the master reach the slave's queue a moment later.
    bool WaitUntilSlaveHasInput(std::chrono::milliseconds within) const {
        pollfd p{slave_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(within.count())) == 1 && (p.revents & POLLIN);
    }

    bool Write(const Bytes& data) const {
        return ::write(master(), data.data(), data.size()) == static_cast<ssize_t>(data.size());
    }

private:
    std::atomic<int> master_{-1};
    int slave_ = -1;
    std::string slaveName_;
};

// Answers one request on the master: reads requestLength bytes, then sends the reply (or closes
// the master, standing for an unplugged adapter).
class Responder {
public:
    Responder(PtyPair& pty, size_t requestLength, Bytes reply, bool closeAfterRequest = false)
        : thread_([this, &pty, requestLength, reply, closeAfterRequest] {
              request_ = pty.Read(requestLength, 5s);
              if (closeAfterRequest)
                  pty.CloseMaster();
              else if (request_.size() == requestLength)
                  pty.Write(reply);
          }) {}
    ~Responder() {
        if (thread_.joinable()) thread_.join();
    }

    // The request as received; waits for the responder to finish.
    const Bytes& Request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    Bytes request_;
    std::thread thread_;
};

// Port settings for a pseudo-terminal slave given by path.
inline buslink::PortSettings SettingsFor(const std::string& path, int timeoutMs) {
    buslink::PortSettings settings;
    settings.name = path.c_str();
    settings.timeoutMs = timeoutMs;
    return settings;
}

inline Bytes WithCrc(Bytes frame) {
    frame.push_back(buslink::Crc8(frame));
    return frame;
}

inline long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}
