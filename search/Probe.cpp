// Probing bus addresses with the identification, rate by rate or address by address.
#include "search/Probe.h"

#include "link/Frame.h"
#include "link/PortMap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <utility>

using namespace buslink;

namespace search {

namespace {

constexpr int kAddressCount = 32;

// The plan's rates without repeats: two codes that give one bit rate are one rate.
std::vector<int> DistinctRates(const std::vector<int>& baudCodes) {
    std::vector<int> rates;
    for (int code : baudCodes) {
        const bool known = std::any_of(rates.begin(), rates.end(), [&](int r) {
            return BaudRateOfCode(r) == BaudRateOfCode(code);
        });
        if (!known) rates.push_back(code);
    }
    return rates;
}

// The port of one scan: which rate it is open at, and what each rate's opens gave.
class ScanLine {
public:
    ScanLine(KELDComPort& port, const PortSettings& settings, const ScanHooks& hooks,
             size_t rateCount)
        : port_(port), settings_(settings), hooks_(hooks), outcomes_(rateCount) {}

    // Opens the port at rates[index] unless it is open there already. False when it is refused.
    bool OpenAt(const std::vector<int>& rates, size_t index) {
        if (openIndex_ == index && port_.IsOpen()) return true;
        Close();
        PortSettings s = settings_;
        s.baudCode = rates[index];
        bool opened;
        {
            // A network open waits for its server as an identification waits for its reply.
            std::optional<WaitHookScope> waiting;
            if (hooks_.wait) waiting.emplace(port_, *hooks_.wait);
            opened = port_.Open(s) == 0;
        }
        givenUp_ = !opened && port_.LastOpenFailure() == OpenFailure::NoAnswer &&
                   port_.LastOpenErrno() == ECANCELED;
        std::optional<RateOutcome>& outcome = outcomes_[index];
        if (!outcome) outcome = RateOutcome{rates[index]};
        if (opened) {
            openIndex_ = index;
        } else {
            outcome->opened = false;
            outcome->failure = port_.LastOpenFailure();
            outcome->error = port_.LastOpenErrno();
        }
        Tell(opened ? PortEvent::Kind::Opened : PortEvent::Kind::Refused, rates[index]);
        return opened;
    }

    // Closes the port, also one the caller left open.
    void Close() {
        const bool wasOpen = port_.IsOpen();
        const int baudCode = port_.BaudCode();
        port_.Close();
        openIndex_ = kClosed;
        if (wasOpen) Tell(PortEvent::Kind::Closed, baudCode);
    }

    // The wait hook gave the last open up.
    bool GivenUp() const { return givenUp_; }

    std::vector<RateOutcome> Outcomes() const {
        std::vector<RateOutcome> tried;
        for (const std::optional<RateOutcome>& o : outcomes_)
            if (o) tried.push_back(*o);
        return tried;
    }

private:
    static constexpr size_t kClosed = static_cast<size_t>(-1);

    void Tell(PortEvent::Kind kind, int baudCode) const {
        if (hooks_.portEvent) hooks_.portEvent(PortEvent{kind, baudCode});
    }

    KELDComPort& port_;
    const PortSettings& settings_;
    const ScanHooks& hooks_;
    std::vector<std::optional<RateOutcome>> outcomes_;
    size_t openIndex_ = kClosed;
    bool givenUp_ = false;
};

// The scan of ScanPort and IdentifyAddress; keepOpenAtAnswer leaves the port open at the rate of
// the last probe when it answered.
ScanResult Scan(KELDComPort& port, const PortSettings& settings, const ScanPlan& plan,
                const ScanHooks& hooks, bool keepOpenAtAnswer) {
    const std::vector<int> rates = DistinctRates(plan.baudCodes);
    ScanLine line(port, settings, hooks, rates.size());
    ScanResult result;
    line.Close();
    if (rates.empty() || plan.addresses.empty()) return result;
    // A port refused from the start is not probed at all.
    result.openedAtStart = line.OpenAt(rates, 0);
    if (!result.openedAtStart) {
        result.stopped = line.GivenUp();
        result.rates = line.Outcomes();
        return result;
    }

    KELDMBDevice device(0, &port);
    std::vector<bool> answered(plan.addresses.size(), false);
    std::vector<bool> taken(plan.addresses.size(), false); // beforeProbe let a probe of it go
    std::vector<bool> refused(rates.size(), false);        // a rate taken in turn that did not open
    bool lastAnswered = false;

    // One probe; false ends the scan.
    const auto probe = [&](size_t ai, size_t ri) {
        const int address = plan.addresses[ai];
        if (hooks.beforeProbe && !hooks.beforeProbe(ProbeStep{address, rates[ri], ai, ri})) {
            result.stopped = true;
            return false;
        }
        taken[ai] = true;
        lastAnswered = false;
        if (!line.OpenAt(rates, ri)) {
            refused[ri] = true;
            return true;
        }
        std::optional<Found> found;
        {
            std::optional<WaitHookScope> waiting;
            if (hooks.wait) waiting.emplace(port, *hooks.wait);
            found = ProbeOne(device, address);
        }
        if (!found) {
            if (hooks.failed)
                hooks.failed(ProbeStep{address, rates[ri], ai, ri}, device.LastFailure());
            return true;
        }
        result.found.push_back(*found);
        answered[ai] = true;
        lastAnswered = true;
        if (hooks.answered) hooks.answered(*found);
        return true;
    };

    bool going = true;
    if (plan.order == RateOrder::EachRateInTurn) {
        for (size_t ri = 0; going && ri < rates.size(); ++ri)
            for (size_t ai = 0; going && ai < plan.addresses.size() && !refused[ri]; ++ai)
                going = probe(ai, ri);
    } else {
        for (size_t ai = 0; going && ai < plan.addresses.size(); ++ai)
            for (size_t ri = 0; going && ri < rates.size() && !answered[ai]; ++ri)
                going = probe(ai, ri);
    }

    for (size_t ai = 0; ai < plan.addresses.size(); ++ai)
        if (taken[ai] && !answered[ai]) result.unanswered.push_back(plan.addresses[ai]);
    const bool leave = (keepOpenAtAnswer && lastAnswered) ||
                       (result.stopped && hooks.handedOver && hooks.handedOver());
    if (!leave) line.Close();
    result.rates = line.Outcomes();
    return result;
}

} // namespace

std::optional<Found> ProbeOne(KELDMBDevice& device, int address) {
    std::array<uint8_t, 8> reply{};
    if (device.Identify(static_cast<uint16_t>(address), reply) != 0) return std::nullopt;
    const int type = reply[ReplyByte(3)];
    const KELDComPort* port = device.Port();
    return Found{address, type, port != nullptr ? port->BaudCode() : 0,
                 IsSupportedDeviceType(type)};
}

std::vector<int> AllAddresses() {
    std::vector<int> addresses(kAddressCount);
    for (int a = 0; a < kAddressCount; ++a)
        addresses[a] = a;
    return addresses;
}

ScanPlan SearchPlan(int storedBaudCode, std::vector<int> addresses) {
    ScanPlan plan;
    plan.addresses = std::move(addresses);
    plan.baudCodes = {kSearchBaudCode, storedBaudCode};
    plan.order = RateOrder::UntilAnswered;
    return plan;
}

PortSettings SearchPortSettings(int comNumber) {
    PortSettings settings;
    SetPortName(comNumber, settings);
    settings.number = comNumber;
    settings.baudCode = kSearchBaudCode;
    settings.parityCode = 0;
    settings.stopBitsCode = 0;
    settings.timeoutMs = kSearchTimeoutMs;
    return settings;
}

ScanResult ScanPort(KELDComPort& port, const PortSettings& settings, const ScanPlan& plan,
                    const ScanHooks& hooks) {
    return Scan(port, settings, plan, hooks, false);
}

ScanResult IdentifyAddress(KELDComPort& port, const PortSettings& settings, int address,
                           const std::vector<int>& baudCodes, const ScanHooks& hooks) {
    ScanPlan plan;
    plan.addresses = {address};
    plan.baudCodes = baudCodes;
    plan.order = RateOrder::UntilAnswered;
    return Scan(port, settings, plan, hooks, true);
}

} // namespace search
