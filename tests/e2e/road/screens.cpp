// Lays the forms out as a user meets them and saves what the X server shows, one picture a scene.
//
// Usage: screens FOLDER PREFIX  (run under an X server, in a copy of the runtime folder)
// Scenes: the options dialog with the speed list open in English, German and French; the manual
// search failing for each reason a port can refuse (no permission, in use, not present); the
// no-link screen in German; the wizard's first step in French. Pictures are
// FOLDER/PREFIX-<scene>.png, grabbed from the root window, so a compositor's work is in them.
#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "framework/Application.h"
#include "sim/SimLine.h"
#include "ui/options/Optionsform.h"
#include "ui/search/SearchState.h"
#include "ui/shell/MainWindowLayout.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Startup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ui;
using namespace framework;

extern char** environ;

namespace {

std::string folder, prefix;

void Settle(int ms = 400) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Shot(const std::string& scene) {
    Settle();
    const std::string path = folder + "/" + prefix + "-" + scene + ".png";
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(path));
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
}

// Through the options dialog's own entries, as a user chooses.
void ChooseLanguage(int code) {
    frmMain->imOptionsClick();
    frmOptions->lbLanguageCurrentClick();
    if (code == 1) frmOptions->lbLangEngClick();
    if (code == 2) frmOptions->lbLangDEClick();
    if (code == 3) frmOptions->lbLangFRClick();
    frmOptions->imCloseClick();
}

void Find(const std::string& com) {
    frmMain->manual.cbManualCOMPort->SetText(com);
    frmMain->manual.edManualLogicNumber->SetText("1");
    frmMain->imFindClick();
}

// Switches the effective user; says why on failure.
bool BecomeUser(uid_t uid) {
    if (::seteuid(uid) == 0) return true;
    std::fprintf(stderr, "screens: seteuid(%u): %s\n", static_cast<unsigned>(uid),
                 std::strerror(errno));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: screens FOLDER PREFIX\n");
        return 2;
    }
    folder = argv[1];
    prefix = argv[2];
    Application::Initialize(argc, argv);
    Program program;
    StartUpSetup(program);
    CreateForms(program);
    frmMain->Show();
    frmMain->SetLeft(40);
    frmMain->SetTop(40);

    // The manual search on a simulated bus whose port refuses in each of the ways users meet.
    sim::SimLineConfig config;
    config.comNumber = 3;
    config.mapDir = std::filesystem::absolute("ports").string();
    std::filesystem::create_directories(config.mapDir);
    setenv("VEMRA_PORT_MAP", config.mapDir.c_str(), 1);
    sim::SimLine line({sim::SimDetectorConfig{}}, config);
    std::string error;
    if (!line.Start(&error)) {
        std::fprintf(stderr, "screens: %s\n", error.c_str());
        return 1;
    }
    const std::string device = line.SlavePath();
    // The superuser plays a user without access ("nobody"), who must still reach the port map.
    if (::geteuid() == 0)
        for (const auto& dir :
             {std::filesystem::current_path(), std::filesystem::current_path().parent_path()})
            ::chmod(dir.c_str(), 0755);
    std::filesystem::create_symlink("/dev/ttyUSB97", std::filesystem::path(config.mapDir) / "COM4");
    frmMain->searchType.pnSearchType->Hide();
    program.settings.SetSearchType(true);
    frmMain->searchType.actSearchType->Execute();
    for (int code : {1, 2, 3}) {
        ChooseLanguage(code);
        const std::string language = code == 1 ? "en" : code == 2 ? "de" : "fr";
        ::chmod(device.c_str(), 0);
        // A scene shot with the wrong user would show the wrong reason: stop instead.
        if (::geteuid() == 0 && !BecomeUser(65534)) return 1;
        Find("3");
        if (::geteuid() != getuid() && !BecomeUser(0)) return 1;
        Shot("manual-no-permission-" + language);
        ::chmod(device.c_str(), 0620);
        pid_t holder = 0;
        {
            char flock[] = "flock", close[] = "-o", sleep[] = "sleep", seconds[] = "30";
            std::string path = device;
            char* args[] = {flock, close, path.data(), sleep, seconds, nullptr};
            posix_spawnp(&holder, "flock", nullptr, nullptr, args, environ);
            for (int i = 0;
                 i < 200 && buslink::ProbePortDevice(device) != buslink::OpenFailure::InUse; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Find("3");
        Shot("manual-in-use-" + language);
        ::kill(holder, SIGTERM);
        ::waitpid(holder, nullptr, 0);
        Find("4");
        Shot("manual-not-present-" + language);
    }
    program.line.Close();

    // The working screen: the options dialog with its speed list open, then the lost link.
    frmMain->manual.pnManualSearch->Hide();
    frmMain->working.pnGeneral->Show();
    program.session.ReplaceRecord(1)->SetOfflineLevel(127);
    for (int code : {1, 2, 3}) {
        ChooseLanguage(code);
        const std::string language = code == 1 ? "en" : code == 2 ? "de" : "fr";
        frmMain->imOptionsClick();
        frmOptions->lbSpeedCurrentClick();
        Shot("options-speed-list-" + language);
        frmOptions->lbSpeedCurrentClick();
        frmOptions->imCloseClick();
    }
    ChooseLanguage(2);
    for (int g = 0; g < 3; ++g)
        frmMain->ZoneGroupLost(g, program.session.Record()->OfflineLevel());
    Shot("no-link-de");
    frmMain->imOptionsClick();
    Shot("no-link-de-options");
    frmOptions->imCloseClick();

    // The wizard's first step in French, found through the manual search as a user does: its
    // text panel and the right column's editor captions once the detector is in settings mode.
    ChooseLanguage(3);
    Find("3");
    frmMain->wizardScreen.actVemraStartWizzard->Execute();
    for (int i = 0; i < 500 && program.session.Record()->SettingsMode() != 1; ++i)
        Settle(10);
    Shot("wizard-fr");
    line.Stop();
    StopProgram(program);
    return 0;
}
