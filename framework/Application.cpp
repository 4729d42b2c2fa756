// The application object over QApplication.
#include "framework/Application.h"

#include "framework/Accessible.h"
#include "framework/Forms.h"
#include "framework/Graphics.h"
#include "framework/Thread.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <atomic>
#include <memory>
#include <mutex>

namespace framework {

namespace {

// Wraps the life of the one QApplication: Initialize sets it up, Run shows the main form and
// blocks in the event loop, and Terminate ends the loop. The title has a mutex and the terminated
// flag is atomic, so other threads can use them; the main form and translator pointers have no
// such guard and belong to the UI thread.
std::mutex titleMutex;
std::string title;
std::atomic<bool> terminated{false};
TForm* mainForm = nullptr;
// Qt's own translation in use; replaced at every language change.
QTranslator* frameworkTranslator = nullptr;

} // namespace

namespace Application {

void Initialize(int& argc, char** argv) {
    // QApplication keeps a reference to argc, so the caller's variable has to live as long as the
    // application.
    if (!QApplication::instance()) new QApplication(argc, argv);
    // Closing the last window does not end the loop.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();
    InstallKeyboardWatcher();
    InstallAccessibility();
    EnsureUiWakeup();
    terminated = false;
}

void Run() {
    // A quit before the loop starts has no effect in Qt, so an early Terminate is honoured through
    // the flag.
    if (terminated) return;
    if (mainForm) mainForm->Show();
    if (QApplication::instance()) QApplication::exec();
}

bool SetFrameworkLanguage(const std::string& language) {
    if (!QCoreApplication::instance()) return false;
    if (frameworkTranslator) {
        // Happens before the new load, so after a failed load Qt's own texts are untranslated, not
        // in the previous language.
        QCoreApplication::removeTranslator(frameworkTranslator);
        delete frameworkTranslator;
        frameworkTranslator = nullptr;
    }
    if (language.empty()) return true;
    auto translator = std::make_unique<QTranslator>();
    // For "de" this looks for qtbase_de in Qt's translations folder; on failure the unique_ptr
    // frees the translator.
    if (!translator->load(QString::fromStdString("qtbase_" + language),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    frameworkTranslator = translator.release();
    QCoreApplication::installTranslator(frameworkTranslator);
    return true;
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

void TerminateAtOnce() {
    terminated = true;
    // Unlike quit(), exit() neither closes the windows nor can be refused by one of them.
    QCoreApplication::exit(0);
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

} // namespace framework
