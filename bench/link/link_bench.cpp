// Prints how long one identify and one 8-byte read exchange take against the wire time of their
// bytes (mean, p99, worst), with the CPU time and context switches of the exchanging thread, at
// 1200, 9600 and 19200 bit/s on the simulated bus, and the companion's memory.
#include "bench/common/ProcStatus.h"
#include "link/Dev.h"
#include "link/Frame.h"
#include "link/PortMap.h"
#include "sim/SimLine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using buslink::KELDComPort;
using buslink::KELDMBDevice;
using buslink::kSubLevels;
using buslink::PortSettings;
using buslink::SetPortName;

namespace {

using Clock = std::chrono::steady_clock;

// Ten bit times a byte: 11 bytes at 1200 bit/s take 91.67 ms, 16 bytes 133.33 ms.
double wireMs(int bytes, int bitRate) {
    return bytes * 10.0 * 1000.0 / bitRate;
}

struct Figure {
    double meanMs = 0;
    double p99Ms = 0;
    double worstMs = 0;
    double cpuUs = 0;    // user + system time of this thread per exchange
    double switches = 0; // voluntary + involuntary context switches per exchange
    int failures = 0;
};

// Running totals since the thread began, so a figure comes from the difference of two.
struct ThreadUsage {
    double cpuUs;
    long switches;
};

// The calling thread's own usage: the simulated bus serves from a thread of its own.
ThreadUsage threadUsage() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    // Seconds are scaled to microseconds before the parts are added: 1 s and 250 us give 1000250.
    const long micros = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000L + u.ru_utime.tv_usec +
                        u.ru_stime.tv_usec;
    return {static_cast<double>(micros), u.ru_nvcsw + u.ru_nivcsw};
}

// exchange returns 0 on success and must do its work on the calling thread, or its CPU time goes
// uncounted. Failed exchanges stay in the times, so a timeout raises the mean as well as failures.
// rounds must be above 0.
template <typename Exchange> Figure measure(int rounds, Exchange exchange) {
    Figure f;
    std::vector<double> times;
    const ThreadUsage before = threadUsage();
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        if (exchange() != 0) ++f.failures;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // Taken before the sum and the sort, so their CPU time is not charged to the exchanges.
    const ThreadUsage after = threadUsage();
    f.cpuUs = (after.cpuUs - before.cpuUs) / rounds;
    f.switches = static_cast<double>(after.switches - before.switches) / rounds;
    double total = 0;
    for (double ms : times)
        total += ms;
    f.meanMs = total / rounds;
    std::sort(times.begin(), times.end());
    // The smallest time that at least 99 % of the exchanges kept to.
    f.p99Ms = times[(times.size() * 99 + 99) / 100 - 1];
    f.worstMs = times.back();
    return f;
}

// Runs `vemra-cli levels --count 0` against the bus and samples its resident memory.
void companionMemory(int comNumber) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        // Keeps the companion's level output out of the printed table.
        dup2(null, 1);
        std::string port = std::to_string(comNumber);
        execl(VEMRA_CLI_PATH, "vemra-cli", "levels", "--port", port.c_str(), "--address", "1",
              "--count", "0", static_cast<char*>(nullptr));
        // Reached when execl fails. _exit skips the exit handlers and the stdio buffers copied
        // from the parent, whose text could otherwise come out twice.
        _exit(127);
    }
    // In first, -1 marks that no sample has been taken.
    long first = -1, peak = 0, last = 0;
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        long kb = ResidentKb(pid);
        // A negative figure ends the sampling early; the figures so far are still printed.
        if (kb < 0) break;
        if (first < 0) first = kb;
        peak = std::max(peak, kb);
        last = kb;
    }
    kill(pid, SIGTERM);
    int status = 0;
    // Collects the child, which would otherwise stay a zombie until this program ends.
    waitpid(pid, &status, 0);
    std::printf("companion polling levels for 6 s: RSS first %ld kB, last %ld kB, peak %ld kB\n",
                first, last, peak);
}

} // namespace

int main() {
    char folder[] = "/tmp/vemra-link-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("VEMRA_PORT_MAP", folder, 1);
    std::ofstream(std::string(folder) + "/exclusive").put('\n');

    std::printf("%-6s %-9s %8s %8s %6s %6s %6s %7s %6s %8s\n", "bit/s", "exchange", "wire ms",
                "mean ms", "mean", "p99", "worst", "CPU us", "csw", "failures");
    bool allWithinGoal = true;
    // Fewer rounds at low speed keep the run short: 100 reads at 1200 bit/s need 13.3 s of wire
    // time, 500 at 19200 need 4.2 s.
    const struct {
        int code;
        int rate;
        int rounds;
    } speeds[] = {{0, 1200, 100}, {3, 9600, 300}, {4, 19200, 500}};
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
        KELDComPort port;
        PortSettings settings;
        // The number must match the 4 given to the SimLine, and the baud code that of its
        // detector.
        SetPortName(4, settings);
        settings.baudCode = speed.code;
        settings.timeoutMs = 600;
        if (port.Open(settings) != 0) {
            std::fprintf(stderr, "cannot open the simulated line\n");
            return 1;
        }
        KELDMBDevice device(1, &port);
        std::array<uint8_t, 8> buffer;
        device.Identify(1, buffer); // warm-up: first exchange after open

        Figure identify = measure(speed.rounds, [&] { return device.Identify(1, buffer); });
        Figure levels =
            measure(speed.rounds, [&] { return device.ReadLevels(1, kSubLevels, buffer); });
        double identifyWire = wireMs(3 + 8, speed.rate);
        double levelsWire = wireMs(8 + 8, speed.rate);
        for (auto [name, figure, wire] : {std::tuple{"identify", identify, identifyWire},
                                          std::tuple{"read 8", levels, levelsWire}}) {
            double ratio = figure.meanMs / wire;
            // One miss at one speed keeps the flag false for the rest of the run. Identify at 9600
            // bit/s has 11.46 ms of wire time, so its mean may reach 12.60 ms.
            allWithinGoal = allWithinGoal && ratio <= 1.10 && figure.failures == 0;
            std::printf("%-6d %-9s %8.2f %8.2f %6.3f %6.3f %6.3f %7.1f %6.2f %8d\n", speed.rate,
                        name, wire, figure.meanMs, ratio, figure.p99Ms / wire,
                        figure.worstMs / wire, figure.cpuUs, figure.switches, figure.failures);
        }
        // The port closes before the line it is connected to stops.
        port.Close();
        line.Stop();
    }
    std::printf("mean, p99 and worst are over the wire time; CPU and context switches are the\n"
                "exchanging thread's per exchange\n");
    std::printf("goal (mean ratio <= 1.10 at every speed, no failures): %s\n",
                allWithinGoal ? "met" : "NOT met");

    {
        sim::SimDetectorConfig detector;
        sim::SimLine line({detector}, {4, folder, 0});
        // A line that does not start skips the memory figure without changing the exit code.
        if (line.Start()) companionMemory(4);
    }
    std::string cleanup = std::string("rm -rf '") + folder + "'";
    // The exit code tells whether the folder was removed; a missed goal shows in the text alone.
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
