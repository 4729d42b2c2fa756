// Live messages per detector: retained config and availability, state and zones as they change.
#include "gateway/Publisher.h"

namespace gateway {

// Keeps the last known config, availability, state and zones of each detector and sends changes to
// the sink. Configure, SetOnline and Reading update the stored copy even while the broker is away;
// Republish then sends that copy after a connect, so the latest values still arrive. The public
// calls lock the mutex and the private helpers rely on it. The lock is held during sink calls and
// is not recursive, so the sink must not call back in on the same thread.
Publisher::Publisher(MessageSink& s, PublisherOptions o) : sink(s), options(std::move(o)) {}

// Creates the record on first mention, so neither Configure nor SetOnline has to come before
// Reading. The key is port and number, without the site.
Publisher::Detector& Publisher::Find(const DetectorPlace& place) {
    Detector& d = detectors[Key(place)];
    d.place = place;
    return d;
}

void Publisher::Send(const std::string& topic, const Json& payload, bool retain) {
    SendText(topic, payload.dump(), retain);
}

void Publisher::SendText(const std::string& topic, const std::string& text, bool retain) {
    // Retained messages are sent again on every connect, so nothing waits for a broker here.
    if (sink.Connected()) sink.Publish(topic, text, retain ? 1 : 0, retain);
}

void Publisher::SendConfig(const Detector& d) {
    if (!d.config) return;
    if (!options.discoveryPrefix.empty())
        for (const Discovery& c : DiscoveryConfigs(options.discoveryPrefix, d.place,
                                                   d.config->model, d.config->typeCode))
            Send(c.topic, c.payload, true);
    Send(DetectorTopic(d.place, "config"), ConfigPayload(*d.config, NowUtcMs()), true);
}

void Publisher::SendZone(Detector& d, int i) {
    Send(ZoneTopic(d.place, i + 1), ZonePayload(i + 1, d.zones[i], NowUtcMs()), true);
    d.zoneSent[i] = d.zones[i];
    d.zoneSentOnce[i] = true;
    d.zoneSentAt[i] = Clock::now();
}

void Publisher::Configure(const DetectorPlace& place, const DetectorConfigView& config) {
    std::lock_guard<std::mutex> lock(mutex);
    Detector& d = Find(place);
    d.config = config;
    for (int i = 0; i < kZones; ++i) {
        // Snapshots can show these before the first poll. zoneKnown stays as it was, so Republish
        // does not send a zone that no reading has covered.
        d.zones[i].threshold = config.thresholds[i];
        d.zones[i].enabled = config.enabled[i];
    }
    SendConfig(d);
}

void Publisher::SetOnline(const DetectorPlace& place, bool online) {
    std::lock_guard<std::mutex> lock(mutex);
    Detector& d = Find(place);
    // An unset optional equals neither true nor false, so the first report goes out even when it
    // is false.
    if (d.online == online) return;
    d.online = online;
    SendText(DetectorTopic(place, "availability"), online ? "online" : "offline", true);
}

void Publisher::Reading(const DetectorPlace& place, const DetectorReading& r) {
    std::lock_guard<std::mutex> lock(mutex);
    Detector& d = Find(place);
    if (r.state && r.state != d.state) {
        d.state = r.state;
        Send(DetectorTopic(place, "state"), StatePayload(*r.state, NowUtcMs()), true);
    }
    const Clock::time_point now = Clock::now();
    const auto interval = std::chrono::milliseconds(options.levelIntervalMs);
    for (int g = 0; g < 3; ++g) {
        if (!r.groups[g]) continue;
        for (int k = 0; k < 4; ++k) {
            const int i = 4 * g + k;
            ZoneView& z = d.zones[i];
            // Taken before z is overwritten, so that alarmsTotal counts rises and not readings:
            // off, on, on, off, on adds 2. An alarm in the first reading counts too.
            const bool wasAlarm = d.zoneKnown[i] && z.alarm;
            z = (*r.groups[g])[k];
            d.zoneKnown[i] = true;
            if (z.alarm && !wasAlarm) d.alarmsTotal++;
            const ZoneView& sent = d.zoneSent[i];
            const bool flagsChanged =
                !d.zoneSentOnce[i] || sent.alarm != z.alarm || sent.enabled != z.enabled;
            // With an interval of 1000 ms, a level change 400 ms after the last send waits and is
            // compared again at the next reading. If the level has gone back by the time it is
            // due, nothing is sent.
            const bool levelDue = sent.level != z.level && now - d.zoneSentAt[i] >= interval;
            if (flagsChanged || levelDue) SendZone(d, i);
        }
    }
}

void Publisher::Republish() {
    std::lock_guard<std::mutex> lock(mutex);
    SendText(StatusTopic(options.site), "online", true);
    for (auto& [key, d] : detectors) {
        SendConfig(d);
        if (d.online)
            SendText(DetectorTopic(d.place, "availability"), *d.online ? "online" : "offline",
                     true);
        if (d.state)
            Send(DetectorTopic(d.place, "state"), StatePayload(*d.state, NowUtcMs()), true);
        for (int i = 0; i < kZones; ++i)
            if (d.zoneKnown[i]) SendZone(d, i);
    }
}

void Publisher::AllOffline() {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [key, d] : detectors) {
        d.online = false;
        SendText(DetectorTopic(d.place, "availability"), "offline", true);
    }
}

std::vector<Publisher::Snapshot> Publisher::Snapshots() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Snapshot> out;
    for (const auto& [key, d] : detectors)
        out.push_back({d.place, d.online.value_or(false), d.state, d.zones, d.alarmsTotal});
    return out;
}

} // namespace gateway
