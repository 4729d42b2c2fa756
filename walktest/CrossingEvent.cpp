// Crossing events in and out of JSON: zone 1-based as people count, times in UTC ms, each
// reading as [time, level, alarm].
#include "walktest/CrossingEvent.h"

#include <nlohmann/json.hpp>

namespace walktest {

using Json = nlohmann::ordered_json;

// Turns finished crossings and nuisance alarms into JSON text and reads crossings back from it.
// The writers shift the zone up by one and the parser shifts it down again, so code on either side
// keeps counting from 0. Parsing is all or nothing: a bad field or reading gives no event at all.
// RebuildWalkTest then replays the parsed readings through a new WalkTest, which finds the
// crossings again by itself instead of copying the stored ones.
std::string CrossingDetails(const Crossing& c, const std::vector<Sample>& samples, int wanted) {
    Json j = Json::object();
    j["walkTest"] = kCrossingMark;
    j["zone"] = c.zone + 1;
    j["peak"] = c.peak;
    j["threshold"] = c.threshold;
    // Written for whoever reads the text; the parser skips it, since Margin() follows from peak
    // and threshold.
    j["margin"] = c.Margin();
    j["startMs"] = c.startMs;
    j["endMs"] = c.endMs;
    j["wanted"] = wanted;
    Json levels = Json::array();
    for (const Sample& s : samples)
        levels.push_back(Json::array({s.timeMs, s.level, s.alarm ? 1 : 0}));
    j["levels"] = levels;
    return j.dump();
}

std::string NuisanceDetails(const Nuisance& n) {
    Json j = Json::object();
    j["walkTest"] = kNuisanceMark;
    j["zone"] = n.zone + 1;
    j["peak"] = n.peak;
    j["timeMs"] = n.timeMs;
    return j.dump();
}

std::optional<CrossingEvent> ParseCrossingDetails(const std::string& details) {
    // With exceptions switched off, malformed text gives a discarded value, which fails the
    // is_object test below.
    const Json j = Json::parse(details, nullptr, false);
    if (!j.is_object() || j.value("walkTest", std::string()) != kCrossingMark) return std::nullopt;
    // Gives nothing for a field that is missing, not an integer (3.0 counts as a float) or outside
    // low..high, bounds included.
    const auto whole = [&](const char* name, long long low,
                           long long high) -> std::optional<long long> {
        const auto it = j.find(name);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        const long long v = it->get<long long>();
        if (v < low || v > high) return std::nullopt;
        return v;
    };
    const auto zone = whole("zone", 1, kZones);
    const auto peak = whole("peak", 0, 127);
    const auto threshold = whole("threshold", 0, 127);
    const auto start = whole("startMs", 0, INT64_MAX);
    const auto end = whole("endMs", 0, INT64_MAX);
    const auto wanted = whole("wanted", kMinCrossings, kMaxCrossings);
    const auto levels = j.find("levels");
    if (!zone || !peak || !threshold || !start || !end || !wanted || levels == j.end() ||
        !levels->is_array())
        return std::nullopt;
    CrossingEvent e;
    // The range check above leaves 0..11 here, which RebuildWalkTest relies on when it indexes its
    // arrays. The crossing's sample indices are not in the text and stay 0; the replay works them
    // out anew.
    e.crossing.zone = static_cast<int>(*zone - 1);
    e.crossing.peak = static_cast<int>(*peak);
    e.crossing.threshold = static_cast<int>(*threshold);
    e.crossing.startMs = *start;
    e.crossing.endMs = *end;
    e.wanted = static_cast<int>(*wanted);
    for (const Json& s : *levels) {
        if (!s.is_array() || s.size() != 3 || !s[0].is_number_integer() ||
            !s[1].is_number_integer() || !s[2].is_number_integer())
            return std::nullopt;
        const long long level = s[1].get<long long>();
        if (level < 0 || level > 127) return std::nullopt;
        e.samples.push_back(
            {s[0].get<int64_t>(), static_cast<uint8_t>(level), s[2].get<int>() != 0});
    }
    return e;
}

WalkTest RebuildWalkTest(const std::array<ZoneSetup, kZones>& zones,
                         const std::vector<CrossingEvent>& events) {
    std::array<ZoneSetup, kZones> setup = zones;
    // The thresholds the test counted with are those journalled with its crossings.
    for (const CrossingEvent& e : events)
        setup[e.crossing.zone].threshold = e.crossing.threshold;
    WalkTest test(setup, events.empty() ? kDefaultCrossings : events.back().wanted);
    std::array<int64_t, kZones> fedUntil;
    fedUntil.fill(INT64_MIN);
    for (const CrossingEvent& e : events) {
        // Context readings two crossings share are fed once.
        for (const Sample& s : e.samples) {
            // Kept per zone, as zones share reading times. If one crossing has readings at 1000 to
            // 1800 and the next at 1600 to 2400, 200 apart, the second starts feeding at 2000.
            // This needs events in time order.
            if (s.timeMs <= fedUntil[e.crossing.zone]) continue;
            test.Feed(e.crossing.zone, s);
            fedUntil[e.crossing.zone] = s.timeMs;
        }
    }
    return test;
}

} // namespace walktest
