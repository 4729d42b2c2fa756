// The window's journal: the file, the recorder of the connected detector, and the poll display
// that feeds it on the way to the window.
#pragma once

#include "journal/Journal.h"
#include "journal/Recorder.h"
#include "monitor/PollDisplay.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace core {
class Session;
class TextTable;
} // namespace core

namespace ui {

class JournalingDisplay;

// Where the window keeps its journal; empty (the default) keeps none. main() sets it from the
// file locations before the program starts.
void SetJournalFile(const std::filesystem::path& file);
std::filesystem::path JournalFile();

class WindowJournal {
public:
    WindowJournal();
    ~WindowJournal();
    WindowJournal(const WindowJournal&) = delete;
    WindowJournal& operator=(const WindowJournal&) = delete;

    journal::Journal& Journal() { return journal_; }
    // Opens file with the retention, or when there is no such file yet, makes it at the first
    // connect. A problem is said once, from the message loop, in the language of `texts`.
    void Open(const std::filesystem::path& file, const journal::Retention& retention,
              const core::TextTable& texts);
    // The recorder of the connected detector; null before the first connect.
    journal::DetectorRecorder* Recorder() { return recorder_.get(); }

    // What the poll thread is handed instead of the window: every call reaches the window and,
    // on the way, the journal.
    monitor::PollDisplay& Display(monitor::PollDisplay& window, core::Session& session);

    // A connect (after its configuration was read): a switch from another detector first ends
    // that one's session in the journal.
    void Connected(core::Session& session, monitor::PollDisplay& window, const std::string& port,
                   int baud, const std::string& model);
    void Disconnected(const std::string& reason);
    void Write(const journal::WriteRecord& write);
    void WizardStep(int step, const std::string& action);

private:
    void OpenPending();

    journal::Journal journal_;
    std::filesystem::path pendingFile_;
    journal::Retention pendingRetention_;
    std::unique_ptr<journal::DetectorRecorder> recorder_;
    std::unique_ptr<JournalingDisplay> display_;
};

// The decorator itself, public for the tests that drive it without a window.
class JournalingDisplay : public monitor::PollDisplay {
public:
    JournalingDisplay(WindowJournal& journal, monitor::PollDisplay& window, core::Session& session);
    void Retarget(monitor::PollDisplay& window) { window_ = &window; }
    // What the detector held when it was connected: the base of the next writes' old values.
    void Known(const std::array<uint8_t, 12>& sensitivities, const std::array<bool, 12>& enabled);

    void UpdateState(uint8_t state) override;
    void UpdateZoneGroup(int g, const monitor::ZoneGroupLevels& levels) override;
    void ZoneGroupLost(int g, uint8_t offlineLevel) override;
    void StartErrorTimer() override;
    void SelectScanFound(int address, int deviceType) override;
    void SelectScanStep(int address) override;
    void SelectScanShared(const std::vector<int>& addresses) override;
    void ChangeScanFound(int address, int deviceType) override;
    void ChangeScanStep(int address) override;
    void ScanEnd(monitor::ScanForm form) override;
    void ShowMonitoringLayout() override;
    void ShowSettingsLayout() override;
    void ShowWizardStepLayout() override;
    void ModeChangeRefused(core::ModeRequest request) override;
    void SensGroupConfirmed(int g, const monitor::GroupSensitivities& values) override;
    void SensGroupUnconfirmed(int g) override;
    void PlaceGroupPercentLabels(int g) override;
    void PlaceAllPercentLabels() override;
    void RefreshEnablePictures() override;
    void SensGroupRead(int g, const monitor::GroupSensitivities& values) override;
    void SensGroupAgreed(int g, const monitor::GroupSensitivities& values) override;
    void EnableFlagsRead(const buslink::ZoneFlags& flags) override;

private:
    journal::DetectorRecorder* Recorder() { return journal_.Recorder(); }
    void Record(const journal::WriteRecord& write);
    // What the last pass's services left to be told: a save or cancel by the read-back it
    // asked for, the verified save's result once that read-back is over, the factory defaults.
    void SettleServices();
    void RecordEnableWrite(const std::array<bool, 12>& now, bool confirmed);
    std::array<uint8_t, 12> RecordSensitivities() const;
    std::array<bool, 12> RecordEnabled() const;

    WindowJournal& journal_;
    monitor::PollDisplay* window_;
    core::Session& session_;

    std::array<uint8_t, 12> knownSens{};
    std::array<bool, 12> knownEnabled{};
    bool monitoringShown = false; // a save or a cancel was confirmed in the last pass
    bool verifying = false;       // the verified save's read-back is under way
    std::vector<int> differing;   // zones whose read-back differs from what was saved
    bool defaultsAsked = false;
    std::array<uint8_t, 12> sensBeforeDefaults{};
    std::array<bool, 12> enabledBeforeDefaults{};
    int defaultGroupsConfirmed = 0;
    unsigned enableEditsSent = 0;
    std::optional<std::array<bool, 12>> unconfirmedEnable; // said once per attempted flags
};

} // namespace ui
