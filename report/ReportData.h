// What a commissioning report holds, gathered by its caller (the window or the companion).
#pragma once

#include "walktest/WalkTest.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace report {

// One journal event as the report lists it.
struct EventLine {
    int64_t utcMs = 0;
    std::string kind;
    std::string text;
};

// The crossing drawn for a zone: its readings with some before and after, and where it was.
struct CrossingPlot {
    std::vector<walktest::Sample> samples;
    int threshold = 0;
    int64_t startMs = 0;
    int64_t endMs = 0;
    int peak = 0;
};

struct ReportData {
    std::string site;
    std::string location;
    std::string technician;
    int64_t madeUtcMs = 0;

    int type = 0;
    std::string model;
    int address = 0;
    std::string port; // "COM3"
    int bitRate = 1200;

    std::array<int, 12> sensitivity{};
    std::array<bool, 12> enabled{};
    std::optional<std::array<int, 12>> thresholds; // empty when they could not be read

    // The walk test, when there was one.
    bool walkTest = false;
    int crossingsWanted = walktest::kDefaultCrossings;
    std::array<walktest::ZoneSummary, 12> walk{};
    std::array<std::optional<CrossingPlot>, 12> plots{};
    std::vector<walktest::Nuisance> nuisances;

    int64_t journalSinceUtcMs = 0; // the connect
    std::vector<EventLine> journal;

    std::string backupPath; // the .json beside the PDF
    std::string backupText; // its content, printed on the last page
};

// The backup's name for a report: the PDF's name with ".json" in place of ".pdf" (added when the
// name has no ".pdf").
std::string BackupPathFor(const std::string& pdfPath);

// The plot of a zone's weakest crossing in a finished walk test: its readings and contextBefore /
// contextAfter readings either side. Empty when the zone has no crossing.
std::optional<CrossingPlot> WeakestCrossingPlot(const walktest::WalkTest& test, int zone,
                                                size_t context = 4);

// The walk-test part of a report from a finished walk test.
void FillWalkTest(ReportData& data, const walktest::WalkTest& test);

} // namespace report
