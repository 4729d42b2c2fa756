// Controls: colours, geometry, label metrics, mouse event routing, pictures, the error display.
#include "framework/Controls.h"
#include "Support.h"
#include "framework/Application.h"
#include "framework/Forms.h"

#include <QFontInfo>
#include <QImage>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

using namespace framework;

namespace {

// The form is the only object the fixture owns by smart pointer; controls are made with new and a
// parent. log is destroyed before form, so handlers that write to it must not run while the form
// goes down, a rule that NoHandlerRunsWhileItsFormIsDestroyed checks.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm>("frmTest");
        form->SetBorderStyle(bsNone);
        form->SetBounds(0, 0, 400, 300);
        panel = new TPanel(form.get(), "pnTest");
        panel->SetBounds(0, 0, 400, 300);
        panel->SetBevelOuter(bvNone);
    }

    // Must come before any simulated mouse input, since the window handle exists only after
    // showing. A failed assertion here leaves just this helper; the calling test goes on.
    void ShowForm() {
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    QWindow* Window() { return form->windowHandle(); }
    // Turns a point inside a control into form coordinates. Input goes to the window and not to
    // the widget, so Qt itself decides which control is hit; the tests with hidden, disabled and
    // overlapping controls depend on that.
    QPoint At(TControl* c, QPoint p) { return c->Widget()->mapTo(form.get(), p); }
    void Press(TControl* c, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(Window(), b, {}, At(c, p));
    }
    void Release(TControl* c, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(Window(), b, {}, At(c, p));
    }
    // Press and release at the same point, so a control under it sees a complete click.
    void Click(TControl* c, QPoint p = {5, 5}) {
        Press(c, p);
        Release(c, p);
    }
    void Move(TControl* c, QPoint p) { QTest::mouseMove(Window(), At(c, p)); }

    // Binds the mouse events of c to log entries "<tag>:<event>"; hover adds enter and leave.
    void Log(TControl* c, const std::string& tag, bool hover = true) {
        // The lambdas copy tag, because the reference passed in may be gone by the time an event
        // arrives.
        c->OnMouseDown = [=, this](TMouseButton, int, int) { log.push_back(tag + ":down"); };
        c->OnClick = [=, this] { log.push_back(tag + ":click"); };
        c->OnMouseUp = [=, this](TMouseButton, int, int) { log.push_back(tag + ":up"); };
        if (!hover) return;
        c->OnMouseEnter = [=, this] { log.push_back(tag + ":enter"); };
        c->OnMouseLeave = [=, this] { log.push_back(tag + ":leave"); };
    }

    std::unique_ptr<TForm> form;
    TPanel* panel = nullptr;
    std::vector<std::string> log;
};

// Renders the control together with its children into an image, so x and y count from the
// control's own corner.
QColor PixelOf(TControl* c, int x, int y) {
    return c->Widget()->grab().toImage().pixelColor(x, y);
}

TEST(ColorTest, FrameworkIntegersAreBlueGreenRed) {
    // Blue is in the high byte and red in the low one: 3224008 is 0x3131C8, which reads as
    // #c83131. Values such as 3262513, 0x31C831, are the same both ways round and would not reveal
    // swapped channels, so the pure red and blue rows matter.
    const struct {
        TColor color;
        const char* rgb;
    } cases[] = {{3262513, "#31c831"}, {3224008, "#c83131"},  {13947857, "#d1d3d4"},
                 {65535, "#ffff00"},   {0x0000FF, "#ff0000"}, {0xFF0000, "#0000ff"},
                 {0, "#000000"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ColorToQColor(c.color).name().toStdString(), c.rgb) << c.color;
        EXPECT_EQ(QColorToColor(QColor(c.rgb)), c.color) << c.rgb;
    }
}

TEST_F(ControlsTest, GeometryVisibilityAndNamesLiveInTheWidget) {
    auto* im = new TImage(panel, "imFind");
    im->SetBounds(10, 20, 30, 40);
    EXPECT_EQ(im->Widget()->objectName(), "imFind");
    EXPECT_EQ(im->Widget()->geometry(), QRect(10, 20, 30, 40));
    // The four single setters must add up to the same as one SetBounds call, with no second copy
    // of the geometry beside the widget's.
    im->SetLeft(11);
    im->SetTop(21);
    im->SetWidth(31);
    im->SetHeight(41);
    EXPECT_EQ(im->Widget()->geometry(), QRect(11, 21, 31, 41));
    EXPECT_EQ(im->Parent(), panel);
    // The lookup starts at the form and reaches the picture through the panel, so names can be
    // searched at any depth.
    EXPECT_EQ(form->Widget()->findChild<QWidget*>("imFind"), im->Widget());

    // Visible is the control's own flag; Showing needs the parents too.
    ShowForm();
    EXPECT_TRUE(im->Visible());
    EXPECT_TRUE(im->Showing());
    // Hiding the parent leaves the picture's own flag set, so it comes back with the panel without
    // a call of its own.
    panel->Hide();
    EXPECT_TRUE(im->Visible());
    EXPECT_FALSE(im->Showing());
    panel->Show();
    im->Hide();
    EXPECT_FALSE(im->Widget()->isVisible());

    im->SetEnabled(false);
    EXPECT_FALSE(im->Enabled());
    EXPECT_FALSE(im->Widget()->isEnabled());
    im->SetCursor(crHandPoint);
    EXPECT_EQ(im->Widget()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ControlsTest, ColoursShowOnScreen) {
    ShowForm();
    panel->SetColor(13947857);
    auto* sh = new TShape(panel, "shState");
    sh->SetBounds(10, 10, 50, 30);
    // The brush fills the inside and the pen draws the border: the centre pixel shows the brush
    // and the corner pixel the pen colour. With psClear there is no border, so the fill reaches
    // pixel 0,0.
    sh->SetBrushColor(3262513);
    sh->SetPenColor(9211020);
    auto* bar = new TShape(panel, "shZone1");
    bar->SetBounds(100, 10, 20, 30);
    bar->SetPenStyle(psClear);
    bar->SetBrushColor(3224008);
    EXPECT_EQ(PixelOf(panel, 300, 200), QColor("#d1d3d4"));
    EXPECT_EQ(PixelOf(sh, 25, 15), QColor("#31c831"));
    EXPECT_EQ(PixelOf(sh, 0, 0), QColor("#8c8c8c"));
    EXPECT_EQ(PixelOf(bar, 0, 0), QColor("#c83131"));

    auto* gauge = new TGauge(panel, "cProgress");
    gauge->SetBounds(0, 100, 100, 8);
    // 31 of 31 steps make 100 percent, and the bar then colours pixel 98 of its 100. A value past
    // the maximum is held at the maximum: 40 becomes 31.
    gauge->SetMaxValue(31);
    gauge->SetForeColor(3262513);
    gauge->SetProgress(31);
    EXPECT_EQ(gauge->PercentDone(), 100);
    EXPECT_EQ(PixelOf(gauge, 98, 4), QColor("#31c831"));
    gauge->SetProgress(40);
    EXPECT_EQ(gauge->Progress(), 31);
}

TEST_F(ControlsTest, FontResolvesToAnInstalledSansAndUsesPixelHeight) {
    auto* lb = new TLabel(panel, "lbZone1");
    lb->Font().SetHeight(23);
    lb->Font().SetColor(3223857);
    lb->Font().SetStyle(fsItalic | fsUnderline);
    const QFont f = lb->Widget()->font();
    EXPECT_EQ(f.family(), "Myriad Pro");
    EXPECT_EQ(f.pixelSize(), 23);
    EXPECT_TRUE(f.italic());
    EXPECT_TRUE(f.underline());
    // The label keeps the family name it was given, while QFontInfo tells which font is really
    // used. One of the two named fonts must be installed for this to pass.
    const QString real = QFontInfo(f).family();
    EXPECT_TRUE(real == "Open Sans" || real == "DejaVu Sans") << real.toStdString();
    EXPECT_EQ(lb->Widget()->palette().color(QPalette::WindowText), QColor("#313131"));
}

TEST_F(ControlsTest, AutoSizeLabelFollowsCaptionAndFontAtOnce) {
    auto* lb = new TLabel(panel, "lbSelect");
    lb->SetLeft(50);
    lb->Font().SetHeight(19);
    lb->SetCaption("Select");
    // These metrics belong to height 19 and serve until the height changes below. After that new
    // metrics have to be taken from the widget.
    const QFontMetrics fm(lb->Widget()->font());
    EXPECT_NEAR(lb->Width(), fm.horizontalAdvance("Select"), 1);
    EXPECT_EQ(lb->Height(), fm.height());

    const int shortWidth = lb->Width();
    lb->SetCaption("Select another detector");
    EXPECT_GT(lb->Width(), shortWidth);
    EXPECT_NEAR(lb->Width(), fm.horizontalAdvance("Select another detector"), 1);

    const int width19 = lb->Width();
    lb->Font().SetHeight(18);
    EXPECT_LT(lb->Width(), width19);
    // The resize moves the right edge only; the left one stays at 50.
    EXPECT_EQ(lb->Left(), 50);

    // Two lines (Windows line ends) measure as two lines; an empty caption keeps one line.
    lb->SetCaption("Found:\n\rmodel");
    // LF CR counts as a single line end here, giving two lines and not three. SplitLines in the
    // text file code treats the same pair as two ends.
    EXPECT_EQ(lb->Height(), 2 * QFontMetrics(lb->Widget()->font()).height());
    lb->SetCaption("");
    EXPECT_EQ(lb->Height(), QFontMetrics(lb->Widget()->font()).height());

    // Fixed size with word wrap keeps its box; auto size with word wrap keeps the width only.
    lb->SetAutoSize(false);
    lb->SetWordWrap(true);
    // With auto size off, the box is the caller's: the long caption may neither widen it past 140
    // nor raise it past 38.
    lb->SetWidth(140);
    lb->SetHeight(38);
    lb->SetCaption("A caption far too long for one line of text");
    EXPECT_EQ(lb->Width(), 140);
    EXPECT_EQ(lb->Height(), 38);
    // Turning auto size back on measures at once, without a new caption. Word wrap makes 140 the
    // fixed width, so only the height can grow.
    lb->SetAutoSize(true);
    EXPECT_EQ(lb->Width(), 140);
    EXPECT_GE(lb->Height(), 2 * QFontMetrics(lb->Widget()->font()).height());
}

// What a label says of its text is where painting puts it: the painted pixels fill the glyph
// outlines it reports (to the antialiased fringe), and those lie in its text box.
TEST_F(ControlsTest, LabelTextBoxAndInkAreWherePaintingPutsTheText) {
    struct Case {
        TAlignment alignment;
        TTextLayout layout;
        bool wrap;
        const char* text;
    };
    // Black on white lets a grey value below 128 stand for a painted pixel.
    panel->SetColor(clWhite);
    for (const Case& c : {Case{taLeftJustify, tlTop, false, "Select"},
                          Case{taCenter, tlCenter, true, "Nouveau numéro de détecteur"},
                          Case{taRightJustify, tlBottom, true, "Logische Nummer"}}) {
        SCOPED_TRACE(c.text);
        // Owned by the loop body so that the label is gone before the next one is painted in the
        // same place.
        auto lb = std::make_unique<TLabel>(panel, "lbProbe");
        lb->Font().SetHeight(19);
        lb->Font().SetColor(clBlack);
        lb->SetAutoSize(false);
        lb->SetWordWrap(c.wrap);
        lb->SetAlignment(c.alignment);
        lb->SetLayout(c.layout);
        lb->SetBounds(10, 10, 150, 90);
        lb->SetCaption(c.text);
        // The grabbed area equals the label's bounds, so pixel positions in the image are label
        // coordinates and compare directly with TextInk and TextRect.
        const QImage shot = panel->Widget()->grab(QRect(10, 10, 150, 90)).toImage();
        // Starts empty and grows with each dark pixel into the smallest box around all of them.
        QRect painted;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < 128) painted |= QRect(x, y, 1, 1);
        const QRect ink = lb->TextInk().boundingRect();
        ASSERT_FALSE(painted.isEmpty());
        // The two checks bound the ink from both sides. Painted pixels may stick out by at most
        // one, and the ink may exceed them by at most two, since pale edge pixels above the
        // threshold are not counted as painted.
        EXPECT_TRUE(ink.adjusted(-1, -1, 1, 1).contains(painted))
            << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
        EXPECT_TRUE(painted.adjusted(-2, -2, 2, 2).contains(ink));
        EXPECT_TRUE(lb->TextRect().contains(ink));
    }
}

TEST_F(ControlsTest, PressAndReleaseGiveDownClickUp) {
    auto* im = new TImage(panel, "imFind");
    im->SetBounds(10, 10, 100, 40);
    Log(im, "im", false);
    ShowForm();
    Click(im, {20, 20});
    // The click comes before the mouse-up. Handlers in the program can rely on this order.
    EXPECT_EQ(log, (std::vector<std::string>{"im:down", "im:click", "im:up"}));

    // Released outside: no click. Right button: no click.
    log.clear();
    Press(im, {20, 20});
    // The point lies outside the 100 by 40 picture. The picture that took the press still gets the
    // release, so a pressed look can be undone, but no click follows.
    Release(im, {200, 200});
    EXPECT_EQ(log, (std::vector<std::string>{"im:down", "im:up"}));
    log.clear();
    Press(im, {20, 20}, Qt::RightButton);
    Release(im, {20, 20}, Qt::RightButton);
    EXPECT_EQ(log, (std::vector<std::string>{"im:down", "im:up"}));
}

TEST_F(ControlsTest, ClickHandlerRunsWhileThePressIsStillShown) {
    // A modal box opened by the click runs before the mouse-up of the same press.
    auto* im = new TImage(panel, "imDefault");
    im->SetBounds(10, 10, 100, 40);
    std::string picture = "normal";
    std::string seenByClick;
    im->OnMouseDown = [&](TMouseButton, int, int) { picture = "pressed"; };
    // Copies the picture at the moment of the click. If the mouse-up ran first, this would read
    // "hover".
    im->OnClick = [&] { seenByClick = picture; };
    im->OnMouseUp = [&](TMouseButton, int, int) { picture = "hover"; };
    ShowForm();
    Click(im);
    EXPECT_EQ(seenByClick, "pressed");
    EXPECT_EQ(picture, "hover");
}

TEST_F(ControlsTest, CaptionLabelOverDisabledPictureStillTakesEvents) {
    auto* im = new TImage(panel, "imManualNext");
    im->SetBounds(10, 10, 140, 40);
    // The label is a sibling lying on top of the picture, not its child, so disabling the picture
    // does not disable the label.
    auto* lb = new TLabel(panel, "lbManualNext");
    lb->SetCaption("Next");
    lb->SetLeft(40);
    lb->SetTop(20);
    auto* other = new TImage(panel, "imOther");
    other->SetBounds(200, 10, 50, 40);
    Log(im, "im");
    Log(lb, "lb");
    Log(other, "other");
    ShowForm();

    // Pointer from the picture onto its caption: the picture is left, the caption entered.
    Move(im, {2, 2});
    Move(lb, {2, 2});
    EXPECT_EQ(log, (std::vector<std::string>{"im:enter", "im:leave", "lb:enter"}));

    im->SetEnabled(false);
    log.clear();
    // The pointer was last on the caption, so the first move gives lb:leave and other:enter.
    // Moving onto the disabled picture then only gives other:leave, and the click there reaches no
    // handler in the log.
    Move(other, {5, 5});
    Move(im, {2, 2});
    Click(im, {2, 2});
    EXPECT_EQ(log, (std::vector<std::string>{"lb:leave", "other:enter", "other:leave"}));

    log.clear();
    // The pointer has to enter the caption before the press, hence the lb:enter at the front.
    Click(lb, {2, 2});
    EXPECT_EQ(log, (std::vector<std::string>{"lb:enter", "lb:down", "lb:click", "lb:up"}));
}

TEST_F(ControlsTest, HiddenControlsReceiveNothingAndDisabledOnesPassToTheParent) {
    auto* im = new TImage(panel, "imZone1");
    im->SetBounds(10, 10, 50, 50);
    Log(im, "im", false);
    Log(panel, "pn", false);
    ShowForm();
    im->Hide();
    // A hidden control keeps its geometry, so the point can still be worked out. It lands on the
    // panel at 15,15.
    Click(im, {5, 5});
    im->Show();
    im->SetEnabled(false);
    Click(im, {5, 5});
    // The panel below gets both presses as its own, the picture nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"pn:down", "pn:click", "pn:up", "pn:down", "pn:click",
                                             "pn:up"}));
}

TEST_F(ControlsTest, ContextPopupAndMouseMoveCarryPositions) {
    auto* sh = new TShape(panel, "shState");
    sh->SetBounds(10, 10, 100, 50);
    int popups = 0;
    QPoint moved;
    sh->OnContextPopup = [&](int, int) { ++popups; };
    sh->OnMouseMove = [&](int x, int y) { moved = {x, y}; };
    ShowForm();
    Move(sh, {30, 12});
    // Positions count from the control's corner: the same point is 40,22 on the form.
    EXPECT_EQ(moved, QPoint(30, 12));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, {5, 5},
                           sh->Widget()->mapToGlobal(QPoint(5, 5)));
    // sendEvent delivers before it returns, so the count can be checked without running the event
    // loop.
    QCoreApplication::sendEvent(sh->Widget(), &menu);
    EXPECT_EQ(popups, 1);
}

TEST_F(ControlsTest, ErrorInHandlerIsShownAndSkipsTheRestOfThatEvent) {
    // Must exist before the failing click, otherwise a real error box would open and wait for the
    // user.
    ErrorRecorder errors;
    Application::SetTitle("Vemra");
    auto* im = new TImage(panel, "imFind");
    im->SetBounds(10, 10, 100, 40);
    int ups = 0, clicks = 0;
    bool fail = true;
    im->OnClick = [&] {
        ++clicks;
        if (fail) throw EFrameworkError("Cannot load picture \"image/btFocus.jpg\"");
    };
    im->OnMouseUp = [&](TMouseButton, int, int) { ++ups; };
    ShowForm();
    Click(im);
    ASSERT_EQ(errors.boxes.size(), 1u);
    EXPECT_EQ(errors.boxes[0].first, "Vemra");
    EXPECT_EQ(errors.boxes[0].second, "Cannot load picture \"image/btFocus.jpg\"");
    // The exception ends the handling of the whole release, so the mouse-up that follows the click
    // is skipped too. It does not leave the event loop, and the next click works as usual.
    EXPECT_EQ(ups, 0);

    fail = false;
    Click(im);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(errors.boxes.size(), 1u);

    // An exception of an unknown kind shows an empty message.
    im->OnClick = [] { throw 42; };
    Click(im);
    ASSERT_EQ(errors.boxes.size(), 2u);
    EXPECT_EQ(errors.boxes[1].second, "");
}

class PictureTest : public ControlsTest {
protected:
    // Writes a one-colour picture and returns its path. QImage picks the format from the file
    // extension. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    std::string Make(const char* name, int w, int h, QColor color) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path)) << name;
        return path.toStdString();
    }
    QTemporaryDir dir;
};

TEST_F(PictureTest, LoadsJpegAndPngWithAutoSizeAndStretch) {
    const std::string jpg = Make("btActive.jpg", 40, 20, Qt::red);
    const std::string png = Make("rbActive.png", 12, 14, Qt::blue);
    auto* im = new TImage(panel, "imAuto");
    im->SetBounds(0, 0, 5, 5);
    // Auto size replaces the 5 by 5 box with the picture's size, and does so again when the second
    // load brings a smaller picture.
    im->SetAutoSize(true);
    im->LoadFromFile(jpg);
    EXPECT_EQ(im->Widget()->size(), QSize(40, 20));
    EXPECT_EQ(im->FileName(), jpg);
    const QColor c = PixelOf(im, 20, 10);
    EXPECT_GT(c.red(), 200); // JPEG is lossy
    EXPECT_LT(c.blue(), 60);

    im->LoadFromFile(png);
    EXPECT_EQ(im->Widget()->size(), QSize(12, 14));
    EXPECT_EQ(PixelOf(im, 6, 7), QColor(Qt::blue));

    auto* bevel = new TImage(panel, "imBevel");
    // Stretch works the other way: the box stays 200 by 2 and the 12 by 14 picture is scaled to
    // it. The far corner pixel shows that the whole box is covered.
    bevel->SetStretch(true);
    bevel->SetBounds(100, 100, 200, 2);
    bevel->LoadFromFile(png);
    EXPECT_EQ(bevel->Widget()->size(), QSize(200, 2));
    EXPECT_EQ(PixelOf(bevel, 199, 1), QColor(Qt::blue));

    im->Clear();
    EXPECT_TRUE(im->Empty());
    EXPECT_EQ(im->FileName(), "");
}

TEST_F(PictureTest, PictureRectIsWhereThePictureIsPainted) {
    const std::string jpg = Make("btActive.jpg", 40, 20, Qt::red);
    auto* im = new TImage(panel, "imSelect");
    im->SetBounds(0, 0, 100, 50);
    EXPECT_TRUE(im->PictureRect().isEmpty());
    im->LoadFromFile(jpg);
    EXPECT_EQ(im->PictureRect(), QRect(0, 0, 40, 20));
    im->SetCenter(true);
    // The free space is halved on each side: (100 - 40) / 2 = 30 and (50 - 20) / 2 = 15.
    EXPECT_EQ(im->PictureRect(), QRect(30, 15, 40, 20));
    EXPECT_GT(PixelOf(im, 31, 16).red(), 200);
    // Pixel 28 lies just left of the picture's edge at 30. The red picture has almost no green, so
    // a high green value must come from the panel.
    EXPECT_GT(PixelOf(im, 28, 16).green(), 200) << "the panel shows left of the picture";
    im->SetStretch(true);
    // Centring is still switched on, so this shows that stretch takes precedence over it.
    EXPECT_EQ(im->PictureRect(), QRect(0, 0, 100, 50));
}

TEST_F(PictureTest, EveryLoadReadsTheFileAgain) {
    const std::string path = Make("cbOn.jpg", 10, 10, Qt::white);
    auto* im = new TImage(panel, "imZone1");
    im->SetAutoSize(true);
    im->LoadFromFile(path);
    // Overwrites the same path with a larger picture. A cache keyed by file name would still
    // report a width of 10.
    Make("cbOn.jpg", 27, 27, Qt::white);
    im->LoadFromFile(path);
    EXPECT_EQ(im->PictureWidth(), 27);
}

TEST_F(PictureTest, MissingOrBrokenFileThrowsAndKeepsThePicture) {
    const std::string good = Make("btFocus.jpg", 30, 10, Qt::green);
    QFile broken(dir.filePath("btBroken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    auto* im = new TImage(panel, "imNext");
    im->LoadFromFile(good);
    // One path does not exist and the other holds bytes that are no picture. Both must fail the
    // same way, with the path in the message.
    for (const std::string& bad :
         {dir.filePath("btMissing.jpg").toStdString(), broken.fileName().toStdString()}) {
        try {
            im->LoadFromFile(bad);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const EFrameworkError& e) {
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        }
        // The failure must come before any change, so that the control goes on showing its last
        // good picture under its old name.
        EXPECT_EQ(im->FileName(), good);
        EXPECT_EQ(im->PictureWidth(), 30);
    }
}

TEST_F(ControlsTest, EditFiltersKeysAndReportsEveryChange) {
    auto* ed = new TEdit(panel, "edManualLogicNumber");
    ed->SetBounds(10, 10, 33, 20);
    ed->SetAlignment(taCenter);
    int keys = 0;
    // The key is passed by reference, and setting it to 0 drops it. 8 is Backspace, which has to
    // be let through or the text could not be deleted.
    ed->OnKeyPress = [&](char32_t& key) {
        ++keys;
        if (key != 8 && (key < '0' || key > '9')) key = 0;
    };
    // The change handler repairs the text; its own change re-enters once with a valid text.
    std::vector<std::string> changes;
    // Setting the text in here calls this handler again. That ends after one round because "0" and
    // "31" need no repair. The test for empty text must come first, since stoi throws on it.
    ed->OnChange = [&] {
        changes.push_back(ed->Text());
        if (ed->Text().empty()) {
            ed->SetText("0");
            ed->SelectAll();
        } else if (std::stoi(ed->Text()) >= 32) {
            ed->SetText("31");
        }
    };
    ShowForm();
    ed->SetFocus();
    ed->SetText("1");
    // A text set by code reports a change just like typing does.
    EXPECT_EQ(changes, (std::vector<std::string>{"1"}));

    // Deleting the only digit leaves an empty text, which the handler turns into a selected "0",
    // so the next digit typed replaces it.
    QTest::keyClick(ed->Widget(), Qt::Key_Backspace);
    EXPECT_EQ(ed->Text(), "0");
    EXPECT_EQ(ed->SelLength(), 1);
    // The 4 replaces the selected 0, the a is dropped and the 5 makes 45, which is cut to 31. With
    // the Backspace that makes four key presses, the dropped one included.
    QTest::keyClicks(ed->Widget(), "4a5");
    EXPECT_EQ(ed->Text(), "31");
    EXPECT_EQ(keys, 4);
    EXPECT_EQ(ed->Alignment(), taCenter);
}

TEST_F(ControlsTest, ComboKeepsItsTextWhenItemsAreAddedAndReportsCloseUp) {
    auto* cb = new TComboBox(panel, "cbManualCOMPort");
    cb->SetBounds(10, 10, 80, 22);
    cb->Items().Clear();
    cb->SetText("3");
    cb->Items().Add("1");
    cb->Items().Add("7");
    // The text 3 matches no item and must survive both additions, so a port that is not in the
    // list stays visible. The index is -1 for the same reason.
    EXPECT_EQ(cb->Text(), "3");
    EXPECT_EQ(cb->Items().Count(), 2);
    EXPECT_EQ(cb->Items()[1], "7");
    EXPECT_EQ(cb->ItemIndex(), -1);
    cb->SetItemIndex(1);
    EXPECT_EQ(cb->Text(), "7");

    int closeUps = 0;
    cb->OnCloseUp = [&] { ++closeUps; };
    ShowForm();
    cb->Widget()->setFocus();
    static_cast<QComboBox*>(cb->Widget())->showPopup();
    static_cast<QComboBox*>(cb->Widget())->hidePopup();
    // Closing the popup must be reported exactly once, even though nothing was chosen.
    EXPECT_EQ(closeUps, 1);
}

TEST_F(ControlsTest, NoHandlerRunsWhileItsFormIsDestroyed) {
    // Qt hides and closes the controls of a form it destroys; their handlers would act on a form
    // whose own parts are gone.
    auto calls = std::make_shared<int>(0);
    auto* cb = new TComboBox(panel, "cbManualCOMPort");
    cb->OnCloseUp = [calls] { ++*calls; };
    auto* edit = new TEdit(panel, "edManualLogicNumber");
    edit->OnChange = [calls] { ++*calls; };
    panel->OnMouseLeave = [calls] { ++*calls; };
    ShowForm();
    cb->Widget()->setFocus();
    static_cast<QComboBox*>(cb->Widget())->showPopup(); // the destruction closes it
    // panel and the controls under it die with the form, so none of these pointers may be used
    // from here on.
    form.reset();
    EXPECT_EQ(*calls, 0);

    // A new form, perhaps at the same address, runs its handlers again.
    form = std::make_unique<TForm>("frmTest");
    // Placed directly on the new form because the old panel no longer exists.
    auto* again = new TComboBox(form.get(), "cbManualCOMPort");
    again->OnCloseUp = [calls] { ++*calls; };
    form->Show();
    static_cast<QComboBox*>(again->Widget())->hidePopup();
    EXPECT_EQ(*calls, 1);
}

TEST_F(ControlsTest, ListBoxAndProgressBar) {
    auto* list = new TListBox(panel, "lbAutoSpisok");
    list->Items().Add("COM3 Model-7 address- 5");
    list->Items().Add("COM3 Model-8 address- 9");
    EXPECT_EQ(list->ItemIndex(), -1);
    list->SetItemIndex(0);
    EXPECT_EQ(list->ItemIndex(), 0);
    EXPECT_TRUE(list->Selected(0));
    EXPECT_EQ(list->Items()[list->ItemIndex()], "COM3 Model-7 address- 5");
    // Clearing drops the selection with the items, so the index does not point at a line that is
    // gone.
    list->Clear();
    EXPECT_EQ(list->Items().Count(), 0);
    EXPECT_EQ(list->ItemIndex(), -1);

    auto* bar = new TProgressBar(panel, "pbAutoSearch");
    bar->SetMax(10000);
    // Integer division gives 10000 / 32 = 312, and 32 steps of 312 make 9984, which is 16 short of
    // the maximum.
    for (int i = 0; i < 32; ++i)
        bar->StepBy((10000 / 1) / 32);
    EXPECT_EQ(bar->Position(), 9984);
    // 9984 + 1000 would be 10984, so the position stops at 10000.
    bar->StepBy(1000); // kept inside the range instead of being ignored
    EXPECT_EQ(bar->Position(), 10000);
}

TEST_F(ControlsTest, AlignedChildrenFollowTheirParent) {
    auto* inner = new TPanel(panel, "pnMain");
    inner->SetAlign(alClient);
    auto* gauge = new TGauge(inner, "cProgress");
    // Only the height is the gauge's own; the bottom alignment takes position and width from the
    // parent.
    gauge->SetHeight(8);
    gauge->SetAlign(alBottom);
    EXPECT_EQ(inner->Widget()->geometry(), QRect(0, 0, 400, 300));
    // The top is the parent's height less the gauge's: 300 - 8 = 292, and 400 - 8 = 392 after the
    // resize.
    EXPECT_EQ(gauge->Widget()->geometry(), QRect(0, 292, 400, 8));
    // Only the outermost panel is resized. The change has to pass through the inner panel, which
    // fills it, before it reaches the gauge.
    panel->SetWidth(450);
    panel->SetHeight(400);
    EXPECT_EQ(gauge->Widget()->geometry(), QRect(0, 392, 450, 8));
}

} // namespace
