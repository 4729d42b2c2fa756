// Journal events turned into what the event pump publishes.
#include "gateway/JournalSource.h"

#include "gateway/Config.h"
#include "journal/Journal.h"

namespace gateway {

namespace {

// Reads the journal for the event pump and turns each entry into a StoredEvent ready to publish.
// After and Reread query by id and pass what they find through Convert, the one place where an
// entry takes its outgoing form. The pump's cursor and its list of open alarms live in the same
// journal under two fixed keys, so a restarted pump resumes where the broker's acknowledgements
// had got to.
constexpr const char* kCursorKey = "gateway.published";
constexpr const char* kOpenAlarmsKey = "gateway.open-alarms";

} // namespace

JournalSource::JournalSource(journal::Journal& j, std::string s,
                             std::map<std::string, std::string> ports)
    : journal(j), site(std::move(s)), portTopics(std::move(ports)) {}

StoredEvent JournalSource::Convert(const journal::Event& e) const {
    StoredEvent out;
    out.id = e.id;
    out.utcMs = e.timeMs;
    out.kind = std::string(journal::KindName(e.kind));
    out.details = Json::parse(e.details, nullptr, false);
    // Text that does not parse, or parses to something other than an object, becomes an empty
    // object: the alarm fields below are set by key, which throws on an array or a number.
    if (out.details.is_discarded() || !out.details.is_object()) out.details = Json::object();
    if (!e.port.empty() && e.logic >= 0) {
        std::string topic;
        if (const auto found = portTopics.find(e.port); found != portTopics.end())
            topic = found->second;
        else if (const std::optional<BusPort> port = ParsePort(e.port))
            topic = port->topicName;
        // An event whose port has no known topic name keeps an empty place, and the pump then uses
        // the site's own topic.
        if (!topic.empty()) out.place = DetectorPlace{site, topic, e.logic};
    }
    if (e.kind == journal::Kind::Alarm && e.alarm) {
        const journal::AlarmInfo& a = *e.alarm;
        out.kind = "alarm-start";
        out.details["zone"] = a.zone;
        out.details["level"] = a.startLevel;
        out.details["threshold"] = a.threshold;
        out.details["sensitivity"] = a.sensitivity;
        // An alarm has either awaitsEnd or endMs, never both; the pump watches the first kind and
        // sends the end of the second at once.
        out.awaitsEnd = !a.endMs.has_value();
        out.endMs = a.endMs;
        if (a.endMs) {
            out.endDetails = Json{{"zone", a.zone},
                                  {"peak", a.peak},
                                  {"start", UtcTime(e.timeMs)},
                                  {"duration_ms", *a.endMs - e.timeMs}};
        }
    }
    return out;
}

std::vector<StoredEvent> JournalSource::After(int64_t afterId, int limit) {
    journal::Filter filter;
    filter.afterId = afterId;
    filter.limit = limit;
    std::vector<StoredEvent> out;
    for (const journal::Event& e : journal.Query(filter))
        out.push_back(Convert(e));
    return out;
}

std::optional<StoredEvent> JournalSource::Reread(int64_t id) {
    journal::Filter filter;
    // For id 42 this asks for the first event above 41. If 42 is gone the query may give 43, so
    // the id is compared before the event is used.
    filter.afterId = id - 1;
    filter.limit = 1;
    const std::vector<journal::Event> events = journal.Query(filter);
    if (events.empty() || events.front().id != id) return std::nullopt;
    return Convert(events.front());
}

int64_t JournalSource::LoadCursor() {
    return journal.Cursor(kCursorKey);
}

void JournalSource::SaveCursor(int64_t id) {
    journal.SetCursor(kCursorKey, id);
}

std::vector<int64_t> JournalSource::LoadOpenAlarms() {
    std::vector<int64_t> ids;
    const std::optional<std::string> text = journal.Value(kOpenAlarmsKey);
    if (!text) return ids;
    const Json j = Json::parse(*text, nullptr, false);
    // Damaged text counts as no open alarms, and entries that are not integers are skipped.
    if (j.is_array())
        for (const Json& id : j)
            if (id.is_number_integer()) ids.push_back(id.get<int64_t>());
    return ids;
}

void JournalSource::SaveOpenAlarms(const std::vector<int64_t>& ids) {
    journal.SetValue(kOpenAlarmsKey, Json(ids).dump());
}

} // namespace gateway
