// The simulated detector bus for tests: lines on pseudo-terminals registered in a port map folder
// of their own, the tool's port opened on one, and the helpers that read the bus's request log.
#pragma once

#include "TempDir.h"

#include "core/BusLine.h"
#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "link/PortMap.h"
#include "sim/SimLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// 115200 bit/s: keeps passes and scans short where the test is not about the bit rate.
inline constexpr int kFastBaudCode = 7;

// A request as "address command payload...", without its checksum: "1 4", "1 3 34 0 48 0 0".
inline std::string Describe(const sim::SimLogEntry& e) {
    std::string s;
    for (size_t i = 0; i + 1 < e.bytes.size(); ++i) {
        if (i) s += ' ';
        s += std::to_string(e.bytes[i]);
    }
    return s;
}

// A detector at the given address, type and bit-rate code, otherwise as the simulator makes one.
inline sim::SimDetectorConfig Detector(int address, int type = 7, int baudCode = 0) {
    sim::SimDetectorConfig c;
    c.address = address;
    c.typeCode = type;
    c.baudCode = baudCode;
    return c;
}

inline sim::SimDetectorConfig FastDetector(int address, int type = 7) {
    return Detector(address, type, kFastBaudCode);
}

// Requests of one command and sub-command in a bus log.
inline size_t CountOf(const sim::SimBus& bus, int command, int sub) {
    size_t n = 0;
    for (const sim::SimLogEntry& e : bus.Log())
        n += e.kind == sim::SimLogEntry::Kind::Request && e.Command() == command &&
             e.SubCommand() == sub;
    return n;
}

// Lines of the simulated bus in a port map folder that only they fill. While the object lives the
// tool lists exactly these lines as its COM ports, so no port of the machine gets in the way.
class TestBus {
public:
    TestBus() {
        std::ofstream(dir_.file("exclusive")).put('\n');
        ::setenv("VEMRA_PORT_MAP", dir_.path().c_str(), 1);
    }
    ~TestBus() {
        Stop();
        ::unsetenv("VEMRA_PORT_MAP");
    }
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    const std::string& MapDir() const { return dir_.path(); }

    // Starts a line serving these detectors, registered as COM<com>. The first line started is the
    // one Line(), Connect() and Requests() speak of unless they are given another's index.
    sim::SimLine& Start(std::vector<sim::SimDetectorConfig> detectors, int com) {
        sim::SimLineConfig config;
        config.comNumber = com;
        config.mapDir = dir_.path();
        auto line = std::make_unique<sim::SimLine>(std::move(detectors), config);
        std::string error;
        EXPECT_TRUE(line->Start(&error)) << error;
        coms_.push_back(com);
        lines_.push_back(std::move(line));
        return *lines_.back();
    }

    // Opens the session's line on simulated line `index` (the first by default), with the detector
    // at `address` as the session's connected one: what a search leaves behind. Null on failure.
    // Two sessions may be connected to one line: the second finds the port open already.
    core::KELDSENSOR* Connect(core::Session& session, int address, int baudCode, int timeoutMs,
                              size_t index = 0) {
        if (index >= lines_.size()) {
            ADD_FAILURE() << "no line " << index << " started";
            return nullptr;
        }
        core::BusLine& tool = session.Line();
        if (!tool.Port().IsOpen()) {
            buslink::PortSettings& settings = tool.Settings();
            settings = buslink::PortSettings{};
            settings.number = coms_[index];
            buslink::SetPortName(coms_[index], settings); // "\\.\COMn", found through the port map
            settings.baudCode = baudCode;
            settings.timeoutMs = timeoutMs;
            const int opened = tool.Open();
            EXPECT_EQ(opened, 0);
            if (opened != 0) return nullptr;
        }
        if (std::find(opened_.begin(), opened_.end(), &tool) == opened_.end())
            opened_.push_back(&tool);
        return session.ReplaceRecord(static_cast<uint16_t>(address));
    }

    // Closes the tool's lines that Connect opened and stops every simulated line; their port
    // settings go back to their defaults.
    void Stop() {
        for (core::BusLine* tool : opened_) {
            tool->Close();
            tool->Settings() = buslink::PortSettings{};
        }
        opened_.clear();
        lines_.clear();
        coms_.clear();
    }

    sim::SimLine* Line(size_t index = 0) const {
        return index < lines_.size() ? lines_[index].get() : nullptr;
    }

    // The good frames line `index` has received so far, in order.
    std::vector<std::string> Requests(size_t index = 0) const {
        std::vector<std::string> out;
        for (const sim::SimLogEntry& e : Line(index)->Log())
            if (e.kind == sim::SimLogEntry::Kind::Request) out.push_back(Describe(e));
        return out;
    }

private:
    TempDir dir_{"vemra-bus"};
    std::vector<std::unique_ptr<sim::SimLine>> lines_;
    std::vector<int> coms_;
    std::vector<core::BusLine*> opened_;
};

// A test on the bus with no window: a fresh session of its own, its line opened on the first
// simulated line.
class BusTest : public ::testing::Test {
protected:
    TestBus bus;
    core::SettingsStore settings;
    core::TextTable texts;
    core::BusLine busLine;
    buslink::KELDComPort& port = busLine.Port();
    sim::SimLine* line = nullptr;

    core::Session& session() { return *session_; }
    // A new session in place of the test's own, for a test that runs several scenarios in turn
    // (never while a poll thread works on the old one).
    void FreshSession() { session_ = std::make_unique<core::Session>(busLine, settings, texts); }

    void TearDown() override {
        bus.Stop();
        line = nullptr;
    }

    // Starts the bus and opens the port on it at the given bit-rate code and time-out.
    void StartBus(std::vector<sim::SimDetectorConfig> detectors, int baudCode = kFastBaudCode,
                  int timeoutMs = 300, int connectedAddress = 1) {
        line = &bus.Start(std::move(detectors), 7);
        ASSERT_NE(bus.Connect(session(), connectedAddress, baudCode, timeoutMs), nullptr);
    }

    // Stops the bus mid-test; the next StartBus() starts a fresh one.
    void StopBus() {
        bus.Stop();
        line = nullptr;
    }

    std::vector<std::string> Requests() const { return bus.Requests(); }

private:
    std::unique_ptr<core::Session> session_ =
        std::make_unique<core::Session>(busLine, settings, texts);
};

// Switches a fault of one detector on and off as the bus sees given requests arrive. A reply is
// made when its request is complete, so a fault switched on right after request X breaks the
// requests after X, and one switched off after Y still breaks Y's reply.
class FaultScript {
public:
    struct Step {
        int command, sub;
        size_t count; // wait until this many such requests have arrived
        bool on;
    };
    FaultScript(sim::SimLine& line, int address, sim::SimFault fault, std::vector<Step> steps)
        : thread_([&line, address, fault, steps, this] {
              for (const Step& s : steps) {
                  if (!line.WaitFor(
                          [&](const sim::SimBus& bus) {
                              return stop_ || CountOf(bus, s.command, s.sub) >= s.count;
                          },
                          std::chrono::seconds(20)) ||
                      stop_)
                      return;
                  line.SetFault(address, fault, s.on);
              }
          }) {}
    ~FaultScript() {
        stop_ = true;
        thread_.join();
    }
    FaultScript(const FaultScript&) = delete;
    FaultScript& operator=(const FaultScript&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
