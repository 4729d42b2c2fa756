// The application object over QApplication.
#include "framework/Application.h"

#include "framework/Forms.h"
#include "framework/Graphics.h"
#include "framework/Thread.h"

#include <QApplication>
#include <atomic>
#include <mutex>

namespace {

std::mutex titleMutex;
std::string title;
std::atomic<bool> terminated{false};
TForm* mainForm = nullptr;

} // namespace

namespace Application {

void Initialize(int& argc, char** argv) {
    if (!QApplication::instance()) new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();
    EnsureUiWakeup();
    terminated = false;
}

void Run() {
    if (terminated) return;
    if (mainForm) mainForm->Show();
    if (QApplication::instance()) QApplication::exec();
}

void ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ServiceSynchronizedCalls();
}

void Terminate() {
    terminated = true;
    QCoreApplication::quit();
}

bool Terminated() {
    return terminated;
}

std::string Title() {
    std::lock_guard lock(titleMutex);
    return title;
}

void SetTitle(const std::string& newTitle) {
    std::lock_guard lock(titleMutex);
    title = newTitle;
}

TForm* MainForm() {
    return mainForm;
}
void SetMainForm(TForm* form) {
    mainForm = form;
}

} // namespace Application
