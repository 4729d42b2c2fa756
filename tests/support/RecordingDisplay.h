// A poll display that records every call by name, for checking what a poll pass asked of the
// window.
#pragma once

#include "core/State.h"
#include "monitor/PollDisplay.h"

#include <mutex>
#include <string>
#include <vector>

// Records every call by name, with the scan state a scan call sees, from whatever thread.
class RecordingDisplay : public PollDisplay {
public:
    // Each override here only turns its name and arguments into one string for Add, so tests
    // compare against exact text such as "UpdateZoneGroup 2".
    void UpdateState() override { Add("UpdateState"); }
    void UpdateZoneGroup(int g) override { Add("UpdateZoneGroup " + std::to_string(g)); }
    void ZoneGroupLost(int g) override { Add("ZoneGroupLost " + std::to_string(g)); }
    void StartErrorTimer() override { Add("StartErrorTimer"); }
    // ScanSeen runs as the argument is built, so the text holds the scan state at the moment of
    // the call, for example "SelectScanFound 5 type 38".
    void SelectScanFound() override { Add("SelectScanFound " + ScanSeen()); }
    void SelectScanStep() override { Add("SelectScanStep " + std::to_string(scanAddress.load())); }
    void ChangeScanFound() override { Add("ChangeScanFound " + ScanSeen()); }
    void ChangeScanStep() override { Add("ChangeScanStep " + std::to_string(scanAddress.load())); }
    void ScanEnd(ScanForm form) override {
        Add(form == ScanForm::Select ? "ScanEnd Select" : "ScanEnd Change");
    }
    void ShowMonitoringLayout() override { Add("ShowMonitoringLayout"); }
    void ShowSettingsLayout() override { Add("ShowSettingsLayout"); }
    void ShowWizardStepLayout() override { Add("ShowWizardStepLayout"); }
    void SensGroupConfirmed(int g) override { Add("SensGroupConfirmed " + std::to_string(g)); }
    void SensGroupUnconfirmed(int g) override { Add("SensGroupUnconfirmed " + std::to_string(g)); }
    void PlaceGroupPercentLabels(int g) override {
        Add("PlaceGroupPercentLabels " + std::to_string(g));
    }
    void PlaceAllPercentLabels() override { Add("PlaceAllPercentLabels"); }
    void RefreshEnablePictures() override { Add("RefreshEnablePictures"); }
    void SensGroupRead(int g) override { Add("SensGroupRead " + std::to_string(g)); }
    void EnableFlagsRead() override { Add("EnableFlagsRead"); }

    // Returns a copy made under the lock, so a test can walk the list while another thread keeps
    // recording.
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(mutex);
        calls.clear();
    }
    // Matches whole strings: "UpdateZoneGroup" alone does not count "UpdateZoneGroup 2".
    int Count(const std::string& call) const {
        std::lock_guard<std::mutex> guard(mutex);
        int n = 0;
        for (const auto& c : calls)
            n += c == call;
        return n;
    }

protected:
    // A subclass may override this to react to a call, but calls is private, so it must pass the
    // text on here to have it recorded. The lock is not recursive and is held just for the push,
    // which leaves an override free to use Calls or Count.
    virtual void Add(const std::string& call) {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(call);
    }

private:
    static std::string ScanSeen() {
        return std::to_string(scanAddress.load()) + " type " +
               std::to_string(scanDeviceType.load());
    }
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    std::vector<std::string> calls;
};
