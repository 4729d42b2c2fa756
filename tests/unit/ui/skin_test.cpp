// Skinned buttons: pictures for hover, press, release and leave, guards, enable and disable.
#include "support/UiFixture.h"

#include "ui/shell/Skin.h"

#include <functional>

using namespace ui;

namespace {

// Sends pointer events to skinned buttons and reads back the names of the pictures they show. A
// table holds, for each case, the control to act on, the one or two pictures it drives and the
// file expected after enter, press, release and leave. Other tests cover what blocks a change,
// such as a disabled button, a running scan or an open wizard panel, and the order of click and
// release. The last group deletes image files and checks that the loss is reported while the rest
// of the window goes on working.
struct SkinCase {
    const char* name;
    // The control the pointer acts on and the pictures it should change.
    std::function<TControl*(TfrmMain&)> target;
    // The controls are looked up through functions of the form, so the table itself holds no
    // pointers and the same row could serve another window.
    std::function<TImage*(TfrmMain&)> first;
    std::function<TImage*(TfrmMain&)> second; // may be empty
    // Index 0 is the file for the first picture and index 1 the one for the second. A row with one
    // picture gives one name; the other pointer is then null and must not be read.
    const char* enter[2];
    const char* down[2];
    const char* up[2];
    const char* leave[2];
};

class SkinTest : public UiTest {};

TEST_F(SkinTest, MouseStatesLoadTheFamilyPicturesThroughPictureAndCaption) {
    // The order of the names follows the pictures, so Next has its wide picture first and Back has
    // it second. The wizard's Next button shows its active picture on release, where the other
    // rows go back to the hover picture.
    const SkinCase cases[] = {
        {"imNext by its picture",
         [](TfrmMain& f) { return f.searchType.imNext; },
         [](TfrmMain& f) { return f.searchType.imNext; },
         [](TfrmMain& f) { return f.searchType.imNext2; },
         {"btFocus.jpg", "btNext2.jpg"},
         {"btClicked.jpg", "btNext3.jpg"},
         {"btFocus.jpg", "btNext2.jpg"},
         {"btActive.jpg", "btNext1.jpg"}},
        {"imNext by its caption",
         [](TfrmMain& f) { return f.searchType.lbNext; },
         [](TfrmMain& f) { return f.searchType.imNext; },
         [](TfrmMain& f) { return f.searchType.imNext2; },
         {"btFocus.jpg", "btNext2.jpg"},
         {"btClicked.jpg", "btNext3.jpg"},
         {"btFocus.jpg", "btNext2.jpg"},
         {"btActive.jpg", "btNext1.jpg"}},
        {"imManualBack by its caption",
         [](TfrmMain& f) { return f.manual.lbManualBack; },
         [](TfrmMain& f) { return f.manual.imManualBack; },
         [](TfrmMain& f) { return f.manual.imManualBack2; },
         {"btBack2.jpg", "btFocus.jpg"},
         {"btBack3.jpg", "btClicked.jpg"},
         {"btBack2.jpg", "btFocus.jpg"},
         {"btBack1.jpg", "btActive.jpg"}},
        {"imAutoBack2 by its second picture",
         [](TfrmMain& f) { return f.autoSearchScreen.imAutoBack2; },
         [](TfrmMain& f) { return f.autoSearchScreen.imAutoBack; },
         [](TfrmMain& f) { return f.autoSearchScreen.imAutoBack2; },
         {"btBack2.jpg", "btFocus.jpg"},
         {"btBack3.jpg", "btClicked.jpg"},
         {"btBack2.jpg", "btFocus.jpg"},
         {"btBack1.jpg", "btActive.jpg"}},
        {"imSetupWizzard by its caption",
         [](TfrmMain& f) { return f.manual.lbSetupWizzard; },
         [](TfrmMain& f) { return f.manual.imSetupWizzard; },
         {},
         {"btFocus.jpg"},
         {"btClicked.jpg"},
         {"btFocus.jpg"},
         {"btActiveGreen.jpg"}},
        {"imAutoSetupWizzard by its picture",
         [](TfrmMain& f) { return f.autoSearchScreen.imAutoSetupWizzard; },
         [](TfrmMain& f) { return f.autoSearchScreen.imAutoSetupWizzard; },
         {},
         {"btFocus.jpg"},
         {"btClicked.jpg"},
         {"btFocus.jpg"},
         {"btActiveGreen.jpg"}},
        {"imFind by its caption",
         [](TfrmMain& f) { return f.manual.lbManualFind; },
         [](TfrmMain& f) { return f.manual.imFind; },
         {},
         {"btFocus.jpg"},
         {"btClicked.jpg"},
         {"btFocus.jpg"},
         {"btActive.jpg"}},
        {"imSelect by its caption",
         [](TfrmMain& f) { return f.working.lbSelect; },
         [](TfrmMain& f) { return f.working.imSelect; },
         {},
         {"btFocus.jpg"},
         {"btClicked.jpg"},
         {"btFocus.jpg"},
         {"btActive.jpg"}},
        {"imDefault by its picture",
         [](TfrmMain& f) { return f.working.imDefault; },
         [](TfrmMain& f) { return f.working.imDefault; },
         {},
         {"btFocus.jpg"},
         {"btClicked.jpg"},
         {"btFocus.jpg"},
         {"btActive.jpg"}},
        {"imWizzardNext",
         [](TfrmMain& f) { return f.wizardScreen.imWizzardNext; },
         [](TfrmMain& f) { return f.wizardScreen.imWizzardNext; },
         {},
         {"btWizzardNextFocus.jpg"},
         {"btWizzardNextClicked.jpg"},
         {"btWizzardNextActive.jpg"},
         {"btWizzardNextActive.jpg"}},
        {"imWizzardBack",
         [](TfrmMain& f) { return f.wizardScreen.imWizzardBack; },
         [](TfrmMain& f) { return f.wizardScreen.imWizzardBack; },
         {},
         {"btWizzardBackFocus.jpg"},
         {"btWizzardBackClicked.jpg"},
         {"btWizzardBackFocus.jpg"},
         {"btWizzardBackActive.jpg"}},
        {"imWizzardInfo",
         [](TfrmMain& f) { return f.wizardScreen.imWizzardInfo; },
         [](TfrmMain& f) { return f.wizardScreen.imWizzardInfo; },
         {},
         {"btWizzardInfoFocus.jpg"},
         {"btWizzardInfoClicked.jpg"},
         {"btWizzardInfoFocus.jpg"},
         {"btWizzardInfoActive.jpg"}},
    };
    for (const SkinCase& c : cases) {
        SCOPED_TRACE(c.name);
        TControl* target = c.target(*main);
        TImage* first = c.first(*main);
        // An empty std::function throws when it is called, so it is tested first. The null pointer
        // then tells the checks below to leave out the second name.
        TImage* second = c.second ? c.second(*main) : nullptr;
        // Taking the array by reference keeps its length of two in the type. The trace adds the
        // step to the case name, so a failure tells which event went wrong.
        auto expect = [&](const char* const(&pictures)[2], const char* step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(PictureName(first), pictures[0]);
            if (second) {
                EXPECT_EQ(PictureName(second), pictures[1]);
            }
        };
        // The four events build on each other and must stay in this order: the release comes while
        // the pointer is still over the button, and the leave puts back the resting picture for
        // the next row, which may use the same button.
        Enter(target);
        expect(c.enter, "enter");
        Press(target, Qt::RightButton); // any button presses, only the left one clicks
        expect(c.down, "down");
        Release(target, Qt::RightButton);
        expect(c.up, "up");
        Leave(target);
        expect(c.leave, "leave");
    }
    // A picture that cannot be loaded is reported in this list, so an empty list shows that the
    // files asked for were found.
    EXPECT_TRUE(errors.empty());
}

TEST_F(SkinTest, SecondaryFormButtons) {
    for (auto [form, skin] : {std::pair<TForm*, SkinButton*>{frmOptions, &frmOptions->Skin()},
                              {frmSelectDetector, &frmSelectDetector->Skin("imClose")},
                              {frmChangeNumber, &frmChangeNumber->Skin("imClose")}}) {
        SCOPED_TRACE(form->Name());
        TImage* close = skin->Row().first;
        close->SetEnabled(false); // the close buttons are unguarded: the handlers still act
        // The handler is called directly because the disabled picture would not pass the event on.
        // This separates a guard in the handler, which these buttons do not have, from the
        // widget's own refusal of events.
        skin->MouseEnter();
        EXPECT_EQ(PictureName(close), "btClose1.jpg");
        Leave(close); // a disabled picture gets no events at all
        EXPECT_EQ(PictureName(close), "btClose1.jpg");
        close->SetEnabled(true);
        Leave(close);
        EXPECT_EQ(PictureName(close), "btClose2.jpg");
        // The pointer enters again so that btClose1.jpg is showing before the press. Without that
        // the picture would already be btClose2.jpg and the check would not prove that the press
        // changed it.
        Enter(close);
        Press(close);
        EXPECT_EQ(PictureName(close), "btClose2.jpg");
    }

    // The scan button is guarded by its form's scan-busy flag; the caption acts like the picture.
    TfrmChangeNumber& change = *frmChangeNumber;
    Enter(change.lbScan);
    EXPECT_EQ(PictureName(change.imScan), "btFocus.jpg");
    Leave(change.lbScan);
    // Posting the scan makes the form busy. The inactive picture is then loaded by hand, so that a
    // handler which ignored the flag would be seen to replace it.
    Session().Board().PostScan(core::ScanForm::Change);
    LoadSkinPicture(change.imScan, "btInActive.jpg");
    Enter(change.lbScan);
    Press(change.imScan);
    EXPECT_EQ(PictureName(change.imScan), "btInActive.jpg");
    // The posted scan is taken back and the busy flag cleared as two separate steps, so the Change
    // form is idle before the Select form is tried.
    Session().Board().DropScan(core::ScanForm::Change);
    Session().Board().ClearScanBusy(core::ScanForm::Change);
    Enter(frmSelectDetector->lbScan); // the other form's flag is its own
    // The scan is posted between enter and leave this time. The leave is ignored as well, so the
    // hover picture stays, which shows that the guard covers more than the start of a hover.
    Session().Board().PostScan(core::ScanForm::Select);
    Leave(frmSelectDetector->lbScan);
    EXPECT_EQ(PictureName(frmSelectDetector->imScan), "btFocus.jpg");
}

TEST_F(SkinTest, DisabledGuardedButtonsIgnoreThePointerUnguardedOnesDoNot) {
    SkinButton& find = main->Skin("imFind");
    find.Disable();
    EXPECT_EQ(PictureName(main->manual.imFind), "btInActive.jpg");
    EXPECT_EQ(main->manual.lbManualFind->Font().Color(), kTextDisabled);
    EXPECT_FALSE(main->manual.imFind->Enabled());
    // The caption stays enabled and still receives the pointer. The button is kept still by the
    // handler's check of the picture's state, not by the caption refusing events.
    EXPECT_TRUE(main->manual.lbManualFind->Enabled());
    Enter(main->manual.lbManualFind);
    Press(main->manual.lbManualFind);
    Release(main->manual.lbManualFind);
    Leave(main->manual.lbManualFind);
    EXPECT_EQ(PictureName(main->manual.imFind), "btInActive.jpg");

    find.Enable();
    EXPECT_EQ(PictureName(main->manual.imFind), "btActive.jpg");
    EXPECT_EQ(main->manual.lbManualFind->Font().Color(), kText);
    EXPECT_TRUE(main->manual.imFind->Enabled());
    // Enabling must bring back the reaction to events as well as the looks, so one more event is
    // sent after the colours and the picture have been checked.
    Enter(main->manual.lbManualFind);
    EXPECT_EQ(PictureName(main->manual.imFind), "btFocus.jpg");

    // Back disabled: both pictures take their disabled looks; the second picture's events are
    // guarded by the first picture's state.
    main->Skin("imManualBack").Disable();
    EXPECT_EQ(PictureName(main->manual.imManualBack), "btBackInactive.jpg");
    EXPECT_EQ(PictureName(main->manual.imManualBack2), "btInActive.jpg");
    // A disabled picture gets no events, so this one is enabled to let the event reach the
    // handler. Otherwise the picture would stay the same without the guard having been tried.
    main->manual.imManualBack2->SetEnabled(true);
    Enter(main->manual.imManualBack2);
    EXPECT_EQ(PictureName(main->manual.imManualBack2), "btInActive.jpg");

    // Editing buttons use the wizard's locked look.
    main->Skin("imCancel").Disable();
    EXPECT_EQ(PictureName(main->working.imCancel), "btWizzard.jpg");
    EXPECT_EQ(main->working.lbCancel->Font().Color(), kTextWizardLocked);
    Enter(main->working.lbCancel);
    EXPECT_EQ(PictureName(main->working.imCancel), "btWizzard.jpg");

    // Unguarded: the caption of a disabled picture still swaps it.
    main->working.imSelect->SetEnabled(false);
    main->searchType.imNext->SetEnabled(false);
    // The events go through the captions because the pictures themselves are disabled. These two
    // handlers do not look at the picture's state, unlike those of Find, Back and Cancel above.
    Enter(main->working.lbSelect);
    Enter(main->searchType.lbNext);
    EXPECT_EQ(PictureName(main->working.imSelect), "btFocus.jpg");
    EXPECT_EQ(PictureName(main->searchType.imNext), "btFocus.jpg");

    // The info button reacts only while the wizard's text panel is hidden.
    main->wizardScreen.pnWizzard->Show();
    Enter(main->wizardScreen.imWizzardInfo);
    EXPECT_EQ(PictureName(main->wizardScreen.imWizzardInfo), "btWizzardInfoActive.jpg");
    main->wizardScreen.pnWizzard->Hide();
    // The same event is repeated with only the panel's visibility changed, so the panel must be
    // what held the picture at its active look before.
    Enter(main->wizardScreen.imWizzardInfo);
    EXPECT_EQ(PictureName(main->wizardScreen.imWizzardInfo), "btWizzardInfoFocus.jpg");
}

TEST_F(SkinTest, ClickRunsBeforeTheMouseUpOfTheSamePress) {
    std::string atClick;
    // Replaces the action's own handler, so the click records a picture name and does not start a
    // search. It refers to a local string and therefore must not run after this test has returned.
    main->searchType.actSearchType->OnExecute = [&] {
        atClick = PictureName(main->searchType.imNext);
    };
    Enter(main->searchType.lbNext);
    Click(main->searchType.lbNext);
    // While the action runs the button still shows its pressed picture; the release changes it to
    // the hover picture afterwards. An action that loads its own picture would have it replaced by
    // that release.
    EXPECT_EQ(atClick, "btClicked.jpg");
    EXPECT_EQ(PictureName(main->searchType.imNext), "btFocus.jpg");
    // The extra click target shares the click, without pictures of its own.
    atClick.clear();
    main->searchType.imCircle2->Show();
    Click(main->searchType.imCircle2);
    // Next was left with its hover picture by the first click. Seeing that name here, and not
    // btClicked.jpg, shows that pressing the circle did not touch it; the string was cleared so
    // that an old value could not pass.
    EXPECT_EQ(atClick, "btFocus.jpg");
}

class MissingPictureTest : public UiTest {
protected:
    // Gives the test image files in its own folder, so deleting one does not affect the files
    // other tests load.
    bool CopyImages() const override { return true; }
};

TEST_F(MissingPictureTest, IsReportedAndTheButtonKeepsItsPicture) {
    ASSERT_TRUE(errors.empty());
    fs::remove(Dir() / "image" / "btFocus.jpg");
    Enter(main->searchType.lbNext);
    // One error is expected although the button has two pictures, since only the first one's file
    // is gone. This is an assertion that stops the test because the next line reads errors[0].
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("btFocus.jpg"), std::string::npos) << errors[0];
    EXPECT_EQ(PictureName(main->searchType.imNext), "btActive.jpg");
    // The handler went on with the second picture, and later states still work.
    EXPECT_EQ(PictureName(main->searchType.imNext2), "btNext2.jpg");
    // The pressed picture still has its file, so it loads normally and the error count stays at
    // one.
    Press(main->searchType.lbNext, Qt::RightButton);
    EXPECT_EQ(PictureName(main->searchType.imNext), "btClicked.jpg");
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(MissingPictureTest, AtStartTheWindowStillOpens) {
    // A second main window in a folder without the background picture.
    delete frmMain;
    // The old window is gone and the pointer is cleared before new forms are made. Until it is set
    // again below, the fixture's main still points to the deleted window and must not be used.
    frmMain = nullptr;
    errors.clear();
    // The file has to go before start-up, because the background is loaded while the forms are
    // being created. The error list was emptied first so that it holds the reports of this start
    // alone.
    fs::remove(Dir() / "image" / "background2.jpg");
    StartUpSetup(TheProgram());
    CreateForms(TheProgram());
    main = frmMain;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("background2.jpg"), std::string::npos);
    EXPECT_TRUE(main->imBackground->Empty());
    EXPECT_TRUE(main->searchType.pnSearchType->Visible());
    // An option picture that loaded correctly shows that start-up went on past the missing
    // background and did not merely leave an empty window open.
    EXPECT_EQ(PictureName(main->searchType.imAuto), "rbActive.png");
}

} // namespace
