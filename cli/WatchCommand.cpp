// vemra-cli watch: every detector of one bus polled in turn by the bus scheduler, a line or a JSON
// object per reading.
#include "cli/Commands.h"
#include "cli/Describe.h"
#include "core/BusLine.h"
#include "monitor/BusScheduler.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace cli {

using namespace buslink;

namespace {

// "2027-01-03T04:41:05.123Z"
std::string UtcText(std::chrono::system_clock::time_point at) {
    // Whole milliseconds are split into seconds for gmtime_r and a remainder for the fraction:
    // 5123 ms becomes second 5 and ".123".
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char withMs[48];
    // strftime has no field for milliseconds, so they are appended here. The zero padding matters:
    // 7 ms must read ".007", not ".7".
    std::snprintf(withMs, sizeof withMs, "%s.%03dZ", text, static_cast<int>(ms % 1000));
    return withMs;
}

// Both callers check stateRead first, so a state that was not read never shows up as "normal"
// through the default branch.
const char* StateWord(uint8_t state) {
    switch (state) {
    case 1:
        return "alarm";
    case 2:
        return "third";
    default:
        return "normal";
    }
}

// Prints what the scheduler reports, from its thread, and tells the command when the wanted
// number of readings is out.
class WatchPrinter : public monitor::BusObserver {
public:
    // Keeps a reference to the session, which must outlive the printer. A count of 0 means no
    // limit.
    WatchPrinter(Session& s, int count) : s(s), count(count) {}

    void Identified(int, int) override {}

    // Runs on the scheduler's thread while the command's thread sits in WaitUntilDone. The mutex
    // is held across the whole output, so a reading and an online change cannot mix their text.
    void Reading(const monitor::DetectorReading& r) override {
        const std::lock_guard<std::mutex> guard(mutex);
        // Readings that still arrive between the last wanted one and the scheduler's stop are
        // dropped, so the output holds exactly count readings.
        if (done) return;
        if (s.out.Json())
            s.out.Object(ReadingJson(r));
        else
            s.out.Text(ReadingText(r));
        // Output to a pipe or file is buffered in blocks; without the flush a script would get the
        // readings late and in bursts.
        std::fflush(stdout);
        // With count 3 the third reading raises printed to 3 and ends the watch. With count 0 the
        // first test fails, printed stays 0 and done is never set.
        if (count > 0 && ++printed >= count) {
            done = true;
            finished.notify_all();
        }
    }

    // Online changes are printed but not counted, so a watch for three readings may put out more
    // than three lines.
    void OnlineChanged(int address, bool online) override {
        const std::lock_guard<std::mutex> guard(mutex);
        if (done) return;
        const std::string time = UtcText(std::chrono::system_clock::now());
        if (s.out.Json()) {
            cli::Json event = cli::Json::object();
            event["command"] = "watch";
            event["event"] = online ? "online" : "offline";
            event["address"] = address;
            event["time"] = time;
            event["port"] = s.Label();
            s.out.Object(event);
        } else {
            s.out.Text(time + "  " + s.Label() + "  " + Pad(address) +
                       (online ? "  answers again" : "  no link: retried at growing intervals"));
        }
        std::fflush(stdout);
    }

    void WaitUntilDone() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a wake-up without cause and a last reading that came before the
        // wait began. Without a count the wait does not return, and the watch runs until a signal
        // ends the process.
        finished.wait(lock, [this] { return done; });
    }

private:
    static std::string Pad(int address) {
        char text[8];
        std::snprintf(text, sizeof text, "%2d", address);
        return text;
    }

    std::string ReadingText(const monitor::DetectorReading& r) const {
        std::string line = UtcText(r.at) + "  " + s.Label() + "  " + Pad(r.address) + "  " +
                           (r.stateRead ? StateWord(r.state) : "state ?") + "  levels";
        std::string alarms;
        for (int z = 0; z < monitor::kBusZones; ++z) {
            // Levels are read in groups of four, so one flag covers four zones: z = 8, zone 9,
            // belongs to group 2.
            const bool read = r.groupRead[z / 4];
            // An unread level still takes its place in the line, so the columns after it keep
            // their zones.
            line += read ? " " + std::to_string(r.zones[z].level) : " --";
            if (read && r.zones[z].alarm)
                alarms += (alarms.empty() ? "" : ",") + std::to_string(z + 1);
        }
        if (!alarms.empty()) line += "  alarm " + alarms;
        char rate[32];
        std::snprintf(rate, sizeof rate, "  %.1f replies/s", r.link.repliesPerSecond);
        line += rate;
        std::string kinds;
        // Kinds are listed from index 1 on and only when they occurred; the JSON form below lists
        // them with zero counts too.
        for (int k = 1; k < monitor::kFailureKinds; ++k)
            if (r.link.failures[k] > 0)
                kinds += (kinds.empty() ? "" : ", ") +
                         std::string(ExchangeFailureName(static_cast<ExchangeFailure>(k))) + " " +
                         std::to_string(r.link.failures[k]);
        line += ", " + std::to_string(r.link.Failures()) + " failed";
        if (!kinds.empty()) line += " (" + kinds + ")";
        return line;
    }

    // Starts from the object DeviceJson builds for the detector and adds the reading to it. Values
    // not read become null, so levels has kBusZones entries whatever failed and the index still
    // gives the zone.
    cli::Json ReadingJson(const monitor::DetectorReading& r) const {
        cli::Json o = DeviceJson(s.texts, r.address, r.typeCode);
        o["command"] = "watch";
        o["time"] = UtcText(r.at);
        o["port"] = s.Label();
        o["state"] = r.stateRead ? cli::Json(StateWord(r.state)) : cli::Json();
        cli::Json levels = cli::Json::array();
        cli::Json thresholds = cli::Json::array();
        cli::Json alarms = cli::Json::array();
        for (int z = 0; z < monitor::kBusZones; ++z) {
            const bool read = r.groupRead[z / 4];
            levels.push_back(read ? cli::Json(r.zones[z].level) : cli::Json());
            // groupRead governs levels and alarms only; the threshold goes out as the reading
            // holds it.
            thresholds.push_back(r.zones[z].threshold);
            if (read && r.zones[z].alarm) alarms.push_back(z + 1);
        }
        o["levels"] = levels;
        o["alarmZones"] = alarms;
        o["thresholds"] = thresholds;
        cli::Json link = cli::Json::object();
        // Whole numbers only, like every number the companion prints as JSON.
        link["repliesPerSecond"] = std::lround(r.link.repliesPerSecond);
        link["replies"] = r.link.replies;
        cli::Json failures = cli::Json::object();
        for (int k = 1; k < monitor::kFailureKinds; ++k)
            failures[ExchangeFailureName(static_cast<ExchangeFailure>(k))] = r.link.failures[k];
        link["failures"] = failures;
        o["link"] = link;
        return o;
    }

    Session& s;
    const int count;
    int printed = 0;
    bool done = false;
    // Guards printed and done, and keeps the output of the callbacks apart.
    std::mutex mutex;
    std::condition_variable finished;
};

} // namespace

int CommandWatch(Session& s) {
    const int baudCode = s.options.baudCode;
    std::vector<monitor::BusDetector> detectors;
    if (s.options.allAddresses) {
        // The scan identifies every detector already; the scheduler need not ask again.
        const search::ScanResult scan =
            ScanAtRates(s, {BaudRateOfCode(baudCode)}, [](const search::Found&) {});
        // A rate whose port did not open is reported as a port error before the found list is
        // looked at; otherwise it would pass for a bus without detectors.
        for (const search::RateOutcome& r : scan.rates)
            if (!r.opened) return s.PortError(r.failure, r.error);
        for (const search::Found& d : scan.found)
            if (d.supported) detectors.push_back({d.address, d.typeCode});
        if (detectors.empty())
            return s.out.Error(kNoReply, "no-reply",
                               "no supported detector answered on " + s.Label());
        std::string list;
        for (const monitor::BusDetector& d : detectors)
            list += (list.empty() ? "" : ", ") + std::to_string(d.address);
        s.out.Message("watching " + std::to_string(detectors.size()) + " detectors on " +
                      s.Label() + ": " + list);
    } else {
        // Addresses given by the user come without a type code, unlike those from the scan.
        for (int a : s.options.addresses)
            detectors.push_back({a, std::nullopt});
    }

    // The watch polls through a line of its own. Settings and observer are put in place before
    // Open, which takes the settings as they are at that moment.
    core::BusLine line;
    line.Settings() = s.Settings();
    line.Settings().baudCode = baudCode;
    line.Port().SetObserver(s.TraceObserver());
    const bool opened = line.Open() == 0;
    // The trace notes the attempt before the error return, so a refused open is recorded as well.
    s.TraceOpen(baudCode, opened);
    if (!opened) return s.PortError(line.Port().LastOpenFailure(), line.Port().LastOpenErrno());

    WatchPrinter printer(s, s.options.count.value_or(0));
    // Declared after line and printer, so it is destroyed before the two objects it was given.
    monitor::BusScheduler scheduler(line, detectors, printer);
    scheduler.Start();
    printer.WaitUntilDone();
    // WaitUntilDone has released the printer's mutex by now, so a callback under way can finish.
    // The scheduler stops before the port it polls is closed.
    scheduler.Stop();
    line.Close();
    s.TraceClose();
    return kOk;
}

} // namespace cli
