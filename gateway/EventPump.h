// Journal events onto their event topics at QoS 1, in id order, each until the broker has
// acknowledged it: what the broker has not taken stays in the journal and goes out when it is back.
#pragma once

#include "gateway/Payloads.h"
#include "gateway/Publisher.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gateway {

// A journal event as the pump publishes it.
struct StoredEvent {
    int64_t id = 0;
    int64_t utcMs = 0;
    std::string kind;
    Json details;
    std::optional<DetectorPlace> place; // null: the event is not about one detector
};

// The journal, read in id order.
class EventSource {
public:
    virtual ~EventSource() = default;
    // At most `limit` events with an id above `afterId`, ascending.
    virtual std::vector<StoredEvent> After(int64_t afterId, int limit) = 0;
};

struct EventPumpOptions {
    std::string site;
    // Where the id of the last event the broker acknowledged is kept across restarts; empty:
    // nowhere (every start begins at the journal's first event).
    std::string cursorPath;
    int window = 20; // events on the wire at once
    // An event unacknowledged this long on a live connection is sent again with all after it.
    std::chrono::milliseconds ackTimeout{10000};
    std::chrono::milliseconds idlePoll{200};
};

class EventPump {
public:
    EventPump(EventSource& source, MessageSink& sink, EventPumpOptions options);
    ~EventPump(); // Stop()
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    void Start();
    void Stop();
    // New events are in the journal (an alarm was just recorded): look at once.
    void Wake();
    // The broker connection is (again) up: everything not acknowledged goes out again, in order.
    void Connected();
    // The broker acknowledged the message with this id.
    void Acknowledged(int messageId);

    // The last event id the broker acknowledged (all before it too).
    int64_t AckedCursor() const;
    long Published() const;

private:
    struct InFlight {
        int messageId;
        int64_t eventId;
        bool acked;
        std::chrono::steady_clock::time_point sentAt;
    };
    void Run();
    void PublishBatch(std::unique_lock<std::mutex>& lock);
    void SaveCursor(int64_t id);
    static int64_t LoadCursor(const std::string& path);

    EventSource& source;
    MessageSink& sink;
    EventPumpOptions options;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
    bool stopping = false;
    bool rewind = false;
    std::deque<InFlight> inFlight;
    int64_t sentCursor = 0;
    int64_t ackedCursor = 0;
    int64_t savedCursor = 0;
    long published = 0;
    std::thread thread;
};

} // namespace gateway
