// The manual search panel against the simulated bus: inputs, Find's outcomes, Next and Back.
#include "HolderProcess.h"
#include "support/UiBusFixture.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace ui;

namespace {

// Drives the manual search panel of the real main window against simulated detectors and checks
// what the user sees, what goes over the wire and what state is left. A test starts its bus lines
// first where it needs them, then opens the panel, so that the port list is built from the map as
// it stands. Find takes the typed COM port and logic number through input check, port opening, one
// question to the detector and the type check, and each way out has its own text and label. A
// supported detector leaves the port open and unlocks Next, which starts the polling; the failures
// leave the port closed and the panel editable. The tests share the fixture's window, session,
// request log and error list.
constexpr TColor kRed = 3224008;
constexpr TColor kGreen = 29952;
constexpr TColor kDesignTextColour = 3223857;

class ManualSearchTest : public UiBusTest {
protected:
    // The stored logic number 45 lies outside 0 to 31 on purpose: it shows that the panel displays
    // it unchanged, and later that Next writes the new number to the file while the in-memory copy
    // still reads 45.
    std::string InitialSettings() const override {
        return "[Lang]\nType=1\n[COM]\nNumber=3\n[Address]\nNumber=45\n";
    }
};

TEST_F(ManualSearchTest, PreparationOffersTheMapsPortsAndTheStoredValues) {
    StartBus({Detector(1)}, 3);
    StartBus({Detector(1)}, 12);
    OpenManualPanel();
    // An ASSERT, because the next lines index into the list. The expected order is numeric: sorted
    // as text, "12" would come before "3".
    ASSERT_EQ(main->manual.cbManualCOMPort->Items().Count(), 2);
    EXPECT_EQ(main->manual.cbManualCOMPort->Items()[0], "3");
    EXPECT_EQ(main->manual.cbManualCOMPort->Items()[1], "12");
    EXPECT_EQ(main->manual.cbManualCOMPort->Text(), "3");
    // A stored 45 shows as it is; Find says which numbers there are.
    EXPECT_EQ(main->manual.edManualLogicNumber->Text(), "45");
    EXPECT_EQ(main->comPortList, (std::vector<std::string>{"COM3", "COM12"}));
    EXPECT_FALSE(main->manual.lbManualDetectSensor->Visible());
    EXPECT_FALSE(main->manual.lbManualFound->Visible());
    EXPECT_FALSE(main->manual.imManualNext->Enabled());
    EXPECT_FALSE(main->manual.imSetupWizzard->Enabled());
    // A disabled button shows its state in three places that must agree: the Enabled flag, the
    // inactive picture and the greyed caption colour.
    EXPECT_EQ(PictureName(main->manual.imManualNext), "btInActive.jpg");
    EXPECT_EQ(main->manual.lbSetupWizzard->Font().Color(), 13355464);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ManualSearchTest, TheLogicNumberEditKeepsANumberFrom0To31) {
    OpenManualPanel();
    TEdit* ed = main->manual.edManualLogicNumber;
    // An emptied edit turns into "0" with that one character selected, so the next digit typed
    // replaces it: typing 7 gives "7", not "07".
    ed->SetText("");
    EXPECT_EQ(ed->Text(), "0");
    EXPECT_EQ(ed->SelLength(), 1);
    // Out of range stays as typed, never silently another number.
    ed->SetText("45");
    EXPECT_EQ(ed->Text(), "45");
    ed->SetText("7");
    EXPECT_EQ(ed->Text(), "7");

    // `in` is the key pressed and `out` what the handler must leave of it; 0 means the key is
    // discarded.
    struct Key {
        char32_t in;
        char32_t out;
    };
    // Digits and backspace (8) pass. The minus sign and the space are dropped, so a negative
    // number can only arrive by pasting or by SetText.
    for (Key k :
         {Key{U'a', 0}, Key{U'-', 0}, Key{U' ', 0}, Key{U'5', U'5'}, Key{U'0', U'0'}, Key{8, 8}}) {
        // The handler changes the key through its argument, so it gets a variable of its own and
        // `k.in` stays intact for the failure message.
        char32_t key = k.in;
        ed->OnKeyPress(key);
        EXPECT_EQ(key, k.out) << static_cast<int>(k.in);
    }
    // A key through the real widget: letters never reach the text.
    main->Show();
    ed->SetFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    // sendEvent delivers the key before it returns, so the text can be checked on the next line
    // without pumping events.
    QCoreApplication::sendEvent(ed->Widget(), &press);
    EXPECT_EQ(ed->Text(), "7");
    EXPECT_TRUE(errors.empty());
}

// The focus timer needs two things in order: a key press, which sets `logicNumberTyped`, and then
// a change of the text. Either one alone leaves the timer off.
TEST_F(ManualSearchTest, AfterAKeyAChangeMovesTheFocusOutOfTheEditOnce) {
    OpenManualPanel();
    main->Show();
    main->SetFocus();
    QApplication::processEvents();
    TEdit* ed = main->manual.edManualLogicNumber;
    ed->SetFocus();

    ed->SetText("4");
    EXPECT_FALSE(main->manual.TimerChangeNumber->Enabled()) << "no key pressed yet";
    char32_t letter = U'q';
    ed->OnKeyPress(letter); // discarded, but it counts
    EXPECT_TRUE(main->manualSearch.logicNumberTyped);
    EXPECT_FALSE(main->manual.TimerChangeNumber->Enabled());
    ed->SetText("5");
    EXPECT_TRUE(main->manual.TimerChangeNumber->Enabled());

    QElapsedTimer clock;
    clock.start();
    // The timer must switch itself off when it fires, which is what ends this wait; a timer that
    // kept running would take the focus again and again.
    ASSERT_TRUE(PumpUntil([&] { return !main->manual.TimerChangeNumber->Enabled(); }, 5000));
    EXPECT_GE(clock.elapsed(), 1300);
    EXPECT_TRUE(main->manual.btFocus->Focused());

    // Once the user has left the search the timer no longer moves the focus.
    ed->SetFocus();
    main->progress.searchDone = true;
    // The handler is called directly rather than waited for, so the check depends on `searchDone`
    // alone and not on timing.
    main->manual.TimerChangeNumber->OnTimer();
    EXPECT_TRUE(ed->Focused());

    // Closing the drop-down list moves the focus at once.
    main->progress.searchDone = false;
    // The edit still has the focus from the check above, so finding it on `btFocus` afterwards is
    // the work of OnCloseUp.
    main->manual.cbManualCOMPort->OnCloseUp();
    EXPECT_TRUE(main->manual.btFocus->Focused());
}

TEST_F(ManualSearchTest, EveryFailureIsShownUnderFindAndLeavesThePortClosed) {
    StartBus({Detector(1, 7), Detector(2, 10)});
    OpenManualPanel();
    struct Case {
        const char* com;
        const char* address;
        int line;
        bool found; // lbManualFound rather than lbManualDetectSensor
        std::vector<std::string> requests;
    };
    // The cases go one stage deeper each time: COM 0 is turned down, COM 9 cannot be opened,
    // address 5 is asked but nobody answers, and address 2 answers with the unsupported type 10.
    // In "5 5" the address comes first, then the command. No speed is stored here, so a silent
    // address is asked once.
    const Case cases[] = {
        {"0", "1", 14, false, {}},
        {"9", "1", 64, false, {}}, // not in the map: cannot be opened
        {"3", "5", 65, false, {"5 5"}},
        {"3", "2", 66, true, {"2 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("COM ") + c.com + " address " + c.address);
        const int a = std::stoi(c.address);
        // Both states start at 2, the value a successful Find leaves, so that the 0 expected later
        // proves a reset and not merely an untouched default.
        Session().SetSelectAddrState(a, 2);
        Session().SetChangeAddrState(a, 2);
        // All cases run on one panel and one line; without this the requests of earlier cases
        // would count for this one.
        line->ClearLog();
        const core::KELDSENSOR* before = Session().Record();

        Find(c.com, c.address);

        EXPECT_NE(Session().Record(), before) << "every Find makes a new record";
        EXPECT_EQ(Requests(), c.requests);
        EXPECT_FALSE(Session().Line().Port().IsOpen());
        // One label at a time may speak. The other must be hidden and also emptied, or the text of
        // the previous case would remain in it.
        TLabel* shown = c.found ? main->manual.lbManualFound : main->manual.lbManualDetectSensor;
        TLabel* hidden = c.found ? main->manual.lbManualDetectSensor : main->manual.lbManualFound;
        EXPECT_TRUE(shown->Visible());
        EXPECT_FALSE(hidden->Visible());
        EXPECT_EQ(hidden->Caption(), "");
        EXPECT_EQ(shown->Left(), main->manual.imFind->Left());
        if (c.found) {
            // An unsupported detector is still a detector found, so the text has two parts and the
            // normal colour instead of red, and the record keeps the type that was read.
            EXPECT_EQ(shown->Caption(), Line(63) + Line(25) + "\n\r" + Line(66));
            EXPECT_EQ(shown->Font().Color(), kDesignTextColour);
            EXPECT_EQ(Session().Record()->DeviceType(), 10);
        } else {
            EXPECT_EQ(shown->Caption(), Line(c.line));
            EXPECT_EQ(shown->Font().Color(), kRed);
        }
        // Texts 14 and 64 come up before any detector is asked, so the address states are checked
        // just for the two outcomes that got as far as a request.
        if (c.line >= 65) {
            EXPECT_EQ(Session().SelectAddrState(a), 0);
            EXPECT_EQ(Session().ChangeAddrState(a), 0);
        }
        // Everything stays editable for the next try.
        EXPECT_TRUE(main->manual.imFind->Enabled());
        EXPECT_TRUE(main->manual.imManualBack->Enabled());
        EXPECT_TRUE(main->manual.edManualLogicNumber->Enabled());
        EXPECT_TRUE(main->manual.cbManualCOMPort->Enabled());
        EXPECT_FALSE(main->manual.imManualNext->Enabled());
        EXPECT_FALSE(main->manual.imSetupWizzard->Enabled());
    }
    EXPECT_EQ(Session().Line().Settings().baudCode, 0);
    EXPECT_EQ(Session().Line().Settings().timeoutMs, 600);
    EXPECT_TRUE(errors.empty());
}

// The second line under "cannot be opened" says why and what to do: no permission (with the
// group to join where there is one), in use by another program (named, with its process id), and
// a vanished adapter.
TEST_F(ManualSearchTest, APortThatDoesNotOpenSaysWhyAndWhatToDo) {
    StartBus({Detector(1, 7)});
    OpenManualPanel();
    // The map entry is a link. The message names the device behind it, and the mode and owner
    // changes below are meant for that device too.
    const std::string device = fs::canonical(line->LinkPath()).string();
    const std::string where = "COM3 (" + device + ")";
    // As the superuser the test opens as "nobody" (who may read the folders on the way, as a
    // user's own map folder is readable to that user); as a user, a device of mode 0 is refused.
    const bool root = ::geteuid() == 0;
    // The folders get mode 0755, so the unprivileged user can pass through them and is refused by
    // the device itself, not on the way to it.
    if (root)
        for (const fs::path& folder : {fs::path(bus.MapDir()), Dir()})
            fs::permissions(folder,
                            fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    const auto findAs = [&](bool unprivileged) {
        if (unprivileged && root) {
            // Only the effective user changes. The process keeps root as its saved id, which is
            // what lets the second seteuid take the rights back after Find.
            ASSERT_EQ(::seteuid(65534), 0);
        }
        Find("3", "1");
        if (unprivileged && root) {
            ASSERT_EQ(::seteuid(0), 0);
        }
    };
    const auto expectReason = [&](const std::string& text) {
        EXPECT_TRUE(main->manual.lbManualDetectSensor->Visible());
        EXPECT_EQ(main->manual.lbManualDetectSensor->Caption(), Line(64));
        EXPECT_TRUE(main->manual.lbManualPortReason->Visible());
        EXPECT_EQ(main->manual.lbManualPortReason->Caption(), text);
        EXPECT_GT(main->manual.lbManualPortReason->Top(), main->manual.lbManualDetectSensor->Top());
        EXPECT_FALSE(Session().Line().Port().IsOpen());
        // The log is not cleared in this test, so the one Find that reaches the detector has to
        // stay last.
        EXPECT_TRUE(Requests().empty());
    };

    {
        SCOPED_TRACE("mode 0: no group would help");
        ASSERT_EQ(::chmod(device.c_str(), 0), 0);
        findAs(true);
        expectReason("No permission for " + where +
                     ": ask your administrator for access to this port.");
    }
    // Giving the device to another owner and group takes root, so this case is skipped for an
    // ordinary user.
    if (root) {
        SCOPED_TRACE("the dialout group may use it");
        ASSERT_EQ(::chown(device.c_str(), 0, 20), 0); // Debian's dialout
        ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
        findAs(true);
        expectReason("No permission for " + where +
                     ": add your user to the dialout group and log in again.");
    }
    // Gives the owner read and write access again. Otherwise an ordinary user would still be
    // refused for permission and never get to the "in use" answer.
    ASSERT_EQ(::chmod(device.c_str(), 0620), 0);
    {
        SCOPED_TRACE("in use");
        // The holder lives as long as this block; the last case relies on the device being free
        // again.
        HolderProcess holder(device);
        findAs(false);
        expectReason(where + " is in use by flock (process " + std::to_string(holder.Pid()) +
                     "): close that program and try again.");
    }
    {
        SCOPED_TRACE("a vanished adapter: its map entry points nowhere");
        fs::create_symlink("/dev/ttyUSB97", fs::path(bus.MapDir()) / "COM4");
        // COM4 joined the map after the panel was opened, so its number is entered as text and
        // Find must look at the map afresh.
        Find("4", "1");
        expectReason("COM4 is not present: plug the adapter in, or choose another port.");
    }
    {
        SCOPED_TRACE("the holder has gone");
        findAs(false);
        EXPECT_FALSE(main->manual.lbManualPortReason->Visible());
        EXPECT_TRUE(main->manual.lbManualFound->Visible());
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A wrong COM port or logic number is said under Find in the user's language, with the values
// there are; no conversion error reaches the user, and nothing is sent or opened.
TEST_F(ManualSearchTest, WrongInputIsSaidPlainlyInTheUsersLanguageAndChangesNothing) {
    StartBus({Detector(1)});
    OpenManualPanel();
    Find("0", "1"); // leaves the COM failure text standing
    ASSERT_EQ(main->manual.lbManualDetectSensor->Caption(), Line(14));
    // Input that is refused must leave this very record in place, unlike the failures in the test
    // above, which each make a new one.
    const core::KELDSENSOR* record = Session().Record();

    // Pasted into the edit: neither an error nor the focus timer.
    char32_t key = U'1';
    // Sets the "key pressed" flag first. Without it the timer would stay off anyway and the check
    // below would prove nothing.
    main->manual.edManualLogicNumber->OnKeyPress(key);
    main->manual.TimerChangeNumber->SetEnabled(false);
    main->manual.edManualLogicNumber->SetText("1x");
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(main->manual.TimerChangeNumber->Enabled());

    struct Language {
        int code;
        const char* badCom;
        const char* badNumber;
    };
    struct Case {
        const char* com;
        const char* address;
        bool comIsWrong;
    };
    // The messages are spelled out here instead of being read through the text table, so a wrong
    // or missing translation shows up.
    for (Language l : {Language{1, "COM port: enter a whole number from 1 to 100.",
                                "Logic number: enter a whole number from 0 to 31."},
                       Language{2, "COM-Port: bitte eine ganze Zahl von 1 bis 100 eingeben.",
                                "Logische Nummer: bitte eine ganze Zahl von 0 bis 31 eingeben."},
                       Language{3, "Port COM : saisissez un nombre entier de 1 à 100.",
                                "Numéro logique : saisissez un nombre entier de 0 à 31."}}) {
        ASSERT_TRUE(Texts().LoadLanguage(l.code));
        // Each case has one wrong field and one good one, so the message tells which check failed.
        // 101 and 32 lie just past the limits. "3a" and "1x" start with a valid number that a
        // lenient conversion such as std::stoi would accept as 3 and 1.
        for (Case c : {Case{"3a", "1", true}, Case{"", "1", true}, Case{"101", "1", true},
                       Case{"3", "1x", false}, Case{"3", "-4", false}, Case{"3", "32", false},
                       Case{"3", "45", false}}) {
            SCOPED_TRACE(std::to_string(l.code) + ": " + c.com + " / " + c.address);
            main->manual.cbManualCOMPort->SetText(c.com);
            main->manual.edManualLogicNumber->SetText(c.address);
            EXPECT_EQ(main->manual.edManualLogicNumber->Text(), c.address);
            Click(main->manual.imFind);
            // The streamed part is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(errors.empty()) << errors.front();
            EXPECT_EQ(Session().Record(), record);
            EXPECT_EQ(main->manual.lbManualDetectSensor->Caption(),
                      c.comIsWrong ? l.badCom : l.badNumber);
            EXPECT_TRUE(main->manual.lbManualDetectSensor->Visible());
            EXPECT_FALSE(Session().Line().Port().IsOpen());
        }
    }
    EXPECT_EQ(line->RequestCount(), 0u);
}

TEST_F(ManualSearchTest, ASupportedDetectorLocksThePanelAndNextConnectsToIt) {
    StartBus({Detector(1, 7)});
    OpenManualPanel();
    Find("3", "1");

    EXPECT_EQ(Requests(), (std::vector<std::string>{"1 5"}));
    EXPECT_TRUE(main->manual.lbManualFound->Visible());
    EXPECT_EQ(main->manual.lbManualFound->Caption(), Line(63) + Line(22));
    EXPECT_EQ(main->manual.lbManualFound->Font().Color(), kGreen);
    EXPECT_FALSE(main->manual.lbManualDetectSensor->Visible());
    // The element type is given because the controls are of different classes and a plain braced
    // list could not deduce a common one.
    for (TControl* c : std::initializer_list<TControl*>{
             main->manual.imFind, main->manual.imManualBack, main->manual.imManualBack2,
             main->manual.edManualLogicNumber, main->manual.cbManualCOMPort})
        EXPECT_FALSE(c->Enabled()) << c->Name();
    EXPECT_EQ(PictureName(main->manual.imFind), "btInActive.jpg");
    EXPECT_EQ(PictureName(main->manual.imManualBack), "btBackInactive.jpg");
    EXPECT_EQ(PictureName(main->manual.imManualBack2), "btInActive.jpg");
    EXPECT_EQ(main->manual.lbManualBack->Font().Color(), 13355464);
    EXPECT_TRUE(main->manual.imManualNext->Enabled());
    EXPECT_TRUE(main->manual.imSetupWizzard->Enabled());
    EXPECT_EQ(PictureName(main->manual.imManualNext), "btActive.jpg");
    EXPECT_EQ(PictureName(main->manual.imSetupWizzard), "btActiveGreen.jpg");
    EXPECT_EQ(main->manual.lbManualNext->Font().Color(), 3223857);
    EXPECT_EQ(Session().SelectAddrState(1), 2);
    EXPECT_EQ(Session().ChangeAddrState(1), 2);
    const core::KELDSENSOR* s = Session().Record();
    EXPECT_EQ(s->Address(), 1);
    EXPECT_EQ(s->DeviceType(), 7);
    EXPECT_EQ(s->OfflineLevel(), 127);
    for (const core::ZoneRecord& z : s->Zones())
        EXPECT_EQ(z.Level(), 255);
    // Unlike after a failure, the port stays open: Next goes on over the same connection.
    EXPECT_TRUE(Session().Line().Port().IsOpen());

    // The caption of a disabled Find still reaches its handler, which does nothing.
    Click(main->manual.lbManualFind);
    EXPECT_EQ(line->RequestCount(), 1u);

    // Set beforehand so that the false expected after Next shows that Next cleared it.
    main->wizard.hintShown = true;
    Click(main->manual.lbManualNext);
    // The file and the in-memory copies part here: the file now has address 1, memory still 45.
    // The COM number is 3 in both, so the address is what tells them apart.
    EXPECT_EQ(ReadSetting("COM", "Number"), 3);
    EXPECT_EQ(ReadSetting("Address", "Number"), 1);
    EXPECT_EQ(Settings().ComNumber(), 3) << "the in-memory copies stay";
    EXPECT_EQ(Settings().LogicNumber(), 45);
    EXPECT_TRUE(main->progress.searchDone);
    EXPECT_FALSE(main->wizard.hintShown);
    for (TImage* i : {main->imBackground, main->searchType.imAuto, main->searchType.imManual,
                      main->searchType.imDoNotAsk})
        EXPECT_TRUE(i->Empty()) << i->Name();
    EXPECT_TRUE(main->working.pnGeneral->Visible());
    EXPECT_FALSE(main->manual.pnManualSearch->Visible());
    EXPECT_TRUE(main->progress.connectDone);
    EXPECT_NE(Poller().Thread(), nullptr);
    // Thirteen is the length of the list below: the one request from Find and the first twelve
    // after connecting.
    ASSERT_TRUE(PumpUntil([&] { return line->RequestCount() >= 13; }));
    const std::vector<std::string> expected = {"1 5",
                                               "1 3 34 0 128 0 0",
                                               "1 3 21 90 90 90 90",
                                               "1 3 22 90 90 90 90",
                                               "1 3 23 90 90 90 90",
                                               "1 2 33 0 0 0 0",
                                               "1 2 26 0 0 0 0",
                                               "1 2 27 0 0 0 0",
                                               "1 2 28 0 0 0 0",
                                               "1 4",
                                               "1 2 16 0 0 0 0",
                                               "1 2 17 0 0 0 0",
                                               "1 2 18 0 0 0 0"};
    std::vector<std::string> requests = Requests();
    // Polling goes on while the test runs, so the log may already be longer. The wait above
    // guarantees at least 13 entries, so this only cuts and never pads with empty strings.
    requests.resize(expected.size());
    EXPECT_EQ(requests, expected);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ManualSearchTest, BackReturnsToTheChoiceOnlyWhileEnabled) {
    OpenManualPanel();
    Click(main->manual.imManualBack2);
    EXPECT_FALSE(main->manual.pnManualSearch->Visible());
    EXPECT_TRUE(main->searchType.pnSearchType->Visible());

    // The manual choice made earlier still holds, so Next leads back to the manual panel.
    Click(main->searchType.lbNext);
    // Only the picture is disabled. The click on its caption still arrives, so the handler itself
    // has to check whether Back is enabled.
    main->manual.imManualBack->SetEnabled(false);
    Click(main->manual.lbManualBack);
    EXPECT_TRUE(main->manual.pnManualSearch->Visible());
    EXPECT_FALSE(main->searchType.pnSearchType->Visible());
}

} // namespace
