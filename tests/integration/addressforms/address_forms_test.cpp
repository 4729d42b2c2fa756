// The selection and logic-number forms against the simulated bus while the real poll thread polls.
#include "support/UiBusFixture.h"

#include "core/Language.h"
#include "framework/Shell.h"
#include "ui/addressforms/Changenumberform.h"
#include "ui/options/Optionsform.h"

#include <algorithm>
#include <optional>

using sim::SimBus;
using sim::SimDetectorConfig;
using sim::SimFault;
using sim::SimLogEntry;

using namespace ui;
using namespace framework;

namespace {

constexpr int kConnected = 1;
constexpr int kTimeoutMs = 40; // a silent address costs about 8 + 40 ms
constexpr TColor kLight = 15921905;
constexpr TColor kDark = 6118749;
constexpr TColor kGreen = 3262513; // this detector, in both forms
constexpr TColor kBlue = 11034399; // another detector, in the selection form
constexpr TColor kScanCaption = 3223857;
constexpr TColor kScanCaptionBusy = 13355464;

class AddressFormsTest : public UiBusTest {
protected:
    // The road to the working screen: a found detector at kConnected, the connect, polling.
    void ConnectOnBus(std::vector<SimDetectorConfig> detectors) {
        StartBus(std::move(detectors));
        core::KELDSENSOR* s = Connect(kConnected, kFastBaudCode, kTimeoutMs);
        ASSERT_NE(s, nullptr);
        s->SetDeviceType(7);
        // The openers place the mask from the main window's frame, which a shown window has.
        main->Show();
        QApplication::processEvents();
        main->working.actVemraStart->Execute();
        ASSERT_NE(Poller().Thread(), nullptr);
        ASSERT_EQ(Session().SelectAddrState(kConnected), 1);
        ASSERT_EQ(Session().ChangeAddrState(kConnected), 2);
        answer = mrYes; // the move question is answered with its action
    }

    // Waits until the poll thread has sent a request to the address after the log was cleared.
    bool PolledAt(int address) {
        return PumpUntil([&] {
            const std::vector<SimLogEntry> log = line->Log();
            return std::any_of(log.begin(), log.end(), [&](const SimLogEntry& e) {
                return e.kind == SimLogEntry::Kind::Request && e.Address() == address;
            });
        });
    }

    // Keeps only command 0, the one that writes a number, so the poll thread's own requests don't
    // disturb the comparison. An entry starts with address and command: "1 0 0 5 0 0 0" tells
    // address 1 to become 5.
    std::vector<std::string> AddressCommands() const {
        std::vector<std::string> out;
        for (const SimLogEntry& e : line->Log())
            if (e.kind == SimLogEntry::Kind::Request && e.Command() == 0)
                out.push_back(Describe(e));
        return out;
    }

    static void ExpectPanel(const TAddressForm* f, int address, TColor color, int tag) {
        SCOPED_TRACE("address " + std::to_string(address));
        EXPECT_EQ(f->pnN[address]->Color(), color);
        // The caption reads on every colour: light on the dark ones.
        EXPECT_EQ(f->pnN[address]->Font().Color(),
                  color == kDark || color == kBlue ? TColor(15921905) : TColor(3223857));
        EXPECT_EQ(f->pnN[address]->Tag(), tag);
    }

    void ExpectCentredLogicNumber(const std::string& text) {
        EXPECT_EQ(main->working.lbLogicNumber2->Caption(), text);
        EXPECT_EQ(main->working.lbLogicNumber2->Left(),
                  (main->working.pnRight->Width() - main->working.lbLogicNumber2->Width()) / 2);
    }

    void ExpectMaskOver(bool shown) {
        EXPECT_EQ(frmMask->Visible(), shown);
        if (!shown) return;
        EXPECT_TRUE(frmMask->AlphaBlend());
        EXPECT_EQ(frmMask->AlphaBlendValue(), 150);
        // The main window's rect starts at 0,0, so equality means the mask sits at the window's
        // origin and has its full inner size, not its place on the screen.
        EXPECT_EQ(frmMask->Widget()->geometry(), main->Widget()->rect());
    }
};

// ---- logic-number form ----

TEST_F(AddressFormsTest, ChangeFormOpensOverTheMaskAndIgnoresTakenAndOwnPanels) {
    ConnectOnBus({FastDetector(kConnected)});
    Session().SetChangeAddrState(6, 1); // a search saw a device there
    TfrmChangeNumber* f = frmChangeNumber;

    // The caption opens it even while the picture is disabled.
    main->working.imNewNumber->SetEnabled(false);
    Click(main->working.lbNewNumber);

    EXPECT_TRUE(f->Visible());
    EXPECT_TRUE(TheProgram().openForms.change);
    ExpectMaskOver(true);
    EXPECT_EQ(f->Left(), frmMask->ScreenLeft() + (frmMask->Width() - f->Width()) / 2);
    EXPECT_EQ(f->Top(), frmMask->ScreenTop() + (frmMask->Height() - f->Height()) / 2);
    ExpectPanel(f, kConnected, kGreen, 2);
    ExpectPanel(f, 6, kDark, 1);
    ExpectPanel(f, 0, kLight, 0);

    line->ClearLog();
    Click(f->pnN[6]);
    Click(f->pnN[kConnected]);
    EXPECT_TRUE(f->Visible());
    EXPECT_TRUE(TheProgram().openForms.change);
    EXPECT_TRUE(AddressCommands().empty());
    EXPECT_EQ(Session().Record()->Address(), kConnected);

    Click(f->imClose);
    EXPECT_FALSE(f->Visible());
    EXPECT_FALSE(TheProgram().openForms.change);
    ExpectMaskOver(false);
}

// One number change and its outcome. If addressAfter equals chosen the number counts as taken;
// otherwise the tool stays at the old address and the stored setting must not change.
struct ChoiceCase {
    const char* name;
    int chosen;
    std::optional<SimFault> fault; // of the connected detector while the number is written
    std::vector<std::string> sent; // address commands on the bus
    int addressAfter;              // where the tool addresses the detector afterwards
};

class ChangeChoiceTest : public AddressFormsTest,
                         public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChangeChoiceTest, WritesTheNumberAndReopensWithTheRightMarks) {
    const ChoiceCase& c = GetParam();
    ConnectOnBus({FastDetector(kConnected)});
    TfrmChangeNumber* f = frmChangeNumber;
    const int numberBefore = ReadSetting("Address", "Number");
    Click(main->working.lbNewNumber);
    line->ClearLog();
    if (c.fault) line->SetFault(kConnected, *c.fault, true);

    // The poll thread keeps polling meanwhile: the exchanges share the port under its lock.
    Click(f->pnN[c.chosen]);

    for (int address : {kConnected, c.chosen})
        line->ClearFaults(address);
    EXPECT_EQ(frmChangeNumber->choice.newLogicNumber, c.chosen);
    EXPECT_EQ(AddressCommands(), c.sent);
    EXPECT_FALSE(f->Visible());
    EXPECT_FALSE(TheProgram().openForms.change);
    ExpectMaskOver(false);
    EXPECT_EQ(Session().Record()->Address(), c.addressAfter);
    const bool taken = c.addressAfter == c.chosen;
    EXPECT_EQ(ReadSetting("Address", "Number"), taken ? c.chosen : numberBefore);
    ExpectCentredLogicNumber(std::to_string(c.addressAfter));
    // The old panel is free until the form opens again.
    ExpectPanel(f, kConnected, kLight, 0);
    EXPECT_EQ(Session().ChangeAddrState(kConnected), 0);

    line->ClearLog();
    EXPECT_TRUE(PolledAt(c.addressAfter));

    Click(main->working.lbNewNumber);
    ExpectPanel(f, c.addressAfter, kGreen, 2);
    EXPECT_EQ(Session().ChangeAddrState(c.addressAfter), 2);
    if (taken) {
        ExpectPanel(f, kConnected, kLight, 0);
        EXPECT_EQ(Session().ChangeAddrState(kConnected), 0);
    }
    Click(f->imClose);

    // The selection form knows the connected detector where it is now, and nobody at the old
    // address: neither can be chosen as "another detector".
    TfrmSelectDetector* select = frmSelectDetector;
    Click(main->working.lbSelect);
    ExpectPanel(select, c.addressAfter, kGreen, 1);
    EXPECT_EQ(Session().SelectAddrState(c.addressAfter), 1);
    if (taken) {
        ExpectPanel(select, kConnected, kLight, 0);
        EXPECT_EQ(Session().SelectAddrState(kConnected), 0);
    }
    Click(select->pnN[kConnected]);
    Click(select->pnN[c.addressAfter]);
    EXPECT_FALSE(TheProgram().selection.switchFromSelect);
    EXPECT_TRUE(select->Visible());
}

// A plain number is sent as 0 followed by the number, while zero is sent as 3 followed by 0. With
// a fault the same request appears twice: one retry to the old address, then the tool stops
// trying.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeChoiceTest,
    ::testing::Values(
        ChoiceCase{"OneDigit", 5, {}, {"1 0 0 5 0 0 0"}, 5},
        ChoiceCase{"TwoDigits", 23, {}, {"1 0 0 23 0 0 0"}, 23},
        ChoiceCase{"ZeroResets", 0, {}, {"1 0 3 0 0 0 0"}, 0},
        ChoiceCase{"SilentKeepsTheOldNumber",
                   5,
                   SimFault::Silent,
                   {"1 0 0 5 0 0 0", "1 0 0 5 0 0 0"},
                   kConnected},
        ChoiceCase{
            "SilentZeroIsTakenAnyway", 0, SimFault::Silent, {"1 0 3 0 0 0 0", "1 0 3 0 0 0 0"}, 0},
        // The detector moves, but its confirmation arrives spoiled; the second attempt goes to
        // the old address, where nobody is any more.
        ChoiceCase{"LostReplyStillTakesTheNewNumber",
                   6,
                   SimFault::BadBusReply,
                   {"1 0 0 6 0 0 0", "1 0 0 6 0 0 0"},
                   6}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

// The number form marks an answering device as taken whatever its type. The selection form offers
// it only if the tool serves that type: 38 gives state 2, while 10 leaves it at 0.
struct OccupiedCase {
    const char* name;
    int type;        // of the device already at the target address
    int selectState; // what the selection form learns about that address
};

class OccupiedTargetTest : public AddressFormsTest,
                           public ::testing::WithParamInterface<OccupiedCase> {};

TEST_P(OccupiedTargetTest, AMoveOntoAnAnsweringAddressIsRefusedAndBothKeepAnswering) {
    const OccupiedCase& c = GetParam();
    constexpr int kOther = 5;
    ConnectOnBus({FastDetector(kConnected), FastDetector(kOther, c.type)});
    TfrmChangeNumber* f = frmChangeNumber;
    const int numberBefore = ReadSetting("Address", "Number");
    Click(main->working.lbNewNumber);
    // Nothing is known of address 5: no scan has run.
    ExpectPanel(f, kOther, kLight, 0);
    EXPECT_FALSE(f->lbOccupied->Visible());
    line->ClearLog();

    Click(f->pnN[kOther]);

    EXPECT_TRUE(AddressCommands().empty()) << "no number command may go out";
    const std::vector<std::string> sent = Requests();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "5 5"), 1) << "one identification of 5";
    EXPECT_TRUE(f->Visible());
    EXPECT_TRUE(TheProgram().openForms.change);
    ExpectMaskOver(true);
    ExpectPanel(f, kOther, kDark, 1);
    EXPECT_EQ(Session().ChangeAddrState(kOther), 1);
    EXPECT_EQ(Session().SelectAddrState(kOther), c.selectState);
    ExpectPanel(f, kConnected, kGreen, 2);
    EXPECT_TRUE(f->lbOccupied->Visible());
    EXPECT_EQ(f->lbOccupied->Caption(), Line(119));
    EXPECT_FALSE(Line(119).empty());
    EXPECT_GT(f->lbOccupied->Top(), f->lbChangeNumber->Bottom() - 1);
    EXPECT_LT(f->lbOccupied->Bottom(), f->pnN[0]->Top() + 1);
    EXPECT_EQ(Session().Record()->Address(), kConnected);
    EXPECT_EQ(ReadSetting("Address", "Number"), numberBefore);
    ExpectCentredLogicNumber(std::to_string(kConnected));

    // Both still sit at their own addresses and answer alone, not over each other.
    line->WithBus([&](SimBus& bus) {
        EXPECT_EQ(bus.Detector(0).address, kConnected);
        EXPECT_EQ(bus.Detector(1).address, kOther);
    });
    line->ClearLog();
    ASSERT_TRUE(PolledAt(kConnected));
    for (const SimLogEntry& e : line->Log()) {
        if (e.kind == SimLogEntry::Kind::Request && e.Address() == kConnected) {
            EXPECT_TRUE(e.answered) << Describe(e);
        }
    }
    std::array<uint8_t, 8> reply = {};
    EXPECT_EQ(Session().Record()->Identify(kOther, reply), 0);
    EXPECT_EQ(reply[buslink::ReplyByte(3)], c.type);

    // A free address is still taken as usual, and the message goes.
    Click(f->pnN[9]);
    EXPECT_FALSE(f->Visible());
    EXPECT_EQ(Session().Record()->Address(), 9);
    Click(main->working.lbNewNumber);
    EXPECT_FALSE(f->lbOccupied->Visible());
    ExpectPanel(f, kOther, kDark, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, OccupiedTargetTest,
                         ::testing::Values(OccupiedCase{"ServedDetector", 38, 2},
                                           OccupiedCase{"DeviceOfAnotherType", 10, 0}),
                         [](const ::testing::TestParamInfo<OccupiedCase>& info) {
                             return info.param.name;
                         });

TEST_F(AddressFormsTest, OccupiedTextIsBuiltInForALanguageFileWithoutIt) {
    ConnectOnBus({FastDetector(kConnected), FastDetector(5)});
    // A file of the first 118 lines only.
    const std::vector<std::string>& all = Texts().LangText();
    Texts().SetLines({all.begin(), all.begin() + core::kLanguageLineCount});
    Click(main->working.lbNewNumber);
    Click(frmChangeNumber->pnN[5]);
    EXPECT_EQ(frmChangeNumber->lbOccupied->Caption(), "Another device answers at this address.");
}

TEST_F(AddressFormsTest, OccupiedTextFitsBetweenTitleAndGridInEveryLanguage) {
    TfrmChangeNumber* f = frmChangeNumber;
    for (int language : {1, 2, 3}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(Texts().LoadLanguage(language));
        f->ShowOccupied(5, 7);
        EXPECT_FALSE(f->lbOccupied->Caption().empty());
        EXPECT_GE(f->lbOccupied->Left(), 10);
        EXPECT_LE(f->lbOccupied->Right(), f->Width() - 10);
        EXPECT_GE(f->lbOccupied->Top(), f->lbChangeNumber->Bottom());
        EXPECT_LE(f->lbOccupied->Bottom(), f->pnN[0]->Top());
    }
}

TEST_F(AddressFormsTest, ClosingTheChangeFormLeavesItsScanRunning) {
    ConnectOnBus({FastDetector(kConnected), FastDetector(3), FastDetector(7, 10)});
    TfrmChangeNumber* f = frmChangeNumber;
    Click(main->working.lbNewNumber);

    Click(f->lbScan);
    EXPECT_TRUE(Session().Board().ScanBusy(core::ScanForm::Change));
    EXPECT_EQ(PictureName(f->imScan), "btInActive.jpg");
    EXPECT_EQ(f->lbScan->Font().Color(), kScanCaptionBusy);
    EXPECT_TRUE(f->cProgress->Visible());
    Click(f->imClose);
    EXPECT_FALSE(f->Visible());

    // Address 7 answers with a type the tool does not serve: still taken.
    ASSERT_TRUE(PumpUntil([this] { return Session().ChangeAddrState(7) == 1; }));
    const int progressSeen = f->cProgress->Progress();
    EXPECT_GE(progressSeen, 8);
    EXPECT_TRUE(Session().Board().ScanRequested(core::ScanForm::Change));

    Click(main->working.lbNewNumber);
    ExpectPanel(f, 3, kDark, 1);
    ExpectPanel(f, 7, kDark, 1);
    ExpectPanel(f, kConnected, kGreen, 2);
    EXPECT_TRUE(f->cProgress->Visible());
    EXPECT_GE(f->cProgress->Progress(), progressSeen);

    ASSERT_TRUE(PumpUntil([this] { return !Session().Board().ScanBusy(core::ScanForm::Change); }));
    EXPECT_EQ(f->cProgress->Progress(), 31);
    EXPECT_EQ(PictureName(f->imScan), "btActive.jpg");
    ExpectPanel(f, kConnected, kGreen, 2);
}

// ---- selection form ----

TEST_F(AddressFormsTest, SelectionIgnoresUnknownAndConnectedPanels) {
    ConnectOnBus({FastDetector(kConnected), FastDetector(4)});
    Session().SetSelectAddrState(4, 2);
    TfrmSelectDetector* f = frmSelectDetector;
    Click(main->working.lbSelect);

    EXPECT_TRUE(f->Visible());
    EXPECT_TRUE(TheProgram().openForms.select);
    ExpectMaskOver(true);
    ExpectPanel(f, kConnected, kGreen, 1);
    ExpectPanel(f, 4, kBlue, 2);
    ExpectPanel(f, 0, kLight, 0);

    Click(f->pnN[0]);
    Click(f->pnN[kConnected]);
    EXPECT_TRUE(f->Visible());
    EXPECT_TRUE(TheProgram().openForms.select);
    EXPECT_FALSE(TheProgram().selection.switchFromSelect);
    EXPECT_EQ(Session().Record()->Address(), kConnected);

    Click(f->imClose);
    EXPECT_FALSE(f->Visible());
    EXPECT_FALSE(TheProgram().openForms.select);
    ExpectMaskOver(false);
}

TEST_F(AddressFormsTest, ChoosingDuringTheScanConnectsAndEndsTheScan) {
    ConnectOnBus({FastDetector(kConnected), FastDetector(4), FastDetector(20)});
    TfrmSelectDetector* f = frmSelectDetector;
    Click(main->working.lbSelect);
    Click(f->imScan);
    EXPECT_TRUE(Session().Board().ScanBusy(core::ScanForm::Select));
    ASSERT_TRUE(PumpUntil([&] { return f->pnN[4]->Tag() == 2; }));
    ASSERT_TRUE(Session().Board().ScanRequested(core::ScanForm::Select))
        << "the scan must still run when the choice is made";
    // The scan probes the connected detector too, but never re-marks it.
    ExpectPanel(f, kConnected, kGreen, 1);

    line->ClearLog();
    Click(f->pnN[4]);

    EXPECT_TRUE(TheProgram().selection.switchFromSelect);
    EXPECT_EQ(TheProgram().selection.selectedAddress, 4);
    EXPECT_EQ(Session().Record()->Address(), 4);
    const std::vector<std::string> sent = Requests();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "4 3 21 90 90 90 90"), sent.end());
    EXPECT_EQ(ReadSetting("Address", "Number"), 4);
    ExpectCentredLogicNumber("4");

    EXPECT_FALSE(f->Visible());
    EXPECT_FALSE(TheProgram().openForms.select);
    ExpectMaskOver(false);
    EXPECT_FALSE(Session().Board().ScanRequested(core::ScanForm::Select));
    EXPECT_FALSE(Session().Board().ScanBusy(core::ScanForm::Select));
    EXPECT_FALSE(f->cProgress->Visible());
    EXPECT_EQ(f->cProgress->Progress(), 0);
    EXPECT_EQ(PictureName(f->imScan), "btActive.jpg");
    EXPECT_EQ(f->lbScan->Font().Color(), kScanCaption);
    EXPECT_EQ(Session().ScanAddress(), 0);
    EXPECT_EQ(f->pnN[4]->Cursor(), crHandPoint);
    EXPECT_EQ(f->pnN[4]->Cursor(), f->pnN[5]->Cursor());
    // The detector left behind is another one on the bus now.
    ExpectPanel(f, kConnected, kBlue, 2);
    EXPECT_EQ(Session().SelectAddrState(kConnected), 2);
    EXPECT_EQ(Session().ChangeAddrState(kConnected), 1);

    // The scan stays ended, and polling goes on at the new address.
    line->ClearLog();
    EXPECT_TRUE(PolledAt(4));
    const std::vector<SimLogEntry> log = line->Log();
    EXPECT_TRUE(std::none_of(log.begin(), log.end(),
                             [](const SimLogEntry& e) { return e.Command() == 5; }));
    ExpectPanel(f, 20, kLight, 0);

    Click(main->working.lbSelect);
    ExpectPanel(f, 4, kGreen, 1);
    ExpectPanel(f, kConnected, kBlue, 2);
}

TEST_F(AddressFormsTest, ASwitchTakesTheModelOfTheChosenDetector) {
    constexpr int kOther = 4;
    ConnectOnBus({FastDetector(kConnected, 7), FastDetector(kOther, 38)});
    ASSERT_EQ(main->working.lbStatus->Caption(), Texts().modelName(7));
    // A search saw a detector there; its type is not known here.
    Session().SetSelectAddrState(kOther, 2);
    std::vector<std::string> opened;
    SetShellOpenHandler([&](const std::string& target) { opened.push_back(target); });

    Click(main->working.lbSelect);
    line->ClearLog();
    Click(frmSelectDetector->pnN[kOther]);

    std::vector<std::string> toOther;
    for (const std::string& r : Requests())
        if (r.rfind("4 ", 0) == 0) toOther.push_back(r);
    ASSERT_GE(toOther.size(), 2u);
    EXPECT_EQ(toOther[0], "4 5") << "the switch identifies the chosen detector first";
    EXPECT_EQ(toOther[1], "4 3 34 0 128 0 0");
    EXPECT_EQ(Session().Record()->DeviceType(), 38);
    EXPECT_EQ(main->working.lbStatus->Caption(), "VEMRA-42/24");
    EXPECT_EQ(main->working.imTres13->Left(), main->working.lbStatus->Right() + 10);
    EXPECT_EQ(main->working.lbPercent13->Left(), main->working.lbSens13->Right() + 10);

    main->imOptionsClick();
    Click(frmOptions->lbPasport);
    EXPECT_EQ(opened, std::vector<std::string>{"Pasport/42(24).pdf"});
    Click(frmOptions->imClose);
    SetShellOpenHandler(nullptr);
}

// An adapter pulled and plugged back in after a switch: the error timer reopens the port and the
// chosen detector is polled again, as it is without a switch.
TEST_F(AddressFormsTest, AfterASwitchAnUnpluggedAdapterIsReopenedAndTheChosenDetectorPolled) {
    constexpr int kOther = 4;
    ConnectOnBus({FastDetector(kConnected), FastDetector(kOther)});
    Session().SetSelectAddrState(kOther, 2);
    Click(main->working.lbSelect);
    Click(frmSelectDetector->pnN[kOther]);
    ASSERT_EQ(Session().Record()->Address(), kOther);
    ASSERT_TRUE(TheProgram().selection.switchFromSelect);
    ASSERT_TRUE(line->Unplug());
    ASSERT_TRUE(PumpUntil([&] { return !Session().Line().Port().IsOpen(); }));
    std::string error;
    ASSERT_TRUE(line->Replug(&error)) << error;
    line->ClearLog();
    ASSERT_TRUE(PolledAt(kOther)) << "no request reached the chosen detector after the replug";
    EXPECT_TRUE(Session().Line().Port().IsOpen());
    EXPECT_EQ(Poller().Running(), 1);
    ASSERT_TRUE(
        PumpUntil([&] { return main->working.lbState->Caption() == Texts().LangLine(79); }));
}

// The move question names both numbers in the user's language, its buttons say what they do,
// and Cancel sends nothing: no identification, no address command, the form stays open.
TEST_F(AddressFormsTest, TheMoveQuestionIsWordedInEachLanguageAndCancelSendsNothing) {
    ConnectOnBus({FastDetector(kConnected)});
    struct Language {
        int code;
        const char* title;
        const char* text;
        const char* action;
        const char* keep;
    };
    for (Language l :
         {Language{1, "Confirmation", "Move detector 1 to number 5?", "Move", "Cancel"},
          Language{2, "Bestätigung", "Melder 1 auf Nummer 5 umstellen?", "Umstellen", "Abbrechen"},
          Language{3, "Confirmation", "Déplacer le détecteur 1 vers le numéro 5 ?", "Déplacer",
                   "Annuler"}}) {
        SCOPED_TRACE(l.code);
        ASSERT_TRUE(Texts().LoadLanguage(l.code));
        choices.clear();
        answer = mrNo;
        Click(main->working.lbNewNumber);
        line->ClearLog();
        Click(frmChangeNumber->pnN[5]);
        ASSERT_EQ(choices.size(), 1u);
        EXPECT_EQ(choices[0].caption, l.title);
        EXPECT_EQ(choices[0].text, l.text);
        EXPECT_EQ(choices[0].doWord, l.action);
        EXPECT_EQ(choices[0].keepWord, l.keep);
        EXPECT_TRUE(frmChangeNumber->Visible());
        EXPECT_EQ(Session().Record()->Address(), kConnected);
        const std::vector<SimLogEntry> log = line->Log();
        EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const SimLogEntry& e) {
            return e.Command() == 0 || e.Address() == 5;
        })) << "Cancel sent something";
        Click(frmChangeNumber->imClose);
    }
    EXPECT_EQ(ReadSetting("Address", "Number"), 0);
}

} // namespace
