// The forms from the keyboard: where the focus starts, focus pictures, Enter and Esc, the options
// dialog's lists, and the screen reader's tree of each screen.
#include "support/UiFixture.h"

#include "framework/Forms.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QTest>

using namespace ui;
using namespace framework;

namespace {

// Sends real key events to the main window and its dialogs, then compares focus, pictures and
// stored settings with what the screen should show. Key delivers to whatever holds the focus, so
// each step depends on where the one before left it; Focused reports that place by control name.
// The last test sends no keys: it reaches each screen through click handlers and panel switches,
// has Tree flatten the accessible nodes into strings, and checks those with InOrder and Contains.
// TearDown fails a test that leaves a message in errors.
class KeyboardUiTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The focus picture must stay hidden until a key is pressed, so the flag is put back
        // whatever ran before.
        SetKeyboardInUse(false);
        main->Show();
        // Qt has a focus widget only in an active window. Without this wait the first key could
        // find no target; a failure here skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    }
    void TearDown() override {
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(errors.empty()) << errors.front();
        UiTest::TearDown();
    }

    // A key as the keyboard sends it: to the widget with the focus, or the active window.
    static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget()
                                                      : QApplication::activeWindow();
        // A fatal check returns from Key alone; the calling test runs on with the failure
        // recorded.
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, modifiers);
    }
    // A tool window counts as active with its owner; wait for it to have the keyboard itself.
    static bool HasKeyboard(QWidget* form) {
        // Processes events while it waits and returns false on timeout, so callers assert on the
        // result before they send keys.
        return QTest::qWaitFor([form] { return QApplication::activeWindow() == form; });
    }
    // Gives a placeholder when nothing has the focus, so a failed comparison prints a readable
    // value.
    static std::string Focused() {
        TControl* c = FocusedControl();
        return c ? c->Name() : "(none)";
    }
};

TEST_F(KeyboardUiTest, TheFocusPictureShowsOnlyOnceAKeyIsUsedAndEnterPressesTheButton) {
    EXPECT_EQ(Focused(), "imNext");
    EXPECT_EQ(PictureName(main->searchType.imNext), "btActive.jpg") << "no key used yet";

    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), "imAuto") << "reading order goes round to the top of the panel";
    EXPECT_EQ(PictureName(main->searchType.imNext), "btActive.jpg");
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), "imNext");
    EXPECT_EQ(PictureName(main->searchType.imNext), "btFocus.jpg");
    EXPECT_EQ(PictureName(main->searchType.imNext2), "btNext2.jpg");

    // The pointer passing over and away leaves the focus picture; a mouse press ends it.
    Enter(main->searchType.imNext);
    Leave(main->searchType.imNext);
    EXPECT_EQ(PictureName(main->searchType.imNext), "btFocus.jpg");
    Press(main->searchType.pnSearchType);
    EXPECT_EQ(PictureName(main->searchType.imNext), "btActive.jpg");
    EXPECT_EQ(PictureName(main->searchType.imNext2), "btNext1.jpg");

    // The radio pair is one tab stop, the chosen picture; the arrow moves to the manual search
    // and Space there keeps it chosen. Enter on Next goes on, pressed picture while the key is
    // down.
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(Focused(), "imAuto");
    Key(Qt::Key_Down);
    ASSERT_EQ(Focused(), "imManual");
    Key(Qt::Key_Space);
    EXPECT_TRUE(Settings().SearchType());
    Key(Qt::Key_Up);
    EXPECT_EQ(Focused(), "imAuto");
    EXPECT_FALSE(Settings().SearchType()) << "the arrow keys choose within the radio group";
    Key(Qt::Key_Down);
    EXPECT_TRUE(Settings().SearchType());
    main->searchType.imNext->SetFocus();
    QTest::keyPress(main->searchType.imNext, Qt::Key_Return);
    EXPECT_EQ(PictureName(main->searchType.imNext), "btClicked.jpg");
    EXPECT_TRUE(main->searchType.pnSearchType->Visible());
    QTest::keyRelease(main->searchType.imNext, Qt::Key_Return);
    EXPECT_TRUE(main->manual.pnManualSearch->Visible());
    // The manual search starts where it is filled in; Tab twice reaches Find.
    EXPECT_EQ(Focused(), "cbManualCOMPort");
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), "imFind");
    EXPECT_EQ(PictureName(main->manual.imFind), "btFocus.jpg");
    EXPECT_EQ(ReadSetting("Search", "Type"), 1);

    // Esc is Back.
    Key(Qt::Key_Escape);
    EXPECT_TRUE(main->searchType.pnSearchType->Visible());
    EXPECT_EQ(Focused(), "imNext");
}

TEST_F(KeyboardUiTest, TheOptionsListsOpenChooseAndCloseFromTheKeyboard) {
    main->imOptionsClick();
    ASSERT_TRUE(HasKeyboard(frmOptions));
    EXPECT_EQ(Focused(), "lbSpeedCurrent");
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "imSound");
    const int sound = ReadSetting("Sound", "Type");
    Key(Qt::Key_Space);
    EXPECT_NE(ReadSetting("Sound", "Type"), sound);
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "lbLanguageCurrent");

    Key(Qt::Key_Return);
    EXPECT_TRUE(frmOptions->pnLang->Visible());
    EXPECT_EQ(Focused(), "lbLangEng") << "the list opens on the current language";
    Key(Qt::Key_Right);
    EXPECT_EQ(Focused(), "lbLangDE");
    Key(Qt::Key_Return);
    EXPECT_EQ(Settings().LangType(), 2);
    EXPECT_EQ(ReadSetting("Lang", "Type"), 2);
    EXPECT_FALSE(frmOptions->pnLang->Visible());
    EXPECT_EQ(Focused(), "lbLanguageCurrent");

    // Esc closes an open list first, then the dialog.
    Key(Qt::Key_Space);
    ASSERT_TRUE(frmOptions->pnLang->Visible());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(frmOptions->pnLang->Visible());
    EXPECT_TRUE(frmOptions->Visible());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(frmOptions->Visible());
    EXPECT_FALSE(frmMask->Visible());
    EXPECT_FALSE(TheProgram().openForms.options);
}

TEST_F(KeyboardUiTest, EscClosesTheAddressFormsAsTheirCloseButtonDoes) {
    Session().ReplaceRecord(1);
    for (TAddressForm* form : {static_cast<TAddressForm*>(frmSelectDetector),
                               static_cast<TAddressForm*>(frmChangeNumber)}) {
        SCOPED_TRACE(form->Name());
        if (form == frmSelectDetector)
            main->imSelectClick();
        else
            main->imNewNumberClick();
        ASSERT_TRUE(HasKeyboard(form));
        EXPECT_EQ(Focused(), "imScan");
        Key(Qt::Key_Tab);
        EXPECT_EQ(Focused(), "imClose") << "Scan is last in reading order, Close first";
        Key(Qt::Key_Escape);
        EXPECT_FALSE(form->Visible());
        EXPECT_FALSE(frmMask->Visible());
        EXPECT_FALSE(TheProgram().openForms.select || TheProgram().openForms.change);
    }
}

// ---- What a screen reader sees ------------------------------------------------------------------

std::string RoleName(QAccessible::Role r) {
    switch (r) {
    case QAccessible::Button:
        return "button";
    case QAccessible::CheckBox:
        return "check";
    case QAccessible::RadioButton:
        return "radio";
    case QAccessible::StaticText:
        return "text";
    case QAccessible::ProgressBar:
        return "level";
    case QAccessible::StatusBar:
        return "status";
    case QAccessible::Link:
        return "link";
    case QAccessible::EditableText:
        return "edit";
    case QAccessible::ComboBox:
        return "combo";
    case QAccessible::List:
        return "list";
    case QAccessible::Grouping:
        return "group";
    default:
        // A role without a word here appears as its number, so an unexpected node still shows in a
        // failure listing.
        return std::to_string(r);
    }
}

// The visible nodes below node in tree order: "role name", "[x]"/"[ ]" for a checkable one,
// "=value" for one with a value.
void Walk(QAccessibleInterface* node, std::vector<std::string>& out) {
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        // Skipping a node skips everything below it, so the contents of a hidden group do not
        // appear either.
        if (!child || child->state().invisible) continue;
        // A node without a name leaves a trailing blank, which is why the tests look for "list "
        // and "edit ".
        std::string line =
            RoleName(child->role()) + " " + child->text(QAccessible::Name).toStdString();
        if (child->state().checkable) line += child->state().checked ? " [x]" : " [ ]";
        // Null for nodes without a value. A level named 2 that stands at 10 becomes "level 2 =10".
        if (auto* value = child->valueInterface())
            line += " =" + value->currentValue().toString().toStdString();
        out.push_back(line);
        // Only groups are entered, after their own line is written; the inner parts of lists and
        // drop-downs stay out.
        if (child->role() == QAccessible::Grouping) Walk(child, out);
    }
}

std::vector<std::string> Tree(QWidget* window) {
    std::vector<std::string> out;
    // The window itself is not listed, only what lies below it. The result is a snapshot, so it is
    // taken again after each change of screen.
    Walk(QAccessible::queryAccessibleInterface(window), out);
    return out;
}

// Whether `expected` occurs in `tree` in this order (other nodes may lie between).
::testing::AssertionResult InOrder(const std::vector<std::string>& tree,
                                   const std::vector<std::string>& expected) {
    // The position only moves forward. With a tree of a, b, c, expecting a, c passes: a matches at
    // 0, b is skipped, c matches at 2. Expecting c, a fails, as nothing is left after c.
    size_t at = 0;
    for (const std::string& e : expected) {
        while (at < tree.size() && tree[at] != e)
            ++at;
        if (at == tree.size()) {
            std::string all;
            for (const std::string& t : tree)
                all += "\n  " + t;
            return ::testing::AssertionFailure() << "missing or out of order: " << e << all;
        }
        // Steps past the match, so an entry expected twice needs two nodes.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// Compares whole lines, so a check for absence must spell the node exactly, with its mark or
// value.
bool Contains(const std::vector<std::string>& tree, const std::string& node) {
    return std::find(tree.begin(), tree.end(), node) != tree.end();
}

TEST_F(KeyboardUiTest, TheScreenReaderTreeOfEachScreenReadsLikeTheScreen) {
    const auto& text = [this](int line) { return Texts().LangLine(line); };
    // Search-type choice.
    std::vector<std::string> tree = Tree(main);
    EXPECT_TRUE(
        InOrder(tree, {"text " + text(1), "radio " + text(3) + " [x]", "radio " + text(4) + " [ ]",
                       "check " + text(78) + " [ ]", "button " + text(5)}));
    EXPECT_FALSE(Contains(tree, "text " + text(5))) << "a caption is its button's name";

    // Manual search.
    main->lbManualClick();
    main->imNextClick();
    tree = Tree(main);
    EXPECT_TRUE(InOrder(
        tree,
        {"button " + main->manual.lbManualBack->Caption(), // Qt on Linux names a drop-down by its
                                                           // text; the caption is a relation.
         "combo " + main->manual.cbManualCOMPort->Text(),
         "edit " + main->manual.lbManualLogicNumber->Caption(),
         "button " + main->manual.lbManualFind->Caption(),
         "button " + main->manual.lbSetupWizzard->Caption(),
         "button " + main->manual.lbManualNext->Caption()}));
    EXPECT_FALSE(Contains(tree, "button btFocus"));
    EXPECT_FALSE(Contains(tree, "edit ")) << "the focus sinks out of sight are left out";

    // The automatic search's result: the list of found detectors, then its buttons.
    main->manual.pnManualSearch->Hide();
    main->autoSearchScreen.pnAutoSearch->Show();
    main->autoSearchScreen.lbAutoSpisok->Items().Add("COM3 VEMRA-60 1");
    main->autoSearchScreen.lbAutoSpisok->Show();
    main->autoSearchScreen.imAutoStop->Hide();
    main->autoSearchScreen.lbAutoStop->Hide();
    tree = Tree(main);
    EXPECT_TRUE(InOrder(tree, {"button " + main->autoSearchScreen.lbAutoBack->Caption(), "list ",
                               "button " + main->autoSearchScreen.lbAutoSetupWizzard->Caption(),
                               "button " + main->autoSearchScreen.lbAutoNext->Caption()}));
    main->autoSearchScreen.pnAutoSearch->Hide();

    // The working screen, monitoring and settings layouts.
    core::KELDSENSOR* s = Session().ReplaceRecord(1);
    for (int i = 0; i < 12; ++i)
        s->Zone(i).SetLevel(static_cast<uint8_t>(10 * i));
    main->manual.pnManualSearch->Hide();
    main->working.pnGeneral->Show();
    main->working.lbState->SetCaption("Normal");
    main->ShowMonitoringLayout();
    tree = Tree(main);
    EXPECT_TRUE(InOrder(tree, {"status Normal", "level 1 =0", "level 2 =10", "level 3 =20",
                               "level 12 =110", "button " + main->working.lbSelect->Caption(),
                               "button " + main->working.lbSetting->Caption(),
                               "button " + main->working.lbOptions->Caption()}));
    EXPECT_FALSE(Contains(tree, "check 3 [x]")) << "enable pictures are hidden here";

    s->SetSettingsMode(1);
    main->imZoneNClick(3);
    main->ShowSettingsLayout();
    tree = Tree(main);
    EXPECT_TRUE(InOrder(tree, {"level 3 =20", "check 2 [x]", "check 3 [ ]", "check 4 [x]",
                               "button " + main->working.lbNewNumber->Caption(),
                               "button " + main->working.lbSaveSetting->Caption(),
                               "button " + main->working.lbCancel->Caption(),
                               "button " + main->working.lbDefault->Caption()}));
    EXPECT_FALSE(Contains(tree, "button " + main->working.lbSetting->Caption()));

    // The options dialog.
    main->imOptionsClick();
    tree = Tree(frmOptions);
    const std::string lang = frmOptions->lbLanguageCurrent->Caption();
    EXPECT_TRUE(InOrder(tree, {"button Close", "button " + text(98) + " 1200",
                               "check " + text(99) + " [ ]", "button " + text(100) + " " + lang,
                               "check " + text(101) + " [x]", "link " + text(102)}));
    frmOptions->lbLanguageCurrentClick();
    tree = Tree(frmOptions);
    EXPECT_TRUE(InOrder(tree, {"radio " + text(105) + " [x]", "radio " + text(106) + " [ ]",
                               "radio " + text(107) + " [ ]"}));
}

} // namespace

namespace {

class KeyboardOrderTest : public KeyboardUiTest {
protected:
    std::vector<std::string> StopsOf(TForm* form) {
        std::vector<std::string> names;
        for (TControl* c : form->TabStops())
            names.push_back(c->Name());
        return names;
    }
};

// The manual search reads top-down as it is filled in: COM port, logic number, Find, then the way
// back; typing after Tab lands in the field, and the focus timer never takes it away.
TEST_F(KeyboardOrderTest, TheManualSearchStartsInTheComFieldAndTabFollowsTheEye) {
    Click(main->searchType.lbManual);
    Click(main->searchType.lbNext);
    EXPECT_EQ(Focused(), "cbManualCOMPort");
    // The proposed number is selected: typing replaces it.
    QTest::keyClicks(QApplication::focusWidget(), "3");
    EXPECT_EQ(main->manual.cbManualCOMPort->Text(), "3");
    EXPECT_EQ(StopsOf(main), (std::vector<std::string>{"cbManualCOMPort", "edManualLogicNumber",
                                                       "imFind", "imManualBack"}));
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), "edManualLogicNumber");
    QTest::keyClicks(QApplication::focusWidget(), "12");
    main->manual.TimerChangeNumber->OnTimer(); // its 1500 ms after the typing
    EXPECT_EQ(Focused(), "edManualLogicNumber");
    QTest::keyClicks(QApplication::focusWidget(), "3");
    EXPECT_EQ(main->manual.edManualLogicNumber->Text(), "123") << "typing stays in the field";
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), "imFind");
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), "imManualBack");
    // Return in the field is Find: the number is out of range and said so.
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "edManualLogicNumber");
    Key(Qt::Key_Return);
    EXPECT_EQ(main->manual.lbManualDetectSensor->Caption(), Texts().LangLine(141));
}

// The two search-type radio pictures are one tab stop; the arrows choose. Return never switches a
// check box, Space does.
TEST_F(KeyboardOrderTest, TheRadioPairIsOneTabStopAndReturnLeavesTheCheckBoxAlone) {
    EXPECT_EQ(StopsOf(main), (std::vector<std::string>{"imAuto", "imDoNotAsk", "imNext"}));
    main->searchType.imAuto->SetFocus();
    Key(Qt::Key_Down);
    EXPECT_EQ(Focused(), "imManual");
    EXPECT_TRUE(Settings().SearchType());
    EXPECT_EQ(StopsOf(main), (std::vector<std::string>{"imManual", "imDoNotAsk", "imNext"}));
    Key(Qt::Key_Up);
    EXPECT_EQ(Focused(), "imAuto");
    EXPECT_FALSE(Settings().SearchType());

    main->searchType.imDoNotAsk->SetFocus();
    Key(Qt::Key_Return);
    EXPECT_FALSE(Settings().DoNotAsk());
    Key(Qt::Key_Space);
    EXPECT_TRUE(Settings().DoNotAsk());
}

// The 32 panels of an address form move with the arrow keys as they are drawn.
TEST_F(KeyboardOrderTest, TheAddressGridMovesWithTheArrows) {
    TfrmSelectDetector* f = frmSelectDetector;
    f->Show();
    ASSERT_TRUE(HasKeyboard(f));
    f->pnN[0]->SetFocus();
    Key(Qt::Key_Right);
    EXPECT_EQ(Focused(), f->pnN[1]->Name());
    Key(Qt::Key_Left);
    Key(Qt::Key_Left); // at the row's start it stays
    EXPECT_EQ(Focused(), f->pnN[0]->Name());
    Key(Qt::Key_Down);
    const TPanel* below = nullptr;
    for (const TPanel* p : f->pnN)
        if (p->Left() == f->pnN[0]->Left() && p->Top() > f->pnN[0]->Top() &&
            (!below || p->Top() < below->Top()))
            below = p;
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(Focused(), below->Name());
    Key(Qt::Key_Up);
    EXPECT_EQ(Focused(), f->pnN[0]->Name());
    Key(Qt::Key_Escape);
}

// Ctrl+Q closes the window the way its title-bar button does, question included; Esc closes the
// wizard's text panel.
TEST_F(KeyboardOrderTest, CtrlQClosesTheWindowAndEscapeTheWizardsText) {
    int asked = 0;
    main->OnCloseQuery = [&] {
        ++asked;
        return false; // the test's window stays
    };
    Key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);

    main->searchType.pnSearchType->Hide();
    main->working.pnGeneral->Show();
    main->wizard.active = true;
    main->imWizzardInfoClick();
    ASSERT_TRUE(main->wizardScreen.pnWizzard->Visible());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(main->wizardScreen.pnWizzard->Visible());
    EXPECT_FALSE(main->wizard.hintShown);
    main->wizard.active = false;
}

} // namespace
