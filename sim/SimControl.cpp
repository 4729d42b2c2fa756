// Control channel of the simulated bus: command interpreter, script reader, log and status text.
#include "sim/SimControl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <sstream>

namespace sim {

namespace {

// Turns lines of text into calls on a SimLine and gives back printable text. SimRunCommand splits
// a line into words, carries out the bus-wide commands itself and hands those that name a detector
// to Detector; both check an argument before the call that uses it, and answer with a success
// flag, a quit flag and the text to show. The simulated bus lives in the SimLine, so nothing is
// remembered here between calls. SimParseScript only puts a script's lines in order of time: a
// wrong command in it is not noticed until the command is run.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The whole text must be the number: "12x" stops the parse before the end and is refused, as are
// an empty text, a leading plus sign and a value too large for long. A minus sign is accepted
// here, so callers that want no negatives use the overload with a range.
std::optional<long> Number(const std::string& text) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// A whole number within lowest..highest.
std::optional<long> Number(const std::string& text, long lowest, long highest) {
    const std::optional<long> value = Number(text);
    if (!value || *value < lowest || *value > highest) return std::nullopt;
    return value;
}

// A finite decimal number within 0..highest ("nan", "inf" and hexadecimal are none).
std::optional<double> Real(const std::string& text, double highest) {
    double value = 0;
    const char* end = text.data() + text.size();
    // The fixed format leaves exponents out: in "1e3" the parse stops at the e, short of the end,
    // and the text is refused. "inf" and "nan" do parse, which is why the finite test is needed as
    // well.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0 || value > highest)
        return std::nullopt;
    return value;
}

// "3", "1-11", "1,4,9-12": zone numbers 1..12 in the order written.
std::optional<std::vector<int>> ZoneList(const std::string& text) {
    // Traced for "1,4,9-12": the parts "1" and "4" give one zone each and "9-12" gives four, so
    // the result is 1, 4, 9, 10, 11, 12. A zone written twice stays in the list twice, and one bad
    // part refuses the whole list.
    std::vector<int> zones;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        const size_t dash = part.find('-');
        // Without a dash, substr(0, npos) is the whole part, and last then equals first. A part
        // such as "-3" has nothing before its dash, so first is empty and the part is refused.
        const std::optional<long> first = Number(part.substr(0, dash), 1, kSimZones);
        const std::optional<long> last =
            dash == std::string::npos ? first : Number(part.substr(dash + 1), 1, kSimZones);
        if (!first || !last || *last < *first) return std::nullopt;
        for (long z = *first; z <= *last; ++z)
            zones.push_back(static_cast<int>(z));
    }
    if (zones.empty()) return std::nullopt;
    return zones;
}

// Longest time a script may wait before a step: a day.
constexpr double kMaxScriptMs = 24 * 3600 * 1000.0;

// Exact lower-case words only. The empty result means neither word was given, so callers must test
// it before they use the value: an optional holding false is still a valid answer.
std::optional<bool> OnOff(const std::string& text) {
    if (text == "on") return true;
    if (text == "off") return false;
    return std::nullopt;
}

// Success and quit are both false, and the message gets its prefix and line end here, so callers
// pass bare text.
SimControlResult Fail(const std::string& message) {
    return {false, false, "error: " + message + "\n"};
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    // Room for two hex digits and the terminating zero. The bytes 0A and FF come out as "0A FF",
    // with a space before each byte but the first.
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i) s += ' ';
        s += buf;
    }
    return s;
}

// The default branch names Auto and also any value outside the enumeration, so a new state would
// be shown as "auto" until it gets a case here.
const char* StateName(SimState s) {
    switch (s) {
    case SimState::Normal:
        return "normal";
    case SimState::Alarm:
        return "alarm";
    case SimState::Third:
        return "third";
    default:
        return "auto";
    }
}

// Carries out the commands whose second word is a detector address. Each branch checks its word
// count before it indexes w, then its values, and calls the line last. The line's setters return
// false when no detector has the address, and that becomes the noDetector message.
SimControlResult Detector(SimLine& line, const std::vector<std::string>& w) {
    const std::string& verb = w[0];
    // The range is that of a byte, wider than the 0 to 31 SimParseDetector allows. An address such
    // as 200 therefore passes here and is answered with noDetector by the call on the line.
    const std::optional<long> address = w.size() > 1 ? Number(w[1], 0, 255) : std::nullopt;
    if (!address) return Fail(verb + ": detector address 0 to 255 expected");
    const int addr = static_cast<int>(*address);
    // Built after the address check, which has made sure that w[1] exists.
    const std::string noDetector = verb + ": no detector at address " + w[1];

    if (verb == "fault") {
        // Has to come before the word count test below, which refuses three words: "fault 5 clear"
        // carries no on or off.
        if (w.size() == 3 && w[2] == "clear")
            return line.ClearFaults(addr) ? SimControlResult{} : Fail(noDetector);
        if (w.size() < 4 || w.size() > 5) return Fail("usage: fault ADDR NAME on|off [VALUE]");
        const std::optional<SimFault> fault = SimFaultFromName(w[2]);
        if (!fault) return Fail("unknown fault " + w[2]);
        const std::optional<bool> on = OnOff(w[3]);
        if (!on) return Fail("fault: on or off expected");
        // The value is stored first and the fault switched afterwards, so "fault 3 slow on 200"
        // has its gap of 200 ms in place when the fault starts. The value is stored with "off"
        // too. An unknown address returns here, before SetFault is reached.
        if (w.size() == 5) {
            if (*fault == SimFault::Slow) {
                const std::optional<double> gap = Real(w[4], kSimMaxGapMs);
                if (!gap)
                    return Fail("fault: slow takes a gap of 0 to " +
                                std::to_string(long(kSimMaxGapMs)) + " ms");
                if (!line.SetSlowGap(addr, *gap)) return Fail(noDetector);
            } else if (*fault == SimFault::Noise) {
                const std::optional<long> count = Number(w[4], 0, kSimMaxNoiseBytes);
                if (!count)
                    return Fail("fault: noise takes 0 to " + std::to_string(kSimMaxNoiseBytes) +
                                " bytes");
                if (!line.SetNoiseBytes(addr, static_cast<int>(*count))) return Fail(noDetector);
            } else {
                return Fail("fault: a value is only taken by slow (ms) and noise (bytes)");
            }
        }
        return line.SetFault(addr, *fault, *on) ? SimControlResult{} : Fail(noDetector);
    }
    if (verb == "delay-writes") {
        // A wrong word count leaves ms empty just as a bad number does, so one test and one usage
        // message cover both. The count is tested first because w[2] may not exist.
        const std::optional<double> ms = w.size() == 3 ? Real(w[2], kSimMaxGapMs) : std::nullopt;
        if (!ms) return Fail("usage: delay-writes ADDR MS, MS 0 to 60000");
        return line.SetWriteReplyDelay(addr, *ms) ? SimControlResult{} : Fail(noDetector);
    }
    if (verb == "hold-writes") {
        const std::optional<bool> on = w.size() == 3 ? OnOff(w[2]) : std::nullopt;
        if (!on) return Fail("usage: hold-writes ADDR on|off");
        return line.SetHoldWriteReplies(addr, *on) ? SimControlResult{} : Fail(noDetector);
    }
    if (verb == "walk") {
        // walk ADDR ZONES PEAK [COUNT [HOLD_MS [GAP_MS]]]
        if (w.size() < 4 || w.size() > 7)
            return Fail("usage: walk ADDR ZONES PEAK [COUNT [HOLD_MS [GAP_MS]]]");
        const std::optional<std::vector<int>> zones = ZoneList(w[2]);
        if (!zones) return Fail("walk: zones such as 3, 1-11 or 1,4,9-12 expected");
        const std::optional<long> peak = Number(w[3], 0, 127);
        if (!peak) return Fail("walk: peak level 0 to 127 expected");
        // The last three words are optional from the right: a gap can only be given after a hold,
        // and a hold after a count. "walk 5 1-3 80" means zones 1, 2 and 3 at peak 80, three
        // times, with 1500 ms of hold and 1500 ms of gap.
        const std::optional<long> count = w.size() > 4 ? Number(w[4], 1, 100) : 3;
        if (!count) return Fail("walk: count 1 to 100 expected");
        const std::optional<double> hold = w.size() > 5 ? Real(w[5], kSimMaxGapMs) : 1500.0;
        const std::optional<double> gap = w.size() > 6 ? Real(w[6], kSimMaxGapMs) : 1500.0;
        // A gap of 0 is accepted, while the hold must be above 0.
        if (!hold || !gap || *hold <= 0) return Fail("walk: times 0 to 60000 ms expected");
        return line.Walk(addr, *zones, static_cast<int>(*peak), static_cast<int>(*count), *hold,
                         *gap)
                   ? SimControlResult{}
                   : Fail(noDetector);
    }
    if (verb == "sensitivity") {
        if (w.size() != 4) return Fail("usage: sensitivity ADDR ZONE VALUE");
        const std::optional<long> zone = Number(w[2], 1, kSimZones);
        const std::optional<long> value = Number(w[3], 0, 127);
        if (!zone || !value) return Fail("sensitivity: zone 1 to 12 and value 0 to 127 expected");
        return line.SetSensitivity(addr, static_cast<int>(*zone), static_cast<int>(*value))
                   ? SimControlResult{}
                   : Fail(noDetector);
    }
    if (verb == "level" || verb == "alarm") {
        if (w.size() != 4) return Fail("usage: " + verb + " ADDR ZONE VALUE");
        const std::optional<long> zone = Number(w[2], 1, kSimZones);
        if (!zone) return Fail(verb + ": zone 1 to 12 expected");
        if (verb == "level") {
            // "auto" travels to SetLevel as -1. A typed -1 cannot be mistaken for it, because the
            // number must lie within 0 to 127.
            std::optional<long> value =
                w[3] == "auto" ? std::optional<long>(-1) : Number(w[3], 0, 127);
            if (!value) return Fail("level: 0 to 127 or auto expected");
            return line.SetLevel(addr, static_cast<int>(*zone), static_cast<int>(*value))
                       ? SimControlResult{}
                       : Fail(noDetector);
        }
        // Only "alarm" gets this far, since every path of the "level" branch returns.
        const std::optional<bool> on = OnOff(w[3]);
        if (!on) return Fail("alarm: on or off expected");
        return line.SetAlarm(addr, static_cast<int>(*zone), *on) ? SimControlResult{}
                                                                 : Fail(noDetector);
    }
    // state
    if (w.size() != 3) return Fail("usage: state ADDR normal|alarm|third|auto");
    // The remaining verb is "state", as SimRunCommand passes on no others. The names must match
    // exactly; a word not in the table falls out of the loop to the message after it.
    static const std::pair<const char*, SimState> states[] = {{"normal", SimState::Normal},
                                                              {"alarm", SimState::Alarm},
                                                              {"third", SimState::Third},
                                                              {"auto", SimState::Auto}};
    for (const auto& [name, state] : states)
        if (w[2] == name) return line.SetState(addr, state) ? SimControlResult{} : Fail(noDetector);
    return Fail("state: normal, alarm, third or auto expected");
}

} // namespace

// The ranges and defaults are plain text here, while the checks take many of theirs from constants
// such as kSimMaxGapMs and kSimMaxNoiseBytes. A changed limit, default or verb must be edited here
// as well.
std::string SimControlHelp() {
    return "commands:\n"
           "  fault ADDR NAME on|off [VALUE]  NAME: silent nozones badcrc wrongletter short\n"
           "                                  slow (VALUE gap 0..60000 ms) noise (VALUE 0..256\n"
           "                                  bytes) refusewrites\n"
           "                                  badbusreply (command 0 obeyed, reply spoiled)\n"
           "  fault ADDR clear                all faults of the detector off\n"
           "  level ADDR ZONE VALUE|auto      pin a zone level 0..127, or let it walk again\n"
           "  alarm ADDR ZONE on|off          scripted zone alarm\n"
           "  walk ADDR ZONES PEAK [COUNT [HOLD [GAP]]]  a walker crosses the zones (3, 1-11,\n"
           "                                  1,4,9-12) COUNT times (3): level PEAK for HOLD ms\n"
           "                                  (1500), then GAP ms (1500) at rest\n"
           "  sensitivity ADDR ZONE VALUE     a zone's sensitivity 0..127, in force and saved\n"
           "  state ADDR normal|alarm|third|auto\n"
           "  turnaround MS                   pause before each reply, 0..60000 ms\n"
           "  delay-writes ADDR MS            replies to value writes start MS later (0: off),\n"
           "                                  0..60000 ms\n"
           "  hold-writes ADDR on|off         replies to value writes wait for release\n"
           "  release                         send the held replies now\n"
           "  unplug | replug                 pull and reinsert the adapter\n"
           "  random-faults on|off            faults at random, for soak runs\n"
           "  log | clear-log | status | help | quit  (the log keeps the last 10000 entries)\n";
}

// Writes one line per entry, in the order given. Time and rate are padded to fixed widths so that
// the columns line up: 1234.5 ms at 1200 bit/s begins with four spaces. A garbage entry has bytes
// but no request or reply, so it skips the rest of the loop.
std::string SimFormatLog(const std::vector<SimLogEntry>& log) {
    std::string out;
    char head[64];
    for (const SimLogEntry& e : log) {
        std::snprintf(head, sizeof head, "%10.1f ms %6d bit/s  ", e.timeMs, e.bitRate);
        out += head;
        if (e.kind == SimLogEntry::Kind::Garbage) {
            out += "garbage  " + Hex(e.bytes) + "\n";
            continue;
        }
        out += "request  " + Hex(e.bytes);
        out += e.answered ? "  -> " + Hex(e.reply) + "\n" : "  (no reply)\n";
    }
    return out;
}

std::string SimFormatStatus(SimLine& line) {
    std::string out =
        line.Plugged() ? "COM" + std::to_string(line.ComNumber()) + " -> " + line.SlavePath() + "\n"
                       : "COM" + std::to_string(line.ComNumber()) + " unplugged\n";
    // Everything about the detectors is formatted inside this one call, while the bus is at hand.
    // The callback captures by reference and appends to out, so the port line above stays first.
    line.WithBus([&](SimBus& bus) {
        // Used again for each formatted piece, so it must be appended to out before the next
        // snprintf. The lists of levels, sensitivities and faults go straight to out and do not
        // depend on its size.
        char buf[160];
        for (size_t i = 0; i < bus.DetectorCount(); ++i) {
            const SimDetector& d = bus.Detector(i);
            std::snprintf(buf, sizeof buf,
                          "detector %d: type %d at %d bit/s, %s, settings mode %s, mode 0x%02X",
                          d.address, d.config.typeCode, SimBitRateOfCode(d.baudCode),
                          StateName(d.EffectiveState()), d.settingsMode ? "on" : "off",
                          d.ModeByte());
            out += buf;
            out += "\n  levels";
            for (const SimZone& z : d.zones)
                out += " " + std::to_string(z.level);
            out += "\n  sensitivities";
            for (const SimZone& z : d.zones)
                out += " " + std::to_string(z.sensitivity);
            std::snprintf(buf, sizeof buf, "\n  enable masks 0x%X 0x%02X", d.EnableMaskHigh(),
                          d.EnableMaskLow());
            out += buf;
            if (d.writeReplyDelayMs > 0 || d.holdWriteReplies) {
                std::snprintf(buf, sizeof buf, "\n  write replies delayed %.0f ms%s",
                              d.writeReplyDelayMs, d.holdWriteReplies ? ", held" : "");
                out += buf;
            }
            if (d.faults.Any()) {
                out += "\n  faults";
                // The loop number is both the index into faults.on and the SimFault value, so the
                // enumeration must run from 0 to kSimFaultCount - 1 in the order of that array.
                for (int f = 0; f < kSimFaultCount; ++f)
                    if (d.faults.on[f]) out += std::string(" ") + SimFaultName(SimFault(f));
            }
            out += "\n";
        }
        if (bus.RandomFaults()) out += "random faults on\n";
    });
    return out;
}

// Finds the command by its first word and, for bus-wide commands, by the exact number of words.
// "status now" matches no branch and ends as an unknown command, whereas a detector command with a
// wrong count reaches Detector and gets its own usage text.
SimControlResult SimRunCommand(SimLine& line, const std::string& text) {
    const std::vector<std::string> w = Words(text);
    // Blank lines and comment lines do nothing and give an empty answer. Looking at w[0][0] needs
    // no length test, because Words yields no empty words.
    if (w.empty() || w[0][0] == '#') return {};
    const std::string& verb = w[0];
    if (verb == "fault" || verb == "level" || verb == "alarm" || verb == "state" ||
        verb == "delay-writes" || verb == "hold-writes" || verb == "walk" || verb == "sensitivity")
        return Detector(line, w);
    if (w.size() == 1) {
        // Sets the second flag, which asks the caller to end; nothing is shut down here.
        if (verb == "quit") return {true, true, ""};
        if (verb == "help") return {true, false, SimControlHelp()};
        if (verb == "log") return {true, false, SimFormatLog(line.Log())};
        if (verb == "status") return {true, false, SimFormatStatus(line)};
        if (verb == "release")
            return {true, false, std::to_string(line.ReleaseHeldReplies()) + " released\n"};
        if (verb == "clear-log") {
            line.ClearLog();
            return {};
        }
        if (verb == "unplug") return line.Unplug() ? SimControlResult{} : Fail("not plugged in");
        // The plugged state is tested first so that this case has its own message. The path is
        // read after Replug has succeeded, so the line printed shows the one now in use.
        if (verb == "replug") {
            if (line.Plugged()) return Fail("already plugged in");
            std::string error;
            if (!line.Replug(&error)) return Fail(error);
            return {true, false,
                    "COM" + std::to_string(line.ComNumber()) + " -> " + line.SlavePath() + "\n"};
        }
    }
    if (w.size() == 2 && verb == "random-faults") {
        const std::optional<bool> on = OnOff(w[1]);
        if (!on) return Fail("random-faults: on or off expected");
        // The second argument is the line's clock in whole milliseconds plus one: 2501 at 2500 ms,
        // and 1 rather than 0 at the very start. The same command given at another time therefore
        // passes another number.
        line.SetRandomFaults(*on, static_cast<uint64_t>(line.NowMs()) + 1);
        return {};
    }
    if (w.size() == 2 && verb == "turnaround") {
        const std::optional<double> ms = Real(w[1], kSimMaxGapMs);
        if (!ms)
            return Fail("turnaround: 0 to " + std::to_string(long(kSimMaxGapMs)) +
                        " milliseconds expected");
        line.SetTurnaround(*ms);
        return {};
    }
    return Fail("unknown command: " + text + " (try help)");
}

// Each "at" sets the time for its own line and for the lines after it without one; times are not
// added up, and lines before the first "at" run at 0. So "at 500 unplug", "log", "at 200 status"
// gives status at 200, then unplug and log at 500. On failure, steps keeps the lines read before
// the bad one, so the result must be checked first.
bool SimParseScript(std::istream& in, std::vector<SimScriptStep>& steps, std::string* error) {
    steps.clear();
    double at = 0;
    int number = 0;
    for (std::string text; std::getline(in, text);) {
        // Counts blank and comment lines too, so the number in a message or a step is the line's
        // place in the script.
        ++number;
        std::vector<std::string> w = Words(text);
        if (w.empty() || w[0][0] == '#') continue;
        std::string command = text;
        if (w[0] == "at") {
            // Three words are the least: "at", the time and a command. This also guarantees that
            // text follows the time, which the substr below relies on.
            const std::optional<double> ms = w.size() > 2 ? Real(w[1], kMaxScriptMs) : std::nullopt;
            if (!ms) {
                if (error)
                    *error = "line " + std::to_string(number) +
                             ": at <ms> <command> expected, ms 0 to " +
                             std::to_string(long(kMaxScriptMs));
                return false;
            }
            at = *ms;
            // The command is cut from the original text, keeping its own spacing. For "at 500
            // log" the time is found at 3 and ends at 6, and the command starts at 8. The search
            // cannot hit the word "at", because w[1] has already passed as a number.
            const size_t pos = text.find(w[1]) + w[1].size();
            command = text.substr(text.find_first_not_of(" \t", pos));
        }
        steps.push_back({at, command, number});
    }
    // The sort must be stable: steps of equal time keep their written order, so a command that
    // relies on the one above it still runs after it.
    std::stable_sort(
        steps.begin(), steps.end(),
        [](const SimScriptStep& a, const SimScriptStep& b) { return a.atMs < b.atMs; });
    return true;
}

// Reads ADDRESS:TYPE with an optional third field: "5:12" is type 12 at address 5, and
// "5:12:normalE" also sets normalAsE. A type is checked only for 0 to 255, not against a list of
// models. Any other third field refuses the whole text, so a misspelt option is not silently
// dropped.
std::optional<SimDetectorConfig> SimParseDetector(const std::string& text) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, ':'))
        fields.push_back(field);
    if (fields.size() < 2 || fields.size() > 3) return std::nullopt;
    const std::optional<long> address = Number(fields[0], 0, 31);
    const std::optional<long> type = Number(fields[1], 0, 255);
    if (!address || !type) return std::nullopt;
    SimDetectorConfig c;
    c.address = static_cast<int>(*address);
    c.typeCode = static_cast<int>(*type);
    if (fields.size() == 3) {
        if (fields[2] != "normalE") return std::nullopt;
        c.normalAsE = true;
    }
    return c;
}

} // namespace sim
