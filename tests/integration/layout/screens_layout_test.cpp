// Every form and panel as a user meets it, in each language: no caption that shows is cut off by
// a control it lies in or runs off the picture it is laid over, and no two run into each other.
#include "integration/search/HolderProcess.h"
#include "support/UiBusFixture.h"

#include "ui/addressforms/Changenumberform.h"
#include "ui/addressforms/Selectform.h"
#include "ui/options/Optionsform.h"

#include <QRegion>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <sstream>

using namespace ui;

namespace {

// Controls that paint their whole area and so hide what lies below them.
bool Opaque(const TControl* c) {
    return dynamic_cast<const TPanel*>(c) || dynamic_cast<const TEdit*>(c) ||
           dynamic_cast<const TComboBox*>(c) || dynamic_cast<const TListBox*>(c) ||
           dynamic_cast<const TProgressBar*>(c) || dynamic_cast<const TGauge*>(c);
}

std::string Describe(const QRect& r) {
    std::ostringstream s;
    s << r.width() << "x" << r.height() << " at (" << r.x() << "," << r.y() << ")";
    return s.str();
}

QRect InForm(const QWidget* w, const QWidget* form) {
    return QRect(w == form ? QPoint(0, 0) : w->mapTo(form, QPoint(0, 0)), w->size());
}

// One caption on screen, in the form's coordinates: what is painted of it (the glyphs, or the
// whole control for edits, drop-downs, lists and bars, which draw text anywhere inside), and the
// part of that a user sees: inside every control it lies in, not under an opaque control above.
struct Caption {
    const TControl* control;
    QRegion ink;
    QRegion seen;
};

// What a control paints of its text, in its own coordinates; empty for controls without text.
QRegion Ink(const TControl* c) {
    if (auto* l = dynamic_cast<const TLabel*>(c)) return l->TextInk();
    if (auto* p = dynamic_cast<const TPanel*>(c)) return p->CaptionRect();
    if (Opaque(c)) return c->Widget()->rect();
    return {};
}

bool Inside(const QWidget* w, const QWidget* ancestor) {
    for (; w; w = w->parentWidget())
        if (w == ancestor) return true;
    return false;
}

// What shows of `painted` (form coordinates), a part of widget w: inside w and every widget around
// it, and not under an opaque control stacked above any of them.
QRegion Seen(const QWidget* w, const QWidget* form, QRegion painted) {
    for (const QWidget* a = w; a; a = a->parentWidget()) {
        painted &= InForm(a, form);
        if (a == form) break;
        const QObjectList& siblings = a->parentWidget()->children();
        for (auto i = siblings.indexOf(const_cast<QWidget*>(a)) + 1; i < siblings.size(); ++i) {
            auto* above = qobject_cast<QWidget*>(siblings[i]);
            auto* control = dynamic_cast<const TControl*>(above);
            if (control && above->isVisible() && Opaque(control)) painted -= InForm(above, form);
        }
    }
    return painted;
}

class ScreensLayoutTest : public UiBusTest, public ::testing::WithParamInterface<int> {
protected:
    std::string InitialSettings() const override {
        return "[Lang]\nType=" + std::to_string(GetParam()) + "\n";
    }

    void SetUp() override {
        UiBusTest::SetUp();
        if (HasFatalFailure()) return;
        main->Show();
        QApplication::processEvents();
    }

    void TearDown() override {
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
        UiBusTest::TearDown();
    }

    std::string Language() const {
        return GetParam() == 1 ? "English" : GetParam() == 2 ? "German" : "French";
    }

    // Checks every caption `form` shows now: no glyph cut off by the control it is painted in
    // or any control around it, no fixed-size label (its text is laid out to fill it) reaching
    // out of its parent, no label running off a picture it is laid over, no two captions
    // painted over each other. `expected` are captions the scene must show, so a scene that is
    // not what it claims fails instead of passing empty.
    void Check(const TForm* form, const std::string& scene,
               std::initializer_list<const TControl*> expected) {
        const QWidget* window = form->Widget();
        const std::string where = Language() + ", " + scene + ": ";
        std::vector<Caption> captions;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            auto* c = dynamic_cast<const TControl*>(w);
            // Secondary forms are children of the main window's object but windows of their
            // own; the focus sinks lie outside their panels on purpose and are never read.
            if (!c || w->window() != window || !c->Showing() ||
                c->Accessibility().role == arIgnored)
                continue;
            const QPoint at = InForm(w, window).topLeft();
            Caption caption{c, Ink(c).translated(at), {}};
            if (caption.ink.isEmpty()) continue;
            auto* fixed = dynamic_cast<const TLabel*>(c);
            if (fixed && fixed->AutoSize()) fixed = nullptr;
            const QRect painted = caption.ink.boundingRect();
            for (const QWidget* a = w; a; a = a->parentWidget()) {
                const QRect area = InForm(a, window);
                const QRect reach = fixed && a != w ? painted | InForm(w, window) : painted;
                const int cut =
                    std::max({area.left() - reach.left(), reach.right() - area.right(),
                              area.top() - reach.top(), reach.bottom() - area.bottom()});
                if (cut > 0)
                    ADD_FAILURE() << where << c->Name() << (reach == painted ? "'s text, " : ", ")
                                  << Describe(reach) << ", reaches " << cut << " px out of "
                                  << a->objectName().toStdString() << ", " << Describe(area);
                if (a == window) break;
            }
            caption.seen = Seen(w, window, caption.ink);
            if (!caption.seen.isEmpty()) captions.push_back(caption);
        }
        // Pictures as they show; a caption laid over a picture (a button's) must not run off it.
        std::vector<std::pair<const TImage*, QRegion>> pictures;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            auto* image = dynamic_cast<const TImage*>(w);
            if (!image || w->window() != window || !image->Showing()) continue;
            const QRegion shown =
                Seen(w, window, image->PictureRect().translated(InForm(w, window).topLeft()));
            if (!shown.isEmpty()) pictures.emplace_back(image, shown);
        }
        for (const Caption& c : captions) {
            if (!dynamic_cast<const TLabel*>(c.control)) continue;
            for (const auto& [image, shown] : pictures) {
                const QRegion off = c.seen - shown;
                if (c.seen.intersects(shown) && !off.isEmpty())
                    ADD_FAILURE() << where << c.control->Name() << " runs off " << image->Name()
                                  << ", " << Describe(shown.boundingRect()) << ", in "
                                  << Describe(off.boundingRect());
            }
        }
        for (const TControl* c : expected)
            EXPECT_TRUE(std::any_of(captions.begin(), captions.end(),
                                    [c](const Caption& x) { return x.control == c; }))
                << where << c->Name() << " does not show";
        for (size_t i = 0; i < captions.size(); ++i)
            for (size_t j = i + 1; j < captions.size(); ++j) {
                const Caption &a = captions[i], &b = captions[j];
                if (Inside(a.control->Widget(), b.control->Widget()) ||
                    Inside(b.control->Widget(), a.control->Widget()))
                    continue;
                const QRegion both = a.seen & b.seen;
                if (!both.isEmpty())
                    ADD_FAILURE() << where << a.control->Name() << " and " << b.control->Name()
                                  << " are painted over each other in "
                                  << Describe(both.boundingRect());
            }
    }

    // The searches' Find on the manual panel.
    void Find(const std::string& com, const std::string& address) {
        main->manual.cbManualCOMPort->SetText(com);
        main->manual.edManualLogicNumber->SetText(address);
        Click(main->manual.imFind);
    }

    // The options dialog with its lists closed and with each open, then the two address forms,
    // opened from the working screen as their buttons open them.
    void CheckDialogs(const std::string& screen) {
        TfrmOptions* o = frmOptions;
        Click(main->working.lbOptions);
        ASSERT_TRUE(o->Visible());
        Check(o, screen + ", options", {o->lbSpeed, o->lbSpeedCurrent, o->lbAboutProgramm});
        Click(o->lbSpeedCurrent);
        Check(o, screen + ", options with the speed list open",
              {o->lbSpeed1200, o->lbSpeed19200, o->lbLanguage});
        Click(o->lbLanguageCurrent);
        Check(o, screen + ", options with the language list open",
              {o->lbLangEng, o->lbLangFR, o->lbShow});
        Click(o->imClose);
        ASSERT_FALSE(o->Visible());

        Click(main->working.lbSelect);
        ASSERT_TRUE(frmSelectDetector->Visible());
        Check(frmSelectDetector, screen + ", detector selection",
              {frmSelectDetector->lbSelect, frmSelectDetector->lbScan, frmSelectDetector->pnN[31]});
        Click(frmSelectDetector->imClose);
        ASSERT_FALSE(frmSelectDetector->Visible());
    }

    void WaitUntil(const std::function<bool()>& done, const char* what) {
        ASSERT_TRUE(PumpUntil(done)) << what;
    }
};

// One road through the program: both searches in each of their outcomes, the wizard, the working
// screen connected, in settings mode and without a link, and the dialogs it opens.
TEST_P(ScreensLayoutTest, EveryScreenShowsItsCaptionsWholeAndApart) {
    StartBus({Detector(0, 7), Detector(2, 10)});
    // A pinned port whose adapter is unplugged.
    std::filesystem::create_symlink("/dev/ttyUSB97", std::filesystem::path(bus.MapDir()) / "COM4");
    ASSERT_TRUE(main->searchType.pnSearchType->Showing());
    Check(main, "search type",
          {main->searchType.lbSearchForm, main->searchType.lbAuto, main->searchType.lbDoNotAsk,
           main->searchType.lbNext});

    // Nothing to find while another program holds the bus's port: the search names it.
    {
        HolderProcess holder(std::filesystem::canonical(line->LinkPath()).string());
        Click(main->searchType.lbAuto);
        Click(main->searchType.lbNext);
        main->autoSearchScreen.Timer1->SetEnabled(false);
        main->autoSearchScreen.actSearchDevice->Execute();
        Check(main, "automatic search, nothing found",
              {main->autoSearchScreen.lbAutoSearch, main->autoSearchScreen.lbAutoPorts});
        Click(main->autoSearchScreen.imAutoBack2);
    }

    // The manual search: refused, unanswered, found.
    Click(main->searchType.lbManual);
    Click(main->searchType.lbNext);
    ASSERT_TRUE(main->manual.pnManualSearch->Showing());
    Check(main, "manual search",
          {main->manual.lbManualCOMPort, main->manual.cbManualCOMPort, main->manual.lbManualFind,
           main->manual.lbManualNext});
    Find("4", "1");
    Check(main, "manual search, port refused",
          {main->manual.lbManualDetectSensor, main->manual.lbManualPortReason});
    Find("3", "5");
    Check(main, "manual search, no answer", {main->manual.lbManualDetectSensor});
    // A detector of a type the tool does not serve: found, with the second line saying so, and
    // the way back stays open.
    Find("3", "2");
    Check(main, "manual search, found", {main->manual.lbManualFound, main->manual.lbSetupWizzard});
    Click(main->manual.imManualBack2);
    Session().Line().Port().Close();

    // The automatic search while it runs (at its first find) and once stopped.
    Click(main->searchType.lbAuto);
    Click(main->searchType.lbNext);
    main->autoSearchScreen.Timer1->SetEnabled(false);
    bool checkedWhileRunning = false;
    QTimer afterFind;
    QObject::connect(&afterFind, &QTimer::timeout, [&] {
        if (!main->autoSearch.foundAny) return;
        afterFind.stop();
        Check(main, "automatic search, running",
              {main->autoSearchScreen.lbAutoSearch, main->autoSearchScreen.lbAutoFound});
        checkedWhileRunning = true;
        Click(main->autoSearchScreen.imAutoStop);
    });
    afterFind.start(0);
    main->autoSearchScreen.actSearchDevice->Execute();
    ASSERT_TRUE(checkedWhileRunning);
    Check(main, "automatic search, found",
          {main->autoSearchScreen.lbAutoSearch, main->autoSearchScreen.lbAutoSpisok});

    // The wizard's three steps, its text panel over the working screen.
    Click(main->autoSearchScreen.lbAutoSetupWizzard);
    ASSERT_TRUE(main->wizard.active);
    WaitUntil(
        [this] {
            return !Session().Board().Pending(core::ModeRequest::EnterSettings) &&
                   Session().Record()->SettingsMode() == 1;
        },
        "settings mode for the wizard");
    Check(main, "wizard step 1",
          {main->wizardScreen.lbWizzardStep, main->wizardScreen.lbWizzard,
           main->wizardScreen.lbInfoWizzard});
    Click(main->wizardScreen.imWizzardNext);
    WaitUntil(
        [this] {
            return !Session().Board().Pending(core::ModeRequest::WizardModeOff) &&
                   Session().Record()->SettingsMode() == 0;
        },
        "out of settings mode at step 2");
    Check(main, "wizard step 2", {main->wizardScreen.lbWizzard, main->working.lbStatus});
    Click(main->wizardScreen.imWizzardNext);
    Check(main, "wizard step 3",
          {main->wizardScreen.lbWizzard, main->working.lbSaveSetting, main->working.lbDefault});

    // The plain working screen, connected.
    Click(main->working.lbCancel);
    ASSERT_FALSE(main->wizard.active);
    WaitUntil(
        [this] {
            return main->working.imSetting->Visible() &&
                   !Session().Board().Pending(core::ModeRequest::Cancel);
        },
        "the editor left after the cancel");
    ASSERT_TRUE(WaitForPassEnd());
    Check(main, "working screen",
          {main->working.lbState, main->working.lbSetting, main->working.lbLogicNumber2});
    CheckDialogs("working screen");

    // Settings mode, and the logic-number form it offers.
    Click(main->working.lbSetting);
    WaitUntil(
        [this] {
            return !Session().Board().Pending(core::ModeRequest::EnterSettings) &&
                   Session().Record()->SettingsMode() == 1;
        },
        "settings mode");
    ASSERT_TRUE(WaitForPassEnd());
    Check(main, "settings mode",
          {main->working.lbNewNumber, main->working.lbCancel, main->working.lbPercentN[0],
           main->working.lbSens13});
    Click(main->working.lbNewNumber);
    TfrmChangeNumber* f = frmChangeNumber;
    ASSERT_TRUE(f->Visible());
    Check(f, "logic number", {f->lbChangeNumber, f->lbFree, f->lbScan, f->pnN[0]});
    f->ShowOccupied(5, 7);
    Check(f, "logic number, address taken", {f->lbOccupied, f->pnN[5]});
    Click(f->imClose);
    Click(main->working.lbCancel);
    WaitUntil(
        [this] {
            return main->working.imSetting->Visible() &&
                   !Session().Board().Pending(core::ModeRequest::Cancel);
        },
        "settings mode left");

    // The link lost: the same screen not connected.
    line->SetFault(0, sim::SimFault::Silent, true);
    WaitUntil([this] { return main->working.lbState->Caption() == Line(118); }, "the lost link");
    Check(main, "working screen, no link", {main->working.lbState, main->working.lbStatus});
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreensLayoutTest, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 1   ? "English"
                                                : info.param == 2 ? "German"
                                                                  : "French");
                         });

} // namespace
