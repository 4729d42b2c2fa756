// Timers and actions; both run their handler under the standard error display.
#pragma once

#include "framework/Controls.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

namespace framework {

// A UI-thread timer. It starts disabled (every timer of the tool is designed disabled).
// Enabling a running timer does not restart it; disabling and enabling again does; changing the
// interval of a running timer restarts it. An interval of 0 never fires.
class TTimer : public QObject, public TComponent {
public:
    // Destroyed with its owner's widget when an owner is given.
    TTimer(TWinControl* owner, const std::string& name);

    int Interval() const { return interval_; }
    void SetInterval(int ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    std::function<void()> OnTimer;

private:
    void Update();

    QTimer timer_;
    int interval_ = 1000;
    bool enabled_ = false;
};

// An action executed from code. Execute() lets an exception of OnExecute pass to its caller,
// whose own handler guard then shows it and skips the caller's remaining steps.
class TAction : public QObject, public TComponent {
public:
    TAction(TWinControl* owner, const std::string& name);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    // Runs OnExecute when the action is enabled; returns whether it ran.
    bool Execute();

    std::function<void()> OnExecute;

private:
    bool enabled_ = true;
};

} // namespace framework
