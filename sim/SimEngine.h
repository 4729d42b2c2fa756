// Protocol engine of the simulated detector bus: several detectors, bytes in, bytes out, no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

constexpr int kSimZones = 12;
constexpr int kSimBroadcast = 255;
// Bounds of the control values, so a typing slip cannot stall the line or exhaust memory.
constexpr int kSimMaxNoiseBytes = 256;    // garbage burst before a reply
constexpr double kSimMaxGapMs = 60000;    // slow-fault byte gap and turnaround
constexpr size_t kSimLogCapacity = 10000; // the log keeps this many latest entries

// CRC-8/MAXIM, computed bit by bit so that it cross-checks the tool's table-driven version.
uint8_t SimCrc8(const uint8_t* data, size_t length);
inline uint8_t SimCrc8(const std::vector<uint8_t>& bytes) {
    return SimCrc8(bytes.data(), bytes.size());
}

// Bit rate of a bit-rate code; codes the detectors do not know run at 1200 bit/s like the port
// does.
int SimBitRateOfCode(int baudCode);

// Time one byte takes on the wire (start bit, eight data bits, stop bit).
inline double SimByteMs(int bitRate) {
    return bitRate > 0 ? 10000.0 / bitRate : 1.0;
}

enum class SimFault {
    Silent,       // neither answers nor obeys anything, like a detector without power
    NoZones,      // answers everything except the live-level reads (command 2, sub 16..18)
    BadCrc,       // replies with a wrong checksum byte
    WrongLetter,  // replies with the code letter of another reply (checksum still right)
    Short,        // the reply loses its last byte
    Slow,         // each reply byte comes after an extra gap (SimFaultSet::slowGapMs)
    Noise,        // garbage bytes go out before the reply (SimFaultSet::noiseBytes)
    RefuseWrites, // command 3 is answered with the values already stored, and nothing changes
    BadBusReply,  // command 0 is obeyed, but its reply goes out with a wrong checksum
};
constexpr int kSimFaultCount = 9;

// Control-channel names: silent, nozones, badcrc, wrongletter, short, slow, noise, refusewrites,
// badbusreply.
const char* SimFaultName(SimFault fault);
std::optional<SimFault> SimFaultFromName(std::string_view name);

struct SimFaultSet {
    std::array<bool, kSimFaultCount> on{};
    double slowGapMs = 700; // longer than the tool's 600 ms time-out between bytes
    int noiseBytes = 3;

    bool Has(SimFault f) const { return on[static_cast<int>(f)]; }
    void Set(SimFault f, bool value) { on[static_cast<int>(f)] = value; }
    bool Any() const;
};

// What the state query reports; Auto follows the zones (alarm when any zone is in alarm).
enum class SimState { Auto, Normal, Alarm, Third };

struct SimDetectorConfig {
    int address = 1;
    int typeCode = 7;
    bool normalAsE = false; // answer "normal" with a long 'E' (byte 2 = 0) instead of a short 'D'
    bool modeBit7 = true;   // bits 7 and 6 the detector reports in its mode byte
    bool modeBit6 = false;
    int baudCode = 0;
    uint64_t seed = 0; // random walk of the levels; 0 derives one from address and type
    // Leaving settings mode without the save bit puts the saved values back into force.
    bool revertOnLeave = true;
};

// A scripted walker's pass through a zone: the level stands at peak from startMs until endMs.
struct SimCrossing {
    double startMs = 0;
    double endMs = 0;
    int peak = 0;
};

struct SimZone {
    int level = 0;
    bool levelPinned = false; // a scripted level stays put instead of walking
    int walkCentre = 30;
    bool scriptedAlarm = false;
    int threshold = 100;
    int sensitivity = 64; // in force
    int savedSensitivity = 64;
    bool enabled = true; // in force
    bool savedEnabled = true;
    // The walker's passes still to come, in time order; between them the level rests at
    // kSimWalkerRest, and after the last one the zone is as it was before the walker came.
    std::deque<SimCrossing> walker;
    bool pinnedBeforeWalker = false;
    int levelBeforeWalker = 0;
};

constexpr int kSimWalkerRest = 20;

struct SimDetector {
    SimDetectorConfig config;
    int address = 1;
    int baudCode = 0;
    bool settingsMode = false;
    std::array<SimZone, kSimZones> zones{};
    SimState stateOverride = SimState::Auto;
    SimFaultSet faults;
    // Replies to value writes (command 3) start this much later than they would, or wait until
    // the line releases them, so a test can act while a write is on the wire. The write itself
    // takes effect when the request arrives, as in a real detector.
    double writeReplyDelayMs = 0;
    bool holdWriteReplies = false;

    // zone is 0-based here.
    bool ZoneInAlarm(int zone) const;
    SimState EffectiveState() const; // never Auto
    uint8_t ModeByte() const;
    uint8_t EnableMaskLow() const;  // zones 1..8, bit 0 = zone 1
    uint8_t EnableMaskHigh() const; // zones 9..12, bit 0 = zone 9

    uint64_t rng = 0;
    double walkClockMs = -1;
};

struct SimLogEntry {
    enum class Kind {
        Request, // a whole frame with a good checksum
        Garbage, // bytes that formed no frame: bad checksum, unknown command, wrong bit rate
    };
    Kind kind = Kind::Request;
    std::vector<uint8_t> bytes;
    double timeMs = 0; // when the last byte arrived (wire time)
    int bitRate = 0;
    bool answered = false;
    std::vector<uint8_t> reply; // what went out, noise included; empty when nothing did

    int Address() const { return bytes.size() > 0 ? bytes[0] : -1; }
    int Command() const { return bytes.size() > 1 ? bytes[1] : -1; }
    int SubCommand() const { return bytes.size() == 8 ? bytes[2] : -1; }
};

// One reply to send: the line starts it at requestEndMs plus its turnaround.
struct SimReply {
    std::vector<uint8_t> bytes;
    double requestEndMs = 0;
    double byteGapMs = 0; // extra wait before each byte (slow fault)
    double delayMs = 0;   // extra wait before the first byte (delayed write replies)
    bool held = false;    // sent only once the line releases it
};

class SimBus {
public:
    static constexpr double kWalkStepMs = 200;

    explicit SimBus(const std::vector<SimDetectorConfig>& detectors = {});

    // Bytes that arrived at bitRate, one byte time apart, the last of them at lastByteMs. Returns
    // the replies due; an empty result means silence on the line.
    std::vector<SimReply> OnBytes(const uint8_t* data, size_t length, double lastByteMs,
                                  int bitRate);
    std::vector<SimReply> OnBytes(const std::vector<uint8_t>& bytes, double lastByteMs,
                                  int bitRate) {
        return OnBytes(bytes.data(), bytes.size(), lastByteMs, bitRate);
    }

    // A walker crosses each of the zones (0-based) count times: the level stands at peak for
    // holdMs, then rests for gapMs. Crossings already scheduled on a zone go first.
    bool ScheduleWalk(SimDetector& d, const std::vector<int>& zones, int peak, int count,
                      double holdMs, double gapMs, double nowMs);

    // Moves the live levels on to nowMs; requests do this themselves.
    void Advance(double nowMs);

    void AddDetector(const SimDetectorConfig& config);
    size_t DetectorCount() const { return detectors_.size(); }
    SimDetector& Detector(size_t index) { return detectors_.at(index); }
    const SimDetector& Detector(size_t index) const { return detectors_.at(index); }
    // The first detector that has this address now, or null.
    SimDetector* FindByAddress(int address);
    const SimDetector* FindByAddress(int address) const;
    // Whether any detector listens at this bit rate.
    bool Listens(int bitRate) const;

    // The latest kSimLogCapacity entries; older ones are dropped, so a long demo stays small.
    const std::deque<SimLogEntry>& Log() const { return log_; }
    void ClearLog() {
        log_.clear();
        requestsLogged_ = 0;
    }
    // Request entries logged since the start or the last clear, dropped ones included.
    size_t RequestCount() const { return requestsLogged_; }

    // For soak runs: about one reply in randomEvery gets one fault picked at random.
    // Only the given kinds are picked, when any are given.
    void SetRandomFaults(bool on, uint64_t seed = 1, int randomEvery = 20,
                         std::vector<SimFault> kinds = {});
    bool RandomFaults() const { return randomFaults_; }

private:
    struct Frame {
        uint8_t letter = 0;
        std::vector<uint8_t> data; // bytes after the letter, before the checksum
    };

    void Dispatch(const std::vector<uint8_t>& request, double endMs, int bitRate,
                  std::vector<SimReply>& out);
    std::optional<Frame> Handle(SimDetector& d, const std::vector<uint8_t>& request,
                                const SimFaultSet& faults);
    std::optional<Frame> HandleRead(SimDetector& d, int sub);
    std::optional<Frame> HandleWrite(SimDetector& d, int sub, const uint8_t* values, bool refuse);
    SimReply Render(int fromAddress, const Frame& frame, const SimFaultSet& faults, double endMs);
    void ApplyMode(SimDetector& d, uint8_t mode);
    void Walk(SimDetector& d, double nowMs);
    static void MoveWalker(SimZone& z, double nowMs);
    void FlushGarbage();
    void AddToLog(SimLogEntry entry);

    std::vector<SimDetector> detectors_;
    std::deque<SimLogEntry> log_;
    size_t requestsLogged_ = 0;

    std::vector<uint8_t> rx_;
    std::vector<double> rxTimes_;
    std::vector<uint8_t> garbage_;
    int rxBitRate_ = 0;
    double garbageMs_ = 0;
    int garbageRate_ = 0;

    bool randomFaults_ = false;
    int randomEvery_ = 20;
    std::vector<SimFault> randomKinds_;
    uint64_t randomRng_ = 1;
    uint64_t noiseRng_ = 0x5EED;
};

} // namespace sim
