// The window's walk test against the simulated bus: the Walk test link opens the screen, the
// scripted walker's crossings show per zone while the poll thread runs, a paused test lists a
// nuisance, crossings reach the journal, and Report and Verify read the detector without writing.
#include "support/UiBusFixture.h"

#include "journal/Journal.h"
#include "report/ReportTexts.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Startup.h"
#include "ui/walktest/WalkTestForm.h"
#include "walktest/JournalSink.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

using namespace sim;
namespace fs = std::filesystem;

namespace {

// Runs one scenario from walking to reporting to verifying, with each stage using what the one
// before left behind. ConnectOnBus must come first: it sets the detector's zone values, opens the
// journal and gets the poll thread running, and the form then learns of crossings through that
// polling. Zones 1 to 11 are walked twice and zone 12 is left out, so the same run yields both
// passing and failing rows for the report. The JSON file written next to the PDF is what Verify
// later compares with the detector.
class WindowWalkTest : public UiBusTest {
protected:
    void ConnectOnBus() {
        StartBus({FastDetector(1)});
        line->WithBus([](SimBus& b) {
            SimDetector* d = b.FindByAddress(1);
            for (int z = 0; z < 12; ++z) {
                // Each zone gets its own value, so a mixed-up zone would show: zone 1 has 20, zone
                // 4 has 20 + 5 * 3 = 35, which the Verify step expects to find again.
                d->zones[z].sensitivity = d->zones[z].savedSensitivity = 20 + 5 * z;
                d->zones[z].levelPinned = true;
                // The resting level stays well below the threshold of 90, so only the scripted
                // walks can raise an alarm.
                d->zones[z].level = 30;
            }
            return 0;
        });
        core::KELDSENSOR* s = Connect(1, kFastBaudCode, 100);
        ASSERT_NE(s, nullptr);
        s->SetDeviceType(7);
        ASSERT_TRUE(TheProgram().journal.Journal().Open(Dir() / "journal.sqlite"));
        main->Show();
        QApplication::processEvents();
        main->working.actVemraStart->Execute();
        ASSERT_NE(Poller().Thread(), nullptr);
    }

    ui::TfrmWalkTest& Form() { return *TheProgram().walkTest.form; }

    std::string Text(int line) const {
        return report::Text(Texts(), static_cast<report::TextLine>(line));
    }
};

// Returns the PDF's text as pdftotext prints it to standard output, or an empty string if the pipe
// can't be opened. The -layout option keeps a table row on one line, which the row pattern in the
// test depends on.
std::string PdfText(const fs::path& pdf) {
    std::string out;
    FILE* pipe = popen(("pdftotext -layout '" + pdf.string() + "' -").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    // The buffer isn't null-terminated, so the byte count from fread decides how much is appended.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

} // namespace

TEST_F(WindowWalkTest, CrossingsShowPerZoneGoToTheJournalAndTheReportAndVerifyOnlyRead) {
    ConnectOnBus();
    Click(TheProgram().walkTest.lbWalkTest);
    ASSERT_TRUE(TheProgram().walkTest.form);
    ASSERT_TRUE(Form().Running());
    EXPECT_TRUE(Form().Visible());
    // Two crossings per zone.
    Form().cbCrossings->SetItemIndex(1);
    ASSERT_EQ(Form().Test()->Wanted(), 2);
    EXPECT_EQ(Form().btWalking->Caption(), Text(report::kTextWalking));

    // Walk takes zones counted from 1, while Summary and the form's arrays count from 0. The peaks
    // run from 102 in zone 1 to 122 in zone 11, all above 90.
    for (int z = 1; z <= 11; ++z)
        ASSERT_TRUE(line->Walk(1, {z}, 100 + 2 * z, 2, 200, 200));
    const auto walked = [&] {
        for (int z = 0; z < 11; ++z)
            if (Form().Test()->Summary(z).crossings < 2) return false;
        return true;
    };
    ASSERT_TRUE(PumpUntil(walked, 15000));
    const std::string passed = report::TextPart(Texts(), report::kTextVerdicts, 0);
    for (int z = 0; z < 11; ++z) {
        EXPECT_EQ(Form().lbCrossings[z]->Caption(), "2 / 2") << z;
        EXPECT_EQ(Form().lbResult[z]->Caption(), passed) << z;
        EXPECT_FALSE(Form().plot[z]->Samples().empty()) << z;
    }
    // The thresholds are the connect's 90: zone 1 peaked at 102.
    EXPECT_EQ(Form().lbMargin[0]->Caption(), "12 (13 %)");
    EXPECT_EQ(Form().lbCrossings[11]->Caption(), "0 / 2");
    EXPECT_EQ(Form().lbResult[11]->Caption(), report::TextPart(Texts(), report::kTextVerdicts, 2));

    // Paused: zone 12's alarm is a nuisance, not a crossing.
    Click(Form().btWalking);
    EXPECT_FALSE(Form().Test()->Walking());
    EXPECT_EQ(Form().btWalking->Caption(), Text(report::kTextPaused));
    // The peak of 120 is above the threshold, so only the pause keeps this alarm from counting as
    // a crossing.
    ASSERT_TRUE(line->Walk(1, {12}, 120, 1, 200, 200));
    ASSERT_TRUE(PumpUntil([&] { return !Form().Test()->Nuisances().empty(); }, 10000));
    EXPECT_NE(Form().lbNuisances->Caption().find(Text(report::kTextZone) + " 12"),
              std::string::npos)
        << Form().lbNuisances->Caption();
    EXPECT_EQ(Form().Test()->Summary(11).crossings, 0);

    // The report and Verify: read commands only, the poll thread held meanwhile.
    Form().edHead[2]->SetText("Anna Weber");
    const fs::path pdf = Dir() / "site.pdf";
    Form().askReportPath = [&] { return pdf.string(); };
    questions.clear();
    // The log is cleared while polling is held, so the check for writes further down sees only
    // requests made from here on.
    Poller().Pause();
    line->ClearLog();
    Poller().Resume();
    Form().btReportClick();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find(pdf.string()), std::string::npos) << questions[0];
    ASSERT_TRUE(fs::exists(Dir() / "site.json"));
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("Anna Weber"), std::string::npos);
    // Zone 1's row: 2 of 2 crossings, peak 102, threshold 90, margin 102 - 90 = 12. The repeated
    // spaces allow for column padding.
    EXPECT_TRUE(std::regex_search(text, std::regex("\n *1 +2 */ *2 +102 +102.0 +90 +12 "))) << text;
    EXPECT_NE(text.find("failed (never alarmed)"), std::string::npos);

    TheProgram().walkTest.askVerifyPath = [&] { return (Dir() / "site.json").string(); };
    questions.clear();
    ui::VerifyClick(*main);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], report::TextPart(Texts(), report::kTextVerifyResults, 0));
    // Changes zone 4 on the simulated detector directly, without a request from the tool, so the
    // second Verify must report 35 → 99.
    ASSERT_TRUE(line->SetSensitivity(1, 4, 99));
    questions.clear();
    ui::VerifyClick(*main);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find(Text(report::kTextZone) + " 4, " + Text(report::kTextSensitivity) +
                                ": 35 → 99"),
              std::string::npos)
        << questions[0];
    // The poll passes read levels and the state; report and verify added reads only.
    for (const std::string& request : Requests())
        EXPECT_NE(request.rfind("1 3 ", 0), 0u) << request;

    // The screen as the technician sees it, to look at.
    const fs::path shots = fs::path(VEMRA_SHOTS_DIR);
    fs::create_directories(shots);
    EXPECT_TRUE(
        Form().grab().save(QString::fromStdString((shots / "walktest-screen.png").string())));
    main->grab().save(QString::fromStdString((shots / "working-screen.png").string()));

    // Every crossing is in the journal.
    Click(Form().btClose);
    EXPECT_FALSE(Form().Running());
    // Flushed before the queries, so the count doesn't depend on entries still waiting to be
    // written.
    TheProgram().journal.Journal().Flush();
    const auto crossings =
        walktest::JournalledCrossings(TheProgram().journal.Journal(), "COM3", 1, 0);
    // 11 zones with 2 crossings each make 22; zone 12's alarm during the pause must not add one.
    EXPECT_EQ(crossings.size(), 22u);
    EXPECT_EQ(walktest::LoadReportHead(TheProgram().journal.Journal()).technician, "Anna Weber");
}
