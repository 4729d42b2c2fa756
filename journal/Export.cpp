// JSON and CSV forms of journal events.
#include "journal/Export.h"

namespace journal {

namespace {

// Quotes a field only when it holds a comma, a quote or a line break, and doubles inner quotes:
// a"b becomes "a""b".
std::string Quoted(const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string out = "\"";
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Parses without exceptions. Text that is not valid JSON is returned as a JSON string, so one odd
// row cannot stop an export.
nlohmann::ordered_json Details(const std::string& text) {
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return text;
    return parsed;
}

} // namespace

// The ordered type keeps the keys in the order they are set here. A null levels pointer leaves the
// "levels" key out, while an empty vector gives an empty array.
nlohmann::ordered_json EventJson(const Event& event, const std::vector<LevelSample>* levels) {
    nlohmann::ordered_json j;
    j["id"] = event.id;
    j["time"] = UtcText(event.timeMs);
    j["timeMs"] = event.timeMs;
    j["kind"] = KindName(event.kind);
    j["port"] = event.port;
    j["logic"] = event.logic;
    // Empty details become an empty object, as they do in CsvRow and when the writer stores them.
    j["details"] = Details(event.details.empty() ? "{}" : event.details);
    if (event.alarm) {
        const AlarmInfo& a = *event.alarm;
        nlohmann::ordered_json alarm;
        alarm["zone"] = a.zone;
        alarm["start"] = UtcText(event.timeMs);
        alarm["end"] = a.endMs ? nlohmann::ordered_json(UtcText(*a.endMs)) : nullptr;
        alarm["peak"] = a.peak;
        alarm["threshold"] = a.threshold;
        alarm["sensitivity"] = a.sensitivity;
        alarm["startLevel"] = a.startLevel;
        j["alarm"] = alarm;
    }
    if (levels) {
        nlohmann::ordered_json samples = nlohmann::ordered_json::array();
        for (const LevelSample& s : *levels) {
            nlohmann::ordered_json sample;
            sample["time"] = UtcText(s.timeMs);
            sample["timeMs"] = s.timeMs;
            sample["levels"] = s.level;
            samples.push_back(sample);
        }
        j["levels"] = samples;
    }
    return j;
}

// The column order is repeated by hand in CsvRow, so a new column must be added in both branches
// there too.
std::string CsvHeader() {
    return "id,time_utc,kind,port,logic,zone,threshold,sensitivity,peak,end_utc,details";
}

std::string CsvRow(const Event& event) {
    std::string row = std::to_string(event.id) + "," + UtcText(event.timeMs) + "," +
                      std::string(KindName(event.kind)) + "," + Quoted(event.port) + "," +
                      std::to_string(event.logic) + ",";
    if (event.alarm) {
        const AlarmInfo& a = *event.alarm;
        row += std::to_string(a.zone) + "," + std::to_string(a.threshold) + "," +
               std::to_string(a.sensitivity) + "," + std::to_string(a.peak) + "," +
               (a.endMs ? UtcText(*a.endMs) : std::string());
    } else {
        // Four commas make five empty fields, zone to end_utc, so details stays in the eleventh
        // column for events without an alarm.
        row += ",,,,";
    }
    return row + "," + Quoted(event.details.empty() ? "{}" : event.details);
}

} // namespace journal
