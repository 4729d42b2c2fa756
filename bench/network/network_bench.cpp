// Prints how long an identify and an 8-byte read take against the wire time of their bytes, on
// the simulated bus's pseudo-terminal directly and through ser2net over RFC 2217 on loopback, side
// by side, at 1200 and 19200 bit/s.
#include "link/Dev.h"
#include "link/Frame.h"
#include "link/PortMap.h"
#include "sim/SimLine.h"
#include "support/Ser2net.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

using buslink::KELDComPort;
using buslink::KELDMBDevice;
using buslink::PortSettings;

namespace {

using Clock = std::chrono::steady_clock;

// Ten bit times a byte, so 16 bytes at 19200 bit/s take 8.33 ms.
double WireMs(int bytes, int bitRate) {
    return bytes * 10.0 * 1000.0 / bitRate;
}

struct Figure {
    double meanMs = 0;
    double p99Ms = 0;
    int failures = 0;
};

// Times the given number of calls of exchange, which returns 0 on success. A failed call is
// counted and its time kept, so the mean covers all rounds; rounds must be above 0.
template <typename Exchange> Figure Measure(int rounds, Exchange exchange) {
    Figure f;
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (exchange() != 0) ++f.failures;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    double total = 0;
    for (const double ms : times)
        total += ms;
    f.meanMs = total / rounds;
    std::sort(times.begin(), times.end());
    // With 40 rounds (3960 + 99) / 100 - 1 is 39, the worst time itself; with 400 it is 395, which
    // leaves four above it.
    f.p99Ms = times[(times.size() * 99 + 99) / 100 - 1];
    return f;
}

// What MeasurePort fills for one way to the bus; Run keeps one for the pseudo-terminal and one for
// ser2net.
struct Pair {
    Figure identify;
    Figure levels;
    double roundTripMs = 0;
};

// Both exchanges on a port opened by name.
bool MeasurePort(const char* name, int baudCode, int rounds, Pair& out) {
    KELDComPort port;
    PortSettings settings;
    settings.name = name;
    settings.baudCode = baudCode;
    settings.timeoutMs = 600;
    // name may be a device path or a ser2net address; on failure the cause is printed and out
    // stays untouched.
    if (port.Open(settings) != 0) {
        std::fprintf(stderr, "%s: %s\n", name, buslink::OpenFailureText(port.LastOpenFailure()));
        return false;
    }
    out.roundTripMs = std::chrono::duration<double, std::milli>(port.RoundTrip()).count();
    KELDMBDevice device(1, &port);
    std::array<uint8_t, 8> buffer{};
    device.Identify(1, buffer); // warm-up: the first exchange after the open
    out.identify = Measure(rounds, [&] { return device.Identify(1, buffer); });
    out.levels = Measure(rounds, [&] { return device.ReadLevels(1, buslink::kSubLevels, buffer); });
    // Releases the device, which ser2net is given next after the direct measurement.
    port.Close();
    return true;
}

int Run() {
    // Checked first, before a folder or a bus exists that would need cleaning up.
    if (!testnet::Ser2netInstalled()) {
        std::fprintf(stderr, "ser2net is not installed\n");
        return 1;
    }
    char folder[] = "/tmp/vemra-network-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("VEMRA_PORT_MAP", folder, 1);
    std::ofstream(std::string(folder) + "/exclusive").put('\n');

    std::printf("%-6s %-9s %8s | %9s %7s | %9s %7s %7s | %9s\n", "bit/s", "exchange", "wire ms",
                "pty ms", "ratio", "rfc2217", "ratio", "p99", "net/pty");
    bool withinGoal = true;
    // Both ways are measured at each speed, so 40 rounds at 1200 bit/s already need about 18 s of
    // wire time.
    const struct {
        int code;
        int rate;
        int rounds;
    } speeds[] = {{0, 1200, 40}, {4, 19200, 400}};
    for (const auto& speed : speeds) {
        sim::SimDetectorConfig detector;
        detector.address = 1;
        detector.typeCode = 7;
        detector.baudCode = speed.code;
        sim::SimLine line({detector}, {4, folder, 0});
        std::string error;
        if (!line.Start(&error)) {
            std::fprintf(stderr, "simulated bus: %s\n", error.c_str());
            return 1;
        }
        const std::string device = line.SlavePath();
        Pair direct, network;
        // The direct way runs and closes before the server starts on the same device, so the two
        // do not share it.
        if (!MeasurePort(device.c_str(), speed.code, speed.rounds, direct)) return 1;
        testnet::Ser2net server(device);
        if (!server.Start(&error)) {
            std::fprintf(stderr, "ser2net: %s\n", error.c_str());
            return 1;
        }
        const std::string address = server.Address();
        if (!MeasurePort(address.c_str(), speed.code, speed.rounds, network)) return 1;
        // The server goes before the bus whose device it was given.
        server.Kill();
        line.Stop();

        const double identifyWire = WireMs(3 + 8, speed.rate);
        const double levelsWire = WireMs(8 + 8, speed.rate);
        for (const auto& [name, pty, net, wire] :
             {std::tuple{"identify", direct.identify, network.identify, identifyWire},
              std::tuple{"read 8", direct.levels, network.levels, levelsWire}}) {
            const double ratio = net.meanMs / wire;
            // The ratio limit applies to the network way alone, while a failure on either way
            // misses the goal. Read 8 at 19200 bit/s may average 8.75 ms.
            withinGoal = withinGoal && ratio <= 1.05 && net.failures == 0 && pty.failures == 0;
            // The last column compares the two ways directly, 1.000 meaning that ser2net adds
            // nothing to the mean.
            std::printf("%-6d %-9s %8.2f | %9.2f %7.3f | %9.2f %7.3f %7.3f | %9.3f\n", speed.rate,
                        name, wire, pty.meanMs, pty.meanMs / wire, net.meanMs, ratio,
                        net.p99Ms / wire, net.meanMs / pty.meanMs);
            if (net.failures + pty.failures > 0)
                std::printf("       failures: %d on the pty, %d through ser2net\n", pty.failures,
                            net.failures);
        }
        std::printf("       measured round trip through ser2net: %.3f ms\n", network.roundTripMs);
    }
    std::printf("ratios are the mean (p99) exchange time over the wire time of its bytes\n");
    std::printf("goal (RFC 2217 mean ratio <= 1.05 at both speeds, no failures): %s\n",
                withinGoal ? "met" : "NOT met");
    const std::string cleanup = std::string("rm -rf '") + folder + "'";
    // Exit code 0 means that the folder was removed, whether or not the goal was met.
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}

} // namespace

int main() {
    // Turns a standard exception from the measurement into a message and exit code 1 instead of a
    // terminated program.
    try {
        return Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "network_bench: %s\n", e.what());
        return 1;
    }
}
