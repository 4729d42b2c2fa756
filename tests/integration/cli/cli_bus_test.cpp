// The companion's whole-bus commands against the simulated bus: watch, and scan over every port.
#include "CliRunner.h"

#include "cli/Json.h"
#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace sim;

namespace {

// Runs the companion's watch and scan commands as a separate process and judges them by exit code,
// standard output, standard error and the requests logged on the simulated line. Each test first
// puts its detectors on the fixture's bus and then calls RunCli, which returns once the process
// has ended. JsonObjects turns --json output, one object per line, into values the tests can
// query.
std::vector<cli::Json> JsonObjects(const std::string& out) {
    std::vector<cli::Json> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::string error;
        auto parsed = cli::ParseJson(line, &error);
        EXPECT_TRUE(parsed.has_value()) << error << " in: " << line;
        // A line that does not parse fails the test but is skipped, so the remaining lines are
        // still checked.
        if (parsed) objects.push_back(*parsed);
    }
    return objects;
}

// GoogleTest builds a new fixture for each test, so no port or detector carries over from one test
// to the next.
class CliBusTest : public ::testing::Test {
protected:
    TestBus bus;
};

// Eight detectors, one of which falls silent once the scan is over (while the scan still waits
// out the empty address 31): the 200 readings come from the seven others, the silent one is
// reported offline, and nothing is written.
TEST_F(CliBusTest, WatchAllReadsEveryAnsweringDetectorAndOnlyReads) {
    std::vector<SimDetectorConfig> detectors;
    for (int a : {1, 2, 3, 5, 8, 13, 21, 30})
        detectors.push_back(Detector(a, 7, 7));
    SimLine& line = bus.Start(detectors, 6);
    // The 32 matches the scan's identify requests, one for each address from 0 to 31. Address 13
    // has therefore already answered its own request and is found before it falls silent.
    FaultScript silence(line, 13, SimFault::Silent, {{5, -1, 32, true}});

    CliRun run = RunCli("watch --port 6 --baud 115200 --timeout 100 --all --json --count 200");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::map<int, int> readings;
    int offline = -1;
    for (const cli::Json& o : JsonObjects(run.out)) {
        ASSERT_EQ(o["command"], "watch");
        EXPECT_EQ(o["port"], "COM6");
        const std::string time = o["time"].get<std::string>();
        // A UTC time with milliseconds, such as 2099-01-01T00:00:00.000Z, has 10 + 1 + 12 + 1 = 24
        // characters.
        EXPECT_EQ(time.size(), 24u) << time;
        EXPECT_EQ(time.back(), 'Z') << time;
        // An event line carries no levels and must not be counted as a reading, hence the
        // continue.
        if (o.contains("event")) {
            EXPECT_EQ(o["event"], "offline");
            offline = o["address"].get<int>();
            continue;
        }
        ++readings[o["address"].get<int>()];
        ASSERT_EQ(o["levels"].size(), 12u);
        EXPECT_EQ(o["thresholds"][0], 90);
        EXPECT_EQ(o["state"], "normal");
        EXPECT_TRUE(o["link"]["failures"].contains("no-reply"));
    }
    EXPECT_EQ(offline, 13);
    std::set<int> seen;
    int total = 0;
    for (const auto& [address, n] : readings) {
        seen.insert(address);
        total += n;
        // An even share would be 200 / 7, about 28 readings each; 20 leaves some slack but still
        // catches a detector that is passed over.
        EXPECT_GE(n, 20) << "address " << address;
    }
    EXPECT_EQ(total, 200);
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 5, 8, 21, 30}));
    for (const SimLogEntry& e : line.Log())
        if (e.kind == SimLogEntry::Kind::Request) {
            // The line's own log is examined, not the companion's output, so a command 3 request
            // would show up even if the program never mentioned it.
            EXPECT_NE(e.Command(), 3) << Describe(e);
        }
}

TEST_F(CliBusTest, WatchGivenAddressesPrintsALinePerReadingWithTheLinkQuality) {
    bus.Start({Detector(2, 7, 4), Detector(5, 24, 4)}, 6);
    // A level that stands out in zone 1 of detector 5 shows that the first line belongs to that
    // detector and that its levels start with zone 1.
    ASSERT_TRUE(bus.Line()->SetLevel(5, 1, 99));
    // The addresses are given in descending order, so output sorted by number would fail the
    // checks below. Four readings make two turns of two detectors.
    CliRun run = RunCli("watch --port 6 --baud 19200 -a 5,2 --count 4 --trace");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);)
        got.push_back(l);
    // Fatal on a mismatch, because the checks below index the lines directly.
    ASSERT_EQ(got.size(), 4u) << run.out;
    // In the order given, turn after turn.
    EXPECT_NE(got[0].find("  COM6   5  normal  levels 99 "), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("  COM6   2  normal  levels "), std::string::npos) << got[1];
    EXPECT_NE(got[2].find("   5  "), std::string::npos) << got[2];
    EXPECT_NE(got[0].find(" replies/s, 0 failed"), std::string::npos) << got[0];
    // The trace shows the identification once per detector and no command 3 frame.
    size_t identifies = 0;
    for (size_t at = run.err.find("identify, address"); at != std::string::npos;
         at = run.err.find("identify, address", at + 1))
        ++identifies;
    // Two identifications for four readings: the second turn does not identify the detectors
    // again.
    EXPECT_EQ(identifies, 2u) << run.err;
    EXPECT_NE(run.err.find("-> 05 04 "), std::string::npos) << run.err;
    // A sent frame shows its address first and its command second, so the pattern finds command 3
    // for whichever address.
    EXPECT_FALSE(std::regex_search(run.err, std::regex("-> [0-9A-F]{2} 03 "))) << run.err;
}

TEST_F(CliBusTest, ScanMarksTheNumberTwoDetectorsShareAndNoOther) {
    bus.Start({Detector(1, 7, 7), Detector(4, 7, 7), Detector(4, 7, 7), Detector(9, 24, 7)}, 6);
    CliRun run = RunCli("scan --port 6 --baud 115200 --timeout 50");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> marked;
    for (std::string l; std::getline(lines, l);)
        if (l.find("probably two detectors on this number") != std::string::npos)
            marked.push_back(l.substr(0, l.find("  probably")));
    // The text is cut just before the remark, which leaves the port and the number. One entry
    // means that the shared number is listed once, not once per detector.
    EXPECT_EQ(marked, std::vector<std::string>{"COM6   4"}) << run.out;
    // Numbers 1, 4 and 9 answer and each gets three level reads, which makes 9.
    EXPECT_NE(run.err.find("duplicate check: 9 extra level reads, "), std::string::npos) << run.err;

    CliRun json = RunCli("scan --port 6 --baud 115200 --timeout 50 --json");
    const std::vector<cli::Json> objects = JsonObjects(json.out);
    ASSERT_EQ(objects.size(), 1u) << json.out;
    EXPECT_EQ(objects[0]["duplicateCheck"]["suspects"], cli::Json::array({4}));

    CliRun skipped = RunCli("scan --port 6 --baud 115200 --timeout 50 --no-duplicate-check");
    EXPECT_EQ(skipped.out.find("probably two"), std::string::npos) << skipped.out;
    // With the check turned off, both the mark on standard output and the summary on standard
    // error have to go.
    EXPECT_EQ(skipped.err.find("duplicate check"), std::string::npos) << skipped.err;
}

TEST_F(CliBusTest, ScanOfAllPortsListsThemInPortOrderThenByNumber) {
    // Detector 3 is added before detector 1, so the expected order cannot come from the order of
    // creation.
    bus.Start({Detector(3, 7, 7), Detector(1, 24, 7)}, 4);
    bus.Start({Detector(2, 7, 7), Detector(2, 7, 7), Detector(6, 7, 7)}, 7);
    bus.Start({}, 9);
    CliRun run = RunCli("scan --port all --baud 115200 --timeout 50");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);)
        got.push_back(l.substr(0, 8));
    // Eight characters hold the port and a one-digit number. The second COM7 2 is the remark about
    // the shared number, printed after the list, and "4 device" is the start of the totals line.
    EXPECT_EQ(got, (std::vector<std::string>{"COM4   1", "COM4   3", "COM7   2", "COM7   6",
                                             "COM7   2", "4 device"}))
        << run.out;
    // The two detectors sharing number 2 count as one device: 1 and 3 on COM4 plus 2 and 6 on COM7
    // make 4. COM9 counts as a searched port although nobody answers there.
    EXPECT_NE(run.out.find("4 devices found on 3 of 3 ports, 4 supported detectors"),
              std::string::npos)
        << run.out;

    CliRun json = RunCli("scan --port all --baud 115200 --timeout 50 --json");
    const std::vector<cli::Json> objects = JsonObjects(json.out);
    ASSERT_EQ(objects.size(), 1u) << json.out;
    const cli::Json& ports = objects[0]["ports"];
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0]["port"], "COM4");
    EXPECT_EQ(ports[1]["duplicateCheck"]["suspects"], cli::Json::array({2}));
    // A port without devices keeps its entry, with an empty list.
    EXPECT_EQ(ports[2]["devices"].size(), 0u);
}

} // namespace
