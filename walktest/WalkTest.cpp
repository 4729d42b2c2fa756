// Walk-test bookkeeping: a crossing opens when a zone goes active and closes when its level is
// back below the threshold with the alarm gone, so one long pass through a zone counts once.
#include "walktest/WalkTest.h"

#include <algorithm>

namespace walktest {

// Keeps a small state machine per zone that turns level readings into crossings or nuisances, then
// judges the results. Feed stores the reading, opens an activity, follows its peak and closes it;
// the walking flag at the opening decides which of the two it becomes. Summary and Complete work
// from the finished crossings alone, so an activity still open doesn't count yet.
bool WeakMargin(int margin, int threshold) {
    // Compared in whole numbers: margin / threshold < 10 %.
    return margin * 100 < threshold * kWeakMarginPercent;
}

WalkTest::WalkTest(const std::array<ZoneSetup, kZones>& zones, int crossingsWanted)
    : wanted_(std::clamp(crossingsWanted, kMinCrossings, kMaxCrossings)) {
    for (int z = 0; z < kZones; ++z)
        zones_[z].setup = zones[z];
}

std::optional<Crossing> WalkTest::Feed(int zone, const Sample& sample) {
    if (zone < 0 || zone >= kZones || sample.level > 127) return std::nullopt;
    Zone& z = zones_[zone];
    z.history.push_back(sample);
    // Disabled zones still gather history, but never open an activity.
    if (!z.setup.enabled) return std::nullopt;

    const int threshold = z.setup.threshold;
    const size_t index = z.history.size() - 1;
    if (!z.active) {
        if (!sample.alarm && sample.level <= threshold) return std::nullopt;
        z.active = true;
        // Fixed for the whole activity: calling SetWalking before it closes doesn't change what it
        // counts as.
        z.activeWhileWalking = walking_;
        z.open =
            Crossing{zone, sample.timeMs, sample.timeMs, sample.level, threshold, index, index};
        if (!walking_) nuisances_.push_back({zone, sample.timeMs, sample.level});
        return std::nullopt;
    }
    z.open.peak = std::max<int>(z.open.peak, sample.level);
    z.open.endMs = sample.timeMs;
    // Moves on with each reading, so the range ends on the one that closes the activity.
    z.open.lastSample = index;
    if (!z.activeWhileWalking) {
        // Nuisance entries are ordered by start; the open one is the zone's latest.
        for (auto it = nuisances_.rbegin(); it != nuisances_.rend(); ++it)
            if (it->zone == zone) {
                it->peak = z.open.peak;
                break;
            }
    }
    // A level equal to the threshold neither opens nor closes. With threshold 40 and no alarm, 41
    // opens, 40 keeps it open and 39 closes it.
    if (sample.alarm || sample.level >= threshold) return std::nullopt;
    z.active = false;
    if (!z.activeWhileWalking) return std::nullopt;
    z.crossings.push_back(z.open);
    return z.open;
}

ZoneSummary WalkTest::Summary(int zone) const {
    const Zone& z = zones_.at(zone);
    ZoneSummary s;
    s.enabled = z.setup.enabled;
    s.threshold = z.setup.threshold;
    s.wanted = wanted_;
    s.crossings = static_cast<int>(z.crossings.size());
    if (!s.enabled) return s;
    double sum = 0;
    for (const Crossing& c : z.crossings) {
        sum += c.peak;
        // The threshold is the same for all of a zone's crossings, so the lowest peak also has the
        // lowest margin.
        if (!s.weakestPeak || c.peak < *s.weakestPeak) {
            s.weakestPeak = c.peak;
            s.weakestMargin = c.Margin();
        }
    }
    if (s.crossings > 0) s.meanPeak = sum / s.crossings;
    // Tested first, so one weak crossing outweighs the count: threshold 40 with peaks 43, 60 and
    // 70 gives WeakMargin even when three were wanted. A crossing opened by the alarm alone can
    // have a negative margin, which is weak as well.
    if (s.weakestMargin && WeakMargin(*s.weakestMargin, s.threshold))
        s.verdict = Verdict::WeakMargin;
    else if (s.crossings == 0)
        s.verdict = Verdict::NoAlarm;
    else if (s.crossings < wanted_)
        s.verdict = Verdict::Incomplete;
    else
        s.verdict = Verdict::Passed;
    return s;
}

// Goes by the number of crossings, not the verdict; with no zone enabled it is true from the
// start.
bool WalkTest::Complete() const {
    for (const Zone& z : zones_)
        if (z.setup.enabled && static_cast<int>(z.crossings.size()) < wanted_) return false;
    return true;
}

} // namespace walktest
