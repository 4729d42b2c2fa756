// The window on a bus across the network: a port map entry with a serial server's address is a
// COM port like an adapter, from the manual search to live bars, through a lost and restarted
// server, and each refusal says why.
#include "support/Ser2net.h"
#include "support/UiBusFixture.h"

#include "link/Dev.h"
#include "search/Probe.h"

#include <QTimer>

#include <array>
#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

using namespace ui;

namespace {

constexpr TColor kBarGreen = 3262513;
constexpr TColor kNoLink = 10789024;
const std::string kNoLinkText = "No link";

class NetworkWindowTest : public UiBusTest {
protected:
    std::string InitialSettings() const override {
        return "[Lang]\nType=1\n[COM]\nNumber=9\n[Address]\nNumber=1\n";
    }
    void SetUp() override {
        if (!testnet::Ser2netInstalled()) GTEST_SKIP() << "ser2net is not installed";
        UiBusTest::SetUp();
    }
    void TearDown() override {
        Poller().Stop();
        Session().Line().Close();
        server.reset();
        UiBusTest::TearDown();
    }

    // COMn in the map, a regular file whose first line is the address.
    void MapEntry(int com, const std::string& address) {
        std::ofstream(bus.MapDir() + "/COM" + std::to_string(com)) << address << "\n";
    }

    std::unique_ptr<testnet::Ser2net> server;
};

// A timer on the UI thread that counts its ticks while the peer's connection is open: the ticks
// of a window that goes on processing its events while a network open waits for the peer.
class TicksDuringOpen {
public:
    explicit TicksDuringOpen(const testnet::FakePeer& peer) {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, &peer] {
            if (!peer.ClientConnected()) return;
            ++count;
            if (onTick) onTick(count);
        });
        timer.start();
    }
    int count = 0;
    std::function<void(int)> onTick;

private:
    QTimer timer;
};

TEST_F(NetworkWindowTest, ManualSearchConnectsThroughTheServerAndRecoversWhenItComesBack) {
    StartBus({Detector(1, 7)}, 3);
    ASSERT_TRUE(line->SetLevel(1, 1, 40));
    server = std::make_unique<testnet::Ser2net>(line->SlavePath());
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    MapEntry(9, server->Address());

    OpenManualPanel();
    EXPECT_EQ(main->comPortList, (std::vector<std::string>{"COM3", "COM9"}));
    Find("9", "1");
    EXPECT_EQ(Requests(), (std::vector<std::string>{"1 5"}));
    EXPECT_EQ(main->manual.lbManualFound->Caption(), Line(63) + Line(22));
    ASSERT_TRUE(main->manual.imManualNext->Enabled());

    main->wizard.hintShown = true;
    Click(main->manual.lbManualNext);
    ASSERT_TRUE(main->working.pnGeneral->Visible());
    auto live = [&] {
        return main->working.shZoneN[0]->BrushColor() == kBarGreen &&
               main->working.shZoneN[0]->Height() == 100 &&
               main->working.shState->BrushColor() == kBarGreen;
    };
    ASSERT_TRUE(PumpUntil(live)) << "the bars did not move";

    server->Kill();
    auto lost = [&] {
        return main->working.shZoneN[0]->BrushColor() == kNoLink &&
               main->working.lbState->Caption() == kNoLinkText;
    };
    ASSERT_TRUE(PumpUntil(lost)) << "a lost server does not look like an unplugged adapter";
    EXPECT_TRUE(PumpUntil([&] { return !Session().Line().Port().IsOpen(); }))
        << "no reopen was tried";

    ASSERT_TRUE(line->SetLevel(1, 1, 60));
    line->ClearLog();
    ASSERT_TRUE(server->Start(&error)) << error;
    auto recovered = [&] {
        return main->working.shZoneN[0]->BrushColor() == kBarGreen &&
               main->working.shZoneN[0]->Height() == 151; // trunc(60 × 2.51969)
    };
    ASSERT_TRUE(PumpUntil(recovered)) << "the window did not recover";
    EXPECT_TRUE(Session().Line().Port().IsOpen());
    EXPECT_FALSE(Session().Line().Port().DeviceGone());
    EXPECT_EQ(main->working.lbState->Caption(), Texts().LangText()[79]);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(NetworkWindowTest, AServerThatCannotBeUsedSaysWhy) {
    testnet::FakePeer echo(testnet::FakePeer::Kind::Echo);
    const std::string closed = "rfc2217://127.0.0.1:" + std::to_string(testnet::FreeLoopbackPort());
    MapEntry(9, "rfc2217://no-such-host.invalid:2217");
    MapEntry(10, closed);
    MapEntry(11, echo.Address());
    OpenManualPanel();
    const struct {
        std::string com;
        std::string reason;
    } cases[] = {
        {"9", "COM9 (rfc2217://no-such-host.invalid:2217): the host is not known: check the "
              "name in the address."},
        {"10", "COM10 (" + closed +
                   ") refused the connection: is the serial server running there, on that "
                   "port?"},
        {"11", "COM11 (" + echo.Address() +
                   ") is not an RFC 2217 serial server: turn RFC 2217 (telnet) on for that "
                   "port of the server."},
    };
    for (const auto& c : cases) {
        Find(c.com, "1");
        EXPECT_EQ(main->manual.lbManualDetectSensor->Caption(), Line(64)) << c.com;
        EXPECT_TRUE(main->manual.lbManualPortReason->Visible()) << c.com;
        EXPECT_EQ(main->manual.lbManualPortReason->Caption(), c.reason);
        EXPECT_FALSE(Session().Line().Port().IsOpen());
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A server that takes the connection and never answers keeps Find waiting for it: the window goes
// on meanwhile, the wait ends in the same message as before, and Back clicked during the wait is
// taken at once and gives the Find up.
TEST_F(NetworkWindowTest, FindWaitsForAServerThatDoesNotAnswerBesideTheWindow) {
    testnet::FakePeer silent(testnet::FakePeer::Kind::Silent);
    MapEntry(9, silent.Address());
    OpenManualPanel();
    TicksDuringOpen ticks(silent);

    Find("9", "1");
    EXPECT_EQ(silent.Accepted(), 1);
    EXPECT_GE(ticks.count, 2) << "the window stood still while the open waited";
    EXPECT_EQ(main->manual.lbManualDetectSensor->Caption(), Line(64));
    EXPECT_EQ(main->manual.lbManualPortReason->Caption(),
              "COM9 (" + silent.Address() +
                  ") is not an RFC 2217 serial server: turn RFC 2217 (telnet) on for that port "
                  "of the server.");
    EXPECT_FALSE(Session().Line().Port().IsOpen());

    ticks.count = 0;
    ticks.onTick = [&](int n) {
        if (n == 2) Click(main->manual.imManualBack);
    };
    Find("9", "1");
    EXPECT_EQ(silent.Accepted(), 2);
    EXPECT_GE(ticks.count, 2);
    EXPECT_FALSE(main->manual.pnManualSearch->Visible()) << "Back was not taken";
    EXPECT_TRUE(main->searchType.pnSearchType->Visible());
    EXPECT_FALSE(main->manual.lbManualDetectSensor->Visible()) << "a given-up Find said something";
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    EXPECT_EQ(Session().Line().Port().LastOpenErrno(), ECANCELED) << "the open ran its course";
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The error timer's restart reopens a lost network port on the poll thread: the window goes on
// while the reopen waits for a server that never answers, the passes then show the line lost,
// and the error timer comes again for the next reopen.
TEST_F(NetworkWindowTest, TheErrorTimersReopenWaitsForTheServerBesideTheWindow) {
    auto server =
        std::make_unique<testnet::FakePeer>(testnet::FakePeer::Kind::AcknowledgesEverything);
    testnet::FakePeer silent(testnet::FakePeer::Kind::Silent);
    MapEntry(9, server->Address());
    core::BusLine& busLine = Session().Line();
    busLine.Settings() = search::SearchPortSettings(9);
    ASSERT_EQ(busLine.Open(), 0) << buslink::OpenFailureText(busLine.Port().LastOpenFailure());
    Session().ReplaceRecord(0)->SetAddress(1);
    main->working.pnGeneral->Show();

    server.reset(); // the server goes away: the next exchange finds the line gone
    buslink::KELDMBDevice device(1, &busLine.Port());
    std::array<uint8_t, 8> reply{};
    EXPECT_NE(device.Identify(1, reply), 0);
    ASSERT_TRUE(busLine.Port().DeviceGone());
    MapEntry(9, silent.Address());

    TicksDuringOpen ticks(silent);
    main->working.Timer_ErrorFrame->OnTimer();
    ASSERT_TRUE(PumpUntil([&] { return silent.Accepted() == 1 && !silent.ClientConnected(); }))
        << "no reopen was tried";
    EXPECT_GE(ticks.count, 2) << "the window stood still while the reopen waited";
    EXPECT_FALSE(busLine.Port().IsOpen());
    EXPECT_TRUE(PumpUntil([&] { return main->working.Timer_ErrorFrame->Enabled(); }))
        << "the lost line did not bring the error timer back";
    EXPECT_EQ(main->working.lbState->Caption(), kNoLinkText);
    Poller().Stop();
    EXPECT_EQ(busLine.Port().LastOpenFailure(), buslink::OpenFailure::NotRfc2217);

    // A pause (the connect after a switch) or a stop waits for the thread on the UI thread: either
    // gives the reopen under way up.
    for (const bool pause : {true, false}) {
        const int accepted = silent.Accepted();
        main->working.Timer_ErrorFrame->OnTimer();
        ASSERT_TRUE(PumpUntil([&] { return silent.Accepted() > accepted; }));
        ASSERT_TRUE(silent.ClientConnected());
        if (pause)
            Poller().Pause();
        else
            Poller().Stop();
        EXPECT_EQ(busLine.Port().LastOpenErrno(), ECANCELED)
            << (pause ? "the pause" : "the stop") << " waited for the open to run its course";
        EXPECT_FALSE(busLine.Port().IsOpen());
        Poller().Stop();
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The automatic search waits for a network port's server beside the window too: a server that
// never answers is listed as a port that did not open, and Stop during that wait gives the open
// up without listing the port.
TEST_F(NetworkWindowTest, TheAutomaticSearchWaitsForAServerBesideTheWindow) {
    testnet::FakePeer silent(testnet::FakePeer::Kind::Silent);
    MapEntry(9, silent.Address());
    Click(main->searchType.lbNext);
    ASSERT_TRUE(main->autoSearchScreen.pnAutoSearch->Visible());
    main->autoSearchScreen.Timer1->SetEnabled(false);
    TicksDuringOpen ticks(silent);
    for (const bool stop : {false, true}) {
        ticks.count = 0;
        ticks.onTick = [&](int n) {
            if (stop && n == 2) Click(main->autoSearchScreen.imAutoStop);
        };
        main->autoSearchScreen.actSearchDevice->Execute();
        EXPECT_GE(ticks.count, 2) << "the window stood still while the open waited";
        EXPECT_EQ(main->autoSearchScreen.lbAutoSearch->Caption(), Line(65));
        EXPECT_EQ(main->autoSearchScreen.lbAutoPorts->Visible(), !stop) << stop;
        // Each port is searched on a port object of the search's own; a port whose open Stop
        // gave up is not listed, one whose server never answered is.
        if (!stop)
            EXPECT_EQ(main->autoSearchScreen.lbAutoPorts->Caption(),
                      "These ports could not be opened:\nCOM9 (" + silent.Address() +
                          ") is not an RFC 2217 serial server: turn RFC 2217 (telnet) on for "
                          "that port of the server.");
        EXPECT_FALSE(Session().Line().Port().IsOpen());
    }
    EXPECT_EQ(silent.Accepted(), 2);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Next probes the chosen entry again before the connect, beside the window: a second Next during
// that wait is not taken, and Back gives the wait up, so nothing connects.
TEST_F(NetworkWindowTest, NextsProbeWaitsForTheServerBesideTheWindowAndBackGivesItUp) {
    testnet::FakePeer silent(testnet::FakePeer::Kind::Silent);
    MapEntry(9, silent.Address());
    Click(main->searchType.lbNext);
    main->autoSearchScreen.Timer1->SetEnabled(false);
    // The list as a search that found the detector at address 1 on COM9 leaves it.
    main->autoSearchScreen.lbAutoSpisok->Items().Add(FoundEntryText(Texts(), 9, 22, 1));
    main->autoSearch.foundEntries.push_back({9, 1, 0});
    main->autoSearchScreen.lbAutoSpisok->SetItemIndex(0);
    main->autoSearchScreen.lbAutoSpisok->Show();
    main->Skin("imAutoNext").Enable();

    TicksDuringOpen ticks(silent);
    ticks.onTick = [&](int n) {
        if (n == 1) Click(main->autoSearchScreen.imAutoNext);
        if (n == 2) Click(main->autoSearchScreen.imAutoBack2);
    };
    Click(main->autoSearchScreen.imAutoNext);
    EXPECT_GE(ticks.count, 2) << "the window stood still while the open waited";
    EXPECT_EQ(silent.Accepted(), 1) << "the second Next was taken";
    EXPECT_TRUE(main->searchType.pnSearchType->Visible()) << "Back was not taken";
    EXPECT_FALSE(main->working.pnGeneral->Visible()) << "a given-up Next connected";
    EXPECT_FALSE(main->autoSearchScreen.lbAutoSearch2->Visible());
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    EXPECT_EQ(Session().Line().Port().LastOpenErrno(), ECANCELED);
    EXPECT_EQ(Poller().Thread(), nullptr);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

} // namespace
