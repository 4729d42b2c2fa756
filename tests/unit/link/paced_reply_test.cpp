// Exchanges against the simulated detector, whose replies come at wire speed: replies that start
// late or trickle are read whole, and the wait hook is asked while a read sleeps through a reply.
#include "support/BusFixture.h"

#include "link/Dev.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using buslink::ExchangeFailure;
using buslink::KELDMBDevice;
using buslink::kSubLevels;
using buslink::PortWaitHook;
using buslink::ReplyByte;
using buslink::WaitHookScope;

namespace {

class PacedReply : public BusTest {};

TEST_F(PacedReply, RepliesThatStartLateOrTrickleAreReadWhole) {
    const struct {
        const char* what;
        int baudCode;
        double turnaroundMs;
        double byteGapMs;
    } cases[] = {
        {"19200 bit/s, at once", 4, 0, 0},
        {"19200 bit/s, reply 15 ms after the request", 4, 15, 0},
        {"19200 bit/s, 3 ms between the bytes", 4, 0, 3},
        {"1200 bit/s, reply 40 ms after the request", 0, 40, 0},
        {"9600 bit/s, both", 3, 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartBus({Detector(1, 7, c.baudCode)}, c.baudCode);
        line->SetTurnaround(c.turnaroundMs);
        ASSERT_TRUE(line->SetSlowGap(1, c.byteGapMs));
        if (c.byteGapMs > 0) {
            ASSERT_TRUE(line->SetFault(1, sim::SimFault::Slow, true));
        }
        KELDMBDevice device(1, &port);
        std::array<uint8_t, 8> buffer = {};
        EXPECT_EQ(device.Identify(1, buffer), 0);
        EXPECT_EQ(buffer[ReplyByte(3)], 7); // the type code
        EXPECT_EQ(device.ReadLevels(1, kSubLevels, buffer), 0);
        EXPECT_EQ(device.LastFailure(), ExchangeFailure::None);
        StopBus();
    }
}

// A window that makes an exchange on its own thread keeps processing input through the hook; a
// read sleeping through the reply's wire time asks it too, and gives up when it says so.
TEST_F(PacedReply, TheHookCanEndAReadThatSleepsThroughTheReply) {
    class GiveUp : public PortWaitHook {
    public:
        bool WhileWaiting() override {
            ++calls;
            return true;
        }
        int calls = 0;
    } hook;
    // At 1200 bit/s the read is due to sleep about 125 ms, until seven reply bytes are in.
    StartBus({Detector(1, 7, 0)}, 0);
    KELDMBDevice device(1, &port);
    std::array<uint8_t, 8> buffer = {};
    {
        const WaitHookScope scope(port, hook);
        EXPECT_EQ(device.ReadLevels(1, kSubLevels, buffer), -1);
    }
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(device.LastFailure(), ExchangeFailure::NoReply);

    // Without the hook the same exchange goes through.
    EXPECT_EQ(device.ReadLevels(1, kSubLevels, buffer), 0);
}

// Another thread ends an exchange that waits for a detector that will not answer within the
// test's life (a one-minute time-out): a stop wakes the port's wait, nothing is closed under it.
TEST_F(PacedReply, AWakeFromAnotherThreadEndsAWaitWhoseHookGivesUp) {
    class StopFlag : public PortWaitHook {
    public:
        bool WhileWaiting() override { return stop.load(); }
        std::atomic<bool> stop{false};
    } hook;
    StartBus({Detector(1, 7, 0)}, 0, 60000);
    ASSERT_TRUE(line->SetFault(1, sim::SimFault::Silent, true));
    line->ClearLog();
    std::thread stopper([&] {
        ASSERT_TRUE(line->WaitForRequests(1, std::chrono::seconds(10)));
        hook.stop.store(true);
        port.WakeWaits();
    });
    KELDMBDevice device(1, &port);
    std::array<uint8_t, 8> buffer = {};
    const auto before = std::chrono::steady_clock::now();
    {
        const WaitHookScope scope(port, hook);
        EXPECT_NE(device.ReadState(1, buffer), 0);
    }
    stopper.join();
    EXPECT_EQ(device.LastFailure(), ExchangeFailure::NoReply);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_TRUE(port.IsOpen());
}

// A wake nobody needed (the hook lets the wait go on) is used up by the next wait and changes
// nothing: the exchanges after it go through, with and without a hook.
TEST_F(PacedReply, AWakeTheHookDoesNotActOnLeavesExchangesAlone) {
    class GoOn : public PortWaitHook {
    public:
        bool WhileWaiting() override {
            ++calls;
            return false;
        }
        int calls = 0;
    } hook;
    StartBus({Detector(1, 7, 0)}, 0);
    KELDMBDevice device(1, &port);
    std::array<uint8_t, 8> buffer = {};
    port.WakeWaits();
    port.WakeWaits();
    {
        const WaitHookScope scope(port, hook);
        EXPECT_EQ(device.ReadLevels(1, kSubLevels, buffer), 0);
        EXPECT_EQ(device.ReadLevels(1, kSubLevels, buffer), 0);
    }
    EXPECT_GE(hook.calls, 1);
    port.WakeWaits();
    EXPECT_EQ(device.ReadLevels(1, kSubLevels, buffer), 0);
}

} // namespace
