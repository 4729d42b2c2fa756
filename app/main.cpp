// Program entry of the Vemra configuration tool.
#include "core/Language.h"
#include "core/Locations.h"
#include "core/Settings.h"
#include "framework/Application.h"
#include "framework/Dialogs.h"
#include "journal/Journal.h"
#include "link/PortMap.h"
#include "ui/shell/Startup.h"
#include "ui/shell/StopSignals.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

using namespace core;

using namespace ui;
using namespace framework;

namespace {

// Takes the program from its command line to its exit status. main first answers --help, --version
// and wrong arguments, then looks for the runtime and settings folders, and goes on to the main
// window only when a runtime folder was found. Both folders are set before
// Application::Initialize, StartUpSetup and CreateForms run. StopProgram follows the guarded part
// whether that part succeeded or not, and the result of the guarded part becomes the exit status.
const char* const kUsage =
    "usage: vemra [--help | --version]\n"
    "\n"
    "Configures and monitors Vemra zone detectors on an RS-485 bus through a serial port.\n"
    "Opens the main window; takes no other arguments.\n"
    "\n"
    "  -h, --help     this text\n"
    "  --version      the version\n"
    "\n"
    "Runtime files (image/, Lang/, Sound/, Pasport/) come from the current directory when it\n"
    "holds image/ and Lang/, else from the program's folder, else from ../share/vemra beside it.\n"
    "options.ini is kept beside them in the current directory, otherwise in\n"
    "$XDG_CONFIG_HOME/vemra (~/.config/vemra). See vemra(1).\n";

// The arguments are read before Qt sees them, so --help and --version work without a display.
// -1 when the window is to start, otherwise the exit status.
int HandleArguments(int argc, char** argv) {
    // Each path through the body returns, so the first argument decides: with "--version --help"
    // the version is printed and --help is not looked at. Wrong input goes to stderr with status
    // 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("vemra %s\n", VEMRA_VERSION);
            return 0;
        }
        std::fprintf(stderr, "vemra: %s %s (see --help)\n",
                     arg.starts_with('-') ? "unknown option" : "unexpected argument", arg.c_str());
        return 2;
    }
    return -1;
}

// Reads the environment without connecting to a display. A variable that is set but empty counts
// as unset.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    InstallStopSignals();
    if (const int status = HandleArguments(argc, argv); status >= 0) return status;

    const std::string here = CurrentDirectory();
    const std::optional<FileLocations> where =
        LocateFiles(here, ProgramFolder(), buslink::ConfigFolder());
    if (!where) {
        const std::string message =
            NoRuntimeFolderMessage(RuntimeFolderCandidates(here, ProgramFolder()));
        std::fprintf(stderr, "vemra: %s\n", message.c_str());
        // Without any display Qt would stop the program before the box could show.
        if (HasDisplay()) {
            Application::Initialize(argc, argv);
            WatchStopSignals();
            Application::SetTitle(kWindowTitle);
            ShowErrorBox(message);
        }
        return 1;
    }
    SetRuntimeFolder(where->runtimeFolder);
    SetSettingsFolder(where->settingsFolder);
    SetJournalFile(journal::DefaultPath(where->portable, where->settingsFolder));
    if (!where->portable) {
        // A failure shows later as settings that are not kept, as in a read-only folder.
        std::error_code ec;
        std::filesystem::create_directories(where->settingsFolder, ec);
    }

    Application::Initialize(argc, argv);
    WatchStopSignals();
    QGuiApplication::setDesktopFileName(QStringLiteral(VEMRA_APP_ID));
    QIcon icon;
    for (const char* size : {"48", "128", "256"})
        icon.addFile(QStringLiteral(":/vemra/icon-%1.png").arg(QLatin1String(size)));
    QApplication::setWindowIcon(icon);
    // Made before the forms and destroyed after them: the forms hold on to it to the end.
    Program program;
    const bool ran = RunGuarded([&program] {
        StartUpSetup(program);
        CreateForms(program);
        MessageLoopRuns();
        Application::Run();
    });
    if (StopSignalled()) LeaveSettingsModeAfterSignal(program);
    StopProgram(program);
    return ran || StopSignalled() ? 0 : 1;
}
