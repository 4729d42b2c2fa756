// Reading a detector without changing it, and comparing what it holds with a backup file.
#pragma once

#include "cli/Backup.h"
#include "cli/Json.h"
#include "link/Dev.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// What a read-only look at a detector gives: identification, state and the command 2 reads.
struct DetectorReading {
    BackupData config;        // type, logic number, sensitivities and enable flags
    std::optional<int> state; // 0 normal, 1 alarm, 2 third state; empty when not understood
    std::optional<std::array<int, 12>> thresholds; // when the detector answers their read
};

// Identifies the detector, asks its state and reads sensitivities, enable flags and thresholds
// with command 2 only, so nothing on the detector changes (no mode byte, no settings mode).
// pause runs between two exchanges; a failed read is repeated once after it. False with the
// failure when the identification, a sensitivity group or the enable flags could not be read.
bool ReadDetectorReadOnly(buslink::KELDMBDevice& device, int address, DetectorReading& reading,
                          buslink::ExchangeFailure& failure, const std::function<void()>& pause);

// One value the detector holds otherwise than the file. zone is 1..12, 0 for the detector itself.
struct Difference {
    int zone = 0;
    std::string field; // "type", "sensitivity", "enabled"
    cli::Json file;
    cli::Json detector;
    std::string Text() const; // "zone 4 sensitivity: file 64, detector 80"
};

// Type, the twelve sensitivities and the twelve enable flags, in this order; the logic number is
// not compared, since a file may be verified against the detector it was restored onto.
std::vector<Difference> CompareWithFile(const BackupData& file, const BackupData& detector);

} // namespace cli
