// The window's few calls into its journal, one line at each place that has something to record.
#pragma once

#include "monitor/PollDisplay.h"

#include <string>

namespace ui {

struct Program;
class TfrmMain;

// Start-up: opens the journal at JournalFile() with the retention of options.ini ([Journal]
// Days, Megabytes); nothing when no file is set.
void OpenJournal(Program& program);
// What the poll thread is handed in place of the window.
monitor::PollDisplay& JournalDisplay(TfrmMain& form);
// After the configuration of a connect was read.
void JournalConnected(TfrmMain& form);
void JournalDisconnected(Program& program, const std::string& reason);
// After a wizard button moved to form.wizard.step.
void JournalWizardStep(TfrmMain& form, const std::string& action);
// The logic-number change's write; the recorder follows the detector to its new number.
void JournalLogicNumber(Program& program, int oldNumber, int newNumber, bool answered);
// The bus speed broadcast (nobody answers it).
void JournalSpeedChange(Program& program, int newSpeedCode);

} // namespace ui
