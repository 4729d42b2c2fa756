// Fuzz target: arbitrary text through the simulator's control commands, its script reader and its
// detector option, on a bus that is never started. Nothing may go wrong, and whatever a command
// did, every detector stays within its ranges.
#include "FuzzCheck.h"

#include "sim/SimControl.h"

#include <cstdint>
#include <sstream>
#include <string>

using namespace sim;

namespace {

SimDetectorConfig At(int address) {
    SimDetectorConfig c;
    c.address = address;
    c.typeCode = 7;
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A map folder that cannot exist, so a replug never registers anything.
    SimLine line({At(1), At(2)}, SimLineConfig{5, "/dev/null/vemra-map", 0});

    std::istringstream script(text);
    std::vector<SimScriptStep> steps;
    std::string error;
    if (SimParseScript(script, steps, &error)) {
        for (size_t i = 1; i < steps.size(); ++i)
            Check(steps[i - 1].atMs <= steps[i].atMs);
        for (const SimScriptStep& step : steps) {
            Check(step.atMs >= 0);
            const SimControlResult r = SimRunCommand(line, step.command);
            Check(r.ok || r.output.rfind("error: ", 0) == 0);
        }
    }
    std::istringstream lines(text);
    for (std::string command; std::getline(lines, command);) {
        const SimControlResult r = SimRunCommand(line, command);
        Check(r.ok || r.output.rfind("error: ", 0) == 0);
        if (const std::optional<SimDetectorConfig> d = SimParseDetector(command))
            Check(d->address >= 0 && d->address <= 31 && d->typeCode >= 0 && d->typeCode <= 255);
    }
    line.WithBus([](SimBus& bus) {
        for (size_t i = 0; i < bus.DetectorCount(); ++i) {
            const SimDetector& d = bus.Detector(i);
            Check(d.faults.noiseBytes >= 0 && d.faults.noiseBytes <= kSimMaxNoiseBytes);
            Check(d.faults.slowGapMs >= 0 && d.faults.slowGapMs <= kSimMaxGapMs);
            for (const SimZone& z : d.zones)
                Check(z.level >= 0 && z.level <= 127);
        }
        Check(bus.Log().size() <= kSimLogCapacity);
        return 0;
    });
    return 0;
}
