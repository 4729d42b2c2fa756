// Fuzz target: one real poll pass over a pseudo-terminal whose far end sends arbitrary replies,
// with the request flags, values and record the input chooses. Whatever the replies, every stored
// level and sensitivity stays within 0..127 and every flag ends as its service's rule says.
#include "FakeLine.h"

#include "core/BusLine.h"
#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "monitor/PollPass.h"

#include <string>
#include <vector>

using monitor::GroupSensitivities;
using monitor::PollContext;
using monitor::PollDisplay;
using monitor::RunPollPass;
using monitor::ZoneGroupLevels;

using namespace fuzzline;

namespace {

constexpr int kTimeoutMs = 2;

// Counts what the pass asks the screen to do.
class CountingDisplay : public PollDisplay {
public:
    int monitoring = 0, settings = 0, wizardStep = 0, scanEnds = 0;
    // Mode changes the detector answered but did not make, by request (Save .. WizardModeOff).
    int refused[4] = {0, 0, 0, 0};
    void ModeChangeRefused(core::ModeRequest request) override {
        ++refused[static_cast<int>(request)];
    }
    void UpdateState(uint8_t state) override { Check(state <= 2); }
    void UpdateZoneGroup(int g, const ZoneGroupLevels& levels) override {
        Check(g >= 0 && g < 3);
        for (int k = 0; k < 4; ++k)
            Check(levels.level[k] <= 127 && levels.alarm[k] <= 1);
    }
    void ZoneGroupLost(int g, uint8_t) override { Check(g >= 0 && g < 3); }
    void StartErrorTimer() override {}
    void SelectScanFound(int address, int) override { Check(address >= 0 && address < 31); }
    void SelectScanStep(int address) override { Check(address >= 0 && address < 31); }
    void ChangeScanFound(int address, int) override { Check(address >= 0 && address < 31); }
    void ChangeScanStep(int address) override { Check(address >= 0 && address < 31); }
    void ScanEnd(core::ScanForm) override { ++scanEnds; }
    void ShowMonitoringLayout() override { ++monitoring; }
    void ShowSettingsLayout() override { ++settings; }
    void ShowWizardStepLayout() override { ++wizardStep; }
    void SensGroupConfirmed(int g, const GroupSensitivities& values) override {
        Check(g >= 0 && g < 3);
        for (uint8_t v : values)
            Check(v <= 127);
    }
    void SensGroupUnconfirmed(int g) override { Check(g >= 0 && g < 3); }
    void PlaceGroupPercentLabels(int g) override { Check(g >= 0 && g < 3); }
    void PlaceAllPercentLabels() override {}
    void RefreshEnablePictures() override {}
    void SensGroupRead(int g, const GroupSensitivities& values) override {
        Check(g >= 0 && g < 3);
        for (uint8_t v : values)
            Check(v <= 127);
    }
    void EnableFlagsRead(const buslink::ZoneFlags&) override {}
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

    // A fresh session on a line of its own for every input.
    core::SettingsStore settings;
    core::TextTable texts;
    core::BusLine busLine;
    core::Session session(busLine, settings, texts);
    buslink::KELDComPort& port = busLine.Port();
    FakeLine line(replies, port);
    busLine.Settings().name = line.Path().c_str();
    busLine.Settings().baudCode = 7;
    busLine.Settings().timeoutMs = kTimeoutMs;
    Check(busLine.Open() == 0);
    core::KELDSENSOR* record = session.ReplaceRecord(0);
    record->SetAddress(setUp.Byte() % 32);
    record->SetState(setUp.Byte() % 3);
    record->SetSettingsMode(setUp.Byte() & 1);
    for (core::ZoneRecord& z : record->Zones())
        z.SetEnabled(setUp.Byte() & 1);

    const uint32_t bits = uint32_t(setUp.Byte()) | uint32_t(setUp.Byte()) << 8;
    const int saveValue = setUp.Byte(), settingsModeValue = setUp.Byte(),
              leaveModeValue = setUp.Byte();
    int pendingSens[12];
    for (int& v : pendingSens)
        v = setUp.Byte() & 0x7F; // the editor keeps them in range
    const int speedCode = setUp.Byte() % (core::kHighestSpeedCode + 1);
    const int scanStart = setUp.Byte() % 31;
    session.SetScanAddress(scanStart);
    session.SetErrorCount(setUp.Byte() % 16);

    // The requests the input chooses, posted as the screen posts them; of the mode requests the
    // last one of each direction wins, as clicks do. What is pending is read back from the board.
    core::RequestBoard& board = session.Board();
    using core::ModeRequest;
    const ModeRequest modes[] = {ModeRequest::Save, ModeRequest::EnterSettings, ModeRequest::Cancel,
                                 ModeRequest::WizardModeOff};
    const int modeValues[] = {saveValue, settingsModeValue, leaveModeValue, leaveModeValue};
    for (int i = 0; i < 4; ++i)
        if (Bit(bits, i)) board.Post(modes[i], modeValues[i]);
    if (Bit(bits, 4)) board.PostDefaults();
    for (int g = 0; g < 3; ++g)
        if (Bit(bits, 5 + g)) board.PostSensGroup(g, pendingSens + 4 * g, board.SensEdits(g));
    if (Bit(bits, 8)) board.PostEnableMask();
    if (Bit(bits, 9)) board.PostSpeedChange(speedCode);
    if (Bit(bits, 10)) board.PostScan(core::ScanForm::Select);
    if (Bit(bits, 11)) board.PostScan(core::ScanForm::Change);
    const auto pending = [&board, &modes](int i) {
        switch (i) {
        case 0:
        case 1:
        case 2:
        case 3:
            return board.Pending(modes[i]);
        case 4:
            return board.DefaultsPending();
        case 5:
        case 6:
        case 7:
            return board.SensGroupPending(i - 5);
        case 8:
            return board.EnableMaskPending();
        case 9:
            return board.SpeedChangePending();
        case 10:
            return board.ScanRequested(core::ScanForm::Select);
        default:
            return board.ScanRequested(core::ScanForm::Change);
        }
    };
    uint32_t posted = 0;
    for (int i = 0; i < 12; ++i)
        posted |= uint32_t(pending(i)) << i;

    CountingDisplay display;
    PollContext context;
    context.display = &display;
    context.synchronize = [](const std::function<void()>& call) { call(); };
    context.sleep = [](int) {};
    RunPollPass(session, context);

    // The values the detector reported are stored within their ranges.
    for (const core::ZoneRecord& z : record->Zones()) {
        Check(z.Level() <= 127 && z.Sensitivity() <= 127);
        Check(z.Alarm() <= 1 && z.Enabled() <= 1);
    }
    Check(record->State() <= 2 && record->SettingsMode() <= 1);

    // A mode request is dropped exactly when it was served, and each served one shows its layout
    // once; one that failed stays for the next pass.
    auto served = [&](int i) { return Bit(posted, i) && !pending(i); };
    for (int i = 0; i < 4; ++i)
        if (!Bit(posted, i)) Check(!pending(i));
    // A served request the detector answered without making the change shows no layout; it
    // is said as refused instead.
    const auto refused = [&](core::ModeRequest r) { return display.refused[static_cast<int>(r)]; };
    Check(display.monitoring + refused(core::ModeRequest::Save) +
              refused(core::ModeRequest::Cancel) ==
          int(served(0)) + int(served(2)));
    Check(display.settings + refused(core::ModeRequest::EnterSettings) == int(served(1)));
    Check(display.wizardStep + refused(core::ModeRequest::WizardModeOff) == int(served(3)));
    // The defaults and the speed change are attempted once and dropped whatever the answer; an
    // edit (sensitivity group, enable mask) the detector did not answer may wait for the next
    // pass, but one that was never posted stays unposted.
    for (int i : {4, 9})
        Check(!pending(i));
    for (int i = 5; i < 9; ++i)
        if (!Bit(posted, i)) Check(!pending(i));

    // A scan probes one address per running scan and ends after address 30.
    int address = scanStart, ends = 0;
    for (int i : {10, 11}) {
        if (!Bit(posted, i)) {
            Check(!pending(i));
            continue;
        }
        const bool last = address + 1 == 31;
        Check(pending(i) == !last);
        ends += last;
        address = last ? 0 : address + 1;
    }
    Check(session.ScanAddress() == address && display.scanEnds == ends);

    busLine.Close();
    return 0;
}
