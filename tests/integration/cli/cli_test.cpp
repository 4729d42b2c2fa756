// The command-line companion against the simulated bus on a pseudo-terminal.
#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct CliRun {
    int exitCode = -1;
    std::string out;
};

// Runs the companion with the language files' folder as current directory, stderr into stdout.
CliRun runCli(const std::string& arguments) {
    std::string command = std::string("cd '") + VEMRA_LANG_PARENT + "' && '" + VEMRA_CLI_PATH +
                          "' " + arguments + " 2>&1";
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        run.out.append(chunk.data(), n);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string englishLine(int index) {
    std::ifstream file(std::string(VEMRA_LANG_PARENT) + "/Lang/eng.txt");
    std::string line;
    for (int i = 0; i <= index && std::getline(file, line); ++i) {
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (index == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    return line;
}

// The bus's port map is the companion's too: it inherits VEMRA_PORT_MAP.
class CliTest : public ::testing::Test {
protected:
    void startBus(std::vector<SimDetectorConfig> detectors) {
        line = &bus.Start(std::move(detectors), 6);
    }

    TestBus bus;
    SimLine* line = nullptr;
};

TEST_F(CliTest, ScanListsExactlyTheAnsweringDevicesWithTheirModelNames) {
    startBus({Detector(1, 7), Detector(4, 38), Detector(9, 10)});
    CliRun run = runCli("scan --port 6");
    ASSERT_EQ(run.exitCode, 0) << run.out;

    std::vector<std::string> lines;
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        lines.push_back(run.out.substr(start, end - start));
        start = end == std::string::npos ? run.out.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // Type 7 is named by line 22, type 38 by line 54 of the language file.
    EXPECT_NE(lines[0].find(" 1  type   7  " + englishLine(22)), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" 4  type  38  " + englishLine(54)), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" 9  type  10"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("not a supported detector"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[0].find("not a supported"), std::string::npos);

    // Every address was probed once, in order, with the identify request only.
    auto log = line->Log();
    std::vector<int> probed;
    for (const auto& entry : log)
        if (entry.kind == SimLogEntry::Kind::Request) {
            EXPECT_EQ(entry.Command(), 5);
            probed.push_back(entry.Address());
        }
    std::vector<int> expected(32);
    for (int a = 0; a < 32; ++a)
        expected[a] = a;
    EXPECT_EQ(probed, expected);
}

TEST_F(CliTest, ConfigMakesExactlyTheConnectExchanges) {
    startBus({Detector(3, 8)});
    CliRun run = runCli("config --port 6 --address 3");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("mode byte 0x"), std::string::npos) << run.out;

    std::vector<std::pair<int, int>> exchanges; // command, sub-command
    for (const auto& entry : line->Log())
        if (entry.kind == SimLogEntry::Kind::Request) {
            EXPECT_EQ(entry.Address(), 3);
            exchanges.emplace_back(entry.Command(), entry.SubCommand());
        }
    std::vector<std::pair<int, int>> expected = {{3, 34}, {3, 21}, {3, 22}, {3, 23},
                                                 {2, 33}, {2, 26}, {2, 27}, {2, 28}};
    EXPECT_EQ(exchanges, expected);
    // The mode query carries 0x80 and the thresholds 90.
    auto log = line->Log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0].bytes[4], 0x80);
    EXPECT_EQ(std::vector<uint8_t>(log[1].bytes.begin() + 3, log[1].bytes.begin() + 7),
              std::vector<uint8_t>(4, 90));
    // Twelve zone rows with every value known.
    EXPECT_EQ(run.out.find("??"), std::string::npos) << run.out;
}

TEST_F(CliTest, ReadCommandsOnlyRead) {
    startBus({Detector(2, 7)});
    for (const char* command : {"identify", "state", "levels"}) {
        line->ClearLog();
        CliRun run = runCli(std::string(command) + " --port 6 --address 2");
        EXPECT_EQ(run.exitCode, 0) << command << ": " << run.out;
        for (const auto& entry : line->Log()) {
            if (entry.kind == SimLogEntry::Kind::Request) {
                EXPECT_NE(entry.Command(), 3) << command << " wrote to the detector";
            }
        }
    }
    CliRun levels = runCli("levels --port 6 --address 2");
    EXPECT_NE(levels.out.find("zone 12  level"), std::string::npos) << levels.out;
}

TEST_F(CliTest, ExitCodesTellUsageErrorsClosedPortsAndSilenceApart) {
    startBus({Detector(2, 7)});
    const struct {
        const char* arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"", 2, "no command"},
        {"identify --port 6", 2, "needs --address"},
        {"identify --port 6 --address 32", 2, "0..31"},
        {"identify --port 6 --address x1", 2, "0..31"},
        {"identify --port 0 --address 1", 2, "1..100"},
        {"identify --port 101 --address 1", 2, "1..100"},
        {"identify --port 6 --address 1 --baud 300", 2, "--baud"},
        {"scan --port 6 --address 1", 2, "takes no --address"},
        {"frobnicate", 2, "unknown command"},
        {"identify --port 7 --address 1", 3, "cannot be opened"},
        {"identify --port /dev/nonexistent-tty --address 1", 3, "cannot be opened"},
        {"identify --port 6 --address 5", 1, "no valid reply"},
        {"identify --port 6 --address 2", 0, "type 7"},
    };
    for (const auto& c : cases) {
        CliRun run = runCli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << ": " << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.arguments << ": " << run.out;
        if (c.exitCode != 0) {
            EXPECT_LE(std::count(run.out.begin(), run.out.end(), '\n'), 2)
                << "an error is one line, plus a hint for usage errors: " << run.out;
        }
    }
}

} // namespace
