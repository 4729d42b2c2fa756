// The connect sequence against the simulated bus: its exchanges, what it shows, its failures and
// the start or resumption of the poll thread.
#include "support/UiBusFixture.h"

#include "link/PortMap.h"
#include "ui/working/Connect.h"

using namespace ui;

using sim::SimBus;
using sim::SimDetector;
using sim::SimFault;

namespace {

// The tests run the connect through actVemraStart and compare the head of the bus log with this
// list, because the order of the exchanges is part of what is checked. Command 3 with 34 sets and
// reads the mode, and 21 to 23 send threshold 90 for four zones at a time. Command 2 with 33 reads
// the enable flags, and 26 to 28 read the sensitivities in groups of four. The list is written for
// address 1; the switch test rewrites its first digit.
const std::vector<std::string> kConnectRequests = {
    "1 3 34 0 128 0 0", "1 3 21 90 90 90 90", "1 3 22 90 90 90 90", "1 3 23 90 90 90 90",
    "1 2 33 0 0 0 0",   "1 2 26 0 0 0 0",     "1 2 27 0 0 0 0",     "1 2 28 0 0 0 0"};

// Replaces the search by FoundAt, so a test can begin at the connect with a chosen record and with
// the port open or closed. A bus has to be started before a port can be opened on it.
class ConnectTest : public UiBusTest {
protected:
    // What a search leaves for the connect: the record and the open port.
    void FoundAt(int address, int type = 7, bool portOpen = true) {
        // Settings are replaced as a whole first, so nothing of an earlier port remains; the
        // number must be known before its device name is looked up.
        Session().Line().Settings() = buslink::PortSettings{};
        Session().Line().Settings().number = 3;
        Session().Line().Settings().timeoutMs = 600;
        buslink::SetPortName(3, Session().Line().Settings());
        if (portOpen) {
            ASSERT_EQ(Session().Line().Port().Open(Session().Line().Settings()), 0);
        }
        core::KELDSENSOR* s = Session().ReplaceRecord(static_cast<uint16_t>(address));
        s->SetDeviceType(static_cast<uint8_t>(type));
        for (core::ZoneRecord& z : s->Zones())
            z.SetLevel(255);
    }

    // Sets the raw values, 0 to 127, in the detector at address 1, which must already be on the
    // started bus.
    void SetSensitivities(const std::array<int, 12>& values) {
        line->WithBus([&](SimBus& bus) {
            SimDetector* d = bus.FindByAddress(1);
            for (int i = 0; i < 12; ++i)
                d->zones[i].sensitivity = values[i];
            return 0;
        });
    }

    // The poll thread keeps adding to the log after a connect, so it is cut to the part under
    // test. A shorter log is returned as it is and fails the comparison.
    std::vector<std::string> FirstRequests(size_t n) const {
        std::vector<std::string> r = Requests();
        if (r.size() > n) r.resize(n);
        return r;
    }

    // A higher sensitivity puts the handle higher, 2.52 pixels per step. With a frame 320 high at
    // top 100, a handle 20 high and s = 50, the top is 320 - 126 + 90 = 284, and 285 in zones 1 to
    // 4. The cast drops the fraction.
    static int ExpectedHandleTop(const TfrmMain* m, int zone, int s) {
        const TShape* frame = m->working.shZoneN_1[zone - 1];
        const int h = m->working.imSenseN[0]->Height();
        const double top = frame->Height() - 2.52 * s + (frame->Top() - h / 2);
        return static_cast<int>(zone <= 4 ? top + 1 : top);
    }
};

TEST_F(ConnectTest, ReadsTheDetectorInOrderAndShowsItOnTheZonePanel) {
    StartBus({Detector(1, 7)});
    SetSensitivities({127, 0, 64, 100, 127, 1, 2, 3, 126, 50, 64, 77});
    line->WithBus([](SimBus& bus) {
        SimDetector* d = bus.FindByAddress(1);
        // One enabled zone in each group of four (1, 8 and 12), so swapped groups or a reversed
        // order within a group would show.
        for (int i = 0; i < 12; ++i)
            d->zones[i].enabled = i == 0 || i == 7 || i == 11;
        return 0;
    });
    FoundAt(1);

    main->working.actVemraStart->Execute();

    EXPECT_EQ(FirstRequests(8), kConnectRequests);
    EXPECT_TRUE(main->working.pnGeneral->Visible());
    EXPECT_FALSE(main->manual.pnManualSearch->Visible());
    EXPECT_FALSE(main->autoSearchScreen.pnAutoSearch->Visible());
    EXPECT_EQ(Session().SelectAddrState(1), 1);
    EXPECT_EQ(Session().ChangeAddrState(1), 2);

    const core::KELDSENSOR* s = Session().Record();
    EXPECT_EQ(s->ModeBit7(), 1);
    EXPECT_EQ(s->ModeBit6(), 0);
    EXPECT_EQ(s->SettingsMode(), 0);
    const std::array<int, 12> sens = {127, 0, 64, 100, 127, 1, 2, 3, 126, 50, 64, 77};
    // The percentage is s * 100 / 127 without its fraction, and at most 99: 64 gives 50, 1 gives
    // 0, and 127 would give 100 but shows "99".
    const std::array<const char*, 12> percent = {"99", "0", "50", "78", "99", "0",
                                                 "1",  "2", "99", "39", "50", "60"};
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE("zone " + std::to_string(n));
        const int i = n - 1;
        EXPECT_EQ(s->Zone(i).Threshold(), 90);
        EXPECT_EQ(s->Zone(i).Sensitivity(), sens[i]);
        const bool on = n == 1 || n == 8 || n == 12;
        EXPECT_EQ(s->Zone(i).Enabled(), on ? 1 : 0);
        EXPECT_EQ(PictureName(main->working.imZoneN[i]), on ? "cbOn.jpg" : "cbOff.jpg");
        EXPECT_EQ(main->working.imZoneN[i]->Tag(), on ? 1 : 0);
        EXPECT_EQ(main->working.lbPercentN[i]->Caption(), percent[i]);
        EXPECT_FALSE(main->working.lbPercentN[i]->Visible());
        EXPECT_EQ(main->working.imSenseN[i]->Top(), ExpectedHandleTop(main, n, sens[i]));
        const TShape* frame = main->working.shZoneN_1[i];
        // The threshold mark sits at 70 % of the frame's height, measured from the bottom: a frame
        // 200 high at top 50 puts it at 200 - 140 + 50 = 110.
        EXPECT_EQ(main->working.imTresN[i]->Top(),
                  static_cast<int>(frame->Height() - 0.7 * frame->Height() + frame->Top()));
    }
    // Equal sensitivity, equal frames: zones 1 to 4 sit one pixel lower.
    ASSERT_EQ(main->working.shZoneN_1[0]->Height(), main->working.shZoneN_1[4]->Height());
    EXPECT_EQ(main->working.imSenseN[0]->Top(), main->working.imSenseN[4]->Top() + 1);

    EXPECT_EQ(main->working.lbStatus->Caption(), Line(22));
    auto right = [](const TControl* c) { return c->Left() + c->Width(); };
    // The status line is a chain in which every item starts from the right edge of the one before.
    // A longer type name therefore shifts everything after it.
    EXPECT_EQ(main->working.imTres13->Left(), right(main->working.lbStatus) + 10);
    EXPECT_EQ(main->working.lbTres13->Left(), right(main->working.imTres13) + 2);
    EXPECT_EQ(main->working.imSens13->Left(), right(main->working.lbTres13) + 10);
    EXPECT_EQ(main->working.lbSens13->Left(), right(main->working.imSens13) + 2);
    EXPECT_EQ(main->working.lbPercent13->Left(), right(main->working.lbSens13) + 10);
    EXPECT_EQ(main->working.lbLogicNumber2->Caption(), "1");
    EXPECT_EQ(main->working.lbLogicNumber2->Left(),
              (main->working.pnRight->Width() - main->working.lbLogicNumber2->Width()) / 2);
    EXPECT_TRUE(main->progress.connectDone);
    EXPECT_EQ(ReadSetting("Address", "Number"), 0) << "a connect from a search writes nothing";

    // Polling runs on the same port and detector.
    ASSERT_NE(Poller().Thread(), nullptr);
    // Eight requests belong to the connect; index 8 is the first one of the poll thread.
    ASSERT_TRUE(PumpUntil([&] { return line->RequestCount() >= 12; }));
    EXPECT_EQ(Requests()[8], "1 4");
    EXPECT_EQ(Requests()[9], "1 2 16 0 0 0 0");
    EXPECT_TRUE(errors.empty());
}

TEST_F(ConnectTest, ADetectorInSettingsModeLeavesTheRecordInSettingsMode) {
    StartBus({Detector(1, 24)});
    line->WithBus([](SimBus& bus) { return bus.FindByAddress(1)->settingsMode = true; });
    // It keeps its mode and values whatever is written, and answers with what it has.
    line->SetFault(1, SimFault::RefuseWrites, true);
    FoundAt(1, 24);
    main->working.actVemraStart->Execute();
    // The detector's mode does not alter the sequence; the same eight exchanges go out.
    EXPECT_EQ(FirstRequests(8), kConnectRequests);
    EXPECT_EQ(Session().Record()->SettingsMode(), 1);
    EXPECT_EQ(Session().Record()->ModeBit7(), 1);
    // The connect sent 90, but the record takes the value from the answer, here the detector's own
    // 100.
    EXPECT_EQ(Session().Record()->Zone(0).Threshold(), 100) << "as answered";
    EXPECT_EQ(main->working.lbStatus->Caption(), Line(39));
}

TEST_F(ConnectTest, FailedReadsAreRepeatedOnceAndLeaveWhatTheyWouldHaveSet) {
    StartBus({Detector(1, 7)});
    SetSensitivities({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});
    FoundAt(1);
    core::KELDSENSOR* s = Session().Record();
    // Marker values: a sensitivity still at 7 afterwards means that its read never reached the
    // record.
    for (int i = 0; i < 12; ++i) {
        s->Zone(i).SetSensitivity(7);
        s->Zone(i).SetEnabled(0);
    }
    main->working.imSenseN[5]->SetTop(123);
    // Some enable pictures as an earlier connect left them.
    LoadSkinPicture(main->working.imZoneN[2], "cbOff.jpg");
    main->working.imZoneN[2]->SetTag(0);

    // Set before the script starts, so that the very first request already meets the fault.
    line->SetFault(1, SimFault::BadCrc, true); // the mode read fails twice
    {
        // The script needs its own thread because Execute blocks. A switch acts after the reply to
        // the request it waits for: the fault set at 3 23 breaks the answer to 2 33, and the one
        // cleared at the second 2 27 still breaks that answer but spares 2 28.
        FaultScript script(*line, 1, SimFault::BadCrc,
                           {{3, 34, 2, false},   // thresholds answer
                            {3, 23, 1, true},    // the enable read fails
                            {2, 33, 1, false},   // the first sensitivities answer
                            {2, 26, 1, true},    // zones 5 to 8 fail twice
                            {2, 27, 2, false}}); // zones 9 to 12 answer
        main->working.actVemraStart->Execute();
    }

    // The eight exchanges, one repeat each of the mode read and of zones 5 to 8, and the first
    // poll request make eleven. The enable read 2 33 appears once although its answer was broken.
    ASSERT_TRUE(PumpUntil([&] { return line->RequestCount() >= 11; }));
    EXPECT_EQ(FirstRequests(11),
              (std::vector<std::string>{
                  "1 3 34 0 128 0 0", "1 3 34 0 128 0 0", "1 3 21 90 90 90 90",
                  "1 3 22 90 90 90 90", "1 3 23 90 90 90 90", "1 2 33 0 0 0 0", "1 2 26 0 0 0 0",
                  "1 2 27 0 0 0 0", "1 2 27 0 0 0 0", "1 2 28 0 0 0 0", "1 4"}));
    EXPECT_EQ(s->ModeBit7(), 0) << "unanswered mode read";
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("zone " + std::to_string(i + 1));
        EXPECT_EQ(s->Zone(i).Enabled(), 0);
        const bool lost = i >= 4 && i < 8;
        EXPECT_EQ(s->Zone(i).Sensitivity(), lost ? 7 : 10 * (i + 1));
        EXPECT_EQ(main->working.lbPercentN[i]->Caption(),
                  lost ? "??" : std::to_string(10 * (i + 1) * 100 / 127));
        EXPECT_FALSE(main->working.lbPercentN[i]->Visible());
        EXPECT_EQ(s->Zone(i).Threshold(), 90);
    }
    EXPECT_EQ(main->working.imSenseN[5]->Top(), 123);
    // With the enable read lost, the pictures stay as they were and do not follow the record: zone
    // 3 keeps its off picture and zone 4 its on picture, while Enabled is 0 for both.
    EXPECT_EQ(PictureName(main->working.imZoneN[2]), "cbOff.jpg");
    EXPECT_EQ(main->working.imZoneN[2]->Tag(), 0);
    EXPECT_EQ(PictureName(main->working.imZoneN[3]), "cbOn.jpg");
    EXPECT_EQ(main->working.imZoneN[3]->Tag(), 1);
    EXPECT_TRUE(main->progress.connectDone);
}

TEST_F(ConnectTest, OnAClosedPortItStillEndsOnTheWorkingScreenWithPolling) {
    FoundAt(4, 7, false);
    QElapsedTimer clock;
    clock.start();
    main->working.actVemraStart->Execute();
    // Ten requests, the eight exchanges and two repeats as in the test above, would take 6 s at
    // 600 ms each; a closed port must not be waited for like a silent detector.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(main->working.pnGeneral->Visible());
    for (TLabel* l : main->working.lbPercentN)
        EXPECT_EQ(l->Caption(), "??");
    EXPECT_EQ(main->working.lbLogicNumber2->Caption(), "4");
    EXPECT_EQ(Session().SelectAddrState(4), 1);
    EXPECT_TRUE(main->progress.connectDone);
    monitor::TReqControlThread* thread = Poller().Thread();
    ASSERT_NE(thread, nullptr);
    // The thread must keep making passes on the closed port and not end at the first failure.
    ASSERT_TRUE(PumpUntil([&] { return thread->PassCount() >= 2; }));
    EXPECT_EQ(Poller().Running(), 1);
}

TEST_F(ConnectTest, ASwitchPausesTheRunningThreadReadsTheNewAddressAndStoresIt) {
    StartBus({Detector(1, 7), Detector(2, 8)});
    FoundAt(1);
    main->working.actVemraStart->Execute();
    monitor::TReqControlThread* thread = Poller().Thread();
    ASSERT_TRUE(PumpUntil([&] { return thread->PassCount() >= 2; }));

    // These two fields turn the next connect into a switch: it takes its address from here and not
    // from the record FoundAt left.
    TheProgram().selection.switchFromSelect = true;
    TheProgram().selection.selectedAddress = 2;
    line->ClearLog();
    QElapsedTimer clock;
    clock.start();
    main->working.actVemraStart->Execute();
    const auto elapsed = clock.elapsed();

    EXPECT_GE(elapsed, 1500);
    EXPECT_EQ(Poller().Thread(), thread) << "the same thread goes on";
    // A switch stores its address, whereas the connect after a search leaves the setting at 0.
    EXPECT_EQ(ReadSetting("Address", "Number"), 2);
    EXPECT_EQ(main->working.lbLogicNumber2->Caption(), "2");
    EXPECT_EQ(Session().SelectAddrState(2), 1);
    // Nothing of the paused thread comes between the connect's exchanges, which begin with the
    // identification that gives the record the chosen detector's type.
    EXPECT_EQ(Session().Record()->DeviceType(), 8);
    std::vector<std::string> requests = Requests();
    std::vector<std::string> toTwo;
    size_t first = 0;
    // Skips what the old address still received before the pause took hold. The nine requests from
    // there on must be the identification and the eight exchanges, with nothing between them.
    while (first < requests.size() && requests[first].rfind("2 ", 0) != 0)
        ++first;
    for (size_t i = first; i < requests.size() && toTwo.size() < 9; ++i)
        toTwo.push_back(requests[i]);
    std::vector<std::string> expected = {"2 5"};
    // Replaces the one-digit address: "1 3 34 0 128 0 0" becomes "2 3 34 0 128 0 0".
    for (std::string r : kConnectRequests)
        expected.push_back("2" + r.substr(1));
    EXPECT_EQ(toTwo, expected);
    for (size_t i = 0; i < first; ++i)
        EXPECT_EQ(requests[i].rfind("1 ", 0), 0u) << requests[i];
    // ... and polling resumes on the new address.
    const size_t seen = line->RequestCount();
    // Counts from what has arrived so far, so the four further requests must come from the resumed
    // polling.
    ASSERT_TRUE(PumpUntil([&] { return line->RequestCount() >= seen + 4; }));
    EXPECT_EQ(Requests().back().substr(0, 2), "2 ");
    EXPECT_EQ(Poller().Running(), 1);
}

} // namespace
