// verify and report against the simulated bus: read commands only, and what they find.
#include "CliRunner.h"

#include "cli/Backup.h"
#include "cli/Json.h"
#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace sim;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> OutputLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Every command byte the bus received since the log was cleared.
std::vector<int> CommandsReceived(const SimLine& line) {
    std::vector<int> commands;
    for (const SimLogEntry& e : line.Log())
        if (e.kind == SimLogEntry::Kind::Request) commands.push_back(e.Command());
    return commands;
}

class VerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        line = &bus.Start({Detector(2, 7)}, 6);
        folder = bus.MapDir();
        line->WithBus([](SimBus& b) {
            SimDetector* d = b.FindByAddress(2);
            for (int z = 0; z < 12; ++z)
                d->zones[z].sensitivity = d->zones[z].savedSensitivity = 10 * z + 7;
            d->zones[4].enabled = d->zones[4].savedEnabled = false;
            return 0;
        });
    }

    TestBus bus;
    SimLine* line = nullptr;
    fs::path folder;
};

} // namespace

TEST_F(VerifyTest, SameThenTheChangedSensitivityWithBothValues) {
    const std::string file = (folder / "site.json").string();
    ASSERT_EQ(RunCli("backup " + file + " -p 6 -a 2").exitCode, 0);

    line->ClearLog();
    const CliRun same = RunCli("verify " + file + " -p 6 -a 2 --trace");
    EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
    EXPECT_EQ(OutputLines(same.out).back().find("logic number 2, type 7 "), 0u) << same.out;
    EXPECT_NE(same.out.find(": same as " + file), std::string::npos) << same.out;
    // Identification, state and command 2 reads: no write reaches the detector, and the trace
    // shows none either.
    for (int command : CommandsReceived(*line))
        EXPECT_TRUE(command == 5 || command == 4 || command == 2) << "command " << command;
    EXPECT_NE(same.err.find("COM6 -> 02 05 "), std::string::npos) << same.err;
    EXPECT_NE(same.err.find("COM6 -> 02 02 1A "), std::string::npos) << same.err;
    EXPECT_EQ(same.err.find("COM6 -> 02 03 "), std::string::npos) << same.err;

    ASSERT_TRUE(line->SetSensitivity(2, 4, 99));
    const CliRun differs = RunCli("verify " + file + " -p 6 -a 2");
    EXPECT_EQ(differs.exitCode, 5) << differs.out << differs.err;
    const auto lines = OutputLines(differs.out);
    ASSERT_EQ(lines.size(), 2u) << differs.out;
    EXPECT_EQ(lines[0], "zone 4 sensitivity: file 37, detector 99");
    EXPECT_NE(lines[1].find("1 difference from " + file), std::string::npos) << lines[1];

    const CliRun json = RunCli("verify " + file + " -p 6 -a 2 --json");
    EXPECT_EQ(json.exitCode, 5);
    const auto result = cli::ParseJson(json.out);
    ASSERT_TRUE(result) << json.out;
    EXPECT_EQ((*result)["same"], false);
    ASSERT_EQ((*result)["differences"].size(), 1u);
    const cli::Json& d = (*result)["differences"][0];
    EXPECT_EQ(d["zone"], 4);
    EXPECT_EQ(d["field"], "sensitivity");
    EXPECT_EQ(d["file"], 37);
    EXPECT_EQ(d["detector"], 99);
}

TEST_F(VerifyTest, AnotherModelAndAnEnableFlagAreDifferencesToo) {
    cli::BackupData data;
    data.type = 8;
    data.address = 2;
    for (int z = 0; z < 12; ++z) {
        data.sensitivity[z] = 10 * z + 7;
        data.enabled[z] = true;
    }
    const std::string file = (folder / "other.json").string();
    std::string error;
    ASSERT_TRUE(cli::WriteBackupFile(file, data, error)) << error;
    const CliRun run = RunCli("verify " + file + " -p 6 -a 2");
    EXPECT_EQ(run.exitCode, 5);
    const auto lines = OutputLines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], "type: file 8, detector 7");
    EXPECT_EQ(lines[1], "zone 5 enabled: file yes, detector no");

    EXPECT_EQ(RunCli("verify /no/such.json -p 6 -a 2").exitCode, 4);
    EXPECT_EQ(RunCli("verify " + file + " -p 6 -a 9").exitCode, 1);
    EXPECT_EQ(RunCli("verify " + file + " -p 6").exitCode, 2);
}
