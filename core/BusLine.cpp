// The line's reopen rules.
#include "core/BusLine.h"

namespace core {

void BusLine::ReopenAtSpeed(int baudCode, int timeoutMs) {
    settings.baudCode = baudCode;
    settings.timeoutMs = timeoutMs;
    speedReopenPending.store(port.Open(settings) != 0);
}

void BusLine::ReopenAfterSpeedChange() {
    if (!speedReopenPending.load()) return;
    if (!port.IsOpen() && port.Open(settings) != 0) return;
    speedReopenPending.store(false);
}

void BusLine::ReopenIfVanished() {
    if (port.DeviceGone() || (reopenPending && !port.IsOpen())) {
        port.Close();
        reopenPending = port.Open(settings) != 0;
    }
}

} // namespace core
