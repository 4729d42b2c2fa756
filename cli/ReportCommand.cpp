// The report command: the commissioning report without a window, from read commands only.
#include "cli/ReportCommand.h"

#include "cli/Commands.h"
#include "cli/Verify.h"
#include "core/Locations.h"
#include "framework/TextFile.h"
#include "journal/Journal.h"
#include "report/ReportPdf.h"
#include "walktest/JournalSink.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace cli {

namespace {

// The whole language file of the code (lines past the first 118 included), from the first
// runtime folder that has it; false when none has.
bool LoadReportLanguage(core::TextTable& texts, const std::string& code) {
    // When getcwd fails, for instance because the path is longer than the buffer, "." stands in,
    // so the search still has a folder to start from.
    char cwd[4096];
    const std::string current = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    for (const std::string& folder :
         core::RuntimeFolderCandidates(current, core::ProgramFolder())) {
        framework::TStringList lines;
        std::string file = folder;
        file += "/Lang/";
        file += code;
        file += ".txt";
        // A folder without a loadable file is passed over, so the order of the candidates decides
        // which copy wins. The table is touched only after a successful load; on false the caller
        // keeps the texts it came with.
        if (!lines.LoadFromFile(file)) continue;
        texts.SetLines(lines.Lines());
        return true;
    }
    return false;
}

// The events worth a line on paper: walk-test crossings by their numbers, not their readings.
std::string EventText(const journal::Event& e) {
    // Details that parse as a crossing take this form and ignore e.alarm. Crossing zones count
    // from 0 and are printed from 1, so a stored zone 3 reads "zone 4"; the alarm's zone further
    // down is printed as stored.
    if (const auto c = walktest::ParseCrossingDetails(e.details))
        return "zone " + std::to_string(c->crossing.zone + 1) + ": peak " +
               std::to_string(c->crossing.peak) + ", threshold " +
               std::to_string(c->crossing.threshold) + ", margin " +
               std::to_string(c->crossing.Margin());
    std::string text;
    // The alarm part is only a prefix, ending in a space so that the details can follow it. An
    // event without an alarm is its details alone, which may be empty.
    if (e.alarm)
        text = "zone " + std::to_string(e.alarm->zone) + ": peak " + std::to_string(e.alarm->peak) +
               ", threshold " + std::to_string(e.alarm->threshold) + " ";
    return text + e.details;
}

// The walk test's crossings, the journal's events since the connect (or since --walk-test-since)
// and the head the window keeps, from the journal; a journal that is not there adds nothing.
void ReportJournal(const Session& s, report::ReportData& data) {
    const std::filesystem::path path = JournalPath(s.options);
    if (!std::filesystem::exists(path)) {
        s.out.Message("note: no journal at " + path.string() + "; the report has no walk test");
        return;
    }
    journal::Journal j;
    journal::OpenOptions options;
    options.checkOnOpen = false;
    j.Open(path, options);
    if (!j.IsOpen()) {
        s.out.Message("warning: the journal " + path.string() + " cannot be read");
        return;
    }
    const walktest::ReportHead head = walktest::LoadReportHead(j);
    // The journal's head fills only the fields still empty, so what CommandReport copied from the
    // options beforehand takes precedence, field by field.
    if (data.site.empty()) data.site = head.site;
    if (data.location.empty()) data.location = head.location;
    if (data.technician.empty()) data.technician = head.technician;
    AddJournalPart(j, data, s.options.walkTestSinceMs, true);
}

// Qt's remark that a display-less run has no runtime folder is no news to a terminal user; every
// other message of Qt goes to standard error as usual.
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (message.startsWith(QStringLiteral("QStandardPaths:"))) return;
    std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "warning: " : "",
                 message.toLocal8Bit().constData());
}

// Wall-clock time, unlike the steady clock behind the trace, because the value is printed as a
// date and stands beside the journal's event times.
int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Port, address, enabled zones and thresholds must already be in data: the first two select the
// events, the others set up the walk test. ReportDataOf fills all four. Events are appended, so a
// second call on the same data would list them twice.
void AddJournalPart(const journal::Journal& j, report::ReportData& data,
                    std::optional<int64_t> since, bool walkTestFromJournal) {
    journal::Filter f;
    f.port = data.port;
    f.logic = data.address;
    // Since the latest connect of this detector, unless the caller says since when.
    data.journalSinceUtcMs = since.value_or(0);
    // The newest connect is found with a copy of the filter, so the kind and the limit of 1 do not
    // narrow the event query below. Without any connect the start is 0, which takes in everything
    // since the epoch.
    if (!since) {
        journal::Filter c = f;
        c.kinds = {journal::Kind::Connect};
        c.newestFirst = true;
        c.limit = 1;
        const auto connects = j.Query(c);
        data.journalSinceUtcMs = connects.empty() ? 0 : connects.front().timeMs;
    }
    f.sinceMs = data.journalSinceUtcMs;
    for (const journal::Event& e : j.Query(f))
        data.journal.push_back({e.timeMs, std::string(journal::KindName(e.kind)), EventText(e)});
    if (!walkTestFromJournal) return;
    const auto crossings =
        walktest::JournalledCrossings(j, data.port, data.address, data.journalSinceUtcMs);
    // No crossings and no given start means no walk test to show, and data keeps its walk-test
    // fields as they were. With a given start the walk test is built even from an empty list, so
    // the report can show zones that were never crossed.
    if (crossings.empty() && !since) return;
    std::array<walktest::ZoneSetup, 12> zones{};
    // Zones are indexed from 0 here. Thresholds are optional in a reading; without them each zone
    // gets 0 while its enabled flag still counts.
    for (int z = 0; z < 12; ++z)
        zones[z] = {data.enabled[z], data.thresholds ? (*data.thresholds)[z] : 0};
    report::FillWalkTest(data, walktest::RebuildWalkTest(zones, crossings));
}

report::ReportData ReportDataOf(const DetectorReading& reading, const std::string& port,
                                int bitRate, const std::string& backupPath) {
    report::ReportData data;
    data.type = reading.config.type;
    data.model = reading.config.model;
    data.address = reading.config.address;
    data.port = port;
    data.bitRate = bitRate;
    data.sensitivity = reading.config.sensitivity;
    data.enabled = reading.config.enabled;
    data.thresholds = reading.thresholds;
    data.backupPath = backupPath;
    data.backupText = BackupText(reading.config);
    return data;
}

int CommandReport(Session& s) {
    // Taken before the port is opened, so the report carries the time the command began, not the
    // time the PDF was finished.
    const int64_t started = NowUtcMs();
    const std::string pdf = *s.options.file;
    const std::string backup = report::BackupPathFor(pdf);
    core::TextTable texts;
    if (!LoadReportLanguage(texts, s.options.language))
        s.out.Message("warning: no language file " + s.options.language +
                      ".txt found; the report is in English");

    // Open has already reported the failure, so its exit code is just passed on.
    if (const int opened = s.Open(s.options.baudCode); opened != kOk) return opened;
    const int a = *s.options.address;
    DetectorReading reading;
    buslink::ExchangeFailure failure{};
    // The failure comes back through the parameter and is handed to NoReply explicitly, without
    // asking the device for its last one. On this early return the Session's destructor closes the
    // port.
    if (!ReadDetectorReadOnly(s.device, a, reading, failure, [] { PauseMs(10); }))
        return s.NoReply(a, failure);
    // Has to come before ReportDataOf and WriteBackupFile, since both take the model name from
    // this configuration.
    reading.config.model = ModelText(s.texts, reading.config.type);
    // The bus work is done, so the port is free while the files are written. Label and BaudCode
    // stay valid after the close.
    s.Close();

    report::ReportData data =
        ReportDataOf(reading, s.Label(), buslink::BaudRateOfCode(s.BaudCode()), backup);
    data.site = s.options.site;
    data.location = s.options.location;
    data.technician = s.options.technician;
    data.madeUtcMs = started;
    // This start stands only when the journal is absent or cannot be opened; otherwise
    // AddJournalPart replaces it with the given start, the latest connect or 0.
    data.journalSinceUtcMs = s.options.walkTestSinceMs.value_or(started);
    ReportJournal(s, data);

    std::string error;
    // The backup is written before the PDF that names it, so a failure here leaves no report
    // pointing to a missing backup. If the PDF fails later, the backup stays.
    if (!WriteBackupFile(backup, reading.config, error))
        return s.out.Error(kFileError, "file", error);

    // Qt's PDF writer needs a GUI application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietHandler);
    // Qt keeps references to argc and argv for as long as the application object lives, so they
    // are static and argv ends with a null pointer.
    static int argc = 1;
    static char name[] = "vemra-cli";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
    // An application that already exists is used as it is, since Qt allows only one at a time. One
    // made here is destroyed when the command returns, after the PDF is written.
    if (QGuiApplication::instance() == nullptr) app = std::make_unique<QGuiApplication>(argc, argv);
    const report::PdfResult written = report::WriteReportPdf(data, texts, pdf);
    if (!written.ok) return s.out.Error(kFileError, "file", written.error);

    s.out.Text("report of logic number " + std::to_string(a) + " (type " +
               std::to_string(data.type) + " " + data.model + ") written to " + pdf + ", " +
               std::to_string(written.pages) + " pages; backup " + backup);
    cli::Json result = cli::Json::object();
    result["command"] = "report";
    result["port"] = s.Label();
    result["address"] = a;
    result["type"] = data.type;
    result["model"] = data.model;
    result["file"] = pdf;
    result["backup"] = backup;
    result["pages"] = written.pages;
    result["walkTest"] = data.walkTest;
    result["journalEvents"] = data.journal.size();
    s.out.Object(result);
    return kOk;
}

} // namespace cli
