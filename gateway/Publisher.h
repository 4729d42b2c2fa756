// The live side of the gateway: what each detector reported, turned into retained and live
// messages, with alarms at once and levels at the configured pace.
#pragma once

#include "gateway/Payloads.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace gateway {

// Where messages go: the broker connection, or a test's record.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual bool Connected() const = 0;
    // The message id for QoS 1 (> 0), 0 for QoS 0, -1 when it could not be handed over.
    virtual int Publish(const std::string& topic, const std::string& payload, int qos,
                        bool retain) = 0;
};

// One poll of one detector, as far as it got.
struct DetectorReading {
    bool answered = false; // anything came back this poll
    std::optional<int> state;
    // Per zone group 0..2: the four zones as read, when the group was read.
    std::array<std::optional<std::array<ZoneView, 4>>, 3> groups{};
};

struct PublisherOptions {
    std::string site;
    std::string discoveryPrefix = "homeassistant";
    int levelIntervalMs = 1000;
};

class Publisher {
public:
    using Clock = std::chrono::steady_clock;
    Publisher(MessageSink& sink, PublisherOptions options);

    // A detector the gateway serves, with what its configuration reads found: discovery, the
    // retained config. Called again when the configuration changed.
    void Configure(const DetectorPlace& place, const DetectorConfigView& config);
    // The detector answered again after a silence, or fell silent: the availability topic.
    void SetOnline(const DetectorPlace& place, bool online);
    // A poll's result: the state and each zone whose alarm or enable flag changed go out at
    // once; levels no more often than the level interval.
    void Reading(const DetectorPlace& place, const DetectorReading& reading);
    // After every (re)connect: the gateway's status, and everything retained, again (a broker
    // without persistence has forgotten it).
    void Republish();
    // Marks the gateway and every detector offline (an orderly stop); the status itself is the
    // client's goodbye.
    void AllOffline();

    // What the metrics page shows of a detector.
    struct Snapshot {
        DetectorPlace place;
        bool online = false;
        std::optional<int> state;
        std::array<ZoneView, kZones> zones{};
        long alarmsTotal = 0;
    };
    std::vector<Snapshot> Snapshots() const;

private:
    struct Detector {
        DetectorPlace place;
        std::optional<DetectorConfigView> config;
        std::optional<bool> online;
        std::optional<int> state;
        std::array<ZoneView, kZones> zones{};
        std::array<bool, kZones> zoneKnown{};
        std::array<Clock::time_point, kZones> zoneSentAt{};
        std::array<ZoneView, kZones> zoneSent{};
        std::array<bool, kZones> zoneSentOnce{};
        long alarmsTotal = 0;
    };
    static std::string Key(const DetectorPlace& p) {
        return p.port + "/" + std::to_string(p.number);
    }
    Detector& Find(const DetectorPlace& place);
    void Send(const std::string& topic, const Json& payload, bool retain);
    void SendText(const std::string& topic, const std::string& text, bool retain);
    void SendConfig(const Detector& d);
    void SendZone(Detector& d, int i);

    MessageSink& sink;
    PublisherOptions options;
    mutable std::mutex mutex;
    std::map<std::string, Detector> detectors;
};

} // namespace gateway
