// Timer and action behaviour.
#include "framework/Timer.h"

#include "framework/Dialogs.h"

namespace framework {

TTimer::TTimer(TWinControl* owner, const std::string& name)
    : QObject(owner ? owner->Widget() : nullptr), TComponent(name) {
    setObjectName(QString::fromStdString(name));
    timer_.setTimerType(Qt::PreciseTimer);
    // OnTimer is tested at each tick, so it may be set or cleared while the timer runs.
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        if (OnTimer) RunGuarded(OnTimer);
    });
}

void TTimer::SetInterval(int ms) {
    if (ms == interval_) return;
    // A negative value is stored as 0, which Update treats as no ticking.
    interval_ = ms < 0 ? 0 : ms;
    if (timer_.isActive() || enabled_) Update();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Update();
}

// Stopping first covers both ways of not running. The test for 0 matters because QTimer itself
// would fire a zero interval whenever the event loop is idle.
void TTimer::Update() {
    timer_.stop();
    if (enabled_ && interval_ > 0) timer_.start(interval_);
}

TAction::TAction(TWinControl* owner, const std::string& name)
    : QObject(owner ? owner->Widget() : nullptr), TComponent(name) {
    setObjectName(QString::fromStdString(name));
}

bool TAction::Execute() {
    if (!enabled_ || !OnExecute) return false;
    OnExecute();
    return true;
}

} // namespace framework
