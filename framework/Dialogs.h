// The standard error display, the guard every event dispatch runs under, and Yes/No message boxes.
#pragma once

#include <functional>
#include <string>

namespace framework {

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Shows the standard error box: title = the application's title, text = the message.
void ShowErrorBox(const std::string& message);

// Inside a catch block: shows the exception being handled. An exception that is not a
// std::exception is shown with an empty message.
void ShowCurrentException();

// Runs fn; an exception escaping it is shown by the standard error display and does not
// propagate. Returns false when fn threw. Every handler the framework calls runs under this.
bool RunGuarded(const std::function<void()>& fn);

// Yes/No confirmation box; returns mrYes or mrNo.
int MessageBoxYesNo(const std::string& caption, const std::string& text);

// A warning box with one OK button; returns mrOk.
int MessageBoxWarning(const std::string& caption, const std::string& text);

// An information box with one OK button (through the warning box's seam); returns mrOk.
int MessageBoxInformation(const std::string& caption, const std::string& text);

// A question whose two buttons say what they do: doWord carries it out (mrYes), keepWord leaves
// everything as it is (mrNo) and is the default, also for Esc and for closing the box.
int MessageBoxChoice(const std::string& caption, const std::string& text, const std::string& doWord,
                     const std::string& keepWord);

// Test seams. With a handler installed, no real box opens: the handler gets what would have
// been shown (and answers the Yes/No box with mrYes or mrNo; the warning box's answer is not
// looked at). Pass nullptr to restore the boxes.
using ErrorBoxHandler = std::function<void(const std::string& title, const std::string& text)>;
using MessageBoxHandler = std::function<int(const std::string& caption, const std::string& text)>;
void SetErrorBoxHandler(ErrorBoxHandler handler);
void SetMessageBoxHandler(MessageBoxHandler handler);
// The choice box's seam gets its button words too; without one, the message box's seam answers
// it (with caption and text only).
struct ChoiceBox {
    std::string caption, text, doWord, keepWord;
};
using ChoiceBoxHandler = std::function<int(const ChoiceBox& box)>;
void SetChoiceBoxHandler(ChoiceBoxHandler handler);

} // namespace framework
