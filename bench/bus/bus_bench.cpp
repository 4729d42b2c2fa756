// The whole bus: each detector's refresh period under the bus scheduler with 1, 4 and 8 detectors
// at 1200 and 19200 bit/s, against the wire floor of N passes; the same with one detector silent;
// the automatic search over 1, 2 and 4 ports at once; and what the duplicate check costs.
#include "core/BusLine.h"
#include "link/PortMap.h"
#include "monitor/BusScheduler.h"
#include "search/BusSearch.h"
#include "sim/SimLine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes of one detector's turn: the state query and its short reply, three level reads of eight
// bytes each way; the pass of the single-detector thread reads the same.
constexpr int kTurnBytes = (3 + 3) + 3 * (8 + 8);
constexpr double kPassPauseMs = 20;

double FloorMs(int n, int bitRate) {
    return n * (kTurnBytes * 10 * 1000.0 / bitRate + kPassPauseMs);
}

// When each detector's readings came.
class Periods : public monitor::BusObserver {
public:
    void Identified(int, int) override {}
    void Reading(const monitor::DetectorReading& r) override {
        const std::lock_guard<std::mutex> guard(mutex);
        times[r.address].push_back(Clock::now());
    }
    void OnlineChanged(int, bool) override {}

    // Mean period of the given detectors between from and to (each detector's first and last
    // reading in the span, averaged over detectors).
    double MeanMs(const std::vector<int>& addresses, Clock::time_point from, Clock::time_point to) {
        const std::lock_guard<std::mutex> guard(mutex);
        double sum = 0;
        int counted = 0;
        for (int a : addresses) {
            std::vector<Clock::time_point> in;
            for (Clock::time_point t : times[a])
                if (t >= from && t <= to) in.push_back(t);
            if (in.size() < 2) continue;
            sum += std::chrono::duration<double, std::milli>(in.back() - in.front()).count() /
                   static_cast<double>(in.size() - 1);
            ++counted;
        }
        return counted ? sum / counted : 0;
    }

private:
    std::mutex mutex;
    std::map<int, std::vector<Clock::time_point>> times;
};

struct PeriodResult {
    double meanMs = 0;
    double steadyMs = 0; // silent runs: after the silent one's retries reached their longest
};

PeriodResult RunScheduler(const std::string& folder, int n, int baudCode, bool oneSilent,
                          double seconds) {
    std::vector<sim::SimDetectorConfig> configs;
    std::vector<monitor::BusDetector> detectors;
    std::vector<int> answering;
    for (int i = 0; i < n; ++i) {
        sim::SimDetectorConfig c;
        c.address = i + 1;
        c.typeCode = 7;
        c.baudCode = baudCode;
        configs.push_back(c);
        detectors.push_back({c.address, 7});
        if (!(oneSilent && i == n - 1)) answering.push_back(c.address);
    }
    sim::SimLine line(configs, {6, folder, 0});
    std::string error;
    if (!line.Start(&error)) {
        std::fprintf(stderr, "bus: %s\n", error.c_str());
        std::exit(1);
    }
    // The silent one has answered the scan and falls silent before the first turn.
    if (oneSilent) line.SetFault(n, sim::SimFault::Silent, true);
    core::BusLine bus;
    bus.Settings() = search::SearchPortSettings(6);
    bus.Settings().baudCode = baudCode;
    if (bus.Open() != 0) {
        std::fprintf(stderr, "bus: the port does not open\n");
        std::exit(1);
    }
    Periods periods;
    monitor::BusScheduler scheduler(bus, detectors, periods);
    const Clock::time_point start = Clock::now();
    scheduler.Start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const Clock::time_point end = Clock::now();
    scheduler.Stop();
    PeriodResult r;
    r.meanMs = periods.MeanMs(answering, start, end);
    // 1 + 2 + 4 + 8 + 16 s of retries, and the 30 s one begins.
    r.steadyMs = periods.MeanMs(answering, start + std::chrono::seconds(32), end);
    return r;
}

// The automatic search's plan over k ports, each with two detectors; the time until every port is
// done.
double RunSearch(const std::string& folder, int ports, bool duplicateCheck, int* extraReads,
                 double* extraMs) {
    std::vector<std::unique_ptr<sim::SimLine>> lines;
    std::vector<buslink::PortSettings> settings;
    for (int p = 0; p < ports; ++p) {
        sim::SimDetectorConfig a, b;
        a.address = 1;
        b.address = 9;
        b.typeCode = 24;
        lines.push_back(std::make_unique<sim::SimLine>(std::vector<sim::SimDetectorConfig>{a, b},
                                                       sim::SimLineConfig{10 + p, folder, 0}));
        std::string error;
        if (!lines.back()->Start(&error)) {
            std::fprintf(stderr, "bus: %s\n", error.c_str());
            std::exit(1);
        }
        settings.push_back(search::SearchPortSettings(10 + p));
    }
    search::ParallelSearch searching(settings, search::SearchPlan(0), duplicateCheck);
    const Clock::time_point start = Clock::now();
    searching.Start();
    searching.Join();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (extraReads) *extraReads = searching.Results()[0].extraReads;
    if (extraMs) *extraMs = static_cast<double>(searching.Results()[0].extraTime.count());
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    // --quick: shorter runs, for a look at the figures rather than their last digit.
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    char folder[] = "/tmp/vemra-bus-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("VEMRA_PORT_MAP", folder, 1);
    std::FILE* exclusive = std::fopen((std::string(folder) + "/exclusive").c_str(), "w");
    if (exclusive) std::fclose(exclusive);

    std::printf(
        "Refresh period of each detector under the bus scheduler, against the wire floor\n"
        "of N passes (state and three level reads each, 20 ms pause included); goal: mean\n"
        "ratio <= 1.10. With one of the N silent: the N-1 others' mean period over the whole\n"
        "run and from 32 s on (once the silent one is retried every 30 s), against N and\n"
        "against N-1 detectors that all answer; goal: at most 10 %% longer.\n\n");
    std::printf("%-6s %3s %9s %10s %6s | %10s %10s %8s %8s %8s\n", "bit/s", "N", "floor ms",
                "period ms", "ratio", "silent ms", "steady ms", "vs N", "vs N-1", "steady");
    const double normalSeconds = quick ? 4 : 10;
    const double silentSeconds = quick ? 40 : 70;
    for (int baudCode : {0, 4}) {
        const int bitRate = buslink::BaudRateOfCode(baudCode);
        for (int n : {1, 4, 8}) {
            const PeriodResult all = RunScheduler(folder, n, baudCode, false, normalSeconds);
            const double floor = FloorMs(n, bitRate);
            std::printf("%-6d %3d %9.1f %10.1f %6.2f |", bitRate, n, floor, all.meanMs,
                        all.meanMs / floor);
            if (n > 1) {
                const PeriodResult fewer =
                    RunScheduler(folder, n - 1, baudCode, false, normalSeconds);
                const PeriodResult silent = RunScheduler(folder, n, baudCode, true, silentSeconds);
                std::printf(" %10.1f %10.1f %+7.1f%% %+7.1f%% %+7.1f%%", silent.meanMs,
                            silent.steadyMs, 100 * (silent.meanMs / all.meanMs - 1),
                            100 * (silent.meanMs / fewer.meanMs - 1),
                            100 * (silent.steadyMs / fewer.meanMs - 1));
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }

    std::printf("\nAutomatic search (1200 bit/s, 600 ms time-out, 32 numbers, two detectors per\n"
                "port), every port at once; goal: 4 ports <= 1.2 x one port.\n\n");
    std::printf("%6s %12s %8s\n", "ports", "time ms", "x one");
    double one = 0;
    for (int ports : {1, 2, 4}) {
        const double ms = RunSearch(folder, ports, true, nullptr, nullptr);
        if (ports == 1) one = ms;
        std::printf("%6d %12.0f %8.2f\n", ports, ms, ms / one);
        std::fflush(stdout);
    }
    int reads = 0;
    double readsMs = 0;
    const double with = RunSearch(folder, 1, true, &reads, &readsMs);
    const double without = RunSearch(folder, 1, false, nullptr, nullptr);
    std::printf("\nDuplicate check on one port: %d extra level reads, %.0f ms of them; the search "
                "took %.0f ms with it, %.0f ms without (+%.1f %%).\n",
                reads, readsMs, with, without, 100 * (with / without - 1));
    std::remove((std::string(folder) + "/exclusive").c_str());
    rmdir(folder);
    return 0;
}
