// vemra-sim: a simulated detector bus on a pseudo-terminal, registered as a COM port.
#include "sim/SimControl.h"
#include "sim/SimLine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <random>
#include <unistd.h>

using namespace sim;

namespace {

// Runs the simulated bus as a command-line program. Options and script are read first, then the
// line is started, and a single loop runs script steps, commands from standard input and random
// unplugging until a command or a signal ends it. Signals reach the loop through a pipe, so it
// leaves by the normal path and the port registration is removed. The bus itself is served by the
// line's own thread, so waiting in this loop does not hold up replies.
int signalPipe[2] = {-1, -1};

// Only write is called, as a signal handler may use few functions safely. The pipe is
// non-blocking, so a burst of signals cannot hang the handler, and one byte is enough to end the
// loop.
void OnSignal(int) {
    const char byte = 1;
    (void)!write(signalPipe[1], &byte, 1);
}

// The ranges and defaults in this text are repeated by hand from ParseOptions, SimLineConfig and
// SimDefaultPortMapDir; change them together.
const char* const kUsage =
    "usage: vemra-sim [options]\n"
    "\n"
    "Simulates a bus of detectors on a pseudo-terminal and registers it in the port map as\n"
    "COM<n>, so the tool finds it like a serial port. Runs until quit, SIGINT or SIGTERM and\n"
    "then removes its registration.\n"
    "\n"
    "options:\n"
    "  --com N              COM number to register (1..100, default 3)\n"
    "  --map DIR            port map folder (default $VEMRA_PORT_MAP, else\n"
    "                       $XDG_CONFIG_HOME/vemra/ports, else ~/.config/vemra/ports)\n"
    "  --detector A:T[:normalE]\n"
    "                       a detector at address A (0..31) with type code T; normalE makes\n"
    "                       it report the normal state with a long 'E' reply. Repeatable.\n"
    "                       Default: 1:7 2:24 (two detector families, two passports)\n"
    "  --baud CODE          the detectors' bit-rate code at start (0 1200, 1 2400, 2 4800,\n"
    "                       3 9600, 4 19200, 7 115200; default 0)\n"
    "  --turnaround MS      pause between a request and its reply (default 0)\n"
    "  --script FILE        control commands to run, each optionally prefixed by 'at <ms>'\n"
    "                       (time from start); a line without it runs with the one before\n"
    "  --exclusive          also create <map>/exclusive so the tool lists only the map's\n"
    "                       ports (removed at exit if this run created it)\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "Control commands are read from stdin, one per line (end of input does not stop the bus):\n";

// Accepts a whole decimal number within low to high. "12x" fails because end stops at the x, and
// empty text fails because end never moves. value is written even on failure, so use it only after
// true.
bool ParseInt(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    // strtol reports overflow only through errno and does not clear it on success, so an old error
    // would otherwise count as a failure.
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

struct Options {
    SimLineConfig line;
    std::vector<SimDetectorConfig> detectors;
    int baudCode = 0;
    std::string script;
    bool exclusive = false;
};

// 0 to go on, otherwise the exit status (+1).
int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        // Steps over the option's value as well as checking it, so it must be called exactly once
        // for each option that takes one.
        const auto needs = [&](bool ok) {
            if (!ok) std::cerr << "vemra-sim: bad or missing value for " << arg << "\n";
            ++i;
            return ok;
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << SimControlHelp();
            return 1;
        } else if (arg == "--version") {
            std::cout << "vemra-sim " VEMRA_VERSION "\n";
            return 1;
        } else if (arg == "--com") {
            // ParseInt runs only when a value exists, as && stops at a null pointer. Status 3
            // becomes exit code 2 in main.
            if (!needs(value && ParseInt(value, 1, 100, n))) return 3;
            o.line.comNumber = static_cast<int>(n);
        } else if (arg == "--map") {
            if (!needs(value != nullptr)) return 3;
            o.line.mapDir = value;
        } else if (arg == "--detector") {
            // Parsed ahead of needs, because the text is usable only if the parser returned a
            // detector.
            const std::optional<SimDetectorConfig> d =
                value ? SimParseDetector(value) : std::nullopt;
            if (!needs(d.has_value())) return 3;
            o.detectors.push_back(*d);
        } else if (arg == "--baud") {
            if (!needs(value && ParseInt(value, 0, 255, n))) return 3;
            o.baudCode = static_cast<int>(n);
        } else if (arg == "--turnaround") {
            if (!needs(value && ParseInt(value, 0, 10000, n))) return 3;
            o.line.turnaroundMs = static_cast<double>(n);
        } else if (arg == "--script") {
            if (!needs(value != nullptr)) return 3;
            o.script = value;
        } else if (arg == "--exclusive") {
            o.exclusive = true;
        } else {
            std::cerr << "vemra-sim: unknown option " << arg << " (see --help)\n";
            return 3;
        }
    }
    // The default pair stands in only when no --detector was given; a single one replaces both.
    if (o.detectors.empty()) {
        SimDetectorConfig first, second;
        first.address = 1;
        first.typeCode = 7;
        second.address = 2;
        second.typeCode = 24;
        o.detectors = {first, second};
    }
    // Applied after the loop, so --baud covers every detector wherever it stands on the command
    // line.
    for (SimDetectorConfig& d : o.detectors)
        d.baudCode = o.baudCode;
    return 0;
}

// Runs a command and prints what it says; true when the bus is to stop.
bool Execute(SimLine& line, const std::string& command) {
    // Commands from the script, from standard input and from the random replug all pass through
    // here, so they report in the same way.
    const SimControlResult r = SimRunCommand(line, command);
    (r.ok ? std::cout : std::cerr) << r.output << std::flush;
    return r.quit;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    // Undoes the offset of one: 1 from --help becomes exit code 0, and 3 from a bad option becomes
    // 2.
    if (const int status = ParseOptions(argc, argv, options)) return status - 1;

    // Read in full before the line starts, so a script error ends the program with nothing
    // registered.
    std::vector<SimScriptStep> script;
    if (!options.script.empty()) {
        std::ifstream in(options.script);
        std::string error;
        if (!in) {
            std::cerr << "vemra-sim: cannot read " << options.script << "\n";
            return 2;
        }
        if (!SimParseScript(in, script, &error)) {
            std::cerr << "vemra-sim: " << options.script << ": " << error << "\n";
            return 2;
        }
    }

    // The pipe must exist before the handlers are installed, since OnSignal writes to it.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 2;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // If the reader of our output goes away, a write then fails instead of killing the process
    // before it can remove its link.
    std::signal(SIGPIPE, SIG_IGN);

    SimLine line(options.detectors, options.line);
    std::string error;
    if (!line.Start(&error)) {
        std::cerr << "vemra-sim: " << error << "\n";
        return 2;
    }

    namespace fs = std::filesystem;
    // Comes after Start, which creates the map folder if it is missing.
    const fs::path exclusiveFile = fs::path(line.MapDir()) / "exclusive";
    bool createdExclusive = false;
    if (options.exclusive && !fs::exists(exclusiveFile)) {
        std::ofstream(exclusiveFile) << "only the ports of this folder are listed\n";
        // Remembers whether the file really came from this run; one that was there before is left
        // in place at exit.
        createdExclusive = fs::exists(exclusiveFile);
    }

    std::cout << "vemra-sim: COM" << line.ComNumber() << " -> " << line.SlavePath() << " (map "
              << line.MapDir() << "), detectors:";
    for (const SimDetectorConfig& d : options.detectors)
        std::cout << " " << d.address << ":" << d.typeCode << (d.normalAsE ? ":normalE" : "");
    std::cout << " at " << SimBitRateOfCode(options.baudCode) << " bit/s" << std::endl;

    // Script times count from here and not from the line's own clock, which began when the line
    // was constructed.
    const double startMs = line.NowMs();
    size_t nextStep = 0;
    std::mt19937 random(static_cast<unsigned>(startMs * 1000) + 1);
    // -1 means nothing is planned. At most one of the two is set at a time: a planned unplug gives
    // way to a planned replug and the other way round.
    double nextUnplugMs = -1, replugMs = -1;
    bool stdinOpen = true, quit = false;
    std::string input;

    while (!quit) {
        const double now = line.NowMs() - startMs;
        // Every step already due runs in order within one pass, so lines sharing a time go out
        // together. nextStep moves on before the command runs.
        while (!quit && nextStep < script.size() && script[nextStep].atMs <= now)
            quit = Execute(line, script[nextStep++].command);
        if (quit) break;

        // Soak runs also pull the adapter now and then, for half a second to a second and a half.
        if (line.RandomFaults()) {
            if (replugMs >= 0 && now >= replugMs) {
                replugMs = -1;
                // Someone may have replugged by command in the meantime, in which case only the
                // plan is dropped.
                if (!line.Plugged()) Execute(line, "replug");
            } else if (replugMs < 0 && nextUnplugMs >= 0 && now >= nextUnplugMs && line.Plugged()) {
                line.Unplug();
                std::cout << "random fault: unplugged" << std::endl;
                // The remainder is 0 to 999, so the line stays unplugged for 500 to 1499 ms.
                replugMs = now + 500 + static_cast<double>(random() % 1000);
                nextUnplugMs = -1;
            }
            // Plans the next pull 20 to just under 40 seconds ahead, but not while a replug is
            // still due.
            if (nextUnplugMs < 0 && replugMs < 0)
                nextUnplugMs = now + 20000 + static_cast<double>(random() % 20000);
        } else {
            // Forgets the plan, so switching random faults on again starts a fresh interval.
            nextUnplugMs = -1;
        }

        // Sleeps until the nearest planned event, or one second if there is none. That limit also
        // bounds how long a change in the fault setting made outside this loop can go unseen.
        double waitMs = 1000;
        if (nextStep < script.size()) waitMs = std::min(waitMs, script[nextStep].atMs - now);
        if (replugMs >= 0) waitMs = std::min(waitMs, replugMs - now);
        if (nextUnplugMs >= 0) waitMs = std::min(waitMs, nextUnplugMs - now);
        // poll ignores a negative descriptor, so a closed standard input no longer wakes the loop.
        pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
        // The cast cuts off the fraction, so one is added to avoid waking early: 12.7 waits 13 ms,
        // and 0.4 waits 1 ms instead of spinning.
        poll(fds, 2, static_cast<int>(std::max(0.0, waitMs)) + 1);
        // If a signal interrupts poll itself, revents is still 0 here; the byte stays in the pipe
        // and the next pass finds it.
        if (fds[0].revents) break;
        if (fds[1].revents) {
            char buffer[1024];
            const ssize_t n = read(0, buffer, sizeof buffer);
            if (n <= 0) {
                // End of input or a read error stops the reading only; the bus runs on until a
                // signal or a scripted quit.
                stdinOpen = false;
            } else {
                // A read may end in the middle of a line, so the rest is kept until its newline
                // arrives.
                input.append(buffer, static_cast<size_t>(n));
                // One read can hold several commands. Each is taken out of the buffer before it
                // runs, and a quit leaves the remaining ones unexecuted.
                for (size_t eol; !quit && (eol = input.find('\n')) != std::string::npos;) {
                    const std::string command = input.substr(0, eol);
                    input.erase(0, eol + 1);
                    quit = Execute(line, command);
                }
            }
        }
    }

    // Also right if the line is unplugged at this point, as Stop then returns at once.
    line.Stop();
    if (createdExclusive) {
        std::error_code ec;
        fs::remove(exclusiveFile, ec);
    }
    std::cout << "vemra-sim: stopped" << std::endl;
    return 0;
}
