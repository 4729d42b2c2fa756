// The setup wizard against the simulated bus: entry from both searches, its reading, and the steps
// with their locks, texts and mode requests.
#include "support/UiBusFixture.h"

#include "ui/working/Connect.h"

#include <algorithm>
#include <atomic>

using namespace ui;

namespace {

constexpr TColor kDimmed = 6645093;      // #656565
constexpr TColor kTextPanel = 3223857;   // #313131
constexpr TColor kWizardText = 15921905; // #F1F2F2
constexpr TColor kCaptionUsable = 3223857;
constexpr TColor kCaptionLocked = 2960685;

const std::vector<std::string> kConnectRequests = {
    "1 3 34 0 128 0 0", "1 3 21 90 90 90 90", "1 3 22 90 90 90 90", "1 3 23 90 90 90 90",
    "1 2 33 0 0 0 0",   "1 2 26 0 0 0 0",     "1 2 27 0 0 0 0",     "1 2 28 0 0 0 0"};
const std::string kEnterRequest = "1 3 34 0 160 0 0"; // bit 7 echoed, bit 5 set
const std::string kLeaveRequest = "1 3 34 0 128 0 0";

// Zones the simulated detector has switched off.
bool ZoneOff(int i) {
    return i == 1 || i == 6 || i == 10;
}

class WizardTest : public UiBusTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
        UiBusTest::TearDown();
    }

    void StartDetector() {
        StartBus({Detector(1, 7)});
        line->WithBus([](sim::SimBus& bus) {
            sim::SimDetector* d = bus.FindByAddress(1);
            for (int i = 0; i < 12; ++i)
                d->zones[i].enabled = d->zones[i].savedEnabled = !ZoneOff(i);
            return 0;
        });
    }

    // What a search leaves behind: the record and the open port on COM3.
    void FoundAtOne() {
        core::KELDSENSOR* s = Connect(1, 0, 600);
        ASSERT_NE(s, nullptr);
        s->SetDeviceType(7);
    }

    // Straight into the wizard on detector 1, once its settings-mode request has been served.
    void Enter() {
        StartDetector();
        FoundAtOne();
        main->wizardScreen.actVemraStartWizzard->Execute();
        WaitForSettingsMode();
    }

    void WaitForSettingsMode() {
        ASSERT_TRUE(PumpUntil(
            [this] { return !Session().Board().Pending(core::ModeRequest::EnterSettings); }));
        ASSERT_TRUE(WaitForPassEnd());
        ASSERT_EQ(Session().Record()->SettingsMode(), 1);
    }

    size_t Count(const std::string& request) const {
        const std::vector<std::string> r = Requests();
        return static_cast<size_t>(std::count(r.begin(), r.end(), request));
    }

    // Waits until the mode request has gone out `times` times in all and has been served.
    void WaitForModeRequest(const std::string& request, size_t times) {
        ASSERT_TRUE(PumpUntil([&] {
            return Count(request) >= times &&
                   !Session().Board().Pending(core::ModeRequest::EnterSettings) &&
                   !Session().Board().Pending(core::ModeRequest::WizardModeOff);
        })) << request;
        ASSERT_TRUE(WaitForPassEnd());
        EXPECT_EQ(Count(request), times) << request;
    }

    void ExpectEnablePictures(bool live) {
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE("zone " + std::to_string(i + 1));
            const bool on = !ZoneOff(i);
            const char* picture = live ? (on ? "cbOn.jpg" : "cbOff.jpg")
                                       : (on ? "CbOnInActive.jpg" : "cbOffInActive.jpg");
            EXPECT_EQ(PictureName(main->working.imZoneN[i]), picture);
            EXPECT_EQ(main->working.imZoneN[i]->Tag(), on ? 1 : 0);
            EXPECT_EQ(main->working.imZoneN[i]->Enabled(), live);
        }
    }

    void ExpectCommand(TImage* image, TLabel* label, bool usable) {
        SCOPED_TRACE(image->Name());
        EXPECT_EQ(image->Enabled(), usable);
        EXPECT_EQ(PictureName(image), usable ? "btActive.jpg" : "btWizzard.jpg");
        EXPECT_EQ(label->Font().Color(), usable ? kCaptionUsable : kCaptionLocked);
    }

    void ExpectStep(int step, const std::string& text) {
        SCOPED_TRACE("step " + std::to_string(step));
        EXPECT_EQ(main->wizard.step, step);
        EXPECT_EQ(main->wizardScreen.lbWizzardStep->Caption(), Line(108) + std::to_string(step));
        EXPECT_EQ(main->wizardScreen.lbWizzard->Caption(), text);
        EXPECT_TRUE(main->wizard.hintShown);
        EXPECT_TRUE(main->wizardScreen.pnWizzard->Visible());
        EXPECT_EQ(PictureName(main->wizardScreen.imWizzardInfo), "btWizzardInfoClicked.jpg");
    }

    // A step text as the wizard shows it: at most three markers become line breaks.
    static std::string Prepared(std::string text) {
        for (int i = 0; i < 3; ++i) {
            const size_t at = text.find('9');
            if (at == std::string::npos) break;
            text[at] = '\r';
        }
        return text;
    }

    static int Right(const TControl* c) { return c->Left() + c->Width(); }

    // The text panel's lower edge is on the strip. On the steps that ask for the zones it covers
    // none of their frames and ends at the window's edge; on step 3, which asks for the commands
    // of the right column, its lower right corner touches the strip's upper left corner.
    void ExpectTextPanelPlace(int step) {
        SCOPED_TRACE("text panel on step " + std::to_string(step));
        const TPanel* panel = main->wizardScreen.pnWizzard;
        const TPanel* strip = main->wizardScreen.pnWizzardButton;
        EXPECT_EQ(panel->Top() + panel->Height(), strip->Top());
        if (step == 3) {
            EXPECT_EQ(Right(panel), strip->Left());
            return;
        }
        EXPECT_EQ(Right(panel), Right(strip));
        for (const TShape* frame : main->working.shZoneN_1)
            EXPECT_LT(main->working.pnZones->Left() + Right(frame), panel->Left());
        const TLabel* text = main->wizardScreen.lbWizzard;
        EXPECT_LE(Right(text), panel->Width());
        EXPECT_LE(text->Top() + text->Height(), panel->Height());
        EXPECT_GE(panel->Top(), main->working.pnTop->Height());
    }
};

TEST_F(WizardTest, ManualEntryStoresThePortFirstThenReadsLikeTheConnectAndDimsTheScreen) {
    StartDetector();
    OpenManualPanel();
    Find("3", "1");
    ASSERT_TRUE(main->manual.imSetupWizzard->Enabled());
    const std::string stepOne = Prepared(Line(109));
    // Step 9 of the plain connect would hide them; the wizard leaves them as they are.
    for (TLabel* l : main->working.lbPercentN)
        l->Show();

    // What the settings file holds when the first read reaches the detector.
    std::atomic<int> comAtRead{-2}, addressAtRead{-2};
    std::thread watcher([&] {
        if (line->WaitFor([](const sim::SimBus& bus) { return CountOf(bus, 3, 34) >= 1; },
                          std::chrono::seconds(20))) {
            comAtRead = ReadSetting("COM", "Number");
            addressAtRead = ReadSetting("Address", "Number");
        }
    });
    Click(main->manual.lbSetupWizzard);
    watcher.join();
    EXPECT_EQ(comAtRead, 3);
    EXPECT_EQ(addressAtRead, 1);

    EXPECT_TRUE(main->progress.searchDone);
    for (TImage* i : {main->imBackground, main->searchType.imAuto, main->searchType.imManual,
                      main->searchType.imDoNotAsk})
        EXPECT_TRUE(i->Empty()) << i->Name();
    std::vector<std::string> expected = {"1 5"};
    expected.insert(expected.end(), kConnectRequests.begin(), kConnectRequests.end());
    std::vector<std::string> first = Requests();
    first.resize(std::min(first.size(), expected.size()));
    EXPECT_EQ(first, expected);

    EXPECT_TRUE(main->working.pnGeneral->Visible());
    EXPECT_FALSE(main->manual.pnManualSearch->Visible());
    EXPECT_FALSE(main->autoSearchScreen.pnAutoSearch->Visible());
    EXPECT_EQ(main->working.pnRight->Color(), kDimmed);
    EXPECT_EQ(main->working.pnZones->Color(), kDimmed);
    EXPECT_EQ(main->wizardScreen.pnWizzardButton->Color(), kDimmed);
    EXPECT_TRUE(main->wizardScreen.pnWizzardButton->Visible());
    EXPECT_EQ(main->working.lbSite->Font().Color(), 2960685);
    EXPECT_FALSE(main->working.lbSite->Enabled());
    EXPECT_FALSE(main->working.lbState->Visible());

    EXPECT_EQ(main->wizardScreen.imWizzardInfo->Left(), 0);
    EXPECT_EQ(main->wizardScreen.imWizzardBack->Left(),
              main->wizardScreen.imWizzardInfo->Width() + 20);
    EXPECT_FALSE(main->wizardScreen.imWizzardBack->Enabled());
    EXPECT_EQ(PictureName(main->wizardScreen.imWizzardBack), "btWizzardBackInActive.jpg");
    EXPECT_EQ(main->wizardScreen.imWizzardNext->Left(),
              main->wizardScreen.pnWizzardButton->Width() -
                  main->wizardScreen.imWizzardNext->Width());
    EXPECT_TRUE(main->wizardScreen.imWizzardNext->Enabled());
    EXPECT_EQ(main->wizardScreen.pnWizzard->Color(), kTextPanel);
    ExpectTextPanelPlace(1);
    ExpectStep(1, stepOne);
    for (TLabel* l : {main->wizardScreen.lbWizzard, main->wizardScreen.lbWizzardStep,
                      main->wizardScreen.lbInfoWizzard})
        EXPECT_EQ(l->Font().Color(), kWizardText) << l->Name();

    ExpectEnablePictures(false);
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(main->working.lbPercentN[i]->Visible()) << i;
        EXPECT_EQ(main->working.lbPercentN[i]->Caption(), "50") << "sensitivity 64";
    }
    EXPECT_EQ(main->working.lbTres13->Left(), Right(main->working.imTres13) + 4);
    EXPECT_EQ(main->working.imSens13->Left(), Right(main->working.lbTres13) + 10);
    EXPECT_EQ(main->working.lbSens13->Left(), Right(main->working.imSens13) + 2);
    EXPECT_EQ(main->working.lbPercent13->Left(), Right(main->working.lbSens13) + 10);
    EXPECT_EQ(main->working.lbLogicNumber2->Caption(), "1");

    EXPECT_TRUE(main->progress.connectDone);
    EXPECT_TRUE(main->wizard.active);
    ASSERT_NE(Poller().Thread(), nullptr);

    // Polling then asks the detector into settings mode; the editor's commands are shown locked.
    WaitForSettingsMode();
    const std::vector<std::string> all = Requests();
    const auto enter = std::find(all.begin(), all.end(), kEnterRequest);
    ASSERT_NE(enter, all.end());
    EXPECT_GE(enter - all.begin(), static_cast<long>(expected.size())) << "only after the reading";
    ExpectCommand(main->working.imSaveSetting, main->working.lbSaveSetting, false);
    ExpectCommand(main->working.imCancel, main->working.lbCancel, false);
    ExpectCommand(main->working.imDefault, main->working.lbDefault, false);
    EXPECT_TRUE(main->working.imSenseN[0]->Visible());
    ExpectEnablePictures(false);
    EXPECT_FALSE(main->working.imSetting->Visible());
}

TEST_F(WizardTest, AutomaticEntryTakesTheSelectedEntryAndStoresNothing) {
    StartBus({Detector(0, 24)}, 5);
    Click(main->searchType.lbNext);
    main->autoSearchScreen.Timer1->SetEnabled(false);
    // Right after the first find the entry is still disabled and ignores its caption's click.
    bool enteredEarly = true;
    // The search processes input from its first probe on; this acts at the first time after
    // the find.
    QTimer afterFind;
    QObject::connect(&afterFind, &QTimer::timeout, [&] {
        if (!main->autoSearch.foundAny) return;
        afterFind.stop();
        Click(main->autoSearchScreen.lbAutoSetupWizzard);
        enteredEarly = main->working.pnGeneral->Visible();
        Click(main->autoSearchScreen.imAutoStop);
    });
    afterFind.start(0);
    main->autoSearchScreen.actSearchDevice->Execute();
    EXPECT_FALSE(enteredEarly);
    ASSERT_EQ(main->autoSearchScreen.lbAutoSpisok->Items().Count(), 1);
    ASSERT_TRUE(main->autoSearchScreen.imAutoSetupWizzard->Enabled());
    const int comBefore = ReadSetting("COM", "Number");
    const int addressBefore = ReadSetting("Address", "Number");
    ASSERT_NE(comBefore, 5);

    // Without a selected entry the click ends before anything is opened.
    main->autoSearchScreen.lbAutoSpisok->SetItemIndex(-1);
    const size_t before = line->RequestCount();
    Click(main->autoSearchScreen.lbAutoSetupWizzard);
    EXPECT_EQ(errors.size(), 1u);
    errors.clear();
    EXPECT_FALSE(main->working.pnGeneral->Visible());
    EXPECT_EQ(line->RequestCount(), before);

    main->autoSearchScreen.lbAutoSpisok->SetItemIndex(0);
    Click(main->autoSearchScreen.lbAutoSetupWizzard);
    EXPECT_TRUE(main->progress.searchDone);
    for (TImage* i : {main->imBackground, main->searchType.imAuto, main->searchType.imManual,
                      main->searchType.imDoNotAsk})
        EXPECT_TRUE(i->Empty()) << i->Name();
    std::vector<std::string> after = Requests();
    after.erase(after.begin(), after.begin() + static_cast<long>(before));
    after.resize(std::min<size_t>(after.size(), 3));
    EXPECT_EQ(after, (std::vector<std::string>{"0 5", "0 3 34 0 128 0 0", "0 3 21 90 90 90 90"}));
    EXPECT_EQ(ReadSetting("COM", "Number"), comBefore);
    EXPECT_EQ(ReadSetting("Address", "Number"), addressBefore);
    EXPECT_EQ(Session().Record()->Address(), 0);
    EXPECT_EQ(main->working.lbStatus->Caption(), Texts().modelName(24));
    EXPECT_TRUE(main->wizard.active);
    EXPECT_EQ(main->wizard.step, 1);
    ASSERT_TRUE(PumpUntil([&] { return Count("0 3 34 0 160 0 0") >= 1; }));
}

TEST_F(WizardTest, AFailedEnableReadLeavesTheEnablePicturesAsTheyWere) {
    StartDetector();
    FoundAtOne();
    for (int i = 0; i < 12; ++i) {
        const bool on = i != 2;
        LoadSkinPicture(main->working.imZoneN[i], on ? "cbOn.jpg" : "cbOff.jpg");
        main->working.imZoneN[i]->SetTag(on ? 1 : 0);
    }
    {
        FaultScript script(*line, 1, sim::SimFault::BadCrc, {{3, 23, 1, true}, {2, 33, 1, false}});
        main->wizardScreen.actVemraStartWizzard->Execute();
    }
    EXPECT_EQ(Count("1 2 33 0 0 0 0"), 1u) << "the enable read is never repeated";
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("zone " + std::to_string(i + 1));
        const bool on = i != 2;
        EXPECT_EQ(PictureName(main->working.imZoneN[i]), on ? "cbOn.jpg" : "cbOff.jpg");
        EXPECT_EQ(main->working.imZoneN[i]->Tag(), on ? 1 : 0);
        EXPECT_TRUE(main->working.imZoneN[i]->Enabled());
        EXPECT_EQ(main->working.lbPercentN[i]->Caption(), "50") << "the other reads went on";
    }
    EXPECT_TRUE(main->wizard.active);
}

TEST_F(WizardTest, StepsSwitchTheLocksTheCommandsAndTheModeRequests) {
    Enter();
    ASSERT_EQ(Count(kEnterRequest), 1u);
    const size_t leavesAtEntry = Count(kLeaveRequest); // the reading's mode query looks the same

    // 1 -> 2: out of settings mode, enable pictures live.
    Click(main->wizardScreen.imWizzardNext);
    ExpectStep(2, Prepared(Line(110)));
    EXPECT_TRUE(main->wizardScreen.imWizzardBack->Enabled());
    EXPECT_EQ(PictureName(main->wizardScreen.imWizzardBack), "btWizzardBackActive.jpg");
    ExpectEnablePictures(true);
    WaitForModeRequest(kLeaveRequest, leavesAtEntry + 1);
    EXPECT_EQ(Session().Record()->SettingsMode(), 0);
    EXPECT_FALSE(main->working.imSenseN[0]->Visible());
    EXPECT_TRUE(main->working.imZoneN[0]->Visible());

    // 2 -> 1: locked again, and the enter request goes out once more.
    Click(main->wizardScreen.imWizzardBack);
    ExpectStep(1, Prepared(Line(109)));
    EXPECT_FALSE(main->wizardScreen.imWizzardBack->Enabled());
    EXPECT_EQ(PictureName(main->wizardScreen.imWizzardBack), "btWizzardBackInActive.jpg");
    ExpectEnablePictures(false);
    WaitForModeRequest(kEnterRequest, 2);
    EXPECT_EQ(Session().Record()->SettingsMode(), 1);

    // 1 -> 2 -> 3: the commands become usable and Next is locked; 2 -> 3 posts nothing.
    Click(main->wizardScreen.imWizzardNext);
    WaitForModeRequest(kLeaveRequest, leavesAtEntry + 2);
    Click(main->wizardScreen.imWizzardNext);
    EXPECT_FALSE(Session().Board().Pending(core::ModeRequest::EnterSettings));
    EXPECT_FALSE(Session().Board().Pending(core::ModeRequest::WizardModeOff));
    ExpectStep(3, Prepared(Line(111)));
    ExpectEnablePictures(false);
    ExpectCommand(main->working.imSaveSetting, main->working.lbSaveSetting, true);
    ExpectCommand(main->working.imCancel, main->working.lbCancel, true);
    ExpectCommand(main->working.imDefault, main->working.lbDefault, true);
    EXPECT_FALSE(main->wizardScreen.imWizzardNext->Enabled());
    EXPECT_EQ(PictureName(main->wizardScreen.imWizzardNext), "btWizzardNextInActive.jpg");
    // A disabled Next takes no clicks: the step stays.
    Click(main->wizardScreen.imWizzardNext);
    EXPECT_EQ(main->wizard.step, 3);

    // 3 -> 2: save locked again, cancel and defaults stay usable.
    Click(main->wizardScreen.imWizzardBack);
    ExpectStep(2, Prepared(Line(110)));
    ExpectCommand(main->working.imSaveSetting, main->working.lbSaveSetting, false);
    ExpectCommand(main->working.imCancel, main->working.lbCancel, true);
    ExpectCommand(main->working.imDefault, main->working.lbDefault, true);
    EXPECT_TRUE(main->wizardScreen.imWizzardNext->Enabled());
    EXPECT_EQ(PictureName(main->wizardScreen.imWizzardNext), "btWizzardNextActive.jpg");
    EXPECT_TRUE(main->wizardScreen.imWizzardBack->Enabled());
    ExpectEnablePictures(true);
    WaitForModeRequest(kLeaveRequest, leavesAtEntry + 3);
    EXPECT_EQ(Count(kEnterRequest), 2u);

    // Cancel there ends the wizard with Save locked; the editor's own settings mode releases it.
    Click(main->working.lbCancel);
    ASSERT_TRUE(PumpUntil([this] { return main->working.imSetting->Visible(); }));
    ExpectCommand(main->working.imSaveSetting, main->working.lbSaveSetting, false);
    Click(main->working.lbSetting);
    ASSERT_TRUE(PumpUntil([this] { return main->working.imSenseN[0]->Visible(); }));
    ExpectCommand(main->working.imSaveSetting, main->working.lbSaveSetting, true);
}

TEST_F(WizardTest, StepTextsAndTheInfoButton) {
    // Four markers lose three at each showing; a text without markers is shown as it is.
    Texts().SetLine(109, "one9two9three9four9five");
    Texts().SetLine(110, "no marker");
    Enter();
    ExpectStep(1, "one\rtwo\rthree\rfour9five");

    // Info hides the panel, a click on the strip's picture shows it again.
    Click(main->wizardScreen.lbInfoWizzard);
    EXPECT_FALSE(main->wizard.hintShown);
    EXPECT_FALSE(main->wizardScreen.pnWizzard->Visible());
    EXPECT_EQ(PictureName(main->wizardScreen.imWizzardInfo), "btWizzardInfoActive.jpg");
    main->wizardScreen.pnWizzard->SetLeft(0); // Info places the panel anew
    Click(main->wizardScreen.imWizzardInfo);
    EXPECT_TRUE(main->wizard.hintShown);
    EXPECT_TRUE(main->wizardScreen.pnWizzard->Visible());
    ExpectTextPanelPlace(1);
    EXPECT_EQ(main->wizardScreen.pnWizzard->Color(), kTextPanel);
    EXPECT_EQ(PictureName(main->wizardScreen.imWizzardInfo), "btWizzardInfoClicked.jpg");

    // Hidden, then Next: shown with the new step's text.
    Click(main->wizardScreen.lbInfoWizzard);
    ASSERT_FALSE(main->wizardScreen.pnWizzard->Visible());
    Click(main->wizardScreen.imWizzardNext);
    ExpectStep(2, "no marker");
    ExpectTextPanelPlace(2);
    const std::string stepThree = Prepared(Line(111));
    Click(main->wizardScreen.imWizzardNext);
    ExpectStep(3, stepThree);
    ExpectTextPanelPlace(3);
    // Shown again: the breaks made on the first visit stay as they are.
    Click(main->wizardScreen.imWizzardBack);
    ExpectTextPanelPlace(2);
    Click(main->wizardScreen.imWizzardNext);
    ExpectStep(3, stepThree);
    Click(main->wizardScreen.imWizzardBack);
    Click(main->wizardScreen.imWizzardBack);
    ExpectStep(1, "one\rtwo\rthree\rfour\rfive");
    ExpectTextPanelPlace(1);
}

// A detector that puts its stored values back when it leaves settings mode without the store bit
// (the simulator's default): what step 1 set, also an edit still inside its 400 ms when Next is
// pressed, is what step 3's Save stores, and the handles and percent labels show it throughout.
TEST_F(WizardTest, StepOneSensitivitiesSurviveTheLeaveAndAreWhatSaveStores) {
    Enter();
    // Zone 9 goes out before Next; zone 3 is still waiting for its group timer.
    main->StepZoneHandle(9, true);
    main->StepZoneHandle(9, true);
    main->working.Timer_Sens9_12->OnTimer();
    ASSERT_TRUE(PumpUntil([this] {
        return Count("1 3 28 " + std::to_string(Session().Record()->Zone(8).Sensitivity()) +
                     " 64 64 64") == 1;
    }));
    main->StepZoneHandle(3, true);
    main->StepZoneHandle(3, true);
    main->StepZoneHandle(3, true);
    ASSERT_TRUE(main->working.Timer_Sens1_4->Enabled());
    std::array<int, 12> chosen{};
    for (int i = 0; i < 12; ++i)
        chosen[i] = Session().Record()->Zone(i).Sensitivity();
    ASSERT_GT(chosen[2], 64);
    ASSERT_GT(chosen[8], 64);

    const size_t leaves = Count(kLeaveRequest);
    Click(main->wizardScreen.imWizzardNext);
    EXPECT_FALSE(main->working.Timer_Sens1_4->Enabled()) << "the waiting edit was posted at Next";
    WaitForModeRequest(kLeaveRequest, leaves + 1);
    // The read-back after the leave, and the writes it asks for.
    ASSERT_TRUE(PumpUntil([this] {
        return !Session().Board().ReadBackPending() && !Session().Board().SensGroupPending(0) &&
               !Session().Board().SensGroupPending(2) && Count("1 2 28 0 0 0 0") >= 2;
    }));
    ASSERT_TRUE(WaitForPassEnd());
    const auto stored = [this](bool inForce) {
        return line->WithBus([inForce](sim::SimBus& bus) {
            std::array<int, 12> v{};
            const sim::SimDetector* d = bus.FindByAddress(1);
            for (int i = 0; i < 12; ++i)
                v[i] = inForce ? d->zones[i].sensitivity : d->zones[i].savedSensitivity;
            return v;
        });
    };
    EXPECT_EQ(stored(true), chosen) << "the detector holds step 1's values again";

    Click(main->wizardScreen.imWizzardNext);
    ASSERT_EQ(main->wizard.step, 3);
    Click(main->working.lbSaveSetting);
    ASSERT_TRUE(PumpUntil([this] { return main->working.imSetting->Visible(); }));
    ASSERT_TRUE(PumpUntil([this] { return !Session().Board().ReadBackPending(); }));
    ASSERT_TRUE(WaitForPassEnd());
    EXPECT_EQ(stored(false), chosen) << "Save stored what the user set on step 1";
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("zone " + std::to_string(i + 1));
        EXPECT_EQ(Session().Record()->Zone(i).Sensitivity(), chosen[i]);
        EXPECT_EQ(main->working.lbPercentN[i]->Caption(), ConnectPercentText(chosen[i]));
        const TShape* frame = main->working.shZoneN_1[i];
        EXPECT_EQ(main->working.imSenseN[i]->Top(),
                  SensitivityHandleTop(i + 1, chosen[i], frame->Top(), frame->Height(),
                                       main->working.imSenseN[i]->Height()));
    }
}

} // namespace
