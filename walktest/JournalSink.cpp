// Walk-test events in the journal. The journal's kinds name what the bus did; a crossing is a
// zone going into alarm (or over its threshold) and back, so it is stored as a zone alarm whose
// details say it belongs to a walk test and carry its readings.
#include "walktest/JournalSink.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace walktest {

// Writes walk-test events to the journal as zone alarms and finds them again. JournalSink is the
// EventSink a Recorder calls: each event gets the sink's port and logic, and the walk-test data
// travels as JSON in the details. JournalledCrossings queries by the same port and logic and
// returns what parses as a crossing, ready for RebuildWalkTest. The report head is kept apart from
// the events, as three values under fixed keys.
JournalSink::JournalSink(journal::Journal& journal, std::string port, int logic,
                         std::function<int(int zone)> sensitivity)
    : journal_(journal), port_(std::move(port)), logic_(logic),
      sensitivity_(std::move(sensitivity)) {}

void JournalSink::Crossed(const Crossing& c, const std::vector<Sample>& samples, int wanted) {
    journal::Event e;
    e.timeMs = c.startMs;
    e.kind = journal::Kind::Alarm;
    e.port = port_;
    e.logic = logic_;
    e.details = CrossingDetails(c, samples, wanted);
    journal::AlarmInfo a;
    a.zone = c.zone + 1;
    a.threshold = c.threshold;
    a.sensitivity = sensitivity_ ? sensitivity_(c.zone) : 0;
    // A fallback: the loop below replaces it with the level of the reading that opened the
    // crossing, recognised by its time equal to startMs.
    a.startLevel = c.peak;
    for (const Sample& s : samples)
        if (s.timeMs == c.startMs) a.startLevel = s.level;
    a.endMs = c.endMs;
    a.peak = c.peak;
    e.alarm = a;
    journal_.Record(e);
}

// The recorder calls this on the reading that opens the nuisance, so the peak is still that first
// level and doubles as the start level. No end is set, as the zone is still active.
void JournalSink::NuisanceSeen(const Nuisance& n) {
    journal::Event e;
    e.timeMs = n.timeMs;
    e.kind = journal::Kind::Alarm;
    e.port = port_;
    e.logic = logic_;
    e.details = NuisanceDetails(n);
    journal::AlarmInfo a;
    a.zone = n.zone + 1;
    a.sensitivity = sensitivity_ ? sensitivity_(n.zone) : 0;
    a.startLevel = n.peak;
    a.peak = n.peak;
    e.alarm = a;
    journal_.Record(e);
}

// Tests just for the key, so crossings and nuisance alarms both count, while text that isn't a
// JSON object does not.
bool IsWalkTestEvent(const journal::Event& event) {
    if (event.kind != journal::Kind::Alarm) return false;
    const auto j = nlohmann::json::parse(event.details, nullptr, false);
    return j.is_object() && j.contains("walkTest");
}

std::vector<CrossingEvent> JournalledCrossings(const journal::Journal& journal,
                                               const std::string& port, int logic,
                                               int64_t sinceMs) {
    journal::Filter f;
    f.port = port;
    f.logic = logic;
    f.kinds = {journal::Kind::Alarm};
    f.sinceMs = sinceMs;
    std::vector<CrossingEvent> out;
    // Ordinary alarms and nuisance alarms come back from the query too; they fail to parse as
    // crossings and drop out here.
    for (const journal::Event& e : journal.Query(f))
        if (auto c = ParseCrossingDetails(e.details)) out.push_back(std::move(*c));
    // RebuildWalkTest skips readings older than those already fed, so the order matters. Equal
    // start times keep the query's order.
    std::stable_sort(out.begin(), out.end(), [](const CrossingEvent& a, const CrossingEvent& b) {
        return a.crossing.startMs < b.crossing.startMs;
    });
    return out;
}

namespace {
// Load and save share these keys; changing one would leave values already stored under it unread.
constexpr const char* kSiteKey = "report.site";
constexpr const char* kLocationKey = "report.location";
constexpr const char* kTechnicianKey = "report.technician";
} // namespace

ReportHead LoadReportHead(const journal::Journal& journal) {
    return {journal.Value(kSiteKey).value_or(""), journal.Value(kLocationKey).value_or(""),
            journal.Value(kTechnicianKey).value_or("")};
}

void SaveReportHead(journal::Journal& journal, const ReportHead& head) {
    journal.SetValue(kSiteKey, head.site);
    journal.SetValue(kLocationKey, head.location);
    journal.SetValue(kTechnicianKey, head.technician);
}

} // namespace walktest
