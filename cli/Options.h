// The companion's command line: its options, their parsing with no I/O, and the help texts.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// Exit codes; the manual page lists the same.
enum ExitCode {
    kOk = 0,              // success
    kNoReply = 1,         // no valid reply, or a restore the detector does not hold
    kUsage = 2,           // bad command line
    kPortUnavailable = 3, // the port cannot be opened
    kFileError = 4,       // a backup file cannot be read, written or used
    kDifferent = 5,       // verify: the detector does not hold what the file says
};

struct Options {
    std::string command; // one of Commands(), or "help"
    std::vector<std::string> operands;
    std::optional<std::string> port;
    std::optional<int> address;
    // watch: the logic numbers of --address A,B,... in the order given, or every supported
    // detector a scan finds (--all).
    std::vector<int> addresses;
    bool allAddresses = false;
    bool allPorts = false;      // scan --port all: every serial port at once
    bool duplicateCheck = true; // scan: the extra level reads that find two detectors on one number
    int baudCode = 0;           // the port's bit-rate code
    std::optional<int> count;
    int intervalMs = 20;             // state and levels: pause between two readings
    int timeoutMs = 600;             // the port's read time-out
    std::vector<int> scanRates;      // scan --speed: bit rates to scan at, in order
    std::optional<int> speedRate;    // set-speed: the bit rate the bus ends at
    std::optional<std::string> file; // backup and restore
    // state and levels record into a journal, journal reads one: empty is the default file.
    std::optional<std::string> journal;
    // journal: its filters (UTC times, "COMn:A", kind names) and CSV output.
    std::optional<std::string> since;
    std::optional<std::string> until;
    std::optional<std::string> detector;
    std::vector<std::string> kinds;
    bool csv = false;
    bool json = false;
    bool trace = false;
    bool dryRun = false;
    bool force = false;
    // report: the page's head, its language ("eng", "de", "fr") and where its walk test begins
    std::string site;
    std::string location;
    std::string technician;
    std::string language = "eng";
    std::optional<long long> walkTestSinceMs; // UTC ms
};

// An ISO 8601 date and time ("2027-01-03T09:30", seconds, a fraction, "Z" or "+01:00" optional;
// no zone means UTC) as UTC milliseconds.
std::optional<long long> ParseIsoTime(const std::string& text);

struct ParseResult {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Error;
    Options options;
    std::string helpTopic; // Help: a command name, or empty for the overview
    std::string error;     // Error: one line, without the program name
};

// Parses argv[1..]. Never prints and never exits, so tests and the fuzzer can call it freely.
ParseResult ParseArguments(const std::vector<std::string>& arguments);

// The command names, in the order the help lists them.
const std::vector<std::string>& Commands();

// The overview ("vemra-cli --help") and one command's help; empty for an unknown command.
std::string UsageText();
std::string CommandHelp(const std::string& command);

// "COM3:1" as the port name and the logic number a journal filters by.
std::optional<std::pair<std::string, int>> ParseDetector(const std::string& text);

// The bit rates the detectors run at, and the port's code of a bit rate (-1 when it has none).
const std::vector<int>& DetectorRates();
int BaudCodeOfRate(long rate);

} // namespace cli
