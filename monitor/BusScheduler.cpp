// The bus scheduler: turns in order, the back-off of silent detectors, the link counters.
#include "monitor/BusScheduler.h"

#include "link/Frame.h"
#include "search/Configuration.h"

#include <algorithm>
#include <deque>

namespace monitor {

using namespace buslink;
using Clock = std::chrono::steady_clock;

unsigned long LinkQuality::Failures() const {
    unsigned long n = 0;
    for (const unsigned long f : failures)
        n += f;
    return n;
}

std::chrono::milliseconds NextRetry(std::chrono::milliseconds previous,
                                    const BusSchedulerOptions& options) {
    if (previous.count() <= 0) return std::min(options.firstRetry, options.maxRetry);
    return std::min(previous * 2, options.maxRetry);
}

struct BusScheduler::Polled {
    Polled(const BusDetector& d, KELDComPort& port)
        : device(static_cast<uint16_t>(d.address), &port), typeCode(d.typeCode) {
        reading.address = d.address;
        reading.typeCode = d.typeCode.value_or(0);
        // Until the first read the bars show nothing; the thresholds are those the connect
        // writes, which the overview never changes.
        for (ZoneReading& z : reading.zones)
            z.threshold = search::kConnectThreshold;
    }
    KELDMBDevice device;
    std::optional<int> typeCode;
    DetectorReading reading;
    std::deque<Clock::time_point> replyTimes; // within the rate window
    bool online = true;
    std::chrono::milliseconds retry{0};
    Clock::time_point due{};
    TurnService* service = nullptr; // guarded by serviceMutex
    // The last exchange got no byte at all: the detector is not there.
    bool silent = false;
};

// Gives a wait for a reply up as soon as a stop is asked for.
class BusScheduler::StopHook : public PortWaitHook {
public:
    explicit StopHook(const std::atomic<bool>& stopping) : stopping(stopping) {}
    bool WhileWaiting() override { return stopping.load(); }

private:
    const std::atomic<bool>& stopping;
};

BusScheduler::BusScheduler(core::BusLine& line, const std::vector<BusDetector>& detectors,
                           BusObserver& observer, BusSchedulerOptions options)
    : line(line), observer(observer), options(options) {
    for (const BusDetector& d : detectors)
        polled.push_back(std::make_unique<Polled>(d, line.Port()));
}

BusScheduler::~BusScheduler() {
    Stop();
}

void BusScheduler::Start() {
    if (thread.joinable()) return;
    stopping.store(false);
    running.store(true);
    started = Clock::now();
    thread = std::thread([this] { Run(); });
}

void BusScheduler::RequestStop() {
    {
        const std::lock_guard<std::mutex> guard(mutex);
        stopping.store(true);
    }
    wake.notify_all();
    line.Port().WakeWaits();
}

void BusScheduler::Stop() {
    RequestStop();
    if (thread.joinable()) thread.join();
    running.store(false);
}

void BusScheduler::SetTurnService(int address, TurnService* service) {
    const std::lock_guard<std::mutex> guard(serviceMutex);
    for (auto& d : polled)
        if (d->reading.address == address) d->service = service;
}

bool BusScheduler::PauseUntil(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex);
    return !wake.wait_until(lock, until, [this] { return stopping.load(); });
}

void BusScheduler::Run() {
    StopHook hook(stopping);
    const WaitHookScope scope(line.Port(), hook);
    Clock::time_point nextReopen{};
    while (!stopping.load()) {
        // An unplugged adapter fails every exchange at once; it is looked for again now and then,
        // so the bus comes back when it is plugged in again.
        if (line.Port().DeviceGone() && Clock::now() >= nextReopen) {
            line.ReopenIfVanished();
            nextReopen = Clock::now() + options.firstRetry;
        }
        for (auto& d : polled) {
            if (stopping.load()) break;
            if (d->due > Clock::now()) continue;
            const bool answered = Turn(*d);
            if (stopping.load()) break;
            if (answered) {
                d->retry = std::chrono::milliseconds{0};
                d->due = Clock::now();
            } else {
                d->retry = NextRetry(d->retry, options);
                d->due = Clock::now() + d->retry;
            }
            if (answered != d->online) {
                d->online = answered;
                observer.OnlineChanged(d->reading.address, answered);
            }
            Serve(*d);
        }
        rounds.fetch_add(1);
        auto until = Clock::now() + options.roundPause;
        if (!polled.empty()) {
            Clock::time_point earliest = polled.front()->due;
            for (const auto& d : polled)
                earliest = std::min(earliest, d->due);
            until = std::max(until, earliest);
        }
        if (!PauseUntil(until)) break;
    }
    running.store(false);
}

void BusScheduler::Count(Polled& d, int result) {
    const ExchangeFailure failure = d.device.LastFailure();
    d.silent = result != 0 &&
               (failure == ExchangeFailure::NoReply || failure == ExchangeFailure::NotOpen ||
                failure == ExchangeFailure::NotSent || failure == ExchangeFailure::PortGone);
    if (result == 0) {
        ++d.reading.link.replies;
        d.replyTimes.push_back(Clock::now());
    } else {
        ++d.reading.link.failures[static_cast<int>(failure)];
    }
}

bool BusScheduler::Identify(Polled& d) {
    std::array<uint8_t, 8> reply{};
    const int result = d.device.Identify(d.device.Address(), reply);
    Count(d, result);
    if (result != 0) return false;
    d.typeCode = reply[ReplyByte(3)];
    d.reading.typeCode = *d.typeCode;
    observer.Identified(d.reading.address, *d.typeCode);
    return true;
}

bool BusScheduler::ReadState(Polled& d) {
    std::array<uint8_t, 8> reply{};
    const int result = d.device.ReadState(d.device.Address(), reply);
    Count(d, result);
    if (result != 0) return false;
    // The same reading of the reply as the single detector's pass: another long 'E' leaves the
    // state as it was.
    const uint8_t letter = reply[0];
    if (letter == kLetterStateShort) {
        d.reading.state = 0;
    } else if (letter == kLetterStateThird) {
        d.reading.state = 2;
    } else if (letter == kLetterStateLong) {
        if (reply[1] == 0)
            d.reading.state = 0;
        else if (reply[1] == 4)
            d.reading.state = 1;
    }
    return true;
}

bool BusScheduler::ReadGroup(Polled& d, int g) {
    std::array<uint8_t, 8> reply{};
    const int result =
        d.device.ReadLevels(d.device.Address(), GroupSubCommand(kSubLevels, g), reply);
    Count(d, result);
    if (result != 0) return false;
    for (int k = 0; k < 4; ++k) {
        ZoneReading& z = d.reading.zones[4 * g + k];
        z.level = reply[2 * k];
        z.alarm = reply[2 * k + 1] != 0;
    }
    return true;
}

bool BusScheduler::Turn(Polled& d) {
    bool answered = false;
    // A detector that sends not one byte to the first request of its turn is not there: the rest
    // of the turn would only add a time-out each to the others' wait.
    if (!d.typeCode) {
        answered = Identify(d);
        if (!answered) return false;
    }
    d.reading.stateRead = ReadState(d);
    answered = answered || d.reading.stateRead;
    if (!answered && d.silent) return false;
    for (int g = 0; g < 3 && !stopping.load(); ++g) {
        d.reading.groupRead[g] = ReadGroup(d, g);
        answered = answered || d.reading.groupRead[g];
    }
    // A turn cut short by a stop is not handed on half read.
    if (!answered || stopping.load()) return answered;

    const Clock::time_point now = Clock::now();
    while (!d.replyTimes.empty() && now - d.replyTimes.front() > options.rateWindow)
        d.replyTimes.pop_front();
    const double window =
        std::chrono::duration<double>(std::min<Clock::duration>(now - started, options.rateWindow))
            .count();
    d.reading.link.repliesPerSecond =
        window > 0 ? static_cast<double>(d.replyTimes.size()) / window : 0;
    d.reading.at = std::chrono::system_clock::now();
    observer.Reading(d.reading);
    return true;
}

void BusScheduler::Serve(Polled& d) {
    const std::lock_guard<std::mutex> guard(serviceMutex);
    if (d.service == nullptr || stopping.load()) return;
    DetectorTurn turn{d.reading.address, d.online, d.device, line, stopping};
    d.service->Serve(turn);
}

} // namespace monitor
