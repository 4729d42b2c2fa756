// What the journal holds: events, the alarm part of an alarm event, level samples and filters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

constexpr int kZones = 12;

// Stored as the text of KindName, so the file reads plainly in the sqlite3 shell.
enum class Kind {
    Connect,    // a detector connected: device type, model, bus speed
    Disconnect, // the session with it ended
    State,      // the detector's state changed
    Alarm,      // a zone alarm: start at once, end and peak added later
    LinkLost,   // replies stopped, with the failure kind
    LinkBack,   // replies came back
    Write,      // a configuration write, its old and new values and whether it was confirmed
    Wizard,     // a step of the setup wizard
};

std::string_view KindName(Kind kind);
std::optional<Kind> KindFromName(std::string_view name);
// Every kind, in the order above.
const std::array<Kind, 8>& AllKinds();

// The alarm part of a Kind::Alarm event. The event's time is the alarm's start.
struct AlarmInfo {
    int zone = 0; // 1..12
    int threshold = 0;
    int sensitivity = 0;
    int startLevel = 0;
    std::optional<int64_t> endMs; // UTC ms; none while the alarm lasts
    int peak = 0;                 // highest level seen from start to end
};

struct Event {
    int64_t id = 0;     // the database's row id; 0 until stored
    int64_t timeMs = 0; // UTC, ms since 1970
    Kind kind = Kind::State;
    std::string port;               // "COM3", or the device path when it has no COM number
    int logic = -1;                 // logic number 0..31; -1 when none applies
    std::string details;            // a JSON object; "{}" when empty
    std::optional<AlarmInfo> alarm; // set for Kind::Alarm
};

// One sample of the twelve zone levels, for the signal around an alarm.
struct LevelSample {
    int64_t timeMs = 0;
    std::array<uint8_t, kZones> level{};
};

// Which events a query returns. Unset fields do not filter.
struct Filter {
    std::optional<std::string> port;
    std::optional<int> logic;
    std::vector<Kind> kinds;        // empty: every kind
    std::optional<int64_t> sinceMs; // time >= since
    std::optional<int64_t> untilMs; // time < until
    std::optional<int64_t> afterId; // id > afterId, for a reader that follows new events
    bool newestFirst = false;       // else oldest (lowest id) first
    int limit = 0;                  // 0: no limit
};

// The current wall clock as UTC ms.
int64_t NowMs();

// "2027-01-03T04:12:39.123Z"
std::string UtcText(int64_t ms);
// Parses UtcText's form, also without milliseconds or "Z", or a date alone ("2027-01-03"), or
// plain ms since 1970. Nothing when it is none of these.
std::optional<int64_t> ParseUtc(std::string_view text);

} // namespace journal
