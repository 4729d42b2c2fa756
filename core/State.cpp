// Storage of the shared state.
#include "core/State.h"

#include "link/Frame.h"

#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

// The UI thread leaves work here as a flag with its values, and the poll thread picks it up on its
// next pass. A request goes through a Post call, then a Take call, and after a failed exchange
// through a PutBack call, which gives up if a counter shows that the user changed course
// meanwhile. requestMutex makes each of these steps whole; the atomics also let single items be
// read without it. Detector records are kept in a list of their own under recordsMutex.
KELDComPort* comPort = nullptr;
std::atomic<KELDSENSOR*> sensor{nullptr};

std::array<std::atomic<int>, 32> selectAddrState{};
std::array<std::atomic<int>, 32> changeAddrState{};

std::atomic<bool> saveRequest{false};
std::atomic<int> saveValue{0};
std::atomic<bool> settingsModeRequest{false};
std::atomic<int> settingsModeValue{0};
std::atomic<bool> cancelRequest{false};
std::atomic<bool> wizardModeOffRequest{false};
std::atomic<int> leaveModeValue{0};
std::atomic<bool> defaultsRequest{false};
std::array<std::atomic<bool>, 3> sensGroupRequest{};
std::array<std::atomic<int>, 12> pendingSens{};
std::atomic<bool> zoneEnableRequest{false};
std::atomic<bool> speedChangeRequest{false};
std::atomic<int> speedChangeCode{0};
std::atomic<bool> speedReopenPending{false};
std::atomic<bool> selectScanRequest{false};
std::atomic<bool> selectScanBusy{false};
std::atomic<bool> changeScanRequest{false};
std::atomic<bool> changeScanBusy{false};

std::array<std::atomic<unsigned>, 3> sensEdits{};
std::atomic<unsigned> enableEdits{0};
std::array<std::atomic<unsigned>, 3> sensEditsSent{};
std::atomic<unsigned> enableEditsSent{0};
std::atomic<bool> readBackRequest{false};
std::atomic<bool> readBackVerifies{false};

std::atomic<int> scanAddress{0};
std::atomic<int> scanDeviceType{0};

std::atomic<int> errorCount{0};
std::atomic<bool> errorFrameShown{false};
const char* const alarmSoundPath = "Sound/Alarm.wav";

namespace {
// Keeps a request's flag and its values together against the other thread: a value is never
// read half-written by a post that comes in while the service reads it.
std::mutex requestMutex;
// The posting and drop counters are only compared for equality with a copy noted at the take, so
// wrapping round to 0 does no harm.
unsigned enterPostings = 0; // guarded by requestMutex
unsigned leavePostings = 0;
unsigned pendingEdits[3] = {}; // the edit counts of the groups' pendingSens
unsigned editDrops = 0;
unsigned defaultsSensEdits[3] = {}; // the edit counts when the defaults were asked for
unsigned defaultsEnableEdits = 0;

bool IsEnterRequest(const std::atomic<bool>& flag) {
    // A request is recognised by the address of its flag, so callers have to pass the global flag
    // itself.
    return &flag == &settingsModeRequest;
}

std::atomic<int>& ModeValueOf(const std::atomic<bool>& flag) {
    if (&flag == &saveRequest) return saveValue;
    if (&flag == &settingsModeRequest) return settingsModeValue;
    return leaveModeValue; // cancel and wizard mode-off share it
}

std::mutex recordsMutex;
std::vector<std::unique_ptr<KELDSENSOR>>& records() {
    // Built at the first call, so the list is ready whenever the first record arrives. It holds
    // pointers, and growth moves only these: a record's address stays valid.
    static std::vector<std::unique_ptr<KELDSENSOR>> all;
    return all;
}
} // namespace

KELDSENSOR* ReplaceSensor(uint16_t address, KELDComPort* port) {
    auto record = std::make_unique<KELDSENSOR>(address, port);
    // Noted before the move below, which leaves record empty.
    KELDSENSOR* raw = record.get();
    {
        std::lock_guard<std::mutex> guard(recordsMutex);
        records().push_back(std::move(record));
    }
    // Published only once the list owns the record. If push_back throws, sensor still points to
    // the earlier record.
    sensor.store(raw);
    return raw;
}

int EchoedModeBits(const KELDSENSOR& s) {
    // Each field is a factor for its mask: 1 and 0 give kModeBit7 alone, 0 and 0 give 0.
    return s.modeBit7.load() * kModeBit7 | s.modeBit6.load() * kModeBit6;
}

void PostModeRequest(std::atomic<bool>& flag, int value) {
    std::lock_guard<std::mutex> guard(requestMutex);
    // The last click wins: a request for one direction replaces any still pending for the other.
    if (IsEnterRequest(flag)) {
        for (std::atomic<bool>* leave : {&saveRequest, &cancelRequest, &wizardModeOffRequest})
            leave->store(false);
        // Makes PutBackModeRequest refuse an older leave request. A save taken at count 4 that
        // fails after this click finds 5 and is not sent again.
        ++enterPostings;
    } else {
        // Only the enter request is withdrawn; another pending save, cancel or wizard mode-off
        // keeps its flag.
        settingsModeRequest.store(false);
        ++leavePostings;
    }
    // Stored before the flag, so a thread that sees the flag set by an acquire load also sees this
    // value.
    ModeValueOf(flag).store(value);
    flag.store(true, std::memory_order_release);
}

TakenModeRequest TakeModeRequest(std::atomic<bool>& flag) {
    std::lock_guard<std::mutex> guard(requestMutex);
    TakenModeRequest taken;
    taken.taken = flag.exchange(false, std::memory_order_acq_rel);
    // Read even when the flag was clear; the value counts only if taken is true.
    taken.value = ModeValueOf(flag).load();
    taken.oppositePostings = IsEnterRequest(flag) ? leavePostings : enterPostings;
    return taken;
}

void PutBackModeRequest(std::atomic<bool>& flag, const TakenModeRequest& taken) {
    std::lock_guard<std::mutex> guard(requestMutex);
    // Only the flag is restored. If a newer request of the same direction came in meanwhile, its
    // value is already stored and is the one the retry sends.
    if ((IsEnterRequest(flag) ? leavePostings : enterPostings) != taken.oppositePostings) return;
    flag.store(true, std::memory_order_release);
}

void PostSensGroup(int g, const int values[4], unsigned edits) {
    std::lock_guard<std::mutex> guard(requestMutex);
    // Group g owns four neighbouring slots: group 2 fills 8 to 11, the end of the array, so g has
    // to be 0 to 2.
    for (int k = 0; k < 4; ++k)
        pendingSens[4 * g + k].store(values[k]);
    pendingEdits[g] = edits;
    sensGroupRequest[g].store(true, std::memory_order_release);
}

TakenSensGroup TakeSensGroup(int g) {
    std::lock_guard<std::mutex> guard(requestMutex);
    TakenSensGroup taken;
    // While factory defaults wait, so does every edit: those posted before the click were dropped
    // by it, so these came after it and go out after the defaults.
    if (defaultsRequest.load()) return taken;
    taken.taken = sensGroupRequest[g].exchange(false, std::memory_order_acq_rel);
    for (int k = 0; k < 4; ++k)
        taken.values[k] = pendingSens[4 * g + k].load();
    // Taken under the same lock as the values, so the count handed on to MarkSensSent is the one
    // these four values were posted with.
    taken.edits = pendingEdits[g];
    taken.drops = editDrops;
    return taken;
}

void PutBackSensGroup(int g, const TakenSensGroup& taken) {
    std::lock_guard<std::mutex> guard(requestMutex);
    // The values are not written back: pendingSens still holds them, or newer ones posted since,
    // and then the retry sends the newer ones.
    if (editDrops == taken.drops) sensGroupRequest[g].store(true, std::memory_order_release);
}

unsigned TakeEnableRequest(bool& taken) {
    std::lock_guard<std::mutex> guard(requestMutex);
    // While defaults wait, the exchange is not reached, so the enable request stays pending for a
    // later pass.
    taken = !defaultsRequest.load() && zoneEnableRequest.exchange(false, std::memory_order_acq_rel);
    return editDrops;
}

void PutBackEnableRequest(unsigned drops) {
    std::lock_guard<std::mutex> guard(requestMutex);
    if (editDrops == drops) zoneEnableRequest.store(true, std::memory_order_release);
}

void DropEditRequests() {
    std::lock_guard<std::mutex> guard(requestMutex);
    for (auto& request : sensGroupRequest)
        request.store(false);
    zoneEnableRequest.store(false);
    defaultsRequest.store(false);
    // Dropped edits no longer count as waiting: with 5 edits made and 3 sent, the mark rises to 5,
    // and a value read back can be applied again.
    for (int g = 0; g < 3; ++g)
        sensEditsSent[g].store(sensEdits[g].load());
    enableEditsSent.store(enableEdits.load());
    // Covers requests already taken: their noted drop count no longer matches, so a failed write
    // is not put back.
    ++editDrops;
}

void MarkSensSent(int g, unsigned edits) {
    std::lock_guard<std::mutex> guard(requestMutex);
    // A write of edit count 4 that completes after a cancel raised the mark to 6 leaves it at 6.
    if (edits > sensEditsSent[g].load()) sensEditsSent[g].store(edits);
}

void MarkEnableSent(unsigned edits) {
    std::lock_guard<std::mutex> guard(requestMutex);
    if (edits > enableEditsSent.load()) enableEditsSent.store(edits);
}

// DropEditRequests clears defaultsRequest too, so where one click needs both calls, the drop has
// to come first or the defaults are lost.
void PostDefaults() {
    std::lock_guard<std::mutex> guard(requestMutex);
    for (int g = 0; g < 3; ++g)
        defaultsSensEdits[g] = sensEdits[g].load();
    defaultsEnableEdits = enableEdits.load();
    defaultsRequest.store(true, std::memory_order_release);
}

TakenDefaults TakeDefaults() {
    std::lock_guard<std::mutex> guard(requestMutex);
    TakenDefaults taken;
    // Clearing the flag also ends the hold on edits: from now on TakeSensGroup and
    // TakeEnableRequest hand out what was posted after the click.
    taken.taken = defaultsRequest.exchange(false, std::memory_order_acq_rel);
    for (int g = 0; g < 3; ++g)
        taken.sensEdits[g] = defaultsSensEdits[g];
    taken.enableEdits = defaultsEnableEdits;
    return taken;
}

// The lock covers just the plain counters, and the atomics are reset one by one after it. Another
// thread that posts or takes during the reset could leave a mixture, so both sides have to be
// idle.
void ResetSharedState() {
    {
        std::lock_guard<std::mutex> guard(requestMutex);
        enterPostings = leavePostings = editDrops = defaultsEnableEdits = 0;
        for (unsigned& e : pendingEdits)
            e = 0;
        for (unsigned& e : defaultsSensEdits)
            e = 0;
    }
    for (auto& e : sensEdits)
        e.store(0);
    enableEdits.store(0);
    for (auto& e : sensEditsSent)
        e.store(0);
    enableEditsSent.store(0);
    // Only the pointer is cleared. The records stay in their list, and comPort keeps its value.
    sensor.store(nullptr);
    for (auto& v : selectAddrState)
        v.store(0);
    for (auto& v : changeAddrState)
        v.store(0);
    for (auto* f : {&saveRequest, &settingsModeRequest, &cancelRequest, &wizardModeOffRequest,
                    &defaultsRequest, &zoneEnableRequest, &speedChangeRequest, &selectScanRequest,
                    &selectScanBusy, &changeScanRequest, &changeScanBusy, &errorFrameShown,
                    &readBackRequest, &readBackVerifies})
        f->store(false);
    for (auto* v : {&saveValue, &settingsModeValue, &leaveModeValue, &scanAddress, &scanDeviceType,
                    &errorCount, &speedChangeCode})
        v->store(0);
    for (auto& f : sensGroupRequest)
        f.store(false);
    for (auto& v : pendingSens)
        v.store(0);
    speedReopenPending.store(false);
}
