// The screen as the poll thread sees it: every UI-thread step a poll pass asks for.
#pragma once

#include "core/RequestBoard.h"
#include "link/Frame.h"

#include <array>
#include <cstdint>
#include <vector>

namespace monitor {

using core::ScanForm;

// A zone group's four levels (0..127) and alarm flags (0/1) as the pass read them.
struct ZoneGroupLevels {
    std::array<uint8_t, 4> level{};
    std::array<uint8_t, 4> alarm{};
};

// A zone group's four sensitivities as the detector answered them.
using GroupSensitivities = std::array<uint8_t, 4>;

// Implemented by the main window. The poll pass calls each method through a synchronised call, so
// every method runs on the UI thread while the poll thread waits; the pass never touches a control.
// A method is handed the values the pass read or applied; what only the UI thread writes (the
// enabled flags, the wizard) it reads when it draws. Zone groups g are 0, 1, 2 for zones 1-4,
// 5-8, 9-12.
class PollDisplay {
public:
    virtual ~PollDisplay() = default;

    // State lamp and state text from the detector's state, with the alarm sound.
    virtual void UpdateState(uint8_t state) = 0;
    // Bars of group g from the levels and alarms read, and the zones' enabled flags (the error
    // count is reset by the pass).
    virtual void UpdateZoneGroup(int g, const ZoneGroupLevels& levels) = 0;
    // No-link look of group g's bars, drawn at offlineLevel, and of the state lamp and text (the
    // error count is counted by the pass).
    virtual void ZoneGroupLost(int g, uint8_t offlineLevel) = 0;
    // Enable Timer_ErrorFrame; called once when the error count passes 10 and the error frame was
    // not shown.
    virtual void StartErrorTimer() = 0;

    // Selection form: the device at `address` answered with `deviceType`; mark panel, tables,
    // gauge.
    virtual void SelectScanFound(int address, int deviceType) = 0;
    // Selection form: no answer at `address`; advance the gauge.
    virtual void SelectScanStep(int address) = 0;
    // Selection form, at the end of its scan (before ScanEnd): the numbers two detectors probably
    // share, ascending; empty when none.
    virtual void SelectScanShared(const std::vector<int>& /*addresses*/) {}
    // Change-number form: the device at `address` answered; mark panel as taken, tables, gauge.
    virtual void ChangeScanFound(int address, int deviceType) = 0;
    // Change-number form: no answer at `address`; advance the gauge.
    virtual void ChangeScanStep(int address) = 0;
    // The form's scan is over: gauge hidden, caption colour, button picture (request already
    // dropped).
    virtual void ScanEnd(ScanForm form) = 0;

    // Monitoring layout (after a confirmed save or cancel; settings mode is already 0).
    virtual void ShowMonitoringLayout() = 0;
    // The wizard's inactive-editor look when the wizard runs, then the settings layout.
    virtual void ShowSettingsLayout() = 0;
    // Wizard-step layout (after a confirmed wizard mode-off; settings mode is already 0).
    virtual void ShowWizardStepLayout() = 0;
    // The detector answered a mode request with a mode byte that says it did not do it (settings
    // mode kept or not entered); the layout and the record's settings mode stay as they were.
    virtual void ModeChangeRefused(core::ModeRequest /*request*/) {}

    // Group g's handles and percent labels from the sensitivities the detector confirmed.
    virtual void SensGroupConfirmed(int g, const GroupSensitivities& values) = 0;
    // Group g's four percent labels show "??" (echo mismatch, or unanswered factory defaults).
    virtual void SensGroupUnconfirmed(int g) = 0;
    // Re-place group g's four percent labels and their "%" labels over the frames.
    virtual void PlaceGroupPercentLabels(int g) = 0;
    // Re-place all twelve percent labels and their "%" labels.
    virtual void PlaceAllPercentLabels() = 0;
    // All twelve enable pictures and their Tag from the record's enabled flags as they are when
    // drawn: the user may have toggled one while the write was on the wire.
    virtual void RefreshEnablePictures() = 0;

    // Read back from the detector: group g's handles and percent labels, placed as after a
    // connect.
    virtual void SensGroupRead(int g, const GroupSensitivities& values) = 0;
    // Read back after a verified save: group g holds what the record holds (a "??" an earlier
    // verification left is cleared).
    virtual void SensGroupAgreed(int /*g*/, const GroupSensitivities& /*values*/) {}
    // Read back: the enable pictures and their Tag from the flags read, each in the look (live or
    // locked) it has now.
    virtual void EnableFlagsRead(const buslink::ZoneFlags& flags) = 0;
};

} // namespace monitor
