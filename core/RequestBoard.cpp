// The request board's rules: posting, taking and putting back each request with its values.
#include "core/RequestBoard.h"

namespace core {

std::atomic<int>& RequestBoard::ModeValueOf(ModeRequest r) {
    if (r == ModeRequest::Save) return saveValue;
    if (r == ModeRequest::EnterSettings) return settingsModeValue;
    return leaveModeValue;
}

const std::atomic<int>& RequestBoard::ModeValueOf(ModeRequest r) const {
    return const_cast<RequestBoard*>(this)->ModeValueOf(r);
}

void RequestBoard::Post(ModeRequest request, int value) {
    std::lock_guard<std::mutex> guard(mutex);
    // The last click wins: a request for one direction replaces any still pending for the other.
    if (IsEnter(request)) {
        for (ModeRequest leave :
             {ModeRequest::Save, ModeRequest::Cancel, ModeRequest::WizardModeOff})
            ModeFlag(leave).store(false);
        ++enterPostings;
    } else {
        ModeFlag(ModeRequest::EnterSettings).store(false);
        ++leavePostings;
    }
    enterPostedLast = IsEnter(request);
    ModeValueOf(request).store(value);
    ModeFlag(request).store(true, std::memory_order_release);
}

bool RequestBoard::EnterPostedLast() const {
    std::lock_guard<std::mutex> guard(mutex);
    return enterPostedLast;
}

TakenModeRequest RequestBoard::Take(ModeRequest request) {
    std::lock_guard<std::mutex> guard(mutex);
    TakenModeRequest taken;
    taken.taken = ModeFlag(request).exchange(false, std::memory_order_acq_rel);
    taken.value = ModeValueOf(request).load();
    taken.oppositePostings = IsEnter(request) ? leavePostings : enterPostings;
    return taken;
}

void RequestBoard::PutBack(ModeRequest request, const TakenModeRequest& taken) {
    std::lock_guard<std::mutex> guard(mutex);
    if ((IsEnter(request) ? leavePostings : enterPostings) != taken.oppositePostings) return;
    ModeFlag(request).store(true, std::memory_order_release);
}

bool RequestBoard::Pending(ModeRequest request) const {
    return ModeFlag(request).load(std::memory_order_acquire);
}

int RequestBoard::PostedValue(ModeRequest request) const {
    return ModeValueOf(request).load();
}

void RequestBoard::PostSensGroup(int g, const int values[4], unsigned edits) {
    std::lock_guard<std::mutex> guard(mutex);
    for (int k = 0; k < 4; ++k)
        pendingSens[4 * g + k].store(values[k]);
    pendingEdits[g] = edits;
    sensGroupFlags[g].store(true, std::memory_order_release);
}

TakenSensGroup RequestBoard::TakeSensGroup(int g) {
    std::lock_guard<std::mutex> guard(mutex);
    TakenSensGroup taken;
    // While factory defaults wait, so does every edit: those posted before the click were dropped
    // by it, so these came after it and go out after the defaults.
    if (defaultsFlag.load()) return taken;
    taken.taken = sensGroupFlags[g].exchange(false, std::memory_order_acq_rel);
    for (int k = 0; k < 4; ++k)
        taken.values[k] = pendingSens[4 * g + k].load();
    taken.edits = pendingEdits[g];
    taken.drops = editDrops;
    return taken;
}

void RequestBoard::PutBackSensGroup(int g, const TakenSensGroup& taken) {
    std::lock_guard<std::mutex> guard(mutex);
    if (editDrops == taken.drops) sensGroupFlags[g].store(true, std::memory_order_release);
}

bool RequestBoard::SensGroupPending(int g) const {
    return sensGroupFlags[g].load(std::memory_order_acquire);
}

int RequestBoard::PostedSensitivity(int i) const {
    return pendingSens[i].load();
}

void RequestBoard::PostEnableMask() {
    enableFlag.store(true, std::memory_order_release);
}

TakenEnableMask RequestBoard::TakeEnableMask() {
    std::lock_guard<std::mutex> guard(mutex);
    TakenEnableMask taken;
    taken.taken = !defaultsFlag.load() && enableFlag.exchange(false, std::memory_order_acq_rel);
    taken.drops = editDrops;
    return taken;
}

void RequestBoard::PutBackEnableMask(const TakenEnableMask& taken) {
    std::lock_guard<std::mutex> guard(mutex);
    if (editDrops == taken.drops) enableFlag.store(true, std::memory_order_release);
}

bool RequestBoard::EnableMaskPending() const {
    return enableFlag.load(std::memory_order_acquire);
}

void RequestBoard::DropEditRequests() {
    std::lock_guard<std::mutex> guard(mutex);
    for (auto& request : sensGroupFlags)
        request.store(false);
    enableFlag.store(false);
    defaultsFlag.store(false);
    for (int g = 0; g < 3; ++g)
        sensEditsSent[g].store(sensEdits[g].load());
    enableEditsSent.store(enableEdits.load());
    ++editDrops;
}

void RequestBoard::PostDefaults() {
    std::lock_guard<std::mutex> guard(mutex);
    for (int g = 0; g < 3; ++g)
        defaultsSensEdits[g] = sensEdits[g].load();
    defaultsEnableEdits = enableEdits.load();
    defaultsFlag.store(true, std::memory_order_release);
}

TakenDefaults RequestBoard::TakeDefaults() {
    std::lock_guard<std::mutex> guard(mutex);
    TakenDefaults taken;
    taken.taken = defaultsFlag.exchange(false, std::memory_order_acq_rel);
    for (int g = 0; g < 3; ++g)
        taken.sensEdits[g] = defaultsSensEdits[g];
    taken.enableEdits = defaultsEnableEdits;
    return taken;
}

bool RequestBoard::DefaultsPending() const {
    return defaultsFlag.load(std::memory_order_acquire);
}

void RequestBoard::PostReadBack(bool verifies) {
    readBackVerifies.store(verifies);
    readBackFlag.store(true, std::memory_order_release);
}

bool RequestBoard::TakeReadBack() {
    return readBackFlag.exchange(false, std::memory_order_acq_rel);
}

bool RequestBoard::ReadBackPending() const {
    return readBackFlag.load(std::memory_order_acquire);
}

bool RequestBoard::ReadBackVerifies() const {
    return readBackVerifies.load();
}

void RequestBoard::PostSpeedChange(int code) {
    std::lock_guard<std::mutex> guard(mutex);
    speedCode.store(code);
    speedChangeFlag.store(true, std::memory_order_release);
}

TakenSpeedChange RequestBoard::TakeSpeedChange() {
    std::lock_guard<std::mutex> guard(mutex);
    TakenSpeedChange taken;
    taken.taken = speedChangeFlag.exchange(false, std::memory_order_acq_rel);
    taken.code = speedCode.load();
    return taken;
}

bool RequestBoard::SpeedChangePending() const {
    return speedChangeFlag.load(std::memory_order_acquire);
}

void RequestBoard::PostScan(ScanForm form) {
    const int i = static_cast<int>(form);
    scanFlags[i].store(true, std::memory_order_release);
    scanBusy[i].store(true);
}

bool RequestBoard::ScanRequested(ScanForm form) const {
    return scanFlags[static_cast<int>(form)].load(std::memory_order_acquire);
}

bool RequestBoard::ScanBusy(ScanForm form) const {
    return scanBusy[static_cast<int>(form)].load();
}

void RequestBoard::DropScan(ScanForm form) {
    scanFlags[static_cast<int>(form)].store(false);
}

void RequestBoard::ClearScanBusy(ScanForm form) {
    scanBusy[static_cast<int>(form)].store(false);
}

void RequestBoard::CountSensEdit(int g) {
    sensEdits[g].fetch_add(1);
}

unsigned RequestBoard::SensEdits(int g) const {
    return sensEdits[g].load();
}

unsigned RequestBoard::SensEditsSent(int g) const {
    return sensEditsSent[g].load();
}

void RequestBoard::MarkSensSent(int g, unsigned edits) {
    std::lock_guard<std::mutex> guard(mutex);
    if (edits > sensEditsSent[g].load()) sensEditsSent[g].store(edits);
}

void RequestBoard::CountEnableEdit() {
    enableEdits.fetch_add(1);
}

unsigned RequestBoard::EnableEdits() const {
    return enableEdits.load();
}

unsigned RequestBoard::EnableEditsSent() const {
    return enableEditsSent.load();
}

void RequestBoard::MarkEnableSent(unsigned edits) {
    std::lock_guard<std::mutex> guard(mutex);
    if (edits > enableEditsSent.load()) enableEditsSent.store(edits);
}

} // namespace core
