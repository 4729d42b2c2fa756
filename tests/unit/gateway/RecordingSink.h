// A message sink that keeps what was published, with a connection a test switches, and message
// ids it acknowledges when told to.
#pragma once

#include "gateway/Publisher.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

struct SentMessage {
    std::string topic;
    std::string payload;
    int qos;
    bool retain;
    // 0 for a message with QoS 0, which is not acknowledged; otherwise the number a test hands
    // back as the acknowledgement.
    int id;
};

class RecordingSink : public gateway::MessageSink {
public:
    bool Connected() const override { return connected.load(); }
    int Publish(const std::string& topic, const std::string& payload, int qos,
                bool retain) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Without a connection nothing is recorded and no id is used up.
        if (!connected) return -1;
        const int id = qos > 0 ? ++lastId : 0;
        sent.push_back({topic, payload, qos, retain, id});
        return id;
    }
    // Returns a copy, so a test can walk through it while another thread publishes.
    std::vector<SentMessage> Sent() const {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }
    // Takes no lock itself, because Sent() does and the mutex cannot be locked twice by one
    // thread.
    std::vector<SentMessage> On(const std::string& topic) const {
        std::vector<SentMessage> out;
        for (const SentMessage& m : Sent())
            if (m.topic == topic) out.push_back(m);
        return out;
    }
    // The ids go on counting, so an old id does not come back after clearing.
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        sent.clear();
    }

    std::atomic<bool> connected{true};

private:
    mutable std::mutex mutex;
    std::vector<SentMessage> sent;
    int lastId = 0;
};
