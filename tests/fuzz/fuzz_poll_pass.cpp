// Fuzz target: one real poll pass over a pseudo-terminal whose far end sends arbitrary replies,
// with the request flags, values and record the input chooses. Whatever the replies, every stored
// level and sensitivity stays within 0..127 and every flag ends as its service's rule says.
#include "FakeLine.h"

#include "core/Settings.h"
#include "core/State.h"
#include "monitor/PollPass.h"

#include <string>
#include <vector>

using namespace fuzzline;

namespace {

constexpr int kTimeoutMs = 10;

// Counts what the pass asks the screen to do.
class CountingDisplay : public PollDisplay {
public:
    int monitoring = 0, settings = 0, wizardStep = 0, scanEnds = 0;
    void UpdateState() override {}
    void UpdateZoneGroup(int g) override { Check(g >= 0 && g < 3); }
    void ZoneGroupLost(int g) override { Check(g >= 0 && g < 3); }
    void StartErrorTimer() override {}
    void SelectScanFound() override {}
    void SelectScanStep() override {}
    void ChangeScanFound() override {}
    void ChangeScanStep() override {}
    void ScanEnd(ScanForm) override { ++scanEnds; }
    void ShowMonitoringLayout() override { ++monitoring; }
    void ShowSettingsLayout() override { ++settings; }
    void ShowWizardStepLayout() override { ++wizardStep; }
    void SensGroupConfirmed(int g) override { Check(g >= 0 && g < 3); }
    void SensGroupUnconfirmed(int g) override { Check(g >= 0 && g < 3); }
    void PlaceGroupPercentLabels(int g) override { Check(g >= 0 && g < 3); }
    void PlaceAllPercentLabels() override {}
    void RefreshEnablePictures() override {}
    void SensGroupRead(int g) override { Check(g >= 0 && g < 3); }
    void EnableFlagsRead() override {}
};

bool Bit(uint32_t bits, int n) {
    return (bits >> n) & 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // 24 bytes of set-up (flags, values, the record), the rest for the far end.
    constexpr size_t kSetUp = 24;
    if (size < kSetUp) return 0;
    Input setUp(data, kSetUp);
    Input replies(data + kSetUp, size - kSetUp);

    ResetSharedState();
    // Static like the record below, which keeps pointing at it from one run to the next.
    static KELDComPort port;
    FakeLine line(replies, port);
    portSettings = PortSettings{};
    portSettings.name = line.Path().c_str();
    portSettings.baudCode = 7;
    portSettings.timeoutMs = kTimeoutMs;
    Check(port.Open(portSettings) == 0);
    comPort = &port;
    // One record for the whole run: replaced records are kept until the process ends.
    static KELDSENSOR* record = ReplaceSensor(1, &port);
    sensor.store(record);
    record->SetAddress(setUp.Byte() % 32);
    record->state.store(setUp.Byte() % 3);
    record->settingsMode.store(setUp.Byte() & 1);
    for (ZoneRecord& z : record->zones) {
        z.level.store(0);
        z.sensitivity.store(0);
        z.alarm.store(0);
        z.enabled.store(setUp.Byte() & 1);
    }

    const uint32_t posted = uint32_t(setUp.Byte()) | uint32_t(setUp.Byte()) << 8;
    saveValue.store(setUp.Byte());
    settingsModeValue.store(setUp.Byte());
    leaveModeValue.store(setUp.Byte());
    for (auto& v : pendingSens)
        v.store(setUp.Byte() & 0x7F); // the editor keeps them in range
    speedChangeCode.store(setUp.Byte() % (kHighestSpeedCode + 1));
    const int scanStart = setUp.Byte() % 31;
    scanAddress.store(scanStart);
    errorCount.store(setUp.Byte() % 16);

    std::atomic<bool>* const flags[] = {
        &saveRequest,       &settingsModeRequest, &cancelRequest,       &wizardModeOffRequest,
        &defaultsRequest,   &sensGroupRequest[0], &sensGroupRequest[1], &sensGroupRequest[2],
        &zoneEnableRequest, &speedChangeRequest,  &selectScanRequest,   &changeScanRequest};
    for (size_t i = 0; i < std::size(flags); ++i)
        flags[i]->store(Bit(posted, int(i)), std::memory_order_release);

    CountingDisplay display;
    PollContext context;
    context.display = &display;
    context.synchronize = [](const std::function<void()>& call) { call(); };
    context.sleep = [](int) {};
    RunPollPass(context);

    // The values the detector reported are stored within their ranges.
    for (const ZoneRecord& z : record->zones) {
        Check(z.level.load() <= 127 && z.sensitivity.load() <= 127);
        Check(z.alarm.load() <= 1 && z.enabled.load() <= 1);
    }
    Check(record->state.load() <= 2 && record->settingsMode.load() <= 1);

    // A mode request is dropped exactly when it was served, and each served one shows its layout
    // once; one that failed stays for the next pass.
    auto served = [&](int i) { return Bit(posted, i) && !flags[i]->load(); };
    for (int i = 0; i < 4; ++i)
        if (!Bit(posted, i)) Check(!flags[i]->load());
    Check(display.monitoring == int(served(0)) + int(served(2)));
    Check(display.settings == int(served(1)));
    Check(display.wizardStep == int(served(3)));
    // The defaults and the speed change are attempted once and dropped whatever the answer; an
    // edit (sensitivity group, enable mask) the detector did not answer may wait for the next
    // pass, but one that was never posted stays unposted.
    for (int i : {4, 9})
        Check(!flags[i]->load());
    for (int i = 5; i < 9; ++i)
        if (!Bit(posted, i)) Check(!flags[i]->load());

    // A scan probes one address per running scan and ends after address 30.
    int address = scanStart, ends = 0;
    for (int i : {10, 11}) {
        if (!Bit(posted, i)) {
            Check(!flags[i]->load());
            continue;
        }
        const bool last = address + 1 == 31;
        Check(flags[i]->load() == !last);
        ends += last;
        address = last ? 0 : address + 1;
    }
    Check(scanAddress.load() == address && display.scanEnds == ends);

    sensor.store(nullptr);
    comPort = nullptr;
    port.Close();
    return 0;
}
