// Several ports searched at once, and numbers two detectors share, against the simulated bus.
#include "search/BusSearch.h"
#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using search::DuplicateCheck;
using search::ParallelSearch;
using sim::SimFault;

namespace {

// Runs ParallelSearch against simulated COM ports and checks both what it reports and what it sent
// on each line. SettingsOf makes one settings entry per port, and PlanAt makes the single plan
// that all those ports share. Detectors have to be started on the bus before the search starts,
// and the results are read only after Join. The duplicate check is judged by the numbers it marks
// as suspects and by the extra level reads it costs.
std::vector<buslink::PortSettings> SettingsOf(const std::vector<int>& coms, int baudCode,
                                              int timeoutMs) {
    std::vector<buslink::PortSettings> out;
    for (int com : coms) {
        buslink::PortSettings s = search::SearchPortSettings(com);
        s.baudCode = baudCode;
        s.timeoutMs = timeoutMs;
        out.push_back(s);
    }
    return out;
}

// Tries one rate only, so a detector set to another rate is not looked for. Without an address
// list the plan covers all addresses.
search::ScanPlan PlanAt(int baudCode, std::vector<int> addresses = search::AllAddresses()) {
    search::ScanPlan plan;
    plan.baudCodes = {baudCode};
    plan.addresses = std::move(addresses);
    return plan;
}

// One port scanned with the check, as the searches do it.
std::vector<int> SuspectsOn(TestBus& bus, std::vector<sim::SimDetectorConfig> detectors,
                            const std::vector<int>& addresses, int* extraReads = nullptr) {
    bus.Start(std::move(detectors), 5);
    ParallelSearch searching(SettingsOf({5}, kFastBaudCode, 100), PlanAt(kFastBaudCode, addresses),
                             true);
    searching.Start();
    searching.Join();
    // Frees port 5 for the next call on the same bus. The results live in the search object, so
    // they can still be read after the bus has stopped.
    bus.Stop();
    if (extraReads) *extraReads = searching.Results()[0].extraReads;
    return searching.Results()[0].suspects;
}

TEST(DuplicateCheckTest, MarksTheSharedNumberAndNoOther) {
    TestBus bus;
    // Number 6 is probed in each case although only the second puts detectors there, so an address
    // without an answer must not be marked either.
    const std::vector<int> probed = {1, 4, 6, 9};
    struct Case {
        const char* what;
        std::vector<sim::SimDetectorConfig> detectors;
        std::vector<int> marked;
    } cases[] = {
        {"two of one model on 4: the identification comes through, the levels do not",
         {FastDetector(1), FastDetector(4), FastDetector(4), FastDetector(9)},
         {4}},
        {"two models on 6: the identification itself is garbled",
         {FastDetector(1), FastDetector(6, 7), FastDetector(6, 24), FastDetector(9)},
         {6}},
        {"every number once", {FastDetector(1), FastDetector(4), FastDetector(9)}, {}},
        {"two of one model and nobody else: nothing answers cleanly to compare with",
         {FastDetector(4), FastDetector(4)},
         {}},
    };
    // The cases share one bus, which works because SuspectsOn stops it after each search.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SuspectsOn(bus, c.detectors, probed), c.marked);
    }
}

TEST(DuplicateCheckTest, ANoisyLineMarksNobodyAndTheCheckCanBeSkipped) {
    TestBus bus;
    bus.Start({FastDetector(1), FastDetector(2)}, 5);
    ASSERT_TRUE(bus.Line()->SetFault(1, SimFault::BadCrc, true));
    ASSERT_TRUE(bus.Line()->SetFault(2, SimFault::BadCrc, true));
    ParallelSearch noisy(SettingsOf({5}, kFastBaudCode, 100), PlanAt(kFastBaudCode, {1, 2}), true);
    noisy.Start();
    noisy.Join();
    // With both detectors answering with a bad CRC there is no clean answer on the line to compare
    // with, so failures alone must not count as a shared number.
    EXPECT_TRUE(noisy.Results()[0].suspects.empty());
    // Drops the noisy search's requests, so that the list compared below holds only those of the
    // search without the check.
    bus.Line()->ClearLog();

    ASSERT_TRUE(bus.Line()->ClearFaults(1));
    ASSERT_TRUE(bus.Line()->ClearFaults(2));
    ParallelSearch skipped(SettingsOf({5}, kFastBaudCode, 100), PlanAt(kFastBaudCode, {1, 2}),
                           false);
    skipped.Start();
    skipped.Join();
    EXPECT_EQ(skipped.Results()[0].extraReads, 0);
    // One request per probed number and nothing after it: with the check on, level reads would
    // follow an answer.
    EXPECT_EQ(bus.Requests(), (std::vector<std::string>{"1 5", "2 5"}));

    int reads = 0;
    EXPECT_TRUE(SuspectsOn(bus, {FastDetector(1), FastDetector(2, 10)}, {1, 2}, &reads).empty());
    // Three reads are the share of one detector, so six would mean that the second one, of type
    // 10, was read too.
    EXPECT_EQ(reads, 3) << "only the supported detector gets the level reads";
}

TEST(ParallelSearchTest, EveryPortAtOnceWithTheResultsInPortOrder) {
    TestBus bus;
    bus.Start({FastDetector(3), FastDetector(1)}, 4);
    bus.Start({FastDetector(2, 24)}, 7);
    bus.Start({}, 9);
    // Atomic because the ports are searched at the same time and their workers may report a probe
    // at the same moment.
    std::atomic<int> probes{0};
    ParallelSearch::Progress progress;
    progress.probed = [&](size_t, const search::ProbeStep&) { probes.fetch_add(1); };
    // The ports are given out of order and COM12 was never started, so the test covers both the
    // order of the results and a port that fails to open.
    ParallelSearch searching(SettingsOf({9, 4, 12, 7}, kFastBaudCode, 50),
                             PlanAt(kFastBaudCode, {0, 1, 2, 3}), true, progress);
    searching.Start();
    searching.Join();
    EXPECT_TRUE(searching.Done());
    // COM9, COM4 and COM7 with the numbers 0 to 3 give 3 x 4 = 12 probes; COM12 adds none.
    EXPECT_EQ(probes.load(), 12) << "three ports open, four numbers each";
    const auto& results = searching.Results();
    ASSERT_EQ(results.size(), 4u);
    // Results keep the order in which the ports were given: index 0 is COM9 and index 2 the absent
    // COM12.
    EXPECT_EQ(results[0].settings.number, 9);
    EXPECT_TRUE(results[2].scan.found.empty());
    EXPECT_FALSE(results[2].scan.Opened());
    EXPECT_EQ(results[2].openFailure, buslink::OpenFailure::NotPresent);
    std::vector<std::pair<int, int>> merged; // COM number, address
    for (const auto& [port, found] : search::MergedFinds(results))
        merged.emplace_back(results[port].settings.number, found.address);
    // MergedFinds orders by COM number and then by address, so COM4 (index 1) comes before COM7
    // (index 3).
    EXPECT_EQ(merged, (std::vector<std::pair<int, int>>{{4, 1}, {4, 3}, {7, 2}}));
    // Each port was probed in the order of the plan, on its own line, an answer followed by the
    // duplicate check's level reads.
    EXPECT_EQ(bus.Requests(1),
              (std::vector<std::string>{"0 5", "1 5", "2 5", "2 2 16 0 0 0 0", "2 2 17 0 0 0 0",
                                        "2 2 18 0 0 0 0", "3 5"}));
}

// Every port waits for a reply that would take a minute; the stop comes once every line has its
// request, so every worker is inside its wait.
TEST(ParallelSearchTest, StopEndsEveryProbeAtOnce) {
    TestBus bus;
    std::vector<int> coms = {3, 4, 5, 6};
    for (int com : coms) {
        bus.Start({FastDetector(0)}, com);
    }
    // Address 0 is the first one probed. If it answered, the worker would move on and would not be
    // held in its first wait.
    for (size_t i = 0; i < coms.size(); ++i)
        ASSERT_TRUE(bus.Line(i)->SetFault(0, SimFault::Silent, true));
    ParallelSearch searching(SettingsOf(coms, kFastBaudCode, 60000), PlanAt(kFastBaudCode), true);
    searching.Start();
    for (size_t i = 0; i < coms.size(); ++i)
        ASSERT_TRUE(bus.Line(i)->WaitForRequests(1, 10s));
    const auto before = std::chrono::steady_clock::now();
    searching.Stop();
    searching.Join();
    // Far below the 60 s reply timeout, so passing shows that the waits were cut short and did not
    // run out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    for (size_t i = 0; i < coms.size(); ++i) {
        // The plan holds all addresses, so a worker that carried on after the stop would have
        // logged a second request.
        EXPECT_EQ(bus.Requests(i), std::vector<std::string>{"0 5"}) << "nothing after the stop";
        EXPECT_TRUE(searching.Results()[i].scan.stopped);
    }
}

} // namespace
