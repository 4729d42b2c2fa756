// The event pump: a window of QoS 1 messages over the journal, the cursor moved by the broker's
// acknowledgements only; alarms that last are looked at again until their end has gone out.
#include "gateway/EventPump.h"

#include <algorithm>

namespace gateway {

namespace {

bool RoomFor(size_t inFlight, int window) {
    return static_cast<int>(inFlight) < window;
}

} // namespace

EventPump::EventPump(EventSource& s, MessageSink& k, EventPumpOptions o)
    : source(s), sink(k), options(std::move(o)) {
    ackedCursor = source.LoadCursor();
    sentCursor = ackedCursor;
    savedCursor = ackedCursor;
    savedOpen = source.LoadOpenAlarms();
    for (const int64_t id : savedOpen)
        open.push_back({id, false});
}

EventPump::~EventPump() {
    Stop();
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
    SaveProgress();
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
        const InFlight& f = inFlight.front();
        if (f.isEnd)
            std::erase_if(open, [&](const OpenAlarm& a) { return a.id == f.eventId; });
        else
            ackedCursor = std::max(ackedCursor, f.eventId);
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

void EventPump::SaveProgress() {
    if (ackedCursor != savedCursor) {
        source.SaveCursor(ackedCursor);
        savedCursor = ackedCursor;
    }
    std::vector<int64_t> ids;
    for (const OpenAlarm& a : open)
        ids.push_back(a.id);
    if (ids != savedOpen) {
        source.SaveOpenAlarms(ids);
        savedOpen = ids;
    }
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
            for (OpenAlarm& a : open)
                a.endSent = false;
        }
        SaveProgress();
        PublishBatch(lock);
        PublishEnds(lock);
    }
}

bool EventPump::Send(const StoredEvent& e, bool end) {
    const std::string topic =
        e.place ? DetectorTopic(*e.place, "event") : SiteTopic(options.site, "event");
    const Json payload = end ? EventPayload(e.id, "alarm-end", *e.endMs, e.endDetails)
                             : EventPayload(e.id, e.kind, e.utcMs, e.details);
    const int mid = sink.Publish(topic, payload.dump(), 1, false);
    if (mid <= 0) return false;
    inFlight.push_back({mid, e.id, end, false, std::chrono::steady_clock::now()});
    published++;
    return true;
}

void EventPump::NoteOpen(int64_t id) {
    for (const OpenAlarm& a : open)
        if (a.id == id) return;
    open.push_back({id, false});
}

void EventPump::PublishBatch(std::unique_lock<std::mutex>& lock) {
    while (!stopping && sink.Connected() && RoomFor(inFlight.size(), options.window)) {
        const int64_t after = sentCursor;
        const int room = options.window - static_cast<int>(inFlight.size());
        // The journal is read without the lock, so acknowledgements are not held up by it.
        lock.unlock();
        const std::vector<StoredEvent> events = source.After(after, room);
        lock.lock();
        if (events.empty() || rewind || sentCursor != after) return;
        for (const StoredEvent& e : events) {
            if (!Send(e, false)) return; // the connection went; Connected() rewinds when back
            sentCursor = e.id;
            if (e.endMs) {
                // Ended before it went out (the broker was away): the end follows at once.
                if (!Send(e, true)) return;
            } else if (e.awaitsEnd) {
                NoteOpen(e.id);
            }
        }
    }
}

void EventPump::PublishEnds(std::unique_lock<std::mutex>& lock) {
    std::vector<int64_t> waiting;
    for (const OpenAlarm& a : open)
        if (!a.endSent && a.id <= sentCursor) waiting.push_back(a.id);
    for (const int64_t id : waiting) {
        if (stopping || !sink.Connected() || !RoomFor(inFlight.size(), options.window)) return;
        lock.unlock();
        const std::optional<StoredEvent> now = source.Reread(id);
        lock.lock();
        if (rewind) return;
        const auto it =
            std::find_if(open.begin(), open.end(), [&](const OpenAlarm& a) { return a.id == id; });
        if (it == open.end() || it->endSent) continue;
        if (!now) {
            open.erase(it); // pruned from the journal meanwhile
            continue;
        }
        if (!now->endMs) continue;
        if (!Send(*now, true)) return;
        it->endSent = true;
    }
}

} // namespace gateway
