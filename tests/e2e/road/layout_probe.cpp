// Prints where the main window's controls are, so the end-to-end harness can click them.
//
// Usage: layout_probe NAME...  (run in a copy of the runtime folder, offscreen)
// Each line: NAME LEFT TOP WIDTH HEIGHT, relative to the main window's client area. The window is
// laid out exactly as the program lays it out at a first start (same forms, fonts and language).
#include "framework/Application.h"
#include "ui/Mainunit.h"
#include "ui/Startup.h"

#include <QPoint>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
    Application::Initialize(argc, argv);
    StartUpSetup();
    CreateForms();
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const QWidget* w = frmMain->findChild<QWidget*>(argv[i]);
        if (!w) {
            std::fprintf(stderr, "layout_probe: no control %s\n", argv[i]);
            status = 1;
            continue;
        }
        const QPoint origin = w->mapTo(frmMain, QPoint(0, 0));
        std::printf("%s %d %d %d %d\n", argv[i], origin.x(), origin.y(), w->width(), w->height());
    }
    StopProgram();
    return status;
}
