// The automatic search against the simulated bus: the list, the tables, Stop, Back, closing the
// window, many ports, and Next.
#include "HolderProcess.h"
#include "support/UiBusFixture.h"

#include <QElapsedTimer>
#include <QFontMetrics>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace ui;

namespace {

// Drives the automatic search and then compares the bus log, the result list, the labels and the
// port state with what the simulated detectors should give. A search starts either from Timer1
// while events are pumped, or directly through actSearchDevice->Execute(), which returns once the
// search has ended. Because Execute blocks, a test acts on a running search through Qt timers,
// which fire when the search processes pending input. Tests that call Execute switch Timer1 off
// first, so that its tick cannot start a search as well.
class AutoSearchTest : public UiBusTest {
protected:
    // Runs fn at the search's first processing of pending input after its first find, that is
    // before the probe of the next address.
    void AtFirstInputProcessing(std::function<void()> fn) {
        // A zero-interval timer fires at every round of event processing, so it polls foundAny
        // without a thread. The window owns it, which covers a search that never finds anything.
        auto* watch = new QTimer(main);
        QObject::connect(watch, &QTimer::timeout, [this, watch, fn = std::move(fn)] {
            if (!main->autoSearch.foundAny) return;
            // Stopped before fn runs: fn may process events itself, and a live timer would then
            // call fn a second time. Deletion is deferred because the lambda holding fn belongs to
            // this timer's connection and is still executing.
            watch->stop();
            watch->deleteLater();
            fn();
        });
        watch->start(0);
    }

    // Runs fn once, ms milliseconds from now, and keeps the time it ran.
    void After(int ms, std::function<void()> fn) {
        QTimer::singleShot(ms, main, [this, fn = std::move(fn)] {
            // Taken before fn, so the time the click handler needs counts towards the delay
            // measured from actedAt to the end of the search.
            actedAt = clock.elapsed();
            fn();
        });
    }

    QElapsedTimer clock;
    // Milliseconds on clock; -1 means that the action has not run.
    qint64 actedAt = -1;

    std::string Entry(int com, int typeLine, int address) const {
        return "COM" + std::to_string(com) + " " + Line(typeLine) + " " + Line(69) + "- " +
               std::to_string(address);
    }

    std::vector<std::string> ListItems() const {
        std::vector<std::string> items;
        for (int i = 0; i < main->autoSearchScreen.lbAutoSpisok->Items().Count(); ++i)
            items.push_back(main->autoSearchScreen.lbAutoSpisok->Items()[i]);
        return items;
    }

    // The screen after a search that found something, whether it ran to its end or was stopped. It
    // does not look at the list's contents, so callers check those themselves.
    void ExpectFoundState() {
        EXPECT_TRUE(main->autoSearchScreen.lbAutoSpisok->Visible());
        EXPECT_FALSE(main->autoSearchScreen.imAutoStop->Visible());
        EXPECT_FALSE(main->autoSearchScreen.lbAutoStop->Visible());
        EXPECT_FALSE(main->autoSearchScreen.pbAutoSearch->Visible());
        EXPECT_EQ(main->autoSearchScreen.lbAutoSearch->Caption(), Line(70));
        EXPECT_EQ(main->autoSearchScreen.lbAutoSearch->Width(),
                  main->autoSearchScreen.lbAutoSpisok->Width());
        // 40, or what the wrapped lines of the fallback font need.
        EXPECT_GE(main->autoSearchScreen.lbAutoSearch->Height(), 40);
        const QFontMetrics metrics(main->autoSearchScreen.lbAutoSearch->Font().ToQFont());
        // Counts the lines the caption wraps to at the label's width. The height of 10000 just
        // leaves room, so that the width alone decides the wrapping.
        const int lines =
            metrics
                .boundingRect(QRect(0, 0, main->autoSearchScreen.lbAutoSearch->Width(), 10000),
                              Qt::TextWordWrap, QString::fromStdString(Line(70)))
                .height() /
            metrics.lineSpacing();
        EXPECT_GE(main->autoSearchScreen.lbAutoSearch->Height(), lines * metrics.lineSpacing());
        const int stopBottom =
            main->autoSearchScreen.imAutoStop->Top() + main->autoSearchScreen.imAutoStop->Height();
        // The hidden Stop button still has its geometry and serves as the upper reference. With
        // its bottom at 200 and the wizard button at 400, the label's top is 200 + (400 - 200 -
        // 40) / 2 - 50 = 230.
        EXPECT_EQ(main->autoSearchScreen.lbAutoSearch->Top(),
                  stopBottom +
                      (main->autoSearchScreen.imAutoSetupWizzard->Top() - stopBottom - 40) / 2 -
                      50);
        EXPECT_TRUE(main->autoSearchScreen.imAutoNext->Enabled());
        EXPECT_TRUE(main->autoSearchScreen.imAutoSetupWizzard->Enabled());
        EXPECT_EQ(PictureName(main->autoSearchScreen.imAutoSetupWizzard), "btActiveGreen.jpg");
        EXPECT_FALSE(main->autoSearchScreen.imAutoStop->Enabled());
        // Back stays usable: the list can be left and searched anew.
        EXPECT_TRUE(main->autoSearchScreen.imAutoBack->Enabled());
        EXPECT_TRUE(main->autoSearchScreen.imAutoBack2->Enabled());
        EXPECT_NE(PictureName(main->autoSearchScreen.imAutoBack), "btBackInactive.jpg");
        EXPECT_EQ(main->autoSearchScreen.lbAutoBack->Font().Color(), 3223857);
        EXPECT_FALSE(main->autoSearch.running);
    }
};

TEST_F(AutoSearchTest, ListsTheSupportedDetectorsOfEveryAddressAndNextTakesTheSelectedOne) {
    // Types 7 and 24 end up in the list; type 10 answers the probe but is not listed, which
    // separates "answered" from "supported" in the tables below.
    StartBus({Detector(4, 7), Detector(9, 10), Detector(17, 24)});
    // Stale marks on an address without a detector: the loop over the tables expects 0 for address
    // 5, so the search has to clear what was there before.
    Session().SetSelectAddrState(5, 2);
    Session().SetChangeAddrState(5, 2);
    // Timer1 starts the search once the panel is shown.
    Click(main->searchType.lbNext);
    // Both conditions are needed, since running is also false before Timer1 has ticked. The 29
    // silent addresses cost about 0.6 s apiece, some 17 s together, which is more than PumpUntil's
    // default of 10 s.
    ASSERT_TRUE(PumpUntil(
        [&] { return !main->autoSearchScreen.Timer1->Enabled() && !main->autoSearch.running; },
        60000));

    // Each address once, in order; each supported detector's answer followed by the duplicate
    // check's three level reads.
    std::vector<std::string> probes;
    // Gives 32 probes and 2 * 3 level reads, 38 requests in all. Address 9 adds its probe alone,
    // because an unsupported type gets no duplicate check.
    for (int a = 0; a < 32; ++a) {
        probes.push_back(std::to_string(a) + " 5");
        if (a == 4 || a == 17)
            for (int sub : {16, 17, 18})
                probes.push_back(std::to_string(a) + " 2 " + std::to_string(sub) + " 0 0 0 0");
    }
    EXPECT_EQ(Requests(), probes);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{Entry(3, 22, 4), Entry(3, 39, 17)}));
    EXPECT_EQ(main->autoSearchScreen.lbAutoSpisok->ItemIndex(), 0);
    EXPECT_EQ(main->autoSearchScreen.lbAutoFound->Caption(), Line(68) + "2");
    for (int a = 0; a < 32; ++a) {
        SCOPED_TRACE("address " + std::to_string(a));
        // The select table tells three cases apart: 2 for a listed detector, 1 for one that
        // answered with an unsupported type, 0 for silence. The change table below holds 1 for
        // both kinds of answer.
        const int expectedSelect = a == 4 || a == 17 ? 2 : a == 9 ? 1 : 0;
        const int expectedChange = a == 4 || a == 9 || a == 17 ? 1 : 0;
        EXPECT_EQ(Session().SelectAddrState(a), expectedSelect);
        EXPECT_EQ(Session().ChangeAddrState(a), expectedChange);
    }
    // The step is an integer, 10000 / 32 = 312, so a full search over one port ends at 9984 and
    // not at 10000.
    EXPECT_EQ(main->autoSearchScreen.pbAutoSearch->Position(), 32 * (10000 / 32));
    EXPECT_EQ(main->autoSearchScreen.pbAutoSearch->Left(),
              (main->autoSearchScreen.pnAutoSearch->Width() -
               main->autoSearchScreen.pbAutoSearch->Width()) /
                  2);
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    ExpectFoundState();

    // The entry's text is not read back: a hyphen in text line 69 changes nothing.
    Texts().SetLine(69, "logic-no. ");
    // The second entry, not the preselected first, so taking the wrong row would show as address 4
    // instead of 17.
    main->autoSearchScreen.lbAutoSpisok->SetItemIndex(1);
    // The search's own requests go, so index 0 below is the first request Next causes.
    line->ClearLog();
    Click(main->autoSearchScreen.lbAutoNext);
    EXPECT_TRUE(main->working.pnGeneral->Visible());
    EXPECT_FALSE(main->autoSearchScreen.lbAutoSearch2->Visible());
    const core::KELDSENSOR* s = Session().Record();
    EXPECT_EQ(s->Address(), 17);
    EXPECT_EQ(s->DeviceType(), 24);
    EXPECT_EQ(s->OfflineLevel(), 127);
    EXPECT_EQ(main->working.lbStatus->Caption(), Line(39));
    EXPECT_EQ(main->working.lbLogicNumber2->Caption(), "17");
    // Ten requests are one identification, the eight exchanges of the connect and the first
    // request of the poll thread, hence the indexes 0, 1 and 9 below.
    ASSERT_TRUE(PumpUntil([&] { return line->RequestCount() >= 10; }));
    const std::vector<std::string> requests = Requests();
    EXPECT_EQ(requests[0], "17 5");
    EXPECT_EQ(requests[1], "17 3 34 0 128 0 0");
    EXPECT_EQ(requests[9], "17 4");
    // Taking a detector over from this list writes nothing.
    EXPECT_EQ(ReadSetting("COM", "Number"), 0);
    EXPECT_EQ(ReadSetting("Address", "Number"), 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(AutoSearchTest, StopAfterTheFirstFindKeepsItAndPassesOverTheRest) {
    // The detector at address 1 would answer if it were probed, so its absence from the log and
    // the list proves that Stop came before it.
    StartBus({Detector(0, 7), Detector(1, 8)});
    Click(main->searchType.lbNext);
    main->autoSearchScreen.Timer1->SetEnabled(false);
    AtFirstInputProcessing([this] { Click(main->autoSearchScreen.lbAutoStop); });
    QElapsedTimer clock;
    clock.start();
    main->autoSearchScreen.actSearchDevice->Execute();
    // Waiting out the 30 empty addresses from 2 to 31 at about 0.6 s would take some 18 s, well
    // over this limit.
    EXPECT_LT(clock.elapsed(), 10000) << "no address after Stop waits for a reply";

    // The level reads of the duplicate check are missing as well: Stop arrives after the find is
    // noted but before "0 2 16 0 0 0 0" goes out.
    EXPECT_EQ(Requests(), std::vector<std::string>{"0 5"});
    EXPECT_EQ(ListItems(), std::vector<std::string>{Entry(3, 22, 0)});
    EXPECT_EQ(main->autoSearchScreen.lbAutoFound->Caption(), Line(68) + "1");
    EXPECT_EQ(main->autoSearchScreen.pbAutoSearch->Position(), 32 * (10000 / 32))
        << "the bar still runs to its end";
    ExpectFoundState();
}

TEST_F(AutoSearchTest, BackEndsTheSearchAndANewOneWaitsUntilItHasUnwound) {
    StartBus({Detector(0, 7), Detector(1, 8)});
    Click(main->searchType.lbNext);
    main->autoSearchScreen.Timer1->SetEnabled(false);
    size_t requestsAtTick = 0;
    bool timerStillOn = false;
    // Everything in this callback runs nested inside the Execute below, with the old search still
    // on the stack.
    AtFirstInputProcessing([&] {
        Click(main->autoSearchScreen.imAutoBack2);
        EXPECT_TRUE(main->searchType.pnSearchType->Visible());
        EXPECT_FALSE(Session().Line().Port().IsOpen());
        // The automatic choice again, and Timer1's tick, all before the search has ended.
        Click(main->searchType.lbNext);
        requestsAtTick = line->RequestCount();
        // Called directly rather than waited for, so the tick surely falls inside the old search.
        // The timer has to stay enabled after it, or nothing would start the new search later.
        main->autoSearchScreen.Timer1->OnTimer();
        timerStillOn = main->autoSearchScreen.Timer1->Enabled();
        EXPECT_EQ(line->RequestCount(), requestsAtTick) << "no search inside the search";
    });
    main->autoSearchScreen.actSearchDevice->Execute();

    EXPECT_TRUE(timerStillOn);
    EXPECT_EQ(requestsAtTick, 1u);
    EXPECT_EQ(Requests(), std::vector<std::string>{"0 5"});
    // Back discards the find: address 0 had answered, yet neither the flag nor the port list
    // survives the unwinding.
    EXPECT_FALSE(main->autoSearch.foundAny);
    EXPECT_EQ(main->autoSearch.portCount, 0);
    EXPECT_EQ(main->autoSearchScreen.lbAutoSearch->Caption(), Line(65));
    EXPECT_FALSE(main->autoSearchScreen.pbAutoSearch->Visible());
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    EXPECT_TRUE(main->autoSearchScreen.imAutoBack2->Enabled()) << "Back keeps its state";

    // Once the old search has returned, the next tick starts the new one; it is stopped after
    // its first find to stay short.
    QTimer stopper;
    // Polls like AtFirstInputProcessing but stays active, so it checks stopRequest to avoid
    // clicking Stop again while the search is winding down.
    QObject::connect(&stopper, &QTimer::timeout, [this] {
        if (main->autoSearch.running && main->autoSearch.foundAny && !main->autoSearch.stopRequest)
            Click(main->autoSearchScreen.imAutoStop);
    });
    stopper.start(0);
    ASSERT_TRUE(main->autoSearchScreen.Timer1->Enabled());
    ASSERT_TRUE(PumpUntil(
        [&] { return !main->autoSearchScreen.Timer1->Enabled() && !main->autoSearch.running; }));
    // The log was not cleared, so the first "0 5" is from the search that Back ended and the
    // second from the new one.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"0 5", "0 5"}));
    EXPECT_EQ(ListItems(), std::vector<std::string>{Entry(3, 22, 0)});
    ExpectFoundState();
    EXPECT_TRUE(errors.empty());
}

TEST_F(AutoSearchTest, ClosingTheWindowEndsTheSearchAtOnce) {
    StartBus({Detector(0, 7)});
    Click(main->searchType.lbNext);
    main->autoSearchScreen.Timer1->SetEnabled(false);
    bool closed = false;
    // The window is closed from inside its own search, so Execute has to return normally through a
    // window that is already closed.
    AtFirstInputProcessing([&] { closed = main->close(); });
    QElapsedTimer clock;
    clock.start();
    main->autoSearchScreen.actSearchDevice->Execute();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(questions.empty()) << "nothing is connected, so nothing is asked";
    EXPECT_TRUE(Application::Terminated());
    EXPECT_EQ(Requests(), std::vector<std::string>{"0 5"});
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    EXPECT_FALSE(main->autoSearch.running);
}

// Nobody answers at the first addresses: every probe waits its whole time-out (about 0.6 s), so
// each action below falls in the middle of the wait for address 1. The window must act at once.
TEST_F(AutoSearchTest, DuringASilentProbeTheWindowLivesAndStopBackAndCloseActAtOnce) {
    enum class Action { Stop, Back, Close };
    for (Action action : {Action::Stop, Action::Back, Action::Close}) {
        SCOPED_TRACE(static_cast<int>(action));
        // The detector sits at 20 so that addresses 0 and 1 stay silent and their probes run into
        // the time-out.
        StartBus({Detector(20, 7)});
        Click(main->searchType.lbNext);
        main->autoSearchScreen.Timer1->SetEnabled(false);
        ASSERT_TRUE(main->autoSearchScreen.pnAutoSearch->Visible());
        // The member outlives a round; without the reset, a later round whose timer never fired
        // would pass on the earlier value.
        actedAt = -1;
        int barDuringProbe = -1;
        // The probe of address 0 lasts until about 600 ms and that of address 1 until about 1200
        // ms, so 900 ms lies in the middle of the second.
        After(900, [&] {
            // Read before the click, because the click may change the bar.
            barDuringProbe = main->autoSearchScreen.pbAutoSearch->Position();
            switch (action) {
            case Action::Stop:
                Click(main->autoSearchScreen.lbAutoStop);
                break;
            case Action::Back:
                Click(main->autoSearchScreen.imAutoBack2);
                break;
            case Action::Close:
                main->close();
                break;
            }
        });
        clock.start();
        main->autoSearchScreen.actSearchDevice->Execute();
        const qint64 ended = clock.elapsed();

        ASSERT_GE(actedAt, 0) << "no input was processed during the probes";
        EXPECT_LT(actedAt, 900 + 100) << "the timer ran late: input waited for a probe";
        // About 300 ms of the probe remain at the click, so a search that waited for the probe's
        // end would miss this limit of 250 ms.
        EXPECT_LT(ended - actedAt, 250) << "the search went on after the click";
        // The probes kept their order; the one under way was given up.
        EXPECT_EQ(Requests(), (std::vector<std::string>{"0 5", "1 5"}));
        // The value is 2 * 312 = 624 although the second probe is unfinished: the bar moves when a
        // probe begins, not when it ends.
        EXPECT_EQ(barDuringProbe, 2 * (10000 / 32)) << "the bar had moved for both probes";
        EXPECT_FALSE(main->autoSearch.foundAny);
        EXPECT_FALSE(main->autoSearch.running);
        switch (action) {
        case Action::Stop:
            EXPECT_EQ(main->autoSearchScreen.lbAutoSearch->Caption(), Line(65));
            EXPECT_FALSE(main->autoSearchScreen.pbAutoSearch->Visible());
            break;
        case Action::Back:
            EXPECT_TRUE(main->searchType.pnSearchType->Visible());
            EXPECT_FALSE(main->autoSearchScreen.pnAutoSearch->Visible());
            break;
        case Action::Close:
            EXPECT_TRUE(Application::Terminated());
            break;
        }
        EXPECT_FALSE(Session().Line().Port().IsOpen());
        // Every round expects just its own two requests, so it needs a bus with an empty log.
        StopBus();
        // The next round starts where a user starts.
        main->autoSearchScreen.pnAutoSearch->Hide();
        main->searchType.pnSearchType->Show();
        EnsureApplication(); // a Close ended the message loop
    }
}

// Back in the middle of a probe, then the manual search and Find, all inside the search's input
// processing: the Find's own probe waits for its answer, and the search, unwinding after it, leaves
// the port the Find opened for its connect alone.
TEST_F(AutoSearchTest, AManualFindMadeDuringTheSearchKeepsItsPortForTheConnect) {
    StartBus({Detector(20, 7)});
    Click(main->searchType.lbNext);
    main->autoSearchScreen.Timer1->SetEnabled(false);
    bool foundInside = false;
    After(900, [&] {
        Click(main->autoSearchScreen.imAutoBack2);
        OpenManualPanel();
        // This Find runs its probe inside the callback, while the abandoned search waits further
        // down the stack. The Next button is therefore read here, before the search unwinds.
        Find("3", "20");
        foundInside = main->manual.imManualNext->Enabled();
    });
    main->autoSearchScreen.actSearchDevice->Execute();

    EXPECT_TRUE(foundInside) << "the Find's probe was given up with the search's";
    EXPECT_EQ(Requests(), (std::vector<std::string>{"0 5", "1 5", "20 5"}));
    EXPECT_FALSE(main->autoSearch.running);
    EXPECT_TRUE(main->manual.pnManualSearch->Visible());
    EXPECT_EQ(main->manual.lbManualFound->Caption(), Line(63) + Line(22));
    ASSERT_TRUE(Session().Line().Port().IsOpen()) << "the search closed the Find's port";
    line->ClearLog();
    Click(main->manual.lbManualNext);
    ASSERT_TRUE(PumpUntil([&] { return line->RequestCount() >= 1; }));
    // The first request is already the connect's mode exchange. Unlike Next on the automatic list,
    // which sends "17 5" first in the test above, this path does not identify the detector again.
    EXPECT_EQ(Requests().front(), "20 3 34 0 128 0 0") << "the connect talks on the open port";
    EXPECT_TRUE(errors.empty());
}

TEST_F(AutoSearchTest, FindingNothingListsThePortsThatDidNotOpenAndWhy) {
    StartBus({Detector(0, 7)});
    // The map entry is a link; the message names the device behind it, so the link is resolved
    // before comparing.
    const std::string device = fs::canonical(line->LinkPath()).string();
    // Declared after the bus has started, because the device must exist to be locked. It is
    // destroyed when the test body ends, before the fixture's teardown.
    HolderProcess holder(device);
    Click(main->searchType.lbNext);
    main->autoSearchScreen.Timer1->SetEnabled(false);
    main->autoSearchScreen.actSearchDevice->Execute();

    // The detector at address 0 would have answered, so an empty log shows that the locked port
    // was never probed.
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(main->autoSearchScreen.lbAutoSearch->Caption(), Line(65));
    ASSERT_TRUE(main->autoSearchScreen.lbAutoPorts->Visible());
    EXPECT_EQ(main->autoSearchScreen.lbAutoPorts->Caption(),
              "These ports could not be opened:\nCOM3 (" + device +
                  ") is in use by flock (process " + std::to_string(holder.Pid()) +
                  "): close that program and try again.");
    EXPECT_GE(main->autoSearchScreen.lbAutoPorts->Top(),
              main->autoSearchScreen.lbAutoSearch->Bottom());
}

TEST_F(AutoSearchTest, EveryListedPortIsProbedAlsoBeyondFifty) {
    // 69 listed ports that fail to open and are passed over (pseudo-terminals whose master never
    // unlocked them answer EIO), then the bus as COM70.
    std::vector<int> lockedMasters;
    // The masters stay open during the search, because a pseudo-terminal's device vanishes once
    // its master is closed and the links would then point nowhere.
    for (int n = 1; n <= 69; ++n) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        lockedMasters.push_back(master);
        fs::create_symlink(ptsname(master), fs::path(bus.MapDir()) / ("COM" + std::to_string(n)));
    }
    // Closes the masters on leaving the test, also when one of the ASSERTs further down returns
    // early.
    struct CloseAll {
        std::vector<int>& fds;
        ~CloseAll() {
            for (int fd : fds)
                close(fd);
        }
    } closeAll{lockedMasters};
    StartBus({Detector(0, 7)}, 70);
    Click(main->searchType.lbNext);
    main->autoSearchScreen.Timer1->SetEnabled(false);
    AtFirstInputProcessing([this] { Click(main->autoSearchScreen.imAutoStop); });
    main->autoSearchScreen.actSearchDevice->Execute();

    ASSERT_EQ(main->autoSearch.portCount, 70);
    // Ports come in numeric order; sorted as text, COM10 would stand before COM2.
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(main->autoSearch.portNumbers[i], i + 1);
    EXPECT_EQ(ListItems(), std::vector<std::string>{Entry(70, 22, 0)});
    // Only the port that opened advances the bar, by the step of 70 ports.
    EXPECT_EQ(main->autoSearchScreen.pbAutoSearch->Position(), 32 * (10000 / 70 / 32));
    ExpectFoundState();
}

TEST_F(AutoSearchTest, WithoutAnyPortNothingIsFound) {
    Click(main->searchType.lbNext);
    main->autoSearchScreen.Timer1->SetEnabled(false);
    main->autoSearchScreen.actSearchDevice->Execute();
    EXPECT_EQ(main->autoSearch.portCount, 0);
    EXPECT_EQ(main->autoSearchScreen.lbAutoSearch->Caption(), Line(65));
    // The controls have different types, so the list names their common base TControl explicitly.
    for (TControl* c : std::initializer_list<TControl*>{
             main->autoSearchScreen.lbAutoStop, main->autoSearchScreen.imAutoStop,
             main->autoSearchScreen.pbAutoSearch, main->autoSearchScreen.lbAutoFound,
             main->autoSearchScreen.lbAutoSpisok})
        EXPECT_FALSE(c->Visible()) << c->Name();
    EXPECT_FALSE(main->autoSearchScreen.imAutoNext->Enabled());
    EXPECT_TRUE(main->autoSearchScreen.imAutoBack2->Enabled());
    // A click on the label of the disabled Next must have no effect, so the working screen stays
    // hidden.
    Click(main->autoSearchScreen.lbAutoNext);
    EXPECT_FALSE(main->working.pnGeneral->Visible());
}

TEST_F(AutoSearchTest, NextsOwnProbeFailingStillConnectsOnTheClosedPort) {
    StartBus({Detector(0, 7)});
    Click(main->searchType.lbNext);
    main->autoSearchScreen.Timer1->SetEnabled(false);
    // Stopping after the find leaves one entry in the list, which Next will take.
    AtFirstInputProcessing([this] { Click(main->autoSearchScreen.imAutoStop); });
    main->autoSearchScreen.actSearchDevice->Execute();
    ASSERT_EQ(main->autoSearchScreen.lbAutoSpisok->Items().Count(), 1);

    // Silenced after the search, so the entry is in the list but the detector no longer answers
    // Next's probe.
    line->SetFault(0, sim::SimFault::Silent, true);
    Click(main->autoSearchScreen.imAutoNext);
    EXPECT_TRUE(main->autoSearchScreen.lbAutoSearch2->Visible());
    EXPECT_EQ(main->autoSearchScreen.lbAutoSearch2->Caption(), Line(65));
    EXPECT_EQ(main->autoSearchScreen.lbAutoSearch2->Left(),
              (main->autoSearchScreen.pnAutoSearch->Width() -
               main->autoSearchScreen.lbAutoSearch2->Width()) /
                  2);
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    EXPECT_TRUE(main->working.pnGeneral->Visible());
    EXPECT_NE(Poller().Thread(), nullptr);
    for (TLabel* l : main->working.lbPercentN)
        EXPECT_EQ(l->Caption(), "??");
}

} // namespace
