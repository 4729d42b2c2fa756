// The thread class, synchronised calls and the UI thread's servicing wait.
#include "framework/Thread.h"
#include "Support.h"
#include "framework/Graphics.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <pthread.h>

using namespace framework;

namespace {

// A thread whose body is a closure, with access to the protected thread services.
class TestThread : public TThread {
public:
    // The deleted flag lives in the test, which can thus still ask about the thread after the
    // object is gone.
    explicit TestThread(std::function<void(TestThread&)> body, std::atomic<bool>* deleted = nullptr)
        : body_(std::move(body)), deleted_(deleted) {}
    ~TestThread() override {
        if (deleted_) *deleted_ = true;
    }
    using TThread::NameThreadForDebugging;
    using TThread::Sleep;
    using TThread::Synchronize;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(TestThread&)> body_;
    std::atomic<bool>* deleted_;
};

// The stopping state is set through a free function and outlasts a test, so it is cleared here
// even when an ASSERT leaves early. Declare it first in a test: it is then destroyed last, after
// the threads declared below it.
struct StoppingReset {
    ~StoppingReset() { SetProgramStopping(false); }
};

TEST(ThreadTest, SynchronizeRunsOnTheUiThreadAndBlocksUntilDone) {
    bool onUi = false;
    int value = 0;
    // Starts at -1 so that a body that never got past Synchronize can be told from one that read
    // the old 0.
    std::atomic<int> seenAfterReturn{-1};
    TestThread t([&](TestThread& self) {
        self.Synchronize([&] {
            onUi = IsUiThread() && QThread::currentThread() == qApp->thread();
            value = 42;
        });
        seenAfterReturn = value; // the closure has run when Synchronize returns
    });
    EXPECT_FALSE(t.Started());
    t.Start();
    // This test occupies the UI thread, so the other thread can finish only if its call is served
    // during this wait.
    ASSERT_TRUE(WaitUntil([&] { return t.Finished(); }));
    t.WaitFor();
    EXPECT_TRUE(onUi);
    EXPECT_EQ(seenAfterReturn, 42);

    // On the UI thread itself the closure runs at once.
    bool direct = false;
    Synchronize([&] { direct = true; });
    EXPECT_TRUE(direct);
}

TEST(ThreadTest, UiThreadWaitingForAThreadKeepsServicingItsCalls) {
    // Without servicing, the first Synchronize would block forever against WaitFor.
    int calls = 0;
    // The counter needs no atomic: all closures run on the UI thread, and it is read there after
    // WaitFor.
    TestThread t([&](TestThread& self) {
        for (int i = 0; i < 200; ++i)
            self.Synchronize([&] { ++calls; });
    });
    t.Start();
    t.WaitFor();
    EXPECT_EQ(calls, 200);
    EXPECT_TRUE(t.Finished());
}

TEST(ThreadTest, FixedWaitRunsCallsWhileItWaits) {
    // The close query's pause: the poll thread's call runs inside the wait, not after it.
    std::atomic<bool> ranDuringWait{false};
    std::atomic<bool> waiting{false};
    TestThread t([&](TestThread& self) {
        // Holds the call back until the UI thread is about to wait. As nothing is served between
        // setting the flag and the wait, the closure sees true if it runs inside the wait, and
        // false if it runs after the flag is cleared again.
        while (!waiting)
            std::this_thread::yield();
        self.Synchronize([&] { ranDuringWait = waiting.load(); });
    });
    t.Start();
    waiting = true;
    QElapsedTimer clock;
    clock.start();
    // With no condition nothing can end the wait early, so it lasts the full 300 ms and returns
    // false. The lower limit below is 299 to allow for rounding to whole milliseconds.
    EXPECT_FALSE(WaitWhileServicing(nullptr, 300));
    waiting = false;
    EXPECT_GE(clock.elapsed(), 299);
    EXPECT_TRUE(ranDuringWait);
    t.WaitFor();

    // A condition that becomes true ends the wait early.
    std::atomic<bool> flag{false};
    TestThread setter([&](TestThread& self) {
        self.Sleep(20);
        // The flag is set before the notification, so a waiter that wakes up finds its condition
        // already true.
        flag = true;
        NotifyServicingWaiters();
    });
    setter.Start();
    clock.restart();
    EXPECT_TRUE(WaitWhileServicing([&] { return flag.load(); }, 10000));
    // Far below the 10 second limit, so the condition ended the wait and not the time-out.
    EXPECT_LT(clock.elapsed(), 5000);
    setter.WaitFor();
}

TEST(ThreadTest, StoppingReleasesAWaitingCallWithoutRunningIt) {
    StoppingReset reset;
    std::atomic<bool> aboutToSync{false};
    std::atomic<bool> returned{false};
    bool ran = false;
    TestThread t([&](TestThread& self) {
        // Set just before the call. Whether the stop arrives before Synchronize is entered or
        // while it blocks, the closure must not run and the call must return.
        aboutToSync = true;
        self.Synchronize([&] { ran = true; });
        returned = true;
    });
    t.Start();
    // The UI thread does not service here: only the stop can release the call.
    while (!aboutToSync)
        std::this_thread::yield();
    SetProgramStopping(true);
    // The flag is set after Synchronize, so it proves that the call came back.
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    t.WaitFor();
    EXPECT_FALSE(ran);

    // While stopping, new calls return at once without running.
    bool later = false;
    TestThread u([&](TestThread& self) { self.Synchronize([&] { later = true; }); });
    u.Start();
    u.WaitFor();
    EXPECT_FALSE(later);
}

TEST(ThreadTest, TerminatedThreadSkipsCallsAndSleepEndsEarly) {
    // Starts true, so only an interrupted Sleep that returns false can change it.
    std::atomic<bool> sleptFully{true};
    std::atomic<bool> sleeping{false};
    bool ran = false;
    TestThread t([&](TestThread& self) {
        sleeping = true;
        sleptFully = self.Sleep(30000);
        // Comes after Terminate and is therefore skipped, although the UI thread is in WaitFor and
        // could serve it.
        self.Synchronize([&] { ran = true; });
    });
    t.Start();
    // Terminate is sent only once the body has started, so it meets a running thread and not one
    // that never began.
    while (!sleeping)
        std::this_thread::yield();
    QElapsedTimer clock;
    clock.start();
    t.Terminate();
    t.WaitFor();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(sleptFully);
    EXPECT_TRUE(t.Terminated());
    EXPECT_FALSE(ran);
}

TEST(ThreadTest, DebugNameIsCutToFifteenBytes) {
    // Linux keeps 15 bytes of a thread name plus the closing zero. In the last case 14 letters are
    // followed by a two-byte one; a cut at 15 would split it, so the result is 14 bytes long.
    const struct {
        std::string name, expected;
    } cases[] = {
        {"ReadWriteControlInfo2", "ReadWriteContro"},
        {"Poll", "Poll"},
        {"ExactlyFifteen!", "ExactlyFifteen!"},
        {"ABCDEFGHIJKLMN\xC3\xA9xyz", "ABCDEFGHIJKLMN"}, // no half of a two-byte letter
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThreadDebugName(c.name), c.expected) << c.name;

    std::string seen;
    TestThread t([&](TestThread& self) {
        self.NameThreadForDebugging("ReadWriteControlInfo2");
        char buffer[32] = {};
        // Asks the system for the name from inside the thread, which shows that the shortened name
        // was really set and not just computed.
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        seen = buffer;
    });
    t.Start();
    t.WaitFor();
    EXPECT_EQ(seen, "ReadWriteContro");
}

TEST(ThreadTest, FreeOnTerminateThreadDeletesItselfOnTheUiThread) {
    std::atomic<bool> deleted{false};
    auto* t = new TestThread([](TestThread&) {}, &deleted);
    t->SetFreeOnTerminate(true);
    // A thread that frees itself cannot be waited for through its pointer, and WaitFor refuses
    // this even before the start.
    EXPECT_THROW(t->WaitFor(), EFrameworkError);
    t->Start();
    // The object is still alive here, because its deletion runs on this UI thread and gets its
    // chance only in the wait below. After that wait the pointer must not be used.
    t->Start(); // a second start changes nothing
    EXPECT_TRUE(WaitUntil([&] { return deleted.load(); }));
}

TEST(ThreadTest, StopAtExitTerminatesAndJoinsEveryThread) {
    StoppingReset reset;
    std::atomic<bool> deletedA{false};
    std::atomic<int> passes{0};
    // Both threads share this body. Each spends its time in Synchronize or Sleep, so the stop has
    // to be able to end either one.
    auto body = [&](TestThread& self) {
        while (!self.Terminated()) {
            self.Synchronize([&] { ++passes; });
            self.Sleep(5);
        }
    };
    auto* a = new TestThread(body, &deletedA);
    a->SetFreeOnTerminate(true);
    a->Start();
    TestThread b(body);
    b.Start();
    // Four passes from the two threads together show that calls are being served before the stop
    // begins.
    ASSERT_TRUE(WaitUntil([&] { return passes >= 4; }));

    // Stopping comes before joining: it releases a thread blocked in Synchronize, which could
    // otherwise hold up the join.
    SetProgramStopping(true);
    TThread::TerminateAndJoinAll();
    // The self-freeing thread is deleted by the time the call returns, while the one on the stack
    // is only joined and remains valid.
    EXPECT_TRUE(deletedA);
    EXPECT_TRUE(b.Finished());
    // The reap posted by the freed thread finds nothing left to do.
    QCoreApplication::processEvents();
    // Joining a thread that has already ended must simply return.
    TThread::TerminateAndJoin(&b);
}

TEST(ThreadTest, TerminateAndJoinStopsOneRunningPollThread) {
    std::atomic<bool> deleted{false};
    auto* t = new TestThread(
        [](TestThread& self) {
            while (!self.Terminated()) {
                self.Synchronize([] {});
                self.Sleep(20);
            }
        },
        &deleted);
    t->SetFreeOnTerminate(true);
    t->Start();
    // The program is not stopping here, so Terminate alone has to end the loop. The object is gone
    // when this returns, hence the check without a wait.
    TThread::TerminateAndJoin(t);
    EXPECT_TRUE(deleted);
}

} // namespace
