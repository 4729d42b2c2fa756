// The main window offscreen on the simulated bus: lines in a port map of their own, the tool's port
// connected to one, single poll passes on the UI thread and event pumping while the poll thread
// runs.
#pragma once

#include "BusFixture.h"
#include "UiFixture.h"

#include "framework/Thread.h"
#include "monitor/PollPass.h"
#include "monitor/PollThread.h"
#include "ui/search/SearchState.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Poll passes on the UI thread itself, as the poll thread would make them; a synchronised call made
// here runs at once.
inline void RunPassesOnUiThread(core::Session& session, monitor::PollDisplay* display, int count) {
    monitor::PollContext context;
    context.display = display;
    context.synchronize = [](const std::function<void()>& call) { framework::Synchronize(call); };
    context.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    for (int i = 0; i < count; ++i)
        monitor::RunPollPass(session, context);
}

class UiBusTest : public UiTest {
protected:
    void TearDown() override {
        // The poll thread draws on the main window: it ends before the window goes.
        Poller().Stop();
        bus.Stop();
        line = nullptr;
        UiTest::TearDown();
    }

    // Starts a line registered as COM<com>; the first line started is `line`.
    sim::SimLine& StartBus(std::vector<sim::SimDetectorConfig> detectors, int com = 3) {
        sim::SimLine& started = bus.Start(std::move(detectors), com);
        if (!line) line = &started;
        return started;
    }

    // Opens the program's line on `line` with the detector at `address` connected, as a search
    // leaves it. Null (and a failure) when the port does not open.
    core::KELDSENSOR* Connect(int address = 1, int baudCode = kFastBaudCode, int timeoutMs = 40) {
        return bus.Connect(Session(), address, baudCode, timeoutMs);
    }

    // Stops the bus mid-test; the next StartBus() starts a fresh one.
    void StopBus() {
        bus.Stop();
        line = nullptr;
    }

    // The good frames `line` has received so far, in order.
    std::vector<std::string> Requests() const { return bus.Requests(); }

    // Poll passes on the UI thread, drawing on passDisplay (the main window unless a test sets
    // another).
    void Pass(int count = 1) {
        RunPassesOnUiThread(Session(), passDisplay ? passDisplay : main, count);
    }

    // Runs the event loop (timers, synchronised calls) until done() or the deadline.
    static bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            framework::WaitWhileServicing(done, 5);
        }
        return true;
    }

    // Waits until the poll thread has finished the pass running now (or the next one), so a
    // request it has taken is served, display steps included.
    bool WaitForPassEnd(int timeoutMs = 15000) {
        monitor::TReqControlThread* thread = Poller().Thread();
        if (!thread) return false;
        const long seen = thread->PassCount();
        return PumpUntil([&] { return thread->PassCount() > seen; }, timeoutMs);
    }

    // A line of the language table in use.
    std::string Line(int n) const { return Texts().LangText().at(n); }

    // A first run shows the search-type choice; this goes on to the manual panel.
    void OpenManualPanel() {
        Click(main->searchType.lbManual);
        Click(main->searchType.lbNext);
        ASSERT_TRUE(main->manual.pnManualSearch->Visible());
    }

    // Finds a detector from the manual panel.
    void Find(const std::string& com, const std::string& address) {
        main->manual.cbManualCOMPort->SetText(com);
        main->manual.edManualLogicNumber->SetText(address);
        Click(main->manual.imFind);
    }

    TestBus bus;
    sim::SimLine* line = nullptr;
    monitor::PollDisplay* passDisplay = nullptr;
};
