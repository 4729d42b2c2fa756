// Error display and message boxes over QMessageBox, with seams for tests.
#include "framework/Dialogs.h"

#include "framework/Application.h"
#include "framework/Seam.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <exception>

namespace framework {

namespace {

Seam<ErrorBoxHandler> errorSeam;
Seam<MessageBoxHandler> messageSeam;
Seam<ChoiceBoxHandler> choiceSeam;

QWidget* BoxOwner() {
    return QApplication::activeWindow();
}

} // namespace

void SetErrorBoxHandler(ErrorBoxHandler handler) {
    errorSeam.Set(std::move(handler));
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    messageSeam.Set(std::move(handler));
}

void SetChoiceBoxHandler(ChoiceBoxHandler handler) {
    choiceSeam.Set(std::move(handler));
}

void ShowErrorBox(const std::string& message) {
    const std::string title = Application::Title();
    if (auto handler = errorSeam.Get()) {
        handler(title, message);
        return;
    }
    if (!QApplication::instance()) return;
    QMessageBox::critical(BoxOwner(), QString::fromStdString(title),
                          QString::fromStdString(message));
}

void ShowCurrentException() {
    std::string message;
    try {
        // A bare throw with no exception in flight calls std::terminate, so a catch block must be
        // active here.
        throw;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    try {
        ShowErrorBox(message);
    } catch (...) {
        // Nothing sensible is left to report to.
    }
}

bool RunGuarded(const std::function<void()>& fn) {
    // An empty function counts as success, so an unset handler can be passed as it is.
    if (!fn) return true;
    try {
        fn();
        return true;
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

int MessageBoxYesNo(const std::string& caption, const std::string& text) {
    // Any handler answer other than mrYes, such as mrCancel, becomes mrNo.
    if (auto handler = messageSeam.Get()) return handler(caption, text) == mrYes ? mrYes : mrNo;
    if (!QApplication::instance()) return mrNo;
    // No is the default button, so pressing Enter at once does not confirm.
    const auto answer = QMessageBox::question(BoxOwner(), QString::fromStdString(caption),
                                              QString::fromStdString(text),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes ? mrYes : mrNo;
}

int MessageBoxWarning(const std::string& caption, const std::string& text) {
    if (auto handler = messageSeam.Get()) {
        handler(caption, text);
        return mrOk;
    }
    if (!QApplication::instance()) return mrOk;
    QMessageBox::warning(BoxOwner(), QString::fromStdString(caption), QString::fromStdString(text));
    return mrOk;
}

int MessageBoxInformation(const std::string& caption, const std::string& text) {
    if (auto handler = messageSeam.Get()) {
        handler(caption, text);
        return mrOk;
    }
    if (!QApplication::instance()) return mrOk;
    QMessageBox::information(BoxOwner(), QString::fromStdString(caption),
                             QString::fromStdString(text));
    return mrOk;
}

int MessageBoxChoice(const std::string& caption, const std::string& text, const std::string& doWord,
                     const std::string& keepWord) {
    if (auto handler = choiceSeam.Get())
        return handler(ChoiceBox{caption, text, doWord, keepWord}) == mrYes ? mrYes : mrNo;
    if (auto handler = messageSeam.Get()) return handler(caption, text) == mrYes ? mrYes : mrNo;
    if (!QApplication::instance()) return mrNo;
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::NoButton, BoxOwner());
    QPushButton* act = box.addButton(QString::fromStdString(doWord), QMessageBox::AcceptRole);
    QPushButton* keep = box.addButton(QString::fromStdString(keepWord), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == act ? mrYes : mrNo;
}

} // namespace framework
