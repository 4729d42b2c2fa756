// The screen as the poll thread sees it: every UI-thread step a poll pass asks for.
#pragma once

// The two forms that can run an address scan.
enum class ScanForm { Select, Change };

// Implemented by the main window. The poll pass calls each method through a synchronised call, so
// every method runs on the UI thread while the poll thread waits; the pass never touches a control.
// The pass has already stored what it read into the record (`sensor`) and the scan state before the
// call, so a method reads the record to draw. Zone groups g are 0, 1, 2 for zones 1-4, 5-8, 9-12.
class PollDisplay {
public:
    virtual ~PollDisplay() = default;

    // State lamp and state text from `sensor->state`, with the alarm sound.
    virtual void UpdateState() = 0;
    // Bars of group g from the record's level, alarm and enabled (errorCount is reset by the pass).
    virtual void UpdateZoneGroup(int g) = 0;
    // No-link look of group g's bars and of the state lamp and text (errorCount is counted by the
    // pass).
    virtual void ZoneGroupLost(int g) = 0;
    // Enable Timer_ErrorFrame; called once when errorCount passes 10 and errorFrameShown was false.
    virtual void StartErrorTimer() = 0;

    // Selection form: device at `scanAddress` answered with `scanDeviceType`; mark panel, tables,
    // gauge.
    virtual void SelectScanFound() = 0;
    // Selection form: no answer at `scanAddress`; advance the gauge.
    virtual void SelectScanStep() = 0;
    // Change-number form: device at `scanAddress` answered; mark panel as taken, tables, gauge.
    virtual void ChangeScanFound() = 0;
    // Change-number form: no answer at `scanAddress`; advance the gauge.
    virtual void ChangeScanStep() = 0;
    // The form's scan is over: gauge hidden, caption colour, button picture (flags already
    // cleared).
    virtual void ScanEnd(ScanForm form) = 0;

    // Monitoring layout (after a confirmed save or cancel; `settingsMode` is already 0).
    virtual void ShowMonitoringLayout() = 0;
    // The wizard's inactive-editor look when the wizard runs, then the settings layout.
    virtual void ShowSettingsLayout() = 0;
    // Wizard-step layout (after a confirmed wizard mode-off; `settingsMode` is already 0).
    virtual void ShowWizardStepLayout() = 0;

    // Group g's handles and percent labels from the record's confirmed sensitivities.
    virtual void SensGroupConfirmed(int g) = 0;
    // Group g's four percent labels show "??" (echo mismatch, or unanswered factory defaults).
    virtual void SensGroupUnconfirmed(int g) = 0;
    // Re-place group g's four percent labels and their "%" labels over the frames.
    virtual void PlaceGroupPercentLabels(int g) = 0;
    // Re-place all twelve percent labels and their "%" labels.
    virtual void PlaceAllPercentLabels() = 0;
    // All twelve enable pictures and their Tag from the record's enabled flags.
    virtual void RefreshEnablePictures() = 0;

    // Read back from the detector: group g's handles and percent labels from the record, placed
    // as after a connect.
    virtual void SensGroupRead(int g) = 0;
    // Read back: the enable pictures and their Tag from the record, each in the look (live or
    // locked) it has now.
    virtual void EnableFlagsRead() = 0;
};
