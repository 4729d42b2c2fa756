// Prints how long the connect sequence takes on the offscreen main window against the simulated
// bus at 1200 bit/s, and its ratio to the limit: the wire time of its exchanges plus its pauses.
#include "core/Session.h"
#include "framework/Application.h"
#include "link/Frame.h"
#include "link/PortMap.h"
#include "monitor/PollThread.h"
#include "sim/SimLine.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using buslink::GroupSubCommand;
using buslink::kCommandRead;
using buslink::kCommandState;
using buslink::kSubLevels;
using buslink::PortSettings;
using buslink::SetPortName;
using sim::SimDetectorConfig;
using sim::SimLine;
using sim::SimLineConfig;
using sim::SimLogEntry;

using namespace ui;
using namespace framework;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBitRate = 1200;
constexpr int kExchanges = 8; // every first attempt answered
constexpr int kBytesPerExchange = 8 + 8;
constexpr double kPausesMs = 50; // 10 ms before thresholds 2, 3 and before each sensitivity read
constexpr int kRounds = 10;
constexpr int kComNumber = 3;

// 8 exchanges of 16 bytes at ten bits a byte are 1280 bits, 1066.7 ms at 1200 bit/s; with the 50
// ms of pauses the limit is 1116.7 ms.
double LimitMs() {
    return kExchanges * kBytesPerExchange * 10.0 * 1000.0 / kBitRate + kPausesMs;
}

fs::path MakeTempDir(const char* stem) {
    // mkdtemp writes the final name over the X's in place, so it needs a buffer it may change;
    // afterwards the string holds the path of the new folder.
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

// What a search leaves for the connect: the port open at the search's settings, a found record.
void PrepareFoundDetector(Program& program) {
    // Runs before every round. The port is closed before its settings change, and they are reset
    // to defaults first, so nothing the last connect set carries over into the next.
    core::BusLine& line = program.line;
    line.Close();
    line.Settings() = PortSettings{};
    line.Settings().number = kComNumber;
    line.Settings().timeoutMs = 600;
    SetPortName(kComNumber, line.Settings());
    if (line.Open() != 0) {
        std::fprintf(stderr, "connect_bench: cannot open COM%d\n", kComNumber);
        std::exit(1);
    }
    // 1 and 7 are the same numbers the simulated detector gets in main as address and type code;
    // change them together.
    core::KELDSENSOR* s = program.session.ReplaceRecord(1);
    s->SetDeviceType(7);
}

} // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform the user has already chosen. Qt reads the variable when
    // the application object is made, so it must be set before Initialize.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path work = MakeTempDir("vemra-connect-bench");
    const fs::path map = MakeTempDir("vemra-connect-bench-map");
    std::ofstream(map / "exclusive").put('\n');
    setenv("VEMRA_PORT_MAP", map.c_str(), 1);
    const fs::path runtime = VEMRA_RUNTIME_DIR;
    // The program finds its images and languages through links in a scratch folder, and whatever
    // it writes to the current directory lands there and goes away with it.
    fs::create_directory_symlink(runtime / "image", work / "image");
    fs::create_directory_symlink(runtime / "Lang", work / "Lang");
    const fs::path oldDir = fs::current_path();
    fs::current_path(work);

    Application::Initialize(argc, argv);
    SimDetectorConfig detector;
    detector.address = 1;
    detector.typeCode = 7;
    SimLineConfig config;
    config.comNumber = kComNumber;
    config.mapDir = map.string();
    SimLine line({detector}, config);
    std::string error;
    if (!line.Start(&error)) {
        std::fprintf(stderr, "connect_bench: %s\n", error.c_str());
        return 1;
    }
    // Setup and forms follow the order of the program's own start, but no message loop runs; the
    // rounds execute the connect action directly.
    Program program;
    StartUpSetup(program);
    CreateForms(program);

    std::vector<double> times;
    int badRounds = 0;
    // The <= makes eleven passes for ten counted times. A wrong exchange count in round 0 still
    // adds to badRounds.
    for (int round = 0; round <= kRounds; ++round) { // round 0 warms caches up, not counted
        PrepareFoundDetector(program);
        line.ClearLog();
        const auto start = Clock::now();
        frmMain->working.actVemraStart->Execute();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The poll thread starts polling at once; only the connect's own exchanges count.
        program.poller.Stop();
        size_t connectRequests = 0;
        // Each comparison adds 0 or 1. State queries and level reads from kSubLevels up to the
        // sub-command of group 2, both ends included, are what the poll thread sends, so they are
        // left out.
        for (const SimLogEntry& e : line.Log())
            connectRequests += e.kind == SimLogEntry::Kind::Request &&
                               e.Command() != kCommandState &&
                               !(e.Command() == kCommandRead && e.SubCommand() >= kSubLevels &&
                                 e.SubCommand() <= GroupSubCommand(kSubLevels, 2));
        // A repeated request raises the count above eight. The time of such a round stays in the
        // figures, and the exit status reports it.
        if (connectRequests != kExchanges) ++badRounds;
        if (round > 0) times.push_back(ms);
    }

    double sum = 0;
    for (double t : times)
        sum += t;
    // Rounds 1 to 10 each store a time, so the list is not empty here; the division and the two
    // dereferences below depend on that.
    const double mean = sum / static_cast<double>(times.size());
    const double best = *std::min_element(times.begin(), times.end());
    const double worst = *std::max_element(times.begin(), times.end());
    const double limit = LimitMs();
    std::printf("connect at %d bit/s, %d rounds (%d with other than %d exchanges)\n", kBitRate,
                kRounds, badRounds, kExchanges);
    std::printf("  limit (wire time of %d exchanges of %d bytes + %.0f ms pauses): %.1f ms\n",
                kExchanges, kBytesPerExchange, kPausesMs, limit);
    std::printf("  mean %.1f ms  best %.1f ms  worst %.1f ms\n", mean, best, worst);
    std::printf("  ratio mean/limit %.3f  best/limit %.3f  worst/limit %.3f  (goal <= 1.10)\n",
                mean / limit, best / limit, worst / limit);

    // The program is stopped while the simulated line still runs. The current directory then moves
    // out of the scratch folder before that is deleted, and the error code keeps a failed removal
    // from throwing.
    StopProgram(program);
    line.Stop();
    fs::current_path(oldDir);
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::remove_all(map, ec);
    // Only a wrong number of exchanges fails the run; a ratio above the goal is just printed.
    return badRounds == 0 ? 0 : 2;
}
