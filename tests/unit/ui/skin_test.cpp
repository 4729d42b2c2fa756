// Skinned buttons: pictures for hover, press, release and leave, guards, enable and disable.
#include "support/UiFixture.h"

#include "ui/shell/Skin.h"

#include <functional>

namespace {

struct SkinCase {
    const char* name;
    // The control the pointer acts on and the pictures it should change.
    std::function<TControl*(TfrmMain&)> target;
    std::function<TImage*(TfrmMain&)> first;
    std::function<TImage*(TfrmMain&)> second; // may be empty
    const char* enter[2];
    const char* down[2];
    const char* up[2];
    const char* leave[2];
};

class SkinTest : public UiTest {};

TEST_F(SkinTest, MouseStatesLoadTheFamilyPicturesThroughPictureAndCaption) {
    const SkinCase cases[] = {
        {"imNext by its picture",
         [](TfrmMain& f) { return f.imNext; },
         [](TfrmMain& f) { return f.imNext; },
         [](TfrmMain& f) { return f.imNext2; },
         {"btFocus.jpg", "btNext2.jpg"},
         {"btClicked.jpg", "btNext3.jpg"},
         {"btFocus.jpg", "btNext2.jpg"},
         {"btActive.jpg", "btNext1.jpg"}},
        {"imNext by its caption",
         [](TfrmMain& f) { return f.lbNext; },
         [](TfrmMain& f) { return f.imNext; },
         [](TfrmMain& f) { return f.imNext2; },
         {"btFocus.jpg", "btNext2.jpg"},
         {"btClicked.jpg", "btNext3.jpg"},
         {"btFocus.jpg", "btNext2.jpg"},
         {"btActive.jpg", "btNext1.jpg"}},
        {"imManualBack by its caption",
         [](TfrmMain& f) { return f.lbManualBack; },
         [](TfrmMain& f) { return f.imManualBack; },
         [](TfrmMain& f) { return f.imManualBack2; },
         {"btBack2.jpg", "btFocus.jpg"},
         {"btBack3.jpg", "btClicked.jpg"},
         {"btBack2.jpg", "btFocus.jpg"},
         {"btBack1.jpg", "btActive.jpg"}},
        {"imAutoBack2 by its second picture",
         [](TfrmMain& f) { return f.imAutoBack2; },
         [](TfrmMain& f) { return f.imAutoBack; },
         [](TfrmMain& f) { return f.imAutoBack2; },
         {"btBack2.jpg", "btFocus.jpg"},
         {"btBack3.jpg", "btClicked.jpg"},
         {"btBack2.jpg", "btFocus.jpg"},
         {"btBack1.jpg", "btActive.jpg"}},
        {"imSetupWizzard by its caption",
         [](TfrmMain& f) { return f.lbSetupWizzard; },
         [](TfrmMain& f) { return f.imSetupWizzard; },
         {},
         {"btFocus.jpg"},
         {"btClicked.jpg"},
         {"btFocus.jpg"},
         {"btActiveGreen.jpg"}},
        {"imAutoSetupWizzard by its picture",
         [](TfrmMain& f) { return f.imAutoSetupWizzard; },
         [](TfrmMain& f) { return f.imAutoSetupWizzard; },
         {},
         {"btFocus.jpg"},
         {"btClicked.jpg"},
         {"btFocus.jpg"},
         {"btActiveGreen.jpg"}},
        {"imFind by its caption",
         [](TfrmMain& f) { return f.lbManualFind; },
         [](TfrmMain& f) { return f.imFind; },
         {},
         {"btFocus.jpg"},
         {"btClicked.jpg"},
         {"btFocus.jpg"},
         {"btActive.jpg"}},
        {"imSelect by its caption",
         [](TfrmMain& f) { return f.lbSelect; },
         [](TfrmMain& f) { return f.imSelect; },
         {},
         {"btFocus.jpg"},
         {"btClicked.jpg"},
         {"btFocus.jpg"},
         {"btActive.jpg"}},
        {"imDefault by its picture",
         [](TfrmMain& f) { return f.imDefault; },
         [](TfrmMain& f) { return f.imDefault; },
         {},
         {"btFocus.jpg"},
         {"btClicked.jpg"},
         {"btFocus.jpg"},
         {"btActive.jpg"}},
        {"imWizzardNext",
         [](TfrmMain& f) { return f.imWizzardNext; },
         [](TfrmMain& f) { return f.imWizzardNext; },
         {},
         {"btWizzardNextFocus.jpg"},
         {"btWizzardNextClicked.jpg"},
         {"btWizzardNextActive.jpg"},
         {"btWizzardNextActive.jpg"}},
        {"imWizzardBack",
         [](TfrmMain& f) { return f.imWizzardBack; },
         [](TfrmMain& f) { return f.imWizzardBack; },
         {},
         {"btWizzardBackFocus.jpg"},
         {"btWizzardBackClicked.jpg"},
         {"btWizzardBackFocus.jpg"},
         {"btWizzardBackActive.jpg"}},
        {"imWizzardInfo",
         [](TfrmMain& f) { return f.imWizzardInfo; },
         [](TfrmMain& f) { return f.imWizzardInfo; },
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
        TImage* second = c.second ? c.second(*main) : nullptr;
        auto expect = [&](const char* const(&pictures)[2], const char* step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(PictureName(first), pictures[0]);
            if (second) {
                EXPECT_EQ(PictureName(second), pictures[1]);
            }
        };
        Enter(target);
        expect(c.enter, "enter");
        Press(target, Qt::RightButton); // any button presses, only the left one clicks
        expect(c.down, "down");
        Release(target, Qt::RightButton);
        expect(c.up, "up");
        Leave(target);
        expect(c.leave, "leave");
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(SkinTest, SecondaryFormButtons) {
    for (auto [form, skin] : {std::pair<TForm*, SkinButton*>{frmOptions, &frmOptions->Skin()},
                              {frmSelectDetector, &frmSelectDetector->Skin("imClose")},
                              {frmChangeNumber, &frmChangeNumber->Skin("imClose")}}) {
        SCOPED_TRACE(form->Name());
        TImage* close = skin->Row().first;
        close->SetEnabled(false); // the close buttons are unguarded: the handlers still act
        skin->MouseEnter();
        EXPECT_EQ(PictureName(close), "btClose1.jpg");
        Leave(close); // a disabled picture gets no events at all
        EXPECT_EQ(PictureName(close), "btClose1.jpg");
        close->SetEnabled(true);
        Leave(close);
        EXPECT_EQ(PictureName(close), "btClose2.jpg");
        Enter(close);
        Press(close);
        EXPECT_EQ(PictureName(close), "btClose2.jpg");
    }

    // The scan button is guarded by its form's scan-busy flag; the caption acts like the picture.
    TfrmChangeNumber& change = *frmChangeNumber;
    Enter(change.lbScan);
    EXPECT_EQ(PictureName(change.imScan), "btFocus.jpg");
    Leave(change.lbScan);
    Session().Board().PostScan(core::ScanForm::Change);
    LoadSkinPicture(change.imScan, "btInActive.jpg");
    Enter(change.lbScan);
    Press(change.imScan);
    EXPECT_EQ(PictureName(change.imScan), "btInActive.jpg");
    Session().Board().DropScan(core::ScanForm::Change);
    Session().Board().ClearScanBusy(core::ScanForm::Change);
    Enter(frmSelectDetector->lbScan); // the other form's flag is its own
    Session().Board().PostScan(core::ScanForm::Select);
    Leave(frmSelectDetector->lbScan);
    EXPECT_EQ(PictureName(frmSelectDetector->imScan), "btFocus.jpg");
}

TEST_F(SkinTest, DisabledGuardedButtonsIgnoreThePointerUnguardedOnesDoNot) {
    SkinButton& find = main->Skin("imFind");
    find.Disable();
    EXPECT_EQ(PictureName(main->imFind), "btInActive.jpg");
    EXPECT_EQ(main->lbManualFind->Font().Color(), kTextDisabled);
    EXPECT_FALSE(main->imFind->Enabled());
    EXPECT_TRUE(main->lbManualFind->Enabled());
    Enter(main->lbManualFind);
    Press(main->lbManualFind);
    Release(main->lbManualFind);
    Leave(main->lbManualFind);
    EXPECT_EQ(PictureName(main->imFind), "btInActive.jpg");

    find.Enable();
    EXPECT_EQ(PictureName(main->imFind), "btActive.jpg");
    EXPECT_EQ(main->lbManualFind->Font().Color(), kText);
    EXPECT_TRUE(main->imFind->Enabled());
    Enter(main->lbManualFind);
    EXPECT_EQ(PictureName(main->imFind), "btFocus.jpg");

    // Back disabled: both pictures take their disabled looks; the second picture's events are
    // guarded by the first picture's state.
    main->Skin("imManualBack").Disable();
    EXPECT_EQ(PictureName(main->imManualBack), "btBackInactive.jpg");
    EXPECT_EQ(PictureName(main->imManualBack2), "btInActive.jpg");
    main->imManualBack2->SetEnabled(true);
    Enter(main->imManualBack2);
    EXPECT_EQ(PictureName(main->imManualBack2), "btInActive.jpg");

    // Editing buttons use the wizard's locked look.
    main->Skin("imCancel").Disable();
    EXPECT_EQ(PictureName(main->imCancel), "btWizzard.jpg");
    EXPECT_EQ(main->lbCancel->Font().Color(), kTextWizardLocked);
    Enter(main->lbCancel);
    EXPECT_EQ(PictureName(main->imCancel), "btWizzard.jpg");

    // Unguarded: the caption of a disabled picture still swaps it.
    main->imSelect->SetEnabled(false);
    main->imNext->SetEnabled(false);
    Enter(main->lbSelect);
    Enter(main->lbNext);
    EXPECT_EQ(PictureName(main->imSelect), "btFocus.jpg");
    EXPECT_EQ(PictureName(main->imNext), "btFocus.jpg");

    // The info button reacts only while the wizard's text panel is hidden.
    main->pnWizzard->Show();
    Enter(main->imWizzardInfo);
    EXPECT_EQ(PictureName(main->imWizzardInfo), "btWizzardInfoActive.jpg");
    main->pnWizzard->Hide();
    Enter(main->imWizzardInfo);
    EXPECT_EQ(PictureName(main->imWizzardInfo), "btWizzardInfoFocus.jpg");
}

TEST_F(SkinTest, ClickRunsBeforeTheMouseUpOfTheSamePress) {
    std::string atClick;
    main->actSearchType->OnExecute = [&] { atClick = PictureName(main->imNext); };
    Enter(main->lbNext);
    Click(main->lbNext);
    EXPECT_EQ(atClick, "btClicked.jpg");
    EXPECT_EQ(PictureName(main->imNext), "btFocus.jpg");
    // The extra click target shares the click, without pictures of its own.
    atClick.clear();
    main->imCircle2->Show();
    Click(main->imCircle2);
    EXPECT_EQ(atClick, "btFocus.jpg");
}

class MissingPictureTest : public UiTest {
protected:
    bool CopyImages() const override { return true; }
};

TEST_F(MissingPictureTest, IsReportedAndTheButtonKeepsItsPicture) {
    ASSERT_TRUE(errors.empty());
    fs::remove(Dir() / "image" / "btFocus.jpg");
    Enter(main->lbNext);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("btFocus.jpg"), std::string::npos) << errors[0];
    EXPECT_EQ(PictureName(main->imNext), "btActive.jpg");
    // The handler went on with the second picture, and later states still work.
    EXPECT_EQ(PictureName(main->imNext2), "btNext2.jpg");
    Press(main->lbNext, Qt::RightButton);
    EXPECT_EQ(PictureName(main->imNext), "btClicked.jpg");
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(MissingPictureTest, AtStartTheWindowStillOpens) {
    // A second main window in a folder without the background picture.
    delete frmMain;
    frmMain = nullptr;
    errors.clear();
    fs::remove(Dir() / "image" / "background2.jpg");
    StartUpSetup(TheProgram());
    CreateForms(TheProgram());
    main = frmMain;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("background2.jpg"), std::string::npos);
    EXPECT_TRUE(main->imBackground->Empty());
    EXPECT_TRUE(main->pnSearchType->Visible());
    EXPECT_EQ(PictureName(main->imAuto), "rbActive.png");
}

} // namespace
