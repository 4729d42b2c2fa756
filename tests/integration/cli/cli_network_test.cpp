// The companion on a bus across the network: a real ser2net in front of the simulated bus, the
// port given as rfc2217://127.0.0.1:PORT.
#include "CliRunner.h"

#include "support/BusFixture.h"
#include "support/Ser2net.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace sim;

namespace {

class CliNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testnet::Ser2netInstalled()) GTEST_SKIP() << "ser2net is not installed";
    }

    void startServedBus(std::vector<SimDetectorConfig> detectors) {
        line = &bus.Start(std::move(detectors), 6);
        server = std::make_unique<testnet::Ser2net>(line->SlavePath());
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
    }

    std::string port() const { return " --port " + server->Address(); }

    TestBus bus;
    SimLine* line = nullptr;
    std::unique_ptr<testnet::Ser2net> server;
};

std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

// Identify, then a scan at every rate: the bus hears each rate, so the bit rate travelled to the
// server each time; then set-speed brings every detector to one rate.
TEST_F(CliNetworkTest, IdentifyScanAndSetSpeedChangeTheRemoteBitRate) {
    startServedBus({Detector(1, 7), Detector(5, 38, 3)}); // the second at 9600 bit/s
    CliRun identify = RunCli("identify --address 1" + port());
    ASSERT_EQ(identify.exitCode, 0) << identify.err;
    EXPECT_EQ(identify.out.rfind("type 7 ", 0), 0u) << identify.out;

    line->ClearLog();
    CliRun scan = RunCli("scan --speed all --timeout 100 --no-duplicate-check" + port());
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    EXPECT_NE(scan.out.find(" 1  type   7 "), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find(" 5  type  38 "), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("at 9600 bit/s"), std::string::npos) << scan.out;
    std::map<int, int> probesPerRate;
    for (const SimLogEntry& e : line->Log())
        ++probesPerRate[e.bitRate];
    EXPECT_EQ(probesPerRate,
              (std::map<int, int>{{1200, 32}, {2400, 32}, {4800, 32}, {9600, 32}, {19200, 32}}));

    line->ClearLog();
    CliRun speed = RunCli("set-speed 19200 --timeout 100" + port());
    ASSERT_EQ(speed.exitCode, 0) << speed.out << speed.err;
    EXPECT_EQ(LastLine(speed.out), "2 devices answer on " + server->Address() + " at 19200 bit/s");
    line->WithBus([](SimBus& b) {
        for (size_t i = 0; i < b.DetectorCount(); ++i)
            EXPECT_EQ(b.Detector(i).baudCode, 4) << "detector " << i;
        return 0;
    });
    std::vector<int> broadcastRates;
    for (const SimLogEntry& e : line->Log())
        if (e.Address() == 255) {
            // The broadcast address and a checksum of 0xFF, if any, arrive as single bytes.
            EXPECT_EQ(e.bytes,
                      (std::vector<uint8_t>{0xFF, 0, 1, 4, 0, 0, 0, SimCrc8(e.bytes.data(), 7)}));
            broadcastRates.push_back(e.bitRate);
        }
    EXPECT_EQ(broadcastRates, (std::vector<int>{1200, 2400, 4800, 9600, 19200}));
}

TEST_F(CliNetworkTest, BackupAndRestoreAcrossTheServer) {
    startServedBus({Detector(1, 7), Detector(2, 7)});
    line->WithBus([](SimBus& b) {
        SimDetector* d = b.FindByAddress(1);
        for (int z = 0; z < 12; ++z) {
            d->zones[z].sensitivity = d->zones[z].savedSensitivity = 10 * z + 7;
            d->zones[z].enabled = d->zones[z].savedEnabled = z % 3 != 0;
        }
        return 0;
    });
    const std::string file = bus.MapDir() + "/one.json";
    CliRun backup = RunCli("backup " + file + " --address 1" + port());
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    CliRun restore = RunCli("restore " + file + " --address 2" + port());
    ASSERT_EQ(restore.exitCode, 0) << restore.out << restore.err;
    EXPECT_EQ(LastLine(restore.out), "logic number 2 holds " + file);
    line->WithBus([](SimBus& b) {
        const SimDetector* d = b.FindByAddress(2);
        for (int z = 0; z < 12; ++z) {
            EXPECT_EQ(d->zones[z].savedSensitivity, 10 * z + 7) << "zone " << z + 1;
            EXPECT_EQ(d->zones[z].savedEnabled, z % 3 != 0) << "zone " << z + 1;
        }
        return 0;
    });
}

// A wrong host, a closed port and a plain TCP server are each a port that cannot be opened
// (exit code 3), each with its own reason.
TEST(CliNetworkFailureTest, UnusableServersExitWithThreeAndSayWhy) {
    testnet::FakePeer echo(testnet::FakePeer::Kind::Echo);
    const std::string closed = "rfc2217://127.0.0.1:" + std::to_string(testnet::FreeLoopbackPort());
    const struct {
        std::string address;
        std::string reason;
    } cases[] = {
        {"rfc2217://no-such-host.invalid:2217", "host not found"},
        {closed, "connection refused"},
        {echo.Address(), "not an RFC 2217 server"},
    };
    for (const auto& c : cases) {
        CliRun run = RunCli("identify --address 1 --port " + c.address);
        EXPECT_EQ(run.exitCode, 3) << c.address << ": " << run.err;
        EXPECT_NE(run.err.find("port " + c.address + " cannot be opened: " + c.reason),
                  std::string::npos)
            << run.err;
    }
    CliRun malformed = RunCli("identify --address 1 --port rfc2217://127.0.0.1");
    EXPECT_EQ(malformed.exitCode, 2) << malformed.err;
}

} // namespace
