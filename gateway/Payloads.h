// The gateway's topics and JSON payloads, and the Home Assistant discovery configs, as plain
// functions of what the bus reported.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gateway {

using Json = nlohmann::ordered_json;

constexpr int kZones = 12;

// "2027-01-03T04:20:00.123Z" for milliseconds since the epoch.
std::string UtcTime(int64_t utcMs);
int64_t NowUtcMs();

// Where one detector's topics live: vemra/<site>/<port>/<number>/...
struct DetectorPlace {
    std::string site;
    std::string port; // "COM3", or a device's name without '/', '+' and '#'
    int number = 0;   // logic number 0..31
};

std::string SiteTopic(const std::string& site, const std::string& leaf); // vemra/<site>/<leaf>
std::string StatusTopic(const std::string& site);                        // vemra/<site>/status
std::string DetectorTopic(const DetectorPlace& place, const std::string& leaf);
std::string ZoneTopic(const DetectorPlace& place, int zone); // .../zone/<n>, zone 1..12

Json StatePayload(int state, int64_t utcMs);

struct ZoneView {
    int level = 0;
    bool alarm = false;
    int threshold = 0;
    bool enabled = true;
};
Json ZonePayload(int zone, const ZoneView& z, int64_t utcMs);

// What the connect's reads found, for the retained config topic.
struct DetectorConfigView {
    int typeCode = 0;
    std::string model;
    std::array<int, kZones> sensitivities{};
    std::array<int, kZones> thresholds{};
    std::array<bool, kZones> enabled{};
    bool modeBit7 = false;
    bool modeBit6 = false;
    bool settingsMode = false;
    int bitRate = 0;
};
Json ConfigPayload(const DetectorConfigView& c, int64_t utcMs);

// A journal event: its id, kind and time, and its own details beside them.
Json EventPayload(int64_t id, const std::string& kind, int64_t utcMs, const Json& details);

// The answer to a request on a set topic.
Json ResultPayload(const std::string& request, bool ok, const std::string& error, const Json& echo,
                   int64_t utcMs);

struct Discovery {
    std::string topic;
    Json payload;
};
// A device per detector with a binary sensor per zone alarm, a sensor per zone level and one for
// the state; available while both the detector's availability and the site's status are online.
std::vector<Discovery> DiscoveryConfigs(const std::string& prefix, const DetectorPlace& place,
                                        const std::string& model, int typeCode);
// Letters, digits, '_' and '-' pass, anything else becomes '_' (Home Assistant's ids).
std::string DiscoveryId(const std::string& text);

} // namespace gateway
