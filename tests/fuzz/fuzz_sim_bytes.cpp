// Fuzz target: arbitrary bytes arriving at the simulated bus from the line, in chunks and at bit
// rates the input chooses. Every reply is a whole frame or the noise before one, every request
// logged is a frame with a good checksum, and every detector stays within its ranges.
#include "FuzzCheck.h"

#include "sim/SimEngine.h"

#include <cstdint>
#include <vector>

using namespace sim;

namespace {

SimDetectorConfig At(int address, int type, int baudCode) {
    SimDetectorConfig c;
    c.address = address;
    c.typeCode = type;
    c.baudCode = baudCode;
    return c;
}

constexpr int kRates[] = {1200, 2400, 4800, 9600, 19200, 115200, 300};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SimBus bus({At(1, 7, 0), At(2, 38, 0), At(5, 8, 3)});
    if (size > 0 && (data[0] & 1)) bus.SetRandomFaults(true, data[0], 3);
    double now = 0;
    size_t at = size > 0 ? 1 : 0;
    while (at < size) {
        // A control byte: how many bytes come next, and at which rate.
        const uint8_t control = data[at++];
        const size_t length = std::min<size_t>(size - at, 1 + control % 24);
        const int rate = kRates[(control >> 5) % 7];
        now += 1 + control % 50;
        const std::vector<SimReply> replies = bus.OnBytes(data + at, length, now, rate);
        at += length;
        for (const SimReply& r : replies) {
            Check(!r.bytes.empty());
            Check(r.bytes.size() <= size_t(kSimMaxNoiseBytes) + 8);
            Check(r.delayMs >= 0 && r.byteGapMs >= 0);
        }
    }
    for (const SimLogEntry& e : bus.Log()) {
        if (e.kind != SimLogEntry::Kind::Request) continue;
        Check(e.bytes.size() == 3 || e.bytes.size() == 8);
        Check(SimCrc8(e.bytes.data(), e.bytes.size() - 1) == e.bytes.back());
    }
    for (size_t i = 0; i < bus.DetectorCount(); ++i) {
        const SimDetector& d = bus.Detector(i);
        Check(d.address >= 0 && d.address <= 255);
        for (const SimZone& z : d.zones) {
            Check(z.level >= 0 && z.level <= 127);
            Check(z.sensitivity >= 0 && z.sensitivity <= 127);
            Check(z.savedSensitivity >= 0 && z.savedSensitivity <= 127);
        }
    }
    return 0;
}
