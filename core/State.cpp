// Storage of the shared state.
#include "core/State.h"

#include <memory>
#include <mutex>
#include <vector>

KELDComPort* comPort = nullptr;
std::atomic<KELDSENSOR*> sensor{nullptr};

std::array<std::atomic<int>, 32> selectAddrState{};
std::array<std::atomic<int>, 32> changeAddrState{};

std::atomic<bool> saveRequest{false};
std::atomic<int> saveValue{0};
std::atomic<bool> settingsModeRequest{false};
std::atomic<int> settingsModeValue{0};
std::atomic<bool> cancelRequest{false};
std::atomic<bool> wizardModeOffRequest{false};
std::atomic<int> leaveModeValue{0};
std::atomic<bool> defaultsRequest{false};
std::array<std::atomic<bool>, 3> sensGroupRequest{};
std::array<std::atomic<int>, 12> pendingSens{};
std::atomic<bool> zoneEnableRequest{false};
std::atomic<bool> speedChangeRequest{false};
std::atomic<bool> selectScanRequest{false};
std::atomic<bool> selectScanBusy{false};
std::atomic<bool> changeScanRequest{false};
std::atomic<bool> changeScanBusy{false};

std::atomic<int> scanAddress{0};
std::atomic<int> scanDeviceType{0};

std::atomic<int> errorCount{0};
std::atomic<bool> errorFrameShown{false};
const char* const alarmSoundPath = "Sound/Alarm.wav";

namespace {
std::mutex recordsMutex;
std::vector<std::unique_ptr<KELDSENSOR>>& records() {
    static std::vector<std::unique_ptr<KELDSENSOR>> all;
    return all;
}
} // namespace

KELDSENSOR* ReplaceSensor(uint16_t address, KELDComPort* port) {
    auto record = std::make_unique<KELDSENSOR>(address, port);
    KELDSENSOR* raw = record.get();
    {
        std::lock_guard<std::mutex> guard(recordsMutex);
        records().push_back(std::move(record));
    }
    sensor.store(raw);
    return raw;
}

void ResetSharedState() {
    sensor.store(nullptr);
    for (auto& v : selectAddrState) v.store(0);
    for (auto& v : changeAddrState) v.store(0);
    for (auto* f : {&saveRequest, &settingsModeRequest, &cancelRequest, &wizardModeOffRequest,
                    &defaultsRequest, &zoneEnableRequest, &speedChangeRequest, &selectScanRequest,
                    &selectScanBusy, &changeScanRequest, &changeScanBusy, &errorFrameShown})
        f->store(false);
    for (auto* v : {&saveValue, &settingsModeValue, &leaveModeValue, &scanAddress, &scanDeviceType,
                    &errorCount})
        v->store(0);
    for (auto& f : sensGroupRequest) f.store(false);
    for (auto& v : pendingSens) v.store(0);
}
