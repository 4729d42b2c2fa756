// A poll display that records every call by name, for checking what a poll pass asked of the
// window.
#pragma once

#include "monitor/PollDisplay.h"

#include <mutex>
#include <string>
#include <vector>

// Records every call by name, with the scan state a scan call is handed, from whatever thread.
class RecordingDisplay : public monitor::PollDisplay {
public:
    // The value passed in is dropped, so a test can check that the call came but not what it
    // carried.
    void UpdateState(uint8_t) override { Add("UpdateState"); }
    // The entry is the name, one space and the group number, so g = 2 gives "UpdateZoneGroup 2";
    // the levels are not kept.
    void UpdateZoneGroup(int g, const monitor::ZoneGroupLevels&) override {
        Add("UpdateZoneGroup " + std::to_string(g));
    }
    void ZoneGroupLost(int g, uint8_t) override { Add("ZoneGroupLost " + std::to_string(g)); }
    void StartErrorTimer() override { Add("StartErrorTimer"); }
    // Address 5 with type 2 is recorded as "SelectScanFound 5 type 2".
    void SelectScanFound(int address, int type) override {
        Add("SelectScanFound " + ScanSeen(address, type));
    }
    void SelectScanStep(int address) override { Add("SelectScanStep " + std::to_string(address)); }
    void ChangeScanFound(int address, int type) override {
        Add("ChangeScanFound " + ScanSeen(address, type));
    }
    void ChangeScanStep(int address) override { Add("ChangeScanStep " + std::to_string(address)); }
    // Any form other than Select is recorded as "ScanEnd Change".
    void ScanEnd(core::ScanForm form) override {
        Add(form == core::ScanForm::Select ? "ScanEnd Select" : "ScanEnd Change");
    }
    void ShowMonitoringLayout() override { Add("ShowMonitoringLayout"); }
    void ShowSettingsLayout() override { Add("ShowSettingsLayout"); }
    void ShowWizardStepLayout() override { Add("ShowWizardStepLayout"); }
    void SensGroupConfirmed(int g, const monitor::GroupSensitivities&) override {
        Add("SensGroupConfirmed " + std::to_string(g));
    }
    void SensGroupUnconfirmed(int g) override { Add("SensGroupUnconfirmed " + std::to_string(g)); }
    void PlaceGroupPercentLabels(int g) override {
        Add("PlaceGroupPercentLabels " + std::to_string(g));
    }
    void PlaceAllPercentLabels() override { Add("PlaceAllPercentLabels"); }
    void RefreshEnablePictures() override { Add("RefreshEnablePictures"); }
    void SensGroupRead(int g, const monitor::GroupSensitivities&) override {
        Add("SensGroupRead " + std::to_string(g));
    }
    void EnableFlagsRead(const buslink::ZoneFlags&) override { Add("EnableFlagsRead"); }

    // Returns a copy made under the lock, so the caller can walk it while another thread goes on
    // recording.
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(mutex);
        calls.clear();
    }
    // Compares whole entries: "UpdateZoneGroup" alone does not match "UpdateZoneGroup 2", so the
    // arguments must be spelled out.
    int Count(const std::string& call) const {
        std::lock_guard<std::mutex> guard(mutex);
        int n = 0;
        for (const auto& c : calls)
            n += c == call;
        return n;
    }

protected:
    // Every display call above ends here, so a derived class can override this one method to react
    // to them all; it must call this version to keep the record.
    virtual void Add(const std::string& call) {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(call);
    }

private:
    static std::string ScanSeen(int address, int type) {
        return std::to_string(address) + " type " + std::to_string(type);
    }
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex;
    // Guarded by mutex; entries stand in the order their threads got the lock, repeats included,
    // until Clear.
    std::vector<std::string> calls;
};
