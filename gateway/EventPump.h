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

// A journal event as the pump publishes it. An alarm is one journal event whose end and peak
// are added when it ends; its end goes out as an event of its own ("alarm-end", the same id).
// NOLINTNEXTLINE(bugprone-exception-escape): copying a JSON value may fail only for memory
struct StoredEvent {
    int64_t id = 0;
    int64_t utcMs = 0;
    std::string kind;
    Json details;
    std::optional<DetectorPlace> place; // null: the event is not about one detector
    bool awaitsEnd = false;             // an alarm that lasts: its end is to come
    std::optional<int64_t> endMs;       // an alarm that ended
    Json endDetails;                    // zone, peak, start
};

// The journal, read in id order, and where the pump keeps its own progress.
class EventSource {
public:
    virtual ~EventSource() = default;
    // At most `limit` events with an id above `afterId`, ascending.
    virtual std::vector<StoredEvent> After(int64_t afterId, int limit) = 0;
    // The event with this id as it is now (an alarm's end added), if it is still there.
    virtual std::optional<StoredEvent> Reread(int64_t id) = 0;
    // The id of the last event the broker acknowledged, and the alarms whose end has not been
    // acknowledged yet, across restarts.
    virtual int64_t LoadCursor() = 0;
    virtual void SaveCursor(int64_t id) = 0;
    virtual std::vector<int64_t> LoadOpenAlarms() = 0;
    virtual void SaveOpenAlarms(const std::vector<int64_t>& ids) = 0;
};

struct EventPumpOptions {
    std::string site;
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
        bool isEnd; // an alarm's end, which does not move the cursor
        bool acked;
        std::chrono::steady_clock::time_point sentAt;
    };
    struct OpenAlarm {
        int64_t id;
        bool endSent = false;
    };
    void Run();
    void PublishBatch(std::unique_lock<std::mutex>& lock);
    void PublishEnds(std::unique_lock<std::mutex>& lock);
    // False when the message could not be handed over.
    bool Send(const StoredEvent& e, bool end);
    void NoteOpen(int64_t id);
    void SaveProgress();

    EventSource& source;
    MessageSink& sink;
    EventPumpOptions options;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
    bool stopping = false;
    bool rewind = false;
    std::deque<InFlight> inFlight;
    std::vector<OpenAlarm> open;
    std::vector<int64_t> savedOpen;
    int64_t sentCursor = 0;
    int64_t ackedCursor = 0;
    int64_t savedCursor = 0;
    long published = 0;
    std::thread thread;
};

} // namespace gateway
