// Shared pieces of the monitor tests: a display that records its calls and a simulated bus on a
// pty.
#pragma once

#include "core/State.h"
#include "monitor/PollDisplay.h"
#include "sim/SimLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace monitortest {

// Records every call by name, with the scan state a scan call sees, from whatever thread.
class RecordingDisplay : public PollDisplay {
public:
    void UpdateState() override { Add("UpdateState"); }
    void UpdateZoneGroup(int g) override { Add("UpdateZoneGroup " + std::to_string(g)); }
    void ZoneGroupLost(int g) override { Add("ZoneGroupLost " + std::to_string(g)); }
    void StartErrorTimer() override { Add("StartErrorTimer"); }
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

    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(mutex);
        calls.clear();
    }
    int Count(const std::string& call) const {
        std::lock_guard<std::mutex> guard(mutex);
        int n = 0;
        for (const auto& c : calls)
            n += c == call;
        return n;
    }

protected:
    virtual void Add(const std::string& call) {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(call);
    }

private:
    static std::string ScanSeen() {
        return std::to_string(scanAddress.load()) + " type " +
               std::to_string(scanDeviceType.load());
    }
    mutable std::mutex mutex;
    std::vector<std::string> calls;
};

// A request as "address command payload...", without its checksum: "1 4", "1 3 34 0 48 0 0".
inline std::string Describe(const SimLogEntry& e) {
    std::string s;
    for (size_t i = 0; i + 1 < e.bytes.size(); ++i) {
        if (i) s += ' ';
        s += std::to_string(e.bytes[i]);
    }
    return s;
}

// Builds a detector config on the given address, type and bit-rate code.
inline SimDetectorConfig Detector(int address, int type = 7, int baudCode = 7) {
    SimDetectorConfig c;
    c.address = address;
    c.typeCode = type;
    c.baudCode = baudCode;
    c.modeBit7 = true;
    return c;
}

// A simulated bus on a pseudo-terminal registered in a private port map folder, with `comPort`,
// `portSettings` and `sensor` set up for a detector at `address`. Every shared item starts clean.
class BusFixture : public ::testing::Test {
protected:
    std::filesystem::path folder;
    std::unique_ptr<SimLine> line;
    std::unique_ptr<KELDComPort> port;
    std::string linkPath;

    void SetUp() override {
        ResetSharedState();
        char pattern[] = "/tmp/vemra-monitor-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }

    void TearDown() override {
        if (port) port->Close();
        comPort = nullptr;
        line.reset();
        ResetSharedState();
        portSettings = PortSettings{};
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Starts the bus and opens the port on it at the given bit-rate code and time-out.
    void StartBus(std::vector<SimDetectorConfig> detectors, int baudCode = 7, int timeoutMs = 300,
                  int connectedAddress = 1) {
        SimLineConfig config;
        config.comNumber = 7;
        config.mapDir = folder.string();
        line = std::make_unique<SimLine>(std::move(detectors), config);
        std::string error;
        ASSERT_TRUE(line->Start(&error)) << error;
        linkPath = line->LinkPath();
        port = std::make_unique<KELDComPort>();
        comPort = port.get();
        portSettings = PortSettings{};
        portSettings.name = linkPath.c_str();
        portSettings.number = 7;
        portSettings.baudCode = baudCode;
        portSettings.timeoutMs = timeoutMs;
        ASSERT_EQ(port->Open(portSettings), 0);
        ReplaceSensor(static_cast<uint16_t>(connectedAddress), comPort);
    }

    // The good frames the bus has received so far, in order.
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        for (const auto& e : line->Log())
            if (e.kind == SimLogEntry::Kind::Request) out.push_back(Describe(e));
        return out;
    }
};

} // namespace monitortest
