// The main window offscreen with a simulated detector bus registered in a private port map.
#pragma once

#include "UiFixture.h"

#include "monitor/Testthread.h"
#include "sim/SimLine.h"
#include "ui/SearchState.h"

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

// A request as "address command payload...", without its checksum: "1 5", "1 3 34 0 128 0 0".
inline std::string Describe(const SimLogEntry& e) {
    std::string s;
    for (size_t i = 0; i + 1 < e.bytes.size(); ++i) {
        if (i) s += ' ';
        s += std::to_string(e.bytes[i]);
    }
    return s;
}

inline SimDetectorConfig Detector(int address, int type = 7) {
    SimDetectorConfig c;
    c.address = address;
    c.typeCode = type;
    return c;
}

class SearchTest : public UiTest {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vemra-search-map-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        mapDir = pattern;
        // Only the map's ports are listed, never the machine's own.
        std::ofstream(mapDir / "exclusive").put('\n');
        ::setenv("VEMRA_PORT_MAP", mapDir.c_str(), 1);
        ResetSearchState();
        UiTest::SetUp();
    }

    void TearDown() override {
        // The poll thread draws on the main window: it ends before the window goes.
        StopPollThread();
        if (comPort) comPort->Close();
        lines.clear();
        UiTest::TearDown();
        ResetSearchState();
        portSettings = PortSettings{};
        ::unsetenv("VEMRA_PORT_MAP");
        std::error_code ec;
        fs::remove_all(mapDir, ec);
    }

    // Starts a bus registered as COM<com> in the map; the first bus started is `line`.
    SimLine& StartBus(std::vector<SimDetectorConfig> detectors, int com = 3) {
        SimLineConfig config;
        config.comNumber = com;
        config.mapDir = mapDir.string();
        auto bus = std::make_unique<SimLine>(std::move(detectors), config);
        std::string error;
        EXPECT_TRUE(bus->Start(&error)) << error;
        lines.push_back(std::move(bus));
        line = lines.front().get();
        return *lines.back();
    }

    // The good frames the first bus has received, in order.
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        for (const SimLogEntry& e : line->Log())
            if (e.kind == SimLogEntry::Kind::Request) out.push_back(Describe(e));
        return out;
    }

    // Processes events (and synchronised calls) until done() or the timeout.
    static bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs) return false;
            Application::ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::string Line(int n) const { return langText.at(n); }

    // A first run shows the search-type choice; this goes on to the manual panel.
    void OpenManualPanel() {
        Click(main->lbManual);
        Click(main->lbNext);
        ASSERT_TRUE(main->pnManualSearch->Visible());
    }

    void Find(const std::string& com, const std::string& address) {
        main->cbManualCOMPort->SetText(com);
        main->edManualLogicNumber->SetText(address);
        Click(main->imFind);
    }

    fs::path mapDir;
    SimLine* line = nullptr;
    std::vector<std::unique_ptr<SimLine>> lines;
};

// Requests of one command and sub-command in a bus log.
inline size_t CountOf(const SimBus& bus, int command, int sub) {
    size_t n = 0;
    for (const SimLogEntry& e : bus.Log())
        n +=
            e.kind == SimLogEntry::Kind::Request && e.Command() == command && e.SubCommand() == sub;
    return n;
}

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

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
