// Topics, payloads and discovery configs.
#include "gateway/Payloads.h"

#include "journal/Recorder.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace gateway {

// Builds the texts the gateway sends: MQTT topics, JSON bodies and Home Assistant discovery
// configs. The functions keep no state and send nothing; callers pass in the time, usually from
// NowUtcMs, and the payload builders write it through UtcTime. Topic builders nest from detector
// to zone, and the discovery configs use the same builders as the Publisher, so the topics Home
// Assistant listens on match those written to.
std::string UtcTime(int64_t utcMs) {
    const std::time_t seconds = static_cast<std::time_t>(utcMs / 1000);
    int ms = static_cast<int>(utcMs % 1000);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    if (ms < 0) ms += 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return text;
}

// Wall-clock time, which can jump when the system clock is set. It stamps payloads; the Publisher
// measures its level interval with a steady clock instead.
int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string SiteTopic(const std::string& site, const std::string& leaf) {
    return "vemra/" + site + "/" + leaf;
}

std::string StatusTopic(const std::string& site) {
    return SiteTopic(site, "status");
}

// The parts go in unescaped: a '/' in the port name would add a topic level, and '+' and '#' are
// wildcards that MQTT does not allow in a published topic.
std::string DetectorTopic(const DetectorPlace& p, const std::string& leaf) {
    return "vemra/" + p.site + "/" + p.port + "/" + std::to_string(p.number) + "/" + leaf;
}

std::string ZoneTopic(const DetectorPlace& p, int zone) {
    return DetectorTopic(p, "zone/" + std::to_string(zone));
}

Json StatePayload(int state, int64_t utcMs) {
    Json j;
    j["state"] = journal::StateName(state);
    j["code"] = state;
    j["alarm"] = state == 1;
    j["time"] = UtcTime(utcMs);
    return j;
}

Json ZonePayload(int zone, const ZoneView& z, int64_t utcMs) {
    Json j;
    j["zone"] = zone;
    j["level"] = z.level;
    j["alarm"] = z.alarm;
    j["threshold"] = z.threshold;
    j["enabled"] = z.enabled;
    j["time"] = UtcTime(utcMs);
    return j;
}

Json ConfigPayload(const DetectorConfigView& c, int64_t utcMs) {
    Json j;
    j["model"] = c.model;
    j["type"] = c.typeCode;
    j["sensitivities"] = c.sensitivities;
    j["thresholds"] = c.thresholds;
    j["enabled"] = c.enabled;
    Json flags;
    flags["mode_bit7"] = c.modeBit7;
    flags["mode_bit6"] = c.modeBit6;
    flags["settings_mode"] = c.settingsMode;
    j["flags"] = flags;
    j["speed"] = c.bitRate;
    j["time"] = UtcTime(utcMs);
    return j;
}

Json EventPayload(int64_t id, const std::string& kind, int64_t utcMs, const Json& details) {
    Json j;
    j["id"] = id;
    j["kind"] = kind;
    j["time"] = UtcTime(utcMs);
    j["time_ms"] = utcMs;
    // Details only add members. With id 42 and details {"id": 7, "zone": 3} the result keeps id 42
    // and gains zone 3; null or an array adds nothing.
    if (details.is_object())
        for (const auto& [key, value] : details.items())
            if (!j.contains(key)) j[key] = value;
    return j;
}

Json ResultPayload(const std::string& request, bool ok, const std::string& error, const Json& echo,
                   int64_t utcMs) {
    Json j;
    j["request"] = request;
    j["ok"] = ok;
    if (!ok) j["error"] = error;
    // Save and cancel carry no values: RequestValues gives null for them, and the member is then
    // left out instead of being sent as null.
    if (!echo.is_null()) j["values"] = echo;
    j["time"] = UtcTime(utcMs);
    return j;
}

std::string DiscoveryId(const std::string& text) {
    std::string id = text;
    // Works byte by byte, so the length stays the same: "north gate" becomes "north_gate", and a
    // letter of two UTF-8 bytes becomes two underscores.
    for (char& ch : id) {
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                          (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
        if (!keep) ch = '_';
    }
    return id;
}

std::vector<Discovery> DiscoveryConfigs(const std::string& prefix, const DetectorPlace& p,
                                        const std::string& model, int typeCode) {
    // Only ids and discovery topics use the cleaned names. For site "north", port "COM3" and
    // number 5, node is "vemra_north" and base is "COM3_5". Changing either gives Home Assistant
    // new entities, because unique_id is built from them.
    const std::string node = DiscoveryId("vemra_" + p.site);
    const std::string base = DiscoveryId(p.port + "_" + std::to_string(p.number));
    Json device;
    // The entities built below share this identifier, which is how Home Assistant groups them
    // under one device.
    device["identifiers"] = Json::array({node + "_" + base});
    device["name"] = "Vemra " + p.site + " " + p.port + "/" + std::to_string(p.number);
    device["manufacturer"] = "Vemra Security";
    device["model"] = model.empty() ? "type " + std::to_string(typeCode) : model;
    // The detector's own availability stays "online" (retained) when the gateway dies without a
    // goodbye; only the site's status turns, by the last will. An entity is available when both
    // say so. Home Assistant takes either this list or a single availability_topic, not both.
    Json availability = Json::array();
    for (const std::string& t : {DetectorTopic(p, "availability"), StatusTopic(p.site)})
        availability.push_back(
            {{"topic", t}, {"payload_available", "online"}, {"payload_not_available", "offline"}});

    const auto entity = [&](const std::string& name, const std::string& object,
                            const std::string& stateTopic, const std::string& valueTemplate) {
        Json j;
        j["name"] = name;
        j["unique_id"] = node + "_" + base + "_" + object;
        j["object_id"] = node + "_" + base + "_" + object;
        j["state_topic"] = stateTopic;
        j["value_template"] = valueTemplate;
        j["availability"] = availability;
        j["availability_mode"] = "all";
        j["device"] = device;
        return j;
    };

    // <prefix>/<component>/<node>/<base>_<object>/config
    const auto topic = [&](const char* component, const std::string& object) {
        std::string t = prefix;
        t.append("/").append(component).append("/").append(node).append("/").append(base);
        t.append("_").append(object).append("/config");
        return t;
    };
    std::vector<Discovery> out;
    Json state = entity("State", "state", DetectorTopic(p, "state"), "{{ value_json.state }}");
    out.push_back({topic("sensor", "state"), state});
    // Alarm and level read the same zone topic through different templates, so one zone message
    // updates both. With the state sensor this makes 1 + 2 * 12 = 25 configs per detector.
    for (int zone = 1; zone <= kZones; ++zone) {
        const std::string z = "zone" + std::to_string(zone);
        Json alarm = entity("Zone " + std::to_string(zone) + " alarm", z + "_alarm",
                            ZoneTopic(p, zone), "{{ 'ON' if value_json.alarm else 'OFF' }}");
        alarm["device_class"] = "safety";
        out.push_back({topic("binary_sensor", z + "_alarm"), alarm});
        Json level = entity("Zone " + std::to_string(zone) + " level", z + "_level",
                            ZoneTopic(p, zone), "{{ value_json.level }}");
        level["state_class"] = "measurement";
        out.push_back({topic("sensor", z + "_level"), level});
    }
    return out;
}

} // namespace gateway
