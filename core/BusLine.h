// One serial line to a detector bus: its port, the settings it is opened with, and the reopen
// rules after a speed change and after the device went away.
#pragma once

#include "link/Dev.h"

#include <atomic>
#include <mutex>

namespace core {

// Every session on the bus shares the line; the port's lock keeps their exchanges apart.
class BusLine {
public:
    BusLine() = default;
    BusLine(const BusLine&) = delete;
    BusLine& operator=(const BusLine&) = delete;

    buslink::KELDComPort& Port() { return port; }
    const buslink::KELDComPort& Port() const { return port; }
    // The settings the next Open uses; the searches fill them in before they open the port.
    buslink::PortSettings& Settings() { return settings; }
    const buslink::PortSettings& Settings() const { return settings; }
    // A copy of the settings for a thread that reads them while a poll thread runs: its reopen
    // at a new speed changes the bit rate and the time-out under the same lock.
    buslink::PortSettings SettingsNow() const {
        const std::lock_guard<std::mutex> hold(settingsLock);
        return settings;
    }

    // Opens the port with Settings(); 0 opened, -1 refused.
    int Open() { return port.Open(settings); }
    void Close() { port.Close(); }

    // Poll thread, after the speed-change broadcast and the close: opens the port at the new
    // speed. A reopen that fails (the adapter was away at that moment) is tried again by every
    // pass through ReopenAfterSpeedChange, so polling goes on at the new speed once it is back.
    void ReopenAtSpeed(int baudCode, int timeoutMs);
    void ReopenAfterSpeedChange();
    bool SpeedReopenPending() const { return speedReopenPending.load(); }

    // A poll thread at its start, before its first pass: a port whose device went away fails
    // every exchange at once until it is opened again, so a restart alone would never reach an
    // adapter that was unplugged and plugged back in. A reopen that failed (the device is still
    // away) is tried by the next start again.
    void ReopenIfVanished();

private:
    buslink::KELDComPort port;
    buslink::PortSettings settings;
    mutable std::mutex settingsLock; // the poll thread's writes in ReopenAtSpeed, SettingsNow
    std::atomic<bool> speedReopenPending{false};
    // Kept apart from speedReopenPending, which the poll passes retry: this one only a thread
    // start retries, so the passes of a restart that found the device away leave the next reopen
    // to the error timer's next restart.
    bool reopenPending = false;
};

} // namespace core
