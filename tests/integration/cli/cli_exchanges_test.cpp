// The bytes the companion puts on the wire for scan, set-speed and config, compared with the
// sequences recorded in exchanges/: a rework of the code behind a command must not change them.
#include "CliRunner.h"

#include "support/BusFixture.h"
#include "support/WireFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using sim::SimFault;
using sim::SimLine;
using sim::SimLogEntry;

namespace {

std::string ExpectedPath(const std::string& name) {
    return std::string(VEMRA_EXCHANGES_DIR) + "/" + name + ".txt";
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
        ExpectRecordedFrames(ExpectedPath(name), WireFrames(*line),
                             {"vemra-cli " + arguments, comment});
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
