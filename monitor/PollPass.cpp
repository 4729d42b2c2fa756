// One poll pass: the reads, the scan steps and the ten request services in their fixed order.
#include "monitor/PollPass.h"

#include "core/Settings.h"
#include "core/State.h"
#include "link/Frame.h"

#include <cstdint>

namespace {

constexpr int kScanEndAddress = 31;
constexpr int kRetryPauseMs = 10;
constexpr int kReopenPauseMs = 100;
constexpr int kSpeedTimeoutMs = 500;
constexpr uint8_t kDefaultSensitivity = 64;

class Pass {
public:
    explicit Pass(PollContext& c) : ctx(c) {}

    void Run() {
        if (ctx.pollInterval) ctx.pollInterval->store(kPollInterval);
        ReadStateStep();
        for (int g = 0; g < 3; ++g)
            ReadLevelsStep(g);
        if (selectScanRequest.load(std::memory_order_acquire)) ScanStep(ScanForm::Select);
        if (changeScanRequest.load(std::memory_order_acquire)) ScanStep(ScanForm::Change);
        ServeModeRequest(saveRequest, 0, [this] { display().ShowMonitoringLayout(); });
        ServeModeRequest(settingsModeRequest, 1, [this] {
            display().ShowSettingsLayout();
            display().PlaceAllPercentLabels();
        });
        ServeModeRequest(cancelRequest, 0, [this] { display().ShowMonitoringLayout(); });
        ServeModeRequest(wizardModeOffRequest, 0, [this] { display().ShowWizardStepLayout(); });
        if (defaultsRequest.exchange(false, std::memory_order_acq_rel)) ServeDefaults();
        for (int g = 0; g < 3; ++g)
            if (sensGroupRequest[g].load(std::memory_order_acquire)) ServeSensGroup(g);
        if (zoneEnableRequest.exchange(false, std::memory_order_acq_rel)) ServeEnableMask();
        if (speedChangeRequest.exchange(false, std::memory_order_acq_rel)) ServeSpeedChange();
    }

private:
    PollContext& ctx;
    uint8_t buffer[8] = {};

    PollDisplay& display() { return *ctx.display; }
    void Sync(const std::function<void()>& call) { ctx.synchronize(call); }
    void Sleep(int ms) { ctx.sleep(ms); }

    // Each exchange loads `sensor` afresh, so a record put in place by a new search is used from
    // the next exchange on. Without a record there is nobody to talk to: the exchange fails.
    template <typename Op> int WithRecord(Op op) {
        KELDSENSOR* s = sensor.load();
        return s ? op(*s, s->address.load()) : -1;
    }
    int Write(uint8_t sub, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) {
        return WithRecord([&](KELDSENSOR& s, uint16_t a) {
            return s.WriteValues(a, sub, v1, v2, v3, v4, buffer);
        });
    }
    int WriteRepeatedAtOnce(uint8_t sub, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) {
        if (Write(sub, v1, v2, v3, v4) == 0) return 0;
        return Write(sub, v1, v2, v3, v4);
    }
    int WriteRepeatedAfterPause(uint8_t sub, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) {
        if (Write(sub, v1, v2, v3, v4) == 0) return 0;
        Sleep(kRetryPauseMs);
        return Write(sub, v1, v2, v3, v4);
    }

    void ReadStateStep() {
        if (WithRecord([&](KELDSENSOR& s, uint16_t a) { return s.ReadState(a, buffer); }) != 0)
            return;
        if (KELDSENSOR* s = sensor.load()) {
            const uint8_t letter = buffer[0];
            if (letter == kLetterStateShort) {
                s->state.store(0);
            } else if (letter == kLetterStateThird) {
                s->state.store(2);
            } else if (letter == kLetterStateLong) {
                if (buffer[1] == 0)
                    s->state.store(0);
                else if (buffer[1] == 4)
                    s->state.store(1);
            }
        }
        Sync([this] { display().UpdateState(); });
    }

    void ReadLevelsStep(int g) {
        const uint8_t sub = GroupSubCommand(kSubLevels, g);
        if (WithRecord([&](KELDSENSOR& s, uint16_t a) { return s.ReadLevels(a, sub, buffer); }) !=
            0) {
            // The count lives here, inside the same UI step, so that the rule is one piece of code
            // whatever draws the bars.
            Sync([this, g] {
                display().ZoneGroupLost(g);
                const int count = errorCount.load() + 1;
                errorCount.store(count);
                if (count > kErrorCountLimit && !errorFrameShown.load()) {
                    errorFrameShown.store(true);
                    display().StartErrorTimer();
                }
            });
            return;
        }
        if (KELDSENSOR* s = sensor.load()) {
            for (int k = 0; k < 4; ++k) {
                ZoneRecord& zone = s->zones[4 * g + k];
                zone.level.store(buffer[2 * k]);
                zone.alarm.store(buffer[2 * k + 1] != 0 ? 1 : 0);
            }
        }
        Sync([this, g] {
            display().UpdateZoneGroup(g);
            errorCount.store(0);
        });
    }

    // Both forms' steps share scanAddress, so with two scans running each pass probes two
    // consecutive addresses.
    void ScanStep(ScanForm form) {
        const int address = scanAddress.load();
        const int result = WithRecord([&](KELDSENSOR& s, uint16_t) {
            return s.Identify(static_cast<uint16_t>(address & 0xFF), buffer);
        });
        const bool select = form == ScanForm::Select;
        if (result == 0) {
            scanDeviceType.store(buffer[ReplyByte(3)]);
            Sync([this, select] {
                if (select)
                    display().SelectScanFound();
                else
                    display().ChangeScanFound();
            });
        } else {
            Sync([this, select] {
                if (select)
                    display().SelectScanStep();
                else
                    display().ChangeScanStep();
            });
        }
        const int next = address + 1;
        scanAddress.store(next);
        if (next == kScanEndAddress) {
            Sync([this, form, select] {
                (select ? selectScanRequest : changeScanRequest).store(false);
                (select ? selectScanBusy : changeScanBusy).store(false);
                display().ScanEnd(form);
            });
            scanAddress.store(0);
        }
    }

    // Save, enter settings mode, cancel and wizard mode-off: the reply is not examined. Every
    // service takes its request before it reads what to send, so a request posted while its
    // exchange is on the wire is served by the next pass instead of being cleared with the old
    // one. A mode request the detector did not answer goes back for the next pass.
    template <typename Show>
    void ServeModeRequest(std::atomic<bool>& flag, uint8_t modeAfter, Show show) {
        if (!flag.load(std::memory_order_acquire)) return;
        const TakenModeRequest taken = TakeModeRequest(flag);
        if (!taken.taken) return;
        const uint8_t mode = static_cast<uint8_t>(taken.value);
        if (WriteRepeatedAtOnce(kSubMode, 0, mode, 0, 0) != 0) {
            PutBackModeRequest(flag, taken);
            return;
        }
        if (KELDSENSOR* s = sensor.load()) s->settingsMode.store(modeAfter);
        Sync(show);
    }

    void StoreSensitivities(int g) {
        if (KELDSENSOR* s = sensor.load())
            for (int k = 0; k < 4; ++k)
                s->zones[4 * g + k].sensitivity.store(buffer[ReplyByte(3 + k)] & 0x7F);
    }

    void StoreEnableFlags() {
        KELDSENSOR* s = sensor.load();
        if (!s) return;
        const ZoneFlags enabled = UnpackEnableMasks(buffer[ReplyByte(5)], buffer[ReplyByte(6)]);
        for (int n = 0; n < kMaskZones; ++n)
            s->zones[n].enabled.store(enabled[n]);
    }

    void ServeDefaults() {
        for (int g = 0; g < 3; ++g) {
            if (g > 0) Sleep(kRetryPauseMs);
            const uint8_t v = kDefaultSensitivity;
            if (WriteRepeatedAfterPause(GroupSubCommand(kSubSensitivities, g), v, v, v, v) == 0) {
                StoreSensitivities(g);
                Sync([this, g] { display().SensGroupConfirmed(g); });
            } else {
                Sync([this, g] { display().SensGroupUnconfirmed(g); });
            }
        }
        Sync([this] { display().PlaceAllPercentLabels(); });
        Sleep(kRetryPauseMs);
        if (WriteRepeatedAfterPause(kSubEnableMask, 0, 0, kAllZonesEnabled.high,
                                    kAllZonesEnabled.low) == 0) {
            StoreEnableFlags();
            Sync([this] { display().RefreshEnablePictures(); });
        }
    }

    void ServeSensGroup(int g) {
        const TakenSensGroup taken = TakeSensGroup(g);
        if (!taken.taken) return;
        uint8_t v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = static_cast<uint8_t>(taken.values[k]);
        const uint8_t sub = GroupSubCommand(kSubSensitivities, g);
        if (WriteRepeatedAtOnce(sub, v[0], v[1], v[2], v[3]) == 0) {
            // Only the first zone's echo decides; a detector that stored something else for it
            // is not believed for the other three either.
            if (buffer[ReplyByte(3)] == v[0]) {
                StoreSensitivities(g);
                Sync([this, g] { display().SensGroupConfirmed(g); });
            } else {
                Sync([this, g] { display().SensGroupUnconfirmed(g); });
            }
        }
        Sync([this, g] { display().PlaceGroupPercentLabels(g); });
    }

    void ServeEnableMask() {
        ZoneFlags enabled{};
        if (KELDSENSOR* s = sensor.load())
            for (int n = 0; n < kMaskZones; ++n)
                enabled[n] = s->zones[n].enabled.load() != 0;
        const EnableMasks m = PackEnableMasks(enabled);
        if (Write(kSubEnableMask, 0, 0, m.high, m.low) != 0) {
            Sleep(kRetryPauseMs);
            if (Write(kSubEnableMask, 0, 0, m.high, m.low) == 0) StoreEnableFlags();
            // The pictures may have been toggled by the user meanwhile; show what the record holds.
            Sync([this] { display().RefreshEnablePictures(); });
        }
    }

    void ServeSpeedChange() {
        const int code = speedType.load();
        KELDComPort* port = comPort;
        if (port) {
            // The broadcast needs no record, and nobody answers it.
            KELDMBDevice everyone(kBroadcastAddress, port);
            everyone.BusCommand(kBroadcastAddress, kBusSetSpeed, static_cast<uint8_t>(code),
                                buffer);
            port->Close();
        }
        Sleep(kReopenPauseMs);
        portSettings.baudCode = code;
        portSettings.timeoutMs = kSpeedTimeoutMs;
        if (port) port->Open(portSettings);
    }
};

} // namespace

void RunPollPass(PollContext& context) {
    Pass(context).Run();
}
