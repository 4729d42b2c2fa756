// Turns the readings of one detector into journal events: state changes, zone alarms with the
// levels around them, link losses, configuration writes, connects and wizard steps.
#pragma once

#include "journal/Journal.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace journal {

// The name a state code is recorded and published under: normal, alarm, third or unknown.
const char* StateName(int state);

struct DetectorId {
    std::string port; // "COM3"
    int logic = -1;   // 0..31
};

// One zone as a pass read it, with the settings in force.
struct ZoneReading {
    uint8_t level = 0; // 0..127
    uint8_t alarm = 0; // 0/1
    uint8_t threshold = 0;
    uint8_t sensitivity = 0;
};
using ZoneReadings = std::array<ZoneReading, kZones>;

struct ConnectInfo {
    int deviceType = 0;
    std::string model;
    int baud = 0;
};

// A configuration write: what ("sensitivity", "enable", "defaults", "logic-number", "speed",
// "settings-mode", "save", "cancel", "verified-save", "wizard-mode-off"), which zones (empty for
// the detector as a whole), the values before and after (a number, an array of a group's values,
// or null where none applies), and whether the detector confirmed it.
struct WriteRecord {
    std::string what;
    std::vector<int> zones; // 1..12
    nlohmann::json oldValue;
    nlohmann::json newValue;
    bool confirmed = false;
    nlohmann::json extra = nlohmann::json::object(); // merged into the event's details
};

// How long before and after an alarm's start its levels are kept with it.
constexpr int64_t kLevelWindowMs = 10'000;

// Not thread-safe: one thread feeds it (the window's UI thread, the companion's loop, the
// gateway's scheduler). Every call only queues on the journal, so it is cheap on any path.
class DetectorRecorder {
public:
    using Clock = std::function<int64_t()>;

    DetectorRecorder(Journal& journal, DetectorId id, Clock clock = NowMs);

    const DetectorId& Id() const { return id; }
    // After a logic-number change or a switch of detectors; open alarms end first.
    void SetId(DetectorId newId);

    void Connected(const ConnectInfo& info);
    void Disconnected(const std::string& reason = {});

    // The detector's state as read (0 normal, 1 alarm, 2 third state); a change is recorded.
    void State(uint8_t state);
    // All twelve zones of one pass.
    void Levels(const ZoneReadings& zones);
    // Zone group g (0..2: zones 1-4, 5-8, 9-12); the pass's sample is complete with group 2.
    void ZoneGroup(int g, const std::array<ZoneReading, 4>& zones);

    // Replies stopped (failure: "timeout", "crc", "vanished", ...); recorded once until the
    // link is back. Any reading brings it back.
    void LinkLost(const std::string& failure);
    void LinkBack();
    bool LinkIsLost() const { return linkLost; }

    void Write(const WriteRecord& write);
    void WizardStep(int step, const std::string& action);
    // Any other event of this detector.
    void Note(Kind kind, const nlohmann::json& details);

    // Ends the level capture of alarms whose 10 s are over even when no reading came (the link
    // was lost); Levels calls it too.
    void Tick();

    // The last 10 s of levels, oldest first.
    const std::deque<LevelSample>& RecentLevels() const { return recent; }
    // Whether zone z (1..12) is in an alarm that was recorded.
    bool ZoneInAlarm(int z) const;

private:
    struct OpenAlarm {
        AlarmRef ref;
        int64_t startMs = 0;
        int peak = 0;
    };
    struct Capture {
        AlarmRef ref;
        int64_t untilMs = 0;
    };

    Event Make(Kind kind, const nlohmann::json& details) const;
    void EndAlarm(int z, int64_t now);
    void EndAllAlarms(int64_t now);

    Journal& journal;
    DetectorId id;
    Clock clock;
    std::optional<uint8_t> lastState;
    bool linkLost = false;
    int64_t lostAtMs = 0;
    std::array<std::optional<OpenAlarm>, kZones> alarms;
    std::vector<Capture> captures;
    std::deque<LevelSample> recent;
    ZoneReadings pending{};
};

} // namespace journal
