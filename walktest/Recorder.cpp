// The walk test's feed: readings in, crossings out to the journal once their plot is complete.
#include "walktest/Recorder.h"

#include <algorithm>

namespace walktest {

// Feeds poll readings to the walk test and passes its events to the sink. Nuisances go out at
// once, while a finished crossing waits in its zone's queue until kPlotContext further readings
// have arrived, so that its plot has both sides. Flush empties the queues when the test ends.
std::vector<Sample> CrossingSamples(const WalkTest& test, const Crossing& crossing,
                                    size_t context) {
    const auto& history = test.History(crossing.zone);
    if (history.empty()) return {};
    // Unsigned subtraction would wrap: with firstSample 2 and context 4 the range starts at 0.
    const size_t first = crossing.firstSample > context ? crossing.firstSample - context : 0;
    const size_t last = std::min(history.size() - 1, crossing.lastSample + context);
    return {history.begin() + static_cast<long>(first),
            history.begin() + static_cast<long>(last) + 1};
}

void Recorder::ZoneGroup(int g, const std::array<uint8_t, 4>& level,
                         const std::array<uint8_t, 4>& alarm) {
    if (g < 0 || g > 2) return;
    const int64_t now = clock_();
    for (int k = 0; k < 4; ++k) {
        const int zone = 4 * g + k;
        // Feed returns crossings but not nuisances, so a grown list is the sign of a new one.
        const size_t nuisancesBefore = test_.Nuisances().size();
        const std::optional<Crossing> done = test_.Feed(zone, {now, level[k], alarm[k] != 0});
        if (sink_ == nullptr) continue;
        if (test_.Nuisances().size() > nuisancesBefore)
            sink_->NuisanceSeen(test_.Nuisances().back());
        auto& waiting = waiting_[zone];
        for (Waiting& w : waiting)
            ++w.readingsAfter;
        // Queued after the counting loop, so the reading that closed the crossing isn't counted as
        // one after it.
        if (done) waiting.push_back({*done, 0});
        // The front entry is the oldest and has the highest count, so crossings leave in the order
        // they finished.
        while (!waiting.empty() && waiting.front().readingsAfter >= kPlotContext) {
            const Crossing c = waiting.front().crossing;
            waiting.erase(waiting.begin());
            sink_->Crossed(c, CrossingSamples(test_, c), test_.Wanted());
        }
    }
}

} // namespace walktest

namespace walktest {

// These crossings go out with fewer readings after them, as CrossingSamples stops at the end of
// the history.
void Recorder::Flush() {
    for (auto& waiting : waiting_) {
        for (const Waiting& w : waiting)
            if (sink_ != nullptr)
                sink_->Crossed(w.crossing, CrossingSamples(test_, w.crossing), test_.Wanted());
        waiting.clear();
    }
}

} // namespace walktest
