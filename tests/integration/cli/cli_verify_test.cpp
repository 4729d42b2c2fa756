// verify and report against the simulated bus: read commands only, and what they find.
#include "CliRunner.h"

#include "cli/Backup.h"
#include "cli/Json.h"
#include "journal/Journal.h"
#include "support/BusFixture.h"
#include "walktest/JournalSink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace sim;
namespace fs = std::filesystem;

namespace {

// Splits at '\n' and drops the separators. A closing newline adds no empty line: "a\nb\n" gives
// two entries. Empty text gives an empty vector, so back() needs some output first.
std::vector<std::string> OutputLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // On an unterminated last line end is npos; the count then runs past the text and substr
        // cuts it at the end.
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

// Each test starts with one type 7 detector at address 2 on COM6, with known zone values and a
// folder for the files it writes.
class VerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        line = &bus.Start({Detector(2, 7)}, 6);
        folder = bus.MapDir();
        line->WithBus([](SimBus& b) {
            SimDetector* d = b.FindByAddress(2);
            // Live and saved values are set alike. Each zone gets its own number, 7 for zone 1 up
            // to 117 for zone 12, so a mixed-up zone would show.
            for (int z = 0; z < 12; ++z)
                d->zones[z].sensitivity = d->zones[z].savedSensitivity = 10 * z + 7;
            // Index 4 is zone 5 in the program's output, which counts from 1.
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
    // Taken before anything changes, this backup is the reference for all three verify runs below.
    ASSERT_EQ(RunCli("backup " + file + " -p 6 -a 2").exitCode, 0);

    // Drops the requests the backup made, so the command check covers verify alone.
    line->ClearLog();
    const CliRun same = RunCli("verify " + file + " -p 6 -a 2 --trace");
    EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
    EXPECT_EQ(OutputLines(same.out).back().find("logic number 2, type 7 "), 0u) << same.out;
    EXPECT_NE(same.out.find(": same as " + file), std::string::npos) << same.out;
    // Identification, state and command 2 reads: no write reaches the detector, and the trace
    // shows none either.
    for (int command : CommandsReceived(*line))
        EXPECT_TRUE(command == 5 || command == 4 || command == 2) << "command " << command;
    // In a trace line the address comes first, then the command: 02 05 is command 5 to detector 2.
    EXPECT_NE(same.err.find("COM6 -> 02 05 "), std::string::npos) << same.err;
    EXPECT_NE(same.err.find("COM6 -> 02 02 1A "), std::string::npos) << same.err;
    EXPECT_EQ(same.err.find("COM6 -> 02 03 "), std::string::npos) << same.err;

    // Zone 4 is index 3, so the file holds 10 * 3 + 7 = 37 while the detector now has 99.
    ASSERT_TRUE(line->SetSensitivity(2, 4, 99));
    const CliRun differs = RunCli("verify " + file + " -p 6 -a 2");
    EXPECT_EQ(differs.exitCode, 5) << differs.out << differs.err;
    const auto lines = OutputLines(differs.out);
    // One line for the difference and one for the summary. The assertion stops the test before a
    // missing line is indexed.
    ASSERT_EQ(lines.size(), 2u) << differs.out;
    EXPECT_EQ(lines[0], "zone 4 sensitivity: file 37, detector 99");
    EXPECT_NE(lines[1].find("1 difference from " + file), std::string::npos) << lines[1];

    // The same difference again as JSON: the exit code stays 5, and the values are numbers, not
    // text.
    const CliRun json = RunCli("verify " + file + " -p 6 -a 2 --json");
    EXPECT_EQ(json.exitCode, 5);
    const auto result = cli::ParseJson(json.out);
    ASSERT_TRUE(result) << json.out;
    EXPECT_EQ((*result)["same"], false);
    EXPECT_EQ((*result)["state"], "normal");
    ASSERT_EQ((*result)["differences"].size(), 1u);
    const cli::Json& d = (*result)["differences"][0];
    EXPECT_EQ(d["zone"], 4);
    EXPECT_EQ(d["field"], "sensitivity");
    EXPECT_EQ(d["file"], 37);
    EXPECT_EQ(d["detector"], 99);
}

TEST_F(VerifyTest, AnotherModelAndAnEnableFlagAreDifferencesToo) {
    // The file is built by hand with the detector's own sensitivities, so only the type (8 against
    // 7) and zone 5's enable flag differ: two differences and a summary make three lines.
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

    // Failures have exit codes apart from the 5 for differences: 4 for a file that cannot be read,
    // 1 for an address where no detector answers, 2 for a missing address option.
    EXPECT_EQ(RunCli("verify /no/such.json -p 6 -a 2").exitCode, 4);
    EXPECT_EQ(RunCli("verify " + file + " -p 6 -a 9").exitCode, 1);
    EXPECT_EQ(RunCli("verify " + file + " -p 6").exitCode, 2);
}

TEST_F(VerifyTest, ReportReadsOnlyAndPrintsTheJournalledWalkTest) {
    // A walk test the window journalled: zones 1-11 crossed three times, zone 12 never.
    const fs::path journalFile = folder / "journal.sqlite";
    // Milliseconds since 1970, equal to 2027-01-03T08:30Z, the value given to --walk-test-since
    // below.
    const int64_t start = 1798965000000;
    {
        // The block ends the journal's life before the report command opens the same file.
        journal::Journal j;
        ASSERT_TRUE(j.Open(journalFile));
        walktest::SaveReportHead(j, {"Hall 7", "Gate 3", "Anna Weber"});
        walktest::JournalSink sink(j, "COM6", 2, [](int z) { return 10 * z + 7; });
        std::array<walktest::ZoneSetup, 12> zones{};
        for (auto& z : zones)
            z = {true, 100};
        walktest::WalkTest test(zones, 3);
        // The clock is simulated: each call moves it on by 300 ms before returning, so even the
        // first time lies after start.
        walktest::Recorder recorder(test, &sink, [t = start]() mutable { return t += 300; });
        // Each round rises once from 20 to 120, above the threshold of 100, and falls back: three
        // rounds make three crossings.
        for (int k = 0; k < 3; ++k)
            for (int level : {20, 120, 20, 20}) {
                std::array<uint8_t, 4> levels{}, alarms{};
                for (int g = 0; g < 3; ++g) {
                    for (int i = 0; i < 4; ++i) {
                        // 4 * g + i is the zone index. Only index 11, zone 12 (g = 2, i = 3),
                        // fails the test and stays at 20 without an alarm.
                        const bool walked = 4 * g + i < 11;
                        levels[i] = static_cast<uint8_t>(walked ? level : 20);
                        alarms[i] = walked && level > 100;
                    }
                    recorder.ZoneGroup(g, levels, alarms);
                }
            }
        // The recorder goes first, since it writes through the sink into the journal that is
        // flushed next.
        recorder.Flush();
        j.Flush();
    }

    line->ClearLog();
    const fs::path pdf = folder / "hall-7.pdf";
    const CliRun run = RunCli("report " + pdf.string() + " -p 6 -a 2 --journal " +
                              journalFile.string() + " --walk-test-since 2027-01-03T08:30Z");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    for (int command : CommandsReceived(*line))
        EXPECT_TRUE(command == 5 || command == 4 || command == 2) << "command " << command;
    // The report leaves a backup beside the PDF, under the same name with .json.
    ASSERT_TRUE(fs::exists(folder / "hall-7.json"));
    cli::BackupData backup;
    std::string error;
    ASSERT_TRUE(cli::ReadBackupFile((folder / "hall-7.json").string(), backup, error)) << error;
    EXPECT_EQ(backup.sensitivity[3], 37);
    EXPECT_FALSE(backup.enabled[4]);
    // The report's backup is what verify reads.
    EXPECT_EQ(RunCli("verify " + (folder / "hall-7.json").string() + " -p 6 -a 2").exitCode, 0);

    std::string text;
    {
        // -layout keeps each table row on one line, which the patterns below need, and "-" sends
        // the text to the pipe. If pdftotext cannot run, popen still succeeds and the text stays
        // empty, so the searches fail.
        FILE* pipe = popen(("pdftotext -layout '" + pdf.string() + "' -").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[4096];
        size_t n;
        // fread adds no terminator, so exactly n bytes are appended.
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        pclose(pipe);
    }
    EXPECT_NE(text.find("Anna Weber"), std::string::npos) << text;
    EXPECT_NE(text.find("Hall 7"), std::string::npos);
    EXPECT_NE(text.find("Gate 3"), std::string::npos);
    // The percentage is of 127: 37 gives 29 and zone 5's 47 gives 37.
    EXPECT_TRUE(std::regex_search(text, std::regex("\n *4 +37 +29 +yes +100\n"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\n *5 +47 +37 +no +100\n"))) << text;
    // The margin is peak less threshold, 120 - 100 = 20, which is 20 % of the threshold.
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\n *3 +3 */ *3 +120 +120.0 +100 +20 \\(20 %\\) +passed\n")))
        << text;
    // Zone 5 is disabled on the detector now: not tested; zone 12 never crossed.
    EXPECT_TRUE(std::regex_search(text, std::regex("\n *5 +— +— +— +100 +— +—\n"))) << text;
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\n *12 +0 */ *3 +— +— +100 +— +failed \\(never alarmed\\)")))
        << text;
    EXPECT_NE(text.find("zone 3: peak 120, threshold 100, margin 20"), std::string::npos) << text;
}
