// Soak run: the tool polls a bus that injects every simulator fault at random and is unplugged and
// replugged at intervals; it counts lost-link episodes and recoveries and watches for hangs and
// memory growth. Not part of the test suite: `soak --minutes 10`.
#include "bench/poll/Harness.h"

#include "core/Language.h"
#include "monitor/PollPass.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

using namespace ui;

namespace {

constexpr TColor kNoLink = 10789024;
constexpr int kCom = 11;

// The real main window, counting what the poll thread shows through it. The error timer's
// restart hands the window itself to the new thread, so the counts follow every restart.
class SoakMain : public TfrmMain {
public:
    using TfrmMain::TfrmMain;
    long goodGroups = 0, lostGroups = 0, errorTimerStarts = 0;
    long recoveries = 0;      // lost look, then the next good group read
    long longRecoveries = 0;  // the same after at least one error-timer restart
    double lostSince = -1;    // when the current lost look began
    double longestOutage = 0; // seconds
    long restartsInOutage = 0;

    void UpdateZoneGroup(int g, const monitor::ZoneGroupLevels& levels) override {
        TfrmMain::UpdateZoneGroup(g, levels);
        ++goodGroups;
        if (lostSince >= 0 && Live()) {
            ++recoveries;
            if (restartsInOutage > 0) ++longRecoveries;
            longestOutage = std::max(longestOutage, bench::NowSeconds() - lostSince);
            lostSince = -1;
            restartsInOutage = 0;
        }
    }
    void ZoneGroupLost(int g, uint8_t offlineLevel) override {
        TfrmMain::ZoneGroupLost(g, offlineLevel);
        ++lostGroups;
        if (lostSince < 0) lostSince = bench::NowSeconds();
    }
    void StartErrorTimer() override {
        TfrmMain::StartErrorTimer();
        ++errorTimerStarts;
    }

    // No bar of any group is drawn in the no-link colour.
    bool Live() const {
        for (const TShape* bar : working.shZoneN)
            if (bar->BrushColor() == kNoLink) return false;
        return true;
    }
};

SoakMain* soakMain = nullptr;
std::atomic<double> uiHeartbeat{0};
std::atomic<double> lastPassProgress{0};
std::atomic<bool> watchdogFired{false};
std::atomic<pid_t> simPid{-1};

// What each descriptor of the process refers to, from /proc/self/fd (the listing's own one
// included, so the count is one high on both ends alike).
std::map<int, std::string> OpenFds() {
    std::map<int, std::string> fds;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code linkError;
        fds[std::atoi(it->path().filename().c_str())] =
            std::filesystem::read_symlink(it->path(), linkError).string();
    }
    return fds;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: soak [--minutes M] [--baud CODE] [--unplug-every S] [--unplug-for S]\n"
                 "  --minutes M       length of the run (default 10)\n"
                 "  --baud CODE       bus bit-rate code (default 3, 9600 bit/s)\n"
                 "  --unplug-every S  seconds between scripted unplugs (default 45); the\n"
                 "                    simulator's random mode also unplugs every 20-40 s\n"
                 "  --unplug-for S    length of a scripted unplug (default 3)\n");
}

} // namespace

int main(int argc, char** argv) {
    double minutes = 10, unplugEvery = 45, unplugFor = 3;
    int baudCode = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--minutes" && v)
            minutes = std::atof(argv[++i]);
        else if (a == "--baud" && v)
            baudCode = std::atoi(argv[++i]);
        else if (a == "--unplug-every" && v)
            unplugEvery = std::atof(argv[++i]);
        else if (a == "--unplug-for" && v)
            unplugFor = std::atof(argv[++i]);
        else {
            Usage();
            return 2;
        }
    }

    bench::ScratchFolder folder(VEMRA_RUNTIME_DIR);
    bench::StartTool(argc, argv, [] { return soakMain = new SoakMain(bench::ToolProgram()); });
    const long rssStart = bench::ResidentKb();

    bench::SimProcess sim(VEMRA_SIM_PATH, folder.PortMap(), kCom);
    const std::string simLog = (folder.Path() / "sim.log").string();
    if (!sim.Start(baudCode, simLog)) {
        std::fprintf(stderr, "soak: vemra-sim did not start\n");
        return 2;
    }
    simPid = sim.Pid();
    const int timeoutMs = baudCode == 0 ? 600 : 500;
    if (!bench::ConnectAndPoll(kCom, baudCode, timeoutMs)) {
        std::fprintf(stderr, "soak: the port did not open\n");
        return 2;
    }

    // Counts the error timer's restarts around the window's own handler, and keeps the passes of
    // each thread it replaces.
    long passesOfEndedThreads = 0, restarts = 0;
    const std::function<void()> restart = soakMain->working.Timer_ErrorFrame->OnTimer;
    soakMain->working.Timer_ErrorFrame->OnTimer = [&] {
        ++restarts;
        ++soakMain->restartsInOutage;
        if (monitor::TReqControlThread* t = bench::ToolProgram().poller.Thread())
            passesOfEndedThreads += t->PassCount();
        restart();
    };
    auto passes = [&] {
        monitor::TReqControlThread* t = bench::ToolProgram().poller.Thread();
        return passesOfEndedThreads + (t ? t->PassCount() : 0);
    };

    const std::map<int, std::string> fdsStart = OpenFds();
    const double start = bench::NowSeconds();
    uiHeartbeat = start;
    lastPassProgress = start;
    // The UI thread must keep running its loop; passes must keep completing (a pass with every
    // exchange timing out takes a few seconds, a restart waits for one pass).
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double now = bench::NowSeconds();
            const char* what = nullptr;
            if (now - uiHeartbeat.load() > 20)
                what = "the UI thread stopped processing events";
            else if (now - lastPassProgress.load() > 60)
                what = "no poll pass completed for 60 s";
            if (what) {
                std::fprintf(stderr, "soak: WATCHDOG: %s after %.0f s\n", what, now - start);
                watchdogFired = true;
                if (simPid.load() > 0) kill(simPid.load(), SIGTERM);
                std::_Exit(3);
            }
        }
    });

    sim.Send("random-faults on");
    long rssAfterWarmUp = -1, rssMax = rssStart;
    // Resident memory at the minute marks that fall inside the run, to see growth over it.
    std::map<int, long> rssAtMinute;
    const int marks[] = {1, 15, 30, 60};
    long scriptedUnplugs = 0, scriptedRecovered = 0;
    double nextUnplug = start + unplugEvery, replugAt = -1, waitRecoverySince = -1;
    long lastPasses = 0;
    double nextReport = start + 60;
    const double end = start + minutes * 60;
    std::printf(
        "soak: %.1f min at code %d, random faults on, scripted unplug every %.0f s for %.0f s\n",
        minutes, baudCode, unplugEvery, unplugFor);
    std::fflush(stdout);

    while (bench::NowSeconds() < end) {
        bench::Pump(20);
        const double now = bench::NowSeconds();
        uiHeartbeat = now;
        const long p = passes();
        if (p != lastPasses) {
            lastPasses = p;
            lastPassProgress = now;
        }
        rssMax = std::max(rssMax, bench::ResidentKb());
        if (rssAfterWarmUp < 0 && now - start >= 60) rssAfterWarmUp = bench::ResidentKb();
        for (int m : marks)
            if (!rssAtMinute.count(m) && now - start >= m * 60.0 - 1 && m <= minutes)
                rssAtMinute[m] = bench::ResidentKb();

        if (replugAt < 0 && now >= nextUnplug) {
            sim.Send("unplug");
            ++scriptedUnplugs;
            replugAt = now + unplugFor;
        } else if (replugAt >= 0 && now >= replugAt) {
            sim.Send("replug");
            replugAt = -1;
            waitRecoverySince = now;
            nextUnplug = now + unplugEvery;
        }
        // A scripted outage counts as recovered once every bar is live again.
        if (waitRecoverySince >= 0 && soakMain->lostSince < 0 && soakMain->Live()) {
            ++scriptedRecovered;
            waitRecoverySince = -1;
        }
        if (now >= nextReport) {
            std::printf("  %4.0f s: passes %ld, good groups %ld, lost groups %ld, recoveries %ld, "
                        "restarts %ld, RSS %ld kB\n",
                        now - start, p, soakMain->goodGroups, soakMain->lostGroups,
                        soakMain->recoveries, restarts, bench::ResidentKb());
            std::fflush(stdout);
            nextReport += 60;
        }
    }
    // The last scripted outage gets its time to recover too.
    if (replugAt >= 0) {
        sim.Send("replug");
        waitRecoverySince = bench::NowSeconds();
    }
    if (waitRecoverySince >= 0) {
        sim.Send("random-faults off");
        if (bench::PumpUntil([] { return soakMain->lostSince < 0 && soakMain->Live(); }, 30000))
            ++scriptedRecovered;
    }
    const double seconds = bench::NowSeconds() - start;
    const long totalPasses = passes();
    const long rssEnd = bench::ResidentKb();
    const std::map<int, std::string> fdsEnd = OpenFds();
    done = true;
    watchdog.join();

    bench::ToolProgram().poller.Stop();
    bench::ToolProgram().line.Port().Close();
    sim.Stop();
    long simUnplugs = 0;
    {
        std::ifstream log(simLog);
        for (std::string line; std::getline(log, line);)
            if (line.find("random fault: unplugged") != std::string::npos) ++simUnplugs;
    }

    std::printf("soak finished after %.1f min\n", seconds / 60);
    std::printf("  passes completed          %ld (%.1f a second)\n", totalPasses,
                static_cast<double>(totalPasses) / seconds);
    std::printf("  group reads good / failed %ld / %ld\n", soakMain->goodGroups,
                soakMain->lostGroups);
    std::printf("  error-timer starts        %ld, restarts %ld\n", soakMain->errorTimerStarts,
                restarts);
    std::printf("  recoveries (no-link look back to live bars) %ld, of them after a restart %ld, "
                "longest outage %.1f s\n",
                soakMain->recoveries, soakMain->longRecoveries, soakMain->longestOutage);
    std::printf("  unplugs scripted %ld (recovered %ld), by the simulator %ld\n", scriptedUnplugs,
                scriptedRecovered, simUnplugs);
    std::printf("  RSS start %ld kB, after 1 min %ld kB, end %ld kB, max %ld kB (VmHWM %ld kB)\n",
                rssStart, rssAfterWarmUp, rssEnd, rssMax, bench::PeakResidentKb());
    std::printf("  RSS at minute");
    for (const auto& [m, kb] : rssAtMinute)
        std::printf(" %d: %ld kB,", m, kb);
    std::printf(" end: %ld kB\n", rssEnd);
    std::printf("  open descriptors at start %zu, at end %zu\n", fdsStart.size(), fdsEnd.size());
    for (const auto& [fd, target] : fdsEnd)
        if (!fdsStart.count(fd) || fdsStart.at(fd) != target)
            std::printf("    new at the end: %d -> %s\n", fd, target.c_str());
    std::printf("  watchdog: %s\n", watchdogFired ? "FIRED" : "quiet");
    StopProgram(bench::ToolProgram());
    return scriptedRecovered == scriptedUnplugs ? 0 : 1;
}
