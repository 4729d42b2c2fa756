// Forms: main and secondary windows, opacity, close protocol, show events.
#include "framework/Forms.h"
#include "Support.h"
#include "framework/Application.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace framework;

namespace {

// Checks TForm against the Qt window beneath it: window type and flags, opacity, position, show
// and close callbacks, and a click. The tests share the state of Application, which takes the
// first form created as its main form and drops it when that form is destroyed, so each test
// creates its main form before any other. Closing the main form marks Application as terminated,
// which is why the close test initialises it again before it ends.
TEST(FormsTest, FirstFormIsMainAndLaterFormsStayAboveIt) {
    auto main = std::make_unique<TForm>("frmMain");
    auto mask = std::make_unique<TForm>("frmMask");
    EXPECT_TRUE(main->IsMainForm());
    EXPECT_FALSE(mask->IsMainForm());
    EXPECT_EQ(Application::MainForm(), main.get());
    EXPECT_EQ(mask->Widget()->parentWidget(), main.get());
    EXPECT_EQ(mask->Widget()->windowType(), Qt::Tool);
    EXPECT_EQ(main->Widget()->windowType(), Qt::Window);
    EXPECT_FALSE(main->Visible());

    main->SetBorderIcons(biSystemMenu | biMinimize);
    EXPECT_FALSE(main->Widget()->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(main->Widget()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    // Removing the border must add the frameless hint and still leave the window type as Qt::Tool.
    mask->SetBorderStyle(bsNone);
    EXPECT_TRUE(mask->Widget()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(mask->Widget()->windowType(), Qt::Tool);

    // The mask is a child widget of the main form, and Qt deletes children with their parent, so
    // the mask goes first while its unique_ptr still owns it.
    mask.reset();
    main.reset();
    EXPECT_EQ(Application::MainForm(), nullptr);
}

TEST(FormsTest, AlphaBlendSetsTheWindowOpacity) {
    TForm main("frmMain");
    TForm mask("frmMask");
    mask.SetAlphaBlendValue(150);
    EXPECT_DOUBLE_EQ(mask.windowOpacity(), 1.0);
    mask.SetAlphaBlend(true);
    // 150 / 255 is about 0.588. The tolerance is just above one step of 1/255, about 0.0039, so an
    // opacity rounded to 8 bits passes.
    EXPECT_NEAR(mask.windowOpacity(), 150 / 255.0, 0.005);
    mask.SetAlphaBlend(false);
    EXPECT_DOUBLE_EQ(mask.windowOpacity(), 1.0);
}

TEST(FormsTest, ShowHideCaptionGeometryAndCentring) {
    TForm main("frmMain");
    TForm options("frmOptions");
    options.SetBorderStyle(bsNone);
    options.SetCaption("Options");
    options.SetClientWidth(450);
    options.SetClientHeight(400);
    int shows = 0;
    options.OnShow = [&] { ++shows; };
    EXPECT_EQ(options.windowTitle(), "Options");
    options.CenterOnScreen();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The available area may not start at 0, so its origin is added: a width of 450 in an area
    // 1920 wide starting at x = 0 gives 735.
    EXPECT_EQ(options.Left(), area.x() + (area.width() - options.Width()) / 2);
    EXPECT_EQ(options.Top(), area.y() + (area.height() - options.Height()) / 2);

    options.Show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&options));
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(options.Showing());
    options.SetFocus();
    options.Hide();
    EXPECT_FALSE(options.Showing());
    options.SetFocus(); // a hidden form is left alone
    EXPECT_FALSE(options.Showing());
}

TEST(FormsTest, CloseQueryDecidesAndMainFormCloseEndsTheLoop) {
    auto main = std::make_unique<TForm>("frmMain");
    bool allow = false;
    int queries = 0, closes = 0;
    main->OnCloseQuery = [&] {
        ++queries;
        return allow;
    };
    main->OnClose = [&] { ++closes; };
    main->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    main->Close();
    EXPECT_TRUE(main->Showing());
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(Application::Terminated());

    // A close query that throws keeps the window open too.
    {
        ErrorRecorder errors;
        // This handler replaces the counting one, so the throwing attempt adds nothing to queries.
        // The exception must end up as one recorded error box instead of leaving Close().
        main->OnCloseQuery = [&]() -> bool { throw EFrameworkError("no"); };
        main->Close();
        EXPECT_TRUE(main->Showing());
        EXPECT_EQ(errors.boxes.size(), 1u);
    }

    main->OnCloseQuery = [&] {
        ++queries;
        return allow;
    };
    allow = true;
    main->Close();
    EXPECT_FALSE(main->Showing());
    // One refused and one allowed attempt make two queries, but OnClose ran just for the allowed
    // one.
    EXPECT_EQ(queries, 2);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(Application::Terminated());

    // Put the application back for the tests that follow.
    static int argc = 1;
    static char name[] = "framework_qt_tests";
    static char* argv[] = {name, nullptr};
    Application::Initialize(argc, argv);
}

TEST(FormsTest, FormClickReachesTheForm) {
    TForm main("frmMain");
    TForm mask("frmMask");
    mask.SetBorderStyle(bsNone);
    mask.SetBounds(0, 0, 200, 100);
    int clicks = 0;
    mask.OnClick = [&] { ++clicks; };
    mask.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mask));
    // The click goes to the native window handle, which exists once the form is shown, so Qt
    // itself has to route it to the form.
    QTest::mouseClick(mask.windowHandle(), Qt::LeftButton, {}, {50, 50});
    EXPECT_EQ(clicks, 1);
}

} // namespace
