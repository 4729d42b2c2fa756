// The bus overview as a user meets it: the automatic search over a simulated bus of eight
// detectors, one of them falling silent once the search has found it, then the overview from the
// found list; the window is saved while the tiles move.
//
// Usage: overview_shot FOLDER  (run under an X server, in a copy of the runtime folder)
// Writes FOLDER/overview-8-one-silent.png and prints, per tile, its number, whether it has a link
// and how many readings it has had.
#include "framework/Application.h"
#include "sim/SimLine.h"
#include "tests/e2e/ShotBus.h"
#include "ui/overview/BusOverview.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Startup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace ui;
using namespace framework;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: overview_shot FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    Application::Initialize(argc, argv);
    std::vector<sim::SimDetectorConfig> detectors;
    for (int a : {1, 2, 3, 4, 5, 6, 7, 8}) {
        sim::SimDetectorConfig d;
        d.address = a;
        d.typeCode = a % 3 == 0 ? 24 : 7;
        detectors.push_back(d);
    }
    const std::unique_ptr<sim::SimLine> bus = shot::StartBusOnCom3(detectors, "overview_shot");
    if (!bus) return 1;
    sim::SimLine& line = *bus;
    line.SetAlarm(2, 5, true);
    line.SetLevel(2, 5, 112);

    Program program;
    StartUpSetup(program);
    CreateForms(program);
    frmMain->Show();
    frmMain->SetLeft(40);
    frmMain->SetTop(40);
    frmMain->searchType.pnSearchType->Hide();
    program.settings.SetSearchType(true);
    frmMain->searchType.actSearchType->Execute();
    frmMain->autoSearchScreen.Timer1->SetEnabled(false);
    // The whole search, as the window runs it: every address at 1200 bit/s.
    frmMain->autoSearchScreen.actSearchDevice->Execute();
    if (frmMain->autoSearch.foundEntries.size() != 8) {
        std::fprintf(stderr, "overview_shot: the search found %zu detectors\n",
                     frmMain->autoSearch.foundEntries.size());
        return 1;
    }
    line.SetFault(6, sim::SimFault::Silent, true);
    BusOverview& overview = *BusOverview::Of(*frmMain);
    overview.OpenFromSearch();
    // Two rounds at 1200 bit/s take about 8 s; the silent one is found at once.
    shot::Settle(9000);
    const std::string path = folder + "/overview-8-one-silent.png";
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(path));
    std::printf("%s\n", path.c_str());
    for (const TileState& t : overview.tiles->Tiles())
        std::printf("tile %d %s readings-replies %lu\n", t.address, t.online ? "link" : "no-link",
                    t.reading.link.replies);
    overview.Back();
    std::fflush(stdout);
    StopProgram(program);
    return 0;
}
