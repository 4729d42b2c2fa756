// The window's calls into its journal.
#include "ui/journal/JournalHooks.h"

#include "link/Dev.h"
#include "ui/journal/WindowJournal.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Startup.h"

#include <climits>

namespace ui {

namespace {

// Passes what happens in the window on to its journal. OpenJournal runs first and gives the
// journal its file and retention; the other functions gather port, speed, numbers or wizard step
// from the program as they stand at the call and hand them over. The moment of the call therefore
// decides what is recorded.
constexpr int kMaxRetentionDays = 36500;
constexpr int kMaxRetentionMegabytes = 1'000'000;

// A value outside 1 to highest gives the fallback, not the nearest bound: Days=0 and Days=40000
// both leave the default in force.
int ReadBounded(framework::TIniFile& ini, const char* key, int fallback, int highest) {
    const int v = ini.ReadInteger("Journal", key, fallback);
    return v >= 1 && v <= highest ? v : fallback;
}

std::string PortName(const Program& program) {
    return "COM" + std::to_string(program.line.SettingsNow().number);
}

} // namespace

void OpenJournal(Program& program) {
    if (JournalFile().empty()) return;
    journal::Retention retention;
    framework::TIniFile& ini = program.settings.IniFile();
    retention.days = ReadBounded(ini, "Days", retention.days, kMaxRetentionDays);
    retention.megabytes =
        ReadBounded(ini, "Megabytes", retention.megabytes, kMaxRetentionMegabytes);
    program.journal.Open(JournalFile(), retention, program.texts);
}

monitor::PollDisplay& JournalDisplay(TfrmMain& form) {
    return form.program.journal.Display(form, form.program.session);
}

void JournalConnected(TfrmMain& form) {
    Program& p = form.program;
    const core::KELDSENSOR* s = p.session.Record();
    if (!s) return;
    p.journal.Connected(p.session, form, PortName(p),
                        buslink::BaudRateOfCode(p.line.SettingsNow().baudCode),
                        p.texts.modelName(s->DeviceType()));
}

void JournalDisconnected(Program& program, const std::string& reason) {
    program.journal.Disconnected(reason);
}

void JournalWizardStep(TfrmMain& form, const std::string& action) {
    form.program.journal.WizardStep(form.wizard.step, action);
}

void JournalLogicNumber(Program& program, int oldNumber, int newNumber, bool answered) {
    // Written before SetId, while the recorder still has the old number.
    program.journal.Write({"logic-number", {}, oldNumber, newNumber, answered});
    // A change from 5 to 6 without an answer leaves the recorder at 5; a change to 0 moves it even
    // unanswered.
    if (answered || newNumber == 0)
        if (auto* r = program.journal.Recorder()) r->SetId({PortName(program), newNumber});
}

void JournalSpeedChange(Program& program, int newSpeedCode) {
    // Taken from the line settings, so the call has to come before they get the new code.
    const int before = buslink::BaudRateOfCode(program.line.SettingsNow().baudCode);
    journal::WriteRecord w{"speed", {}, before, buslink::BaudRateOfCode(newSpeedCode), false};
    w.extra = {{"broadcast", true}};
    program.journal.Write(w);
}

} // namespace ui
