// Start of the program and the orderly stop at its end.
#include "ui/shell/Startup.h"

#include "core/Language.h"
#include "core/Locations.h"
#include "core/Settings.h"
#include "framework/Application.h"
#include "framework/Dialogs.h"
#include "framework/Sound.h"
#include "framework/Thread.h"
#include "ui/addressforms/Changenumberform.h"
#include "ui/addressforms/Selectform.h"
#include "ui/journal/JournalHooks.h"
#include "ui/options/Optionsform.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Maskform.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cstring>
#include <memory>

using core::FillIn;
using core::kWindowTitle;
using core::SettingsFolder;

namespace ui {

namespace {

constexpr int kUnwritableCaptionLine = 128;
constexpr int kUnwritableTextLine = 129;
const char* const kUnwritableCaption = "Settings not saved";
const char* const kUnwritableText =
    "The settings file %1 cannot be written: %2. Your choices apply until the program ends; "
    "this message is not shown again.";

// Whether this run has reported an unwritable settings file already.
bool settingsWarningGiven = false;

// Says once per run that options.ini cannot be written; the program goes on with the values in
// memory. The box opens from the message loop, not inside the handler that wrote: the first
// write of a first run happens before the language file is loaded, and a box opened in the
// middle of a handler would run the rest of it under a nested event loop.
void WarnSettingsUnwritable(const std::string& path, int error) {
    if (settingsWarningGiven) return;
    settingsWarningGiven = true;
    const std::string reason = std::strerror(error);
    // In the language loaded by the time the box opens, which is the main window's.
    auto show = [path, reason] {
        static const core::TextTable none;
        const core::TextTable& texts = frmMain ? frmMain->program.texts : none;
        MessageBoxWarning(
            texts.LangLineOr(kUnwritableCaptionLine, kUnwritableCaption),
            FillIn(texts.LangLineOr(kUnwritableTextLine, kUnwritableText), {path, reason}));
    };
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
    else
        show();
}

} // namespace

void StartUpSetup(Program& program) {
    settingsWarningGiven = false;
    SetIniWriteFailureHandler(WarnSettingsUnwritable);
    program.settings.CreateSettingsFiles(SettingsFolder());
    OpenJournal(program);
    Application::SetTitle(kWindowTitle);
}

void CreateForms(Program& program) {
    frmMain = new TfrmMain(program);
    frmMask = new TfrmMask(program);
    frmSelectDetector = new TfrmSelectDetector(program);
    frmChangeNumber = new TfrmChangeNumber(program);
    frmOptions = new TfrmOptions(program);
}

void StopProgram(Program& program) {
    program.poller.Stop();
    JournalDisconnected(program, "closed");
    SetProgramStopping(true);
    StopSound();
}

} // namespace ui
