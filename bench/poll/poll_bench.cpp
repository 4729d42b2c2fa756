// Poll pass period against its wire-time limit at three bit rates, and the tool's CPU and memory
// while it polls: the real poll thread and main window, the bus in a vemra-sim process.
#include "bench/poll/Harness.h"

#include "monitor/PollPass.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

struct Rate {
    int baudCode;
    int bitRate;
    int passes; // passes timed for the period
};

// Bytes of one healthy pass: the state query and its short 'D' reply, three level reads of eight
// bytes each way.
constexpr int kPassBytes = (3 + 3) + 3 * (8 + 8);

double LimitMs(int bitRate) {
    return kPassBytes * 10 * 1000.0 / bitRate + kPollInterval;
}

// Seconds at which the pass count was first seen at each value, read every 0.5 ms from a thread
// of its own, so the period's error is well under a millisecond over the whole window.
std::vector<double> TimePasses(TReqControlThread* thread, int passes) {
    std::vector<double> seen;
    std::atomic<bool> finished{false};
    std::thread sampler([&] {
        long last = thread->PassCount();
        while (static_cast<int>(seen.size()) <= passes) {
            const long now = thread->PassCount();
            if (now != last) {
                seen.push_back(bench::NowSeconds());
                last = now;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        finished = true;
    });
    // The UI thread keeps serving the passes' synchronised calls meanwhile.
    while (!finished.load())
        bench::Pump(20);
    sampler.join();
    return seen;
}

} // namespace

int main(int argc, char** argv) {
    double cpuSeconds = 10;
    bool shown = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cpu-seconds") == 0 && i + 1 < argc) {
            cpuSeconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--hidden") == 0) {
            shown = false; // the window is never shown, so nothing is painted
        } else {
            std::fprintf(stderr, "usage: poll_bench [--cpu-seconds S] [--hidden]\n");
            return 2;
        }
    }

    bench::ScratchFolder folder(VEMRA_RUNTIME_DIR);
    constexpr int kCom = 9;
    bench::StartTool(argc, argv, {}, shown);
    const long startKb = bench::ResidentKb();

    const Rate rates[] = {{0, 1200, 20}, {3, 9600, 100}, {4, 19200, 160}};
    std::printf("poll pass period against its limit (state 6 bytes + 3 x 16 level bytes at 10 bits "
                "a byte, + %d ms pause)\n",
                kPollInterval);
    std::printf(
        "the tool's own connect at 1200 bit/s, its speed change to the faster rates, its poll\n"
        "thread and main window (offscreen, %s); the bus in a vemra-sim process\n",
        shown ? "shown and painted" : "never shown");
    std::printf("%8s %10s %10s %7s %8s %9s %9s\n", "bit/s", "period ms", "limit ms", "ratio",
                "passes", "CPU %", "RSS kB");
    int status = 0;
    bench::SimProcess sim(VEMRA_SIM_PATH, folder.PortMap(), kCom);
    if (!sim.Start(0, (folder.Path() / "sim.log").string())) {
        std::fprintf(stderr, "vemra-sim did not start\n");
        return 2;
    }
    if (!bench::SearchAndConnect(kCom)) {
        std::fprintf(stderr, "the connect did not start polling\n");
        return 2;
    }
    for (const Rate& r : rates) {
        if (r.baudCode != 0 && !bench::ChangeSpeed(r.baudCode)) {
            std::fprintf(stderr, "the speed change was not served\n");
            return 2;
        }
        TReqControlThread* thread = pollThread.load();
        // Settle: the first passes include the thread start, the reopen and the first paints.
        const long settled = thread->PassCount() + 3;
        bench::PumpUntil([&] { return thread->PassCount() >= settled && errorCount.load() == 0; },
                         20000);

        const std::vector<double> seen = TimePasses(thread, r.passes);
        const double periodMs = (seen.back() - seen.front()) * 1000.0 / (seen.size() - 1);

        // The CPU window runs without the sampler thread.
        const auto threads0 = bench::ThreadCpuSeconds();
        const double cpu0 = bench::CpuSeconds(), wall0 = bench::NowSeconds();
        const long passes0 = thread->PassCount();
        bench::Pump(static_cast<int>(cpuSeconds * 1000));
        const double wall = bench::NowSeconds() - wall0;
        const double cpuShare = (bench::CpuSeconds() - cpu0) / wall * 100.0;
        std::string byThread;
        for (const auto& [name, seconds] : bench::ThreadCpuSeconds()) {
            const auto before = threads0.find(name);
            const double share =
                (seconds - (before == threads0.end() ? 0 : before->second)) / wall * 100.0;
            if (share >= 0.05) {
                char part[96];
                std::snprintf(part, sizeof part, "  %s %.2f%%", name.c_str(), share);
                byThread += part;
            }
        }
        const long counted = thread->PassCount() - passes0;
        if (errorCount.load() != 0 || counted == 0) status = 1;

        std::printf("%8d %10.2f %10.2f %7.3f %8ld %9.2f %9ld\n", r.bitRate, periodMs,
                    LimitMs(r.bitRate), periodMs / LimitMs(r.bitRate),
                    static_cast<long>(seen.size() - 1) + counted, cpuShare, bench::ResidentKb());
        std::printf("         CPU by thread:%s\n", byThread.c_str());
    }
    StopPollThread();
    comPort->Close();
    sim.Stop();
    std::printf("RSS at start %ld kB, peak %ld kB\n", startKb, bench::PeakResidentKb());
    std::printf("goals: ratio <= 1.10 at each rate, CPU < 3 %% of one core\n");
    if (status) std::printf("note: some passes failed (errorCount %d)\n", errorCount.load());
    StopProgram();
    return status;
}
