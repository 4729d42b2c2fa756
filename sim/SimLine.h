// The simulated bus on a pseudo-terminal: wire-speed pacing, bit-rate matching, COMn link.
#pragma once

#include "sim/SimEngine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// The port map folder: $VEMRA_PORT_MAP, else $XDG_CONFIG_HOME/vemra/ports, else
// $HOME/.config/vemra/ports.
std::string SimDefaultPortMapDir();

struct SimLineConfig {
    int comNumber = 3;       // registered as the link COM<comNumber>
    std::string mapDir;      // empty: SimDefaultPortMapDir()
    double turnaroundMs = 0; // pause between a request's last byte and the reply's first
};

// Removes a COMn link left by a simulator that is gone (killed, say): one that points at a
// pseudo-terminal no other running vemra-sim holds open, since that terminal may since belong to
// anybody's shell. A link to anything else, and a live simulator's, stay. True when removed.
bool SimRemoveStaleLink(const std::string& link);

class SimLine {
public:
    explicit SimLine(const std::vector<SimDetectorConfig>& detectors, SimLineConfig config = {});
    ~SimLine(); // Stop()
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    // Opens the pseudo-terminal, registers COMn and starts serving. False with a reason on failure.
    bool Start(std::string* error = nullptr);
    // Stops serving, closes the pseudo-terminal and removes the link. The bus state is kept.
    void Stop();

    // Unplug closes the line as a pulled adapter would (the tool's side sees hang-up and EIO) and
    // removes the link; Replug opens a new pseudo-terminal under the same COM number.
    bool Unplug();
    bool Replug(std::string* error = nullptr);
    bool Plugged() const;

    std::string SlavePath() const; // empty while unplugged
    std::string LinkPath() const;  // <map>/COM<n>
    std::string MapDir() const { return mapDir_; }
    int ComNumber() const { return config_.comNumber; }

    // Line clock in ms, the time base of the log and of the level walk.
    double NowMs() const;
    // When the last byte of the latest reply was due on the line, and when the line began to hand
    // it to the pseudo-terminal (line clock, 0 before the first reply): the line's own lateness.
    double LastReplyDueMs() const { return lastReplyDueMs_.load(); }
    double LastReplyWrittenMs() const { return lastReplyWrittenMs_.load(); }
    void SetTurnaround(double ms);

    // Detector controls by current address (zone 1..12); false when no detector has the address.
    bool SetFault(int address, SimFault fault, bool on);
    bool ClearFaults(int address);
    bool SetSlowGap(int address, double ms);
    bool SetNoiseBytes(int address, int count);
    bool SetLevel(int address, int zone, int value); // value < 0 lets the level walk again
    bool SetAlarm(int address, int zone, bool on);
    // Zones 1..12: the walker crosses each count times (see SimBus::ScheduleWalk).
    bool Walk(int address, const std::vector<int>& zones, int peak, int count, double holdMs,
              double gapMs);
    // A sensitivity in force and saved, as if the detector had been set up so long ago.
    bool SetSensitivity(int address, int zone, int value);
    bool SetState(int address, SimState state);
    void SetRandomFaults(bool on, uint64_t seed = 1, std::vector<SimFault> kinds = {});
    bool RandomFaults() const;
    // Replies to value writes of the detector start ms later (0: at once).
    bool SetWriteReplyDelay(int address, double ms);
    // Replies to value writes of the detector wait until ReleaseHeldReplies. A reply still held
    // when the tool sends its next request is dropped, as the tool has given up on it.
    bool SetHoldWriteReplies(int address, bool on);
    // Sends the held replies now; returns how many there were.
    size_t ReleaseHeldReplies();
    size_t HeldReplyCount() const;
    // Waits until at least count replies are held.
    bool WaitForHeldReplies(size_t count, std::chrono::milliseconds timeout);

    std::vector<SimLogEntry> Log() const;
    void ClearLog();
    size_t RequestCount() const;
    // Waits until at least count requests (good frames) are in the log.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout);
    // Waits until the predicate holds on the bus; it runs under the bus lock.
    bool WaitFor(const std::function<bool(const SimBus&)>& predicate,
                 std::chrono::milliseconds timeout);

    // Anything else on the bus, under its lock (the walk is advanced to now first).
    template <class F> auto WithBus(F&& f) {
        std::lock_guard<std::mutex> guard(mutex_);
        bus_.Advance(NowMs());
        return f(bus_);
    }

private:
    struct Pending {
        double atMs;
        uint8_t byte;
    };

    bool Open(std::string* error);
    void Close();
    bool Register(std::string* error);
    void Unregister();
    void Run();
    void Receive(double nowMs);
    void SendDue(double nowMs);
    void Schedule(const SimReply& reply, double startMs, double byteMs);
    int CurrentBitRate() const;
    bool WithDetector(int address, const std::function<void(SimDetector&)>& f);

    SimLineConfig config_;
    std::string mapDir_;
    std::chrono::steady_clock::time_point epoch_;

    mutable std::mutex mutex_; // guards bus_, turnaround, held_ and released_
    std::condition_variable changed_;
    SimBus bus_;
    std::vector<SimReply> held_;
    std::vector<SimReply> released_; // handed to the serving thread, which schedules them

    // Owned by the serving thread while it runs; Start/Stop/Unplug/Replug run with it stopped.
    std::thread thread_;
    int master_ = -1;
    int slaveHold_ = -1;
    int wake_[2] = {-1, -1};
    std::string slavePath_;
    bool registered_ = false;
    std::string registeredTarget_;
    bool running_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex controlMutex_; // serialises Start/Stop/Unplug/Replug and slavePath_
    std::vector<Pending> pending_;
    double rxFreeMs_ = 0; // when the line is free again after the bytes received so far
    std::atomic<double> lastReplyDueMs_{0};
    std::atomic<double> lastReplyWrittenMs_{0};
};

} // namespace sim
