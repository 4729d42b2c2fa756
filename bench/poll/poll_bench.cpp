// Poll pass period against its wire-time limit at three bit rates, and the tool's CPU and memory
// while it polls: the real poll thread and main window, the bus in a vemra-sim process.
#include "bench/poll/Harness.h"

#include "monitor/PollPass.h"

#include "link/Frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

using buslink::ExchangeObserver;
using buslink::ExchangeRecord;
using buslink::kCommandState;
using buslink::kShortFrameLength;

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
    return kPassBytes * 10 * 1000.0 / bitRate + monitor::kPollInterval;
}

// Every exchange of the poll thread, taken from the port's observer while armed. A pass starts
// with its state query, so the state queries' send times mark the passes.
class PassRecorder : public ExchangeObserver {
public:
    struct Exchange {
        double sentS, finishedS;
        size_t wireBytes;
        bool state;
    };

    void Arm() {
        std::lock_guard<std::mutex> guard(mutex_);
        exchanges_.clear();
        armed_ = true;
    }
    std::vector<Exchange> Disarm() {
        std::lock_guard<std::mutex> guard(mutex_);
        armed_ = false;
        return std::move(exchanges_);
    }
    size_t Passes() {
        std::lock_guard<std::mutex> guard(mutex_);
        return passes_;
    }
    void OnExchange(const ExchangeRecord& r) override {
        using namespace std::chrono;
        std::lock_guard<std::mutex> guard(mutex_);
        if (!armed_) return;
        const bool state = r.request.size() == kShortFrameLength && r.request[1] == kCommandState;
        if (state) ++passes_;
        exchanges_.push_back({duration<double>(r.sentAt.time_since_epoch()).count(),
                              duration<double>(r.finishedAt.time_since_epoch()).count(),
                              r.request.size() + r.reply.size(), state});
    }

private:
    std::mutex mutex_;
    bool armed_ = false;
    size_t passes_ = 0;
    std::vector<Exchange> exchanges_;
};

// One pass from its state query to the next one's: its period, and where its time beyond the
// limit went: the state query and the level reads over their bytes' wire time, the gaps between
// the exchanges of the pass (the display steps and synchronised calls), and the gap around the
// pause beyond the pause itself.
struct PassTime {
    double periodMs = 0, stateOverMs = 0, levelsOverMs = 0, innerGapsMs = 0, pauseGapOverMs = 0;
};

std::vector<PassTime> TimePasses(PassRecorder& recorder, int passes, int bitRate) {
    const size_t wanted = recorder.Passes() + passes + 1;
    recorder.Arm();
    // The UI thread keeps serving the passes' synchronised calls meanwhile.
    bench::PumpUntil([&] { return recorder.Passes() >= wanted; }, 600000);
    const std::vector<PassRecorder::Exchange> all = recorder.Disarm();
    std::vector<PassTime> out;
    const PassRecorder::Exchange* start = nullptr;
    const PassRecorder::Exchange* previous = nullptr;
    PassTime current;
    for (const auto& e : all) {
        if (e.state && start) {
            current.periodMs = (e.sentS - start->sentS) * 1000.0;
            current.pauseGapOverMs =
                (e.sentS - previous->finishedS) * 1000.0 - monitor::kPollInterval;
            out.push_back(current);
            current = {};
        } else if (previous && start) {
            current.innerGapsMs += (e.sentS - previous->finishedS) * 1000.0;
        }
        if (e.state) start = &e;
        previous = &e;
        if (!start) continue;
        const double overMs = (e.finishedS - e.sentS) * 1000.0 -
                              static_cast<double>(e.wireBytes) * 10 * 1000.0 / bitRate;
        (e.state ? current.stateOverMs : current.levelsOverMs) += overMs;
    }
    return out;
}

double Mean(const std::vector<double>& v) {
    double total = 0;
    for (double x : v)
        total += x;
    return v.empty() ? 0 : total / static_cast<double>(v.size());
}

// The smallest value that at least 99 % of the samples kept to.
double P99(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[(v.size() * 99 + 99) / 100 - 1];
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

    const Rate rates[] = {{0, 1200, 60}, {3, 9600, 250}, {4, 19200, 400}};
    std::printf("poll pass period against its limit (state 6 bytes + 3 x 16 level bytes at 10 bits "
                "a byte, + %d ms pause)\n",
                monitor::kPollInterval);
    std::printf(
        "the tool's own connect at 1200 bit/s, its speed change to the faster rates, its poll\n"
        "thread and main window (offscreen, %s); the bus in a vemra-sim process\n",
        shown ? "shown and painted" : "never shown");
    std::printf("%8s %9s %9s %9s %7s %7s %8s %9s %9s\n", "bit/s", "limit ms", "mean ms", "p99 ms",
                "mean", "p99", "passes", "CPU %", "RSS kB");
    int status = 0;
    bench::SimProcess sim(VEMRA_SIM_PATH, folder.PortMap(), kCom);
    if (!sim.Start(0, (folder.Path() / "sim.log").string())) {
        std::fprintf(stderr, "vemra-sim did not start\n");
        return 2;
    }
    PassRecorder recorder;
    bench::ToolProgram().line.Port().SetObserver(&recorder);
    if (!bench::SearchAndConnect(kCom)) {
        std::fprintf(stderr, "the connect did not start polling\n");
        return 2;
    }
    for (const Rate& r : rates) {
        if (r.baudCode != 0 && !bench::ChangeSpeed(r.baudCode)) {
            std::fprintf(stderr, "the speed change was not served\n");
            return 2;
        }
        monitor::TReqControlThread* thread = bench::ToolProgram().poller.Thread();
        // Settle: the first passes include the thread start, the reopen and the first paints.
        const long settled = thread->PassCount() + 3;
        bench::PumpUntil(
            [&] {
                return thread->PassCount() >= settled &&
                       bench::ToolProgram().session.ErrorCount() == 0;
            },
            20000);

        const std::vector<PassTime> timed = TimePasses(recorder, r.passes, r.bitRate);
        std::vector<double> periods, state, levels, inner, pause;
        for (const PassTime& p : timed) {
            periods.push_back(p.periodMs);
            state.push_back(p.stateOverMs);
            levels.push_back(p.levelsOverMs);
            inner.push_back(p.innerGapsMs);
            pause.push_back(p.pauseGapOverMs);
        }
        const double limit = LimitMs(r.bitRate);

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
        if (bench::ToolProgram().session.ErrorCount() != 0 || counted == 0) status = 1;

        std::printf("%8d %9.2f %9.2f %9.2f %7.3f %7.3f %8ld %9.2f %9ld\n", r.bitRate, limit,
                    Mean(periods), P99(periods), Mean(periods) / limit, P99(periods) / limit,
                    static_cast<long>(timed.size()) + counted, cpuShare, bench::ResidentKb());
        std::printf("         beyond the limit, mean (p99) ms: state query %.3f (%.3f), level "
                    "reads %.3f (%.3f), between the exchanges %.3f (%.3f), around the pause "
                    "%.3f (%.3f)\n",
                    Mean(state), P99(state), Mean(levels), P99(levels), Mean(inner), P99(inner),
                    Mean(pause), P99(pause));
        std::printf("         CPU by thread:%s\n", byThread.c_str());
    }
    bench::ToolProgram().poller.Stop();
    bench::ToolProgram().line.Port().SetObserver(nullptr);
    bench::ToolProgram().line.Port().Close();
    sim.Stop();
    std::printf("RSS at start %ld kB, peak %ld kB\n", startKb, bench::PeakResidentKb());
    std::printf("goals: ratio <= 1.10 at each rate, CPU < 3 %% of one core\n");
    if (status)
        std::printf("note: some passes failed (error count %d)\n",
                    bench::ToolProgram().session.ErrorCount());
    StopProgram(bench::ToolProgram());
    return status;
}
