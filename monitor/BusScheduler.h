// The whole bus polled in turn on one line: every detector read, a silent one backed off, each
// reading handed to an observer.
#pragma once

#include "core/BusLine.h"
#include "link/Dev.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace monitor {

constexpr int kBusZones = 12;
// ExchangeFailure's kinds, None included, as array indexes.
constexpr int kFailureKinds = static_cast<int>(buslink::ExchangeFailure::PortGone) + 1;

// One detector the scheduler is to poll. A type code the caller knows already (from a scan)
// spares the identification.
struct BusDetector {
    int address = 0;
    std::optional<int> typeCode;
};

// How a detector's exchanges fared since the scheduler started.
struct LinkQuality {
    // Valid replies per second over the last few seconds.
    double repliesPerSecond = 0;
    unsigned long replies = 0;
    // Failed exchanges by kind, indexed by buslink::ExchangeFailure (None stays 0).
    std::array<unsigned long, kFailureKinds> failures{};
    unsigned long Failures() const;
};

struct ZoneReading {
    uint8_t level = 0; // 0..127
    bool alarm = false;
    uint8_t threshold = 0;
};

// What one turn of a detector read. Only turns in which the detector answered are handed on.
struct DetectorReading {
    int address = 0;
    int typeCode = 0;
    std::chrono::system_clock::time_point at; // when the turn ended
    bool stateRead = false;
    uint8_t state = 0; // 0 normal, 1 alarm, 2 third state; the last one known when not read
    std::array<bool, 3> groupRead{};
    std::array<ZoneReading, kBusZones> zones{}; // a group not read keeps the earlier values
    LinkQuality link;
};

// Told of everything the scheduler learns, on the scheduler's thread; each call should return
// quickly, as the line waits meanwhile.
class BusObserver {
public:
    virtual ~BusObserver() = default;
    // The identification answered (once per detector, or not at all when the type was given).
    virtual void Identified(int address, int typeCode) = 0;
    virtual void Reading(const DetectorReading& reading) = 0;
    // A detector's turn went unanswered (offline), or the first answer after that came (online).
    // Every detector starts online.
    virtual void OnlineChanged(int address, bool online) = 0;
};

// A detector's turn as handed to a TurnService: the exchanges it makes go to this detector,
// between its reads and the next detector's turn.
struct DetectorTurn {
    int address = 0;
    bool online = true; // after this turn's reads
    buslink::KELDMBDevice& device;
    core::BusLine& line;
    // True once the scheduler is asked to stop; a long service ends early then.
    const std::atomic<bool>& stopping;
};

// The way in for writes to a detector while the whole bus is polled (mode changes, sensitivity
// and enable writes, a save): served in that detector's turn, on the scheduler's thread, after
// its reads. monitor::RunPollServices serves a session's request board this way.
class TurnService {
public:
    virtual ~TurnService() = default;
    virtual void Serve(DetectorTurn& turn) = 0;
};

struct BusSchedulerOptions {
    // The pause after each round over the detectors that are due.
    std::chrono::milliseconds roundPause{20};
    // A silent detector is tried again after firstRetry, then after twice as long each time, up
    // to maxRetry.
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds maxRetry{30000};
    // The span the replies per second are counted over.
    std::chrono::milliseconds rateWindow{5000};
};

// The next wait of a silent detector after the one before it (zero before its first retry).
std::chrono::milliseconds NextRetry(std::chrono::milliseconds previous,
                                    const BusSchedulerOptions& options);

// Owns the line while it runs: nobody else may exchange on it until Stop has returned. The line
// is opened by the caller (a search leaves it open) and left open.
class BusScheduler {
public:
    BusScheduler(core::BusLine& line, const std::vector<BusDetector>& detectors,
                 BusObserver& observer, BusSchedulerOptions options = {});
    // Stops and joins.
    ~BusScheduler();
    BusScheduler(const BusScheduler&) = delete;
    BusScheduler& operator=(const BusScheduler&) = delete;

    void Start();
    // Asks the thread to end and wakes it from its pause or the wait for a reply; returns at once.
    void RequestStop();
    // RequestStop, then waits for the thread's end. After it the line is the caller's again.
    void Stop();
    bool Running() const { return running.load(); }

    // Sets (or with null removes) the service of the detector at `address`. Returns once the
    // service it replaces is not in use any more.
    void SetTurnService(int address, TurnService* service);

    // Rounds over the due detectors completed so far.
    long Rounds() const { return rounds.load(); }

private:
    struct Polled;
    class StopHook;

    void Run();
    // One turn of a detector that is due; true when it answered anything.
    bool Turn(Polled& d);
    bool Identify(Polled& d);
    bool ReadState(Polled& d);
    bool ReadGroup(Polled& d, int g);
    void Count(Polled& d, int result);
    void Serve(Polled& d);
    // Sleeps until the time or a stop; false on a stop.
    bool PauseUntil(std::chrono::steady_clock::time_point until);

    core::BusLine& line;
    BusObserver& observer;
    BusSchedulerOptions options;
    std::vector<std::unique_ptr<Polled>> polled;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    std::atomic<long> rounds{0};
    std::chrono::steady_clock::time_point started{};
    // Guards the services and is held while one serves.
    std::mutex serviceMutex;
};

} // namespace monitor
