// The selection form as a user meets it on a bus where two detectors share number 4: the manual
// search connects number 1, the form's scan runs to its end, and the screen is saved.
//
// Usage: shared_number_shot FOLDER  (run under an X server, in a copy of the runtime folder)
// Writes FOLDER/select-shared-number.png and prints the numbers whose panels are marked and the
// remedy shown.
#include "framework/Application.h"
#include "sim/SimLine.h"
#include "tests/e2e/ShotBus.h"
#include "ui/addressforms/Selectform.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

using namespace ui;
using namespace framework;

namespace {

void Click(TControl* c) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c->Widget(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c->Widget(), &release);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shared_number_shot FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    Application::Initialize(argc, argv);
    std::vector<sim::SimDetectorConfig> detectors;
    for (int a : {1, 4, 4, 9, 12}) {
        sim::SimDetectorConfig d;
        d.address = a;
        d.typeCode = a == 12 ? 24 : 7;
        detectors.push_back(d);
    }
    const std::unique_ptr<sim::SimLine> bus =
        shot::StartBusOnCom3(detectors, "shared_number_shot"); // answers while the window runs
    if (!bus) return 1;

    Program program;
    StartUpSetup(program);
    CreateForms(program);
    frmMain->Show();
    frmMain->SetLeft(40);
    frmMain->SetTop(40);
    Click(frmMain->searchType.lbManual);
    Click(frmMain->searchType.lbNext);
    frmMain->manual.cbManualCOMPort->SetText("3");
    frmMain->manual.edManualLogicNumber->SetText("1");
    Click(frmMain->manual.imFind);
    if (!frmMain->manual.imManualNext->Enabled()) {
        std::fprintf(stderr, "shared_number_shot: the manual search found nobody at 1\n");
        return 1;
    }
    Click(frmMain->manual.lbManualNext);
    shot::SettleUntil([] { return false; }, 1500);
    Click(frmMain->working.lbSelect);
    Click(frmSelectDetector->imScan);
    // 31 numbers at 1200 bit/s, most of them silent: about 20 s.
    const bool ended = shot::SettleUntil(
        [&] { return !program.session.Board().ScanBusy(core::ScanForm::Select); }, 90000);
    if (!ended) {
        std::fprintf(stderr, "shared_number_shot: the scan did not end\n");
        return 1;
    }
    shot::SettleUntil([] { return false; }, 500);
    const std::string path = folder + "/select-shared-number.png";
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(path));
    std::printf("%s\n", path.c_str());
    for (int a = 0; a < 32; ++a)
        if (frmSelectDetector->pnN[a]->Color() == kAddressShared) std::printf("marked %d\n", a);
    std::printf("remedy %s\n", frmSelectDetector->lbShared->Visible()
                                   ? frmSelectDetector->lbShared->Caption().c_str()
                                   : "(hidden)");
    std::fflush(stdout);
    StopProgram(program);
    return 0;
}
