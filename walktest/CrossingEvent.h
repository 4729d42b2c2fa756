// A walk-test crossing as a journal event's details (JSON text), and back.
#pragma once

#include "walktest/WalkTest.h"

#include <optional>
#include <string>
#include <vector>

namespace walktest {

// A walk test's events are zone alarms in the journal whose details carry "walkTest" with one of
// these values.
constexpr const char* kCrossingMark = "crossing";
constexpr const char* kNuisanceMark = "nuisance";

struct CrossingEvent {
    Crossing crossing;
    std::vector<Sample> samples; // its readings with some either side
    int wanted = kDefaultCrossings;
};

std::string CrossingDetails(const Crossing& crossing, const std::vector<Sample>& samples,
                            int wanted);
std::optional<CrossingEvent> ParseCrossingDetails(const std::string& details);
std::string NuisanceDetails(const Nuisance& nuisance);

// A walk test rebuilt from journalled crossings (in time order): each crossing's readings are fed
// again, so the summaries and plots come out as the test had them. zones gives enabled flags and
// thresholds; the crossings wanted is that of the latest event (or kDefaultCrossings).
WalkTest RebuildWalkTest(const std::array<ZoneSetup, kZones>& zones,
                         const std::vector<CrossingEvent>& events);

} // namespace walktest
