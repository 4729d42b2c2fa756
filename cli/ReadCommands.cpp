// The reading commands: ports, scan, identify, state, levels and config.
#include "cli/Commands.h"

#include "cli/Describe.h"
#include "core/Language.h"
#include "core/Locations.h"
#include "framework/TextFile.h"
#include "journal/Recorder.h"
#include "link/Frame.h"
#include "link/PortMap.h"
#include "search/Configuration.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace buslink;

using namespace framework;

namespace cli {

namespace {

// Replaces the text table with the lines of the file at path. The new table keeps the size of the
// old one, so text numbers stay in range: a short file leaves empty strings at the end and surplus
// lines are ignored. When the file cannot be loaded, texts is left untouched and false comes back.
bool LoadLanguageFile(core::TextTable& texts, const std::string& path) {
    TStringList lines;
    if (!lines.LoadFromFile(path)) return false;
    std::vector<std::string> table(texts.LangText().size());
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = i < lines.Lines().size() ? lines.Lines()[i] : std::string();
    texts.SetLines(std::move(table));
    return true;
}

// All three integers are passed on whatever the format uses, because printf ignores surplus
// arguments. The format may hold at most three conversions, each for an int, and snprintf cuts the
// result at 127 characters. Format("zone %2d  level %3d", 3, 45) gives "zone  3  level  45".
std::string Format(const char* format, int a, int b = 0, int c = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

} // namespace

// The first candidate folder with a loadable file wins and ends the search. If none has one, the
// table keeps the texts it already had and nothing is reported, so callers must cope with missing
// names.
void LoadModelNames(core::TextTable& texts) {
    char cwd[4096];
    const std::string current = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    for (const std::string& folder : core::RuntimeFolderCandidates(current, core::ProgramFolder()))
        if (LoadLanguageFile(texts, folder + "/Lang/eng.txt")) return;
}

// Leading blanks are dropped. A name that is empty or all blanks becomes "(no name)", so a printed
// line does not end in nothing.
std::string ModelText(const core::TextTable& texts, int type) {
    const std::string name = texts.modelName(type);
    const size_t start = name.find_first_not_of(' ');
    return start == std::string::npos ? std::string("(no name)") : name.substr(start);
}

// The fields that scan and identify have in common; each caller adds its own to the returned
// object, such as the rate or the port.
cli::Json DeviceJson(const core::TextTable& texts, int address, int type) {
    cli::Json d = cli::Json::object();
    d["address"] = address;
    d["type"] = type;
    d["model"] = ModelText(texts, type);
    d["supported"] = IsSupportedDeviceType(type);
    return d;
}

void PauseMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Zero means success. The exchange runs at most twice with 10 ms between, and the second result is
// returned whatever the first one was, so the callable must be fit to run again.
int WithRetry(const std::function<int()>& exchange) {
    int result = exchange();
    if (result != 0) {
        PauseMs(10);
        result = exchange();
    }
    return result;
}

// The progress line is redrawn in place with carriage returns, which only works on a terminal and
// would mix with trace or JSON output.
bool ProgressWanted(const Session& s) {
    return !s.out.Json() && !s.options.trace && isatty(STDERR_FILENO);
}

int CommandPorts(const Output& out) {
    cli::Json list = cli::Json::array();
    int shown = 0;
    // An empty status is the sign of a usable port: the text line then carries no remark, and the
    // JSON gets usable true with status "ok".
    const auto show = [&](const PortInfo& p, const std::string& status) {
        std::string line = Format("COM%-3d ", p.number) + p.device;
        if (!p.byId.empty()) line += "  " + p.byId;
        if (!status.empty()) line += "  (" + status + ")";
        out.Text(line);
        cli::Json entry = cli::Json::object();
        entry["com"] = p.number;
        entry["device"] = p.device;
        entry["byId"] = p.byId;
        entry["usable"] = status.empty();
        entry["status"] = status.empty() ? "ok" : status;
        list.push_back(entry);
        ++shown;
    };
    for (const PortInfo& p : ListPorts())
        show(p, OpenFailureText(ProbePortDevice(p.device)));
    // These map entries are known not to be serial ports, so they get a fixed failure text and are
    // not probed.
    for (const PortInfo& p : ListNonSerialMapEntries())
        show(p, OpenFailureText(OpenFailure::NotSerialPort));
    // Having no ports is a valid answer, not a failure: the JSON list is simply empty and the exit
    // code stays kOk.
    if (shown == 0) out.Text("no serial ports");
    cli::Json result = cli::Json::object();
    result["command"] = "ports";
    result["ports"] = list;
    out.Object(result);
    return kOk;
}

search::ScanResult ScanAtRates(Session& s, const std::vector<int>& rates,
                               const std::function<void(const search::Found&)>& answered,
                               search::DuplicateCheck* check) {
    search::ScanPlan plan;
    // Only the rates handed in may be scanned, so any codes the plan starts with are dropped
    // first.
    plan.baudCodes.clear();
    for (int rate : rates)
        plan.baudCodes.push_back(BaudCodeOfRate(rate));
    plan.order = search::RateOrder::EachRateInTurn;

    const bool progress = ProgressWanted(s);
    // Shared by two hooks: portEvent sets it when the port is refused, and beforeProbe reads it to
    // turn down every later probe. The hooks hold references to this function's locals, so they
    // must not be used after it returns.
    bool refused = false;
    search::ScanHooks hooks;
    // Like every command, the scan gives up at a port that does not open.
    hooks.beforeProbe = [&](const search::ProbeStep& step) {
        if (refused) return false;
        if (progress) {
            // The address in a step counts from 0, while the display counts from 1: address 0
            // shows as 1 of 32 and address 31 as 32 of 32.
            std::fprintf(stderr, "\r%s at %d bit/s: address %2d of 32", s.Label().c_str(),
                         BaudRateOfCode(step.baudCode), step.address + 1);
            std::fflush(stderr);
        }
        return true;
    };
    hooks.answered = [&](const search::Found& d) {
        // Returns to the first column and erases the progress line, so that the device line
        // printed by the callback does not land on top of its remains.
        if (progress) std::fputs("\r\033[K", stderr);
        answered(d);
        if (check) check->Answered(s.port, d);
    };
    hooks.failed = [&](const search::ProbeStep& step, ExchangeFailure failure) {
        if (check) check->Failed(step.address, step.baudCode, failure);
    };
    hooks.portEvent = [&](const search::PortEvent& e) {
        if (e.kind == search::PortEvent::Kind::Closed) {
            s.TraceClose();
            return;
        }
        // Once set, the flag stays set, even if a later event reports an opened port. Opened and
        // refused events are both traced, told apart by the last argument.
        refused = refused || e.kind == search::PortEvent::Kind::Refused;
        s.TraceOpen(e.baudCode, e.kind == search::PortEvent::Kind::Opened);
    };
    search::ScanResult result = search::ScanPort(s.port, s.Settings(), plan, hooks);
    if (progress) std::fputs("\r\033[K", stderr);
    return result;
}

int CommandScan(Session& s) {
    if (s.options.allPorts) return CommandScanAllPorts(s);
    // One rate unless --speed named several; the devices found at each are listed with it.
    std::vector<int> rates = s.options.scanRates;
    // True even when --speed names a single rate, so the device lines then show the rate. Without
    // --speed the list is filled with the port's own rate and is therefore never empty below.
    const bool multiRate = !rates.empty();
    if (!multiRate) rates = {BaudRateOfCode(s.options.baudCode)};

    search::DuplicateCheck check(s.options.duplicateCheck);
    // Device lines are printed from the callback while the scan runs, so they can appear before a
    // port error or the duplicate findings are reported.
    const search::ScanResult scan = ScanAtRates(
        s, rates,
        [&](const search::Found& d) {
            std::string line =
                Format("%2d  type %3d  ", d.address, d.typeCode) + ModelText(s.texts, d.typeCode);
            if (multiRate) line += Format("  at %d bit/s", d.BitRate());
            if (!d.supported) line += "  (not a supported detector)";
            s.out.Text(line);
        },
        &check);
    // The first rate whose port did not open decides the exit code, and neither the summary nor
    // the JSON result is produced.
    for (const search::RateOutcome& r : scan.rates)
        if (!r.opened) return s.PortError(r.failure, r.error);
    const std::vector<int> suspects = check.Suspects();
    for (int a : suspects)
        s.out.Text(DuplicateText(s.Label(), a));
    DuplicateNote(s, check);
    const std::vector<search::Found>& found = scan.found;

    int supported = 0;
    cli::Json devices = cli::Json::array();
    for (const search::Found& d : found) {
        // Unsupported devices still count as found and are listed; only this total leaves them
        // out.
        supported += d.supported ? 1 : 0;
        cli::Json entry = DeviceJson(s.texts, d.address, d.typeCode);
        entry["rate"] = d.BitRate();
        devices.push_back(entry);
    }
    std::string rateText;
    for (int rate : rates)
        rateText += (rateText.empty() ? "" : ", ") + std::to_string(rate);
    const int n = static_cast<int>(found.size());
    s.out.Text(std::to_string(n) + (n == 1 ? " device" : " devices") + " found on " + s.Label() +
               " at " + rateText + " bit/s, " + std::to_string(supported) +
               (supported == 1 ? " supported detector" : " supported detectors"));
    cli::Json result = cli::Json::object();
    result["command"] = "scan";
    result["port"] = s.Label();
    cli::Json rateList = cli::Json::array();
    for (int rate : rates)
        rateList.push_back(rate);
    result["rates"] = rateList;
    result["devices"] = devices;
    result["found"] = static_cast<int>(found.size());
    result["supported"] = supported;
    // The key is absent when the check is switched off, so a reader can tell "not checked" from
    // "checked, nothing suspect".
    if (check.Enabled()) result["duplicateCheck"] = DuplicateJson(check.Suspects(), check);
    // One object for a one-shot command: with nobody found, the error carries the result.
    if (found.empty()) return s.out.Error(kNoReply, "no-reply", "no device answered", result);
    s.out.Object(result);
    return kOk;
}

int CommandIdentify(Session& s) {
    if (const int opened = s.Open(s.options.baudCode); opened != kOk) return opened;
    // The address must be set by the time a command gets here; it is dereferenced without a test.
    const int a = *s.options.address;
    std::array<uint8_t, 8> buffer;
    // A single attempt, unlike the identify in StartRecording, which goes through WithRetry. A
    // device that answers with an unsupported type is still a success.
    if (s.device.Identify(static_cast<uint16_t>(a), buffer) != 0) return s.NoReply(a);
    const int type = buffer[ReplyByte(3)];
    s.out.Text(Format("type %d  ", type) + ModelText(s.texts, type) +
               (IsSupportedDeviceType(type) ? "" : "  (not a supported detector)"));
    cli::Json result = DeviceJson(s.texts, a, type);
    result["command"] = "identify";
    result["port"] = s.Label();
    s.out.Object(result);
    return kOk;
}

namespace {

// The journal a run of state or levels records into, with what the recorder needs beside the
// readings: the thresholds and sensitivities read once at the start.
struct Recording {
    // Declared before the recorder that is built on it: members are destroyed in reverse order, so
    // the recorder goes first.
    journal::Journal file;
    std::unique_ptr<journal::DetectorRecorder> recorder;
    // One entry per zone. Both arrays stay zero for state, as StartRecording fills them only for
    // levels.
    std::array<uint8_t, 12> threshold{};
    std::array<uint8_t, 12> sensitivity{};
};

// "COM3" for --port 3; a device path stays as given.
std::string JournalPort(const Session& s) {
    // The port option must be set. "3" becomes "COM3", while a value starting with a slash, such
    // as "/dev/ttyUSB0", is returned unchanged.
    const std::string& port = *s.options.port;
    return !port.empty() && port[0] == '/' ? port : "COM" + port;
}

// The time, the port and the logic number every reading carries in JSON.
void Stamp(cli::Json& result, const Session& s, int a) {
    result["time"] = journal::UtcText(journal::NowMs());
    result["port"] = JournalPort(s);
    result["logic"] = a;
}

// One reading of state or levels: prints it and returns kOk, or returns kNoReply silently.
int ReadStateOnce(Session& s, int a, Recording* rec) {
    std::array<uint8_t, 8> buffer;
    // Silent on failure because CommandRepeated decides between a lost link and a missing reply,
    // and needs the device's last failure for that.
    if (s.device.ReadState(static_cast<uint16_t>(a), buffer) != 0) return kNoReply;
    s.out.Text(StateText(std::span(buffer).first<6>()));
    cli::Json result = cli::Json::object();
    result["command"] = "state";
    result["address"] = a;
    result["state"] = StateName(std::span(buffer).first<6>());
    // The second byte is reported as a code only for the long reply; for other letters the key is
    // left out.
    if (buffer[0] == kLetterStateLong) result["code"] = buffer[1];
    Stamp(result, s, a);
    s.out.Object(result);
    if (rec) {
        // The window's rule: a long reply's code 4 is the alarm, a third-state letter state 2.
        uint8_t state = 0;
        if (buffer[0] == kLetterStateThird) state = 2;
        if (buffer[0] == kLetterStateLong && buffer[1] == 4) state = 1;
        rec->recorder->State(state);
    }
    return kOk;
}

// Reads the twelve zones as three groups of four and prints nothing until all three have answered,
// so a failure halfway leaves no partial table and no journal entry.
int ReadLevelsOnce(Session& s, int a, Recording* rec) {
    int level[12];
    bool alarm[12];
    for (int g = 0; g < 3; ++g) {
        std::array<uint8_t, 8> buffer;
        if (s.device.ReadLevels(static_cast<uint16_t>(a), GroupSubCommand(kSubLevels, g), buffer) !=
            0)
            return kNoReply;
        for (int k = 0; k < 4; ++k) {
            // Each reply holds four pairs of level and alarm byte. For g = 1 and k = 2 the pair is
            // bytes 4 and 5, stored at index 6, which is shown as zone 7.
            level[4 * g + k] = buffer[2 * k];
            alarm[4 * g + k] = buffer[2 * k + 1] != 0;
        }
    }
    cli::Json zones = cli::Json::array();
    cli::Json alarmZones = cli::Json::array();
    std::string alarmText;
    for (int z = 0; z < 12; ++z) {
        s.out.Text(Format("zone %2d  level %3d", z + 1, level[z]) + (alarm[z] ? "  alarm" : ""));
        cli::Json zone = cli::Json::object();
        zone["zone"] = z + 1;
        zone["level"] = level[z];
        zone["alarm"] = alarm[z];
        zones.push_back(zone);
        if (alarm[z]) {
            alarmZones.push_back(z + 1);
            alarmText += (alarmText.empty() ? "" : ", ") + std::to_string(z + 1);
        }
    }
    const size_t alarms = alarmZones.size();
    s.out.Text(alarms == 0   ? "no zone in alarm"
               : alarms == 1 ? "alarm in zone " + alarmText
                             : "alarm in zones " + alarmText);
    cli::Json result = cli::Json::object();
    result["command"] = "levels";
    result["address"] = a;
    result["zones"] = zones;
    result["alarmZones"] = alarmZones;
    Stamp(result, s, a);
    s.out.Object(result);
    if (rec) {
        // Hides the JSON array of the same name above. Threshold and sensitivity come from the
        // reads made at the start of the run, so a change on the detector during the run does not
        // show here.
        journal::ZoneReadings zones{};
        for (int z = 0; z < 12; ++z)
            zones[z] = {static_cast<uint8_t>(level[z]), static_cast<uint8_t>(alarm[z] ? 1 : 0),
                        rec->threshold[z], rec->sensitivity[z]};
        rec->recorder->Levels(zones);
    }
    return kOk;
}

// Opens the journal of --journal and records the connect: the detector's type, and for levels
// its thresholds and sensitivities, read once the way the tool connects.
std::unique_ptr<Recording> StartRecording(Session& s, int a) {
    auto rec = std::make_unique<Recording>();
    const std::filesystem::path file = JournalPath(s.options);
    // Set before Open so that a problem met while opening is reported too. The path is captured by
    // value because this function's local ends before the handler does; the session is captured by
    // reference and must outlive the recording.
    rec->file.SetProblemHandler([&s, file](const journal::Problem& p) {
        s.out.Message("journal " + file.string() + ": " + p.message +
                      (p.movedTo.empty() ? "" : ", moved aside to " + p.movedTo));
    });
    rec->file.Open(file);
    rec->recorder = std::make_unique<journal::DetectorRecorder>(
        rec->file, journal::DetectorId{JournalPort(s), a});
    core::KELDSENSOR record(static_cast<uint16_t>(a), &s.port);
    std::array<uint8_t, 8> buffer;
    // Stays 0 when both identify attempts fail; the connect is recorded all the same, with that
    // type.
    int type = 0;
    if (WithRetry([&] { return s.device.Identify(static_cast<uint16_t>(a), buffer); }) == 0)
        type = buffer[ReplyByte(3)];
    if (s.options.command == "levels") {
        // Fills the record zone by zone with a 10 ms pause as its callback. Only levels needs
        // these values, so state skips the extra bus traffic.
        search::ReadConfiguration(record, [] { PauseMs(10); });
        for (int z = 0; z < 12; ++z) {
            rec->threshold[z] = record.Zone(z).Threshold();
            rec->sensitivity[z] = record.Zone(z).Sensitivity();
        }
    }
    rec->recorder->Connected({type, ModelText(s.texts, type), BaudRateOfCode(s.BaudCode())});
    return rec;
}

void LinkEvent(const Session& s, const char* event, const std::string& text,
               const std::string& reason = {}) {
    s.out.Message(s.Label() + ": " + text);
    cli::Json result = cli::Json::object();
    result["event"] = event;
    result["port"] = s.Label();
    if (!reason.empty()) result["reason"] = reason;
    s.out.Object(result);
}

} // namespace

// Runs state or levels for --count rounds, keeps going over a lost port, and journals if asked.
// The port must open at the start; only a loss later on leads to reopening.
int CommandRepeated(Session& s) {
    if (const int opened = s.Open(s.options.baudCode); opened != kOk) return opened;
    // Both readers share one signature. Every command other than "state" that arrives here is
    // treated as levels.
    const auto once = s.options.command == "state" ? ReadStateOnce : ReadLevelsOnce;
    const int a = *s.options.address;
    // Tests whether the option is present, not its text, as an empty value still means recording
    // into the default file. It comes after Open because the recording starts with reads from the
    // detector.
    const std::unique_ptr<Recording> rec = s.options.journal ? StartRecording(s, a) : nullptr;
    // No --count means one reading, and 0 means no limit; last is then false in every round.
    const int rounds = s.options.count.value_or(1);
    int result = kOk;
    bool lost = false;
    for (int i = 0; rounds == 0 || i < rounds; ++i) {
        const bool last = rounds != 0 && i + 1 == rounds;
        if (lost) {
            // The device went away: one reopen a second until it is back. Each failed attempt
            // counts as a failed reading, so a limited --count still ends.
            PauseMs(1000);
            // On success the same round goes on to take a reading, so a reopen does not use up a
            // count of its own.
            if (!s.TryOpen(s.BaudCode())) {
                result = kNoReply;
                continue;
            }
            lost = false;
            LinkEvent(s, "link-back", "link back");
        }
        if (i > 0 && !s.out.Json()) std::puts("");
        // Overwritten in every round, so the exit code tells how the last one went: a failure
        // followed by a good reading ends in kOk.
        result = once(s, a, rec.get());
        if (result == kOk) {
            if (!last) PauseMs(s.options.intervalMs);
            continue;
        }
        // Must be looked at before anything else uses the device, since it describes the latest
        // exchange. A vanished port is closed and left to the reopen branch; other failures keep
        // the port open and are just reported.
        if (s.device.LastFailure() == ExchangeFailure::PortGone) {
            s.Close();
            lost = true;
            LinkEvent(s, "link-lost", "link lost (port gone), reopening every second", "port gone");
            if (rec) rec->recorder->LinkLost("port gone");
            continue;
        }
        s.NoReply(a);
        if (rec) rec->recorder->LinkLost(ExchangeFailureText(s.device.LastFailure()));
        // A failure that came back at once (a bad checksum, a write error) must not turn the
        // loop into a spin: one poll period before the next reading.
        if (!last) PauseMs(std::max(s.options.intervalMs, 20));
    }
    if (rec) rec->recorder->Disconnected("done");
    return result;
}

int CommandConfig(Session& s) {
    if (const int opened = s.Open(s.options.baudCode); opened != kOk) return opened;
    const int a = *s.options.address;
    cli::Json result = cli::Json::object();
    result["command"] = "config";
    result["port"] = s.Label();
    result["address"] = a;

    // The connect's own reads, into a record of this run's own.
    core::KELDSENSOR record(static_cast<uint16_t>(a), &s.port);
    // Each part of the configuration reports its own success, so the rest of the command can show
    // what was read and mark what was not.
    const search::ConfigurationReads reads = search::ReadConfiguration(record, [] { PauseMs(10); });

    if (reads.mode) {
        const int mode = reads.modeByte;
        s.out.Text(Format("mode byte 0x%02X: bit 7 ", mode) + (mode & kModeBit7 ? "set" : "clear") +
                   ", bit 6 " + (mode & kModeBit6 ? "set" : "clear") + ", " +
                   DescribeModeByte(static_cast<uint8_t>(mode)));
        cli::Json m = cli::Json::object();
        m["byte"] = mode;
        m["bit7"] = (mode & kModeBit7) != 0;
        m["bit6"] = (mode & kModeBit6) != 0;
        m["settingsMode"] = (mode & kModeSettings) != 0;
        result["mode"] = m;
    } else {
        s.out.Text(std::string("mode byte: ") + ExchangeFailureText(reads.modeFailure));
        result["mode"] = nullptr;
    }

    // One answered read of any kind is enough for kOk; only complete silence is treated as no
    // reply.
    bool anyReply = reads.mode || reads.enable;
    for (int g = 0; g < 3; ++g)
        anyReply = anyReply || reads.thresholds[g] || reads.sensitivities[g];
    int thresholds[12];
    bool enabled[12];
    int sensitivity[12];
    for (int z = 0; z < 12; ++z) {
        thresholds[z] = record.Zone(z).Threshold();
        enabled[z] = record.Zone(z).Enabled() != 0;
        sensitivity[z] = record.Zone(z).Sensitivity();
    }
    const auto& thresholdsKnown = reads.thresholds;
    const bool enablesKnown = reads.enable;
    const auto& sensKnown = reads.sensitivities;

    s.out.Text("zone  threshold  enabled  sensitivity");
    cli::Json zones = cli::Json::array();
    for (int z = 0; z < 12; ++z) {
        // The marks stay in place for values that were not read. Thresholds and sensitivities are
        // known per group of four, so z / 4 picks the flag: zones 5 to 8 (z = 4 to 7) depend on
        // group 1. The enables share one flag for all zones.
        char t[8] = "??", e[8] = "??", sv[16] = "??";
        if (thresholdsKnown[z / 4]) std::snprintf(t, sizeof t, "%d", thresholds[z]);
        if (enablesKnown) std::snprintf(e, sizeof e, "%s", enabled[z] ? "yes" : "no");
        if (sensKnown[z / 4])
            std::snprintf(sv, sizeof sv, "%d (%d%%)", sensitivity[z], sensitivity[z] * 100 / 127);
        char line[80];
        std::snprintf(line, sizeof line, "%4d  %9s  %7s  %s", z + 1, t, e, sv);
        s.out.Text(line);
        cli::Json zone = cli::Json::object();
        zone["zone"] = z + 1;
        // A default-constructed Json stands for an unknown value here, so the key is present in
        // every zone and a real 0 cannot be mistaken for a missing read.
        zone["threshold"] = thresholdsKnown[z / 4] ? cli::Json(thresholds[z]) : cli::Json();
        zone["enabled"] = enablesKnown ? cli::Json(enabled[z]) : cli::Json();
        zone["sensitivity"] = sensKnown[z / 4] ? cli::Json(sensitivity[z]) : cli::Json();
        zone["percent"] = sensKnown[z / 4] ? cli::Json(sensitivity[z] * 100 / 127) : cli::Json();
        zones.push_back(zone);
    }
    result["zones"] = zones;
    // Checked after the table is printed: with no reply at all the text output shows only question
    // marks, and the collected JSON result is dropped in favour of the error.
    if (!anyReply) return s.NoReply(a, record.LastFailure());
    s.out.Object(result);
    return kOk;
}

} // namespace cli
