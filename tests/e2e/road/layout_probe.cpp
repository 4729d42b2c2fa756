// Prints where the main window's controls are, so the end-to-end harness can click them.
//
// Usage: layout_probe NAME...  (run in a copy of the runtime folder, offscreen)
// Each line: NAME LEFT TOP WIDTH HEIGHT, relative to the main window's client area. The window is
// laid out exactly as the program lays it out at a first start (same forms, fonts and language).
// "options/NAME" is a control of the options dialog, opened as the Options button opens it, and
// "options-lang/NAME" one with its language list open, "options-speed/NAME" one with its speed
// list open; all relative to the dialog.
#include "framework/Application.h"
#include "ui/options/Optionsform.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Startup.h"

#include <QPoint>
#include <QWidget>
#include <cstdio>
#include <string>

using namespace ui;
using namespace framework;

int main(int argc, char** argv) {
    Application::Initialize(argc, argv);
    Program program;
    StartUpSetup(program);
    CreateForms(program);
    int status = 0;
    bool optionsOpen = false;
    // The list whose controls were last asked for; opening one closes the other.
    std::string openList;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        QWidget* form = frmMain;
        for (const std::string prefix : {"options/", "options-lang/", "options-speed/"}) {
            if (name.rfind(prefix, 0) != 0) continue;
            if (!optionsOpen) frmMain->imOptionsClick();
            optionsOpen = true;
            if (prefix != "options/" && prefix != openList) {
                if (prefix == "options-lang/")
                    frmOptions->lbLanguageCurrentClick();
                else
                    frmOptions->lbSpeedCurrentClick();
                openList = prefix;
            }
            name = name.substr(prefix.size());
            form = frmOptions;
        }
        const QWidget* w = form->findChild<QWidget*>(QString::fromStdString(name));
        if (!w) {
            std::fprintf(stderr, "layout_probe: no control %s\n", argv[i]);
            status = 1;
            continue;
        }
        const QPoint origin = w->mapTo(form, QPoint(0, 0));
        std::printf("%s %d %d %d %d\n", argv[i], origin.x(), origin.y(), w->width(), w->height());
    }
    StopProgram(program);
    return status;
}
