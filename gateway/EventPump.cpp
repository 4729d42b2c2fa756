// The event pump: a window of QoS 1 messages over the journal, the cursor moved by the broker's
// acknowledgements only.
#include "gateway/EventPump.h"

#include <cstdio>
#include <fstream>

namespace gateway {

EventPump::EventPump(EventSource& s, MessageSink& k, EventPumpOptions o)
    : source(s), sink(k), options(std::move(o)) {
    ackedCursor = LoadCursor(options.cursorPath);
    sentCursor = ackedCursor;
    savedCursor = ackedCursor;
}

EventPump::~EventPump() {
    Stop();
}

int64_t EventPump::LoadCursor(const std::string& path) {
    if (path.empty()) return 0;
    std::ifstream in(path);
    long long id = 0;
    if (in >> id && id > 0) return id;
    return 0;
}

void EventPump::SaveCursor(int64_t id) {
    if (options.cursorPath.empty() || id == savedCursor) return;
    // A new file put in place whole: a crash leaves the old cursor or the new one, never half.
    const std::string temporary = options.cursorPath + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << id << '\n';
        if (!out.flush()) return;
    }
    if (std::rename(temporary.c_str(), options.cursorPath.c_str()) == 0) savedCursor = id;
}

void EventPump::Start() {
    thread = std::thread([this] { Run(); });
}

void EventPump::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lock(mutex);
    SaveCursor(ackedCursor);
}

void EventPump::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        woken = true;
    }
    wake.notify_all();
}

void EventPump::Connected() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        rewind = true;
        woken = true;
    }
    wake.notify_all();
}

void EventPump::Acknowledged(int messageId) {
    std::lock_guard<std::mutex> lock(mutex);
    for (InFlight& f : inFlight)
        if (f.messageId == messageId) f.acked = true;
    bool moved = false;
    while (!inFlight.empty() && inFlight.front().acked) {
        ackedCursor = inFlight.front().eventId;
        inFlight.pop_front();
        moved = true;
    }
    if (moved) {
        woken = true;
        wake.notify_all();
    }
}

int64_t EventPump::AckedCursor() const {
    std::lock_guard<std::mutex> lock(mutex);
    return ackedCursor;
}

long EventPump::Published() const {
    std::lock_guard<std::mutex> lock(mutex);
    return published;
}

void EventPump::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        wake.wait_for(lock, options.idlePoll, [this] { return woken || stopping; });
        woken = false;
        if (stopping) break;
        const auto now = std::chrono::steady_clock::now();
        // Acknowledgements of a connection that broke are never coming: everything after the
        // last acknowledged event goes out again, in order. A repeat carries its id, so a
        // subscriber can drop it.
        if (rewind || (!inFlight.empty() && sink.Connected() &&
                       now - inFlight.front().sentAt > options.ackTimeout)) {
            rewind = false;
            inFlight.clear();
            sentCursor = ackedCursor;
        }
        SaveCursor(ackedCursor);
        PublishBatch(lock);
    }
}

void EventPump::PublishBatch(std::unique_lock<std::mutex>& lock) {
    while (!stopping && sink.Connected() && static_cast<int>(inFlight.size()) < options.window) {
        const int64_t after = sentCursor;
        const int room = options.window - static_cast<int>(inFlight.size());
        // The journal is read without the lock, so acknowledgements are not held up by it.
        lock.unlock();
        const std::vector<StoredEvent> events = source.After(after, room);
        lock.lock();
        if (events.empty() || rewind || sentCursor != after) return;
        for (const StoredEvent& e : events) {
            const std::string topic = e.place ? DetectorTopic(*e.place, "event")
                                              : SiteTopic(options.site, "event");
            const std::string payload = EventPayload(e.id, e.kind, e.utcMs, e.details).dump();
            const int mid = sink.Publish(topic, payload, 1, false);
            if (mid <= 0) return; // the connection went; Connected() rewinds when it is back
            inFlight.push_back({mid, e.id, false, std::chrono::steady_clock::now()});
            sentCursor = e.id;
            published++;
        }
    }
}

} // namespace gateway
