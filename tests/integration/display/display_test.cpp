// The main window as the poll thread draws on it: real passes over the simulated bus, offscreen.
#include "support/UiBusFixture.h"

#include "framework/Sound.h"

#include <memory>

using monitor::GroupSensitivities;
using monitor::PollDisplay;
using monitor::TReqControlThread;
using monitor::ZoneGroupLevels;
using sim::SimDetectorConfig;
using sim::SimFault;
using sim::SimFaultName;
using sim::SimState;

using namespace ui;
using namespace framework;

namespace {

constexpr int kAddress = 1;    // the connected detector
constexpr int kTimeoutMs = 40; // a silent address costs about 8 + 40 ms
// The lowest byte of these colours is red and the middle one green: kGreen is 0x31C831 and kRed
// 0x3131C8.
constexpr TColor kGreen = 3262513;
constexpr TColor kRed = 3224008;
constexpr TColor kGrey = 13158600;
constexpr TColor kNoLink = 10789024;
constexpr TColor kFreePanel = 15921905;
const std::string kNoLinkText = "No link"; // English is the first run's language

// Forwards every call to the main window and counts the error-timer starts, so that the pass's
// counting rule and the window's drawing are checked in the same run.
class CountingDisplay : public PollDisplay {
public:
    // Keeps a reference only, so the window has to outlive this object.
    explicit CountingDisplay(TfrmMain& w) : w(w) {}
    int errorTimerStarts = 0;

    void UpdateState(uint8_t state) override { w.UpdateState(state); }
    void UpdateZoneGroup(int g, const ZoneGroupLevels& levels) override {
        w.UpdateZoneGroup(g, levels);
    }
    void ZoneGroupLost(int g, uint8_t offlineLevel) override { w.ZoneGroupLost(g, offlineLevel); }
    void StartErrorTimer() override {
        ++errorTimerStarts;
        w.StartErrorTimer();
    }
    void SelectScanFound(int address, int type) override { w.SelectScanFound(address, type); }
    void SelectScanStep(int address) override { w.SelectScanStep(address); }
    void ChangeScanFound(int address, int type) override { w.ChangeScanFound(address, type); }
    void ChangeScanStep(int address) override { w.ChangeScanStep(address); }
    void ScanEnd(core::ScanForm f) override { w.ScanEnd(f); }
    void ShowMonitoringLayout() override { w.ShowMonitoringLayout(); }
    void ShowSettingsLayout() override { w.ShowSettingsLayout(); }
    void ShowWizardStepLayout() override { w.ShowWizardStepLayout(); }
    void SensGroupConfirmed(int g, const GroupSensitivities& values) override {
        w.SensGroupConfirmed(g, values);
    }
    void SensGroupUnconfirmed(int g) override { w.SensGroupUnconfirmed(g); }
    void PlaceGroupPercentLabels(int g) override { w.PlaceGroupPercentLabels(g); }
    void PlaceAllPercentLabels() override { w.PlaceAllPercentLabels(); }
    void RefreshEnablePictures() override { w.RefreshEnablePictures(); }
    void SensGroupRead(int g, const GroupSensitivities& values) override {
        w.SensGroupRead(g, values);
    }
    void EnableFlagsRead(const buslink::ZoneFlags& flags) override { w.EnableFlagsRead(flags); }

private:
    TfrmMain& w;
};

class DisplayTest : public UiBusTest {
protected:
    void SetUp() override {
        UiBusTest::SetUp();
        // A fatal failure in the base SetUp ends only that function, so it has to be checked
        // before main is used.
        if (HasFatalFailure()) return;
        display = std::make_unique<CountingDisplay>(*main);
        // The passes get a plain pointer while display keeps the ownership, so display must live
        // for as long as passes can run.
        passDisplay = display.get();
        // Records the path of each sound instead of playing it. The handler refers to this fixture
        // and is removed again in TearDown.
        SetSoundHandler([this](const std::string& path) { sounds.push_back(path); });
    }

    void TearDown() override {
        Poller().Stop();
        SetSoundHandler(nullptr);
        EXPECT_TRUE(errors.empty()) << errors.front();
        UiBusTest::TearDown();
    }

    // The bus on a pseudo-terminal, the port opened on it, and the record a search and a connect
    // would leave: offline level 127, every zone enabled, the working screen shown.
    void StartBus(std::vector<SimDetectorConfig> detectors) {
        UiBusTest::StartBus(std::move(detectors), 7);
        core::KELDSENSOR* s = Connect(kAddress, kFastBaudCode, kTimeoutMs);
        ASSERT_NE(s, nullptr);
        s->SetOfflineLevel(127);
        for (auto& z : s->Zones())
            z.SetEnabled(1);
        main->working.pnGeneral->Show();
    }

    core::KELDSENSOR& Record() { return *Session().Record(); }

    void ExpectBar(int n, int height) {
        SCOPED_TRACE("zone " + std::to_string(n));
        const TShape* bar = main->working.shZoneN[n - 1];
        const TShape* frame = main->working.shZoneN_1[n - 1];
        EXPECT_EQ(bar->Height(), height);
        EXPECT_EQ(bar->Top(), frame->Top() + frame->Height() - height);
        EXPECT_EQ(bar->Left(), frame->Left());
    }

    bool StateCentred() const {
        return main->working.lbState->Left() ==
               (main->working.shState->Width() - main->working.lbState->Width()) / 2;
    }

    std::unique_ptr<CountingDisplay> display;
    std::vector<std::string> sounds;
};

// ---- Lamp, text and sound -------------------------------------------------------------------

TEST_F(DisplayTest, LampColourAndTextFollowTheDetectorStateWithAndWithoutTheWizard) {
    StartBus({FastDetector(kAddress)});
    struct Case {
        SimState state;
        bool wizard;
        TColor lamp;
        int line; // -1: the text stays as it was
    };
    const Case cases[] = {
        {SimState::Normal, false, 3262513, 79}, {SimState::Alarm, false, 3224008, 80},
        {SimState::Third, false, 65535, -1},    {SimState::Alarm, true, 3882082, 80},
        {SimState::Normal, true, 3891772, 79},  {SimState::Third, true, 65535, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "state " << static_cast<int>(c.state) << " wizard " << c.wizard);
        main->wizard.active = c.wizard;
        ASSERT_TRUE(line->SetState(kAddress, c.state));
        // A marker text shows whether the third state leaves text and position alone.
        main->working.lbState->SetCaption("marker");
        main->working.lbState->SetLeft(3);
        Pass();
        EXPECT_EQ(main->working.shState->BrushColor(), c.lamp);
        if (c.line < 0) {
            EXPECT_EQ(main->working.lbState->Caption(), "marker");
            EXPECT_EQ(main->working.lbState->Left(), 3);
        } else {
            EXPECT_EQ(main->working.lbState->Caption(), Texts().LangText()[c.line]);
            EXPECT_TRUE(StateCentred()) << main->working.lbState->Left();
        }
    }
    EXPECT_FALSE(Texts().LangText()[79].empty());
    EXPECT_NE(Texts().LangText()[79], Texts().LangText()[80]);
}

TEST_F(DisplayTest, ALastingAlarmSoundsOncePerTimerPeriodAndNotAtAllWithTheSoundOff) {
    StartBus({FastDetector(kAddress)});
    ASSERT_TRUE(line->SetState(kAddress, SimState::Alarm));

    Settings().SetSoundOn(0);
    Pass(2);
    EXPECT_EQ(main->working.shState->BrushColor(), 3224008);
    EXPECT_EQ(main->working.lbState->Caption(), Texts().LangText()[80]);
    EXPECT_TRUE(sounds.empty());
    EXPECT_FALSE(main->working.TimerSound->Enabled());

    Settings().SetSoundOn(1);
    Pass(3);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0], "Sound/Alarm.wav");
    EXPECT_EQ(Settings().SoundOn(), 0);
    EXPECT_TRUE(main->working.TimerSound->Enabled());
    EXPECT_EQ(main->working.TimerSound->Interval(), 4000);

    // The 4 s timer fires: re-armed, and the next alarm reading plays again.
    main->working.TimerSound->OnTimer();
    EXPECT_EQ(Settings().SoundOn(), 1);
    EXPECT_FALSE(main->working.TimerSound->Enabled());
    Pass(2);
    EXPECT_EQ(sounds.size(), 2u);

    // Back to normal: no sound, and a fired timer only re-arms.
    ASSERT_TRUE(line->SetState(kAddress, SimState::Normal));
    main->working.TimerSound->OnTimer();
    Pass(2);
    EXPECT_EQ(sounds.size(), 2u);
    EXPECT_EQ(main->working.shState->BrushColor(), 3262513);
    EXPECT_EQ(Settings().SoundOn(), 1);
}

// ---- Bars ---------------------------------------------------------------------------------------

TEST_F(DisplayTest, BarHeightsAreBottomAlignedInTheirFrames) {
    StartBus({FastDetector(kAddress)});
    // Zone 2 has the 341-pixel frame, so bottom alignment is checked on both frame heights.
    const std::pair<int, int> levelToHeight[] = {{0, 0}, {100, 251}, {127, 320},
                                                 {1, 2}, {50, 125},  {126, 317}};
    for (int n = 1; n <= 12; ++n)
        ASSERT_TRUE(line->SetLevel(kAddress, n, levelToHeight[(n - 1) % 6].first));
    Pass();
    for (int n = 1; n <= 12; ++n)
        ExpectBar(n, levelToHeight[(n - 1) % 6].second);
    EXPECT_EQ(Session().ErrorCount(), 0);
}

TEST_F(DisplayTest, BarColourComesFromEnableAndAlarmAndZoneSixCountsAsEnabledInSettingsMode) {
    StartBus({FastDetector(kAddress)});
    // Zones 1-4: enabled quiet, enabled alarm, disabled alarm, disabled quiet.
    Record().Zone(2).SetEnabled(0);
    Record().Zone(3).SetEnabled(0);
    ASSERT_TRUE(line->SetAlarm(kAddress, 2, true));
    ASSERT_TRUE(line->SetAlarm(kAddress, 3, true));
    // Zones 5 and 6 disabled, 6 in alarm; zone 7 disabled in alarm.
    Record().Zone(4).SetEnabled(0);
    Record().Zone(5).SetEnabled(0);
    Record().Zone(6).SetEnabled(0);
    ASSERT_TRUE(line->SetAlarm(kAddress, 6, true));
    ASSERT_TRUE(line->SetAlarm(kAddress, 7, true));

    Record().SetSettingsMode(0);
    Pass();
    const TColor outside[] = {kGreen, kRed, kGrey, kGrey, kGrey, kGrey, kGrey, kGreen};
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(main->working.shZoneN[n - 1]->BrushColor(), outside[n - 1]) << "zone " << n;

    Record().SetSettingsMode(1);
    Pass();
    const TColor inside[] = {kGreen, kRed, kGrey, kGrey, kGrey, kRed, kGrey, kGreen};
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(main->working.shZoneN[n - 1]->BrushColor(), inside[n - 1]) << "zone " << n;

    ASSERT_TRUE(line->SetAlarm(kAddress, 6, false));
    Pass();
    EXPECT_EQ(main->working.shZoneN[5]->BrushColor(), kGreen);
}

// A zone in alarm is marked by more than its red: its number gets a "!" and turns bold, centred
// under its frame; a quiet, a disabled or an unreachable zone shows its plain number.
TEST_F(DisplayTest, AZoneInAlarmIsMarkedBesideItsColour) {
    StartBus({FastDetector(kAddress)});
    Record().Zone(2).SetEnabled(0);
    ASSERT_TRUE(line->SetAlarm(kAddress, 2, true));
    ASSERT_TRUE(line->SetAlarm(kAddress, 3, true)); // disabled: no alarm shown
    Pass();
    const auto label = [this](int n) { return main->working.lbZoneN[n - 1]; };
    EXPECT_EQ(label(2)->Caption(), "2!");
    EXPECT_TRUE(label(2)->Font().Style() & fsBold);
    const TShape* frame = main->working.shZoneN_1[1];
    EXPECT_EQ(label(2)->Left(), frame->Left() + (frame->Width() - label(2)->Width()) / 2);
    for (int n : {1, 3, 4}) {
        EXPECT_EQ(label(n)->Caption(), std::to_string(n));
        EXPECT_FALSE(label(n)->Font().Style() & fsBold) << n;
    }
    ASSERT_TRUE(line->SetAlarm(kAddress, 2, false));
    Pass();
    EXPECT_EQ(label(2)->Caption(), "2");
    EXPECT_FALSE(label(2)->Font().Style() & fsBold);

    ASSERT_TRUE(line->SetAlarm(kAddress, 2, true));
    Pass();
    ASSERT_EQ(label(2)->Caption(), "2!");
    ASSERT_TRUE(line->SetFault(kAddress, SimFault::Silent, true));
    Pass();
    EXPECT_EQ(label(2)->Caption(), "2");
}

// ---- Lost link and the error timer ----------------------------------------------------------

TEST_F(DisplayTest, LostGroupsShowTheOfflineLookWithTheFixedTextNotRecentred) {
    StartBus({FastDetector(kAddress)});
    ASSERT_TRUE(line->SetLevel(kAddress, 1, 10));
    Pass();
    ASSERT_EQ(main->working.shZoneN[0]->BrushColor(), kGreen);
    ASSERT_TRUE(StateCentred());
    const int centredLeft = main->working.lbState->Left();

    ASSERT_TRUE(line->SetFault(kAddress, SimFault::NoZones, true));
    Pass();
    for (int n = 1; n <= 12; ++n) {
        EXPECT_EQ(main->working.shZoneN[n - 1]->BrushColor(), kNoLink) << n;
        ExpectBar(n, 320);
    }
    EXPECT_EQ(main->working.shState->BrushColor(), kNoLink);
    EXPECT_EQ(main->working.lbState->Caption(), kNoLinkText);
    EXPECT_EQ(main->working.lbState->Left(), centredLeft); // not centred again for the new text

    // The offline level is the record's: a record that was never searched draws empty bars.
    Record().SetOfflineLevel(0);
    Pass();
    ExpectBar(12, 0);
}

// The language files copied, so that a test can shorten one to the length older files had.
class NoLinkTextTest : public DisplayTest {
protected:
    // Overrides the fixture's choice so that all three languages are there to be loaded.
    std::vector<std::string> LanguageFiles() const override {
        return {"eng.txt", "de.txt", "fr.txt"};
    }
    // Keeps the first lines of the file and drops the rest; a count beyond its length keeps
    // everything. Binary mode leaves carriage returns as they are.
    void Shorten(const char* file, size_t lines) {
        const fs::path path = Dir() / "Lang" / file;
        std::ifstream in(path, std::ios::binary);
        std::string text, kept;
        for (size_t i = 0; i < lines && std::getline(in, text); ++i)
            kept += text + "\n";
        // Closed before the same path is opened for writing, which truncates it.
        in.close();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << kept;
    }
};

TEST_F(NoLinkTextTest, TheLostLinkTextIsInTheUsersLanguageAndOlderFilesKeepTheFixedText) {
    Session().ReplaceRecord(kAddress)->SetOfflineLevel(127);
    struct Case {
        int langType;
        size_t shortenTo; // 0: the file as shipped
        const char* text;
    } const cases[] = {
        {1, 0, "No link"},     {2, 0, "Keine Verbindung"}, {3, 0, "Pas de liaison"},
        {2, 118, "Нет связи"}, // lines 0 to 117, as the files were before the line existed
        {3, 117, "Нет связи"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.langType) + " shortened to " + std::to_string(c.shortenTo));
        if (c.shortenTo > 0) Shorten(c.langType == 2 ? "de.txt" : "fr.txt", c.shortenTo);
        ASSERT_TRUE(Texts().LoadLanguage(c.langType));
        main->working.lbState->SetCaption("");
        main->ZoneGroupLost(0, 127);
        EXPECT_EQ(main->working.lbState->Caption(), c.text);
    }
}

TEST_F(DisplayTest, TheEleventhFailedGroupReadInARowStartsTheErrorTimerOnce) {
    for (SimFault fault : {SimFault::NoZones, SimFault::Silent}) {
        SCOPED_TRACE(SimFaultName(fault));
        StartBus({FastDetector(kAddress)});
        display->errorTimerStarts = 0;
        Session().SetErrorCount(0);
        Session().SetErrorFrameShown(false);
        main->working.Timer_ErrorFrame->SetEnabled(false);
        ASSERT_TRUE(line->SetState(kAddress, SimState::Alarm));
        Settings().SetSoundOn(0);
        Pass();
        ASSERT_EQ(main->working.shZoneN[0]->BrushColor(), kGreen);
        ASSERT_TRUE(line->SetState(kAddress, SimState::Normal));
        ASSERT_TRUE(line->SetFault(kAddress, fault, true));

        Pass(3); // nine failures
        EXPECT_EQ(Session().ErrorCount(), 9);
        EXPECT_FALSE(main->working.Timer_ErrorFrame->Enabled());
        EXPECT_EQ(display->errorTimerStarts, 0);
        // A detector that still answers its state keeps it current under the no-link look.
        EXPECT_EQ(Record().State(), fault == SimFault::NoZones ? 0 : 1);

        Pass(); // the tenth, eleventh and twelfth
        EXPECT_EQ(Session().ErrorCount(), 12);
        EXPECT_EQ(display->errorTimerStarts, 1);
        EXPECT_TRUE(main->working.Timer_ErrorFrame->Enabled());
        EXPECT_EQ(main->working.Timer_ErrorFrame->Interval(), 1000);
        EXPECT_TRUE(Session().ErrorFrameShown());

        Pass(); // no second start while the timer is pending
        EXPECT_EQ(display->errorTimerStarts, 1);
        EXPECT_EQ(main->working.lbState->Caption(), kNoLinkText);

        StopBus();
    }
}

TEST_F(DisplayTest, AGoodGroupReadBetweenFailuresResetsTheCount) {
    StartBus({FastDetector(kAddress)});
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(line->SetFault(kAddress, SimFault::NoZones, true));
        Pass(3);
        EXPECT_EQ(Session().ErrorCount(), 9);
        ASSERT_TRUE(line->ClearFaults(kAddress));
        Pass();
        EXPECT_EQ(Session().ErrorCount(), 0);
        EXPECT_EQ(main->working.shZoneN[11]->BrushColor(), kGreen);
    }
    EXPECT_EQ(display->errorTimerStarts, 0);
    EXPECT_FALSE(main->working.Timer_ErrorFrame->Enabled());
    EXPECT_FALSE(Session().ErrorFrameShown());
}

// A switch in the selection form leaves the old thread paused or running on the line it knew;
// the error timer's restart is the same with or without one: a fresh thread, which reopens a port
// whose device went away.
TEST_F(DisplayTest, AfterASwitchTheErrorTimerStartsAFreshThread) {
    StartBus({FastDetector(kAddress)});
    TheProgram().selection.switchFromSelect = true;
    TReqControlThread* thread = Poller().Start(*main);
    ASSERT_TRUE(PumpUntil([&] { return thread->PassCount() >= 1; }));
    thread->PauseBetweenPasses();
    ASSERT_GE(thread->PassCount(), 1);
    Session().SetErrorFrameShown(true);
    main->working.Timer_ErrorFrame->SetEnabled(true);

    main->working.Timer_ErrorFrame->OnTimer();
    EXPECT_EQ(main->working.lbState->Caption(), kNoLinkText);
    EXPECT_FALSE(main->working.Timer_ErrorFrame->Enabled());
    EXPECT_FALSE(Session().ErrorFrameShown());
    TReqControlThread* fresh = Poller().Thread();
    ASSERT_NE(fresh, nullptr);
    // The old thread had finished a pass; a fresh one cannot have, since its first pass waits for
    // the UI thread, which has not run since.
    EXPECT_EQ(fresh->PassCount(), 0);
    EXPECT_TRUE(PumpUntil([&] { return fresh->PassCount() >= 2; }));
    EXPECT_EQ(Poller().Running(), 1);
}

TEST_F(DisplayTest, TheErrorTimerReopensAPortWhoseDeviceCameBackAndPollingRecovers) {
    StartBus({FastDetector(kAddress)});
    ASSERT_TRUE(line->SetLevel(kAddress, 1, 40));
    // Counts the error timer's firings around the window's own handler.
    int restarts = 0;
    const std::function<void()> handler = main->working.Timer_ErrorFrame->OnTimer;
    main->working.Timer_ErrorFrame->OnTimer = [&] {
        ++restarts;
        handler();
    };
    Poller().Start(*main);
    auto live = [&] {
        return main->working.shZoneN[0]->BrushColor() == kGreen &&
               main->working.shZoneN[0]->Height() == 100 &&
               main->working.shState->BrushColor() == kGreen;
    };
    ASSERT_TRUE(PumpUntil(live));

    ASSERT_TRUE(line->Unplug());
    auto lost = [&] {
        return main->working.shZoneN[0]->BrushColor() == kNoLink &&
               main->working.lbState->Caption() == kNoLinkText;
    };
    ASSERT_TRUE(PumpUntil(lost));
    // With the device still away every restart fails again, and polling never hangs.
    ASSERT_TRUE(PumpUntil([&] { return restarts >= 2; }));
    EXPECT_TRUE(lost());
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    EXPECT_LE(Poller().Running(), 1);

    std::string error;
    ASSERT_TRUE(line->Replug(&error)) << error;
    ASSERT_TRUE(PumpUntil(live));
    EXPECT_TRUE(Session().Line().Port().IsOpen());
    EXPECT_FALSE(Session().Line().Port().DeviceGone());
    EXPECT_EQ(main->working.lbState->Caption(), Texts().LangText()[79]);
    // Recovered for good: passes keep reading, and no restart is pending any more.
    const int restartsAtRecovery = restarts;
    TReqControlThread* recovered = Poller().Thread();
    ASSERT_NE(recovered, nullptr);
    const long passes = recovered->PassCount();
    ASSERT_TRUE(PumpUntil([&] { return recovered->PassCount() >= passes + 3; }));
    EXPECT_EQ(Session().ErrorCount(), 0);
    EXPECT_FALSE(Session().ErrorFrameShown());
    EXPECT_FALSE(main->working.Timer_ErrorFrame->Enabled());
    EXPECT_EQ(restarts, restartsAtRecovery);
    EXPECT_TRUE(live());
}

// ---- Service layouts and sensitivities -------------------------------------------------------

TEST_F(DisplayTest, ModeServicesSwitchTheLayouts) {
    StartBus({FastDetector(kAddress)});
    const auto& ed = *main;
    auto visible = [](const std::vector<TControl*>& cs) {
        for (TControl* c : cs)
            if (!c->Visible()) return false;
        return true;
    };
    auto hidden = [](const std::vector<TControl*>& cs) {
        for (TControl* c : cs)
            if (c->Visible()) return false;
        return true;
    };
    const std::vector<TControl*> monitoring{ed.working.imSetting, ed.working.lbSetting,
                                            ed.working.imOptions, ed.working.lbOptions,
                                            ed.working.imSelect,  ed.working.lbSelect};
    const std::vector<TControl*> editing{ed.working.imNewNumber,   ed.working.lbNewNumber,
                                         ed.working.imSaveSetting, ed.working.lbSaveSetting,
                                         ed.working.imCancel,      ed.working.lbCancel,
                                         ed.working.imDefault,     ed.working.lbDefault};
    const std::vector<TControl*> legend{ed.working.lbPercent13, ed.working.lbSens13,
                                        ed.working.imSens13};
    auto all = [](auto& arr, bool shown) {
        for (auto* c : arr)
            if (c->Visible() != shown) return false;
        return true;
    };

    Session().Board().Post(core::ModeRequest::EnterSettings, 0xA0);
    Pass();
    EXPECT_EQ(Record().SettingsMode(), 1);
    EXPECT_TRUE(visible(editing));
    EXPECT_TRUE(visible(legend));
    EXPECT_TRUE(hidden(monitoring));
    EXPECT_TRUE(all(ed.working.imSenseN, true) && all(ed.working.imZoneN, true) &&
                all(ed.working.lbPercentN, true) && all(ed.working.lbPercent_N, true));
    EXPECT_TRUE(ed.working.imSaveSetting->Enabled()); // no wizard: the commands stay usable
    EXPECT_EQ(PictureName(ed.working.imSaveSetting), "btActive.jpg");

    Session().Board().Post(core::ModeRequest::WizardModeOff,
                           Session().Board().PostedValue(core::ModeRequest::WizardModeOff));
    Pass();
    EXPECT_EQ(Record().SettingsMode(), 0);
    EXPECT_TRUE(visible(editing));
    EXPECT_TRUE(hidden(monitoring));
    EXPECT_TRUE(hidden(legend));
    EXPECT_TRUE(all(ed.working.imZoneN, true));
    EXPECT_TRUE(all(ed.working.imSenseN, false) && all(ed.working.lbPercentN, false) &&
                all(ed.working.lbPercent_N, false));

    Session().Board().Post(core::ModeRequest::Cancel,
                           Session().Board().PostedValue(core::ModeRequest::Cancel));
    Pass();
    EXPECT_TRUE(visible(monitoring));
    EXPECT_TRUE(hidden(editing));
    EXPECT_TRUE(hidden(legend));
    EXPECT_TRUE(all(ed.working.imSenseN, false) && all(ed.working.imZoneN, false) &&
                all(ed.working.lbPercentN, false) && all(ed.working.lbPercent_N, false));
    EXPECT_FALSE(Session().Board().Pending(core::ModeRequest::EnterSettings) ||
                 Session().Board().Pending(core::ModeRequest::WizardModeOff) ||
                 Session().Board().Pending(core::ModeRequest::Cancel));
}

TEST_F(DisplayTest, EnteringSettingsModeOnTheWizardsFirstStepLocksTheEditorCommands) {
    StartBus({FastDetector(kAddress)});
    main->wizard.active = true;
    // An enter confirmed late, when the user has gone on to step 3 where the commands are usable,
    // leaves them usable: a save there must save.
    for (const int step : {1, 3}) {
        SCOPED_TRACE("step " + std::to_string(step));
        main->wizard.step = step;
        for (const char* family : {"imNewNumber", "imSaveSetting", "imCancel", "imDefault"})
            main->Skin(family).Enable();
        Session().Board().Post(core::ModeRequest::EnterSettings, 0xA0);
        Pass();
        for (auto [image, label] :
             {std::pair{main->working.imNewNumber, main->working.lbNewNumber},
              std::pair{main->working.imSaveSetting, main->working.lbSaveSetting},
              std::pair{main->working.imCancel, main->working.lbCancel},
              std::pair{main->working.imDefault, main->working.lbDefault}}) {
            SCOPED_TRACE(image->Name());
            EXPECT_EQ(PictureName(image), step == 1 ? "btWizzard.jpg" : "btActive.jpg");
            EXPECT_EQ(image->Enabled(), step != 1);
            EXPECT_TRUE(image->Visible());
            EXPECT_EQ(label->Font().Color(), step == 1 ? 2960685 : 3223857);
            EXPECT_TRUE(label->Enabled()); // the caption still ends the wizard
        }
        EXPECT_TRUE(main->working.imSenseN[0]->Visible());
    }
}

// Handle offsets below the frame top, from the edge cases of the zone panel: 127 sits at T + 17 in
// a 342-pixel frame for zones 1 to 4, one pixel higher for the others.
TEST_F(DisplayTest, AConfirmedGroupWriteMovesTheHandlesAndShowsPercentages) {
    StartBus({FastDetector(kAddress)});
    Session().Board().Post(core::ModeRequest::EnterSettings, 0xA0);
    Pass();

    struct Case {
        int zone, value, offset;
        const char* percent;
    };
    const Case cases[] = {
        {1, 127, 17, "100"}, {2, 0, 337, "0"},     {3, 64, 176, "50"},  {4, 99, 88, "77"},
        {5, 127, 16, "100"}, {6, 1, 333, "0"},     {7, 126, 19, "99"},  {8, 63, 177, "49"},
        {9, 2, 331, "1"},    {10, 127, 15, "100"}, {11, 13, 304, "10"}, {12, 120, 34, "94"},
    };
    int pending[12] = {};
    for (const Case& c : cases)
        pending[c.zone - 1] = c.value;
    for (int g = 0; g < 3; ++g)
        Session().Board().PostSensGroup(g, pending + 4 * g, Session().Board().SensEdits(g));
    Pass();
    for (const Case& c : cases) {
        SCOPED_TRACE("zone " + std::to_string(c.zone));
        const TShape* frame = main->working.shZoneN_1[c.zone - 1];
        const bool shortFrame = c.zone == 2 || c.zone == 6 || c.zone == 8 || c.zone == 10;
        ASSERT_EQ(frame->Height(), shortFrame ? 341 : 342);
        ASSERT_EQ(main->working.imSenseN[c.zone - 1]->Height(), 11);
        EXPECT_EQ(Record().Zone(c.zone - 1).Sensitivity(), c.value);
        EXPECT_EQ(main->working.imSenseN[c.zone - 1]->Top() - frame->Top(), c.offset);
        const TLabel* percent = main->working.lbPercentN[c.zone - 1];
        EXPECT_EQ(percent->Caption(), c.percent);
        // Centred over the frame, the "%" label one pixel after it.
        EXPECT_EQ(percent->Left(), frame->Left() - (percent->Width() - frame->Width()) / 2);
        EXPECT_EQ(main->working.lbPercent_N[c.zone - 1]->Left(),
                  percent->Left() + percent->Width() + 1);
    }
    for (int g = 0; g < 3; ++g)
        EXPECT_FALSE(Session().Board().SensGroupPending(g));
}

TEST_F(DisplayTest, AnEchoThatDisagreesShowsQuestionMarksAndLeavesTheHandles) {
    StartBus({FastDetector(kAddress)});
    Session().Board().Post(core::ModeRequest::EnterSettings, 0xA0);
    Pass();
    const int handleTop = main->working.imSenseN[4]->Top();
    ASSERT_TRUE(line->SetFault(kAddress, SimFault::RefuseWrites, true));
    const int tens[4] = {10, 10, 10, 10};
    Session().Board().PostSensGroup(1, tens, Session().Board().SensEdits(1));
    Pass();
    for (int i = 4; i < 8; ++i) {
        EXPECT_EQ(main->working.lbPercentN[i]->Caption(), "??");
        const TShape* frame = main->working.shZoneN_1[i];
        EXPECT_EQ(main->working.lbPercentN[i]->Left(),
                  frame->Left() - (main->working.lbPercentN[i]->Width() - frame->Width()) / 2);
    }
    EXPECT_EQ(main->working.imSenseN[4]->Top(), handleTop);
    EXPECT_NE(main->working.lbPercentN[0]->Caption(), "??");
}

TEST_F(DisplayTest, FactoryDefaultsRefreshTheEnablePicturesFromTheDetector) {
    StartBus({FastDetector(kAddress)});
    for (int i = 0; i < 12; ++i) {
        Record().Zone(i).SetEnabled(0);
        LoadSkinPicture(main->working.imZoneN[i], "cbOff.jpg");
        main->working.imZoneN[i]->SetTag(0);
    }
    Session().Board().PostDefaults();
    Pass();
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(Record().Zone(i).Enabled(), 1);
        EXPECT_EQ(PictureName(main->working.imZoneN[i]), "cbOn.jpg");
        EXPECT_EQ(main->working.imZoneN[i]->Tag(), 1);
        EXPECT_EQ(main->working.lbPercentN[i]->Caption(), "50");
    }
}

// ---- Address scans
// -------------------------------------------------------------------------------

class ScanTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (HasFatalFailure()) return;
        // A supported detector at 3, a device of another type at 7, one at 31 no scan reaches.
        StartBus({FastDetector(kAddress), FastDetector(3), FastDetector(7, 10), FastDetector(31)});
        // What the connect leaves on the two forms for the connected detector.
        frmSelectDetector->pnN[kAddress]->SetTag(1);
        frmSelectDetector->pnN[kAddress]->SetColor(kAddressThis);
        Session().SetSelectAddrState(kAddress, 1);
        frmChangeNumber->pnN[kAddress]->SetTag(2);
        frmChangeNumber->pnN[kAddress]->SetColor(kAddressThis);
        Session().SetChangeAddrState(kAddress, 2);
    }

    // What a form's scan button does before the poll thread takes over.
    void BeginScan(TAddressForm* form, core::ScanForm which) {
        Session().Board().PostScan(which);
        form->cProgress->SetProgress(0);
        form->cProgress->Show();
        LoadSkinPicture(form->imScan, "btInActive.jpg");
        form->lbScan->Font().SetColor(13355464);
    }

    void ExpectScanEnded(TAddressForm* form) {
        EXPECT_EQ(form->cProgress->Progress(), 31);
        EXPECT_FALSE(form->cProgress->Visible());
        EXPECT_EQ(form->lbScan->Font().Color(), 3223857);
        EXPECT_EQ(PictureName(form->imScan), "btActive.jpg");
        EXPECT_EQ(Session().ScanAddress(), 0);
    }
};

TEST_F(ScanTest, TheSelectionScanMarksOnlySupportedDetectorsOtherThanTheConnectedOne) {
    TfrmSelectDetector* f = frmSelectDetector;
    BeginScan(f, core::ScanForm::Select);
    Poller().Start(*main);
    ASSERT_TRUE(PumpUntil(
        [this] {
            return !Session().Board().ScanBusy(core::ScanForm::Select) &&
                   Session().ScanAddress() == 0;
        },
        60000));
    EXPECT_FALSE(Session().Board().ScanRequested(core::ScanForm::Select));
    ExpectScanEnded(f);

    // Another detector: blue, with a light caption.
    EXPECT_EQ(f->pnN[3]->Color(), 11034399);
    EXPECT_EQ(f->pnN[3]->Font().Color(), 15921905);
    EXPECT_EQ(f->pnN[3]->Tag(), 2);
    EXPECT_EQ(Session().SelectAddrState(3), 2);
    EXPECT_EQ(Session().ChangeAddrState(3), 1);
    // The connected detector answered its probe but keeps its mark.
    EXPECT_EQ(f->pnN[kAddress]->Tag(), 1);
    EXPECT_EQ(Session().SelectAddrState(kAddress), 1);
    EXPECT_EQ(Session().ChangeAddrState(kAddress), 2);
    // Type 10 is not offered; address 31 is never probed.
    for (int a : {7, 31}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(f->pnN[a]->Color(), kFreePanel);
        EXPECT_EQ(f->pnN[a]->Tag(), 0);
        EXPECT_EQ(Session().SelectAddrState(a), 0);
        EXPECT_EQ(Session().ChangeAddrState(a), 0);
    }
    // The change-number form was not touched.
    EXPECT_EQ(frmChangeNumber->pnN[3]->Tag(), 0);
}

TEST_F(ScanTest, TheChangeNumberScanMarksEveryAnsweringDeviceExceptItsOwnAddress) {
    TfrmChangeNumber* f = frmChangeNumber;
    BeginScan(f, core::ScanForm::Change);
    Poller().Start(*main);
    ASSERT_TRUE(PumpUntil(
        [this] {
            return !Session().Board().ScanBusy(core::ScanForm::Change) &&
                   Session().ScanAddress() == 0;
        },
        60000));
    EXPECT_FALSE(Session().Board().ScanRequested(core::ScanForm::Change));
    ExpectScanEnded(f);

    for (int a : {3, 7}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(f->pnN[a]->Color(), 6118749);
        EXPECT_EQ(f->pnN[a]->Tag(), 1);
        EXPECT_EQ(Session().ChangeAddrState(a), 1);
    }
    EXPECT_EQ(Session().SelectAddrState(3), 2);
    EXPECT_EQ(Session().SelectAddrState(7), 0); // taken, but not a detector to select
    EXPECT_EQ(f->pnN[kAddress]->Tag(), 2);
    EXPECT_EQ(f->pnN[kAddress]->Color(), kAddressThis);
    EXPECT_EQ(Session().ChangeAddrState(kAddress), 2);
    EXPECT_EQ(Session().SelectAddrState(kAddress), 1);
    EXPECT_EQ(f->pnN[31]->Tag(), 0);
    EXPECT_EQ(f->pnN[0]->Color(), kFreePanel);
    EXPECT_EQ(frmSelectDetector->pnN[3]->Tag(), 0);
}

TEST_F(ScanTest, TheGaugeAdvancesOncePerProbeAndAFailedProbeKeepsAnEarlierMark) {
    TfrmSelectDetector* f = frmSelectDetector;
    // Marked by an earlier scan; the detector has gone since.
    f->pnN[5]->SetTag(2);
    f->pnN[5]->SetColor(3262513);
    BeginScan(f, core::ScanForm::Select);
    Pass(10);
    EXPECT_EQ(f->cProgress->Progress(), 10);
    EXPECT_TRUE(f->cProgress->Visible());
    EXPECT_EQ(Session().ScanAddress(), 10);
    EXPECT_EQ(f->pnN[3]->Tag(), 2);
    EXPECT_EQ(f->pnN[5]->Tag(), 2);
    EXPECT_EQ(f->pnN[5]->Color(), 3262513);
    EXPECT_TRUE(Session().Board().ScanBusy(core::ScanForm::Select));
}

} // namespace
