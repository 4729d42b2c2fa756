// Probing a port's addresses at several bit rates against the simulated bus, with no window.
#include "search/Probe.h"

#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using buslink::KELDComPort;
using buslink::KELDMBDevice;
using buslink::OpenFailure;
using buslink::PortSettings;
using buslink::PortWaitHook;

namespace {

constexpr int kCom = 6;
constexpr int kCode1200 = 0;
constexpr int kCode9600 = 3;
// Long enough for an identification at 1200 bit/s (about 90 ms on the wire).
constexpr int kTimeoutMs = 150;

// A found device as "address type rate supported|unsupported".
std::string Text(const search::Found& f) {
    return std::to_string(f.address) + " " + std::to_string(f.typeCode) + " " +
           std::to_string(f.BitRate()) + (f.supported ? " supported" : " unsupported");
}

std::vector<std::string> Texts(const std::vector<search::Found>& found) {
    std::vector<std::string> out;
    for (const search::Found& f : found)
        out.push_back(Text(f));
    return out;
}

// Every identification the line received, as "rate address", whether or not anybody listened at
// that rate.
std::vector<std::string> Probes(const sim::SimLine& line) {
    std::vector<std::string> out;
    for (const sim::SimLogEntry& e : line.Log())
        out.push_back(std::to_string(e.bitRate) + " " + std::to_string(e.Address()));
    return out;
}

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Detector 1 and an unsupported device 4 at 1200 bit/s, detector 5 at 9600 bit/s,
        // detector 6 at 1200 bit/s without power.
        line = &bus.Start(
            {Detector(1, 7), Detector(4, 10), Detector(5, 38, kCode9600), Detector(6, 8)}, kCom);
        ASSERT_TRUE(line->SetFault(6, sim::SimFault::Silent, true));
        settings = search::SearchPortSettings(kCom);
        settings.timeoutMs = kTimeoutMs;
    }

    TestBus bus;
    sim::SimLine* line = nullptr;
    KELDComPort port;
    PortSettings settings;
};

TEST_F(ProbeTest, FoundListAndWireOrderOfEachWayToTakeTheRates) {
    struct Case {
        const char* name;
        search::ScanPlan plan;
        std::vector<std::string> found;
        std::vector<std::string> probes;
    };
    const std::vector<int> addresses = {1, 4, 5, 6};
    const std::vector<Case> cases = {
        {"every address at each rate in turn",
         {addresses, {kCode1200, kCode9600}, search::RateOrder::EachRateInTurn},
         {"1 7 1200 supported", "4 10 1200 unsupported", "5 38 9600 supported"},
         {"1200 1", "1200 4", "1200 5", "1200 6", "9600 1", "9600 4", "9600 5", "9600 6"}},
        {"the window's searches: the stored speed only where 1200 bit/s found nobody",
         search::SearchPlan(kCode9600, addresses),
         {"1 7 1200 supported", "4 10 1200 unsupported", "5 38 9600 supported"},
         {"1200 1", "1200 4", "1200 5", "9600 5", "1200 6", "9600 6"}},
        {"a stored speed of 1200 bit/s asks nobody twice",
         search::SearchPlan(kCode1200, addresses),
         {"1 7 1200 supported", "4 10 1200 unsupported"},
         {"1200 1", "1200 4", "1200 5", "1200 6"}},
        {"nor does a rate given twice under two codes (5 runs at 1200 bit/s too)",
         {addresses, {kCode1200, 5, kCode1200}, search::RateOrder::EachRateInTurn},
         {"1 7 1200 supported", "4 10 1200 unsupported"},
         {"1200 1", "1200 4", "1200 5", "1200 6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line->ClearLog();
        std::vector<std::string> told;
        search::ScanHooks hooks;
        hooks.answered = [&](const search::Found& f) { told.push_back(Text(f)); };
        const search::ScanResult result = search::ScanPort(port, settings, c.plan, hooks);
        EXPECT_EQ(Texts(result.found), c.found);
        EXPECT_EQ(told, c.found) << "each answer is told as it comes";
        EXPECT_EQ(Probes(*line), c.probes);
        EXPECT_FALSE(result.stopped);
        EXPECT_TRUE(result.Opened());
        for (const search::RateOutcome& r : result.rates)
            EXPECT_TRUE(r.opened) << r.baudCode;
        EXPECT_FALSE(port.IsOpen()) << "a scan closes its port";
    }
}

TEST_F(ProbeTest, ProbeOneAsksThroughThePortAsItIsAndOpensNothing) {
    KELDMBDevice device(0, &port);
    EXPECT_FALSE(search::ProbeOne(device, 5).has_value()) << "a closed port asks nobody";
    EXPECT_TRUE(line->Log().empty());

    PortSettings at9600 = settings;
    at9600.baudCode = kCode9600;
    ASSERT_EQ(port.Open(at9600), 0);
    const std::optional<search::Found> five = search::ProbeOne(device, 5);
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(Text(*five), "5 38 9600 supported");
    EXPECT_FALSE(search::ProbeOne(device, 1).has_value()) << "1 listens at 1200 bit/s";
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.BaudCode(), kCode9600);

    ASSERT_EQ(port.Open(settings), 0);
    const std::optional<search::Found> four = search::ProbeOne(device, 4);
    ASSERT_TRUE(four.has_value());
    EXPECT_EQ(Text(*four), "4 10 1200 unsupported");
    EXPECT_EQ(Probes(*line), (std::vector<std::string>{"9600 5", "9600 1", "1200 4"}));
}

TEST_F(ProbeTest, TheScanListsTheAddressesNobodyAnsweredAt) {
    struct Case {
        const char* name;
        int stopBefore; // the step beforeProbe refuses, counted from 0; -1: none
        std::vector<int> unanswered;
    };
    for (const Case& c : {Case{"the whole plan", -1, {6, 9}},
                          // 6 was asked at 1200 bit/s only, 9 not at all
                          Case{"stopped before the stored speed at 6", 4, {6}}}) {
        SCOPED_TRACE(c.name);
        int steps = 0;
        search::ScanHooks hooks;
        hooks.beforeProbe = [&](const search::ProbeStep&) { return steps++ != c.stopBefore; };
        const search::ScanResult result =
            search::ScanPort(port, settings, search::SearchPlan(kCode9600, {1, 5, 6, 9}), hooks);
        EXPECT_EQ(result.unanswered, c.unanswered);
        EXPECT_EQ(result.stopped, c.stopBefore >= 0);
    }
}

// Back during a search closes the port, and a manual search run from the same input processing
// opens it again for its own connect: the search, stopped after that, must not close it.
TEST_F(ProbeTest, AStoppedScanLeavesThePortAloneWhenItWasHandedOver) {
    for (const bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver ? "handed over" : "still the scan's");
        bool back = false;
        search::ScanHooks hooks;
        hooks.answered = [&](const search::Found&) {
            port.Close();
            ASSERT_EQ(port.Open(settings), 0);
            back = true;
        };
        hooks.beforeProbe = [&](const search::ProbeStep&) { return !back; };
        hooks.handedOver = [&] { return handedOver; };
        const search::ScanResult result =
            search::ScanPort(port, settings, search::SearchPlan(kCode9600, {1, 4}), hooks);
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(port.IsOpen(), handedOver);
        port.Close();
    }
    // A scan that ran to its end closes its port whatever the hook says.
    search::ScanHooks hooks;
    hooks.handedOver = [] { return true; };
    search::ScanPort(port, settings, search::SearchPlan(kCode1200, {1}), hooks);
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(ProbeTest, EveryAddressOfTheBusByDefault) {
    settings.timeoutMs = 60; // nobody answers at 115200 bit/s, so no reply has to fit in
    search::ScanPlan plan;
    plan.baudCodes = {kFastBaudCode};
    const search::ScanResult result = search::ScanPort(port, settings, plan);
    EXPECT_TRUE(result.found.empty());
    std::vector<std::string> expected;
    for (int a = 0; a < 32; ++a)
        expected.push_back("115200 " + std::to_string(a));
    EXPECT_EQ(Probes(*line), expected);
}

TEST_F(ProbeTest, IdentifyAddressLeavesThePortOpenAtTheRateOfTheAnswer) {
    const std::vector<int> rates = {kCode1200, kCode9600};
    search::ScanResult at9600 = search::IdentifyAddress(port, settings, 5, rates);
    ASSERT_EQ(Texts(at9600.found), std::vector<std::string>{"5 38 9600 supported"});
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(port.BaudCode(), kCode9600);
    std::array<uint8_t, 8> reply{};
    KELDMBDevice device(0, &port);
    EXPECT_EQ(device.Identify(5, reply), 0) << "the connect can talk to it at once";

    line->ClearLog();
    const search::ScanResult silent = search::IdentifyAddress(port, settings, 6, rates);
    EXPECT_TRUE(silent.found.empty());
    EXPECT_EQ(Probes(*line), (std::vector<std::string>{"1200 6", "9600 6"}));
    EXPECT_FALSE(port.IsOpen()) << "nobody answered, so nothing is left open";
}

TEST_F(ProbeTest, APortThatDoesNotOpenKeepsItsReason) {
    // Another program holds the port from the start: nothing is probed at any rate.
    KELDComPort holder;
    ASSERT_EQ(holder.Open(settings), 0);
    std::vector<search::PortEvent::Kind> events;
    int steps = 0;
    search::ScanHooks hooks;
    hooks.portEvent = [&](const search::PortEvent& e) { events.push_back(e.kind); };
    hooks.beforeProbe = [&](const search::ProbeStep&) { return ++steps > 0; };
    const search::ScanResult held =
        search::ScanPort(port, settings, search::SearchPlan(kCode9600, {1, 5}), hooks);
    EXPECT_FALSE(held.Opened());
    ASSERT_EQ(held.rates.size(), 1u);
    EXPECT_EQ(held.rates[0].baudCode, kCode1200);
    EXPECT_EQ(held.rates[0].failure, OpenFailure::InUse);
    EXPECT_TRUE(held.found.empty());
    EXPECT_TRUE(line->Log().empty());
    EXPECT_EQ(events, std::vector<search::PortEvent::Kind>{search::PortEvent::Kind::Refused});
    EXPECT_EQ(steps, 0) << "a port refused from the start announces no probe";
    holder.Close();

    // A COM number with nothing behind it.
    const search::ScanResult absent =
        search::ScanPort(port, search::SearchPortSettings(kCom + 1), search::ScanPlan{});
    ASSERT_EQ(absent.rates.size(), 1u);
    EXPECT_FALSE(absent.rates[0].opened);
    EXPECT_EQ(absent.rates[0].failure, OpenFailure::NotPresent);

    // Taken while the scan changes its rate: that rate's probes go unanswered, the earlier
    // rate's answers stay, and the refusal says why.
    hooks.portEvent = [&](const search::PortEvent& e) {
        if (e.kind == search::PortEvent::Kind::Closed && !holder.IsOpen()) holder.Open(settings);
    };
    const search::ScanResult taken = search::ScanPort(
        port, settings, {{1, 5}, {kCode1200, kCode9600}, search::RateOrder::EachRateInTurn}, hooks);
    EXPECT_EQ(Texts(taken.found), std::vector<std::string>{"1 7 1200 supported"});
    ASSERT_EQ(taken.rates.size(), 2u);
    EXPECT_TRUE(taken.rates[0].opened);
    EXPECT_FALSE(taken.rates[1].opened);
    EXPECT_EQ(taken.rates[1].failure, OpenFailure::InUse);
    EXPECT_EQ(Probes(*line), (std::vector<std::string>{"1200 1", "1200 5"}));
}

TEST_F(ProbeTest, TheStopCallbackEndsTheScanBeforeItsNextProbe) {
    std::vector<std::string> steps;
    search::ScanHooks hooks;
    hooks.beforeProbe = [&](const search::ProbeStep& s) {
        steps.push_back(std::to_string(s.address) + "@" + std::to_string(s.baudCode) + " #" +
                        std::to_string(s.addressIndex) + "/" + std::to_string(s.rateIndex));
        return steps.size() < 4; // Stop is pressed during the third probe
    };
    const search::ScanResult result =
        search::ScanPort(port, settings, search::SearchPlan(kCode9600, {4, 5, 6}), hooks);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(steps, (std::vector<std::string>{"4@0 #0/0", "5@0 #1/0", "5@3 #1/1", "6@0 #2/0"}));
    EXPECT_EQ(Probes(*line), (std::vector<std::string>{"1200 4", "1200 5", "9600 5"}));
    EXPECT_EQ(Texts(result.found),
              (std::vector<std::string>{"4 10 1200 unsupported", "5 38 9600 supported"}));
    EXPECT_FALSE(port.IsOpen());
}

// Counts its calls; gives the first wait up and asks for the scan to stop, the way the window's
// hook does when Stop is clicked while a probe waits.
class StopOnFirstWait : public PortWaitHook {
public:
    bool WhileWaiting() override {
        ++calls;
        stop = true;
        return true;
    }
    int calls = 0;
    bool stop = false;
};

class CountingHook : public PortWaitHook {
public:
    bool WhileWaiting() override {
        ++calls;
        return false;
    }
    int calls = 0;
};

TEST_F(ProbeTest, TheWaitHookIsAskedDuringProbesOnlyAndCanEndThem) {
    // A probe of nobody waits its whole time-out, so the hook is asked every 20 ms or so.
    settings.timeoutMs = 300;
    CountingHook own; // the port's own hook, which the scan must put back
    port.SetWaitHook(&own);
    CountingHook counting;
    bool hookSetWhileOpening = false;
    search::ScanHooks hooks;
    hooks.wait = &counting;
    hooks.portEvent = [&](const search::PortEvent&) {
        hookSetWhileOpening = hookSetWhileOpening || port.WaitHook() == &counting;
    };
    search::ScanResult result =
        search::ScanPort(port, settings, search::SearchPlan(kCode1200, {6}), hooks);
    EXPECT_GE(counting.calls, 5);
    EXPECT_EQ(own.calls, 0);
    EXPECT_FALSE(hookSetWhileOpening);
    EXPECT_EQ(port.WaitHook(), &own);
    port.SetWaitHook(nullptr);

    // Stop during the wait at 1200 bit/s: that wait ends at once and the stored speed is not
    // asked, the way a search given up by Stop, Back or a closing window asks no second time.
    line->ClearLog();
    settings.timeoutMs = 5000;
    StopOnFirstWait stopping;
    hooks.wait = &stopping;
    hooks.portEvent = nullptr;
    hooks.beforeProbe = [&](const search::ProbeStep&) { return !stopping.stop; };
    result = search::ScanPort(port, settings, search::SearchPlan(kCode9600, {6, 1}), hooks);
    EXPECT_EQ(stopping.calls, 1) << "the wait was given up at its first call";
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.found.empty());
    EXPECT_EQ(Probes(*line), std::vector<std::string>{"1200 6"});
}

} // namespace
