// Protocol engine of the simulated bus: framing, the command set, faults and the request log.
#include "sim/SimEngine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sim {

namespace {

constexpr int kWalkCatchUpSteps = 50; // after a long idle the levels need not replay every step

// Advances the caller's state in place, so the level walks, the random faults and the noise bytes
// each draw from a stream of their own and one does not disturb the others. A state of zero works
// too, because the constant is added before mixing.
uint64_t NextRandom(uint64_t& state) {
    // splitmix64: tiny, seedable with any value, good enough for wobbling bars.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The length counts address, command and checksum: 3 bytes for a bare query, 8 when a sub-command
// and four value bytes come between. Zero marks an unknown command, which OnBytes takes as proof
// that no frame starts here.
int RequestLength(uint8_t command) {
    switch (command) {
    case 4:
    case 5:
        return 3;
    case 0:
    case 2:
    case 3:
        return 8;
    default:
        return 0;
    }
}

// Indexed by the numeric value of SimFault, so the order must match the enum. A missing name would
// leave a null pointer that SimFaultFromName then compares against.
const char* const kFaultNames[kSimFaultCount] = {"silent",      "nozones",      "badcrc",
                                                 "wrongletter", "short",        "slow",
                                                 "noise",       "refusewrites", "badbusreply"};

} // namespace

// Works least significant bit first, hence the right shifts. The single byte 0x01 runs through 8C,
// 46, 23, 9D, C2, 61, BC and ends as 0x5E. Empty input gives 0.
uint8_t SimCrc8(const uint8_t* data, size_t length) {
    uint8_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0x8C : crc >> 1;
    }
    return crc;
}

int SimBitRateOfCode(int baudCode) {
    switch (baudCode) {
    case 1:
        return 2400;
    case 2:
        return 4800;
    case 3:
        return 9600;
    case 4:
        return 19200;
    case 7:
        return 115200;
    default:
        return 1200;
    }
}

const char* SimFaultName(SimFault fault) {
    return kFaultNames[static_cast<int>(fault)];
}

std::optional<SimFault> SimFaultFromName(std::string_view name) {
    for (int i = 0; i < kSimFaultCount; ++i)
        if (name == kFaultNames[i]) return static_cast<SimFault>(i);
    return std::nullopt;
}

bool SimFaultSet::Any() const {
    return std::any_of(on.begin(), on.end(), [](bool b) { return b; });
}

// The comparison is strict: with threshold 100 a level of 100 is quiet and 101 alarms. A scripted
// alarm counts even on a disabled zone. An index outside 0..11 makes at() throw.
bool SimDetector::ZoneInAlarm(int zone) const {
    const SimZone& z = zones.at(zone);
    return z.scriptedAlarm || (z.enabled && z.level > z.threshold);
}

// An override wins before any zone is looked at, but it leaves ZoneInAlarm alone. A detector
// forced to Normal can therefore still show alarm bits in its level reads, and one forced to Alarm
// can report empty zone masks.
SimState SimDetector::EffectiveState() const {
    if (stateOverride != SimState::Auto) return stateOverride;
    for (int z = 0; z < kSimZones; ++z)
        if (ZoneInAlarm(z)) return SimState::Alarm;
    return SimState::Normal;
}

uint8_t SimDetector::ModeByte() const {
    return static_cast<uint8_t>((config.modeBit7 ? 0x80 : 0) | (config.modeBit6 ? 0x40 : 0) |
                                (settingsMode ? 0x20 : 0));
}

uint8_t SimDetector::EnableMaskLow() const {
    uint8_t mask = 0;
    for (int z = 0; z < 8; ++z)
        if (zones[z].enabled) mask |= 1u << z;
    return mask;
}

// Only zones 8..11 land here, as bits 0..3, so with every zone enabled the high mask is 0x0F while
// the low one is 0xFF.
uint8_t SimDetector::EnableMaskHigh() const {
    uint8_t mask = 0;
    for (int z = 8; z < kSimZones; ++z)
        if (zones[z].enabled) mask |= 1u << (z - 8);
    return mask;
}

SimBus::SimBus(const std::vector<SimDetectorConfig>& detectors) {
    for (const SimDetectorConfig& c : detectors)
        AddDetector(c);
}

// Address and bit-rate code are copied out of the config because bus commands change the live
// copies, while the config keeps the starting values.
void SimBus::AddDetector(const SimDetectorConfig& config) {
    SimDetector d;
    d.config = config;
    d.address = config.address;
    d.baudCode = config.baudCode;
    // Two detectors of one model on one number walk apart, as real ones would: the later one
    // gets a seed of its own.
    uint64_t twins = 0;
    for (const SimDetector& other : detectors_)
        twins += other.config.address == config.address && other.config.typeCode == config.typeCode;
    // Address 1 with type 7 gives 0xC7FEEE, and a second such detector 0x1C7FEEE. An explicit seed
    // skips the twin count, so two detectors given the same non-zero seed walk in step.
    d.rng = config.seed != 0 ? config.seed
                             : 0xC0FFEEull ^ (static_cast<uint64_t>(config.address) << 8) ^
                                   (static_cast<uint64_t>(config.typeCode) << 16) ^ (twins << 24);
    for (SimZone& z : d.zones) {
        // Centres fall in 15..50, well under the default threshold of 100, so a new detector
        // starts without an alarm.
        z.walkCentre = 15 + static_cast<int>(NextRandom(d.rng) % 36);
        z.level = z.walkCentre;
    }
    // Growing the vector can move the detectors, so pointers and references obtained from
    // FindByAddress or Detector must not be kept across this call.
    detectors_.push_back(d);
}

SimDetector* SimBus::FindByAddress(int address) {
    for (SimDetector& d : detectors_)
        if (d.address == address) return &d;
    return nullptr;
}

const SimDetector* SimBus::FindByAddress(int address) const {
    for (const SimDetector& d : detectors_)
        if (d.address == address) return &d;
    return nullptr;
}

// Silent detectors count as well: their bytes are still framed and logged as requests, and the
// silence is applied later in Dispatch.
bool SimBus::Listens(int bitRate) const {
    return std::any_of(detectors_.begin(), detectors_.end(), [&](const SimDetector& d) {
        return SimBitRateOfCode(d.baudCode) == bitRate;
    });
}

void SimBus::AddToLog(SimLogEntry entry) {
    if (entry.kind == SimLogEntry::Kind::Request) ++requestsLogged_;
    log_.push_back(std::move(entry));
    if (log_.size() > kSimLogCapacity) log_.pop_front();
}

// The lower bound of 1 keeps the modulo in Dispatch from dividing by zero; at 1 every reply gets a
// fault. The same seed and the same requests repeat the same faults.
void SimBus::SetRandomFaults(bool on, uint64_t seed, int randomEvery, std::vector<SimFault> kinds) {
    randomFaults_ = on;
    randomKinds_ = std::move(kinds);
    randomRng_ = seed;
    randomEvery_ = std::max(1, randomEvery);
}

void SimBus::Advance(double nowMs) {
    for (SimDetector& d : detectors_)
        Walk(d, nowMs);
}

bool SimBus::ScheduleWalk(SimDetector& d, const std::vector<int>& zones, int peak, int count,
                          double holdMs, double gapMs, double nowMs) {
    // All zones are checked before any is touched, so a false result means that nothing was
    // scheduled.
    for (int zone : zones)
        if (zone < 0 || zone >= kSimZones) return false;
    for (int zone : zones) {
        SimZone& z = d.zones[zone];
        // The state to return to is noted only when no pass is queued. Otherwise level and pin
        // already belong to the walker, and saving them would make its values permanent.
        if (z.walker.empty()) {
            z.pinnedBeforeWalker = z.levelPinned;
            z.levelBeforeWalker = z.level;
        }
        // Each zone has its own queue, so idle zones all start at nowMs together. Two passes from
        // 0 with hold 1000 and gap 500 stand at 0..1000 and 1500..2500, followed by a rest entry
        // 2500..3000; a further walk with the same gap would begin at 3500.
        double start = z.walker.empty() ? nowMs : z.walker.back().endMs + gapMs;
        for (int k = 0; k < count; ++k) {
            z.walker.push_back({start, start + holdMs, std::clamp(peak, 0, 127)});
            start += holdMs + gapMs;
        }
        // The rest after the last pass belongs to the walk, so a reader sees it come back down.
        z.walker.push_back({start - gapMs, start, kSimWalkerRest});
        MoveWalker(z, nowMs);
    }
    return true;
}

// The early return matters: without it, zones that have no walker would have their pin overwritten
// by old saved values on every call. A pass is over at exactly endMs, and several expired passes
// are dropped in one go.
void SimBus::MoveWalker(SimZone& z, double nowMs) {
    if (z.walker.empty()) return;
    while (!z.walker.empty() && z.walker.front().endMs <= nowMs)
        z.walker.pop_front();
    if (z.walker.empty()) {
        z.levelPinned = z.pinnedBeforeWalker;
        // A zone that was not pinned keeps the walker's last level and drifts back to its centre
        // through Walk.
        if (z.levelPinned) z.level = z.levelBeforeWalker;
        return;
    }
    const SimCrossing& c = z.walker.front();
    z.levelPinned = true;
    z.level = c.startMs <= nowMs ? c.peak : kSimWalkerRest;
}

void SimBus::Walk(SimDetector& d, double nowMs) {
    for (SimZone& z : d.zones)
        MoveWalker(z, nowMs);
    // A negative clock means the walk has not begun; the first call only sets the starting time.
    if (d.walkClockMs < 0) {
        d.walkClockMs = nowMs;
        return;
    }
    // Whole steps only, with the remainder carried over: from clock 1000 to 1650 makes 3 steps and
    // leaves the clock at 1600. A time before the clock gives a negative count and changes
    // nothing.
    long steps = static_cast<long>(std::floor((nowMs - d.walkClockMs) / kWalkStepMs));
    if (steps <= 0) return;
    // Beyond 50 steps, which is 10 seconds, the clock jumps to now; otherwise the skipped steps
    // would be replayed by later calls.
    if (steps > kWalkCatchUpSteps) {
        d.walkClockMs = nowMs;
        steps = kWalkCatchUpSteps;
    } else {
        d.walkClockMs += static_cast<double>(steps) * kWalkStepMs;
    }
    for (long s = 0; s < steps; ++s) {
        for (SimZone& z : d.zones) {
            if (z.levelPinned) continue;
            // Pulled back towards its centre so a bar wobbles like a quiet zone instead of
            // drifting.
            const int jitter = static_cast<int>(NextRandom(d.rng) % 9) - 4;
            // Integer division leaves levels within 5 of the centre without any pull; a level of
            // 60 around centre 30 is drawn down by 5 per step, on top of a jitter of -4..4.
            const int pull = (z.walkCentre - z.level) / 6;
            z.level = std::clamp(z.level + jitter + pull, 0, 127);
        }
    }
}

// Writes the collected bytes as one entry, so the caller must set garbageMs_ and garbageRate_
// first.
void SimBus::FlushGarbage() {
    if (garbage_.empty()) return;
    SimLogEntry e;
    e.kind = SimLogEntry::Kind::Garbage;
    e.bytes = std::move(garbage_);
    e.timeMs = garbageMs_;
    e.bitRate = garbageRate_;
    AddToLog(std::move(e));
    garbage_.clear();
}

std::vector<SimReply> SimBus::OnBytes(const uint8_t* data, size_t length, double lastByteMs,
                                      int bitRate) {
    std::vector<SimReply> out;
    if (length == 0) return out;
    const double byteMs = SimByteMs(bitRate);
    const double firstByteMs = lastByteMs - static_cast<double>(length - 1) * byteMs;

    // A pause longer than a couple of byte times ends whatever partial frame was pending, the
    // way a detector's receiver restarts framing after line silence.
    const double frameGapMs = 2 * byteMs + 5;
    // At 1200 bit/s a byte takes 8.33 ms and the allowed gap is 21.7 ms. A change of bit rate also
    // ends the pending frame, since its bytes could not belong together.
    if (!rx_.empty() && (bitRate != rxBitRate_ || firstByteMs - rxTimes_.back() > frameGapMs)) {
        garbage_.insert(garbage_.end(), rx_.begin(), rx_.end());
        garbageMs_ = rxTimes_.back();
        garbageRate_ = rxBitRate_;
        rx_.clear();
        rxTimes_.clear();
        FlushGarbage();
    }
    rxBitRate_ = bitRate;

    if (!Listens(bitRate)) {
        garbage_.assign(data, data + length);
        garbageMs_ = lastByteMs;
        garbageRate_ = bitRate;
        FlushGarbage();
        return out;
    }

    for (size_t i = 0; i < length; ++i) {
        rx_.push_back(data[i]);
        rxTimes_.push_back(firstByteMs + static_cast<double>(i) * byteMs);
    }

    // Two bytes are needed because the second one decides the length. An incomplete frame stays in
    // rx_ for the next call. For FF 01 04 and a good checksum, 01 is no known command, so FF is
    // dropped and the frame is found from 01 on.
    while (rx_.size() >= 2) {
        const int frameLength = RequestLength(rx_[1]);
        const bool complete = frameLength > 0 && rx_.size() >= static_cast<size_t>(frameLength);
        if (frameLength > 0 && !complete) break;
        if (complete && SimCrc8(rx_.data(), frameLength - 1) == rx_[frameLength - 1]) {
            // Garbage that came before the frame is flushed first, so the log keeps the order of
            // the wire.
            FlushGarbage();
            std::vector<uint8_t> request(rx_.begin(), rx_.begin() + frameLength);
            const double endMs = rxTimes_[frameLength - 1];
            rx_.erase(rx_.begin(), rx_.begin() + frameLength);
            rxTimes_.erase(rxTimes_.begin(), rxTimes_.begin() + frameLength);
            Dispatch(request, endMs, bitRate, out);
            continue;
        }
        // Not a frame from its first byte on: drop that byte and look again from the next one.
        garbage_.push_back(rx_.front());
        garbageMs_ = rxTimes_.front();
        garbageRate_ = bitRate;
        rx_.erase(rx_.begin());
        rxTimes_.erase(rxTimes_.begin());
    }
    FlushGarbage();
    return out;
}

void SimBus::Dispatch(const std::vector<uint8_t>& request, double endMs, int bitRate,
                      std::vector<SimReply>& out) {
    SimLogEntry entry;
    entry.kind = SimLogEntry::Kind::Request;
    entry.bytes = request;
    entry.timeMs = endMs;
    entry.bitRate = bitRate;

    const int address = request[0];
    // Listens only says that some detector runs at this rate, so rate and silence are tested again
    // for each one.
    const auto hears = [&](const SimDetector& d) {
        return SimBitRateOfCode(d.baudCode) == bitRate && !d.faults.Has(SimFault::Silent);
    };

    if (address == kSimBroadcast) {
        // Only the speed change is meant for everyone; nobody answers a broadcast.
        if (request[1] == 0 && request[2] == 1)
            for (SimDetector& d : detectors_)
                if (hears(d)) d.baudCode = request[3];
        AddToLog(std::move(entry));
        return;
    }

    std::vector<SimReply> replies;
    for (SimDetector& d : detectors_) {
        if (d.address != address || !hears(d)) continue;
        // Brings the levels up to the moment the request ended, so the reply shows them as of that
        // time.
        Walk(d, endMs);
        // Works on a copy, so a randomly picked fault lasts for this one reply and the detector's
        // own settings stay as they are.
        SimFaultSet faults = d.faults;
        if (randomFaults_ && NextRandom(randomRng_) % randomEvery_ == 0) {
            const uint64_t pick = NextRandom(randomRng_);
            faults.Set(randomKinds_.empty() ? static_cast<SimFault>(pick % kSimFaultCount)
                                            : randomKinds_[pick % randomKinds_.size()],
                       true);
        }
        // Tested a second time because the random pick may have been Silent; the command is then
        // neither obeyed nor answered.
        if (faults.Has(SimFault::Silent)) continue;
        const int from = d.address; // a logic-number change answers from the old address
        std::optional<Frame> frame = Handle(d, request, faults);
        if (!frame) continue;
        // A reply lost on its way back, while the command itself took effect.
        if (request[1] == 0 && faults.Has(SimFault::BadBusReply))
            faults.Set(SimFault::BadCrc, true);
        replies.push_back(Render(from, *frame, faults, endMs));
        if (request[1] == 3) {
            replies.back().delayMs = d.writeReplyDelayMs;
            replies.back().held = d.holdWriteReplies;
        }
    }

    if (!replies.empty()) {
        // Two detectors on one address talk over each other; the line keeps the dominant bits.
        SimReply merged = replies.front();
        // A zero bit wins, so bytes are ANDed: 'D' (0x44) over 'J' (0x4A) reads 0x40. Padding with
        // 0xFF leaves the longer reply's tail unchanged. Checksums are ANDed like the rest and not
        // recomputed, and the slowest timing applies to the whole reply.
        for (size_t i = 1; i < replies.size(); ++i) {
            const SimReply& r = replies[i];
            if (r.bytes.size() > merged.bytes.size()) merged.bytes.resize(r.bytes.size(), 0xFF);
            for (size_t k = 0; k < r.bytes.size(); ++k)
                merged.bytes[k] &= r.bytes[k];
            merged.byteGapMs = std::max(merged.byteGapMs, r.byteGapMs);
            merged.delayMs = std::max(merged.delayMs, r.delayMs);
            merged.held = merged.held || r.held;
        }
        entry.answered = true;
        entry.reply = merged.bytes;
        out.push_back(std::move(merged));
    }
    AddToLog(std::move(entry));
}

// Carries out the command and returns the reply's content; nullopt means silence. State changes
// are complete here, before Render spoils any bytes, so a damaged reply does not undo them.
std::optional<SimBus::Frame> SimBus::Handle(SimDetector& d, const std::vector<uint8_t>& request,
                                            const SimFaultSet& faults) {
    const uint8_t command = request[1];
    switch (command) {
    case 5:
        return Frame{'F', {0x01, static_cast<uint8_t>(d.config.typeCode), 0, 0, 0}};
    case 4: {
        switch (d.EffectiveState()) {
        case SimState::Third:
            return Frame{'J', {}};
        case SimState::Alarm: {
            uint8_t low = 0, high = 0;
            // Zone index 0 sets bit 0 of low and index 9 sets bit 1 of high; the high mask goes
            // out before the low one.
            for (int z = 0; z < kSimZones; ++z)
                if (d.ZoneInAlarm(z)) (z < 8 ? low : high) |= 1u << (z < 8 ? z : z - 8);
            return Frame{'E', {4, 0, 0, high, low}};
        }
        default:
            if (d.config.normalAsE) return Frame{'E', {0, 0, 0, 0, 0}};
            return Frame{'D', {}};
        }
    }
    case 2: {
        const int sub = request[2];
        if (faults.Has(SimFault::NoZones) && sub >= 16 && sub <= 18) return std::nullopt;
        return HandleRead(d, sub);
    }
    case 3:
        return HandleWrite(d, request[2], &request[3], faults.Has(SimFault::RefuseWrites));
    case 0: {
        const uint8_t function = request[2];
        const uint8_t value = request[3];
        if (function == 0) {
            // An address above 31 is ignored without a reply, and the old address stays in force.
            if (value > 31) return std::nullopt;
            d.address = value;
            return Frame{0x40, {function, value, 0, 0, 0}};
        }
        if (function == 3) {
            d.address = 0;
            return Frame{0x40, {function, 0, 0, 0, 0}};
        }
        if (function == 1) {
            // Addressed to one detector it confirms at the old rate, then switches.
            d.baudCode = value;
            return Frame{0x40, {function, value, 0, 0, 0}};
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The first data byte echoes the sub-command and four values follow. Each group of three
// sub-commands covers the twelve zones in fours, so 17 reads zones 4..7.
std::optional<SimBus::Frame> SimBus::HandleRead(SimDetector& d, int sub) {
    Frame f{'B', {static_cast<uint8_t>(sub), 0, 0, 0, 0}};
    if (sub >= 16 && sub <= 18) {
        const int first = (sub - 16) * 4;
        for (int k = 0; k < 4; ++k) {
            const int z = first + k;
            // Bit 7 carries the alarm and the low seven bits the level: 110 over a threshold of
            // 100 goes out as 0xEE.
            f.data[1 + k] =
                static_cast<uint8_t>((d.ZoneInAlarm(z) ? 0x80 : 0) | (d.zones[z].level & 0x7F));
        }
        return f;
    }
    if (sub >= 21 && sub <= 23) {
        for (int k = 0; k < 4; ++k)
            f.data[1 + k] = d.zones[(sub - 21) * 4 + k].threshold;
        return f;
    }
    if (sub >= 26 && sub <= 28) {
        for (int k = 0; k < 4; ++k)
            f.data[1 + k] = d.zones[(sub - 26) * 4 + k].sensitivity;
        return f;
    }
    if (sub == 33) {
        f.data[3] = d.EnableMaskHigh();
        f.data[4] = d.EnableMaskLow();
        return f;
    }
    if (sub == 34) {
        f.data[2] = d.ModeByte();
        return f;
    }
    return std::nullopt;
}

// The reply is built from what is stored after the write, so a refused write answers with the old
// values. Offsets match HandleRead: values[k] corresponds to data[1 + k].
std::optional<SimBus::Frame> SimBus::HandleWrite(SimDetector& d, int sub, const uint8_t* values,
                                                 bool refuse) {
    Frame f{'C', {static_cast<uint8_t>(sub), 0, 0, 0, 0}};
    if (sub >= 21 && sub <= 23) {
        for (int k = 0; k < 4; ++k) {
            SimZone& z = d.zones[(sub - 21) * 4 + k];
            // Only seven bits are kept, so a written 200 is stored and reported as 72.
            if (!refuse) z.threshold = values[k] & 0x7F;
            f.data[1 + k] = z.threshold;
        }
        return f;
    }
    if (sub >= 26 && sub <= 28) {
        for (int k = 0; k < 4; ++k) {
            SimZone& z = d.zones[(sub - 26) * 4 + k];
            if (!refuse) z.sensitivity = values[k] & 0x7F;
            f.data[1 + k] = z.sensitivity;
        }
        return f;
    }
    if (sub == 33) {
        if (!refuse) {
            for (int z = 0; z < 8; ++z)
                d.zones[z].enabled = (values[3] >> z) & 1;
            for (int z = 8; z < kSimZones; ++z)
                d.zones[z].enabled = (values[2] >> (z - 8)) & 1;
        }
        f.data[3] = d.EnableMaskHigh();
        f.data[4] = d.EnableMaskLow();
        return f;
    }
    if (sub == 34) {
        if (!refuse) ApplyMode(d, values[1]);
        f.data[2] = d.ModeByte();
        return f;
    }
    return std::nullopt;
}

// The save bit is tested first, so 0x30 saves and leaves settings mode. Entering takes no
// snapshot: leaving with revertOnLeave goes back to the last save, or to the defaults. With 64
// saved and 80 written, mode 0 restores 64 while 0x10 keeps 80. Thresholds are neither saved nor
// reverted.
void SimBus::ApplyMode(SimDetector& d, uint8_t mode) {
    if (mode & 0x10) {
        // Saving also ends settings mode: that is how the tool treats a confirmed save.
        for (SimZone& z : d.zones) {
            z.savedSensitivity = z.sensitivity;
            z.savedEnabled = z.enabled;
        }
        d.settingsMode = false;
    } else if (mode & 0x20) {
        d.settingsMode = true;
    } else {
        if (d.settingsMode && d.config.revertOnLeave)
            for (SimZone& z : d.zones) {
                z.sensitivity = z.savedSensitivity;
                z.enabled = z.savedEnabled;
            }
        d.settingsMode = false;
    }
}

// The order of the steps defines the faults. The letter is changed before the checksum is
// computed, so that reply still checks out; BadCrc inverts the finished checksum; Short then
// removes that byte; noise goes in front last, so Short cannot cut it instead.
SimReply SimBus::Render(int fromAddress, const Frame& frame, const SimFaultSet& faults,
                        double endMs) {
    SimReply r;
    r.requestEndMs = endMs;
    std::vector<uint8_t>& b = r.bytes;
    b.reserve(8 + std::max(0, faults.noiseBytes));
    b.push_back(static_cast<uint8_t>(fromAddress));
    b.push_back(faults.Has(SimFault::WrongLetter) ? frame.letter ^ 0x01 : frame.letter);
    for (uint8_t v : frame.data)
        b.push_back(v);
    const uint8_t crc = SimCrc8(b);
    b.push_back(faults.Has(SimFault::BadCrc) ? crc ^ 0xFF : crc);
    if (faults.Has(SimFault::Short)) b.pop_back();
    if (faults.Has(SimFault::Noise)) {
        std::vector<uint8_t> noise;
        // A negative count must become zero before the cast, or it would turn into a huge size.
        noise.reserve(static_cast<size_t>(std::max(faults.noiseBytes, 0)));
        for (int i = 0; i < faults.noiseBytes; ++i)
            noise.push_back(static_cast<uint8_t>(NextRandom(noiseRng_)));
        b.insert(b.begin(), noise.begin(), noise.end());
    }
    if (faults.Has(SimFault::Slow)) r.byteGapMs = faults.slowGapMs;
    return r;
}

} // namespace sim
