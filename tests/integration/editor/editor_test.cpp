// The editor's handlers through real mouse events, timers and poll passes on the simulated bus.
#include "support/UiBusFixture.h"

#include "ui/working/Connect.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QTest>

using sim::SimBus;
using sim::SimDetectorConfig;
using sim::SimFault;
using sim::SimLogEntry;

using namespace ui;

namespace {

constexpr int kAddress = 1;
constexpr int kTimeoutMs = 40; // a silent detector costs about 50 ms per exchange
constexpr int kModeSub = 34;

SimDetectorConfig Detector() {
    SimDetectorConfig c;
    c.address = kAddress;
    c.baudCode = kFastBaudCode;
    c.modeBit7 = true;
    c.modeBit6 = true;
    return c;
}

void SendMouse(TControl* c, QEvent::Type type, int y, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF at(3, y);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent e(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(c->Widget(), &e);
}

struct Write {
    int sub;
    std::vector<int> values;
};

class EditorTest : public UiBusTest {
protected:
    void TearDown() override {
        Poller().Stop();
        EXPECT_TRUE(errors.empty()) << errors.front();
        UiBusTest::TearDown();
    }

    // The bus, the port on it, and what a connect leaves: mode bits 7 and 6 as the detector
    // reports them, every zone enabled at sensitivity 64 with its handle placed for that value.
    void StartBus() {
        UiBusTest::StartBus({Detector()}, 7);
        core::KELDSENSOR* s = Connect(kAddress, kFastBaudCode, kTimeoutMs);
        ASSERT_NE(s, nullptr);
        s->SetOfflineLevel(127);
        s->SetModeBit7(1);
        s->SetModeBit6(1);
        for (int n = 1; n <= 12; ++n) {
            s->Zone(n - 1).SetEnabled(1);
            s->Zone(n - 1).SetSensitivity(64);
            main->working.imSenseN[n - 1]->SetTop(SensitivityHandleTop(n, 64, T(n), H(n), 11));
        }
        main->working.pnGeneral->Show();
        main->progress.connectDone = true;
    }

    core::KELDSENSOR& Record() { return *Session().Record(); }
    int T(int n) const { return main->working.shZoneN_1[n - 1]->Top(); }
    int H(int n) const { return main->working.shZoneN_1[n - 1]->Height(); }
    TImage* Handle(int n) const { return main->working.imSenseN[n - 1]; }
    int Offset(int n) const { return Handle(n)->Top() - T(n); }

    // The settings button and the pass that serves it.
    void EnterSettingsMode() {
        Click(main->working.lbSetting);
        Pass();
        ASSERT_EQ(Record().SettingsMode(), 1);
        ASSERT_TRUE(Handle(1)->Visible());
        line->ClearLog();
    }

    // The command-3 writes the bus received since the log was last cleared, in order.
    std::vector<Write> Writes() const {
        std::vector<Write> out;
        for (const SimLogEntry& e : line->Log())
            if (e.kind == SimLogEntry::Kind::Request && e.bytes.size() >= 7 && e.bytes[1] == 3)
                out.push_back({e.bytes[2], {e.bytes[3], e.bytes[4], e.bytes[5], e.bytes[6]}});
        return out;
    }
    std::vector<int> ModeBytesSent() const {
        std::vector<int> out;
        for (const Write& w : Writes())
            if (w.sub == kModeSub) out.push_back(w.values[1]);
        return out;
    }

    // Presses handle n at 5 pixels inside, moves it so that its top would follow each target
    // offset from the frame top in turn, and releases it.
    void Drag(int n, std::initializer_list<int> targetOffsets) {
        constexpr int grip = 5;
        SendMouse(Handle(n), QEvent::MouseButtonPress, grip);
        for (int target : targetOffsets)
            SendMouse(Handle(n), QEvent::MouseMove, grip + (T(n) + target - Handle(n)->Top()));
        SendMouse(Handle(n), QEvent::MouseButtonRelease, grip);
    }

    static void PumpFor(int ms) {
        QElapsedTimer clock;
        clock.start();
        PumpUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
    }
};

// ---- Handles -----------------------------------------------------------------------------------

TEST_F(EditorTest, AReleasedHandleIsBroughtInsideItsFrameAndReadAsASensitivity) {
    StartBus();
    EnterSettingsMode();
    ASSERT_EQ(H(1), 342);
    ASSERT_EQ(Handle(1)->Height(), 11);
    struct Case {
        const char* what;
        std::initializer_list<int> moves; // target offsets of the handle top from the frame top
        int offset;
        int sensitivity;
    };
    const Case cases[] = {
        {"released above the frame", {-40}, 1, 125},
        {"released exactly at the top", {0}, 0, 127},
        {"released below the frame", {400}, 331, 3},
        {"lowest position inside", {331}, 331, 3},
        {"where 127 is shown", {17}, 17, 120},
        {"moves after leaving the frame are ignored", {-40, 150}, 1, 125},
        {"several moves inside follow the pointer", {100, 200, 171}, 171, 63},
    };
    const std::string percentBefore = main->working.lbPercentN[0]->Caption();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drag(1, c.moves);
        EXPECT_FALSE(main->drag.active[0]);
        EXPECT_EQ(Offset(1), c.offset);
        EXPECT_EQ(Record().Zone(0).Sensitivity(), c.sensitivity);
        EXPECT_TRUE(main->working.Timer_Sens1_4->Enabled());
        EXPECT_EQ(main->working.Timer_Sens1_4->Interval(), 400);
    }
    // Nothing is posted before the debounce timer fires, and the percentage waits for the echo.
    EXPECT_FALSE(Session().Board().SensGroupPending(0));
    EXPECT_EQ(main->working.lbPercentN[0]->Caption(), percentBefore);
    EXPECT_FALSE(main->working.Timer_Sens5_8->Enabled());

    // A move without a press does nothing.
    const int top = Handle(2)->Top();
    SendMouse(Handle(2), QEvent::MouseMove, 80);
    EXPECT_EQ(Handle(2)->Top(), top);
}

TEST_F(EditorTest, StepClicksMoveTheHandleFifteenPixelsTowardsTheClickAndStayInsideTheFrame) {
    StartBus();
    EnterSettingsMode();
    const int n = 5; // 342-pixel frame, 11-pixel handle
    // A bar as the live display leaves it: bottom-aligned in the frame.
    main->working.shZoneN[n - 1]->SetHeight(100);
    main->working.shZoneN[n - 1]->SetTop(T(n) + H(n) - 100);
    struct Case {
        int startOffset; // handle top below the frame top
        int below;  // click this many pixels below the handle's bottom row (< 0: above its top)
        int offset; // handle top afterwards
    };
    const Case cases[] = {
        // below the handle: down 15 pixels
        {200, 1, 215},
        {200, 10, 215},
        {200, 19, 215},
        {200, 29, 215},
        // above it: up 15 pixels
        {200, -1, 185},
        {200, -10, 185},
        {200, -19, 185},
        {200, -29, 185},
        // against the top: one pixel below it; against the bottom: the handle's foot on the frame's
        {8, -3, 1},
        {325, 3, 331},
    };
    for (const bool onBar : {false, true}) {
        for (const Case& c : cases) {
            const int top = T(n) + c.startOffset;
            const int clickAt = c.below > 0 ? top + 11 - 1 + c.below : top + c.below; // panel
            TControl* target = onBar ? static_cast<TControl*>(main->working.shZoneN[n - 1])
                                     : static_cast<TControl*>(main->working.shZoneN_1[n - 1]);
            if (clickAt < target->Top()) continue; // above the bar: not a click on it
            SCOPED_TRACE(std::string(onBar ? "bar" : "frame") + ", start " +
                         std::to_string(c.startOffset) + ", " + std::to_string(c.below) +
                         " px below the handle");
            Handle(n)->SetTop(top);
            SendMouse(target, QEvent::MouseButtonPress, clickAt - target->Top(), Qt::RightButton);
            SendMouse(target, QEvent::MouseButtonRelease, clickAt - target->Top(), Qt::RightButton);
            EXPECT_EQ(Offset(n), c.offset);
            EXPECT_EQ(Record().Zone(n - 1).Sensitivity(),
                      127 * ((342 - c.offset) * 100 / 342) / 100);
            EXPECT_TRUE(main->working.Timer_Sens5_8->Enabled());
        }
    }
    EXPECT_FALSE(main->working.Timer_Sens1_4->Enabled());
}

// A key as the keyboard sends it, to the widget with the focus.
void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

std::string FocusedName() {
    TControl* c = FocusedControl();
    return c ? c->Name() : "(none)";
}

TEST_F(EditorTest, ZoneKeysStepAndSwitchAZoneAsTheMouseDoesAndTheBusGetsTheSameWrites) {
    StartBus();
    main->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    EnterSettingsMode();
    EXPECT_EQ(FocusedName(), "shZone1_1") << "settings mode starts on the first zone";
    Key(Qt::Key_Left);
    EXPECT_EQ(FocusedName(), "shZone1_1");
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    ASSERT_EQ(FocusedName(), "shZone3_1");

    // Zone 2 by a mouse step click near its frame's top, zone 3 by the Up key: the same edit.
    for (int n : {2, 3})
        Handle(n)->SetTop(T(n) + 200);
    SendMouse(main->working.shZoneN_1[1], QEvent::MouseButtonPress, 0, Qt::LeftButton);
    SendMouse(main->working.shZoneN_1[1], QEvent::MouseButtonRelease, 0, Qt::LeftButton);
    Key(Qt::Key_Up);
    EXPECT_EQ(Offset(2), 185);
    EXPECT_EQ(Offset(3), Offset(2));
    EXPECT_EQ(Record().Zone(2).Sensitivity(), Record().Zone(1).Sensitivity());
    ASSERT_TRUE(PumpUntil([this] { return Session().Board().SensGroupPending(0); }, 2000));
    Pass();
    const std::vector<Write> sensWrites = Writes();
    ASSERT_EQ(sensWrites.size(), 1u);
    EXPECT_EQ(sensWrites[0].sub, 26);
    EXPECT_EQ(sensWrites[0].values[1], sensWrites[0].values[2]);
    EXPECT_NE(sensWrites[0].values[2], 64);

    // Space switches the focused zone off, as a click on its enable picture.
    line->ClearLog();
    Key(Qt::Key_Space);
    EXPECT_EQ(main->working.imZoneN[2]->Tag(), 0);
    EXPECT_EQ(PictureName(main->working.imZoneN[2]), "cbOff.jpg");
    Pass();
    const std::vector<Write> maskWrites = Writes();
    ASSERT_EQ(maskWrites.size(), 1u);
    EXPECT_EQ(maskWrites[0].sub, 33);
    EXPECT_EQ(maskWrites[0].values[3], 0xFB) << "zone 3 off, zones 1, 2 and 4 to 8 on";

    // Down is the step the other way; Tab leaves the zones for the editor's buttons, and comes
    // back to the zone it left.
    const int confirmed = Offset(3); // the confirmed write placed the handle anew
    Key(Qt::Key_Down);
    EXPECT_EQ(Offset(3), confirmed + 15);
    Key(Qt::Key_End);
    EXPECT_EQ(FocusedName(), "shZone12_1");
    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusedName(), "imNewNumber");
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(FocusedName(), "shZone12_1");

    // Esc is Cancel: the leave request without the save bit, then the monitoring layout.
    line->ClearLog();
    Key(Qt::Key_Escape);
    EXPECT_TRUE(Session().Board().Pending(core::ModeRequest::Cancel));
    Pass();
    EXPECT_EQ(ModeBytesSent(), std::vector<int>{0xC0});
    EXPECT_EQ(Record().SettingsMode(), 0);
    EXPECT_TRUE(main->working.imSetting->Visible());
    EXPECT_EQ(FocusedName(), "imSetting");

    // Outside settings mode the keys change nothing, as the clicks do, and Esc asks nothing.
    main->FocusZone(12);
    const int before = Offset(12);
    Key(Qt::Key_Up);
    EXPECT_EQ(Offset(12), before);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(Session().Board().Pending(core::ModeRequest::Cancel));
}

TEST_F(EditorTest, FrameAndBarClicksOutsideSettingsModeChangeNothing) {
    StartBus();
    main->working.shZoneN[2]->SetHeight(50);
    const int top = Handle(3)->Top();
    for (TControl* target : {static_cast<TControl*>(main->working.shZoneN_1[2]),
                             static_cast<TControl*>(main->working.shZoneN[2])}) {
        SCOPED_TRACE(target->Name());
        SendMouse(target, QEvent::MouseButtonPress, 2);
        SendMouse(target, QEvent::MouseButtonRelease, 2);
        EXPECT_EQ(Handle(3)->Top(), top);
        EXPECT_EQ(Record().Zone(2).Sensitivity(), 64);
        EXPECT_FALSE(main->working.Timer_Sens1_4->Enabled());
    }
}

// ---- Debounce and the writes of a pass ----------------------------------------------------------

TEST_F(EditorTest, EditsInOneGroupWithinTheDebounceGiveOneWriteWithTheLastValuesOfAllFour) {
    StartBus();
    EnterSettingsMode();
    Drag(1, {0}); // 127
    Drag(3, {100});
    PumpFor(250);
    EXPECT_FALSE(Session().Board().SensGroupPending(0));
    Drag(3, {-40}); // 125
    SendMouse(main->working.shZoneN_1[1], QEvent::MouseButtonPress, 341);
    SendMouse(main->working.shZoneN_1[1], QEvent::MouseButtonRelease, 341);
    Drag(1, {331}); // 3, the last value of zone 1
    QElapsedTimer sinceLastEdit;
    sinceLastEdit.start();
    ASSERT_TRUE(PumpUntil([this] { return Session().Board().SensGroupPending(0); }));
    // The last edit pushed the timer back: it fires about 400 ms after it, not after the first.
    EXPECT_GE(sinceLastEdit.elapsed(), 300);
    EXPECT_FALSE(main->working.Timer_Sens1_4->Enabled());
    const int zone2 = Record().Zone(1).Sensitivity();
    EXPECT_EQ(zone2, 127 * ((341 - Offset(2)) * 100 / 341) / 100);
    const std::vector<int> expected{3, zone2, 125, 64};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Session().Board().PostedSensitivity(i), expected[i]);

    Pass();
    const std::vector<Write> writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].sub, 26);
    EXPECT_EQ(writes[0].values, expected);
    EXPECT_EQ(main->working.lbPercentN[0]->Caption(), "2");
    EXPECT_EQ(main->working.lbPercentN[2]->Caption(), "98");
    EXPECT_FALSE(Session().Board().SensGroupPending(0));
    // Nothing more is written on later passes.
    line->ClearLog();
    Pass();
    EXPECT_TRUE(Writes().empty());
}

TEST_F(EditorTest, OnePassWritesSensitivityGroupsInGroupOrderBeforeTheEnableMasks) {
    StartBus();
    EnterSettingsMode();
    Drag(9, {0});
    Drag(5, {-40});
    ASSERT_TRUE(PumpUntil([this] {
        return Session().Board().SensGroupPending(1) && Session().Board().SensGroupPending(2);
    }));
    Click(main->working.imZoneN[1]);
    Click(main->working.imZoneN[9]);
    EXPECT_EQ(PictureName(main->working.imZoneN[1]), "cbOff.jpg");
    EXPECT_EQ(main->working.imZoneN[1]->Tag(), 0);
    EXPECT_EQ(Record().Zone(1).Enabled(), 0);
    ASSERT_TRUE(Session().Board().EnableMaskPending());

    Pass();
    const std::vector<Write> writes = Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].sub, 27);
    EXPECT_EQ(writes[0].values, (std::vector<int>{125, 64, 64, 64}));
    EXPECT_EQ(writes[1].sub, 28);
    EXPECT_EQ(writes[1].values, (std::vector<int>{127, 64, 64, 64}));
    EXPECT_EQ(writes[2].sub, 33);
    EXPECT_EQ(writes[2].values, (std::vector<int>{0, 0, 0x0D, 0xFD}));
    EXPECT_EQ(line->WithBus([](SimBus& b) { return b.FindByAddress(kAddress)->EnableMaskLow(); }),
              0xFD);
    EXPECT_FALSE(Session().Board().EnableMaskPending());

    // A second click on the same picture enables the zone again.
    Click(main->working.imZoneN[1]);
    EXPECT_EQ(PictureName(main->working.imZoneN[1]), "cbOn.jpg");
    EXPECT_EQ(main->working.imZoneN[1]->Tag(), 1);
    EXPECT_EQ(Record().Zone(1).Enabled(), 1);
}

// ---- Settings, save and cancel ------------------------------------------------------------------

TEST_F(EditorTest, ASaveToASilentDetectorKeepsTheSettingsLayoutAndIsResentUntilItAnswers) {
    StartBus();
    EnterSettingsMode();
    ASSERT_TRUE(line->SetFault(kAddress, SimFault::Silent, true));
    Click(main->working.lbSaveSetting);
    ASSERT_TRUE(Session().Board().Pending(core::ModeRequest::Save));
    EXPECT_EQ(Session().Board().PostedValue(core::ModeRequest::Save),
              0xF0); // bits 7 and 6 echoed, settings mode and save
    Pass(2);
    EXPECT_EQ(ModeBytesSent(), (std::vector<int>{0xF0, 0xF0, 0xF0, 0xF0}));
    EXPECT_TRUE(Session().Board().Pending(core::ModeRequest::Save));
    EXPECT_EQ(Record().SettingsMode(), 1);
    EXPECT_TRUE(main->working.imSaveSetting->Visible());
    EXPECT_FALSE(main->working.imSetting->Visible());

    ASSERT_TRUE(line->SetFault(kAddress, SimFault::Silent, false));
    line->ClearLog();
    Pass();
    EXPECT_EQ(ModeBytesSent(), (std::vector<int>{0xF0}));
    EXPECT_FALSE(Session().Board().Pending(core::ModeRequest::Save));
    EXPECT_EQ(Record().SettingsMode(), 0);
    EXPECT_TRUE(main->working.imSetting->Visible());
    EXPECT_FALSE(main->working.imSaveSetting->Visible());
    EXPECT_FALSE(Handle(1)->Visible());
}

TEST_F(EditorTest, SaveAndCancelPostedTogetherAreSentSaveFirstAndTheCancelCarriesNoModeBits) {
    StartBus();
    // The settings button asks for settings mode with the reported bits 7 and 6.
    Click(main->working.imSetting);
    EXPECT_EQ(Session().Board().PostedValue(core::ModeRequest::EnterSettings), 0xE0);
    Pass();
    EXPECT_EQ(ModeBytesSent(), (std::vector<int>{0xE0}));
    ASSERT_EQ(Record().SettingsMode(), 1);
    line->ClearLog();

    Click(main->working.imSaveSetting);
    Click(main->working.lbCancel);
    EXPECT_EQ(Session().Board().PostedValue(core::ModeRequest::Cancel), 0xC0);
    Pass();
    EXPECT_EQ(ModeBytesSent(), (std::vector<int>{0xF0, 0xC0}));
    EXPECT_FALSE(Session().Board().Pending(core::ModeRequest::Save) ||
                 Session().Board().Pending(core::ModeRequest::Cancel));
    EXPECT_EQ(Record().SettingsMode(), 0);
    EXPECT_TRUE(main->working.imSetting->Visible());

    // Without bit 6 from the detector the cancel byte is bit 7 alone.
    Record().SetModeBit6(0);
    Click(main->working.imSetting);
    Pass();
    line->ClearLog();
    Click(main->working.imCancel);
    Pass();
    EXPECT_EQ(ModeBytesSent(), (std::vector<int>{0x80}));
}

TEST_F(EditorTest, SaveOrCancelByTheirCaptionsDuringTheWizardEndTheWizardFirst) {
    struct Case {
        const char* what;
        bool cancel;
    };
    StartBus();
    for (const Case c : {Case{"cancel", true}, Case{"save", false}}) {
        SCOPED_TRACE(c.what);
        // The wizard's settings mode: the editor's commands locked, its text and buttons shown.
        main->wizard.active = true;
        main->wizard.step = 1;
        main->wizard.hintShown = true;
        Session().Board().Post(core::ModeRequest::EnterSettings, 0xE0);
        Pass();
        ASSERT_FALSE(main->working.imCancel->Enabled());
        ASSERT_FALSE(main->working.imSaveSetting->Enabled());
        main->wizardScreen.pnWizzard->Show();
        main->wizardScreen.pnWizzardButton->Show();
        main->working.pnRight->SetColor(0x111111);
        main->working.pnZones->SetColor(0x111111);
        main->working.lbSite->SetEnabled(false);
        main->working.lbState->Hide();
        Record().Zone(3).SetEnabled(0);
        for (TImage* im : main->working.imZoneN)
            im->SetEnabled(false);
        line->ClearLog();

        Click(c.cancel ? main->working.lbCancel : main->working.lbSaveSetting);
        EXPECT_FALSE(main->wizard.active);
        EXPECT_FALSE(main->wizard.hintShown);
        EXPECT_FALSE(main->wizardScreen.pnWizzard->Visible());
        EXPECT_FALSE(main->wizardScreen.pnWizzardButton->Visible());
        EXPECT_EQ(main->working.pnRight->Color(), 13947857);
        EXPECT_EQ(main->working.pnZones->Color(), 13947857);
        EXPECT_EQ(main->working.lbSite->Font().Color(), 16711680);
        EXPECT_TRUE(main->working.lbSite->Enabled());
        EXPECT_TRUE(main->working.lbState->Visible());
        for (auto [image, label] :
             {std::pair{main->working.imCancel, main->working.lbCancel},
              std::pair{main->working.imDefault, main->working.lbDefault},
              std::pair{main->working.imNewNumber, main->working.lbNewNumber}}) {
            SCOPED_TRACE(image->Name());
            EXPECT_TRUE(image->Enabled());
            // The release over the clicked caption shows its button's hover picture.
            const bool pressed = c.cancel && image == main->working.imCancel;
            EXPECT_EQ(PictureName(image), pressed ? "btFocus.jpg" : "btActive.jpg");
            EXPECT_EQ(label->Font().Color(), 3223857);
        }
        // The save button is the wizard's to release; a save through its caption posts nothing.
        EXPECT_FALSE(main->working.imSaveSetting->Enabled());
        EXPECT_EQ(PictureName(main->working.imSaveSetting), "btWizzard.jpg");
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_TRUE(main->working.imZoneN[i]->Enabled());
            EXPECT_EQ(PictureName(main->working.imZoneN[i]), i == 3 ? "cbOff.jpg" : "cbOn.jpg");
            EXPECT_EQ(main->working.imZoneN[i]->Tag(), i == 3 ? 0 : 1);
        }
        EXPECT_FALSE(Session().Board().Pending(core::ModeRequest::Save));
        EXPECT_EQ(Session().Board().Pending(core::ModeRequest::Cancel), c.cancel);
        Pass();
        EXPECT_EQ(ModeBytesSent(), c.cancel ? std::vector<int>{0xC0} : std::vector<int>{});
        EXPECT_EQ(Record().SettingsMode(), c.cancel ? 0 : 1);
        Record().Zone(3).SetEnabled(1);
    }
}

// ---- Factory defaults ---------------------------------------------------------------------------

TEST_F(EditorTest, DefaultsAskFirstAndOnlyWhileTheButtonIsEnabled) {
    StartBus();
    EnterSettingsMode();
    // Locked by the wizard: its caption still gets the click, which does nothing.
    main->Skin("imDefault").Disable();
    Click(main->working.lbDefault);
    EXPECT_TRUE(questions.empty());
    EXPECT_FALSE(Session().Board().DefaultsPending());

    main->Skin("imDefault").Enable();
    answer = mrNo;
    Click(main->working.lbDefault);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], Texts().LangText()[116]);
    EXPECT_FALSE(Session().Board().DefaultsPending());
    Pass();
    EXPECT_TRUE(Writes().empty());

    // Answered Yes: the pass sends the factory values and the display shows what came back.
    Drag(2, {0});
    Drag(7, {0});
    ASSERT_TRUE(PumpUntil([this] {
        return Session().Board().SensGroupPending(0) && Session().Board().SensGroupPending(1);
    }));
    Pass();
    Click(main->working.imZoneN[4]);
    Pass();
    ASSERT_EQ(Record().Zone(1).Sensitivity(), 127);
    ASSERT_EQ(Record().Zone(4).Enabled(), 0);
    line->ClearLog();
    answer = mrYes;
    Click(main->working.imDefault);
    EXPECT_EQ(questions.size(), 2u);
    ASSERT_TRUE(Session().Board().DefaultsPending());
    Pass();
    std::vector<int> subs;
    for (const Write& w : Writes())
        subs.push_back(w.sub);
    EXPECT_EQ(subs, (std::vector<int>{26, 27, 28, 33}));
    EXPECT_FALSE(Session().Board().DefaultsPending());
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(Record().Zone(i).Sensitivity(), 64);
        EXPECT_EQ(Record().Zone(i).Enabled(), 1);
        EXPECT_EQ(main->working.lbPercentN[i]->Caption(), "50");
        EXPECT_EQ(PictureName(main->working.imZoneN[i]), "cbOn.jpg");
    }
}

// ---- Wizard text panel --------------------------------------------------------------------------

TEST_F(EditorTest, ClicksOnTheWorkingScreenHideTheWizardTextOnlyWhileTheWizardRuns) {
    StartBus();
    auto contextPopup = [this] {
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(4, 4), QPoint(4, 4));
        QCoreApplication::sendEvent(main->working.shState->Widget(), &e);
    };
    const std::pair<const char*, std::function<void()>> gestures[] = {
        {"zone panel", [this] { Click(main->working.pnZones); }},
        {"button column", [this] { Click(main->working.pnRight); }},
        {"right click on the state lamp", contextPopup},
    };
    for (const auto& [what, gesture] : gestures) {
        SCOPED_TRACE(what);
        for (bool wizard : {false, true}) {
            main->wizard.active = wizard;
            main->wizard.hintShown = true;
            main->wizardScreen.pnWizzard->Show();
            gesture();
            EXPECT_EQ(main->wizardScreen.pnWizzard->Visible(), !wizard);
            EXPECT_EQ(main->wizard.hintShown, !wizard);
        }
    }
}

} // namespace
