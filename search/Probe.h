// Probing the bus addresses of a serial port with the identification, at one bit rate or several.
#pragma once

#include "link/Dev.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace search {

// The window's searches open a port at 1200 bit/s with a 600 ms time-out, no parity and one stop
// bit.
constexpr int kSearchBaudCode = 0;
constexpr int kSearchTimeoutMs = 600;

// Every address a detector can have: 0..31.
std::vector<int> AllAddresses();

// A device that gave a valid answer to the identification.
struct Found {
    int address = 0;
    int typeCode = 0;       // reply byte 3
    int baudCode = 0;       // the rate it answered at
    bool supported = false; // one of the models the tool serves
    int BitRate() const { return buslink::BaudRateOfCode(baudCode); }
};

// Who is at this address: one identification through device's port as it is (open, at its rate,
// with its hook), nothing opened or closed. The answer, or nothing when no valid one came.
// baudCode is the port's rate. Every search and scan of the tool asks through this.
std::optional<Found> ProbeOne(buslink::KELDMBDevice& device, int address);

// How the port fared at one bit rate of a scan.
struct RateOutcome {
    int baudCode = 0;
    bool opened = true; // every open at this rate succeeded
    // Why the last refused open was refused.
    buslink::OpenFailure failure = buslink::OpenFailure::None;
    int error = 0; // the errno of that refusal, 0 when there was none
};

enum class RateOrder {
    // Every address at the first rate, then every address at the next: a bus whose detectors
    // run at different rates (the companion's scan at several rates).
    EachRateInTurn,
    // Each address at the first rate, and at the next rates only while it has not answered:
    // detectors that normally run at the first rate and may have been moved to another.
    UntilAnswered,
};

struct ScanPlan {
    std::vector<int> addresses = AllAddresses(); // probed in this order
    // The rates in the order they are tried. A rate given twice, or two codes of one bit rate,
    // is tried once.
    std::vector<int> baudCodes{kSearchBaudCode};
    RateOrder order = RateOrder::EachRateInTurn;
};

// The window's searches: 1200 bit/s first, then the stored speed for an address that did not
// answer there (nothing more when the stored speed is 1200 bit/s too).
ScanPlan SearchPlan(int storedBaudCode, std::vector<int> addresses = AllAddresses());

// The settings the window's searches open a port with: its name through the port map, 1200 bit/s,
// the search time-out, no parity, one stop bit.
buslink::PortSettings SearchPortSettings(int comNumber);

// The identification about to be made.
struct ProbeStep {
    int address = 0;
    int baudCode = 0;
    size_t addressIndex = 0; // of the address in the plan's list
    size_t rateIndex = 0;    // of the rate among the plan's distinct rates
};

// What the port did: for a bus trace, or a window that says what it is doing.
struct PortEvent {
    enum class Kind { Opened, Refused, Closed };
    Kind kind = Kind::Opened;
    int baudCode = 0; // the rate it was opened (or refused) at, or had until it was closed
};

struct ScanHooks {
    // Put on the port while an identification waits for its reply and while an open waits (a
    // network port's server), and only then; the port's own hook is back afterwards. A window
    // processes its input here; a hook that gives a wait up makes that probe count as unanswered,
    // and an open it gives up counts as refused (the first one ends the scan as stopped).
    buslink::PortWaitHook* wait = nullptr;
    // Before each identification, also before the port is opened at a new rate for it (the first
    // open, at the plan's first rate, comes before the first call). False ends the scan there:
    // nothing more is opened or probed (Stop, Back, a closing window).
    std::function<bool(const ProbeStep&)> beforeProbe;
    // Asked when beforeProbe has ended the scan: true leaves the port as it is instead of closing
    // it, for a caller whose input processing has handed the port to someone else meanwhile (Back
    // closed it, and a manual search may have opened it again for its own connect).
    std::function<bool()> handedOver;
    // Each answer, right when it came, with the port still open at its rate (the caller may
    // make exchanges of its own there).
    std::function<void(const Found&)> answered;
    // Each probe that got no valid answer, with why (no reply, a garbled one, ...).
    std::function<void(const ProbeStep&, buslink::ExchangeFailure)> failed;
    // Each open of the port, refused or not, and each close of an open port.
    std::function<void(const PortEvent&)> portEvent;
};

struct ScanResult {
    std::vector<Found> found;       // in the order they answered
    std::vector<RateOutcome> rates; // each rate the port was opened at or refused, in plan order
    // The addresses beforeProbe let a probe of go that answered at none of their rates, in plan
    // order; also one whose probe was given up by the wait hook, or could not be made because the
    // port would not open again at its rate.
    std::vector<int> unanswered;
    bool stopped = false;       // beforeProbe ended the scan, or the wait hook the first open
    bool openedAtStart = false; // the first open succeeded
    // The port opened at the first rate. When it did not, nothing was probed.
    bool Opened() const { return openedAtStart; }
};

// Identifies the plan's addresses on the port that settings name (name, number, parity, stop
// bits, time-out, write gap; the rate comes from the plan). Each address is asked once per rate,
// never twice at one rate. The port is opened at the plan's first rate before anything else; a
// port refused there is not probed at all (and beforeProbe is not asked). A later open refused (a
// change of rate) makes the probes meant for that rate unanswered, and the scan goes on. The port
// is closed before the first open and after the scan (unless handedOver says otherwise).
ScanResult ScanPort(buslink::KELDComPort& port, const buslink::PortSettings& settings,
                    const ScanPlan& plan, const ScanHooks& hooks = {});

// One address at the rates in turn until it answers (the manual search, a take-over). On an
// answer the port stays open at the rate it answered at, for the connect that follows; otherwise
// it is closed.
ScanResult IdentifyAddress(buslink::KELDComPort& port, const buslink::PortSettings& settings,
                           int address, const std::vector<int>& baudCodes,
                           const ScanHooks& hooks = {});

} // namespace search
