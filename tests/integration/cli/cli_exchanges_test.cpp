// The bytes the companion puts on the wire for scan, set-speed and config, compared with the
// sequences recorded in exchanges/: a rework of the code behind a command must not change them.
#include "CliRunner.h"

#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using sim::SimFault;
using sim::SimLine;
using sim::SimLogEntry;

namespace {

// Every byte the line received, with the bit rate it came at, cut back into the frames the
// companion wrote: requests a detector heard and bytes at a rate nobody listens to alike. One
// line per frame: "<bit rate> <hex bytes>".
std::vector<std::string> WireFrames(const SimLine& line) {
    struct Byte {
        uint8_t value;
        int rate;
    };
    std::vector<Byte> bytes;
    for (const SimLogEntry& e : line.Log())
        for (uint8_t b : e.bytes)
            bytes.push_back({b, e.bitRate});
    std::vector<std::string> frames;
    size_t i = 0;
    while (i < bytes.size()) {
        const bool shortFrame =
            i + 1 < bytes.size() && (bytes[i + 1].value == 4 || bytes[i + 1].value == 5);
        const size_t length = shortFrame ? 3 : 8;
        std::string text = std::to_string(bytes[i].rate);
        for (size_t k = i; k < i + length && k < bytes.size(); ++k) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", bytes[k].value);
            text += hex;
            if (bytes[k].rate != bytes[i].rate)
                text += "(at " + std::to_string(bytes[k].rate) + ")";
        }
        frames.push_back(text);
        i += length;
    }
    return frames;
}

std::string ExpectedPath(const std::string& name) {
    return std::string(VEMRA_EXCHANGES_DIR) + "/" + name + ".txt";
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string l; std::getline(file, l);)
        if (!l.empty() && l[0] != '#') lines.push_back(l);
    return lines;
}

class CliExchangesTest : public ::testing::Test {
protected:
    // Runs the companion and compares the frames on the wire with exchanges/<name>.txt. With
    // VEMRA_RECORD_EXCHANGES set the file is written instead and the test is skipped, so a
    // recording never passes for a check.
    void Expect(const std::string& name, const std::string& arguments, int exitCode,
                const std::string& comment) {
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.exitCode, exitCode) << run.out << run.err;
        const std::vector<std::string> frames = WireFrames(*line);
        if (std::getenv("VEMRA_RECORD_EXCHANGES") != nullptr) {
            std::ofstream file(ExpectedPath(name));
            file << "# vemra-cli " << arguments << "\n# " << comment << "\n";
            for (const std::string& f : frames)
                file << f << "\n";
            GTEST_SKIP() << "recorded " << frames.size() << " frames in " << ExpectedPath(name);
        }
        const std::vector<std::string> expected = ReadLines(ExpectedPath(name));
        ASSERT_FALSE(expected.empty()) << "no recorded sequence in " << ExpectedPath(name);
        EXPECT_EQ(frames, expected);
    }

    TestBus bus;
    SimLine* line = nullptr;
};

TEST_F(CliExchangesTest, ScanAtOneRate) {
    line = &bus.Start({Detector(1, 7), Detector(4, 38), Detector(9, 10)}, 6);
    Expect("scan_one_rate", "scan --port 6 --timeout 100", 0,
           "detectors 1 (type 7), 4 (type 38), 9 (type 10) at 1200 bit/s");
}

TEST_F(CliExchangesTest, ScanAtEveryRate) {
    line = &bus.Start({Detector(1, 7), Detector(5, 38, 3)}, 6);
    Expect("scan_every_rate", "scan --port 6 --speed all --timeout 100", 0,
           "detector 1 (type 7) at 1200 bit/s, detector 5 (type 38) at 9600 bit/s");
}

TEST_F(CliExchangesTest, SetSpeedAndItsScan) {
    line = &bus.Start({Detector(1, 7, 0), Detector(2, 8, 3)}, 6);
    Expect("set_speed", "set-speed 19200 --port 6 --timeout 100", 0,
           "detector 1 at 1200 bit/s, detector 2 at 9600 bit/s, both moved to 19200 bit/s");
}

TEST_F(CliExchangesTest, ConfigOfADetector) {
    line = &bus.Start({Detector(3, 8)}, 6);
    Expect("config_detector", "config --port 6 --address 3 --timeout 300", 0,
           "detector 3 (type 8) at 1200 bit/s");
}

TEST_F(CliExchangesTest, ConfigOfASilentAddress) {
    line = &bus.Start({Detector(3, 8)}, 6);
    Expect("config_silent", "config --port 6 --address 7 --timeout 300", 1,
           "nobody at address 7: every read but the enable flags is tried twice");
}

TEST_F(CliExchangesTest, ConfigWhoseReadsFailOnce) {
    line = &bus.Start({Detector(3, 8)}, 6);
    // The first mode query and the first sensitivity read of zones 5..8 go unanswered.
    ASSERT_TRUE(line->SetFault(3, SimFault::Silent, true));
    FaultScript script(*line, 3, SimFault::Silent,
                       {{3, 34, 1, false}, {2, 26, 1, true}, {2, 27, 1, false}});
    Expect("config_retry", "config --port 6 --address 3 --timeout 300", 0,
           "detector 3; its first mode reply and first reply for zones 5..8 are missing");
}

} // namespace
