// The companion's command line: getopt_long over a copy of the arguments, then the rules of each
// command, and the help texts that describe the same.
#include "cli/Options.h"

#include "journal/Event.h"
#include "link/Dev.h"
#include "link/NetPort.h"

#include <algorithm>
#include <cstdlib>
#include <getopt.h>

namespace cli {

namespace {

// One row of the table that drives the program: FindCommand looks a command up, Check enforces the
// flags, and UsageText and CommandHelp print the texts. A rule that a flag here can express needs
// no code elsewhere.
struct CommandInfo {
    const char* name;
    // Printed straight after the program name in the usage lines, so it begins with the command's
    // own name again.
    const char* synopsis;
    // UsageText prints it up to the first newline and CommandHelp prints it whole.
    const char* description;
    // False also means that Check refuses --port. The one relaxed case is restore with --dry-run,
    // which may leave the port out.
    bool port;       // needs --port
    bool address;    // needs --address
    // An exact count, since Check refuses both surplus and missing arguments. The value -1 turns
    // that count off, and help then limits its own arguments inside Check.
    int operands;    // positional arguments after the command
    bool repeatable; // takes --count and --interval
};

// Row order is the order in which UsageText and Commands() list the commands. Check and
// CommandHelp also compare these names as literals, so renaming a command means changing them
// there as well.
const CommandInfo kCommands[] = {
    {"ports", "ports",
     "list the serial ports: COM number, device, by-id name, and why one cannot be used", false,
     false, 0, false},
    {"scan", "scan --port P|all [--speed all|RATE,...] [--no-duplicate-check]",
     "identify every logic number 0..31, at one bit rate or at several", true, false, 0, false},
    {"identify", "identify --port P --address A", "device type and model name of one logic number",
     true, true, 0, false},
    {"state", "state --port P --address A [--count N] [--journal [FILE]]",
     "the detector's state: normal, alarm or third state", true, true, 0, true},
    {"levels", "levels --port P --address A [--count N] [--journal [FILE]]",
     "live level of the twelve zones and the zones in alarm", true, true, 0, true},
    {"watch", "watch --port P (--all | --address A,B,...) [--count N]",
     "every detector of the bus polled in turn: state, levels and link quality", true, false, 0,
     true},
    {"config", "config --port P --address A",
     "mode byte, thresholds, enable flags and sensitivities, read the way the tool connects", true,
     true, 0, false},
    {"set-speed", "set-speed RATE --port P",
     "bring every detector on the bus to RATE, whatever rate it runs at now", true, false, 1,
     false},
    {"backup", "backup FILE --port P --address A",
     "write the detector's type, logic number, sensitivities and enable flags to FILE", true, true,
     1, false},
    {"restore", "restore FILE --port P --address A [--dry-run] [--force]",
     "write FILE's sensitivities and enable flags to the detector, store and compare them", true,
     true, 1, false},
    {"journal",
     "journal [--journal FILE] [--since T] [--until T] [--detector COMn:A] [--kind K] "
     "[--csv|--json]",
     "the events the tool and the companion recorded, oldest first; times in UTC", false, false, 0,
     false},
    {"verify", "verify FILE --port P --address A",
     "compare the detector with a backup file (or a report's), changing nothing", true, true, 1,
     false},
    {"report", "report FILE.pdf --port P --address A [--site S] [--technician T] ...",
     "write the commissioning report as a PDF and its backup file beside it, changing nothing",
     true, true, 1, false},
    {"help", "help [COMMAND]", "this overview, or the help of one command", false, false, -1,
     false},
};

// An exact, case-sensitive match. The pointer goes into the static table and so stays valid for
// the whole run. Run uses the null result too, to tell a file name after --journal from a command.
const CommandInfo* FindCommand(const std::string& name) {
    for (const CommandInfo& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// Whole-string decimal conversion of at most nine digits.
std::optional<long> ParseNumber(const std::string& text) {
    // Nine digits give at most 999999999, which fits a 32-bit long and an int, so strtol cannot
    // overflow and the callers' casts to int lose nothing. The empty text must be refused here,
    // because the loop below would let it pass and strtol would make it 0.
    if (text.empty() || text.size() > 9) return std::nullopt;
    // Signs and spaces are refused along with letters, so a result is never negative and callers
    // may leave out a lower bound of 0.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Base 10 is given explicitly so that leading zeros do not mean octal: "010" is 10.
    return std::strtol(text.c_str(), nullptr, 10);
}

// A user's text inside a message: control characters shown as \xNN, so that an argument can
// neither break the one-line message nor send escape sequences to the terminal.
std::string Shown(const std::string& text) {
    std::string out;
    // The bytes are taken as unsigned. As signed chars, the bytes of UTF-8 letters would be
    // negative, fall below 0x20 and come out escaped instead of readable.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            const char* digits = "0123456789ABCDEF";
            out += "\\x";
            // The high half of the byte comes first, then the low half: 0x1B gives 1 and 11, shown
            // as \x1B.
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

// Splits "COMn:A" into the port name and the logic number, for example "COM3:7" into "COM3" and 7.
// The name is built again from the number, so "COM003:7" gives the same pair.
std::optional<std::pair<std::string, int>> ParseDetector(const std::string& text) {
    const size_t colon = text.find(':');
    // rfind from position 0 is a prefix test. Once it holds, the colon stands at index 3 or later,
    // so colon - 3 below cannot wrap around.
    if (colon == std::string::npos || text.rfind("COM", 0) != 0) return std::nullopt;
    const auto com = ParseNumber(text.substr(3, colon - 3));
    const auto logic = ParseNumber(text.substr(colon + 1));
    // The logic number needs just an upper bound, as ParseNumber yields nothing negative. "COM:5"
    // and "COM1:2:3" fail too, because an empty part or a second colon is not a number.
    if (!com || *com < 1 || *com > 100 || !logic || *logic > 31) return std::nullopt;
    return std::make_pair("COM" + std::to_string(*com), static_cast<int>(*logic));
}

namespace {

// Wording for messages only. BaudCodeOfRate decides which rates are accepted, so the two have to
// change together.
const char* const kRateList = "1200, 2400, 4800, 9600, 19200 or 115200";

// Codes that are not a getopt short option letter.
enum LongOnly {
    // Starting at 1000 keeps these codes clear of the option letters and of the '?' and ':' that
    // getopt_long returns for errors.
    kJson = 1000,
    kTrace,
    kDryRun,
    kJournal,
    kSince,
    kUntil,
    kDetector,
    kKind,
    kCsv,
    kSite,
    kLocation,
    kTechnician,
    kLanguage,
    kWalkTestSince,
    kAll,
    kNoDuplicateCheck
};

// The null flag pointers make getopt_long return the last column, which is the code that Option
// switches on. The row of zeros ends the table and must stay last. getopt_long also takes
// unambiguous abbreviations, so a new name can make a short form ambiguous that worked before, as
// --si is between --since and --site.
const option kLongOptions[] = {
    {"port", required_argument, nullptr, 'p'},
    {"address", required_argument, nullptr, 'a'},
    {"baud", required_argument, nullptr, 'b'},
    {"count", required_argument, nullptr, 'n'},
    {"interval", required_argument, nullptr, 'i'},
    {"timeout", required_argument, nullptr, 't'},
    {"speed", required_argument, nullptr, 's'},
    {"force", no_argument, nullptr, 'f'},
    {"json", no_argument, nullptr, kJson},
    {"trace", no_argument, nullptr, kTrace},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"help", no_argument, nullptr, 'h'},
    {"journal", optional_argument, nullptr, kJournal},
    {"since", required_argument, nullptr, kSince},
    {"until", required_argument, nullptr, kUntil},
    {"detector", required_argument, nullptr, kDetector},
    {"kind", required_argument, nullptr, kKind},
    {"csv", no_argument, nullptr, kCsv},
    {"site", required_argument, nullptr, kSite},
    {"location", required_argument, nullptr, kLocation},
    {"technician", required_argument, nullptr, kTechnician},
    {"lang", required_argument, nullptr, kLanguage},
    {"walk-test-since", required_argument, nullptr, kWalkTestSince},
    {"all", no_argument, nullptr, kAll},
    {"no-duplicate-check", no_argument, nullptr, kNoDuplicateCheck},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' makes getopt_long return ':' for a missing value instead of '?', which lets Run
// word the two errors differently. A ':' after a letter means that the option takes a value, and
// this must agree with the long table.
const char* const kShortOptions = ":p:a:b:n:i:t:s:fhV";

// The state of one command line while it is read. Run splits the arguments and hands each option
// to Option, which checks the value on its own. Check then tests the options against the command,
// once that is known. Whatever goes wrong ends up in result.error, and ParseArguments returns the
// result.
struct Parser {
    ParseResult result;
    // A reference into this object's own result. A copied Parser would still refer to the options
    // of the original, so a Parser is used where it was made.
    Options& o = result.options;
    // Help and version are only noted while the options are read, and Run acts on them afterwards.
    // That way they count wherever they stand on the line.
    bool help = false;
    bool version = false;
    // Check has to know that --baud was given at all, even with the default rate, because --speed
    // and set-speed exclude it.
    bool baudGiven = false;
    bool reportGiven = false; // one of the report's own options

    // Keeps the first message, so the user hears of the first mistake even though Run goes on
    // reading options after it. It returns false so that a caller can report and refuse in one
    // statement.
    bool Fail(const std::string& message) {
        if (result.error.empty()) result.error = message;
        return false;
    }

    // Shared by the --speed list and the operand of set-speed. The rate is written only when the
    // text is accepted.
    bool Rate(const std::string& text, int& rate) {
        const auto value = ParseNumber(text);
        if (!value || BaudCodeOfRate(*value) < 0)
            return Fail("a bit rate must be one of " + std::string(kRateList) + " (got '" +
                        Shown(text) + "')");
        rate = static_cast<int>(*value);
        return true;
    }

    // Both limits are included, and out is left alone on a refusal. The limits are long but the
    // result is an int, so high has to fit an int.
    bool Bounded(const char* name, const std::string& text, long low, long high, int& out) {
        const auto value = ParseNumber(text);
        if (!value || *value < low || *value > high)
            return Fail(std::string("--") + name + " must be " + std::to_string(low) + ".." +
                        std::to_string(high) + " (got '" + Shown(text) + "')");
        out = static_cast<int>(*value);
        return true;
    }

    // Accepts four forms, tried in turn: "all", a path starting with '/', a network address and a
    // COM number. They cannot be confused, as a number holds digits only.
    bool Port(const std::string& text) {
        // Assigned on each call rather than only set, so the last --port decides: after "--port
        // all --port 3" the port is "3" and allPorts is false again.
        o.allPorts = text == "all";
        if (o.allPorts) {
            o.port = text;
            return true;
        }
        if (!text.empty() && text[0] == '/') {
            o.port = text;
            return true;
        }
        // Recognising a network address and parsing it are separate steps, so that one with a bad
        // port gets its own message instead of the one about COM numbers. Host and service are
        // parsed only as a test, and the options keep the text.
        if (buslink::IsNetworkAddress(text)) {
            std::string host, service;
            if (buslink::ParseNetworkAddress(text, host, service)) {
                o.port = text;
                return true;
            }
            return Fail("--port " + Shown(text) +
                        ": a network port is rfc2217://HOST:PORT with a port 1..65535");
        }
        const auto value = ParseNumber(text);
        if (!value || *value < 1 || *value > 100)
            return Fail("--port must be a COM number 1..100 or a device path (got '" + Shown(text) +
                        "')");
        // Written back from the number, which drops leading zeros: "007" is stored as "7".
        o.port = std::to_string(*value);
        return true;
    }

    bool Speeds(const std::string& text) {
        // A later --speed replaces an earlier one instead of adding to it.
        o.scanRates.clear();
        if (text == "all") {
            // "all" means the five rates of DetectorRates. A list may name any rate that Rate
            // accepts.
            o.scanRates = DetectorRates();
            return true;
        }
        size_t start = 0;
        for (;;) {
            const size_t comma = text.find(',', start);
            int rate = 0;
            // At the last element comma is npos, and the huge count that results makes substr take
            // the rest of the text. An empty element, as in "1200,", reaches Rate as "" and is
            // refused.
            if (!Rate(text.substr(start, comma - start), rate)) return false;
            // A repeated rate is dropped and the order given is kept: "9600,1200,9600" becomes
            // 9600, 1200.
            if (std::find(o.scanRates.begin(), o.scanRates.end(), rate) == o.scanRates.end())
                o.scanRates.push_back(rate);
            if (comma == std::string::npos) return true;
            start = comma + 1;
        }
    }

    // Stores one option that getopt_long reported. The value is empty for flags and for a bare
    // --journal. Tests that depend on the command or on other options belong in Check, as the
    // command is not known yet.
    bool Option(int code, const std::string& value) {
        int number = 0;
        switch (code) {
        case 'p':
            return Port(value);
        case 'a': {
            // A list for watch; the other commands take one (Check says so).
            o.addresses.clear();
            size_t start = 0;
            for (;;) {
                const size_t comma = value.find(',', start);
                // Each element goes through the same bounds test, so "1,,2" and "1,32" are refused
                // as a whole.
                if (!Bounded("address", value.substr(start, comma - start), 0, 31, number))
                    return false;
                // Duplicates are dropped before anything is counted, so "5,5" is one address and
                // also passes for a command that takes just one.
                if (std::find(o.addresses.begin(), o.addresses.end(), number) == o.addresses.end())
                    o.addresses.push_back(number);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            // The list cannot be empty here, as the loop is left only after an element was
            // accepted. Commands with one address read this field; for "3,1" it is 3.
            o.address = o.addresses.front();
            return true;
        }
        case 'b': {
            const auto rate = ParseNumber(value);
            if (!rate || BaudCodeOfRate(*rate) < 0)
                return Fail("--baud must be one of " + std::string(kRateList) + " (got '" +
                            Shown(value) + "')");
            // The options carry the port's code for the rate, not the rate itself.
            o.baudCode = BaudCodeOfRate(*rate);
            baudGiven = true;
            return true;
        }
        case 'n':
            // Zero is let through because it means reading for ever. The count is read into a
            // local and stored only on success, so that Check can tell whether --count was given.
            if (!Bounded("count", value, 0, 999999999, number)) return false;
            o.count = number;
            return true;
        case 'i':
            // In milliseconds, so the upper limit is one hour. Zero is allowed and means no pause.
            return Bounded("interval", value, 0, 3600000, o.intervalMs);
        case 't':
            // Zero is refused here, unlike for the interval. The upper limit is one minute.
            return Bounded("timeout", value, 1, 60000, o.timeoutMs);
        case 's':
            return Speeds(value);
        case 'f':
            o.force = true;
            return true;
        case kJson:
            o.json = true;
            return true;
        case kTrace:
            o.trace = true;
            return true;
        case kDryRun:
            o.dryRun = true;
            return true;
        case kJournal:
            // A bare --journal stores an empty text, which still counts as given when Check looks
            // at it.
            o.journal = value;
            return true;
        case kSince:
        case kUntil:
            // The parse is only a test: the options keep the time as the text that was typed.
            if (!journal::ParseUtc(value))
                return Fail(std::string(code == kSince ? "--since" : "--until") +
                            " must be a UTC time such as 2027-01-03T04:12:00Z (got '" +
                            Shown(value) + "')");
            (code == kSince ? o.since : o.until) = value;
            return true;
        case kDetector:
            if (!ParseDetector(value))
                return Fail("--detector must be COMn:A, a COM number and a logic number (got '" +
                            Shown(value) + "')");
            // Kept as typed, so "COM007:5" is not shortened here. ParseDetector gives the
            // normalised name.
            o.detector = value;
            return true;
        case kKind:
            if (!journal::KindFromName(value))
                return Fail("--kind must be one of connect, disconnect, state, alarm, link-lost, "
                            "link-back, write, wizard (got '" +
                            Shown(value) + "')");
            // This option adds to a list, whereas the other options that take a value replace an
            // earlier one.
            o.kinds.push_back(value);
            return true;
        case kCsv:
            o.csv = true;
            return true;
        case kSite:
        case kLocation:
        case kTechnician:
            // Set even when the value is empty, so that Check can refuse the option for other
            // commands whatever its text.
            reportGiven = true;
            (code == kSite ? o.site : code == kLocation ? o.location : o.technician) = value;
            return true;
        case kLanguage:
            reportGiven = true;
            if (value != "eng" && value != "de" && value != "fr")
                return Fail("--lang must be eng, de or fr (got '" + Shown(value) + "')");
            o.language = value;
            return true;
        case kWalkTestSince:
            reportGiven = true;
            // Stored as milliseconds since 1970 in UTC. Unlike --since and --until, the text may
            // carry an offset from UTC, which ParseIsoTime takes out.
            o.walkTestSinceMs = ParseIsoTime(value);
            if (!o.walkTestSinceMs)
                return Fail("--walk-test-since must be an ISO 8601 time such as "
                            "2027-01-03T09:30:00Z (got '" +
                            Shown(value) + "')");
            return true;
        case kAll:
            o.allAddresses = true;
            return true;
        case kNoDuplicateCheck:
            o.duplicateCheck = false;
            return true;
        case 'h':
            help = true;
            return true;
        case 'V':
            version = true;
            return true;
        // Run handles '?' and ':' itself, so this is reached only by a code that is in the option
        // tables but has no case above.
        default:
            return Fail("unknown option");
        }
    }

    // The rules of the command named in o.command, once every option is in.
    bool Check() {
        // Run calls this with a command named and no option refused. The order of the tests
        // matters: it decides which message a line with several mistakes gets, and later steps
        // rely on earlier ones, such as the operand counts.
        const CommandInfo* info = FindCommand(o.command);
        if (info == nullptr) return Fail("unknown command '" + Shown(o.command) + "'");
        const std::string& name = o.command;
        // The index info->operands is that of the first surplus argument: for "scan 3" the limit
        // is 0 and operands[0], the "3", is named. The count of -1 must skip this test, as it
        // would also be the index.
        if (info->operands >= 0 && static_cast<int>(o.operands.size()) > info->operands)
            return Fail("unexpected argument '" + Shown(o.operands[info->operands]) + "'");
        // help has its own limit of one argument, which must name a command. It leaves here
        // because the rules below are for commands that run.
        if (name == "help") {
            if (o.operands.size() > 1)
                return Fail("unexpected argument '" + Shown(o.operands[1]) + "'");
            if (!o.operands.empty() && FindCommand(o.operands[0]) == nullptr)
                return Fail("unknown command '" + Shown(o.operands[0]) + "'");
            return true;
        }
        // With the surplus test above, this leaves exactly the number of operands the table asks
        // for. Reading operands[0] further down depends on that.
        if (static_cast<int>(o.operands.size()) < info->operands)
            return Fail(name + (name == "set-speed" ? " needs a bit rate" : " needs a file name"));
        // A dry run of restore shows the frames without sending them, so it can do without a port.
        if (info->port && !o.port && !(name == "restore" && o.dryRun))
            return Fail(name + " needs --port");
        if (!info->port && o.port) return Fail(name + " takes no --port");
        // "all" is also stored as the port and so satisfies the test for --port. It has to be
        // refused separately wherever one port is meant.
        if (o.allPorts && name != "scan") return Fail(name + " takes no --port all");
        if (o.allAddresses && name != "watch") return Fail(name + " takes no --all");
        if (!o.duplicateCheck && name != "scan")
            return Fail(name + " takes no --no-duplicate-check");
        if (name == "watch") {
            // The comparison is true when both are given or neither is, and either case is an
            // error.
            if (o.allAddresses == o.address.has_value())
                return Fail("watch needs either --all or --address A,B,...");
            // watch must leave before the address rules below. Its table row has address false and
            // it takes a list, so those rules would refuse a correct command line.
            return true;
        }
        // Addresses were collected as a list for watch, and here the other commands are held to
        // one.
        if (o.addresses.size() > 1) return Fail(name + " takes one --address");
        if (info->address && !o.address) return Fail(name + " needs --address");
        if (!info->address && o.address) return Fail(name + " takes no --address");
        if (!info->repeatable && o.count) return Fail(name + " takes no --count");
        if (!o.scanRates.empty() && name != "scan") return Fail(name + " takes no --speed");
        // Only scan can get this far with --speed, so the message need not name the command.
        if (!o.scanRates.empty() && baudGiven) return Fail("--speed and --baud exclude each other");
        if (name == "set-speed" && baudGiven)
            return Fail("set-speed takes no --baud: it speaks at every rate");
        // The filters and the output form of the journal command are gathered into one flag, so
        // that one message covers them.
        const bool reads = o.since || o.until || o.detector || !o.kinds.empty() || o.csv;
        if (reads && name != "journal")
            return Fail(name + " takes no --since, --until, --detector, --kind or --csv");
        // Two uses share this option: state and levels record into the file, journal and report
        // read from it.
        if (o.journal && name != "journal" && name != "state" && name != "levels" &&
            name != "report")
            return Fail(name + " takes no --journal");
        if (o.csv && o.json) return Fail("--csv and --json exclude each other");
        // When both are given to another command, the message names --dry-run.
        if ((o.dryRun || o.force) && name != "restore")
            return Fail(name + " takes no " + (o.dryRun ? "--dry-run" : "--force"));
        if (name == "set-speed") {
            int rate = 0;
            if (!Rate(o.operands[0], rate)) return false;
            // Rate accepts whatever the port can run at. Among the codes BaudCodeOfRate returns, 0
            // to 4 are the detectors' rates and 7 is not, so a rate with code 7 passes Rate and is
            // stopped here.
            if (BaudCodeOfRate(rate) > 4)
                return Fail("set-speed: the detectors run at 1200, 2400, 4800, 9600 or 19200");
            o.speedRate = rate;
        }
        if (reportGiven && name != "report")
            return Fail(name + " takes no --site, --location, --technician, --lang or "
                               "--walk-test-since");
        // The operand of these four is a file name. For set-speed it was a rate and has been used
        // above.
        if (name == "backup" || name == "restore" || name == "verify" || name == "report")
            o.file = o.operands[0];
        return true;
    }

    void Run(const std::vector<std::string>& given) {
        // "--journal FILE" as well as "--journal=FILE": getopt binds an optional value only
        // with '=', so a following argument that is neither an option nor a command is the file.
        std::vector<std::string> arguments;
        for (size_t i = 0; i < given.size(); ++i) {
            // The command test keeps "--journal state --port 3" working as the state command with
            // the default file. A file that has a command's name must therefore be given as
            // --journal=state.
            if (given[i] == "--journal" && i + 1 < given.size() && !given[i + 1].empty() &&
                given[i + 1][0] != '-' && FindCommand(given[i + 1]) == nullptr) {
                arguments.push_back("--journal=" + given[i + 1]);
                // The file name is now part of the joined argument, so it is skipped and cannot
                // turn up again as an operand.
                ++i;
                continue;
            }
            arguments.push_back(given[i]);
        }
        // getopt_long wants a writable argv; it permutes the pointers, never the strings.
        std::vector<std::string> storage;
        storage.reserve(arguments.size() + 1);
        // getopt_long takes the first entry for the program's name and does not read it as an
        // option. The arguments given to Run come without one.
        storage.push_back("vemra-cli");
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        // The pointers are taken only once storage is complete. Adding a string later could move
        // the others, and a short std::string keeps its characters inside the object, so the
        // pointers would dangle.
        std::vector<char*> argv;
        argv.reserve(storage.size() + 1);
        for (std::string& s : storage)
            argv.push_back(s.data());
        // argv ends with a null pointer that argc does not count, as for main.
        argv.push_back(nullptr);
        const int argc = static_cast<int>(storage.size());

        // Keeps getopt_long from printing its own messages, as errors are returned in
        // result.error. opterr, optind, optarg and optopt are global, so two threads must not
        // parse at the same time.
        opterr = 0;
        optind = 0; // 0, not 1: glibc then starts afresh, so the parser can run many times
        bool ok = true;
        for (;;) {
            const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
            if (code == -1) break;
            const std::string seen = argv[optind - 1] != nullptr ? argv[optind - 1] : "";
            // A long option is named as written, a short one by its letter.
            const bool isLong = seen.rfind("--", 0) == 0;
            // Used by the two error branches below. The value is cut from a long option, so
            // "--bogus=5" is reported as "--bogus"; without a '=' the whole text stays.
            const std::string name =
                Shown(isLong ? seen.substr(0, seen.find('=')) : std::string("-") + char(optopt));
            if (code == '?') {
                ok = Fail("unknown option " + name);
                // Reading goes on after an error, because a --help or --version further along
                // still has to take effect.
                continue;
            }
            if (code == ':') {
                ok = Fail(name + " needs a value");
                continue;
            }
            // Option stands before "&& ok" so that it is called even after an earlier failure.
            // optarg is null for an option without a value, and a std::string must not be built
            // from null.
            ok = Option(code, optarg != nullptr ? optarg : "") && ok;
        }
        // By now getopt_long has moved the arguments that are not options to the end. "backup FILE
        // --port 3" and "--port 3 backup FILE" therefore give the same list.
        std::vector<std::string> positional;
        for (int i = optind; i < argc; ++i)
            positional.push_back(argv[i]);

        // Tested first, so --version wins over --help and over a missing command.
        if (version) {
            result.action = ParseResult::Action::Version;
            return;
        }
        if (!positional.empty()) {
            o.command = positional.front();
            o.operands.assign(positional.begin() + 1, positional.end());
        }
        if (help) {
            // "COMMAND --help" and "help COMMAND" end in the same place; a bad option beside
            // --help does not matter.
            result.action = ParseResult::Action::Help;
            // An option refused earlier has left its message here, which must not accompany a
            // request for help.
            result.error.clear();
            // "help scan --help" asks about scan, so the topic moves up into the command's place.
            if (o.command == "help" && !o.operands.empty()) o.command = o.operands[0];
            // An unknown command beside --help is no error: the topic is simply not set.
            if (o.command != "help" && FindCommand(o.command) != nullptr)
                result.helpTopic = o.command;
            return;
        }
        // Fail has already stored the message, and the action keeps its initial value.
        if (!ok) return;
        if (o.command.empty()) {
            Fail("no command given");
            return;
        }
        // From here on the options fit the command, and only the kind of action is left to settle.
        if (!Check()) return;
        if (o.command == "help") {
            result.action = ParseResult::Action::Help;
            // Check has made sure that this names a command.
            if (!o.operands.empty()) result.helpTopic = o.operands[0];
            return;
        }
        // The one place that sets Run, so a caller that sees it knows that each test above was
        // passed.
        result.action = ParseResult::Action::Run;
    }
};

} // namespace

// Takes the arguments without the program's name. A new Parser for each call means that nothing
// carries over from an earlier command line.
ParseResult ParseArguments(const std::vector<std::string>& arguments) {
    Parser parser;
    parser.Run(arguments);
    // Makes sure that an Error result has some text to show.
    if (parser.result.action == ParseResult::Action::Error && parser.result.error.empty())
        parser.result.error = "bad command line";
    return parser.result;
}

const std::vector<std::string>& Commands() {
    // Built on the first call and kept, so the reference stays valid. C++ makes this
    // initialisation happen once even when threads call it together.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const CommandInfo& c : kCommands)
            v.push_back(c.name);
        return v;
    }();
    return names;
}

const std::vector<int>& DetectorRates() {
    // The same rates are written out in the set-speed message and implied by its limit on the code
    // in Check, so a change here concerns those too.
    static const std::vector<int> rates = {1200, 2400, 4800, 9600, 19200};
    return rates;
}

// Reads the text from left to right with i as the cursor, checks the ranges afterwards and returns
// milliseconds since 1970-01-01 UTC. A time without a zone is taken as UTC. Anything malformed or
// left over gives nullopt.
std::optional<long long> ParseIsoTime(const std::string& text) {
    // YYYY-MM-DDTHH:MM[:SS[.fff]][Z|+HH:MM|-HH:MM]; a space may stand for the T.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    size_t i = 0;
    // Takes exactly count digits and moves i past them. After a failure i may stand in the middle
    // of the field, which is harmless because each caller then gives up.
    const auto digits = [&](int count, int& out) {
        out = 0;
        for (int k = 0; k < count; ++k, ++i) {
            if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    // Moves on only when the character is there, so it serves for required separators and also for
    // testing whether an optional part follows.
    const auto sep = [&](char c) {
        if (i < text.size() && text[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    if (!digits(4, year) || !sep('-') || !digits(2, month) || !sep('-') || !digits(2, day))
        return std::nullopt;
    if (!sep('T') && !sep(' ')) return std::nullopt;
    if (!digits(2, hour) || !sep(':') || !digits(2, minute)) return std::nullopt;
    int millis = 0;
    // Seconds are optional, and a fraction can follow only when they are present.
    if (sep(':')) {
        if (!digits(2, second)) return std::nullopt;
        if (sep('.')) {
            // The digits weigh 100, 10, 1 and then 0, so ".5" is 500 ms and ".1239" is cut to 123
            // ms. n counts the digits so that a lone "." is refused.
            int scale = 100, n = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                millis += (text[i++] - '0') * scale;
                scale /= 10;
                ++n;
            }
            if (n == 0) return std::nullopt;
        }
    }
    long long offsetMinutes = 0;
    if (i < text.size()) {
        // The Z has to be the last character, otherwise the text falls through to the refusal
        // below.
        if (text[i] == 'Z' && i + 1 == text.size()) {
            ++i;
        } else if (text[i] == '+' || text[i] == '-') {
            const int sign = text[i++] == '+' ? 1 : -1;
            int oh = 0, om = 0;
            // The offset's hours and minutes are checked here because the range test further down
            // covers only the time itself.
            if (!digits(2, oh) || !sep(':') || !digits(2, om) || oh > 23 || om > 59)
                return std::nullopt;
            // Minutes ahead of UTC, subtracted later: 09:30+02:00 gives 120 and so means 07:30
            // UTC.
            offsetMinutes = sign * (oh * 60 + om);
        } else {
            return std::nullopt;
        }
    }
    // Catches text after a complete offset, such as "+02:00x".
    if (i != text.size()) return std::nullopt;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month must be tested before it is used as an index into kDays. In a leap February the
    // bool adds 1 to 28. Second 60 is allowed for leap seconds and counts as the first second of
    // the next minute. Years before 1970 are refused, which keeps the divisions below on positive
    // numbers.
    if (year < 1970 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && leap) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // Days from the civil date (proleptic Gregorian), after H. Hinnant's days_from_civil.
    const int y = year - (month <= 2);
    // The year is counted from March, so a leap day falls at its end, and eras are 400 years of
    // 146097 days. For 2027-01-03: y is 2026, era 5, yoe 26, doy 1532 / 5 + 2 = 308 and doe 9490 +
    // 6 - 0 + 308 = 9804.
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. The example goes on as 5 *
    // 146097 + 9804 - 719468 = 20821 days.
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    // days is a long long, which keeps the sum in 64 bits. 2027-01-03T09:30:00Z gives 20821 *
    // 86400 + 34200 = 1798968600. An offset can make the result negative: 1970-01-01T00:00+01:00
    // is -3600 seconds.
    const long long seconds =
        days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return seconds * 1000 + millis;
}

// Searches the known codes for the one whose rate matches, so the rates themselves stay in
// BaudRateOfCode. It returns -1 when none matches, which callers test with < 0.
int BaudCodeOfRate(long rate) {
    // The codes the port gives a bit rate of their own.
    for (int code : {0, 1, 2, 3, 4, 7})
        if (buslink::BaudRateOfCode(code) == rate) return code;
    return -1;
}

namespace {

// Printed by both UsageText and CommandHelp. The ranges, rates and kinds are written out by hand,
// so a changed limit in Option or a new option has to be entered here too.
const char* const kOptionsText =
    "options:\n"
    "  -p, --port P        COM number 1..100, a device path such as /dev/ttyUSB0, or a\n"
    "                      serial server's port: rfc2217://HOST:PORT; scan: 'all' searches\n"
    "                      every serial port at once\n"
    "  -a, --address A     logic number 0..31; watch: a list such as 1,2,5\n"
    "      --all           watch: scan the port first and watch every detector found\n"
    "  -b, --baud RATE     bit rate: 1200 (default), 2400, 4800, 9600, 19200 or 115200\n"
    "  -s, --speed LIST    scan: 'all' (1200 to 19200) or rates such as 1200,9600\n"
    "  -n, --count N       state, levels: read N times, 0 for ever (default 1);\n"
    "                      watch: stop after N readings (default 0, for ever)\n"
    "  -i, --interval MS   state, levels: pause between two readings (default 20)\n"
    "  -t, --timeout MS    read time-out of the port (default 600)\n"
    "      --json          one JSON object per result (per reading for state and levels),\n"
    "                      errors included, on standard output\n"
    "      --journal [FILE] state, levels: record the readings into the journal; journal,\n"
    "                      report: the file to read (default: the one the tool uses when\n"
    "                      started here)\n"
    "      --since T, --until T  journal: events from T on, before T (UTC, 2027-01-03T04:00Z)\n"
    "      --detector COMn:A  journal: the events of one detector\n"
    "      --kind K        journal: events of kind K (repeatable): connect, disconnect, state,\n"
    "                      alarm, link-lost, link-back, write, wizard\n"
    "      --csv           journal: CSV with a header line instead of text\n"
    "      --trace         every frame sent and received, decoded, on standard error\n"
    "      --dry-run       restore: show the frames, send nothing\n"
    "      --no-duplicate-check\n"
    "                      scan: skip the three level reads per detector that find two\n"
    "                      detectors on one logic number\n"
    "  -f, --force         restore: accept a file made from another model\n"
    "      --site S, --location L, --technician T\n"
    "                      report: the site, the location and who commissioned it\n"
    "      --lang eng|de|fr\n"
    "                      report: its language (default eng)\n"
    "      --walk-test-since TIME\n"
    "                      report: the walk test's crossings journalled since TIME\n"
    "                      (ISO 8601, such as 2027-01-03T09:30:00Z)\n"
    "  -h, --help          this text; COMMAND --help or 'help COMMAND' for one command\n"
    "  -V, --version       the program's version\n";

// Shown at the end of both help texts, and to be kept in step with the codes the commands return.
const char* const kExitText =
    "exit codes: 0 success; 1 no valid reply, or a restore the detector does not hold;\n"
    "2 bad usage; 3 port cannot be opened; 4 backup file cannot be read, written or used;\n"
    "5 verify: the detector differs from the file\n";

} // namespace

// The command list comes from kCommands, so a new row shows up here by itself. The options and the
// notes after them are fixed text.
std::string UsageText() {
    std::string text = "usage: vemra-cli COMMAND [options]\n\ncommands:\n";
    for (const CommandInfo& c : kCommands) {
        // The first line of the description only; COMMAND --help has the rest.
        const std::string description = c.description;
        // Without a newline in the description, find gives npos and substr keeps all of it.
        text += std::string("  ") + c.synopsis + "\n      " +
                description.substr(0, description.find('\n')) + "\n";
    }
    text += "\n";
    text += kOptionsText;
    text +=
        "\n'config' makes the same exchanges as the tool's connect: it writes the mode byte 0x80\n"
        "and the thresholds 90, which takes a detector out of settings mode. 'restore' and\n"
        "'set-speed' change detectors; every other command only reads ('verify' and 'report'\n"
        "send identification, state and command 2 reads only).\n\n";
    text += kExitText;
    return text;
}

// Builds the help of one command from its table row, any extra paragraphs matched by name, and the
// common options and exit codes. An unknown name gives an empty string, which a caller can test
// for.
std::string CommandHelp(const std::string& command) {
    const CommandInfo* info = FindCommand(command);
    if (info == nullptr) return {};
    std::string text =
        std::string("usage: vemra-cli ") + info->synopsis + "\n\n  " + info->description + "\n\n";
    const std::string& name = command;
    if (name == "scan")
        text += "  With --speed it scans at each rate given and names the rate each detector\n"
                "  answers at; without, at --baud (1200 by default). Progress goes to standard\n"
                "  error when that is a terminal; a summary line ends the list.\n\n";
    // A second paragraph for scan; the blocks are appended in the order they stand here.
    if (name == "scan")
        text += "  Each answering number also gets three level reads: a number whose replies come\n"
                "  garbled while the others answer cleanly is marked as probably two detectors on\n"
                "  one number. With --port all every serial port is scanned at the same time.\n\n";
    if (name == "watch")
        text += "  Only reads: identify, state and the live levels. A detector that stops\n"
                "  answering is retried after 1, 2, 4 ... 30 s and comes back at full rate on its\n"
                "  first answer. With --json each reading is one object with \"address\", the UTC\n"
                "  \"time\" and the \"port\".\n\n";
    if (name == "set-speed")
        text += "  The speed change is broadcast once at each of 1200, 2400, 4800, 9600 and 19200\n"
                "  bit/s, so a detector left at an unknown rate by a lost broadcast comes back;\n"
                "  then it identifies every logic number at RATE and lists who answers.\n\n";
    if (name == "backup")
        text += "  The file is a small JSON text (format \"vemra-backup\", version 1).\n\n";
    if (name == "restore")
        text += "  It enters settings mode, writes the three sensitivity groups and the enable\n"
                "  masks, stores them with the save bit and reads everything back. Exit code 1\n"
                "  and a list of differences when the detector does not hold what the file says.\n"
                "  A file made from another model is refused (exit code 4) unless --force.\n\n";
    if (name == "verify")
        text +=
            "  It identifies the detector, asks its state and reads its sensitivities and\n"
            "  enable flags with read commands only. Exit code 0 when the detector holds what\n"
            "  FILE says (type, sensitivities, enable flags), 5 with the list of differences.\n\n";
    if (name == "report")
        text +=
            "  The PDF holds the site, the detector, its sensitivities, enable flags and\n"
            "  thresholds as read now, the walk test and the journal; FILE with .json in\n"
            "  place of .pdf is the backup of the same configuration, for restore and verify.\n"
            "  Options: --site S, --location L, --technician T, --lang eng|de|fr,\n"
            "  --walk-test-since TIME, --journal FILE. Site, location and technician not\n"
            "  given are those the window keeps in the journal. Only read commands are sent.\n\n";
    if (name == "state" || name == "levels")
        text += "  When the port goes away (adapter unplugged) it says so once, tries to reopen\n"
                "  the port every second and says so again when the link is back. With\n"
                "  --journal it records the connect, state changes, alarms with the levels\n"
                "  around them and link losses into the journal, as the tool does.\n\n";
    if (name == "journal")
        text += "  Text shows local times; --json (one object with every event, an alarm with\n"
                "  its levels) and --csv give UTC. The default file is journal.sqlite beside\n"
                "  options.ini when the current folder holds the tool's files, else\n"
                "  $XDG_DATA_HOME/vemra/journal.sqlite (~/.local/share/vemra).\n\n";
    // The complete option list follows for each command, including options that the command itself
    // refuses.
    text += kOptionsText;
    text += "\n";
    text += kExitText;
    return text;
}

} // namespace cli
