// Walk-test bookkeeping: zone crossings counted from level readings, their peaks and margins.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace walktest {

constexpr int kZones = 12;
constexpr int kMinCrossings = 1;
constexpr int kMaxCrossings = 10;
constexpr int kDefaultCrossings = 3;
// A margin under this share of the threshold (in percent) is too weak to trust.
constexpr int kWeakMarginPercent = 10;

// One level reading of one zone, as the poll pass delivered it.
struct Sample {
    int64_t timeMs = 0; // the test's clock (UTC ms in the program)
    uint8_t level = 0;  // 0..127
    bool alarm = false;
};

// One crossing: the zone went active (its alarm, or its level over the threshold) and came back
// below the threshold.
struct Crossing {
    int zone = 0; // 0-based
    int64_t startMs = 0;
    int64_t endMs = 0;
    int peak = 0;
    int threshold = 0;
    int Margin() const { return peak - threshold; }
    // Where the zone's samples of this crossing lie in its history (first..last, inclusive).
    size_t firstSample = 0;
    size_t lastSample = 0;
};

// A zone that went active while nobody was supposed to be in the zones.
struct Nuisance {
    int zone = 0; // 0-based
    int64_t timeMs = 0;
    int peak = 0;
};

enum class Verdict {
    NotTested,  // disabled zone
    Incomplete, // fewer crossings than asked for so far, none of them weak
    Passed,
    NoAlarm,    // enabled, never went active
    WeakMargin, // a crossing's margin is under kWeakMarginPercent of the threshold
};

struct ZoneSummary {
    bool enabled = false;
    int threshold = 0;
    int crossings = 0;
    int wanted = 0;
    std::optional<int> weakestPeak;
    std::optional<int> weakestMargin;
    std::optional<double> meanPeak;
    Verdict verdict = Verdict::NotTested;
};

struct ZoneSetup {
    bool enabled = false;
    int threshold = 0; // 0..127, as the detector answered it
};

class WalkTest {
public:
    // crossingsWanted is held to kMinCrossings..kMaxCrossings.
    WalkTest(const std::array<ZoneSetup, kZones>& zones, int crossingsWanted);

    // Walking: someone is in the zones and activity counts as a crossing. Paused: activity is a
    // possible nuisance source. A test starts walking.
    void SetWalking(bool walking) { walking_ = walking; }
    bool Walking() const { return walking_; }
    int Wanted() const { return wanted_; }

    // A reading of zone (0-based). Returns the crossing it completed, if any. Readings of
    // unknown levels (over 127) are ignored.
    std::optional<Crossing> Feed(int zone, const Sample& sample);

    ZoneSummary Summary(int zone) const;
    // The zone's finished crossings in order.
    const std::vector<Crossing>& Crossings(int zone) const { return zones_.at(zone).crossings; }
    // Every reading of the zone since the test began.
    const std::vector<Sample>& History(int zone) const { return zones_.at(zone).history; }
    const std::vector<Nuisance>& Nuisances() const { return nuisances_; }
    // True once every enabled zone is decided (passed, or failed with no way back).
    bool Complete() const;

private:
    struct Zone {
        ZoneSetup setup;
        std::vector<Sample> history;
        std::vector<Crossing> crossings;
        bool active = false;
        bool activeWhileWalking = false;
        Crossing open;
    };

    std::array<Zone, kZones> zones_;
    std::vector<Nuisance> nuisances_;
    int wanted_;
    bool walking_ = true;
};

// Whether a margin is too weak for its threshold.
bool WeakMargin(int margin, int threshold);
// Whether a zone's verdict counts as passed on the report.
inline bool Passed(Verdict v) {
    return v == Verdict::Passed;
}

} // namespace walktest
