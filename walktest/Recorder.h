// Feeds a walk test from the poll pass's zone-group readings and hands each finished crossing
// and each nuisance alarm to whoever keeps the record (the journal).
#pragma once

#include "walktest/WalkTest.h"

#include <array>
#include <cstdint>
#include <functional>

namespace walktest {

// Where a walk test's events go; the journal implements it.
class EventSink {
public:
    virtual ~EventSink() = default;
    // A crossing finished; samples are its readings with a few before and after, for its plot.
    virtual void Crossed(const Crossing& crossing, const std::vector<Sample>& samples,
                         int wanted) = 0;
    // A zone went active while the test was paused.
    virtual void NuisanceSeen(const Nuisance& nuisance) = 0;
};

// Readings either side of a crossing that go with it.
constexpr size_t kPlotContext = 4;

// The crossing's samples with kPlotContext readings either side, as far as the history has them.
std::vector<Sample> CrossingSamples(const WalkTest& test, const Crossing& crossing,
                                    size_t context = kPlotContext);

class Recorder {
public:
    // clock gives the time of a reading (UTC ms in the program, a test's own in tests).
    Recorder(WalkTest& test, EventSink* sink, std::function<int64_t()> clock)
        : test_(test), sink_(sink), clock_(std::move(clock)) {}

    // The four zones of group g (0..2) as a poll pass read them.
    void ZoneGroup(int g, const std::array<uint8_t, 4>& level, const std::array<uint8_t, 4>& alarm);
    // Hands on the crossings still waiting for readings after them (the test ends).
    void Flush();

private:
    WalkTest& test_;
    EventSink* sink_;
    std::function<int64_t()> clock_;
    // A crossing's last context readings come after it ended; it is handed on once they are in.
    struct Waiting {
        Crossing crossing;
        size_t readingsAfter = 0;
    };
    std::array<std::vector<Waiting>, kZones> waiting_;
};

} // namespace walktest
