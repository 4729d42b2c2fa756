// The editor and the wizard against the real poll thread at 1200 bit/s: each race between a click
// and a write on the wire is made to happen every time by the simulated detector holding its reply
// to value writes until the test has clicked.
#include "support/UiBusFixture.h"

#include "ui/working/Connect.h"

#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <random>
#include <thread>

using sim::SimBus;
using sim::SimDetector;
using sim::SimDetectorConfig;
using sim::SimFault;
using sim::SimZone;

using namespace ui;

namespace {

constexpr int kAddress = 1;
constexpr int kSearchBaud = 0; // 1200 bit/s
constexpr int kSearchTimeoutMs = 600;
const std::string kEnter = "1 3 34 0 160 0 0"; // bit 7 echoed, settings mode
const std::string kLeave = "1 3 34 0 128 0 0";
const std::string kSave = "1 3 34 0 176 0 0";

void SendMouse(TControl* c, QEvent::Type type, int y) {
    const QPointF at(3, y);
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(c->Widget(), &e);
}

class RaceTest : public UiBusTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
        UiBusTest::TearDown();
    }

    void StartDetector(bool revertOnLeave = true) {
        SimDetectorConfig config = ::Detector(kAddress, 7);
        config.revertOnLeave = revertOnLeave;
        StartBus({config});
        core::KELDSENSOR* s = Connect(kAddress, kSearchBaud, kSearchTimeoutMs);
        ASSERT_NE(s, nullptr);
        s->SetDeviceType(7);
    }

    // The plain connect, then the settings button, once the detector is in settings mode.
    void ConnectInSettingsMode(bool revertOnLeave = true) {
        StartDetector(revertOnLeave);
        main->working.actVemraStart->Execute();
        Click(main->working.lbSetting);
        ASSERT_TRUE(PumpUntil([this] { return main->working.imSenseN[0]->Visible(); }));
        ASSERT_TRUE(OnBus().settingsMode);
    }

    // The wizard's entry, once its settings-mode request has been served.
    void EnterWizard() {
        StartDetector();
        main->wizardScreen.actVemraStartWizzard->Execute();
        ASSERT_TRUE(PumpUntil([this] { return main->working.imSenseN[0]->Visible(); }));
    }

    // Nothing pending, no timer armed, and a whole pass since.
    void Quiet() {
        ASSERT_TRUE(PumpUntil([this] {
            const core::RequestBoard& board = Session().Board();
            bool pending = board.Pending(core::ModeRequest::Save) ||
                           board.Pending(core::ModeRequest::EnterSettings) ||
                           board.Pending(core::ModeRequest::Cancel) ||
                           board.Pending(core::ModeRequest::WizardModeOff) ||
                           board.DefaultsPending() || board.EnableMaskPending() ||
                           board.ReadBackPending() || main->working.Timer_Sens1_4->Enabled() ||
                           main->working.Timer_Sens5_8->Enabled() ||
                           main->working.Timer_Sens9_12->Enabled();
            for (int g = 0; g < 3; ++g)
                pending = pending || board.SensGroupPending(g);
            return !pending;
        }));
        ASSERT_TRUE(WaitForPassEnd());
        ASSERT_TRUE(WaitForPassEnd());
    }

    SimDetector OnBus() {
        return line->WithBus([](SimBus& bus) { return *bus.FindByAddress(kAddress); });
    }
    core::KELDSENSOR& Record() { return *Session().Record(); }
    int T(int n) const { return main->working.shZoneN_1[n - 1]->Top(); }
    int H(int n) const { return main->working.shZoneN_1[n - 1]->Height(); }
    TImage* Handle(int n) const { return main->working.imSenseN[n - 1]; }

    // Drags zone n's handle so that its top ends `offset` pixels below the frame's top.
    void Drag(int n, int offset) {
        constexpr int grip = 5;
        SendMouse(Handle(n), QEvent::MouseButtonPress, grip);
        SendMouse(Handle(n), QEvent::MouseMove, grip + (T(n) + offset - Handle(n)->Top()));
        SendMouse(Handle(n), QEvent::MouseButtonRelease, grip);
    }

    // Where a value read from or confirmed by the detector puts zone n's handle.
    int HandleTopFor(int n, int value) const {
        return SensitivityHandleTop(n, value, T(n), H(n), Handle(n)->Height());
    }

    // Until a reply to a value write is held: the write is on the wire.
    void WaitForHeldWrite() {
        ASSERT_TRUE(PumpUntil([this] { return line->HeldReplyCount() >= 1; }));
    }
    void ReleaseWrites() {
        line->SetHoldWriteReplies(kAddress, false);
        line->ReleaseHeldReplies();
    }

    size_t Count(const std::string& request) const {
        const std::vector<std::string> r = Requests();
        return static_cast<size_t>(std::count(r.begin(), r.end(), request));
    }
    // The requests from `from` on, without the poll cycle's reads.
    std::vector<std::string> WritesAndReadBacks(size_t from) const {
        std::vector<std::string> out;
        const std::vector<std::string> r = Requests();
        for (size_t i = from; i < r.size(); ++i)
            if (r[i] != "1 4" && r[i].rfind("1 2 16 ", 0) != 0 && r[i].rfind("1 2 17 ", 0) != 0 &&
                r[i].rfind("1 2 18 ", 0) != 0)
                out.push_back(r[i]);
        return out;
    }
};

TEST_F(RaceTest, AToggleWhileTheMaskIsOnTheWireReachesTheDetector) {
    ConnectInSettingsMode();
    line->SetHoldWriteReplies(kAddress, true);
    Click(main->working.imZoneN[0]);
    WaitForHeldWrite();
    Click(main->working.imZoneN[2]);
    ReleaseWrites();
    Quiet();
    const SimDetector d = OnBus();
    for (int z : {0, 2}) {
        SCOPED_TRACE(z + 1);
        EXPECT_FALSE(d.zones[z].enabled);
        EXPECT_EQ(Record().Zone(z).Enabled(), 0);
        EXPECT_EQ(main->working.imZoneN[z]->Tag(), 0);
        EXPECT_EQ(PictureName(main->working.imZoneN[z]), "cbOff.jpg");
    }
    EXPECT_TRUE(d.zones[1].enabled);
}

TEST_F(RaceTest, AGroupTimerWhileTheGroupIsOnTheWireWinsOverTheOlderEcho) {
    ConnectInSettingsMode();
    line->SetHoldWriteReplies(kAddress, true);
    Drag(1, 100);
    const int older = Record().Zone(0).Sensitivity();
    WaitForHeldWrite(); // the older value is on the wire
    Drag(1, 250);
    const int newer = Record().Zone(0).Sensitivity();
    ASSERT_NE(newer, older);
    // The group timer posts the newer value while the older one still waits for its echo.
    ASSERT_TRUE(PumpUntil([this] { return Session().Board().SensGroupPending(0); }));
    const size_t from = Requests().size();
    ReleaseWrites();
    ASSERT_TRUE(PumpUntil(
        [&] { return !Session().Board().SensGroupPending(0) && Requests().size() > from; }));
    // The echo of the older value has come back: the handle stays where the user put it.
    EXPECT_EQ(Record().Zone(0).Sensitivity(), newer);
    Quiet();
    EXPECT_EQ(OnBus().zones[0].sensitivity, newer);
    EXPECT_EQ(Record().Zone(0).Sensitivity(), newer);
    EXPECT_EQ(Handle(1)->Top(), HandleTopFor(1, newer));
    EXPECT_EQ(Count("1 3 26 " + std::to_string(older) + " 64 64 64"), 1u);
    EXPECT_EQ(Count("1 3 26 " + std::to_string(newer) + " 64 64 64"), 1u);
}

TEST_F(RaceTest, ADragThenSaveWithinTheDebounceStoresTheDraggedValue) {
    ConnectInSettingsMode();
    const size_t from = Requests().size();
    Drag(5, 60);
    const int dragged = Record().Zone(4).Sensitivity();
    Click(main->working.lbSaveSetting);
    ASSERT_TRUE(PumpUntil([this] { return main->working.imSetting->Visible(); }));
    Quiet();
    const SimDetector d = OnBus();
    EXPECT_EQ(d.zones[4].savedSensitivity, dragged);
    EXPECT_EQ(d.zones[4].sensitivity, dragged);
    EXPECT_FALSE(d.settingsMode);
    EXPECT_EQ(Record().Zone(4).Sensitivity(), dragged);
    // The group write, the store bit, then the read-back of the pass after.
    EXPECT_EQ(WritesAndReadBacks(from),
              (std::vector<std::string>{"1 3 27 " + std::to_string(dragged) + " 64 64 64", kSave,
                                        "1 2 26 0 0 0 0", "1 2 27 0 0 0 0", "1 2 28 0 0 0 0",
                                        "1 2 33 0 0 0 0"}));
}

TEST_F(RaceTest, ADragThenCancelLeavesTheDetectorAsItWasAndThePanelShowsIt) {
    // Cancelled within the debounce (nothing written), after the group write went out (the
    // detector puts its stored values back when it leaves settings mode), and while the write is
    // on the wire with a newer drag waiting behind it (its answer comes after the cancel).
    enum When { kWithinDebounce, kAfterWrite, kDuringWrite };
    for (const When when : {kWithinDebounce, kAfterWrite, kDuringWrite}) {
        SCOPED_TRACE(when == kWithinDebounce ? "within the debounce"
                     : when == kAfterWrite   ? "after the write"
                                             : "during the write");
        ConnectInSettingsMode();
        if (when == kDuringWrite) line->SetHoldWriteReplies(kAddress, true);
        Drag(9, 40);
        ASSERT_NE(Record().Zone(8).Sensitivity(), 64);
        if (when == kAfterWrite) {
            ASSERT_TRUE(PumpUntil([this] { return OnBus().zones[8].sensitivity != 64; }));
        }
        if (when == kDuringWrite) {
            WaitForHeldWrite();
            Drag(9, 80);
        }
        Click(main->working.lbCancel);
        if (when == kDuringWrite) ReleaseWrites();
        ASSERT_TRUE(PumpUntil([this] { return main->working.imSetting->Visible(); }));
        Quiet();
        const SimDetector d = OnBus();
        EXPECT_EQ(d.zones[8].sensitivity, 64);
        EXPECT_EQ(d.zones[8].savedSensitivity, 64);
        EXPECT_EQ(Record().Zone(8).Sensitivity(), 64);
        EXPECT_EQ(Handle(9)->Top(), HandleTopFor(9, 64));
        EXPECT_EQ(main->working.lbPercentN[8]->Caption(), ConnectPercentText(64));
        Poller().Stop();
        StopBus();
        Session().Line().Port().Close();
    }
}

TEST_F(RaceTest, ADetectorThatKeepsItsWritesOnLeavingIsShownTruthfullyAfterCancel) {
    ConnectInSettingsMode(/*revertOnLeave=*/false);
    Drag(9, 40);
    const int dragged = Record().Zone(8).Sensitivity();
    ASSERT_TRUE(PumpUntil([&] { return OnBus().zones[8].sensitivity == dragged; }));
    Click(main->working.lbCancel);
    Quiet();
    EXPECT_EQ(OnBus().zones[8].savedSensitivity, 64);
    EXPECT_EQ(Record().Zone(8).Sensitivity(), OnBus().zones[8].sensitivity);
    EXPECT_EQ(Handle(9)->Top(), HandleTopFor(9, dragged));
}

TEST_F(RaceTest, AToggleNotYetWrittenStandsOverTheReadBackAfterTheWizardLeavesSettingsMode) {
    EnterWizard();
    Click(main->wizardScreen.imWizzardNext);
    // The leave is confirmed; its read-back comes with the next pass, and the toggle before it.
    ASSERT_TRUE(PumpUntil([this] { return !Handle(1)->Visible(); }));
    Poller().Pause();
    ASSERT_TRUE(Session().Board().ReadBackPending());
    Click(main->working.imZoneN[0]);
    Poller().Resume();
    Quiet();
    const SimDetector d = OnBus();
    for (int z = 0; z < 12; ++z) {
        SCOPED_TRACE("zone " + std::to_string(z + 1));
        EXPECT_EQ(d.zones[z].enabled, z != 0);
        EXPECT_EQ(Record().Zone(z).Enabled() != 0, d.zones[z].enabled);
        EXPECT_EQ(main->working.imZoneN[z]->Tag() != 0, d.zones[z].enabled);
    }
}

TEST_F(RaceTest, SettingsModeAfterACancelShowsWhatTheDetectorHoldsEvenWhileLevelsGoUnanswered) {
    ConnectInSettingsMode();
    Drag(9, 40);
    const int dragged = Record().Zone(8).Sensitivity();
    Quiet();
    ASSERT_EQ(OnBus().zones[8].sensitivity, dragged);
    // No live levels: the read-back after the cancel waits for the detector to answer them, but
    // not once settings mode is asked for again.
    ASSERT_TRUE(line->SetFault(kAddress, SimFault::NoZones, true));
    Click(main->working.lbCancel);
    ASSERT_TRUE(PumpUntil([this] { return main->working.imSetting->Visible(); }));
    Click(main->working.lbSetting);
    ASSERT_TRUE(PumpUntil([this] { return Handle(1)->Visible(); }));
    EXPECT_EQ(OnBus().zones[8].sensitivity, 64);
    EXPECT_EQ(Record().Zone(8).Sensitivity(), 64);
    EXPECT_EQ(Handle(9)->Top(), HandleTopFor(9, 64));
    ASSERT_TRUE(line->ClearFaults(kAddress));
}

TEST_F(RaceTest, FactoryDefaultsReplaceTheEditsBeforeTheClickAndNoneAfterIt) {
    // The clicks fall between two passes, so the order in which the pass serves the requests
    // decides every time. The detector has stored values of its own to start from.
    struct Case {
        const char* name;
        std::function<void()> before; // clicked before Defaults
        std::function<void()> after;  // clicked after Defaults, in the same pause
        std::function<void(const SimDetector&, const SimDetector&)> check;
    };
    const auto allDefaults = [](const SimDetector& d, std::initializer_list<int> offZones) {
        for (int z = 0; z < 12; ++z) {
            SCOPED_TRACE("zone " + std::to_string(z + 1));
            EXPECT_EQ(d.zones[z].sensitivity, 64);
            const bool off = std::find(offZones.begin(), offZones.end(), z + 1) != offZones.end();
            EXPECT_EQ(d.zones[z].enabled, !off);
        }
    };
    const Case cases[] = {
        {"an older drag still waiting for its group write",
         [this] {
             Drag(2, 120);
             PumpUntil([] { return false; }, 500); // its group timer has run out
         },
         [] {},
         [&](const SimDetector& d, const SimDetector&) {
             EXPECT_TRUE(d.settingsMode);
             allDefaults(d, {});
         }},
        {"a newer toggle", [] {}, [this] { Click(main->working.imZoneN[5]); },
         [&](const SimDetector& d, const SimDetector&) {
             // The toggle's mask is the one the screen showed at the click: zone 9 still off.
             allDefaults(d, {6, 9});
         }},
        {"a newer drag, then Save", [] {},
         [this] {
             Drag(2, 120);
             Click(main->working.lbSaveSetting);
         },
         [&](const SimDetector& d, const SimDetector& before) {
             EXPECT_FALSE(d.settingsMode);
             // Group 1 as the screen showed it after the drag; the rest as the defaults made it.
             EXPECT_EQ(d.zones[0].savedSensitivity, before.zones[0].savedSensitivity);
             EXPECT_EQ(d.zones[1].savedSensitivity, Record().Zone(1).Sensitivity());
             EXPECT_NE(d.zones[1].savedSensitivity, 64);
             for (int z = 2; z < 12; ++z)
                 EXPECT_EQ(d.zones[z].savedSensitivity, 64) << "zone " << z + 1;
             for (int z = 0; z < 12; ++z)
                 EXPECT_TRUE(d.zones[z].savedEnabled) << "zone " << z + 1;
         }},
        {"Cancel", [] {}, [this] { Click(main->working.lbCancel); },
         [&](const SimDetector& d, const SimDetector& before) {
             EXPECT_FALSE(d.settingsMode);
             for (int z = 0; z < 12; ++z) {
                 SCOPED_TRACE("zone " + std::to_string(z + 1));
                 EXPECT_EQ(d.zones[z].sensitivity, before.zones[z].savedSensitivity);
                 EXPECT_EQ(d.zones[z].enabled, before.zones[z].savedEnabled);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectInSettingsMode();
        Drag(1, 40);
        Drag(5, 200);
        Click(main->working.imZoneN[8]);
        Click(main->working.lbSaveSetting);
        Quiet();
        Click(main->working.lbSetting);
        ASSERT_TRUE(PumpUntil([this] { return Handle(1)->Visible(); }));
        const SimDetector before = OnBus();
        ASSERT_NE(before.zones[0].savedSensitivity, 64);
        ASSERT_FALSE(before.zones[8].savedEnabled);

        Poller().Pause();
        c.before();
        answer = mrYes;
        Click(main->working.lbDefault);
        c.after();
        Poller().Resume();
        Quiet();
        const SimDetector d = OnBus();
        c.check(d, before);
        // Whatever the case, the screen and the record show what the detector holds.
        for (int z = 0; z < 12; ++z) {
            SCOPED_TRACE("zone " + std::to_string(z + 1));
            EXPECT_EQ(Record().Zone(z).Sensitivity(), d.zones[z].sensitivity);
            EXPECT_EQ(Handle(z + 1)->Top(), HandleTopFor(z + 1, d.zones[z].sensitivity));
            EXPECT_EQ(Record().Zone(z).Enabled() != 0, d.zones[z].enabled);
            EXPECT_EQ(main->working.imZoneN[z]->Tag() != 0, d.zones[z].enabled);
        }
        if (d.settingsMode) {
            Click(main->working.lbCancel);
            ASSERT_TRUE(PumpUntil([this] { return main->working.imSetting->Visible(); }));
        }
        Poller().Stop();
        StopBus();
        Session().Line().Port().Close();
        FreshProgram();
    }
}

TEST_F(RaceTest, WizardNextThenBackQuicklyEndsInSettingsModeOnStepOne) {
    // Both clicks between two passes, and Back while Next's leave is on the wire.
    for (const bool onTheWire : {false, true}) {
        SCOPED_TRACE(onTheWire ? "leave on the wire" : "between passes");
        EnterWizard();
        if (onTheWire) {
            line->SetHoldWriteReplies(kAddress, true);
            Click(main->wizardScreen.imWizzardNext);
            WaitForHeldWrite();
            Click(main->wizardScreen.imWizzardBack);
            ReleaseWrites();
        } else {
            Poller().Pause();
            Click(main->wizardScreen.imWizzardNext);
            Click(main->wizardScreen.imWizzardBack);
            EXPECT_TRUE(Session().Board().Pending(core::ModeRequest::EnterSettings));
            EXPECT_FALSE(Session().Board().Pending(core::ModeRequest::WizardModeOff))
                << "the last click replaced the first";
            Poller().Resume();
        }
        Quiet();
        EXPECT_EQ(main->wizard.step, 1);
        EXPECT_TRUE(OnBus().settingsMode);
        EXPECT_EQ(Record().SettingsMode(), 1);
        EXPECT_TRUE(Handle(1)->Visible());
        Poller().Stop();
        StopBus();
        Session().Line().Port().Close();
        FreshProgram();
    }
}

TEST_F(RaceTest, ALostEnterFollowedByAnAnsweredLeaveLeavesTheDetectorOutOfSettingsMode) {
    EnterWizard();
    Click(main->wizardScreen.imWizzardNext);
    Quiet();
    ASSERT_FALSE(OnBus().settingsMode);
    const size_t enters = Count(kEnter);
    ASSERT_TRUE(line->SetFault(kAddress, SimFault::Silent, true));
    Click(main->wizardScreen.imWizzardBack);
    ASSERT_TRUE(PumpUntil([&] { return Count(kEnter) == enters + 1; }));
    Click(main->wizardScreen.imWizzardNext); // while the enter waits for an answer that never comes
    ASSERT_TRUE(PumpUntil([&] { return Count(kEnter) == enters + 2; }));
    ASSERT_TRUE(line->ClearFaults(kAddress));
    Quiet();
    EXPECT_EQ(Count(kEnter), enters + 2) << "the lost enter is not sent again";
    EXPECT_FALSE(OnBus().settingsMode);
    EXPECT_EQ(Record().SettingsMode(), 0);
    EXPECT_EQ(main->wizard.step, 2);
    EXPECT_FALSE(Handle(1)->Visible());
    EXPECT_TRUE(main->working.imZoneN[0]->Enabled());
}

TEST_F(RaceTest, SaveOnStepThreeAfterALateEnterSaves) {
    StartDetector();
    // The enter's reply is held from the first write after the wizard's reading on.
    std::thread holdAfterReading([this] {
        line->WaitFor([](const SimBus& bus) { return CountOf(bus, 2, 28) >= 1; },
                      std::chrono::seconds(20));
        line->SetHoldWriteReplies(kAddress, true);
    });
    main->wizardScreen.actVemraStartWizzard->Execute();
    holdAfterReading.join();
    WaitForHeldWrite(); // the enter
    Click(main->wizardScreen.imWizzardNext);
    Click(main->wizardScreen.imWizzardNext);
    ASSERT_EQ(main->wizard.step, 3);
    ReleaseWrites();
    Quiet();
    EXPECT_TRUE(main->working.imSaveSetting->Enabled());
    EXPECT_FALSE(OnBus().settingsMode);
    const size_t saves = Count("1 3 34 0 144 0 0"); // bit 7 and the store bit
    Click(main->working.imSaveSetting);
    EXPECT_FALSE(main->wizard.active);
    Quiet();
    EXPECT_EQ(Count("1 3 34 0 144 0 0"), saves + 1);
    EXPECT_TRUE(main->working.imSetting->Visible());
}

// Edits, wizard steps, saves, cancels and factory defaults in a random order over a line with
// random reply faults. After each save the detector has stored what the screen showed when Save was
// clicked; once the line is quiet the detector holds what the record and the screen show. The seed
// comes from VEMRA_RANDOM_SEED (default 1) and is printed with any failure; VEMRA_RANDOM_EDITS sets
// the number of edits (a long run: 300).
TEST_F(RaceTest, RandomEditsOverANoisyLineEndWithTheDetectorHoldingWhatTheScreenShows) {
    const char* seedText = std::getenv("VEMRA_RANDOM_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 1;
    const char* editsText = std::getenv("VEMRA_RANDOM_EDITS");
#if defined(__SANITIZE_THREAD__)
    const int defaultEdits = 30; // the sanitizer slows the program down, not the wire
#else
    const int defaultEdits = 60;
#endif
    const int edits = editsText ? std::atoi(editsText) : defaultEdits;
    SCOPED_TRACE("VEMRA_RANDOM_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Faults of the reply only: the detector has obeyed, or has not heard, but never says no.
    const auto faultsOn = [&] {
        line->SetRandomFaults(true, random(),
                              {SimFault::Silent, SimFault::BadCrc, SimFault::WrongLetter,
                               SimFault::Short, SimFault::Noise, SimFault::NoZones});
    };
    const auto handlesShown = [this] { return Handle(1)->Visible(); };
    // The run starts as a search leaves it for the wizard, whose own reading of the detector goes
    // over a quiet line: what a failed connect shows is not this test's concern.
    StartDetector();
    main->wizardScreen.actVemraStartWizzard->Execute();
    ASSERT_TRUE(PumpUntil(handlesShown));
    faultsOn();
    // Factory defaults asked for and perhaps not yet shown: a group the user has not edited since
    // may be stored with the defaults' values while the screen still shows the older ones; the
    // same for the enable flags, which go out as one mask.
    bool defaultsAsked = false;
    std::array<bool, 3> groupEditedSince{};
    bool flagsEditedSince = false;
    const auto forgetDefaults = [&] {
        defaultsAsked = flagsEditedSince = false;
        groupEditedSince.fill(false);
    };
    // Once the line is quiet: the detector's live values are the record's and the screen's.
    const auto expectLiveAsShown = [this] {
        const SimDetector d = OnBus();
        for (int z = 0; z < 12; ++z) {
            SCOPED_TRACE("zone " + std::to_string(z + 1));
            EXPECT_EQ(d.zones[z].sensitivity, Record().Zone(z).Sensitivity());
            EXPECT_EQ(Handle(z + 1)->Top(), HandleTopFor(z + 1, d.zones[z].sensitivity));
            EXPECT_EQ(d.zones[z].enabled, Record().Zone(z).Enabled() != 0);
            EXPECT_EQ(main->working.imZoneN[z]->Tag() != 0, d.zones[z].enabled);
        }
    };
    int saves = 0, wizardSaves = 0, cancels = 0, wizardSteps = 0;
    for (int i = 0; i < edits; ++i) {
        SCOPED_TRACE("edit " + std::to_string(i));
        const int n = 1 + below(12);
        int kind = below(100);
        bool ended = false; // by a save or a cancel
        // The wizard runs once, at the start: most of its saves and cancels become steps, so
        // that it goes back and forth a while before it ends.
        if (main->wizard.active && kind >= 84 && kind < 96 && below(2) != 0) kind = 72;
        if (kind < 35) {
            if (Handle(n)->Visible()) {
                Drag(n, below(H(n) - Handle(n)->Height()));
                groupEditedSince[(n - 1) / 4] = true;
            }
        } else if (kind < 52) {
            if (Handle(n)->Visible()) {
                main->StepZoneHandle(n, below(2) == 0);
                groupEditedSince[(n - 1) / 4] = true;
            }
        } else if (kind < 72) {
            if (main->working.imZoneN[n - 1]->Visible() &&
                main->working.imZoneN[n - 1]->Enabled()) {
                Click(main->working.imZoneN[n - 1]);
                flagsEditedSince = true;
            }
        } else if (kind < 84) {
            if (main->wizard.active) {
                Click(below(3) == 0 ? main->wizardScreen.imWizzardBack
                                    : main->wizardScreen.imWizzardNext);
                ++wizardSteps;
            }
        } else if (kind < 91) {
            if (main->working.imSaveSetting->Enabled()) {
                wizardSaves += main->wizard.active ? 1 : 0;
                Click(main->working.lbSaveSetting);
                // What the screen shows at the click: the record follows every handle and picture.
                std::array<int, 12> shownSens{};
                std::array<bool, 12> shownOn{};
                for (int z = 0; z < 12; ++z) {
                    shownSens[z] = Record().Zone(z).Sensitivity();
                    shownOn[z] = main->working.imZoneN[z]->Tag() != 0;
                }
                ASSERT_TRUE(
                    PumpUntil([this] { return main->working.imSetting->Visible(); }, 30000));
                Quiet();
                const SimDetector d = OnBus();
                const auto stored = [&](int first, int count, auto value, auto shown, auto dflt) {
                    bool asShown = true, asDefaults = true;
                    for (int z = first; z < first + count; ++z) {
                        asShown = asShown && value(d.zones[z]) == shown(z);
                        asDefaults = asDefaults && value(d.zones[z]) == dflt;
                    }
                    return std::pair{asShown, asDefaults};
                };
                for (int g = 0; g < 3; ++g) {
                    const auto [asShown, asDefaults] = stored(
                        4 * g, 4, [](const SimZone& z) { return z.savedSensitivity; },
                        [&](int z) { return shownSens[z]; }, 64);
                    EXPECT_TRUE(asShown || (defaultsAsked && !groupEditedSince[g] && asDefaults))
                        << "zones " << 4 * g + 1 << " to " << 4 * g + 4;
                }
                const auto [asShown, asDefaults] = stored(
                    0, 12, [](const SimZone& z) { return z.savedEnabled; },
                    [&](int z) { return shownOn[z]; }, true);
                EXPECT_TRUE(asShown || (defaultsAsked && !flagsEditedSince && asDefaults))
                    << "enable flags";
                expectLiveAsShown();
                ++saves;
                ended = true;
            } else if (main->wizard.active) {
                Click(main->wizardScreen.imWizzardNext);
                ++wizardSteps;
            }
        } else if (kind < 96) {
            if (main->working.imCancel->Enabled()) {
                Click(main->working.lbCancel);
                ASSERT_TRUE(
                    PumpUntil([this] { return main->working.imSetting->Visible(); }, 30000));
                ++cancels;
                ended = true;
            }
        } else if (main->working.imDefault->Enabled()) {
            answer = mrYes;
            Click(main->working.lbDefault);
            forgetDefaults();
            defaultsAsked = true;
        }
        if (ended) {
            forgetDefaults();
            Click(main->working.lbSetting);
            ASSERT_TRUE(PumpUntil(handlesShown, 30000));
        }
        PumpUntil([] { return false; }, below(100));
        if (HasFatalFailure()) return;
    }
    line->SetRandomFaults(false);
    Quiet();
    expectLiveAsShown();
    std::printf("random edits: %d edits, %d saves (%d in the wizard), %d cancels, %d wizard steps, "
                "seed %u\n",
                edits, saves, wizardSaves, cancels, wizardSteps, seed);
}

} // namespace
