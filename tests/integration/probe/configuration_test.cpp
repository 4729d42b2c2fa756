// The connect's configuration reads against the simulated bus, with reads that go unanswered.
#include "search/Configuration.h"

#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

using namespace sim;

namespace {

constexpr int kAddress = 3;
constexpr uint8_t kBefore = 5; // in the record before the reads, a value no detector reports

class ConfigurationTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        SimDetectorConfig d = FastDetector(kAddress, 8);
        d.modeBit7 = true;
        d.modeBit6 = true;
        StartBus({d}, kFastBaudCode, 60, kAddress);
        line->WithBus([](SimBus& bus) {
            SimDetector* d = bus.FindByAddress(kAddress);
            for (int z = 0; z < kSimZones; ++z) {
                d->zones[z].sensitivity = 10 + z;
                d->zones[z].enabled = z % 3 != 0;
            }
            return 0;
        });
        for (core::ZoneRecord& z : record.Zones()) {
            z.SetThreshold(kBefore);
            z.SetSensitivity(kBefore);
            z.SetEnabled(kBefore);
        }
    }

    // Reads with a pause that powers the detector off or on as silentFromHere says, given the
    // requests the bus has had so far: the pauses sit between the reads, so a fault switched
    // there breaks exactly the reads after it.
    search::ConfigurationReads Read(const std::function<bool()>& silentFromHere) {
        return search::ReadConfiguration(
            record, [&] { line->SetFault(kAddress, SimFault::Silent, silentFromHere()); });
    }

public:
    // Requests of one command and sub-command so far; the cases' fault rules ask it.
    size_t Count(int command, int sub) const {
        return line->WithBus([&](SimBus& bus) { return CountOf(bus, command, sub); });
    }

protected:
    // The reads on the wire as "command sub-command".
    std::vector<std::string> Reads() const {
        std::vector<std::string> out;
        for (const SimLogEntry& e : line->Log())
            out.push_back(std::to_string(e.Command()) + " " + std::to_string(e.SubCommand()));
        return out;
    }

    SimZone Zone(int z) const {
        return line->WithBus([&](SimBus& bus) { return bus.FindByAddress(kAddress)->zones[z]; });
    }

    core::KELDSENSOR record{kAddress, &port};
};

TEST_F(ConfigurationTest, AReadThatFailsOnceIsAnsweredTheSecondTime) {
    // The first mode write finds the detector without power; the pause before its repeat
    // switches it back on.
    ASSERT_TRUE(line->SetFault(kAddress, SimFault::Silent, true));
    const search::ConfigurationReads reads = Read([] { return false; });
    EXPECT_EQ(Reads(), (std::vector<std::string>{"3 34", "3 34", "3 21", "3 22", "3 23", "2 33",
                                                 "2 26", "2 27", "2 28"}));
    EXPECT_TRUE(reads.mode);
    EXPECT_EQ(reads.modeByte, 0xC0) << "bits 7 and 6 as the detector keeps them";
    EXPECT_EQ(record.ModeBit7(), 1);
    EXPECT_EQ(record.ModeBit6(), 1);
    EXPECT_EQ(record.SettingsMode(), 0);
    EXPECT_TRUE(reads.enable);
    for (int g = 0; g < 3; ++g) {
        EXPECT_TRUE(reads.thresholds[g]);
        EXPECT_TRUE(reads.sensitivities[g]);
    }
    for (int z = 0; z < 12; ++z) {
        EXPECT_EQ(record.Zone(z).Threshold(), Zone(z).threshold) << z;
        EXPECT_EQ(record.Zone(z).Sensitivity(), 10 + z) << z;
        EXPECT_EQ(record.Zone(z).Enabled(), z % 3 != 0 ? 1 : 0) << z;
    }
}

TEST_F(ConfigurationTest, ReadsThatFailTwiceLeaveTheirFieldsAsTheyWere) {
    struct Case {
        const char* name;
        std::function<bool(const ConfigurationTest&)> silent; // asked at each pause
        std::vector<std::string> wire;
        bool mode;
        std::array<bool, 3> thresholds, sensitivities;
        bool enable;
    };
    const std::vector<Case> cases = {
        // Powered off before the reads and on again at the first pause after the mode write's
        // repeat, which only comes after the first threshold write: that one is repeated too.
        {"the mode write",
         [](const ConfigurationTest&) { return false; },
         {"3 34", "3 34", "3 21", "3 21", "3 22", "3 23", "2 33", "2 26", "2 27", "2 28"},
         false,
         {true, true, true},
         {true, true, true},
         true},
        {"the thresholds of zones 9..12, and then the enable read, which is made once",
         [](const ConfigurationTest& t) { return t.Count(3, 22) > 0 && t.Count(2, 33) == 0; },
         {"3 34", "3 21", "3 22", "3 23", "3 23", "2 33", "2 26", "2 27", "2 28"},
         true,
         {true, true, false},
         {true, true, true},
         false},
        {"the sensitivities of zones 5..8",
         [](const ConfigurationTest& t) { return t.Count(2, 26) > 0 && t.Count(2, 27) < 2; },
         {"3 34", "3 21", "3 22", "3 23", "2 33", "2 26", "2 27", "2 27", "2 28"},
         true,
         {true, true, true},
         {true, false, true},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line->ClearLog();
        for (core::ZoneRecord& z : record.Zones()) {
            z.SetThreshold(kBefore);
            z.SetSensitivity(kBefore);
            z.SetEnabled(kBefore);
        }
        record.SetModeBit6(0);
        const bool modeFails = !c.mode;
        ASSERT_TRUE(line->SetFault(kAddress, SimFault::Silent, modeFails));
        const search::ConfigurationReads reads = Read([&] {
            const bool keepOff = modeFails && Count(3, 34) < 2;
            return keepOff || c.silent(*this);
        });
        EXPECT_EQ(Reads(), c.wire);
        EXPECT_EQ(reads.mode, c.mode);
        if (!c.mode) {
            EXPECT_EQ(reads.modeFailure, buslink::ExchangeFailure::NoReply);
            EXPECT_EQ(record.ModeBit6(), 0) << "kept, not taken from a missing reply";
        }
        EXPECT_EQ(reads.enable, c.enable);
        EXPECT_EQ(reads.thresholds, c.thresholds);
        EXPECT_EQ(reads.sensitivities, c.sensitivities);
        for (int z = 0; z < 12; ++z) {
            const SimZone zone = Zone(z);
            EXPECT_EQ(record.Zone(z).Threshold(), c.thresholds[z / 4] ? zone.threshold : kBefore)
                << z;
            EXPECT_EQ(record.Zone(z).Sensitivity(), c.sensitivities[z / 4] ? 10 + z : kBefore) << z;
            EXPECT_EQ(record.Zone(z).Enabled(), c.enable ? (z % 3 != 0 ? 1 : 0) : kBefore) << z;
        }
    }
}

} // namespace
