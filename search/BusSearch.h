// Searching many ports at once (each port is a bus of its own) and finding logic numbers that two
// detectors share.
#pragma once

#include "search/Probe.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace search {

// Level reads each answering address gets after its identification.
constexpr int kDuplicateCheckReads = 3;

// Two detectors on one number answer together and their bits mix on the line. Two of one model
// give the same identification reply, so it comes through clean; their live levels differ, so the
// level replies do not. A number whose replies come garbled (a checksum that fails, another
// command's letter) while another number of the same line answers cleanly at the same rate is
// probably two detectors. A line on which nobody answers cleanly has another fault (noise, a wrong
// rate) and marks nobody; a reply cut short is a time-out, not a collision, and marks nobody.
class DuplicateCheck {
public:
    explicit DuplicateCheck(bool enabled = true) : enabled(enabled) {}

    bool Enabled() const { return enabled; }
    // For ScanHooks::answered: the level reads of the address, on the port as it is (open at the
    // rate it answered at), with the scan's wait hook.
    void Answered(buslink::KELDComPort& port, const Found& found,
                  buslink::PortWaitHook* wait = nullptr);
    // For ScanHooks::failed.
    void Failed(int address, int baudCode, buslink::ExchangeFailure failure);

    // The numbers marked, ascending.
    std::vector<int> Suspects() const;
    // What the extra reads cost.
    int ExtraReads() const { return extraReads; }
    std::chrono::milliseconds ExtraTime() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(extraTime);
    }

private:
    struct Address {
        int address = 0;
        int baudCode = 0;
        bool garbled = false;
        bool clean = false; // identified and every level read answered validly
    };
    Address& Of(int address, int baudCode);

    bool enabled;
    std::vector<Address> addresses;
    int extraReads = 0;
    std::chrono::steady_clock::duration extraTime{};
};

// A failure that means a whole reply came, but spoiled.
bool IsGarbled(buslink::ExchangeFailure failure);

// One port's part of a search over several.
struct PortSearchResult {
    buslink::PortSettings settings;
    ScanResult scan;
    std::vector<int> suspects; // numbers probably shared by two detectors
    int extraReads = 0;
    std::chrono::milliseconds extraTime{0};
    // Why the port did not open (from its port object), when it did not.
    buslink::OpenFailure openFailure = buslink::OpenFailure::None;
    int openErrno = 0;
};

// Scans every port at the same time, one thread each, with the same plan; Stop ends every probe
// at once (the ports' waits are woken, nothing is closed under a worker).
class ParallelSearch {
public:
    struct Progress {
        std::function<void(size_t port, const ProbeStep&)> probed; // before each identification
        std::function<void(size_t port, const Found&)> answered;
    };

    // Called on the workers' threads; they must be safe for that. With lockstep every worker
    // waits for the caller's next NextRound before each identification and before the
    // duplicate check's reads: a window processes its input in between, so each probe it lets go
    // has seen the clicks made before it, as when the window probed the ports itself.
    ParallelSearch(std::vector<buslink::PortSettings> ports, ScanPlan plan, bool duplicateCheck,
                   Progress progress = {}, bool lockstep = false);
    // Stops and joins.
    ~ParallelSearch();
    ParallelSearch(const ParallelSearch&) = delete;
    ParallelSearch& operator=(const ParallelSearch&) = delete;

    void Start();
    // From any thread.
    void Stop();
    bool Stopped() const { return stopping.load(); }
    // Whether every worker has finished.
    bool Done() const { return finished.load() == static_cast<int>(workers.size()); }
    // Waits for every worker.
    void Join();
    // Lets the workers waiting in lockstep go on.
    void NextRound();
    // Port i's object, for why it did not open.
    const buslink::KELDComPort& Port(size_t i) const { return *portObjects[i]; }

    // In the order of the ports given; after Join.
    const std::vector<PortSearchResult>& Results() const { return results; }

private:
    class StopHook;
    void Work(size_t index);
    // Lockstep: waits for the next round or the stop; false on the stop.
    bool AwaitRound();

    std::vector<buslink::PortSettings> ports;
    ScanPlan plan;
    bool duplicateCheck;
    Progress progress;
    std::vector<std::unique_ptr<buslink::KELDComPort>> portObjects;
    std::vector<PortSearchResult> results;
    std::vector<std::thread> workers;
    std::atomic<bool> stopping{false};
    std::atomic<int> finished{0};
    std::unique_ptr<StopHook> hook;
    bool lockstep;
    std::mutex roundMutex;
    std::condition_variable roundChanged;
    unsigned long round = 0; // guarded by roundMutex
};

// Everything found, port by port in the order given, each port's in the order it answered.
std::vector<std::pair<size_t, Found>> MergedFinds(const std::vector<PortSearchResult>& results);

} // namespace search
