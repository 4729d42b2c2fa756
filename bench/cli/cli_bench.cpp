// Runs each companion command once against a simulated bus at 1200 bit/s and prints its time
// beside the wire time of the exchanges it made (every request and reply byte, ten bit times
// each), so the time the companion adds (time-outs of silent addresses, pauses) shows.
#include "sim/SimLine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using sim::SimDetectorConfig;
using sim::SimLine;
using sim::SimLineConfig;
using sim::SimLogEntry;

namespace fs = std::filesystem;

namespace {

// Runs the companion with the language files' folder as current directory, output discarded.
int Run(const std::string& arguments) {
    // The quotes keep a space in the folder or the program path from splitting it. The arguments
    // stay unquoted so that the shell breaks them into words.
    const std::string command = std::string("cd '") + VEMRA_LANG_PARENT + "' && '" +
                                VEMRA_CLI_PATH + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // Gives -1 when the shell could not be run or was ended by a signal, so a crash there does not
    // pass for an exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Eight bytes out and eight back at 1200 bit/s make 160 bit times, 133.3 ms. A request without a
// reply adds only its own bytes, so the wait for the time-out falls under extra ms.
double WireMs(const std::vector<SimLogEntry>& log) {
    double ms = 0;
    for (const SimLogEntry& e : log)
        ms += static_cast<double>(e.bytes.size() + e.reply.size()) * 10.0 * 1000.0 /
              (e.bitRate > 0 ? e.bitRate : 1200);
    return ms;
}

} // namespace

int main() {
    const fs::path map =
        fs::temp_directory_path() / ("vemra-cli-bench-" + std::to_string(getpid()));
    fs::create_directories(map);
    std::FILE* marker = std::fopen((map / "exclusive").c_str(), "w");
    if (marker) std::fclose(marker);
    // Set in this process's environment because every command started through std::system inherits
    // it.
    setenv("VEMRA_PORT_MAP", map.c_str(), 1);
    const std::string file = (map / "backup.json").string();

    SimDetectorConfig one, two;
    one.address = 1;
    two.address = 2;
    // Number 6 has to agree with --port 6 in the commands below.
    SimLine line({one, two}, SimLineConfig{6, map.string(), 0});
    std::string error;
    if (!line.Start(&error)) {
        std::fprintf(stderr, "cli_bench: %s\n", error.c_str());
        return 1;
    }

    // The order matters: backup comes before the restores, which name the same file. BACKUP is a
    // placeholder for its path.
    const char* const commands[] = {
        "ports",
        "identify --port 6 --address 1",
        "state --port 6 --address 1",
        "levels --port 6 --address 1",
        "config --port 6 --address 1",
        "backup BACKUP --port 6 --address 1",
        "restore BACKUP --port 6 --address 2",
        "restore BACKUP --port 6 --address 2 --dry-run",
        "scan --port 6",
        "scan --port 6 --timeout 100",
        "scan --port 6 --speed all",
        "scan --port 6 --speed all --timeout 100",
        "set-speed 1200 --port 6",
        "set-speed 1200 --port 6 --timeout 100",
    };
    std::printf("%-46s %5s %9s %9s %9s %6s\n", "command (1200 bit/s, 2 detectors)", "exit",
                "time ms", "wire ms", "extra ms", "frames");
    for (std::string command : commands) {
        const size_t at = command.find("BACKUP");
        if (at != std::string::npos) command.replace(at, 6, file);
        // Without this the frames and wire time of a row would include those of the commands
        // before it.
        line.ClearLog();
        const auto start = std::chrono::steady_clock::now();
        const int exitCode = Run(command);
        // The time covers the shell and the start of the companion too, so both count as extra.
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const auto log = line.Log();
        const double wire = WireMs(log);
        std::string shown = command;
        // Puts a short word back in place of the temporary path, at the position remembered from
        // the first replacement, to keep the column narrow.
        if (at != std::string::npos) shown.replace(at, file.size(), "FILE");
        std::printf("%-46s %5d %9.0f %9.0f %9.0f %6zu\n", shown.c_str(), exitCode, ms, wire,
                    ms - wire, log.size());
        std::fflush(stdout);
    }
    line.Stop();
    fs::remove_all(map);
    return 0;
}
