// The duplicate check's extra reads and the search of several ports on threads of their own.
#include "search/BusSearch.h"

#include "link/Frame.h"

#include <algorithm>
#include <optional>

using namespace buslink;

namespace search {

// Searches several ports at once, one thread each, and notes the addresses where more than one
// device may be answering. Every worker has its own port object and result slot; the stop flag,
// the round counter and the finished count are shared. ScanPort drives a worker through hooks that
// pace the probes, report progress and feed a DuplicateCheck local to that worker. The check
// gathers garbled and clean marks during the scan, and Suspects weighs them once it is over.
bool IsGarbled(ExchangeFailure failure) {
    return failure == ExchangeFailure::BadChecksum || failure == ExchangeFailure::WrongLetter;
}

// The key is the pair, so one address seen at two baud codes has two entries.
DuplicateCheck::Address& DuplicateCheck::Of(int address, int baudCode) {
    for (Address& a : addresses)
        if (a.address == address && a.baudCode == baudCode) return a;
    addresses.push_back(Address{address, baudCode});
    return addresses.back();
}

void DuplicateCheck::Answered(KELDComPort& port, const Found& found, PortWaitHook* wait) {
    // A device the tool does not serve need not know the level reads; asking would cost a
    // time-out each.
    if (!enabled || !found.supported) return;
    Address& a = Of(found.address, found.baudCode);
    const auto start = std::chrono::steady_clock::now();
    std::optional<WaitHookScope> waiting;
    if (wait) waiting.emplace(port, *wait);
    KELDMBDevice device(static_cast<uint16_t>(found.address), &port);
    bool allValid = true;
    for (int g = 0; g < kDuplicateCheckReads; ++g) {
        std::array<uint8_t, 8> reply{};
        // Counted before the read, so failed reads are included.
        ++extraReads;
        if (device.ReadLevels(device.Address(), GroupSubCommand(kSubLevels, g), reply) == 0)
            continue;
        allValid = false;
        if (IsGarbled(device.LastFailure())) {
            a.garbled = true;
        } else {
            break; // silence: the other reads would only wait the same time-out
        }
    }
    // The garbled mark is never taken back: an address garbled earlier by Failed stays unclean
    // even if all reads here succeed.
    a.clean = allValid && !a.garbled;
    extraTime += std::chrono::steady_clock::now() - start;
}

void DuplicateCheck::Failed(int address, int baudCode, ExchangeFailure failure) {
    if (enabled && IsGarbled(failure)) Of(address, baudCode).garbled = true;
}

std::vector<int> DuplicateCheck::Suspects() const {
    std::vector<int> out;
    for (const Address& a : addresses) {
        if (!a.garbled) continue;
        // Garbling counts only if another address on the same port read cleanly, which shows that
        // the line itself works. With 3 garbled and 7 clean the result is 3; with both garbled it
        // is empty.
        const bool othersClean =
            std::any_of(addresses.begin(), addresses.end(),
                        [&](const Address& b) { return b.address != a.address && b.clean; });
        if (othersClean) out.push_back(a.address);
    }
    std::sort(out.begin(), out.end());
    // An address garbled at two baud codes is listed twice, and unique drops only neighbours,
    // hence the sort first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Gives a worker's wait up once the search is stopped.
class ParallelSearch::StopHook : public PortWaitHook {
public:
    explicit StopHook(const std::atomic<bool>& stopping) : stopping(stopping) {}
    bool WhileWaiting() override { return stopping.load(); }

private:
    const std::atomic<bool>& stopping;
};

ParallelSearch::ParallelSearch(std::vector<PortSettings> ports, ScanPlan plan, bool duplicateCheck,
                               Progress progress, bool lockstep)
    : ports(std::move(ports)), plan(std::move(plan)), duplicateCheck(duplicateCheck),
      progress(std::move(progress)), hook(std::make_unique<StopHook>(stopping)),
      lockstep(lockstep) {
    for (size_t i = 0; i < this->ports.size(); ++i)
        portObjects.push_back(std::make_unique<KELDComPort>());
    // Sized once, before any thread starts, because workers keep references to their slots.
    results.resize(this->ports.size());
}

ParallelSearch::~ParallelSearch() {
    // Stop must come first: a lockstep worker waiting for a round would otherwise keep Join
    // waiting forever.
    Stop();
    Join();
}

void ParallelSearch::Start() {
    // Join leaves the threads in the list, so a search that has run is not started again.
    if (!workers.empty()) return;
    for (size_t i = 0; i < ports.size(); ++i)
        workers.emplace_back([this, i] { Work(i); });
}

void ParallelSearch::Stop() {
    {
        // Setting the flag under the mutex keeps it from changing between a worker's check and its
        // sleep, which would lose the wake-up.
        const std::lock_guard<std::mutex> guard(roundMutex);
        stopping.store(true);
    }
    roundChanged.notify_all();
    for (auto& port : portObjects)
        port->WakeWaits();
}

void ParallelSearch::NextRound() {
    {
        const std::lock_guard<std::mutex> guard(roundMutex);
        ++round;
    }
    roundChanged.notify_all();
}

bool ParallelSearch::AwaitRound() {
    if (!lockstep) return !stopping.load();
    std::unique_lock<std::mutex> lock(roundMutex);
    // Only a round begun after this point releases the worker: entering at round 4, it waits until
    // the count moves on to 5.
    const unsigned long seen = round;
    roundChanged.wait(lock, [&] { return stopping.load() || round != seen; });
    return !stopping.load();
}

void ParallelSearch::Join() {
    for (std::thread& t : workers)
        if (t.joinable()) t.join();
}

void ParallelSearch::Work(size_t index) {
    KELDComPort& port = *portObjects[index];
    PortSearchResult& result = results[index];
    result.settings = ports[index];
    DuplicateCheck check(duplicateCheck);
    ScanHooks hooks;
    hooks.wait = hook.get();
    hooks.beforeProbe = [&](const ProbeStep& step) {
        if (!AwaitRound()) return false;
        if (progress.probed) progress.probed(index, step);
        return true;
    };
    hooks.answered = [&](const Found& found) {
        if (progress.answered) progress.answered(index, found);
        // In lockstep the extra reads of one device take a single round together; after a stop
        // they are skipped.
        if (check.Enabled() && found.supported && AwaitRound())
            check.Answered(port, found, hook.get());
    };
    hooks.failed = [&](const ProbeStep& step, ExchangeFailure failure) {
        check.Failed(step.address, step.baudCode, failure);
    };
    result.scan = ScanPort(port, ports[index], plan, hooks);
    if (!result.scan.Opened()) {
        result.openFailure = port.LastOpenFailure();
        result.openErrno = port.LastOpenErrno();
    }
    result.suspects = check.Suspects();
    result.extraReads = check.ExtraReads();
    result.extraTime = check.ExtraTime();
    // Comes last, so whoever sees the count reach the number of ports finds every slot filled.
    finished.fetch_add(1);
}

// Ordered by port, then as each scan found them; an address present on two ports stays as two
// entries, told apart by the index.
std::vector<std::pair<size_t, Found>> MergedFinds(const std::vector<PortSearchResult>& results) {
    std::vector<std::pair<size_t, Found>> out;
    for (size_t i = 0; i < results.size(); ++i)
        for (const Found& f : results[i].scan.found)
            out.emplace_back(i, f);
    return out;
}

} // namespace search
