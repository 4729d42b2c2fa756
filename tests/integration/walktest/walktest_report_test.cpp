// A walk test over the simulated bus with its scripted walker, and the commissioning report made
// from it: what the PDF says (pdftotext), how it looks (pdftoppm), and that every text fits its
// column in German and French.
#include "cli/ReportCommand.h"
#include "monitor/PollPass.h"
#include "report/ReportPdf.h"
#include "report/ReportTexts.h"
#include "search/Configuration.h"
#include "support/BusFixture.h"
#include "support/RecordingDisplay.h"
#include "walktest/Recorder.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Creates the process's one QGuiApplication on the first call and does nothing on later calls or
// when an instance already exists. Writing the PDF needs it first, because Qt's text drawing
// depends on it. The object is never deleted.
void NeedGuiApplication() {
    // QGuiApplication keeps references to argc and argv for its whole life, so these must be
    // static and not locals of a call.
    static int argc = 1;
    static char name[] = "walktest_integration_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app =
        QGuiApplication::instance() == nullptr ? new QGuiApplication(argc, argv) : nullptr;
    (void)app;
}

// Runs a command through the shell and returns all it wrote to standard output. A pipe that can't
// be opened gives an empty string. The exit status isn't passed on, so callers judge success by
// the text or by the files the command leaves.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The text of a language file, all lines, as the program's table holds it.
void LoadLanguage(core::TextTable& texts, const std::string& code) {
    std::ifstream in(std::string(VEMRA_LANG_DIR) + "/" + code + ".txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // A missing file yields zero lines and fails here, before the table is touched. ASSERT_GT
    // returns from this function only, which is why it returns void.
    ASSERT_GT(lines.size(), 190u) << code;
    texts.SetLines(lines);
}

// Feeds the walk test from the pass's level reads, as the window's display does.
class WalkDisplay : public RecordingDisplay {
public:
    explicit WalkDisplay(walktest::Recorder& recorder) : recorder_(recorder) {}
    void UpdateZoneGroup(int g, const monitor::ZoneGroupLevels& levels) override {
        recorder_.ZoneGroup(g, levels.level, levels.alarm);
    }

private:
    // Held by reference, so the recorder must outlive the display; the test declares it first.
    walktest::Recorder& recorder_;
};

// Counts reported crossings over all zones, so the test can compare the events sent with the
// per-zone summaries. Samples and nuisances are ignored.
struct CountingSink : walktest::EventSink {
    int crossings = 0;
    void Crossed(const walktest::Crossing&, const std::vector<walktest::Sample>&, int) override {
        ++crossings;
    }
    void NuisanceSeen(const walktest::Nuisance&) override {}
};

class WalkTestReport : public BusTest {
protected:
    // Sensitivity 5 + 10 z for zone z (0-based), all zones enabled, then the connect's reads.
    void SetUpDetector() {
        StartBus({FastDetector(1)});
        line->WithBus([](sim::SimBus& b) {
            sim::SimDetector* d = b.FindByAddress(1);
            // The live and the saved sensitivity get the same value, so the two agree. Zone 12
            // gets the highest, 5 + 10 * 11 = 115.
            for (int z = 0; z < 12; ++z)
                d->zones[z].sensitivity = d->zones[z].savedSensitivity = 5 + 10 * z;
            d->zones[6].enabled = d->zones[6].savedEnabled = true;
            return 0;
        });
        // Must come after the simulated zones are set, since the record is filled from the
        // detector here and the test takes its zone setup from the record.
        search::ReadConfiguration(
            *session().Record(), [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    }

    fs::path Shots() const {
        fs::create_directories(VEMRA_SHOTS_DIR);
        return VEMRA_SHOTS_DIR;
    }
};

// Zone z (0-based) of 1-11 peaks at 100 + 2 z: margins of 10 to 30 over the threshold of 90.
int PeakOf(int z) {
    return 100 + 2 * z;
}

} // namespace

// Each stage feeds the next: the detector's record gives the zone setup, poll passes carry the
// simulated walk through the display into the recorder, the summaries are checked, and the same
// walk test then fills the report whose text is searched. Zone 12 is enabled but never walked, so
// it supplies the failing row.
TEST_F(WalkTestReport, ElevenZonesCrossedThreeTimesPassZoneTwelveFailsAndTheReportSaysSo) {
    SetUpDetector();
    core::KELDSENSOR& record = *session().Record();
    std::array<walktest::ZoneSetup, 12> zones{};
    for (int z = 0; z < 12; ++z) {
        zones[z] = {record.Zone(z).Enabled() != 0, record.Zone(z).Threshold()};
        ASSERT_TRUE(zones[z].enabled) << z;
        ASSERT_EQ(zones[z].threshold, 90) << "the connect sets the thresholds to 90";
    }
    // Three crossings are wanted per zone, the number each scripted walk makes and the report
    // prints as "3 / 3".
    walktest::WalkTest test(zones, 3);
    CountingSink sink;
    const auto epoch = std::chrono::steady_clock::now();
    // Sample times are milliseconds since the test began, from the steady clock, so a change of
    // the system time can't reorder them. The report's own date is set separately below.
    walktest::Recorder recorder(test, &sink, [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - epoch)
            .count();
    });
    WalkDisplay display(recorder);
    monitor::PollContext context;
    context.display = &display;
    // Runs the call at once on the polling thread, so a level has reached the recorder by the time
    // synchronize returns, and no event loop is needed.
    context.synchronize = [](const std::function<void()>& call) { call(); };
    context.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // Quiet readings first, so every crossing's plot shows the level before it.
    line->WithBus([](sim::SimBus& b) {
        for (sim::SimZone& z : b.FindByAddress(1)->zones) {
            z.levelPinned = true;
            // 30 lies well below the threshold of 90, so these passes hold no alarm.
            z.level = 30;
        }
        return 0;
    });
    for (int i = 0; i < 5; ++i)
        monitor::RunPollPass(session(), context);
    // Walk takes zone numbers from 1, while the summaries and PeakOf count from 0.
    for (int z = 0; z < 11; ++z)
        ASSERT_TRUE(line->Walk(1, {z + 1}, PeakOf(z), 3, 250, 250));
    // The loop polls instead of just waiting, because only a poll pass feeds the recorder. If 20
    // seconds aren't enough it simply ends, and the checks below name the zones that fell short.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto walked = [&] {
        for (int z = 0; z < 11; ++z)
            if (test.Summary(z).crossings < 3) return false;
        return true;
    };
    while (!walked() && std::chrono::steady_clock::now() < deadline)
        monitor::RunPollPass(session(), context);
    // A few passes more, so the walker's last rest is read too.
    for (int i = 0; i < 6; ++i)
        monitor::RunPollPass(session(), context);
    recorder.Flush();

    for (int z = 0; z < 11; ++z) {
        const walktest::ZoneSummary s = test.Summary(z);
        EXPECT_EQ(s.crossings, 3) << "zone " << z + 1;
        // All three crossings of a zone share one peak, so the weakest margin is that peak less
        // the threshold: zone 4 peaks at 106 and must give 16. This holds only if a pass read the
        // peak itself.
        EXPECT_EQ(s.weakestMargin, PeakOf(z) - 90) << "zone " << z + 1;
        EXPECT_EQ(s.verdict, walktest::Verdict::Passed) << "zone " << z + 1;
    }
    EXPECT_EQ(test.Summary(11).crossings, 0);
    EXPECT_EQ(test.Summary(11).verdict, walktest::Verdict::NoAlarm);
    // Eleven walked zones with three crossings each.
    EXPECT_EQ(sink.crossings, 33);

    // The report, from read commands only.
    line->ClearLog();
    cli::DetectorReading reading;
    buslink::ExchangeFailure failure{};
    ASSERT_TRUE(cli::ReadDetectorReadOnly(record, 1, reading, failure, [] {}));
    // With position 0, rfind looks only at the start of the string and returns 0 when the prefix
    // is there. Requests are written as address then command, and command 3 carries writes such as
    // the settings mode change, so none may start with "1 3 ".
    for (const auto& request : Requests())
        EXPECT_NE(request.rfind("1 3 ", 0), 0u) << request;
    reading.config.model = "VEMRA-60";
    const fs::path pdf = fs::path(bus.MapDir()) / "hall.pdf";
    report::ReportData data =
        cli::ReportDataOf(reading, "COM7", 115200, report::BackupPathFor(pdf.string()));
    data.site = "Lagerhalle Nord";
    data.location = "Tor 3";
    data.technician = "Anna Weber";
    data.madeUtcMs = 1798965000000; // 2027-01-03 08:30 UTC
    report::FillWalkTest(data, test);
    NeedGuiApplication();
    core::TextTable english;
    LoadLanguage(english, "eng");
    const report::PdfResult written = report::WriteReportPdf(data, english, pdf.string());
    ASSERT_TRUE(written.ok) << written.error;

    // The -layout option keeps each table row on one line with its columns in order, which the row
    // patterns below rely on.
    const std::string text = Shell("pdftotext -layout '" + pdf.string() + "' -");
    EXPECT_NE(text.find("Anna Weber"), std::string::npos) << text;
    EXPECT_NE(text.find("Lagerhalle Nord"), std::string::npos);
    // The configuration table: zone, sensitivity, percent, enabled, threshold, as the simulator
    // holds them.
    line->WithBus([&](sim::SimBus& b) {
        const sim::SimDetector* d = b.FindByAddress(1);
        for (int z = 0; z < 12; ++z) {
            // The percentage is cut, not rounded: zone 4 has 35, and 3500 / 127 gives 27. The line
            // break and spaces before the row tie the zone number to the start of a line, so zone
            // 2 can't match inside the row of zone 12.
            const int s = d->zones[z].sensitivity;
            std::ostringstream row;
            row << z + 1 << " +" << s << " +" << s * 100 / 127 << " +"
                << (d->zones[z].enabled ? "yes" : "no") << " +" << d->zones[z].threshold << "\n";
            EXPECT_TRUE(std::regex_search(text, std::regex("\n *" + row.str())))
                << "zone " << z + 1 << ": " << row.str();
        }
        return 0;
    });
    // The walk-test table: crossings, weakest and mean peak, threshold, margin, result.
    for (int z = 0; z < 11; ++z) {
        // Equal peaks make the mean the same number with ".0". Adding 45, half of 90, rounds the
        // percentage to the nearest whole: zone 4 has a margin of 16, and 1645 / 90 gives 18.
        const int peak = PeakOf(z), margin = peak - 90;
        std::ostringstream row;
        row << z + 1 << " +3 */ *3 +" << peak << " +" << peak << ".0 +90 +" << margin << " \\("
            << (100 * margin + 45) / 90 << " %\\) +passed\n";
        EXPECT_TRUE(std::regex_search(text, std::regex("\n *" + row.str())))
            << "zone " << z + 1 << ": " << row.str();
    }
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\n *12 +0 */ *3 +— +— +90 +— +failed \\(never alarmed\\)")))
        << text;
    // The backup beside it is the companion's format, printed on the last page.
    EXPECT_NE(text.find("\"format\": \"vemra-backup\""), std::string::npos);
    EXPECT_NE(
        text.find("Page " + std::to_string(written.pages) + " of " + std::to_string(written.pages)),
        std::string::npos);

    // Pages to look at.
    Shell("pdftoppm -r 70 -png '" + pdf.string() + "' '" + (Shots() / "report-en").string() + "'");
    // pdftoppm pads page numbers to the width of the page count, so the first page is "-1" below
    // ten pages and "-01" from ten on.
    EXPECT_TRUE(fs::exists(Shots() / "report-en-1.png") ||
                fs::exists(Shots() / "report-en-01.png"));
}

namespace {

// A walk test as a technician leaves it: zones passed, one weak, one never crossed, one nuisance.
report::ReportData SampleReport() {
    std::array<walktest::ZoneSetup, 12> zones{};
    for (auto& z : zones)
        z = {true, 90};
    // Zone 9 is off here and in data.enabled below; the two must agree for the report to be
    // consistent.
    zones[8].enabled = false;
    walktest::WalkTest test(zones, 2);
    int64_t t = 1798965000000;
    for (int z = 0; z < 12; ++z) {
        // Zone 12 is left out here, so it has no crossing.
        if (z == 11) continue;
        for (int k = 0; k < 2; ++k) {
            // Zone 5 peaks at 97 and 98: margins under 10 % of 90.
            const int peak = z == 4 ? 97 + k : 100 + z + 3 * k;
            // Only the peak sample is above 90, so each round raises one alarm with quiet levels
            // on both sides. Every sample moves t on by 400 ms, which keeps times rising across
            // zones.
            for (int level : {30, 60, peak, 50, 30})
                test.Feed(z, {t += 400, static_cast<uint8_t>(level), level > 90});
        }
    }
    // Walking must be off before the next samples: the alarm at 105 in zone 12 then counts as the
    // nuisance and not as a crossing.
    test.SetWalking(false);
    for (int level : {30, 105, 30})
        test.Feed(11, {t += 400, static_cast<uint8_t>(level), level > 90});
    report::ReportData data;
    data.site = "Entrepôt régional Saint-Étienne-du-Rouvray, bâtiment B";
    data.location = "Quai de chargement 7, côté nord";
    data.technician = "Marie-Françoise Delacroix-Baumgärtner";
    data.madeUtcMs = t;
    data.type = 24;
    data.model = "VEMRA-60S/24";
    data.address = 17;
    data.port = "COM35";
    data.bitRate = 19200;
    for (int z = 0; z < 12; ++z) {
        // Runs from 127 for zone 1 down to 28 for zone 12, so the column holds both three-digit
        // and two-digit values.
        data.sensitivity[z] = 127 - 9 * z;
        data.enabled[z] = z != 8;
    }
    data.thresholds = std::array<int, 12>{90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90};
    report::FillWalkTest(data, test);
    data.journalSinceUtcMs = 1798965000000;
    // Seventy entries, one second apart, are enough to carry the journal over a page break.
    for (int i = 0; i < 70; ++i)
        data.journal.push_back({1798965000000 + i * 1000, i % 2 ? "walk-test-crossing" : "state",
                                "{\"zone\":" + std::to_string(i % 12 + 1) +
                                    ",\"peak\":112,\"threshold\":90,\"margin\":22,"
                                    "\"levels\":[[1798965000000,30,0],[1798965000400,112,1]]}"});
    data.backupPath = "/home/technicien/rapports/entrepot-saint-etienne-batiment-b.json";
    data.backupText = "{\n    \"format\": \"vemra-backup\",\n    \"version\": 1\n}\n";
    return data;
}

} // namespace

TEST(ReportLanguages, EveryTextFitsItsColumnInEachLanguage) {
    NeedGuiApplication();
    const fs::path shots = fs::path(VEMRA_SHOTS_DIR);
    fs::create_directories(shots);
    // Built once and shared by the three languages, so any difference in layout comes from the
    // texts alone.
    const report::ReportData data = SampleReport();
    for (const char* code : {"eng", "de", "fr"}) {
        core::TextTable texts;
        LoadLanguage(texts, code);
        const fs::path pdf = shots / (std::string("report-") + code + ".pdf");
        const report::PdfResult written = report::WriteReportPdf(data, texts, pdf.string());
        ASSERT_TRUE(written.ok) << code << ": " << written.error;
        EXPECT_GE(written.pages, 4) << code; // tables, plots, two pages of journal, backup
        // The 0.01 here and below allows for floating-point rounding in the measured widths.
        EXPECT_LE(written.widestRow, written.pageWidth + 0.01) << code;
        // Guards the loop that follows, which would pass without checking anything if no placed
        // texts were recorded.
        ASSERT_GT(written.placed.size(), 300u) << code;
        for (const report::PlacedText& p : written.placed)
            EXPECT_LE(p.width, p.room + 0.01) << code << ": \"" << p.text << "\"";
        // The language's own words are there, not the English ones (a table cell may break its
        // text into lines, so spaces and line ends count alike).
        const auto flat = [](std::string t) {
            for (char& c : t)
                if (c == '\n') c = ' ';
            return std::regex_replace(t, std::regex(" +"), " ");
        };
        // No -layout here, unlike the row checks above: the lines of a wrapped cell should follow
        // one another, so that flat can join them into the phrase searched for.
        const std::string text = flat(Shell("pdftotext '" + pdf.string() + "' -"));
        EXPECT_NE(text.find(report::Text(texts, report::kTextReportTitle)), std::string::npos)
            << code;
        EXPECT_NE(text.find(report::TextPart(texts, report::kTextVerdicts, 3)), std::string::npos)
            << code;
        EXPECT_NE(text.find(report::Text(texts, report::kTextNuisances)), std::string::npos)
            << code;
        // The page images are for looking at; no check reads them.
        Shell("pdftoppm -r 70 -png '" + pdf.string() + "' '" +
              (shots / (std::string("report-") + code)).string() + "'");
    }
}
