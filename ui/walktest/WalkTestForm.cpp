// The walk-test screen and the working screen's Walk test and Verify links. The test only listens
// to the poll pass's level reads; the report and Verify read the detector with read commands
// while the poll thread is held between two passes.
#include "ui/walktest/WalkTestForm.h"

#include "cli/Backup.h"
#include "cli/ReportCommand.h"
#include "cli/Verify.h"
#include "framework/Dialogs.h"
#include "framework/Graphics.h"
#include "journal/Event.h"
#include "report/ReportPdf.h"
#include "report/ReportTexts.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"

#include <QFileDialog>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <thread>

namespace ui {

namespace {

// Runs the walk test on screen. Restart builds a test from the session's record, with a journal
// sink and a recorder; poll readings then come in through WalkTestReading and ZoneGroup, which
// refreshes the four zone rows of the group read. Report and Verify work the other way round: they
// ask for a path, read the detector through ReadHeld and show the outcome in a box. Test, sink and
// recorder are made together in Restart and dropped together in End, and a non-null test is what
// counts as running.
constexpr int kRowTop = 150;
constexpr int kRowHeight = 30;

std::string PortName(const Program& program) {
    return "COM" + std::to_string(program.line.SettingsNow().number);
}

// Removes leading spaces only; a text of nothing but spaces becomes empty.
std::string Trimmed(const std::string& text) {
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

TLabel* MakeLabel(TWinControl* parent, const char* name, int left, int top, int height) {
    auto* l = new TLabel(parent, name);
    l->Font().SetHeight(height);
    l->Font().SetColor(kText);
    l->SetLeft(left);
    l->SetTop(top);
    return l;
}

// Reads the detector with read commands while the poll thread waits between two passes.
bool ReadHeld(Program& program, cli::DetectorReading& reading) {
    core::KELDSENSOR* record = program.session.Record();
    // Leaves before Pause, so the poll thread is not left paused when there is no record.
    if (record == nullptr) return false;
    buslink::ExchangeFailure failure{};
    program.poller.Pause();
    // The result is kept rather than returned at once, because Resume must follow on failure as
    // well. The callback makes the reader wait 10 ms each time it is called.
    const bool ok = cli::ReadDetectorReadOnly(*record, record->Address(), reading, failure, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    program.poller.Resume();
    if (ok) reading.config.model = Trimmed(program.texts.modelName(reading.config.type));
    return ok;
}

// "Zone 4, Sensitivity: 37 → 99" in the user's language.
std::string DifferenceText(const core::TextTable& texts, const cli::Difference& d) {
    using namespace report;
    // Booleans become the language's yes (part 0) or no (part 1). Other values are shown as their
    // JSON text, so a string keeps its quotes.
    const auto value = [&](const cli::Json& v) {
        return v.is_boolean() ? TextPart(texts, kTextYesNo, v.get<bool>() ? 0 : 1) : v.dump();
    };
    // A field that is neither sensitivity nor enabled is labelled as the model, so a new kind of
    // difference needs its own branch here.
    const std::string field = d.field == "sensitivity" ? Text(texts, kTextSensitivity)
                              : d.field == "enabled"   ? Text(texts, kTextEnabled)
                                                       : Text(texts, kTextModel);
    // Zones count from 1 here; a difference with zone 0 belongs to no zone and gets no prefix.
    const std::string where =
        d.zone > 0 ? Text(texts, kTextZone) + " " + std::to_string(d.zone) + ", " : "";
    return where + field + ": " + value(d.file) + " → " + value(d.detector);
}

} // namespace

void CrossingPlotView::SetPlot(std::vector<walktest::Sample> samples, int threshold,
                               int64_t startMs, int64_t endMs) {
    samples_ = std::move(samples);
    threshold_ = threshold;
    startMs_ = startMs;
    endMs_ = endMs;
    update();
}

void CrossingPlotView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The half-pixel inset keeps the one-pixel frame inside the widget: at 180 by 26 the area runs
    // from 0.5 to 179.5 across and from 0.5 to 25.5 down.
    const QRectF area(0.5, 0.5, width() - 1.0, height() - 1.0);
    p.fillRect(area, ColorToQColor(kLightSurface));
    if (!samples_.empty()) {
        const int64_t t0 = samples_.front().timeMs;
        // At least 1, so that a single sample, or samples that share one time, do not divide by
        // zero in the mapping below.
        const auto span = static_cast<double>(std::max<int64_t>(1, samples_.back().timeMs - t0));
        // Maps time to x and level to y, with level 0 on the bottom edge and 127 on the top edge.
        // In an area 25 high with its bottom at 25.5, level 64 lies 12.6 above the bottom, at
        // about y 12.9.
        const auto at = [&](int64_t t, int level) {
            return QPointF(area.left() + area.width() * static_cast<double>(t - t0) / span,
                           area.bottom() - area.height() * level / 127.0);
        };
        // The shading is painted first, because the threshold line and the curve must stay visible
        // on top of it.
        p.fillRect(QRectF(at(startMs_, 127), at(endMs_, 0)), ColorToQColor(kFormBackground));
        p.setPen(QPen(ColorToQColor(kStateAlarm), 1, Qt::DashLine));
        p.drawLine(at(t0, threshold_), at(samples_.back().timeMs, threshold_));
        QPainterPath path;
        for (size_t i = 0; i < samples_.size(); ++i) {
            const QPointF point = at(samples_[i].timeMs, samples_[i].level);
            i == 0 ? path.moveTo(point) : path.lineTo(point);
        }
        p.setPen(QPen(ColorToQColor(kStateNormalWizard), 1.5));
        p.drawPath(path);
    }
    // Outside the condition, so a zone without samples still shows an empty frame.
    p.setPen(ColorToQColor(kAddressTaken));
    p.drawRect(area);
}

// Builds the controls and their handlers only. Most captions come from the language table in
// Begin, and the row values from Refresh, so the form is not ready to show until Begin has run.
TfrmWalkTest::TfrmWalkTest(Program& program) : TForm("frmWalkTest"), program(program) {
    SetBorderStyle(bsSingle);
    SetColor(kFormBackground);
    resize(kClientWidth, kClientHeight);

    lbTitle = MakeLabel(this, "lbWalkTestTitle", 20, 12, 24);
    lbTitle->Font().SetStyle(fsBold);
    lbCrossingsWanted = MakeLabel(this, "lbCrossingsWanted", 20, 56, 16);
    cbCrossings = new TComboBox(this, "cbCrossings");
    cbCrossings->SetStyle(csDropDownList);
    for (int n = walktest::kMinCrossings; n <= walktest::kMaxCrossings; ++n)
        cbCrossings->Items().Add(std::to_string(n));
    // Entry 0 stands for kMinCrossings, so the index is the count minus that minimum; Restart adds
    // it back.
    cbCrossings->SetItemIndex(walktest::kDefaultCrossings - walktest::kMinCrossings);
    cbCrossings->SetBounds(230, 52, 60, 26);
    // The wanted count is fixed when a test is built, so a change during a test starts a new one
    // and the counts begin again.
    cbCrossings->OnChange = [this] {
        if (Running()) Restart();
    };
    btWalking = new TButton(this, "btWalking");
    btWalking->SetBounds(320, 50, 180, 30);
    btWalking->OnClick = [this] { SetWalking(!test_ || !test_->Walking()); };

    static const char* const headNames[3][2] = {
        {"lbSite", "edSite"}, {"lbLocation", "edLocation"}, {"lbTechnician", "edTechnician"}};
    // The fields start at 20, 265 and 510 and are 230 wide, which leaves gaps of 15 and ends the
    // last one at 740 of the 760 available.
    for (int i = 0; i < 3; ++i) {
        lbHead[i] = MakeLabel(this, headNames[i][0], 20 + 245 * i, 92, 14);
        edHead[i] = new TEdit(this, headNames[i][1]);
        edHead[i]->SetBounds(20 + 245 * i, 110, 230, 24);
    }

    static const char* const columnNames[5] = {"lbColZone", "lbColCrossings", "lbColMargin",
                                               "lbColResult", "lbColPlot"};
    static const int columnLeft[5] = {20, 80, 180, 300, 560};
    for (int c = 0; c < 5; ++c) {
        lbColumn[c] = MakeLabel(this, columnNames[c], columnLeft[c], kRowTop - 20, 14);
        lbColumn[c]->Font().SetStyle(fsBold);
    }
    // Rows start at 150 and step by 30, so zone 12 starts at 480 and ends at 510. Indexes run from
    // 0, while captions and object names count from 1.
    for (int z = 0; z < 12; ++z) {
        const int top = kRowTop + kRowHeight * z;
        const std::string n = std::to_string(z + 1);
        lbZone[z] = MakeLabel(this, ("lbWalkZone" + n).c_str(), columnLeft[0], top + 4, 16);
        lbZone[z]->SetCaption(n);
        lbCrossings[z] =
            MakeLabel(this, ("lbWalkCrossings" + n).c_str(), columnLeft[1], top + 4, 16);
        lbMargin[z] = MakeLabel(this, ("lbWalkMargin" + n).c_str(), columnLeft[2], top + 4, 16);
        lbResult[z] = MakeLabel(this, ("lbWalkResult" + n).c_str(), columnLeft[3], top + 4, 14);
        plot[z] = new CrossingPlotView(this);
        plot[z]->setObjectName(QString::fromStdString("plotWalk" + n));
        plot[z]->setGeometry(columnLeft[4], top + 2, 180, kRowHeight - 4);
    }
    lbNuisances = MakeLabel(this, "lbNuisances", 20, kRowTop + 12 * kRowHeight + 6, 14);
    lbNuisances->SetAutoSize(false);
    lbNuisances->SetWordWrap(true);
    // Starts at 516 and is 40 high, so it ends at 556, exactly where the button row begins.
    lbNuisances->SetBounds(20, kRowTop + 12 * kRowHeight + 6, 520, 40);

    btReport = new TButton(this, "btReport");
    btReport->SetBounds(kClientWidth - 300, kClientHeight - 44, 130, 30);
    btReport->OnClick = [this] { btReportClick(); };
    btClose = new TButton(this, "btCloseWalkTest");
    btClose->SetBounds(kClientWidth - 150, kClientHeight - 44, 130, 30);
    btClose->SetCaption("OK");
    btClose->OnClick = [this] { End(); };
    // End also hides the form, so the check keeps a close after End from running it a second time.
    OnClose = [this] {
        if (Running()) End();
    };
}

TfrmWalkTest::~TfrmWalkTest() = default;

std::string TfrmWalkTest::T(int line) const {
    return report::Text(program.texts, static_cast<report::TextLine>(line));
}

void TfrmWalkTest::Begin() {
    using namespace report;
    SetCaption(T(kTextWalkTest));
    lbTitle->SetCaption(T(kTextWalkTest));
    lbCrossingsWanted->SetCaption(T(kTextCrossingsPerZone));
    const int headLines[3] = {kTextSite, kTextLocation, kTextTechnician};
    for (int i = 0; i < 3; ++i)
        lbHead[i]->SetCaption(T(headLines[i]));
    const int columnLines[5] = {kTextZone, kTextCrossings, kTextMargin, kTextVerdicts,
                                kTextWalkTest};
    // The result column has no single heading line; its caption joins the verdict words for passed
    // and failed.
    for (int c = 0; c < 5; ++c)
        lbColumn[c]->SetCaption(c == 3 ? TextPart(program.texts, kTextVerdicts, 0) + " / " +
                                             TextPart(program.texts, kTextVerdicts, 1)
                                       : T(columnLines[c]));
    btReport->SetCaption(T(kTextReport));
    const walktest::ReportHead head = walktest::LoadReportHead(program.journal.Journal());
    edHead[0]->SetText(head.site);
    edHead[1]->SetText(head.location);
    edHead[2]->SetText(head.technician);
    Restart();
    Show();
}

// Replaces a running test without asking. It also works without a record: the zones then keep
// their default setup and the address is 0.
void TfrmWalkTest::Restart() {
    const core::KELDSENSOR* record = program.session.Record();
    std::array<walktest::ZoneSetup, walktest::kZones> zones{};
    for (int z = 0; record != nullptr && z < walktest::kZones; ++z)
        zones[z] = {record->Zone(z).Enabled() != 0, record->Zone(z).Threshold()};
    // Must come before the replacements below, so that crossings still waiting in the old recorder
    // reach the journal through the old sink.
    if (recorder_) recorder_->Flush();
    test_ = std::make_unique<walktest::WalkTest>(zones, cbCrossings->ItemIndex() +
                                                            walktest::kMinCrossings);
    // Port and address are fixed for the whole test, but the sensitivity is looked up when the
    // sink asks for it. The callback fetches the record again instead of keeping the pointer, and
    // gives 0 if there is none.
    sink_ =
        std::make_unique<walktest::JournalSink>(program.journal.Journal(), PortName(program),
                                                record ? record->Address() : 0, [this](int zone) {
                                                    const core::KELDSENSOR* r =
                                                        program.session.Record();
                                                    return r ? r->Zone(zone).Sensitivity() : 0;
                                                });
    // Built last, because it works on the test and on the bare sink pointer; both have to outlive
    // its use.
    recorder_ =
        std::make_unique<walktest::Recorder>(*test_, sink_.get(), [] { return journal::NowMs(); });
    beganMs_ = journal::NowMs();
    SetWalking(true);
    for (int z = 0; z < walktest::kZones; ++z) {
        // Refresh sets a plot only for a zone that has a crossing, so without this the curves of
        // the previous test would stay.
        plot[z]->SetPlot({}, 0, 0, 0);
        Refresh(z);
    }
    RefreshNuisances();
}

void TfrmWalkTest::End() {
    if (recorder_) recorder_->Flush();
    // The recorder goes first, since it refers to the sink and the test. Once it is gone,
    // ZoneGroup ignores the poll readings that still arrive.
    recorder_.reset();
    sink_.reset();
    test_.reset();
    Hide();
}

void TfrmWalkTest::SetWalking(bool walking) {
    if (!test_) return;
    test_->SetWalking(walking);
    // The caption names the present state, not what a click would do.
    btWalking->SetCaption(T(walking ? report::kTextWalking : report::kTextPaused));
}

void TfrmWalkTest::ZoneGroup(int g, const monitor::ZoneGroupLevels& levels) {
    // Three groups of four zones: group 2 covers indexes 8 to 11. Any other group would index past
    // the twelve rows.
    if (!recorder_ || g < 0 || g > 2) return;
    // The count before the reading tells whether the nuisance line has to be rebuilt; most of the
    // cost of building that text is saved when nothing was added.
    const size_t nuisances = test_->Nuisances().size();
    recorder_->ZoneGroup(g, levels.level, levels.alarm);
    for (int k = 0; k < 4; ++k)
        Refresh(4 * g + k);
    if (test_->Nuisances().size() != nuisances) RefreshNuisances();
}

void TfrmWalkTest::Refresh(int zone) {
    using namespace report;
    const walktest::ZoneSummary s = test_->Summary(zone);
    const std::string failed = TextPart(program.texts, kTextVerdicts, 1);
    // A disabled zone gets dashes in the muted colour and skips the rest; the enabled path sets
    // the colour again itself.
    if (!s.enabled) {
        lbCrossings[zone]->SetCaption("—");
        lbMargin[zone]->SetCaption("—");
        lbResult[zone]->SetCaption("—");
        lbResult[zone]->Font().SetColor(kTextDisabled);
        return;
    }
    lbCrossings[zone]->SetCaption(std::to_string(s.crossings) + " / " + std::to_string(s.wanted));
    // The margin is followed by its share of the threshold: margin 12 at threshold 40 gives "12
    // (30 %)". A threshold of 0 shows 0 % instead of dividing by zero, and a zone without a margin
    // shows a dash.
    lbMargin[zone]->SetCaption(
        s.weakestMargin
            ? std::to_string(*s.weakestMargin) + " (" +
                  std::to_string(
                      s.threshold > 0 ? std::lround(100.0 * *s.weakestMargin / s.threshold) : 0L) +
                  " %)"
            : "—");
    std::string result;
    TColor colour = kText;
    switch (s.verdict) {
    case walktest::Verdict::Passed:
        result = TextPart(program.texts, kTextVerdicts, 0);
        colour = kTextFound;
        break;
    // This verdict has a text of its own, whereas a weak margin is shown as the failed word with
    // the reason in brackets.
    case walktest::Verdict::NoAlarm:
        result = TextPart(program.texts, kTextVerdicts, 2);
        colour = kTextFailure;
        break;
    case walktest::Verdict::WeakMargin:
        result = failed + " (" + TextPart(program.texts, kTextVerdicts, 3) + ")";
        colour = kTextFailure;
        break;
    case walktest::Verdict::Incomplete:
    case walktest::Verdict::NotTested:
        result = TextPart(program.texts, kTextVerdicts, 4);
        break;
    }
    lbResult[zone]->SetCaption(result);
    lbResult[zone]->Font().SetColor(colour);
    const auto& crossings = test_->Crossings(zone);
    if (!crossings.empty()) {
        const walktest::Crossing& last = crossings.back();
        // Uses the threshold kept with the crossing, not the one the summary holds.
        plot[zone]->SetPlot(walktest::CrossingSamples(*test_, last), last.threshold, last.startMs,
                            last.endMs);
    }
}

void TfrmWalkTest::RefreshNuisances() {
    std::string text;
    // Zone indexes become numbers from 1. The substr call skips eleven characters and keeps eight,
    // which fits a ten-character date, a separator and hh:mm:ss, so the format of UtcText matters
    // here.
    for (const walktest::Nuisance& n : test_->Nuisances())
        text += (text.empty() ? "" : ", ") + T(report::kTextZone) + " " +
                std::to_string(n.zone + 1) + " (" + journal::UtcText(n.timeMs).substr(11, 8) + ")";
    lbNuisances->SetCaption(text.empty() ? "" : T(report::kTextNuisances) + ": " + text);
}

void TfrmWalkTest::btReportClick() {
    using namespace report;
    std::string path;
    if (askReportPath) {
        path = askReportPath();
    } else {
        path = QFileDialog::getSaveFileName(this, QString::fromStdString(T(kTextReport)), QString(),
                                            QStringLiteral("PDF (*.pdf)"))
                   .toStdString();
    }
    if (path.empty()) return;
    walktest::ReportHead head{edHead[0]->Text(), edHead[1]->Text(), edHead[2]->Text()};
    // Saved before the detector is read, so what was typed is kept even if the reading fails.
    walktest::SaveReportHead(program.journal.Journal(), head);
    if (recorder_) recorder_->Flush();

    cli::DetectorReading reading;
    if (!ReadHeld(program, reading)) {
        MessageBoxWarning(T(kTextReport), TextPart(program.texts, kTextVerifyResults, 2));
        return;
    }
    const std::string backup = BackupPathFor(path);
    ReportData data =
        cli::ReportDataOf(reading, PortName(program),
                          buslink::BaudRateOfCode(program.line.SettingsNow().baudCode), backup);
    data.site = head.site;
    data.location = head.location;
    data.technician = head.technician;
    data.madeUtcMs = journal::NowMs();
    // Flushed before the journal part is added, after the recorder has handed over its waiting
    // crossings above.
    program.journal.Journal().Flush();
    cli::AddJournalPart(program.journal.Journal(), data, std::nullopt, false);
    if (test_) FillWalkTest(data, *test_);

    std::string error;
    PdfResult written;
    // The backup comes first, and the PDF is tried only if it was written; a failed backup
    // therefore leaves no new PDF, while a failed PDF leaves the backup in place.
    if (cli::WriteBackupFile(backup, reading.config, error))
        written = WriteReportPdf(data, program.texts, path);
    else
        written.error = error;
    MessageBoxWarning(T(kTextReport), written.ok ? path + "\n" + backup : written.error);
}

WalkTestScreen::WalkTestScreen() = default;
WalkTestScreen::~WalkTestScreen() = default;

void CreateWalkTestLinks(TfrmMain& main) {
    WalkTestScreen& screen = main.program.walkTest;
    const auto link = [&](const char* name, int top) {
        auto* l = new TLabel(main.working.pnRight, name);
        l->Font().SetHeight(17);
        l->Font().SetColor(kLink);
        l->Font().SetStyle(fsUnderline);
        l->SetCursor(crHandPoint);
        l->SetLeft(20);
        l->SetTop(top);
        // The object name serves as the caption until ApplyWalkTestCaptions puts in the language's
        // text.
        l->SetCaption(name);
        return l;
    };
    screen.lbWalkTest = link("lbWalkTest", 440);
    screen.lbVerify = link("lbVerify", 470);
    screen.lbWalkTest->OnClick = [&main] {
        WalkTestScreen& s = main.program.walkTest;
        // The QPointer becomes null when the form is destroyed, so the next click makes a new one
        // instead of using a dead pointer.
        if (!s.form) s.form = new TfrmWalkTest(main.program);
        // A click during a test only brings the form up again; calling Begin here would restart
        // the test and lose its counts.
        if (!s.form->Running()) s.form->Begin();
        s.form->Show();
    };
    screen.lbVerify->OnClick = [&main] { VerifyClick(main); };
}

void ApplyWalkTestCaptions(TfrmMain& main) {
    WalkTestScreen& screen = main.program.walkTest;
    if (screen.lbWalkTest)
        screen.lbWalkTest->SetCaption(report::Text(main.program.texts, report::kTextWalkTest));
    if (screen.lbVerify)
        screen.lbVerify->SetCaption(report::Text(main.program.texts, report::kTextVerify));
}

void WalkTestReading(Program& program, int g, const monitor::ZoneGroupLevels& levels) {
    // Readings arrive whether or not the screen was ever opened; without a form they are dropped
    // here, and without a running test in ZoneGroup.
    if (program.walkTest.form) program.walkTest.form->ZoneGroup(g, levels);
}

void VerifyClick(TfrmMain& main) {
    using namespace report;
    Program& program = main.program;
    std::string path;
    if (program.walkTest.askVerifyPath) {
        path = program.walkTest.askVerifyPath();
    } else {
        path = QFileDialog::getOpenFileName(
                   &main, QString::fromStdString(Text(program.texts, kTextVerify)), QString(),
                   QStringLiteral("JSON (*.json)"))
                   .toStdString();
    }
    if (path.empty()) return;
    const std::string caption = Text(program.texts, kTextVerify);
    cli::BackupData file;
    std::string error;
    // The file is read before the detector, so an unreadable file ends the check without pausing
    // the poll thread.
    if (!cli::ReadBackupFile(path, file, error)) {
        MessageBoxWarning(caption, error);
        return;
    }
    cli::DetectorReading reading;
    if (!ReadHeld(program, reading)) {
        MessageBoxWarning(caption, TextPart(program.texts, kTextVerifyResults, 2));
        return;
    }
    const std::vector<cli::Difference> differences = cli::CompareWithFile(file, reading.config);
    // Part 0 says that file and detector agree, part 1 heads the list of differences, and part 2
    // above reports a failed reading.
    std::string text = TextPart(program.texts, kTextVerifyResults, differences.empty() ? 0 : 1);
    for (const cli::Difference& d : differences)
        text += "\n" + DifferenceText(program.texts, d);
    MessageBoxWarning(caption, text);
}

} // namespace ui
