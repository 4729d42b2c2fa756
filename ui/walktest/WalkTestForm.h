// The walk-test screen: per-zone progress of the crossings, the Walking/Paused toggle, the
// report's head and the Report button; and the working screen's Walk test and Verify links.
#pragma once

#include "framework/Forms.h"
#include "monitor/PollDisplay.h"
#include "walktest/JournalSink.h"
#include "walktest/Recorder.h"
#include "walktest/WalkTest.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {

using namespace framework;

struct Program;
class TfrmMain;

// A zone's latest crossing, drawn small: the levels, the threshold dashed, the crossing shaded.
class CrossingPlotView : public QWidget {
public:
    explicit CrossingPlotView(QWidget* parent) : QWidget(parent) {}
    void SetPlot(std::vector<walktest::Sample> samples, int threshold, int64_t startMs,
                 int64_t endMs);
    const std::vector<walktest::Sample>& Samples() const { return samples_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<walktest::Sample> samples_;
    int threshold_ = 0;
    int64_t startMs_ = 0;
    int64_t endMs_ = 0;
};

class TfrmWalkTest : public TForm {
public:
    static constexpr int kClientWidth = 760;
    static constexpr int kClientHeight = 600;

    explicit TfrmWalkTest(Program& program);
    ~TfrmWalkTest() override;

    Program& program;

    TLabel* lbTitle = nullptr;
    TLabel* lbCrossingsWanted = nullptr;
    TComboBox* cbCrossings = nullptr;
    TButton* btWalking = nullptr;
    std::array<TLabel*, 3> lbHead{};   // site, location, technician
    std::array<TEdit*, 3> edHead{};    // the same, typed once and kept in the journal
    std::array<TLabel*, 5> lbColumn{}; // zone, crossings, weakest margin, result, plot heading
    std::array<TLabel*, 12> lbZone{};
    std::array<TLabel*, 12> lbCrossings{};
    std::array<TLabel*, 12> lbMargin{};
    std::array<TLabel*, 12> lbResult{};
    std::array<CrossingPlotView*, 12> plot{};
    TLabel* lbNuisances = nullptr;
    TButton* btReport = nullptr;
    TButton* btClose = nullptr;

    // Starts a fresh test with the detector's enabled zones and thresholds and shows the form.
    void Begin();
    // Ends the test: waiting crossings go to the journal; the form hides.
    void End();
    bool Running() const { return test_ != nullptr; }
    const walktest::WalkTest* Test() const { return test_.get(); }

    // A poll pass's zone-group reading (UI thread).
    void ZoneGroup(int g, const monitor::ZoneGroupLevels& levels);
    void SetWalking(bool walking);

    // Writes the report (PDF and backup) to the path asked for; the result is shown in a box.
    void btReportClick();
    // Where the report goes; a save dialog unless a test sets it. Empty: nothing is written.
    std::function<std::string()> askReportPath;

private:
    void Restart();
    void Refresh(int zone);
    void RefreshNuisances();
    std::string T(int line) const;

    std::unique_ptr<walktest::WalkTest> test_;
    std::unique_ptr<walktest::JournalSink> sink_;
    std::unique_ptr<walktest::Recorder> recorder_;
    int64_t beganMs_ = 0;
};

// The working screen's two links and the walk-test form, held by the program.
struct WalkTestScreen {
    WalkTestScreen();
    ~WalkTestScreen();
    TLabel* lbWalkTest = nullptr;
    TLabel* lbVerify = nullptr;
    // Made at the first click; owned, like every secondary form, by the main window.
    QPointer<TfrmWalkTest> form;
    // Which backup file Verify compares with; an open dialog unless a test sets it.
    std::function<std::string()> askVerifyPath;
};

// Adds the two links to the working screen's right column (TfrmMain's construction).
void CreateWalkTestLinks(TfrmMain& main);
// Captions from the loaded language (after every language load).
void ApplyWalkTestCaptions(TfrmMain& main);
// The walk test's share of a poll pass's zone-group reading.
void WalkTestReading(Program& program, int g, const monitor::ZoneGroupLevels& levels);
// Verify: the detector against a backup file, with read commands only, the poll thread held
// between two passes meanwhile; the result in a box.
void VerifyClick(TfrmMain& main);

} // namespace ui
