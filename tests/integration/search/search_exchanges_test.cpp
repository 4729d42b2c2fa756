// The bytes the window's searches put on the wire, compared with the sequences recorded in
// exchanges/: the automatic search over two ports and the manual Find, both with a stored speed
// other than 1200 bit/s, so the second question and the switches of rate are in them.
#include "support/UiBusFixture.h"
#include "support/WireFrames.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace ui;

using sim::SimDetectorConfig;
using sim::SimLine;

namespace {

constexpr int kStoredCode = 3; // 9600 bit/s

std::string ExpectedPath(const std::string& name) {
    return std::string(VEMRA_EXCHANGES_DIR) + "/" + name + ".txt";
}

// Detectors at every address of `addresses` that is not silent: at 1200 bit/s and of type 7
// unless `special` says otherwise. Nearly every address answers, because each silent one costs
// two read time-outs of 600 ms.
struct Special {
    int address;
    int type;
    int baudCode;
};
std::vector<SimDetectorConfig> BusOf(const std::vector<int>& silent,
                                     const std::vector<Special>& special) {
    std::vector<SimDetectorConfig> detectors;
    for (int a = 0; a < 32; ++a) {
        if (std::find(silent.begin(), silent.end(), a) != silent.end()) continue;
        int type = 7;
        int baudCode = 0;
        for (const Special& s : special)
            if (s.address == a) {
                type = s.type;
                baudCode = s.baudCode;
            }
        detectors.push_back(Detector(a, type, baudCode));
    }
    return detectors;
}

class SearchExchangesTest : public UiBusTest {
protected:
    std::string InitialSettings() const override {
        return "[Lang]\nType=1\n[COM]\nNumber=3\n[Speed]\nType=" + std::to_string(kStoredCode) +
               "\n";
    }

    // The frames of every line started, each line's under its COM number.
    std::vector<std::string> Frames(const std::vector<std::pair<int, SimLine*>>& lines) const {
        std::vector<std::string> out;
        for (const auto& [com, l] : lines)
            for (const std::string& f : WireFrames(*l))
                out.push_back("COM" + std::to_string(com) + " " + f);
        return out;
    }
};

TEST_F(SearchExchangesTest, TheAutomaticSearchOverTwoPortsAsksEachAddressAt1200ThenAtTheStored) {
    // COM3: nobody at 6 and 31; an unsupported type at 1200 (9) and at the stored speed (20);
    // detectors at the stored speed at 2 and 17. COM4: nobody at 12 and 31; one detector at the
    // stored speed at 5.
    SimLine& com3 = StartBus(BusOf({6, 31}, {{9, 10, 0}, {2, 8, 3}, {17, 38, 3}, {20, 10, 3}}), 3);
    SimLine& com4 = StartBus(BusOf({12, 31}, {{5, 24, 3}}), 4);
    Click(main->searchType.lbNext); // the automatic search; Timer1 is not waited for
    main->autoSearchScreen.Timer1->SetEnabled(false);
    main->autoSearchScreen.actSearchDevice->Execute();

    ExpectRecordedFrames(ExpectedPath("auto_two_ports"), Frames({{3, &com3}, {4, &com4}}),
                         {"automatic search, [Speed] Type=3: COM3 and COM4, see the test"});

    // The list in the order found, each entry with the rate it answered at.
    std::vector<FoundEntry> expected;
    for (int a = 0; a < 31; ++a)
        if (a != 6 && a != 9 && a != 20) expected.push_back({3, a, a == 2 || a == 17 ? 3 : 0});
    for (int a = 0; a < 31; ++a)
        if (a != 12) expected.push_back({4, a, a == 5 ? 3 : 0});
    const std::vector<FoundEntry>& entries = main->autoSearch.foundEntries;
    ASSERT_EQ(entries.size(), expected.size());
    ASSERT_EQ(main->autoSearchScreen.lbAutoSpisok->Items().Count(),
              static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].comNumber, expected[i].comNumber);
        EXPECT_EQ(entries[i].address, expected[i].address);
        EXPECT_EQ(entries[i].baudCode, expected[i].baudCode);
    }
    EXPECT_EQ(main->autoSearchScreen.lbAutoSpisok->Items()[2], // type 8, found at 9600 bit/s
              "COM3 " + Texts().modelName(8) + " " + Line(69) + "- 2");
    EXPECT_EQ(main->autoSearchScreen.lbAutoFound->Caption(),
              Line(68) + std::to_string(expected.size()));
    EXPECT_EQ(main->autoSearchScreen.pbAutoSearch->Position(), 64 * (10000 / 2 / 32));
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    EXPECT_TRUE(errors.empty());
}

TEST_F(SearchExchangesTest, FindAsksAt1200ThenAtTheStoredSpeedAndStaysThere) {
    SimLine& com3 = StartBus({Detector(2, 10), Detector(17, 38, 3), Detector(20, 10, 3)}, 3);
    OpenManualPanel();
    Find("3", "6"); // nobody
    EXPECT_EQ(main->manual.lbManualDetectSensor->Caption(), Line(65));
    Find("3", "2"); // an unsupported type at 1200 bit/s: the panel stays open
    EXPECT_EQ(main->manual.lbManualFound->Caption(), Line(63) + Line(25) + "\n\r" + Line(66));
    Find("3", "20"); // an unsupported type at the stored speed
    EXPECT_EQ(main->manual.lbManualFound->Caption(), Line(63) + Line(25) + "\n\r" + Line(66));
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    Find("3", "17"); // a detector at the stored speed
    EXPECT_EQ(main->manual.lbManualFound->Caption(), Line(63) + Line(54));

    ExpectRecordedFrames(ExpectedPath("manual_find"), Frames({{3, &com3}}),
                         {"manual Finds at COM3, [Speed] Type=3: addresses 6, 2, 20, 17"});
    EXPECT_TRUE(Session().Line().Port().IsOpen());
    EXPECT_EQ(Session().Line().Port().BaudCode(), kStoredCode);
    EXPECT_EQ(Session().Line().Settings().baudCode, kStoredCode);
    EXPECT_EQ(Session().Line().Settings().timeoutMs, 600);
    EXPECT_EQ(Session().Record()->DeviceType(), 38);
    EXPECT_EQ(Session().Record()->Address(), 17);
    EXPECT_TRUE(errors.empty());
}

} // namespace
