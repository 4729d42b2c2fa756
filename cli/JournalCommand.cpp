// The journal command, and the journal the repeated readings record into.
#include "cli/Commands.h"

#include "core/Locations.h"
#include "core/Settings.h"
#include "journal/Export.h"
#include "journal/Journal.h"
#include "link/PortMap.h"

#include <cstdio>
#include <ctime>

namespace cli {

// Prints stored journal events, and settles which journal file is meant. JournalPath prefers the
// file named in the options and otherwise derives a default from the located settings folder.
// CommandJournal opens that file, turns the options into one filter, runs a single query and
// writes the result as JSON, CSV or text. The helpers LocalText and TextLine serve the text form
// only.
std::filesystem::path JournalPath(const Options& options) {
    // An empty name counts as none given and falls through to the default.
    if (options.journal && !options.journal->empty()) return *options.journal;
    const std::optional<core::FileLocations> where =
        core::LocateFiles(core::CurrentDirectory(), core::ProgramFolder(), buslink::ConfigFolder());
    if (!where) return journal::DefaultPath(false, {});
    return journal::DefaultPath(where->portable, where->settingsFolder);
}

namespace {

std::string LocalText(int64_t ms) {
    // The time is in milliseconds: 1500 splits into second 1 for the calendar fields and .500 for
    // the fraction.
    const auto t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::string TextLine(const journal::Event& e) {
    char head[96];
    // The temporary strings behind c_str() live until this whole call ends, so their pointers are
    // valid while the text is formatted.
    std::snprintf(head, sizeof head, "%6lld  %s  %-10s %s:%d  ", static_cast<long long>(e.id),
                  LocalText(e.timeMs).c_str(), std::string(journal::KindName(e.kind)).c_str(),
                  e.port.c_str(), e.logic);
    std::string line = head;
    // Only events that carry alarm data get this part; an alarm without an end time is shown as
    // "still on".
    if (e.alarm) {
        const journal::AlarmInfo& a = *e.alarm;
        line += "zone " + std::to_string(a.zone) + ", threshold " + std::to_string(a.threshold) +
                ", peak " + std::to_string(a.peak) + ", end " +
                (a.endMs ? LocalText(*a.endMs) : std::string("still on")) + "  ";
    }
    return line + e.details;
}

} // namespace

int CommandJournal(const Options& options, const Output& out) {
    const std::filesystem::path file = JournalPath(options);
    std::error_code ec;
    // With the error code argument exists does not throw, so a path that cannot be examined is
    // reported just like a missing file.
    if (!std::filesystem::exists(file, ec))
        return out.Error(kFileError, "file", "no journal at " + file.string());
    journal::Journal j;
    journal::OpenOptions open;
    open.checkOnOpen = false;
    j.Open(file, open);
    if (!j.IsOpen())
        return out.Error(kFileError, "file", "cannot read the journal " + file.string());

    journal::Filter filter;
    // The bounds are parsed as UTC, while the text listing shows local time, so the two can differ
    // by the zone's offset.
    if (options.since) filter.sinceMs = journal::ParseUtc(*options.since);
    if (options.until) filter.untilMs = journal::ParseUtc(*options.until);
    if (options.detector) {
        const auto detector = ParseDetector(*options.detector);
        filter.port = detector->first;
        filter.logic = detector->second;
    }
    for (const std::string& k : options.kinds)
        filter.kinds.push_back(*journal::KindFromName(k));
    const std::vector<journal::Event> events = j.Query(filter);

    // JSON is tested first and returns, so it wins when CSV is asked for as well.
    if (options.json) {
        cli::Json list = cli::Json::array();
        for (const journal::Event& e : events) {
            // Alarms need a second lookup by event id for their level samples; the other kinds are
            // exported without them.
            if (e.kind == journal::Kind::Alarm) {
                const std::vector<journal::LevelSample> levels = j.AlarmLevels(e.id);
                list.push_back(journal::EventJson(e, &levels));
            } else {
                list.push_back(journal::EventJson(e));
            }
        }
        cli::Json result = cli::Json::object();
        result["command"] = "journal";
        result["file"] = file.string();
        result["events"] = list;
        out.Object(result);
        return kOk;
    }
    if (options.csv) {
        // The header is printed even when no event matches, so an empty result is still one line
        // of CSV.
        std::puts(journal::CsvHeader().c_str());
        for (const journal::Event& e : events)
            std::puts(journal::CsvRow(e).c_str());
        return kOk;
    }
    for (const journal::Event& e : events)
        out.Text(TextLine(e));
    // Finding nothing is not an error: the text form says so, the JSON form has an empty list, and
    // the exit code is kOk either way.
    if (events.empty()) out.Text("no events");
    return kOk;
}

} // namespace cli
