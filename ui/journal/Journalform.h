// The journal screen: the events newest first, filtered by detector, kind and time, an alarm's
// plot, and the export of the shown rows to CSV.
#pragma once

#include "framework/Forms.h"
#include "journal/Event.h"

#include <string>
#include <vector>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableWidget;

namespace ui {

struct Program;
class JournalPlot;
class TfrmMain;

using namespace framework;

class TfrmJournal : public TForm {
public:
    explicit TfrmJournal(Program& program);

    // Reads the journal again with the filters as they are; the newest alarm shown is selected.
    void Reload();
    // Writes the shown rows to file as CSV; false when it cannot be written.
    bool ExportCsv(const std::string& file);
    const std::vector<journal::Event>& Shown() const { return shown; }
    // Selects row (0 = the newest) and plots it when it is an alarm.
    void SelectRow(int row);
    // The detector filter's entries from the journal's detectors, keeping the choice.
    void FillDetectors();

    Program& program;
    QComboBox* cbDetector = nullptr;
    QComboBox* cbKind = nullptr;
    QDateTimeEdit* edFrom = nullptr;
    QDateTimeEdit* edTo = nullptr;
    QPushButton* btExport = nullptr;
    QPushButton* btClose = nullptr;
    QTableWidget* lvEvents = nullptr;
    JournalPlot* pbPlot = nullptr;
    QLabel* lbStatus = nullptr;

private:
    void ShowRow(int row);
    std::string KindText(journal::Kind kind) const;
    void btExportClick();

    std::vector<journal::Event> shown;
};

// Opens the journal screen (made on first use) in front of the main window.
TfrmJournal& ShowJournalScreen(TfrmMain& form);
// Ctrl+J on the main window and the working screen's small "Journal" link open it.
void InstallJournalAccess(TfrmMain& form);
// The screen once it has been made, else null.
TfrmJournal* JournalScreen();

} // namespace ui
