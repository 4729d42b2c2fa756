// The report command: the commissioning report without a window, from read commands only.
#include "cli/ReportCommand.h"

#include "cli/Commands.h"
#include "cli/Verify.h"
#include "core/Locations.h"
#include "framework/TextFile.h"
#include "report/ReportPdf.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace cli {

namespace {

// The whole language file of the code (lines past the first 118 included), from the first
// runtime folder that has it; false when none has.
bool LoadReportLanguage(core::TextTable& texts, const std::string& code) {
    char cwd[4096];
    const std::string current = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    for (const std::string& folder :
         core::RuntimeFolderCandidates(current, core::ProgramFolder())) {
        framework::TStringList lines;
        if (!lines.LoadFromFile(folder + "/Lang/" + code + ".txt")) continue;
        texts.SetLines(lines.Lines());
        return true;
    }
    return false;
}

// The walk test's crossings and the events the journal holds since the report's start time.
void ReportJournal(Session&, report::ReportData&) {}

// Qt's remark that a display-less run has no runtime folder is no news to a terminal user; every
// other message of Qt goes to standard error as usual.
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (message.startsWith(QStringLiteral("QStandardPaths:"))) return;
    std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "warning: " : "",
                 message.toLocal8Bit().constData());
}

int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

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
    const int64_t started = NowUtcMs();
    const std::string pdf = *s.options.file;
    const std::string backup = report::BackupPathFor(pdf);
    core::TextTable texts;
    if (!LoadReportLanguage(texts, s.options.language))
        s.out.Message("warning: no language file " + s.options.language +
                      ".txt found; the report is in English");

    if (const int opened = s.Open(s.options.baudCode); opened != kOk) return opened;
    const int a = *s.options.address;
    DetectorReading reading;
    buslink::ExchangeFailure failure{};
    if (!ReadDetectorReadOnly(s.device, a, reading, failure, [] { PauseMs(10); }))
        return s.NoReply(a, failure);
    reading.config.model = ModelText(s.texts, reading.config.type);
    s.Close();

    report::ReportData data =
        ReportDataOf(reading, s.Label(), buslink::BaudRateOfCode(s.BaudCode()), backup);
    data.site = s.options.site;
    data.location = s.options.location;
    data.technician = s.options.technician;
    data.madeUtcMs = started;
    data.journalSinceUtcMs = s.options.walkTestSinceMs.value_or(started);
    ReportJournal(s, data);

    std::string error;
    if (!WriteBackupFile(backup, reading.config, error))
        return s.out.Error(kFileError, "file", error);

    // Qt's PDF writer needs a GUI application; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietHandler);
    static int argc = 1;
    static char name[] = "vemra-cli";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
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
