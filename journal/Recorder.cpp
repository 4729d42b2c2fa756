// One detector's readings turned into journal events.
#include "journal/Recorder.h"

#include <algorithm>
#include <utility>

namespace journal {

// Turns one detector's readings into queued journal events, holding just enough to tell a change
// from a repeat. State and Levels first end a link loss, then compare with what is held: the last
// state, or one optional open alarm per zone. A rising alarm flag records a start and opens a
// level capture; a falling flag, a new id or a disconnect records the end through the stored
// reference. ZoneGroup gathers a pass before handing it to Levels.
const char* StateName(int state) {
    switch (state) {
    case 0:
        return "normal";
    case 1:
        return "alarm";
    case 2:
        return "third";
    default:
        return "unknown";
    }
}

DetectorRecorder::DetectorRecorder(Journal& journal, DetectorId id, Clock clock)
    : journal(journal), id(std::move(id)), clock(std::move(clock)) {}

void DetectorRecorder::SetId(DetectorId newId) {
    // Open alarms end before the id changes; the last state is then forgotten, so the next reading
    // is recorded even if its code is the same.
    EndAllAlarms(clock());
    id = std::move(newId);
    lastState.reset();
}

Event DetectorRecorder::Make(Kind kind, const nlohmann::json& details) const {
    Event e;
    e.timeMs = clock();
    e.kind = kind;
    e.port = id.port;
    e.logic = id.logic;
    e.details = details.dump();
    return e;
}

void DetectorRecorder::Note(Kind kind, const nlohmann::json& details) {
    journal.Record(Make(kind, details));
}

void DetectorRecorder::Connected(const ConnectInfo& info) {
    lastState.reset();
    linkLost = false;
    Note(Kind::Connect,
         {{"deviceType", info.deviceType}, {"model", info.model}, {"baud", info.baud}});
}

void DetectorRecorder::Disconnected(const std::string& reason) {
    EndAllAlarms(clock());
    nlohmann::json details = nlohmann::json::object();
    if (!reason.empty()) details["reason"] = reason;
    Note(Kind::Disconnect, details);
    lastState.reset();
    linkLost = false;
    captures.clear();
    recent.clear();
}

void DetectorRecorder::State(uint8_t state) {
    LinkBack();
    // An empty lastState equals no code, so the first reading after a connect is recorded, with a
    // null "from".
    if (lastState == state) return;
    nlohmann::json details = {{"state", state}, {"name", StateName(state)}};
    details["from"] = lastState ? nlohmann::json(*lastState) : nlohmann::json(nullptr);
    lastState = state;
    Note(Kind::State, details);
}

void DetectorRecorder::ZoneGroup(int g, const std::array<ZoneReading, 4>& zones) {
    if (g < 0 || g > 2) return;
    // Groups land at offsets 0, 4 and 8, so group 1 fills indexes 4 to 7. Group 2 has to come last
    // in a pass, since it alone hands the sample on.
    std::copy(zones.begin(), zones.end(), pending.begin() + 4 * g);
    if (g == 2) Levels(pending);
}

void DetectorRecorder::Levels(const ZoneReadings& zones) {
    LinkBack();
    const int64_t now = clock();
    LevelSample sample;
    sample.timeMs = now;
    for (int z = 0; z < kZones; ++z)
        sample.level[z] = zones[z].level;
    recent.push_back(sample);
    // A sample exactly 10,000 ms old stays: at now = 25,000, one from 15,000 is kept and one from
    // 14,999 goes.
    while (!recent.empty() && recent.front().timeMs < now - kLevelWindowMs)
        recent.pop_front();

    // The sample reaches the alarms still capturing before any alarm of this pass starts: a new
    // alarm takes it with its 10 s before.
    for (const Capture& c : captures)
        if (now <= c.untilMs) journal.AddAlarmLevels(c.ref, {sample});
    // Captures expire only after the loop above, so a sample taken exactly at untilMs is still
    // stored.
    Tick();

    for (int z = 0; z < kZones; ++z) {
        const ZoneReading& r = zones[z];
        std::optional<OpenAlarm>& open = alarms[z];
        if (r.alarm && !open) {
            Event e = Make(Kind::Alarm, {{"zone", z + 1},
                                         {"threshold", r.threshold},
                                         {"sensitivity", r.sensitivity},
                                         {"level", r.level}});
            e.alarm = AlarmInfo{z + 1, r.threshold, r.sensitivity, r.level, std::nullopt, r.level};
            const AlarmRef ref = journal.RecordAlarmStart(e);
            // Held open even when ref is empty; otherwise a zone staying in alarm would ask for a
            // new start on every pass.
            open = OpenAlarm{ref, now, r.level};
            if (ref) {
                journal.AddAlarmLevels(ref, {recent.begin(), recent.end()});
                captures.push_back({ref, now + kLevelWindowMs});
            }
        } else if (open) {
            open->peak = std::max<int>(open->peak, r.level);
            if (!r.alarm) EndAlarm(z, now);
        }
    }
}

void DetectorRecorder::Tick() {
    const int64_t now = clock();
    // A capture runs from the alarm's start, whatever its end: an alarm over after 3 s still
    // collects levels for 7 s more.
    std::erase_if(captures, [now](const Capture& c) { return now >= c.untilMs; });
}

void DetectorRecorder::EndAlarm(int z, int64_t now) {
    std::optional<OpenAlarm>& open = alarms[z];
    if (!open) return;
    journal.RecordAlarmEnd(open->ref, now, open->peak);
    open.reset();
}

void DetectorRecorder::EndAllAlarms(int64_t now) {
    for (int z = 0; z < kZones; ++z)
        EndAlarm(z, now);
}

bool DetectorRecorder::ZoneInAlarm(int z) const {
    return z >= 1 && z <= kZones && alarms[z - 1].has_value();
}

void DetectorRecorder::LinkLost(const std::string& failure) {
    if (linkLost) return;
    linkLost = true;
    lostAtMs = clock();
    Note(Kind::LinkLost, {{"failure", failure}});
}

void DetectorRecorder::LinkBack() {
    if (!linkLost) return;
    linkLost = false;
    Note(Kind::LinkBack, {{"lostMs", clock() - lostAtMs}});
}

void DetectorRecorder::Write(const WriteRecord& write) {
    nlohmann::json details = {{"what", write.what}};
    if (!write.zones.empty()) details["zones"] = write.zones;
    details["old"] = write.oldValue;
    details["new"] = write.newValue;
    details["confirmed"] = write.confirmed;
    // Merged last, so a key in extra such as "old" replaces the value set above.
    if (write.extra.is_object()) details.update(write.extra);
    Note(Kind::Write, details);
}

void DetectorRecorder::WizardStep(int step, const std::string& action) {
    Note(Kind::Wizard, {{"step", step}, {"action", action}});
}

} // namespace journal
