// The journal screen.
#include "ui/journal/Journalform.h"

#include "core/Language.h"
#include "journal/Export.h"
#include "ui/journal/JournalPlot.h"
#include "ui/shell/DesignControls.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

namespace ui {

namespace {

// Builds the journal screen and keeps its table, plot and export in step with the filters. A
// filter change runs Reload, which queries the journal into shown; table row n stands for
// shown[n], and the selection, the plot and the CSV export go by that vector. ShowJournalScreen
// makes the screen when there is none and refreshes it at each call, and InstallJournalAccess ties
// it to a shortcut and a link. Texts are looked up by language line number, with a built-in
// English text to fall back on.
constexpr int kTitleLine = 150;
constexpr int kAllDetectorsLine = 154;
constexpr int kAllKindsLine = 155;
constexpr int kFromLine = 156;
constexpr int kToLine = 157;
constexpr int kExportLine = 158;
constexpr int kColumnsLine = 159;
constexpr int kPlotCaptionLine = 160;
constexpr int kCloseLine = 161;
constexpr int kStillOnLine = 162;
constexpr int kExportedLine = 163;
constexpr int kKindsLine = 164;
// The list shows at most this many of the newest events matching the filters.
constexpr int kMaxRows = 5000;
constexpr int64_t kDefaultDays = 30;

// Owned by the main window, so gone with it.
QPointer<TfrmJournal> journalScreen;

// Empty parts in the middle are kept, but one after a trailing separator is not: "a||b|" gives a,
// an empty part and b. An empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// ms counts from 1970 in UTC; the text is in the computer's local time.
QString Local(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm:ss.zzz");
}

std::string Text(const Program& p, int line, const char* builtIn) {
    return p.texts.LangLineOr(line, builtIn);
}

} // namespace

TfrmJournal::TfrmJournal(Program& program) : TForm("frmJournal"), program(program) {
    SetColor(kFormBackground);
    SetCaption(Text(program, kTitleLine, "Journal"));
    resize(980, 720);
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout();
    cbDetector = new QComboBox(this);
    cbDetector->setObjectName("cbDetector");
    cbKind = new QComboBox(this);
    cbKind->setObjectName("cbKind");
    // This entry carries no data, which Reload takes as no filter. The entries below carry the
    // kind's fixed name, so filtering does not depend on the language of the text shown.
    cbKind->addItem(QString::fromStdString(Text(program, kAllKindsLine, "All events")));
    for (journal::Kind k : journal::AllKinds())
        cbKind->addItem(QString::fromStdString(KindText(k)),
                        QString::fromUtf8(journal::KindName(k).data(),
                                          static_cast<int>(journal::KindName(k).size())));
    // The range ends a day ahead, so that events recorded in the 24 hours after the screen was
    // made still fall inside it.
    const QDateTime now = QDateTime::currentDateTime();
    edFrom = new QDateTimeEdit(now.addDays(-kDefaultDays), this);
    edFrom->setObjectName("edFrom");
    edTo = new QDateTimeEdit(now.addDays(1), this);
    edTo->setObjectName("edTo");
    for (QDateTimeEdit* e : {edFrom, edTo}) {
        e->setDisplayFormat("yyyy-MM-dd HH:mm");
        e->setCalendarPopup(true);
    }
    btExport =
        new QPushButton(QString::fromStdString(Text(program, kExportLine, "Export CSV")), this);
    btExport->setObjectName("btExport");
    btClose = new QPushButton(QString::fromStdString(Text(program, kCloseLine, "Close")), this);
    btClose->setObjectName("btClose");
    filters->addWidget(cbDetector);
    filters->addWidget(cbKind);
    filters->addWidget(new QLabel(QString::fromStdString(Text(program, kFromLine, "From")), this));
    filters->addWidget(edFrom);
    filters->addWidget(new QLabel(QString::fromStdString(Text(program, kToLine, "To")), this));
    filters->addWidget(edTo);
    filters->addStretch();
    filters->addWidget(btExport);
    filters->addWidget(btClose);
    layout->addLayout(filters);

    lvEvents = new QTableWidget(this);
    lvEvents->setObjectName("lvEvents");
    QStringList headers;
    for (const std::string& h :
         Split(Text(program, kColumnsLine, "Time|Event|Detector|Details"), '|'))
        headers << QString::fromStdString(h);
    // Four columns however many parts the translated line has, since Reload fills four cells in a
    // row.
    lvEvents->setColumnCount(4);
    lvEvents->setHorizontalHeaderLabels(headers);
    lvEvents->horizontalHeader()->setStretchLastSection(true);
    lvEvents->verticalHeader()->hide();
    lvEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvEvents->setSelectionMode(QAbstractItemView::SingleSelection);
    lvEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(lvEvents, 3);
    pbPlot = new JournalPlot(this);
    layout->addWidget(pbPlot, 2);
    lbStatus = new QLabel(this);
    lbStatus->setObjectName("lbStatus");
    layout->addWidget(lbStatus);

    // Connected only now that the controls exist and hold their first values, because Reload reads
    // all four filters and writes to the table and the plot.
    QObject::connect(cbDetector, &QComboBox::currentIndexChanged, this, [this] { Reload(); });
    QObject::connect(cbKind, &QComboBox::currentIndexChanged, this, [this] { Reload(); });
    QObject::connect(edFrom, &QDateTimeEdit::dateTimeChanged, this, [this] { Reload(); });
    QObject::connect(edTo, &QDateTimeEdit::dateTimeChanged, this, [this] { Reload(); });
    QObject::connect(lvEvents, &QTableWidget::currentCellChanged, this,
                     [this](int row) { ShowRow(row); });
    QObject::connect(btExport, &QPushButton::clicked, this, [this] { btExportClick(); });
    // The form is only hidden, so it comes back with its filters as they were.
    QObject::connect(btClose, &QPushButton::clicked, this, [this] { Hide(); });
    // This fills the box with its signals blocked, so no query runs here; the first one comes from
    // ShowJournalScreen.
    FillDetectors();
}

// The kind's value is its place in the translated list, so the words on that language line must
// stand in the order of journal::Kind. When the line has too few words, the kinds beyond its end
// show their fixed name.
std::string TfrmJournal::KindText(journal::Kind kind) const {
    const std::vector<std::string> names =
        Split(Text(program, kKindsLine,
                   "Connect|Disconnect|State|Alarm|Link lost|Link back|Change|Wizard step"),
              '|');
    const auto i = static_cast<size_t>(kind);
    return i < names.size() ? names[i] : std::string(journal::KindName(kind));
}

void TfrmJournal::FillDetectors() {
    // Clearing and refilling would otherwise set off Reload while the box is only partly filled.
    const QSignalBlocker quiet(cbDetector);
    // The choice is remembered by its data, such as COM3:5, and not by its row, since the rows can
    // shift when detectors are added.
    const QString current = cbDetector->currentData().toString();
    cbDetector->clear();
    cbDetector->addItem(QString::fromStdString(Text(program, kAllDetectorsLine, "All detectors")));
    for (const auto& [port, logic] : program.journal.Journal().Detectors()) {
        const QString id = QString::fromStdString(port + ":" + std::to_string(logic));
        cbDetector->addItem(id, id);
    }
    // A detector that the journal no longer lists gives -1, and the choice falls back to row 0,
    // all detectors.
    const int at = cbDetector->findData(current);
    cbDetector->setCurrentIndex(at < 0 ? 0 : at);
}

void TfrmJournal::Reload() {
    journal::Filter f;
    const QString detector = cbDetector->currentData().toString();
    if (!detector.isEmpty()) {
        // The logic number stands after the last colon: COM3:5 gives port COM3 and number 5.
        const qsizetype colon = detector.lastIndexOf(':');
        f.port = detector.left(colon).toStdString();
        f.logic = detector.mid(colon + 1).toInt();
    }
    const QString kind = cbKind->currentData().toString();
    // The box got its names from KindName, so KindFromName has to know each of them; there is no
    // branch for a name without a kind.
    if (!kind.isEmpty()) f.kinds = {*journal::KindFromName(kind.toStdString())};
    f.sinceMs = edFrom->dateTime().toMSecsSinceEpoch();
    f.untilMs = edTo->dateTime().toMSecsSinceEpoch();
    f.newestFirst = true;
    f.limit = kMaxRows;
    shown = program.journal.Journal().Query(f);

    // Keeps ShowRow from running on rows that are not filled yet. The blocker lasts to the end of
    // the method, so the selection made below raises no signal either.
    const QSignalBlocker quiet(lvEvents);
    lvEvents->clearContents();
    lvEvents->setRowCount(static_cast<int>(shown.size()));
    int newestAlarm = -1;
    for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
        const journal::Event& e = shown[row];
        std::string details;
        if (e.alarm) {
            details += "zone " + std::to_string(e.alarm->zone);
            details += ", peak " + std::to_string(e.alarm->peak) + "  ";
        }
        details += e.details;
        const QString cells[4] = {Local(e.timeMs), QString::fromStdString(KindText(e.kind)),
                                  QString::fromStdString(e.port + ":" + std::to_string(e.logic)),
                                  QString::fromStdString(details)};
        for (int c = 0; c < 4; ++c)
            lvEvents->setItem(row, c, new QTableWidgetItem(cells[c]));
        // The events come newest first, so the first alarm met is the newest one.
        if (newestAlarm < 0 && e.alarm) newestAlarm = row;
    }
    lvEvents->resizeColumnsToContents();
    pbPlot->Clear();
    if (newestAlarm >= 0) SelectRow(newestAlarm);
}

// ShowRow is called directly because setCurrentCell raises no signal while Reload blocks them or
// when the cell is already the current one. Otherwise the row may be plotted twice, with the same
// result.
void TfrmJournal::SelectRow(int row) {
    lvEvents->setCurrentCell(row, 0);
    ShowRow(row);
}

// The table reports row -1 when it has no current cell. That, a row beyond shown and an event
// without an alarm all empty the plot.
void TfrmJournal::ShowRow(int row) {
    if (row < 0 || row >= static_cast<int>(shown.size()) || !shown[row].alarm) {
        pbPlot->Clear();
        return;
    }
    const journal::Event& e = shown[row];
    const journal::AlarmInfo& a = *e.alarm;
    const std::string end =
        a.endMs ? Local(*a.endMs).toStdString() : Text(program, kStillOnLine, "still on");
    // The placeholders %1 to %5 go by the order of this list, so it has to stay zone, start, end,
    // peak, threshold for the translated lines too.
    const std::string caption = core::FillIn(
        Text(program, kPlotCaptionLine, "Zone %1: start %2, end %3, peak %4, threshold %5"),
        {std::to_string(a.zone), Local(e.timeMs).toStdString(), end, std::to_string(a.peak),
         std::to_string(a.threshold)});
    // The levels are fetched only for the alarm being plotted, not for the up to 5000 rows of the
    // list.
    pbPlot->SetAlarm(e, program.journal.Journal().AlarmLevels(e.id), caption);
}

// Writes what the last Reload left in shown, newest first and at most kMaxRows events, without
// asking the journal again. An existing file is replaced.
bool TfrmJournal::ExportCsv(const std::string& file) {
    std::ofstream out(file, std::ios::trunc);
    out << journal::CsvHeader() << "\n";
    for (const journal::Event& e : shown)
        out << journal::CsvRow(e) << "\n";
    // Closed before the test because buffered rows may reach the disk only here. A failed open or
    // an earlier failed write still shows in the stream's state as well.
    out.close();
    if (!out) return false;
    lbStatus->setText(
        QString::fromStdString(core::FillIn(Text(program, kExportedLine, "%1 events written to %2"),
                                            {std::to_string(shown.size()), file})));
    return true;
}

void TfrmJournal::btExportClick() {
    const QString file =
        QFileDialog::getSaveFileName(this, btExport->text(), "journal.csv", "CSV (*.csv)");
    // The name is empty when the dialog was cancelled.
    if (!file.isEmpty()) ExportCsv(file.toStdString());
}

TfrmJournal& ShowJournalScreen(TfrmMain& form) {
    // The pointer becomes null by itself when the form is destroyed, so a new screen is made then
    // too.
    if (!journalScreen) journalScreen = new TfrmJournal(form.program);
    // The detectors come first, since Reload takes the chosen one from this box.
    journalScreen->FillDetectors();
    journalScreen->Reload();
    journalScreen->Show();
    return *journalScreen;
}

TfrmJournal* JournalScreen() {
    return journalScreen;
}

void InstallJournalAccess(TfrmMain& form) {
    // The main window owns the shortcut, so the shortcut cannot outlast the form its handler
    // refers to.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), &form);
    QObject::connect(shortcut, &QShortcut::activated, &form, [&form] { ShowJournalScreen(form); });
    // Under the walk test's Walk test and Verify links, in their look.
    TLabel* link = design::Label(form.working.pnRight, "lbJournal", 17, 500, 17,
                                 Text(form.program, kTitleLine, "Journal"), kLink);
    link->Font().SetStyle(fsUnderline);
    // A few pixels to spare on each side: a glyph such as the J may reach left of its box.
    const int width = link->Width();
    // The width was read while the label still sized itself; autosizing goes off before the wider
    // one is set. A 40 pixel text gets 46, and centring leaves 3 on each side.
    link->SetAutoSize(false);
    link->SetWidth(width + 6);
    link->SetAlignment(taCenter);
    link->SetCursor(crHandPoint);
    link->OnClick = [&form] { ShowJournalScreen(form); };
}

} // namespace ui
