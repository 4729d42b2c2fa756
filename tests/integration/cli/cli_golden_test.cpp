// The companion's backup file and --json lines compared byte for byte with files an earlier build
// wrote, so that scripts and old backups keep working when the JSON code changes.
#include "CliRunner.h"

#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

using sim::SimBus;
using sim::SimDetector;
using sim::SimFault;
using sim::SimLine;

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Golden(const std::string& name) {
    return ReadAll(std::string(VEMRA_GOLDEN_DIR) + "/" + name);
}

// Every occurrence of from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class CliGoldenTest : public ::testing::Test {
protected:
    void SetUp() override {
        line = &bus.Start({Detector(2, 7), Detector(5, 10)}, 6);
        dir = bus.MapDir();
        const int sens[12] = {0, 1, 17, 40, 63, 64, 65, 99, 100, 126, 127, 7};
        const bool enabled[12] = {true, false, true, true,  false, true,
                                  true, true,  true, false, true,  false};
        line->WithBus([&](SimBus& b) {
            SimDetector* d = b.FindByAddress(2);
            for (int z = 0; z < 12; ++z) {
                d->zones[z].sensitivity = d->zones[z].savedSensitivity = sens[z];
                d->zones[z].enabled = d->zones[z].savedEnabled = enabled[z];
            }
            return 0;
        });
        for (int z = 1; z <= 12; ++z)
            line->SetLevel(2, z, 10 * z);
        line->SetAlarm(2, 3, true);
        line->SetAlarm(2, 11, true);
    }

    // One command's standard output under a heading with its exit code; the scratch folder,
    // which differs from run to run, reads "<dir>", and a reading's UTC time "<time>".
    std::string Section(const std::string& name, const std::string& arguments) {
        const CliRun run = RunCli(arguments);
        static const std::regex time(R"("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")");
        return "== " + name + " (exit " + std::to_string(run.exitCode) + ")\n" +
               std::regex_replace(Replaced(run.out, dir, "<dir>"), time, R"("time":"<time>")");
    }

    TestBus bus;
    SimLine* line = nullptr;
    std::string dir;
};

TEST_F(CliGoldenTest, BackupFileAndJsonLinesAreTheEarlierBuildsByteForByte) {
    // A backup made now is the file the earlier build made of the same detector.
    const CliRun backup = RunCli("backup " + dir + "/made.json --port 6 --address 2");
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    EXPECT_EQ(ReadAll(dir + "/made.json"), Golden("backup-v1.json"));

    // The earlier build's file, under a name that needs every kind of escape in a JSON string.
    const std::string oldFile = dir + "/backup-v1.json";
    WriteAll(oldFile, Golden("backup-v1.json"));
    const std::string oddFile = dir + "/odd-\xC3\xBC\"q\"\\\t\x01\x08\x0c\x1f\x7f\xFF.json";
    WriteAll(oddFile, Golden("backup-v1.json"));
    // Backup files the companion refuses, each with its message.
    const std::pair<const char*, std::string> badFiles[] = {
        {"garbage", Golden("backup-v1.json") + "x"},
        {"newer", Replaced(Golden("backup-v1.json"), "\"version\": 1", "\"version\": 2")},
        {"fraction", Replaced(Golden("backup-v1.json"), "\"type\": 7", "\"type\": 7.0")},
        {"twice", Replaced(Golden("backup-v1.json"), "\"type\": 7", "\"type\": 7, \"type\": 7")},
        {"no-model", Replaced(Golden("backup-v1.json"), "\"model\"", "\"label\"")},
        {"no-address", Replaced(Golden("backup-v1.json"), "\"address\"", "\"where\"")},
        {"large", std::string(64 * 1024 + 1, ' ')},
        {"empty", ""},
    };
    for (const auto& [name, text] : badFiles)
        WriteAll(dir + "/" + name + ".json", text);

    std::string out;
    out += Section("identify", "--json identify --port 6 --address 2");
    out += Section("scan", "--json scan --port 6 --timeout 100");
    out += Section("config", "--json config --port 6 --address 2");
    out += Section("state", "--json state --port 6 --address 2");
    out += Section("levels", "--json levels --port 6 --address 2 --count 2 --interval 0");
    out += Section("backup", "--json backup " + dir + "/json.json --port 6 --address 2");
    out += Section("restore dry run", "--json restore " + oddFile + " --address 4 --dry-run");
    line->SetFault(5, SimFault::RefuseWrites, true);
    out +=
        Section("restore refused", "--json restore " + oldFile + " --port 6 --address 5 --force");
    out += Section("no reply", "--json identify --port 6 --address 9");
    out += Section("nobody at 9600", "--json scan --port 6 --baud 9600 --timeout 100");
    out += Section("port unavailable", "--json identify --port 7 --address 1");
    out += Section("usage", "--json identify --port 6");
    out += Section("unknown command", "--json jump\x1b\"\\\xC3\xA9");
    out += Section("missing file", "--json restore " + dir +
                                       "/missing-\xC3\xBC\x01\xFF.json --address 2 --dry-run");
    for (const auto& [name, text] : badFiles)
        out += Section(std::string("bad file ") + name,
                       "--json restore " + dir + "/" + name + ".json --address 2 --dry-run");
    out += Section("set-speed", "--json set-speed 1200 --port 6 --timeout 100");
    EXPECT_EQ(out, Golden("json-lines.txt"));
}

} // namespace
