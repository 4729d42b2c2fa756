// Timers and actions.
#include "framework/Timer.h"
#include "Support.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace framework;

namespace {

// Runs the event loop until the timer fired once; returns ms from start, or -1.
qint64 FirstFire(TTimer& timer, QElapsedTimer& clock, int& fired) {
    // A timer that never fires gives -1, which fails the lower limit in each caller.
    if (!WaitUntil([&] { return fired > 0; }, 5000)) return -1;
    // Disabled before the time is read, so no further firing can change the count.
    timer.SetEnabled(false);
    return clock.elapsed();
}

TEST(TimerTest, EnablingARunningTimerDoesNotRestartIt) {
    TTimer timer(nullptr, "TimerChangeNumber");
    EXPECT_FALSE(timer.Enabled());
    timer.SetInterval(400);
    int fired = 0;
    timer.OnTimer = [&] { ++fired; };
    QElapsedTimer clock;
    clock.start();
    timer.SetEnabled(true);
    // Passes 250 of the 400 ms with the timer running. The second enable must leave that time
    // counted, so the timer fires near 400 and not at 250 + 400.
    WaitUntil([&] { return clock.elapsed() >= 250; });
    timer.SetEnabled(true);
    const qint64 at = FirstFire(timer, clock, fired);
    EXPECT_GE(at, 399);
    EXPECT_LT(at, 640); // a restart would fire at 650 or later
}

// Two ways to restart a timer that has run for 150 ms: off and on again with the same interval, or
// a new interval while it runs.
TEST(TimerTest, DisableThenEnableAndNewIntervalRestart) {
    // At 150 ms of a 200 ms timer: without a restart it would fire at 200.
    const struct {
        bool viaInterval;
        int newInterval;
        // Restart time plus interval, less one for rounding: 150 + 200 gives 349 and 150 + 300
        // gives 449.
        qint64 earliest;
    } cases[] = {{false, 200, 349}, {true, 300, 449}};
    for (const auto& c : cases) {
        TTimer timer(nullptr, "Timer_Sens1_4");
        timer.SetInterval(200);
        int fired = 0;
        timer.OnTimer = [&] { ++fired; };
        QElapsedTimer clock;
        // The clock starts before the timer, so the measured time can be slightly longer than the
        // timer's own but not shorter.
        clock.start();
        timer.SetEnabled(true);
        WaitUntil([&] { return clock.elapsed() >= 150; });
        if (c.viaInterval) {
            timer.SetInterval(c.newInterval);
        } else {
            timer.SetEnabled(false);
            timer.SetEnabled(true);
        }
        EXPECT_GE(FirstFire(timer, clock, fired), c.earliest) << c.viaInterval;
    }
}

TEST(TimerTest, HandlerErrorIsShownAndTheTimerGoesOn) {
    ErrorRecorder errors;
    TTimer timer(nullptr, "TimerSound");
    timer.SetInterval(10);
    int fired = 0;
    // Throws on each firing, so reaching three shows that an error does not stop the timer.
    timer.OnTimer = [&] {
        ++fired;
        throw std::runtime_error("timer fault");
    };
    timer.SetEnabled(true);
    EXPECT_TRUE(WaitUntil([&] { return fired >= 3; }));
    timer.SetEnabled(false);
    // Each throw is shown in a box of its own; the second member of an entry is the error text.
    ASSERT_GE(errors.boxes.size(), 3u);
    EXPECT_EQ(errors.boxes[0].second, "timer fault");
}

// Execute returns true only when the handler ran: without a handler, or while disabled, it returns
// false.
TEST(ActionTest, ExecuteRunsTheHandlerAndLetsErrorsReachTheCaller) {
    TAction action(nullptr, "actSearchType");
    EXPECT_FALSE(action.Execute());
    int runs = 0;
    action.OnExecute = [&] { ++runs; };
    EXPECT_TRUE(action.Execute());
    EXPECT_EQ(runs, 1);
    action.SetEnabled(false);
    EXPECT_FALSE(action.Execute());
    action.SetEnabled(true);

    // Inside a handler, the action's error ends the calling handler too.
    ErrorRecorder errors;
    action.OnExecute = [] { throw std::runtime_error("connect failed"); };
    bool callerFinished = false;
    // Execute does not catch the error itself. It passes through the calling closure, skips the
    // line after the call and is shown once by RunGuarded, which then returns false.
    EXPECT_FALSE(RunGuarded([&] {
        action.Execute();
        callerFinished = true;
    }));
    EXPECT_FALSE(callerFinished);
    ASSERT_EQ(errors.boxes.size(), 1u);
    EXPECT_EQ(errors.boxes[0].second, "connect failed");
}

} // namespace
