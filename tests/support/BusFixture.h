// The simulated detector bus for tests: lines on pseudo-terminals registered in a port map folder
// of their own, the tool's port opened on one, and the helpers that read the bus's request log.
#pragma once

#include "TempDir.h"

#include "core/State.h"
#include "link/PortMap.h"
#include "sim/SimLine.h"

#include <gtest/gtest.h>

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
inline std::string Describe(const SimLogEntry& e) {
    std::string s;
    for (size_t i = 0; i + 1 < e.bytes.size(); ++i) {
        if (i) s += ' ';
        s += std::to_string(e.bytes[i]);
    }
    return s;
}

// A detector at the given address, type and bit-rate code, otherwise as the simulator makes one.
inline SimDetectorConfig Detector(int address, int type = 7, int baudCode = 0) {
    SimDetectorConfig c;
    c.address = address;
    c.typeCode = type;
    c.baudCode = baudCode;
    return c;
}

inline SimDetectorConfig FastDetector(int address, int type = 7) {
    return Detector(address, type, kFastBaudCode);
}

// Requests of one command and sub-command in a bus log.
inline size_t CountOf(const SimBus& bus, int command, int sub) {
    size_t n = 0;
    for (const SimLogEntry& e : bus.Log())
        n +=
            e.kind == SimLogEntry::Kind::Request && e.Command() == command && e.SubCommand() == sub;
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
    // one Line(), Connect() and Requests() speak of.
    SimLine& Start(std::vector<SimDetectorConfig> detectors, int com) {
        SimLineConfig config;
        config.comNumber = com;
        config.mapDir = dir_.path();
        auto line = std::make_unique<SimLine>(std::move(detectors), config);
        std::string error;
        EXPECT_TRUE(line->Start(&error)) << error;
        if (lines_.empty()) firstCom_ = com;
        lines_.push_back(std::move(line));
        return *lines_.back();
    }

    // Opens `port` on the first line and makes it the tool's port (comPort, portSettings), with the
    // detector at `address` as the connected one: what a search leaves behind. Null on failure.
    KELDSENSOR* Connect(KELDComPort& port, int address, int baudCode, int timeoutMs) {
        if (lines_.empty()) {
            ADD_FAILURE() << "no line started";
            return nullptr;
        }
        comPort = &port;
        portSettings = PortSettings{};
        portSettings.number = firstCom_;
        SetPortName(firstCom_, portSettings); // "\\.\COMn", found through the port map
        portSettings.baudCode = baudCode;
        portSettings.timeoutMs = timeoutMs;
        const int opened = port.Open(portSettings);
        EXPECT_EQ(opened, 0);
        if (opened != 0) return nullptr;
        return ReplaceSensor(static_cast<uint16_t>(address), comPort);
    }

    // Closes the tool's port and stops every line; the port settings go back to their defaults.
    void Stop() {
        if (comPort) comPort->Close();
        lines_.clear();
        portSettings = PortSettings{};
    }

    SimLine* Line() const { return lines_.empty() ? nullptr : lines_.front().get(); }

    // The good frames the first line has received so far, in order.
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        for (const SimLogEntry& e : Line()->Log())
            if (e.kind == SimLogEntry::Kind::Request) out.push_back(Describe(e));
        return out;
    }

private:
    TempDir dir_{"vemra-bus"};
    std::vector<std::unique_ptr<SimLine>> lines_;
    int firstCom_ = 0;
};

// A test on the bus with no window: the port of its own opened on the first line, every shared item
// of the tool starting clean.
class BusTest : public ::testing::Test {
protected:
    TestBus bus;
    KELDComPort port;
    SimLine* line = nullptr;

    void SetUp() override { ResetSharedState(); }

    void TearDown() override {
        bus.Stop();
        comPort = nullptr;
        line = nullptr;
        ResetSharedState();
    }

    // Starts the bus and opens the port on it at the given bit-rate code and time-out.
    void StartBus(std::vector<SimDetectorConfig> detectors, int baudCode = kFastBaudCode,
                  int timeoutMs = 300, int connectedAddress = 1) {
        line = &bus.Start(std::move(detectors), 7);
        ASSERT_NE(bus.Connect(port, connectedAddress, baudCode, timeoutMs), nullptr);
    }

    // Stops the bus mid-test; the next StartBus() starts a fresh one.
    void StopBus() {
        bus.Stop();
        line = nullptr;
    }

    std::vector<std::string> Requests() const { return bus.Requests(); }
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
    FaultScript(SimLine& line, int address, SimFault fault, std::vector<Step> steps)
        : thread_([&line, address, fault, steps, this] {
              for (const Step& s : steps) {
                  if (!line.WaitFor(
                          [&](const SimBus& bus) {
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
