// Control channel of the simulated bus: text commands from stdin or a script, and their parsing.
#pragma once

#include "sim/SimLine.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct SimControlResult {
    bool ok = true;
    bool quit = false;
    std::string output; // text to print, each line ending in a newline; may be empty
};

// Runs one command line:
//   fault ADDR NAME on|off [VALUE]  (VALUE: gap in ms for slow, byte count for noise)
//   fault ADDR clear
//   level ADDR ZONE VALUE|auto      alarm ADDR ZONE on|off
//   walk ADDR ZONES PEAK [COUNT [HOLD_MS [GAP_MS]]]    sensitivity ADDR ZONE VALUE
//   state ADDR normal|alarm|third|auto
//   delay-writes ADDR MS    hold-writes ADDR on|off    release
//   turnaround MS    unplug    replug    random-faults on|off
//   log    clear-log    status    help    quit
// Empty lines and lines starting with '#' do nothing.
SimControlResult SimRunCommand(SimLine& line, const std::string& text);

std::string SimControlHelp();
std::string SimFormatLog(const std::vector<SimLogEntry>& log);
std::string SimFormatStatus(SimLine& line);

struct SimScriptStep {
    double atMs = 0; // from the start of the run
    std::string command;
    int lineNumber = 0;
};

// A script holds one command per line, optionally prefixed "at <ms>"; a line without it runs
// together with the line before. Steps come back ordered by time, ties in file order.
bool SimParseScript(std::istream& in, std::vector<SimScriptStep>& steps, std::string* error);

// "ADDR:TYPE" or "ADDR:TYPE:normalE" (normal state answered with a long 'E' reply).
std::optional<SimDetectorConfig> SimParseDetector(const std::string& text);

} // namespace sim
