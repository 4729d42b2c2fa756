// The line's reopen rules.
#include "core/BusLine.h"

namespace core {

void BusLine::ReopenAtSpeed(int baudCode, int timeoutMs) {
    buslink::PortSettings next;
    {
        // The settings are copied under the lock and the port is opened after its release, so
        // SettingsNow need not wait for the open.
        const std::lock_guard<std::mutex> hold(settingsLock);
        settings.baudCode = baudCode;
        settings.timeoutMs = timeoutMs;
        next = settings;
    }
    speedReopenPending.store(port.Open(next) != 0);
}

void BusLine::ReopenAfterSpeedChange() {
    if (!speedReopenPending.load()) return;
    if (!port.IsOpen() && port.Open(SettingsNow()) != 0) return;
    speedReopenPending.store(false);
}

void BusLine::ReopenIfVanished() {
    // A port that was merely closed is left alone unless an earlier reopen here failed.
    if (port.DeviceGone() || (reopenPending && !port.IsOpen())) {
        port.Close();
        reopenPending = port.Open(settings) != 0;
    }
}

} // namespace core
