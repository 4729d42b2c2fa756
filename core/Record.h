// The detector record: what the program knows about one detector, read and written by both threads.
#pragma once

#include "link/Dev.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace core {

// One zone. Every field is a single byte the other thread may read at any time, so none is ever
// seen half-written.
class ZoneRecord {
public:
    // Live level 0..127; 255 after a search until the first good level read.
    uint8_t Level() const { return level.load(); }
    void SetLevel(uint8_t v) { level.store(v); }
    // 0/1
    uint8_t Alarm() const { return alarm.load(); }
    void SetAlarm(uint8_t v) { alarm.store(v); }
    // 0/1
    uint8_t Enabled() const { return enabled.load(); }
    void SetEnabled(uint8_t v) { enabled.store(v); }
    // As last answered by the detector.
    uint8_t Threshold() const { return threshold.load(); }
    void SetThreshold(uint8_t v) { threshold.store(v); }
    // 0..127
    uint8_t Sensitivity() const { return sensitivity.load(); }
    void SetSensitivity(uint8_t v) { sensitivity.store(v); }

private:
    std::atomic<uint8_t> level{0};
    std::atomic<uint8_t> alarm{0};
    std::atomic<uint8_t> enabled{0};
    std::atomic<uint8_t> threshold{0};
    std::atomic<uint8_t> sensitivity{0};
};

constexpr int kRecordZones = 12;

class KELDSENSOR : public buslink::KELDMBDevice {
public:
    KELDSENSOR(uint16_t address, buslink::KELDComPort* port)
        : buslink::KELDMBDevice(address, port) {}

    // Zone 1 is index 0.
    ZoneRecord& Zone(int i) { return zones[i]; }
    const ZoneRecord& Zone(int i) const { return zones[i]; }
    std::array<ZoneRecord, kRecordZones>& Zones() { return zones; }
    const std::array<ZoneRecord, kRecordZones>& Zones() const { return zones; }

    uint8_t DeviceType() const { return deviceType.load(); }
    void SetDeviceType(uint8_t v) { deviceType.store(v); }
    // 0 normal, 1 alarm, 2 third state
    uint8_t State() const { return state.load(); }
    void SetState(uint8_t v) { state.store(v); }
    uint8_t ModeBit7() const { return modeBit7.load(); }
    void SetModeBit7(uint8_t v) { modeBit7.store(v); }
    uint8_t ModeBit6() const { return modeBit6.load(); }
    void SetModeBit6(uint8_t v) { modeBit6.store(v); }
    // 0/1: the detector is in settings mode.
    uint8_t SettingsMode() const { return settingsMode.load(); }
    void SetSettingsMode(uint8_t v) { settingsMode.store(v); }
    // The level the greyed no-link bars are drawn with.
    uint8_t OfflineLevel() const { return offlineLevel.load(); }
    void SetOfflineLevel(uint8_t v) { offlineLevel.store(v); }

private:
    std::atomic<uint8_t> deviceType{0};
    std::atomic<uint8_t> state{0};
    std::array<ZoneRecord, kRecordZones> zones;
    std::atomic<uint8_t> modeBit7{0};
    std::atomic<uint8_t> modeBit6{0};
    std::atomic<uint8_t> settingsMode{0};
    std::atomic<uint8_t> offlineLevel{0};
};

// The mode byte's bits 7 and 6 as the detector reported them; every mode request echoes them.
inline int EchoedModeBits(const KELDSENSOR& s) {
    return s.ModeBit7() * buslink::kModeBit7 | s.ModeBit6() * buslink::kModeBit6;
}

} // namespace core
