// What the screenshot programs share: the simulated bus on COM3 in a port map of their own, and
// waits that keep the window's events running.
#pragma once

#include "sim/SimLine.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace shot {

// Runs the window's events until done says so; false when ms passed first.
inline bool SettleUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline void Settle(int ms) {
    SettleUntil([] { return false; }, ms);
}

// The bus on COM3 of the port map ./ports, which only this program's tool uses (VEMRA_PORT_MAP,
// its "exclusive" mark); nullptr, with the reason on standard error, when it does not start.
inline std::unique_ptr<sim::SimLine>
StartBusOnCom3(const std::vector<sim::SimDetectorConfig>& detectors, const char* program) {
    sim::SimLineConfig config;
    config.comNumber = 3;
    config.mapDir = std::filesystem::absolute("ports").string();
    std::filesystem::create_directories(config.mapDir);
    std::FILE* exclusive = std::fopen((config.mapDir + "/exclusive").c_str(), "w");
    if (exclusive) std::fclose(exclusive);
    setenv("VEMRA_PORT_MAP", config.mapDir.c_str(), 1);
    auto line = std::make_unique<sim::SimLine>(detectors, config);
    std::string error;
    if (!line->Start(&error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return nullptr;
    }
    return line;
}

} // namespace shot
