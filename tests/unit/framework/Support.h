// Helpers shared by the framework tests: event waiting, a temporary folder, dialog recording.
#pragma once

#include "framework/Dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Processes events until pred() holds or the deadline passes; returns pred().
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > timeoutMs) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Records error boxes instead of showing them while alive.
struct ErrorRecorder {
    std::vector<std::pair<std::string, std::string>> boxes; // title, text
    ErrorRecorder() {
        framework::SetErrorBoxHandler([this](const std::string& title, const std::string& text) {
            boxes.emplace_back(title, text);
        });
    }
    ~ErrorRecorder() { framework::SetErrorBoxHandler(nullptr); }
};
