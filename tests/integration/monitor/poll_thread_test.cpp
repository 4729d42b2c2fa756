// The real poll thread against the simulated bus on a pseudo-terminal, with a Qt main thread.
#include "monitor/PollThread.h"

#include "core/Session.h"
#include "framework/Thread.h"
#include "support/BusFixture.h"
#include "support/RecordingDisplay.h"
#include "ui/shell/PollCalls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using monitor::TReqControlThread;

using namespace ui;
using namespace framework;

namespace {

using Clock = std::chrono::steady_clock;

// Records like the unit display, and also notes any call that did not run on the UI thread and
// the most poll thread bodies ever seen running at once.
class CheckingDisplay : public RecordingDisplay {
public:
    std::atomic<int> offUiThread{0};
    std::atomic<int> mostRunning{0};
    const monitor::Poller* poller = nullptr;

protected:
    void Add(const std::string& call) override {
        if (!IsUiThread()) offUiThread.fetch_add(1);
        const int now = poller ? poller->Running() : 0;
        int seen = mostRunning.load();
        while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
        }
        RecordingDisplay::Add(call);
    }
};

class PollThreadTest : public BusTest {
protected:
    CheckingDisplay display;
    // The session's poll thread owner, with the UI thread's synchronised calls.
    monitor::Poller poller{session(), UiPollCalls()};

    void SetUp() override {
        BusTest::SetUp();
        display.poller = &poller;
    }

    void TearDown() override {
        poller.Stop();
        EXPECT_EQ(display.offUiThread.load(), 0);
        EXPECT_LE(display.mostRunning.load(), 1);
        BusTest::TearDown();
    }

    // Waits on the UI thread, running synchronised calls, for at most timeoutMs.
    static bool Await(const std::function<bool()>& done, int timeoutMs = 10000) {
        return WaitWhileServicing(done, timeoutMs);
    }
};

// True when the requests are whole passes of a detector at address 1 and nothing else.
bool WholePasses(const std::vector<std::string>& requests) {
    static const char* const pass[] = {"1 4", "1 2 16 0 0 0 0", "1 2 17 0 0 0 0", "1 2 18 0 0 0 0"};
    if (requests.size() % 4 != 0) return false;
    for (size_t i = 0; i < requests.size(); ++i)
        if (requests[i] != pass[i % 4]) return false;
    return true;
}

TEST_F(PollThreadTest, PauseWaitsForTheEndOfThePassWhileRunningItsSynchronisedCalls) {
    StartBus({FastDetector(1)});
    TReqControlThread* thread = poller.Start(display);
    ASSERT_EQ(poller.Thread(), thread);

    // The first pass blocks in its first synchronised call, because nothing services it yet;
    // Pause has to run that call and the rest of the pass, or both threads would hang.
    ASSERT_TRUE(line->WaitForRequests(1, std::chrono::seconds(10)));
    thread->PauseBetweenPasses();
    EXPECT_EQ(thread->PassCount(), 1);
    EXPECT_THAT(display.Calls(), ::testing::ElementsAre("UpdateState", "UpdateZoneGroup 0",
                                                        "UpdateZoneGroup 1", "UpdateZoneGroup 2"));
    EXPECT_EQ(line->RequestCount(), 4u);

    // Paused at every point of a pass: after each of its four exchanges.
    for (size_t offset = 1; offset <= 4; ++offset) {
        SCOPED_TRACE(offset);
        const size_t base = line->RequestCount();
        thread->ResumePasses();
        ASSERT_TRUE(Await([&] { return line->RequestCount() >= base + offset; }));
        thread->PauseBetweenPasses();
        const size_t paused = line->RequestCount();
        EXPECT_EQ(paused % 4, 0u);
        EXPECT_EQ(display.Calls().back(), "UpdateZoneGroup 2");
        const long passes = thread->PassCount();
        // Nothing runs while paused (a generous look: passes come every 20 ms otherwise).
        Await(nullptr, 300);
        EXPECT_EQ(line->RequestCount(), paused);
        EXPECT_EQ(thread->PassCount(), passes);
    }
    thread->ResumePasses();
    const long before = thread->PassCount();
    EXPECT_TRUE(Await([&] { return thread->PassCount() >= before + 3; }));
    EXPECT_TRUE(WholePasses(Requests()));
}

TEST_F(PollThreadTest, FirstPassComesAfterThirtyMillisecondsAndLaterOnesTwentyApart) {
    StartBus({FastDetector(1)});
    TReqControlThread* thread = poller.Start(display);
    EXPECT_EQ(thread->pollInterval.load(), 30);
    ASSERT_TRUE(Await([&] { return thread->PassCount() >= 1; }));
    EXPECT_EQ(thread->pollInterval.load(), 20);
}

TEST_F(PollThreadTest, ThreadCarriesTheLongestPrefixOfItsNameThatLinuxKeeps) {
    StartBus({FastDetector(1)});
    poller.Start(display);
    ASSERT_TRUE(Await([&] { return poller.Thread()->PassCount() >= 1; }));
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    EXPECT_THAT(names, ::testing::Contains("ReadWriteContro"));
}

TEST_F(PollThreadTest, AStartWhileAThreadRunsEndsItAfterItsWholePassFirst) {
    StartBus({FastDetector(1)});
    TReqControlThread* first = poller.Start(display);
    ASSERT_TRUE(Await([&] { return first->PassCount() >= 2; }));

    // Restart while the old thread is blocked in the first call of a pass that serves a save:
    // it must finish that pass, layout switch included, before the new one starts.
    session().Board().Post(core::ModeRequest::Save, 0x90);
    // Nothing services calls now, so the thread cannot get past the state query of its next pass.
    const size_t stateQuery = 4 * static_cast<size_t>(first->PassCount()) + 1;
    ASSERT_TRUE(line->WaitForRequests(stateQuery, std::chrono::seconds(10)));
    display.Clear();
    TReqControlThread* second = poller.Start(display);
    EXPECT_EQ(poller.Thread(), second);
    EXPECT_EQ(second->PassCount(), 0); // a new thread (the old object may share its address)
    EXPECT_FALSE(session().Board().Pending(core::ModeRequest::Save));
    EXPECT_EQ(display.Count("ShowMonitoringLayout"), 1);
    EXPECT_LE(poller.Running(), 1);
    ASSERT_TRUE(Await([&] { return second->PassCount() >= 2; }));
    // The old thread's last pass ran whole (with its save) and no two passes overlapped.
    std::vector<std::string> reads = Requests();
    EXPECT_EQ(std::erase(reads, std::string("1 3 34 0 144 0 0")), 1u);
    // The read-back the confirmed save asks for is made by the next pass, the new thread's.
    for (const char* readBack :
         {"1 2 26 0 0 0 0", "1 2 27 0 0 0 0", "1 2 28 0 0 0 0", "1 2 33 0 0 0 0"})
        EXPECT_EQ(std::erase(reads, std::string(readBack)), 1u) << readBack;
    EXPECT_TRUE(WholePasses(reads));
    EXPECT_LE(display.mostRunning.load(), 1);
}

TEST_F(PollThreadTest, UnpluggedPortFailsFastAndARestartReopensItWhenTheDeviceIsBack) {
    StartBus({FastDetector(1)}, 7, 1000);
    poller.Start(display);
    ASSERT_TRUE(Await([&] { return display.Count("UpdateZoneGroup 2") >= 1; }));

    ASSERT_TRUE(line->Unplug());
    // A silent line would cost over 4 s a pass at this time-out; a vanished one fails at once, and
    // the passes go on until the error timer would fire.
    const auto unplugged = Clock::now();
    ASSERT_TRUE(Await([&] { return display.Count("StartErrorTimer") == 1; }));
    EXPECT_LT(Clock::now() - unplugged, std::chrono::seconds(3));
    EXPECT_TRUE(session().Line().Port().DeviceGone());
    EXPECT_TRUE(session().ErrorFrameShown());

    // A restart with the device still away keeps failing, without hanging.
    session().SetErrorFrameShown(false);
    poller.Start(display);
    const int lost = display.Count("ZoneGroupLost 0");
    ASSERT_TRUE(Await([&] { return display.Count("ZoneGroupLost 0") >= lost + 3; }));

    // Plugged back in: the error timer's restart reopens the port and polling recovers.
    std::string error;
    ASSERT_TRUE(line->Replug(&error)) << error;
    session().SetErrorFrameShown(false);
    poller.Start(display);
    // The new thread reopens it before its first pass, not the caller of Start.
    EXPECT_TRUE(Await([&] { return !session().Line().Port().DeviceGone(); }));
    const int good = display.Count("UpdateZoneGroup 2");
    ASSERT_TRUE(Await([&] { return display.Count("UpdateZoneGroup 2") >= good + 2; }));
    EXPECT_EQ(session().ErrorCount(), 0);
}

TEST_F(PollThreadTest, ResumeOrStartKeepsTheThreadAfterASwitchAndReplacesItOtherwise) {
    StartBus({FastDetector(1)});
    TReqControlThread* first = poller.Start(display);
    first->PauseBetweenPasses();
    poller.ResumeOrStart(true, display);
    EXPECT_EQ(poller.Thread(), first);
    const long passes = first->PassCount();
    ASSERT_TRUE(Await([&] { return first->PassCount() >= passes + 2; }));

    poller.ResumeOrStart(false, display);
    TReqControlThread* second = poller.Thread();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->PassCount(), 0);
    EXPECT_TRUE(Await([&] { return second->PassCount() >= 2; }));
}

TEST_F(PollThreadTest, StopEndsTheThreadWhetherBlockedInACallParkedOrStopping) {
    StartBus({FastDetector(1)});
    // Blocked in a synchronised call that nobody services.
    poller.Start(display);
    ASSERT_TRUE(line->WaitForRequests(1, std::chrono::seconds(10)));
    poller.Stop();
    EXPECT_EQ(poller.Thread(), nullptr);
    EXPECT_EQ(poller.Running(), 0);
    EXPECT_TRUE(WholePasses(Requests())); // the pass under way was finished, not cut

    // Parked by a pause.
    TReqControlThread* thread = poller.Start(display);
    thread->PauseBetweenPasses();
    poller.Stop();
    EXPECT_EQ(poller.Running(), 0);

    // At program exit the calls are dropped instead of run.
    poller.Start(display);
    ASSERT_TRUE(Await([&] { return display.Count("UpdateZoneGroup 2") >= 1; }));
    SetProgramStopping(true);
    const size_t calls = display.Calls().size();
    poller.Stop();
    SetProgramStopping(false);
    EXPECT_EQ(poller.Running(), 0);
    EXPECT_EQ(display.Calls().size(), calls); // nothing ran once the stop began
    const size_t requests = line->RequestCount();
    Await(nullptr, 200);
    EXPECT_EQ(line->RequestCount(), requests);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
