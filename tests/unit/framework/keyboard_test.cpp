// Keyboard use of the controls: tab order, Enter and Space as a click, the focus cue, the form's
// key preview, and what screen readers see.
#include "Support.h"
#include "framework/Forms.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace framework;

namespace {

// Keys go where the keyboard sends them: to the widget with the focus.
void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // With no focused widget the key goes to the active window. If there is neither, the assertion
    // leaves just this helper, and the calling test runs on.
    QWidget* target =
        QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
}

std::string FocusedName() {
    TControl* c = FocusedControl();
    return c ? c->Name() : std::string("(none)");
}

TImage* Picture(TWinControl* parent, const char* name, int left, int top, bool tabStop = true) {
    auto* i = new TImage(parent, name);
    i->SetBounds(left, top, 40, 20);
    i->SetTabStop(tabStop);
    return i;
}

// Gives each test its own form, not yet shown, so that controls can be added before ShowActive()
// is called. Focus depends on an active window, so tests that send keys call it first.
class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.SetClientWidth(400);
        form.SetClientHeight(300);
        // The keyboard-in-use flag lives outside the form and would carry over from an earlier
        // test, changing when the focus cue shows.
        SetKeyboardInUse(false);
    }
    void ShowActive() {
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    TForm form{"frmKeys"};
};

TEST_F(KeyboardTest, TabFollowsTheReadingOrderAndSkipsWhatCannotTakeTheFocus) {
    // Created out of order; a row is the controls beside the first one of it.
    auto* panel = new TPanel(&form, "pnBlock");
    panel->SetBounds(0, 100, 400, 200);
    Picture(panel, "imLower", 10, 100);
    Picture(panel, "imUpperRight", 200, 10);
    Picture(panel, "imUpperLeft", 10, 15); // 5 pixels lower, still the same row
    Picture(&form, "imTop", 300, 10);
    Picture(&form, "imHidden", 10, 10)->Hide();
    Picture(&form, "imDisabled", 20, 10)->SetEnabled(false);
    // At 40 by 20 pixels this picture ends at -160, -180, wholly outside the form, so it must not
    // be a tab stop.
    Picture(&form, "imOutOfSight", -200, -200);
    Picture(&form, "imNoStop", 30, 10, false);
    auto* edit = new TEdit(&form, "edAfterBlock");
    edit->SetBounds(10, 250, 50, 20);
    // The panel now ends at 100 + 140 = 240 and the edit starts at 250, so the edit comes in a row
    // after the panel.
    panel->SetHeight(140); // ends above the edit

    std::vector<std::string> order;
    for (TControl* c : form.TabStops())
        order.push_back(c->Name());
    // The panel itself is no stop, but its children are listed together at its place. Top edges 10
    // and 15 count as one row, so the left edge decides there: 10 comes before 200.
    EXPECT_EQ(order, (std::vector<std::string>{"imTop", "imUpperLeft", "imUpperRight", "imLower",
                                               "edAfterBlock"}));

    ShowActive();
    form.findChild<QWidget*>("imLower")->setFocus();
    std::vector<std::string> visited;
    // From imLower, Tab reaches the edit and then wraps round to imTop. Going back wraps to the
    // edit and then returns to imLower. Backward movement is tried both as Tab with Shift and as
    // Backtab, since a platform may report either.
    for (auto [key, modifiers] :
         {std::pair{Qt::Key_Tab, Qt::NoModifier}, std::pair{Qt::Key_Tab, Qt::NoModifier},
          std::pair{Qt::Key_Tab, Qt::ShiftModifier},
          std::pair{Qt::Key_Backtab, Qt::ShiftModifier}}) {
        Key(key, modifiers);
        visited.push_back(FocusedName());
    }
    EXPECT_EQ(visited,
              (std::vector<std::string>{"edAfterBlock", "imTop", "edAfterBlock", "imLower"}));
}

TEST_F(KeyboardTest, EnterAndSpaceClickAPictureAtTheReleaseWithTheKeyEventsAround) {
    TImage* button = Picture(&form, "imButton", 10, 10);
    std::vector<std::string> events;
    button->OnKeyDown = [&](TKey& key, TShiftState) {
        events.push_back("down " + std::to_string(key));
    };
    button->OnClick = [&] { events.push_back("click"); };
    button->OnKeyUp = [&](TKey& key, TShiftState) {
        events.push_back("up " + std::to_string(key));
    };
    ShowActive();
    button->SetFocus();
    ASSERT_TRUE(button->Focused());

    QTest::keyPress(button, Qt::Key_Space);
    // Held down, the key repeats its press.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    // The last constructor argument marks the event as an auto-repeat. It must reach OnKeyDown
    // again, hence two "down 32" entries, without adding a second click.
    QApplication::sendEvent(button, &repeat);
    EXPECT_EQ(std::count(events.begin(), events.end(), "click"), 0) << "no click before release";
    QTest::keyRelease(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    // The release makes the click before OnKeyUp runs, so "click" stands between "down" and "up"
    // for both keys.
    EXPECT_EQ(events, (std::vector<std::string>{"down 32", "down 32", "click", "up 32", "down 13",
                                                "click", "up 13"}));

    // A key the handler uses up is no click; nor is a press that lost the focus before release.
    events.clear();
    // The key is passed by reference, and setting it to 0 tells the control that the handler has
    // used it up. OnKeyUp still logs here, which is why the check below counts clicks and not all
    // events.
    button->OnKeyDown = [&](TKey& key, TShiftState) { key = 0; };
    QTest::keyClick(button, Qt::Key_Space);
    button->OnKeyDown = nullptr;
    QTest::keyPress(button, Qt::Key_Return);
    button->Widget()->clearFocus();
    // The release is sent straight to the button, so it arrives although the focus is gone. The
    // earlier Return press must no longer count towards a click.
    QTest::keyRelease(button, Qt::Key_Return);
    EXPECT_EQ(std::count(events.begin(), events.end(), "click"), 0);

    // An edit keeps Enter and Space as its own keys.
    auto* edit = new TEdit(&form, "edText");
    int editClicks = 0;
    edit->OnClick = [&] { ++editClicks; };
    edit->SetFocus();
    QTest::keyClick(edit, Qt::Key_Space);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(editClicks, 0);
    // Space was typed as text, while Return added nothing to it and raised no click.
    EXPECT_EQ(edit->Text(), " ");
}

TEST_F(KeyboardTest, TheFocusCueShowsFromAKeyPressUntilAMousePress) {
    TImage* first = Picture(&form, "imFirst", 10, 10);
    TImage* second = Picture(&form, "imSecond", 100, 10);
    std::vector<std::string> cues;
    for (TImage* i : {first, second})
        i->OnFocusCueChange = [&cues, i] {
            cues.push_back(i->Name() + (i->FocusCueShown() ? " shows" : " hides"));
        };
    ShowActive();
    first->SetFocus();
    EXPECT_TRUE(first->Focused());
    EXPECT_FALSE(first->FocusCueShown()) << "focus given without a key shows nothing";
    EXPECT_TRUE(cues.empty());

    // The key press turns the cue on while the first picture still has the focus, so that one
    // reports "shows" and then "hides" before the second reports "shows".
    Key(Qt::Key_Tab);
    EXPECT_TRUE(second->FocusCueShown());
    EXPECT_FALSE(first->FocusCueShown());
    // Clicking the first picture ends keyboard use for the whole form: the cue must vanish from
    // the second one, although the focus stays there.
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_FALSE(KeyboardInUse());
    EXPECT_TRUE(second->Focused()) << "a mouse click leaves the focus where it is";
    EXPECT_FALSE(second->FocusCueShown());
    EXPECT_EQ(cues, (std::vector<std::string>{"imFirst shows", "imFirst hides", "imSecond shows",
                                              "imSecond hides"}));
}

TEST_F(KeyboardTest, KeyPreviewSeesKeysBeforeTheFocusedControl) {
    auto* edit = new TEdit(&form, "edText");
    std::vector<std::string> seen;
    form.SetKeyPreview(true);
    form.OnKeyDown = [&](TKey& key, TShiftState) {
        seen.push_back("form " + std::to_string(key));
        // Zeroing the key in the preview keeps it from the edit, so 27 is logged by the form
        // alone. Key 65 passes through both handlers and then types "a".
        if (key == VK_ESCAPE) key = 0;
    };
    edit->OnKeyDown = [&](TKey& key, TShiftState) {
        seen.push_back("edit " + std::to_string(key));
    };
    ShowActive();
    edit->SetFocus();
    Key(Qt::Key_Escape);
    Key(Qt::Key_A);
    EXPECT_EQ(seen, (std::vector<std::string>{"form 27", "form 65", "edit 65"}));
    EXPECT_EQ(edit->Text(), "a");

    // Without a focused control the form gets each key once.
    seen.clear();
    edit->Widget()->clearFocus();
    // Here the form is both the previewer and the target of the key, so a handler called for each
    // role would log 27 twice.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(seen, (std::vector<std::string>{"form 27"}));
}

// The accessible tree below an interface: "role name [checked] =value" per visible node.
void Walk(QAccessibleInterface* node, std::vector<std::string>& out) {
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        // Skipping before the recursion leaves out everything below an invisible node too.
        if (!child || child->state().invisible) continue;
        std::string line =
            std::to_string(child->role()) + " " + child->text(QAccessible::Name).toStdString();
        if (child->state().checkable) line += child->state().checked ? " [x]" : " [ ]";
        if (auto* value = child->valueInterface())
            line += " =" + value->currentValue().toString().toStdString();
        // The node is added before its children, so the list reads parent first, in the order the
        // interface reports them.
        out.push_back(line);
        Walk(child, out);
    }
}

TEST_F(KeyboardTest, ScreenReadersSeeRolesNamesStatesAndValuesInReadingOrder) {
    auto* panel = new TPanel(&form, "pnZone");
    panel->SetBounds(0, 100, 400, 100);
    auto* level = new TShape(panel, "shLevel");
    level->SetBounds(10, 10, 30, 80);
    int levelValue = 57;
    level->Accessibility().role = arIndicator;
    // The value is a callback that reads the variable at query time, so the second walk sees 12
    // without any further call on the control.
    level->Accessibility().value = [&] { return levelValue; };
    auto* number = new TLabel(panel, "lbNumber");
    number->SetCaption("3");
    // The label lends its caption to the control it is tied to. The level is then named "3", and
    // the label gets no entry of its own.
    number->SetFocusControl(level);
    TImage* button = Picture(&form, "imFind", 10, 10);
    button->Accessibility().role = arPushButton;
    auto* caption = new TLabel(&form, "lbFind");
    caption->SetBounds(12, 12, 30, 16);
    caption->SetFocusControl(button);
    caption->SetCaption("Find");
    bool checked = true;
    TImage* box = Picture(&form, "imSound", 200, 10);
    box->Accessibility().role = arCheckBox;
    box->Accessibility().checked = [&] { return checked; };
    box->Accessibility().name = [] { return std::string("Sound"); };
    auto* text = new TLabel(&form, "lbText");
    text->SetCaption("Status");
    text->SetBounds(100, 60, 50, 16);
    // A picture with the default role and no tab stop is mere decoration and must not appear in
    // the tree.
    Picture(&form, "imDecoration", 300, 60, false)->Accessibility().role = arDefault;
    Picture(&form, "imHiddenButton", 300, 10)->Hide();
    ShowActive();

    std::vector<std::string> tree;
    Walk(QAccessible::queryAccessibleInterface(&form), tree);
    const auto role = [](QAccessible::Role r) { return std::to_string(r) + " "; };
    // The order follows position, not creation: the row at 10, the text at 60, then the panel at
    // 100 with its level inside. The panel has no name, so its entry is the role and a space.
    EXPECT_EQ(tree, (std::vector<std::string>{
                        role(QAccessible::Button) + "Find",
                        role(QAccessible::CheckBox) + "Sound [x]",
                        role(QAccessible::StaticText) + "Status",
                        role(QAccessible::Grouping),
                        role(QAccessible::ProgressBar) + "3 =57",
                    }));
    caption->SetCaption("Suchen");
    checked = false;
    levelValue = 12;
    tree.clear();
    Walk(QAccessible::queryAccessibleInterface(&form), tree);
    // Names, check marks and values must be read afresh on each walk. The indexes hold because no
    // control was added, moved or hidden in between.
    EXPECT_EQ(tree[0], role(QAccessible::Button) + "Suchen");
    EXPECT_EQ(tree[1], role(QAccessible::CheckBox) + "Sound [ ]");
    EXPECT_EQ(tree[4], role(QAccessible::ProgressBar) + "3 =12");

    // The press action clicks the button like the mouse.
    int clicks = 0;
    button->OnClick = [&] { ++clicks; };
    QAccessibleInterface* find = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(find->actionInterface());
    find->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

} // namespace
