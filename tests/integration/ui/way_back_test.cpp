// The way back from the working screen, mode changes the detector refuses or leaves unanswered,
// and the close question's buttons, against the simulated bus.
#include "support/UiBusFixture.h"

#include <algorithm>

using sim::SimFault;
using sim::SimLogEntry;

using namespace ui;
using namespace framework;

namespace {

constexpr int kAddress = 1;

class WayBackTest : public UiBusTest {
protected:
    // The manual search's road to the working screen: COM port, logic number, Find, Next.
    void ConnectManually(const std::string& com, int address) {
        Find(com, std::to_string(address));
        ASSERT_TRUE(main->manual.imManualNext->Enabled()) << "nothing found on COM" << com;
        Click(main->manual.lbManualNext);
        ASSERT_TRUE(main->working.pnGeneral->Visible());
        ASSERT_NE(Poller().Thread(), nullptr);
    }

    // The connect of a found detector, as Next runs it, on the program's line.
    void ConnectDirectly() {
        core::KELDSENSOR* s = Connect(kAddress);
        ASSERT_NE(s, nullptr);
        s->SetDeviceType(7);
        main->working.actVemraStart->Execute();
        ASSERT_NE(Poller().Thread(), nullptr);
    }

    static bool PolledAt(sim::SimLine& on, int address) {
        return PumpUntil([&] {
            const std::vector<SimLogEntry> log = on.Log();
            return std::any_of(log.begin(), log.end(), [&](const SimLogEntry& e) {
                return e.kind == SimLogEntry::Kind::Request && e.Address() == address &&
                       e.Command() == 4;
            });
        });
    }

    bool DetectorInSettingsMode(sim::SimLine& on, int address) {
        return on.WithBus(
            [address](sim::SimBus& bus) { return bus.FindByAddress(address)->settingsMode; });
    }

    void EnterSettingsMode() {
        Click(main->working.lbSetting);
        ASSERT_TRUE(PumpUntil([this] { return main->working.imSaveSetting->Visible(); }));
        ASSERT_EQ(Session().Record()->SettingsMode(), 1);
    }
};

TEST_F(WayBackTest, DisconnectLeavesSettingsModeAndAManualSearchOnAnotherPortConnects) {
    // At 1200 bit/s, the rate a first search asks at.
    sim::SimLine& first = StartBus({Detector(kAddress)}, 3);
    sim::SimLine& second = StartBus({Detector(6)}, 4);
    OpenManualPanel();
    ConnectManually("3", kAddress);
    ASSERT_TRUE(PolledAt(first, kAddress));
    // The detector takes the enter, but its answer never comes: the screen stays in the
    // monitoring layout, with Disconnect.
    ASSERT_TRUE(first.SetHoldWriteReplies(kAddress, true));
    Click(main->working.lbSetting);
    ASSERT_TRUE(PumpUntil([&] { return DetectorInSettingsMode(first, kAddress); }));
    ASSERT_TRUE(main->working.imDisconnect->Visible());

    first.ClearLog();
    Click(main->working.lbDisconnect);
    EXPECT_FALSE(DetectorInSettingsMode(first, kAddress)) << "the leave went out first";
    ASSERT_TRUE(first.SetHoldWriteReplies(kAddress, false));
    EXPECT_EQ(Poller().Thread(), nullptr);
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    EXPECT_FALSE(main->working.pnGeneral->Visible());
    EXPECT_TRUE(main->searchType.pnSearchType->Visible());
    EXPECT_FALSE(main->progress.connectDone);
    EXPECT_EQ(Session().SelectAddrState(kAddress), 0);
    EXPECT_EQ(frmSelectDetector->pnN[kAddress]->Tag(), 0);
    first.ClearLog();
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(first.RequestCount(), 0u) << "nothing polls any more";

    // Every input of the manual search works again; another detector on another port connects.
    OpenManualPanel();
    for (TControl* c : std::initializer_list<TControl*>{
             main->manual.imFind, main->manual.imManualBack, main->manual.edManualLogicNumber,
             main->manual.cbManualCOMPort})
        EXPECT_TRUE(c->Enabled()) << c->Name();
    EXPECT_FALSE(main->manual.imManualNext->Enabled());
    ConnectManually("4", 6);
    EXPECT_TRUE(PolledAt(second, 6));
    EXPECT_EQ(Session().Record()->Address(), 6);
    EXPECT_EQ(main->working.lbLogicNumber2->Caption(), "6");
    EXPECT_EQ(ReadSetting("COM", "Number"), 4);
    EXPECT_EQ(Poller().Running(), 1);
}

// With the search-type question skipped, Disconnect shows the chosen search, as a start would.
class WayBackSkippingTheQuestionTest : public WayBackTest {
protected:
    std::string InitialSettings() const override {
        return "[Search]\nType=1\n[DoNotAsk]\nType=1\n[Address]\nNumber=1\n[COM]\nNumber=3\n";
    }
};

TEST_F(WayBackSkippingTheQuestionTest, DisconnectShowsTheManualSearchAgain) {
    StartBus({Detector(kAddress)}, 3);
    ASSERT_TRUE(main->manual.pnManualSearch->Visible());
    ConnectManually("3", kAddress);
    Click(main->working.lbDisconnect);
    EXPECT_TRUE(main->manual.pnManualSearch->Visible());
    EXPECT_FALSE(main->searchType.pnSearchType->Visible());
    EXPECT_TRUE(main->manual.imFind->Enabled());
    EXPECT_TRUE(main->manual.cbManualCOMPort->Enabled());
    ConnectManually("3", kAddress);
    EXPECT_TRUE(PolledAt(*line, kAddress));
}

// A detector that refuses mode writes (it answers with the mode it keeps): Save is not shown as
// done, and settings mode is not shown as entered.
TEST_F(WayBackTest, ARefusedSaveOrEnterIsNotShownAsDone) {
    StartBus({FastDetector(kAddress)});
    ConnectDirectly();
    EnterSettingsMode();
    ASSERT_TRUE(line->SetFault(kAddress, SimFault::RefuseWrites, true));
    Click(main->working.lbSaveSetting);
    ASSERT_TRUE(PumpUntil([this] { return main->working.lbModeNotice->Visible(); }));
    EXPECT_FALSE(Session().Board().Pending(core::ModeRequest::Save));
    EXPECT_EQ(main->working.lbModeNotice->Caption(), Line(138));
    EXPECT_TRUE(main->working.imSaveSetting->Visible());
    EXPECT_FALSE(main->working.imSetting->Visible());
    EXPECT_EQ(Session().Record()->SettingsMode(), 1);
    EXPECT_TRUE(DetectorInSettingsMode(*line, kAddress));

    // Once the detector takes writes again, Cancel leaves and the notice goes.
    ASSERT_TRUE(line->ClearFaults(kAddress));
    Click(main->working.lbCancel);
    ASSERT_TRUE(PumpUntil([this] { return main->working.imSetting->Visible(); }));
    EXPECT_FALSE(main->working.lbModeNotice->Visible());

    ASSERT_TRUE(line->SetFault(kAddress, SimFault::RefuseWrites, true));
    Click(main->working.lbSetting);
    ASSERT_TRUE(PumpUntil([this] { return main->working.lbModeNotice->Visible(); }));
    EXPECT_EQ(main->working.lbModeNotice->Caption(), Line(139));
    EXPECT_TRUE(main->working.imSetting->Visible());
    EXPECT_FALSE(main->working.imSenseN[0]->Visible());
    EXPECT_EQ(Session().Record()->SettingsMode(), 0);
}

// The enter reached the detector but its answer did not: closing still sends the leave, and the
// close question's buttons say what they do.
TEST_F(WayBackTest, ClosingWithTheEnterUnconfirmedTakesTheDetectorOutOfSettingsMode) {
    StartBus({FastDetector(kAddress)});
    ConnectDirectly();
    ASSERT_TRUE(line->SetHoldWriteReplies(kAddress, true));
    line->ClearLog();
    Click(main->working.lbSetting);
    ASSERT_TRUE(PumpUntil([this] { return DetectorInSettingsMode(*line, kAddress); }));
    ASSERT_EQ(Session().Record()->SettingsMode(), 0);
    ASSERT_FALSE(main->working.imSaveSetting->Visible());

    answer = mrYes;
    EXPECT_TRUE(main->FormCloseQuery());
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].text, Line(117));
    EXPECT_EQ(choices[0].doWord, "Leave settings mode and close");
    EXPECT_EQ(choices[0].keepWord, "Keep working");
    EXPECT_FALSE(DetectorInSettingsMode(*line, kAddress));
    const std::vector<std::string> sent = Requests();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "1 3 34 0 128 0 0"), sent.end());
}

// A "??" a verified save left goes once a later read-back agrees with the screen.
TEST_F(WayBackTest, TheVerifiedSavesMarkGoesWhenALaterReadBackAgrees) {
    StartBus({FastDetector(kAddress)});
    ConnectDirectly();
    EnterSettingsMode();
    // The screen holds a value for zone 6 the detector never got.
    Session().Record()->Zone(5).SetSensitivity(90);
    Click(main->working.lbSaveSetting);
    ASSERT_TRUE(PumpUntil([this] { return main->working.lbPercentN[5]->Caption() == "??"; }));
    ASSERT_TRUE(PumpUntil([this] { return !Session().Board().ReadBackPending(); }));
    ASSERT_TRUE(WaitForPassEnd());

    EnterSettingsMode();
    Click(main->working.lbSaveSetting);
    ASSERT_TRUE(PumpUntil([this] { return main->working.lbPercentN[5]->Caption() != "??"; }));
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(main->working.lbPercentN[i]->Caption(),
                  std::to_string(static_cast<int>(Session().Record()->Zone(i).Sensitivity() *
                                                  0.7874015748031495)));
}

} // namespace
