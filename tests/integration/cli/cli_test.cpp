// The command-line companion against the simulated bus on a pseudo-terminal.
#include "CliRunner.h"

#include "cli/Backup.h"
#include "cli/Json.h"
#include "cli/Options.h"
#include "link/Dev.h"
#include "link/PortMap.h"
#include "support/BusFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace sim;

namespace fs = std::filesystem;

namespace {

// Standard output and error together, for the checks that do not care which.
CliRun runCli(const std::string& arguments) {
    // Standard error is appended after the whole of standard output, so the order in which the two
    // were written is lost. Tests that count lines or compare a stream exactly use RunCli, or need
    // the other stream to be empty.
    CliRun run = RunCli(arguments);
    run.out += run.err;
    return run;
}

std::string englishLine(int index) {
    std::ifstream file(std::string(VEMRA_LANG_PARENT) + "/Lang/eng.txt");
    std::string line;
    for (int i = 0; i <= index && std::getline(file, line); ++i) {
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (index == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    return line;
}

// The bus's port map is the companion's too: it inherits VEMRA_PORT_MAP.
class CliTest : public ::testing::Test {
protected:
    // Puts the given detectors on a simulated bus under port number 6, which is why the commands
    // below say --port 6 and their output says COM6. A test calls this before it touches line or
    // folder.
    void startBus(std::vector<SimDetectorConfig> detectors) {
        line = &bus.Start(std::move(detectors), 6);
        folder = bus.MapDir();
    }

    TestBus bus;
    // Borrowed from bus, which owns the line. It is null until startBus has run, so tests that
    // need no bus must not use it.
    SimLine* line = nullptr;
    // The folder of the port map. An entry named COMn in it is what the companion sees as port n;
    // tests also keep their backup files here.
    fs::path folder;
};

// Types 7 and 38 are supported models and type 10 is not, but the scan must list all three because
// they all answer. The summary therefore counts them separately: 3 devices, 2 supported.
TEST_F(CliTest, ScanListsExactlyTheAnsweringDevicesWithTheirModelNames) {
    startBus({Detector(1, 7), Detector(4, 38), Detector(9, 10)});
    // The probes alone; the duplicate check's reads have a test of their own.
    CliRun run = runCli("scan --port 6 --no-duplicate-check");
    ASSERT_EQ(run.exitCode, 0) << run.out;

    std::vector<std::string> lines;
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        // For a last line without a newline, end is npos and the length end - start is far too
        // large; substr cuts it to what is left, and the next statement then ends the loop.
        lines.push_back(run.out.substr(start, end - start));
        start = end == std::string::npos ? run.out.size() : end + 1;
    }
    // Three device lines and the summary. This has to be an ASSERT because the checks below index
    // up to lines[3].
    ASSERT_EQ(lines.size(), 4u) << run.out;
    // Type 7 is named by line 22, type 38 by line 54 of the language file.
    EXPECT_NE(lines[0].find(" 1  type   7  " + englishLine(22)), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" 4  type  38  " + englishLine(54)), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" 9  type  10"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("not a supported detector"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[0].find("not a supported"), std::string::npos);
    EXPECT_EQ(lines[3], "3 devices found on COM6 at 1200 bit/s, 2 supported detectors");

    // Every address was probed once, in order, with the identify request only.
    auto log = line->Log();
    std::vector<int> probed;
    for (const auto& entry : log)
        if (entry.kind == SimLogEntry::Kind::Request) {
            // Command 5 is the identify request. Any other command in the log would mean that the
            // scan did more than probe.
            EXPECT_EQ(entry.Command(), 5);
            probed.push_back(entry.Address());
        }
    std::vector<int> expected(32);
    for (int a = 0; a < 32; ++a)
        expected[a] = a;
    // Comparing the whole list checks count, order and completeness at once: a skipped address, a
    // repeated probe or a retry on one of the 29 silent addresses would each make it differ from 0
    // to 31.
    EXPECT_EQ(probed, expected);
}

// Pins the sequence of requests that reads a configuration. Order matters as well as content,
// since the vectors are compared whole: an added, dropped or reordered exchange fails the test.
TEST_F(CliTest, ConfigMakesExactlyTheConnectExchanges) {
    startBus({Detector(3, 8)});
    CliRun run = runCli("config --port 6 --address 3");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("mode byte 0x"), std::string::npos) << run.out;

    std::vector<std::pair<int, int>> exchanges; // command, sub-command
    for (const auto& entry : line->Log())
        if (entry.kind == SimLogEntry::Kind::Request) {
            EXPECT_EQ(entry.Address(), 3);
            exchanges.emplace_back(entry.Command(), entry.SubCommand());
        }
    std::vector<std::pair<int, int>> expected = {{3, 34}, {3, 21}, {3, 22}, {3, 23},
                                                 {2, 33}, {2, 26}, {2, 27}, {2, 28}};
    EXPECT_EQ(exchanges, expected);
    // The mode query carries 0x80 and the thresholds 90.
    auto log = line->Log();
    // Guards the indexing below. In a logged request, byte 0 is the address, byte 1 the command,
    // byte 2 the sub-command, and the data bytes start at byte 3.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0].bytes[4], 0x80);
    // The range from 3 up to but not including 7 is the four data bytes, leaving out the checksum
    // in byte 7.
    EXPECT_EQ(std::vector<uint8_t>(log[1].bytes.begin() + 3, log[1].bytes.begin() + 7),
              std::vector<uint8_t>(4, 90));
    // Twelve zone rows with every value known.
    EXPECT_EQ(run.out.find("??"), std::string::npos) << run.out;
}

TEST_F(CliTest, ReadCommandsOnlyRead) {
    startBus({Detector(2, 7)});
    // The config command is not in this list because its exchanges use command 3 as well, for the
    // mode query and the thresholds, so the check below would not hold for it.
    for (const char* command : {"identify", "state", "levels"}) {
        // Without this the log would still hold the requests of the previous command, and a
        // failure would be reported under the wrong name.
        line->ClearLog();
        CliRun run = runCli(std::string(command) + " --port 6 --address 2");
        EXPECT_EQ(run.exitCode, 0) << command << ": " << run.out;
        for (const auto& entry : line->Log()) {
            if (entry.kind == SimLogEntry::Kind::Request) {
                EXPECT_NE(entry.Command(), 3) << command << " wrote to the detector";
            }
        }
    }
    CliRun levels = runCli("levels --port 6 --address 2");
    EXPECT_NE(levels.out.find("zone 12  level"), std::string::npos) << levels.out;
}

// The exit codes checked here are 0 for success, 1 for no valid reply, 2 for a usage error and 3
// for a port that does not open. Only address 2 is on the bus, so address 5 gives silence, and
// port 7 has no entry in the map. Several rows repeat one good identify in other spellings, such
// as -p6 and --port=6, and must give the same result.
TEST_F(CliTest, ExitCodesTellUsageErrorsClosedPortsAndSilenceApart) {
    startBus({Detector(2, 7)});
    const struct {
        const char* arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"", 2, "no command"},
        {"identify --port 6", 2, "needs --address"},
        {"identify --port 6 --address 32", 2, "0..31"},
        {"identify --port 6 --address x1", 2, "0..31"},
        {"identify --port 0 --address 1", 2, "1..100"},
        {"identify --port 101 --address 1", 2, "1..100"},
        {"identify --port 6 --address 1 --baud 300", 2, "--baud"},
        {"scan --port 6 --address 1", 2, "takes no --address"},
        {"frobnicate", 2, "unknown command"},
        {"identify --port 7 --address 1", 3, "cannot be opened"},
        {"identify --port /dev/nonexistent-tty --address 1", 3, "cannot be opened"},
        {"identify --port 6 --address 5", 1, "no valid reply"},
        {"identify --port 6 --address 2", 0, "type 7"},
        {"identify --port=6 --address=2", 0, "type 7"},
        {"-p 6 -a 2 identify", 0, "type 7"},
        {"identify -p6 -a2", 0, "type 7"},
        {"identify --port 6 --address", 2, "--address needs a value"},
        {"identify --port 6 --address 2 --frobnicate", 2, "unknown option --frobnicate"},
        {"state --port 6 --address 2 --count x", 2, "--count"},
        {"set-speed --port 6", 2, "needs a bit rate"},
        {"set-speed 300 --port 6", 2, "bit rate"},
        {"backup --port 6 --address 2", 2, "needs a file name"},
        {"scan --port 6 --speed 1200,300", 2, "bit rate"},
        {"identify --port 6 --address 2 --dry-run", 2, "takes no --dry-run"},
    };
    for (const auto& c : cases) {
        CliRun run = runCli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << ": " << run.out;
        // The message may be on either stream, an error on standard error and "type 7" on standard
        // output, which is why this test runs through runCli.
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.arguments << ": " << run.out;
        if (c.exitCode != 0) {
            EXPECT_LE(std::count(run.out.begin(), run.out.end(), '\n'), 2)
                << "an error is one line, plus a hint for usage errors: " << run.out;
        }
    }
}

// Splits text at newlines. A final newline adds no empty element, so "a\nb\n" and "a\nb" both give
// two lines, while an empty line in the middle is kept. Empty text gives an empty vector, on which
// back() must not be called.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Every line of standard output parsed as one JSON object.
std::vector<cli::Json> JsonLines(const CliRun& run) {
    std::vector<cli::Json> objects;
    for (const std::string& line : Lines(run.out)) {
        std::string error;
        auto parsed = cli::ParseJson(line, &error);
        // A line that does not parse fails the test but does not end it, and it is left out of the
        // result. Callers therefore assert the number of objects before they index into them.
        EXPECT_TRUE(parsed.has_value()) << error << " in: " << line;
        if (parsed) objects.push_back(*parsed);
    }
    return objects;
}

// A value as a whole number or a boolean; nothing when it is of another kind.
std::optional<long long> Whole(const cli::Json& v) {
    // The kind is tested before the conversion, so a missing member or a number written as a
    // string becomes nullopt and shows up as a failed comparison.
    return v.is_number_integer() ? std::optional(v.get<long long>()) : std::nullopt;
}

// Strict in the same way for booleans: a 0 or 1 in place of false or true counts as the wrong
// kind.
std::optional<bool> Flag(const cli::Json& v) {
    return v.is_boolean() ? std::optional(v.get<bool>()) : std::nullopt;
}

// A member of an object; null when it is not there.
const cli::Json& Member(const cli::Json& o, const char* name) {
    // Static because the function returns a reference, which has to stay valid after the call.
    // When the member is found, the reference points into o instead and lives only as long as o
    // does.
    static const cli::Json missing;
    const auto it = o.find(name);
    return it != o.end() ? *it : missing;
}

long long NumberOf(const cli::Json& o, const char* name) {
    // -999 stands for a member that is missing or not a whole number. None of the expected values
    // in these tests is -999, so such a member cannot pass as a match.
    return Whole(Member(o, name)).value_or(-999);
}

std::string StringOf(const cli::Json& o, const char* name) {
    const cli::Json& v = Member(o, name);
    return v.is_string() ? v.get<std::string>() : "(missing)";
}

TEST_F(CliTest, HelpAndVersionInEveryConventionalForm) {
    const CliRun overview = RunCli("--help");
    EXPECT_EQ(overview.exitCode, 0);
    // The list comes from the program's own table of commands, so a newly added command fails here
    // until the overview shows it, indented by two spaces.
    for (const std::string& command : cli::Commands())
        EXPECT_NE(overview.out.find("  " + command), std::string::npos) << command;
    const CliRun viaHelp = RunCli("help restore");
    const CliRun viaOption = RunCli("restore --help");
    EXPECT_EQ(viaHelp.exitCode, 0);
    EXPECT_EQ(viaOption.exitCode, 0);
    EXPECT_EQ(viaHelp.out, viaOption.out);
    EXPECT_NE(viaHelp.out.find("usage: vemra-cli restore FILE"), std::string::npos);
    EXPECT_NE(viaHelp.out.find("--dry-run"), std::string::npos);
    const CliRun version = RunCli("--version");
    EXPECT_EQ(version.exitCode, 0);
    // Searching backwards from position 0 can only match at position 0, so this tests that the
    // output starts with the name.
    EXPECT_EQ(version.out.rfind("vemra-cli ", 0), 0u) << version.out;
}

TEST_F(CliTest, JsonOutputOfEachCommandParsesBackWithTheSameExitCodes) {
    startBus({Detector(2, 7), Detector(5, 10)});
    // Zones are numbered from 1 here. Zone 3 is therefore found below at index 2 of the JSON zones
    // list, but as the number 3 in alarmZones.
    line->SetLevel(2, 3, 100);
    line->SetAlarm(2, 3, true);

    CliRun identify = RunCli("--json identify --port 6 --address 2");
    ASSERT_EQ(identify.exitCode, 0) << identify.err;
    auto objects = JsonLines(identify);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(NumberOf(objects[0], "type"), 7);
    EXPECT_EQ(StringOf(objects[0], "model"), englishLine(22));
    EXPECT_EQ(Flag(Member(objects[0], "supported")), std::optional<bool>(true));
    EXPECT_TRUE(identify.err.empty()) << identify.err;

    CliRun scan = RunCli("scan --port 6 --json --timeout 100");
    ASSERT_EQ(scan.exitCode, 0);
    objects = JsonLines(scan);
    ASSERT_EQ(objects.size(), 1u) << scan.out;
    // A reference into objects, so the checks on devices have to come before objects is assigned
    // the result of the next command.
    const auto& devices = Member(objects[0], "devices");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(NumberOf(devices[0], "address"), 2);
    EXPECT_EQ(NumberOf(devices[1], "type"), 10);
    EXPECT_EQ(Flag(Member(devices[1], "supported")), std::optional<bool>(false));
    // The detectors were set up without a rate code, and the scan was given no rate either; both
    // then use 1200 bit/s.
    EXPECT_EQ(NumberOf(devices[1], "rate"), 1200);

    CliRun state = RunCli("state --port 6 --address 2 --json");
    objects = JsonLines(state);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(StringOf(objects[0], "state"), "alarm");

    // A stream: one object a line.
    CliRun levels = RunCli("levels --port 6 --address 2 --json --count 3 --interval 0");
    ASSERT_EQ(levels.exitCode, 0);
    objects = JsonLines(levels);
    // Three readings on three lines. A single array over the whole stream would give one object
    // here, and could not be read line by line while the command is still running.
    ASSERT_EQ(objects.size(), 3u) << levels.out;
    for (const cli::Json& o : objects) {
        ASSERT_EQ(Member(o, "zones").size(), 12u);
        EXPECT_EQ(NumberOf(Member(o, "zones")[2], "level"), 100);
        ASSERT_EQ(Member(o, "alarmZones").size(), 1u);
        EXPECT_EQ(Whole(Member(o, "alarmZones")[0]), std::optional<long long>(3));
    }
    CliRun text = RunCli("levels --port 6 --address 2");
    EXPECT_NE(text.out.find("zone  3  level 100  alarm"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("alarm in zone 3\n"), std::string::npos) << text.out;

    CliRun config = RunCli("config --port 6 --address 2 --json");
    objects = JsonLines(config);
    ASSERT_EQ(objects.size(), 1u);
    // The mode byte is a plain number in JSON, 128 here, whereas the text form writes it in
    // hexadecimal after 0x.
    EXPECT_EQ(NumberOf(Member(objects[0], "mode"), "byte"), 0x80);
    EXPECT_EQ(NumberOf(Member(objects[0], "zones")[11], "sensitivity"), 64);

    // Errors are objects too, with the exit codes of the text mode.
    const struct {
        const char* arguments;
        int exitCode;
        const char* error;
    } errors[] = {
        {"--json identify --port 6 --address 9", 1, "no-reply"},
        {"--json scan --port 6 --baud 9600 --timeout 100", 1, "no-reply"}, // nobody at 9600
        {"--json identify --port 7 --address 1", 3, "port-unavailable"},
        {"--json identify --port 6", 2, "usage"},
        {"--json restore /no/such/file --port 6 --address 2", 4, "file"},
    };
    // In JSON mode the error object goes to standard output and standard error stays empty, so a
    // caller has one stream to parse whatever the outcome. The exit code is checked twice, in the
    // object and as the status of the process.
    for (const auto& e : errors) {
        CliRun run = RunCli(e.arguments);
        EXPECT_EQ(run.exitCode, e.exitCode) << e.arguments;
        objects = JsonLines(run);
        ASSERT_EQ(objects.size(), 1u) << e.arguments << ": " << run.out;
        EXPECT_EQ(StringOf(objects[0], "error"), e.error) << e.arguments;
        EXPECT_EQ(NumberOf(objects[0], "exitCode"), e.exitCode) << e.arguments;
        EXPECT_TRUE(run.err.empty()) << e.arguments << ": " << run.err;
    }
}

// Each fault is run in both output modes, and the kind has two spellings: words for the text
// message, such as "bad checksum", and a hyphenated name for JSON, such as "bad-checksum". Silent
// and Slow are told alike, since with a time-out of 300 ms neither brings a reply in time.
TEST_F(CliTest, EachSimulatorFaultIsToldByItsKind) {
    startBus({Detector(2, 7)});
    const struct {
        SimFault fault;
        const char* command;
        const char* kind;
        const char* name;
    } cases[] = {
        {SimFault::Silent, "identify", "no reply", "no-reply"},
        {SimFault::Slow, "identify", "no reply", "no-reply"},
        {SimFault::Short, "identify", "short reply", "short-reply"},
        {SimFault::BadCrc, "identify", "bad checksum", "bad-checksum"},
        {SimFault::WrongLetter, "identify", "wrong letter", "wrong-letter"},
        {SimFault::BadCrc, "state", "bad checksum", "bad-checksum"},
        {SimFault::Short, "state", "short reply", "short-reply"},
        {SimFault::NoZones, "levels", "no reply", "no-reply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(SimFaultName(c.fault)) + " " + c.command);
        // Faults stay set until cleared. Without this, the Silent of the first case would still be
        // in force in the later ones and hide the fault they are about.
        line->ClearFaults(2);
        line->SetFault(2, c.fault, true);
        const std::string arguments =
            std::string(c.command) + " --port 6 --address 2 --timeout 300";
        CliRun text = RunCli(arguments);
        EXPECT_EQ(text.exitCode, 1);
        // Compared whole, so a second line or a second message for the same failure would be
        // noticed.
        EXPECT_EQ(text.err,
                  std::string("vemra-cli: no valid reply from logic number 2: ") + c.kind + "\n");
        CliRun json = RunCli(arguments + " --json");
        auto objects = JsonLines(json);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(StringOf(objects[0], "failure"), c.name);
    }
}

TEST_F(CliTest, PortsTellWhyAPortCannotBeUsed) {
    startBus({Detector(2, 7)});
    // Both targets are devices that exist and can be opened, but neither is a terminal. The
    // listing must keep them and say why they are of no use, not drop them.
    fs::create_symlink("/dev/null", folder / "COM9");
    fs::create_symlink("/dev/zero", folder / "COM10");
    CliRun free = RunCli("ports");
    EXPECT_EQ(free.exitCode, 0);
    // The order is by port number: sorted as text, COM10 would come before COM6. Names are padded
    // to a common width, and the path shown for COM6 is the resolved one, hence the canonical
    // call.
    EXPECT_EQ(Lines(free.out),
              (std::vector<std::string>{"COM6   " + fs::canonical(line->SlavePath()).string(),
                                        "COM9   /dev/null  (not a serial port)",
                                        "COM10  /dev/zero  (not a serial port)"}));

    // Another program holds COM6.
    buslink::PortSettings settings;
    buslink::SetPortName(6, settings);
    // Opened in the test process itself. It has to stay in scope until the last run against COM6,
    // because that is what keeps the port in use.
    buslink::KELDComPort holder;
    ASSERT_EQ(holder.Open(settings), 0);
    CliRun held = RunCli("ports --json");
    auto objects = JsonLines(held);
    ASSERT_EQ(objects.size(), 1u);
    const auto& ports = Member(objects[0], "ports");
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(NumberOf(ports[0], "com"), 6);
    EXPECT_EQ(StringOf(ports[0], "status"), "in use");
    EXPECT_EQ(Flag(Member(ports[0], "usable")), std::optional<bool>(false));
    EXPECT_EQ(StringOf(ports[1], "status"), "not a serial port");
    CliRun open = RunCli("identify --port 6 --address 2");
    EXPECT_EQ(open.exitCode, 3);
    EXPECT_NE(open.err.find("cannot be opened: in use"), std::string::npos) << open.err;
    CliRun null = RunCli("identify --port 9 --address 2");
    EXPECT_EQ(null.exitCode, 3);
    EXPECT_NE(null.err.find("cannot be opened: not a serial port"), std::string::npos) << null.err;
}

TEST_F(CliTest, ScanAtEveryRateFindsEachDetectorAtItsOwn) {
    // The third argument is the rate code. Across these tests 0 stands for 1200, 2 for 4800, 3 for
    // 9600 and 4 for 19200 bit/s.
    startBus({Detector(1, 7), Detector(5, 38, 3)}); // the second at 9600 bit/s
    CliRun run = RunCli("scan --port 6 --speed all --timeout 100 --no-duplicate-check");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_NE(lines[0].find(" 1  type   7  " + englishLine(22) + "  at 1200 bit/s"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(" 5  type  38  " + englishLine(54) + "  at 9600 bit/s"),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[2], "2 devices found on COM6 at 1200, 2400, 4800, 9600, 19200 bit/s, 2 "
                        "supported detectors");
    EXPECT_TRUE(run.err.empty()) << "no progress when standard error is no terminal";
    // Every address at every rate, once.
    std::map<int, int> probesPerRate;
    // Entries are counted without looking at their kind, so any extra traffic changes the totals.
    // Five rates times 32 addresses make 160 probes; the duplicate check is switched off above
    // because its reads would be counted too.
    for (const auto& e : line->Log())
        ++probesPerRate[e.bitRate];
    EXPECT_EQ(probesPerRate,
              (std::map<int, int>{{1200, 32}, {2400, 32}, {4800, 32}, {9600, 32}, {19200, 32}}));
}

TEST_F(CliTest, ScanShowsProgressOnATerminal) {
    startBus({Detector(1, 7)});
    // The second argument gives the companion a terminal for standard error, the condition under
    // which it draws progress. The addresses are counted from 1 in that display, so address 31 is
    // shown as 32 of 32.
    CliProcess scan("scan --port 6 --timeout 100", true);
    EXPECT_EQ(scan.Wait(), 0);
    EXPECT_NE(scan.Err().find("COM6 at 1200 bit/s: address 32 of 32"), std::string::npos)
        << scan.Err();
    // The result still goes to standard output, apart from the progress, so a redirected listing
    // stays free of it.
    EXPECT_EQ(Lines(scan.Out()).back(),
              "1 device found on COM6 at 1200 bit/s, 1 supported detector");
    CliProcess json("scan --port 6 --timeout 100 --json", true);
    EXPECT_EQ(json.Wait(), 0);
    EXPECT_EQ(json.Err(), "") << "JSON output draws no progress";
}

// A detector only understands a request sent at its own rate, and their rates are not known
// beforehand. The change is therefore broadcast at every rate in ascending order, after which all
// detectors must be found at the new one.
TEST_F(CliTest, SetSpeedBringsDetectorsAtThreeRatesToOne) {
    startBus({Detector(1, 7, 0), Detector(2, 8, 2), Detector(3, 38, 3)}); // 1200, 4800, 9600
    CliRun run = RunCli("set-speed 19200 --port 6 --timeout 100");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    line->WithBus([](SimBus& bus) {
        for (size_t i = 0; i < bus.DetectorCount(); ++i)
            EXPECT_EQ(bus.Detector(i).baudCode, 4) << "detector " << i;
        return 0;
    });
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 9u) << run.out;
    EXPECT_EQ(lines[0], "speed change to 19200 bit/s sent at 1200 bit/s");
    EXPECT_EQ(lines[4], "speed change to 19200 bit/s sent at 19200 bit/s");
    EXPECT_EQ(lines[8], "3 devices answer on COM6 at 19200 bit/s");
    // The broadcasts: address 255, function 1, code 4, once at each rate.
    std::vector<int> broadcastRates;
    for (const auto& e : line->Log())
        if (e.Address() == 255) {
            // Eight bytes: the address, six bytes of content and a checksum over the seven bytes
            // before it. The 4 is the code for 19200 bit/s, the same value that baudCode holds
            // above.
            EXPECT_EQ(e.bytes,
                      (std::vector<uint8_t>{0xFF, 0, 1, 4, 0, 0, 0, SimCrc8(e.bytes.data(), 7)}));
            broadcastRates.push_back(e.bitRate);
        }
    EXPECT_EQ(broadcastRates, (std::vector<int>{1200, 2400, 4800, 9600, 19200}));
}

TEST_F(CliTest, TraceShowsEachFrameDecodedAndValidated) {
    startBus({Detector(2, 7)});
    CliRun run = RunCli("identify --port 6 --address 2 --trace");
    ASSERT_EQ(run.exitCode, 0);
    // An exact comparison, so that a trace can be switched on without disturbing a script that
    // reads the result.
    EXPECT_EQ(run.out, "type 7  " + englishLine(22) + "\n") << "the trace stays off stdout";
    const auto lines = Lines(run.err);
    // One line for the opening, one for the request and one for the reply. The times differ from
    // run to run, so the lines are matched by pattern. In the request 02 05 AE, 02 is the address,
    // 05 the identify command and AE the checksum; in the reply, the fourth byte, 07, is the type.
    ASSERT_EQ(lines.size(), 3u) << run.err;
    const std::regex opened(R"(\[ *[0-9]+\.[0-9] ms\] COM6 +opened at 1200 bit/s)");
    const std::regex sent(R"(\[ *[0-9]+\.[0-9] ms\] COM6 -> 02 05 AE +identify, address 2)");
    const std::regex got(
        R"(\[ *[0-9]+\.[0-9] ms\] COM6 <- 02 46 01 07 00 00 00 [0-9A-F]{2} +valid: type 7)");
    EXPECT_TRUE(std::regex_match(lines[0], opened)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], sent)) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], got)) << lines[2];

    line->SetFault(2, SimFault::BadCrc, true);
    CliRun bad = RunCli("identify --port 6 --address 2 --trace");
    EXPECT_NE(bad.err.find("bad checksum (result -2)"), std::string::npos) << bad.err;
}

// Zone z (0-based) of every detector of the bus gets sensitivity and enable flag, in force and
// saved alike.
void SetStored(SimLine& bus, int address, const std::vector<int>& sens,
               const std::vector<bool>& enabled) {
    // Only the detector at the given address is changed. It must be on the bus, and both lists
    // need at least twelve entries, because neither is checked here.
    bus.WithBus([&](SimBus& b) {
        SimDetector* d = b.FindByAddress(address);
        for (int z = 0; z < 12; ++z) {
            d->zones[z].sensitivity = d->zones[z].savedSensitivity = sens[z];
            d->zones[z].enabled = d->zones[z].savedEnabled = enabled[z];
        }
        return 0;
    });
}

TEST_F(CliTest, BackupOfOneDetectorRestoredOntoAnother) {
    startBus({Detector(1, 7), Detector(2, 7), Detector(3, 38)});
    // The twelve values all differ, so a value that ends up in the wrong zone cannot go unnoticed.
    const std::vector<int> sens = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 127};
    const std::vector<bool> enabled = {true, false, true, true,  false, true,
                                       true, true,  true, false, true,  false};
    SetStored(*line, 1, sens, enabled);
    const std::string file = (folder / "one.json").string();

    CliRun backup = RunCli("backup " + file + " --port 6 --address 1");
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    for (const auto& e : line->Log())
        EXPECT_NE(e.Command(), 3) << "a backup only reads";
    cli::BackupData data;
    std::string error;
    // Read back through the program's own reader, which also shows that a file just written is
    // accepted by restore.
    ASSERT_TRUE(cli::ReadBackupFile(file, data, error)) << error;
    EXPECT_EQ(data.type, 7);
    EXPECT_EQ(data.address, 1);
    EXPECT_EQ(std::vector<int>(data.sensitivity.begin(), data.sensitivity.end()), sens);
    EXPECT_EQ(std::vector<bool>(data.enabled.begin(), data.enabled.end()), enabled);
    // The JSON result carries the same lists as the file.
    CliRun json =
        RunCli("backup " + (folder / "two.json").string() + " --port 6 --address 1 --json");
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto results = JsonLines(json);
    ASSERT_EQ(results.size(), 1u);
    // Checked first because Member would hand back a null value for a missing list, and the size
    // checks would then not tell which list was absent.
    ASSERT_TRUE(results[0].contains("sensitivity") && results[0].contains("enabled")) << json.out;
    const auto& sensList = Member(results[0], "sensitivity");
    const auto& enabledList = Member(results[0], "enabled");
    ASSERT_EQ(sensList.size(), 12u);
    ASSERT_EQ(enabledList.size(), 12u);
    for (int z = 0; z < 12; ++z) {
        EXPECT_EQ(Whole(sensList[z]), std::optional<long long>(sens[z])) << "zone " << z + 1;
        EXPECT_EQ(Flag(enabledList[z]), std::optional<bool>(enabled[z])) << "zone " << z + 1;
    }

    // The dry run sends nothing and shows what would go.
    line->ClearLog();
    CliRun dry = RunCli("restore " + file + " --port 6 --address 2 --dry-run");
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_TRUE(line->Log().empty());
    // Address 2, command 3, sub-command 26 (1A), then the first four sensitivities in hexadecimal:
    // 0A 14 1E 28 is 10 20 30 40. The address is that of the option, not the 1 recorded in the
    // file.
    EXPECT_NE(dry.out.find("02 03 1A 0A 14 1E 28 "), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("write sensitivities 10 20 30 40 of zones 1-4, address 2"),
              std::string::npos)
        << dry.out;

    CliRun restore = RunCli("restore " + file + " --port 6 --address 2");
    ASSERT_EQ(restore.exitCode, 0) << restore.out << restore.err;
    EXPECT_EQ(Lines(restore.out).back(), "logic number 2 holds " + file);
    line->WithBus([&](SimBus& b) {
        const SimDetector* d = b.FindByAddress(2);
        // Settings mode must be left again at the end, and the saved values are compared, not
        // those in force, since the saved ones show that the store took place.
        EXPECT_FALSE(d->settingsMode);
        for (int z = 0; z < 12; ++z) {
            EXPECT_EQ(d->zones[z].savedSensitivity, sens[z]) << "zone " << z + 1;
            EXPECT_EQ(d->zones[z].savedEnabled, enabled[z]) << "zone " << z + 1;
        }
        return 0;
    });

    // Another model's detector is refused unless forced.
    CliRun other = RunCli("restore " + file + " --port 6 --address 3");
    EXPECT_EQ(other.exitCode, 4);
    EXPECT_NE(other.err.find("--force"), std::string::npos) << other.err;
    CliRun forced = RunCli("restore " + file + " --port 6 --address 3 --force --json");
    EXPECT_EQ(forced.exitCode, 0) << forced.out;
    auto objects = JsonLines(forced);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(Flag(Member(objects[0], "holds")), std::optional<bool>(true));
}

// The detector answers reads but does not take writes over, so a restore can only notice by
// reading back. That is a failure with exit code 1, with a list of what differs.
TEST_F(CliTest, RestoreOntoADetectorThatRefusesWritesListsTheDifferences) {
    startBus({Detector(2, 7)});
    cli::BackupData data;
    data.type = 7;
    data.address = 1;
    // Differs from the detector's initial state in two places only: index 2, zone 3, is 30 against
    // 64, and index 11, zone 12, is disabled against enabled. Exactly these two must be listed.
    data.sensitivity = {64, 64, 30, 64, 64, 64, 64, 64, 64, 64, 64, 64};
    data.enabled.fill(true);
    data.enabled[11] = false;
    const std::string file = (folder / "refused.json").string();
    std::string error;
    ASSERT_TRUE(cli::WriteBackupFile(file, data, error)) << error;
    line->SetFault(2, SimFault::RefuseWrites, true);

    CliRun run = RunCli("restore " + file + " --port 6 --address 2");
    EXPECT_EQ(run.exitCode, 1);
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], "warning: the detector did not confirm settings mode");
    EXPECT_EQ(lines[1], "zone 3 sensitivity: file 30, detector 64");
    EXPECT_EQ(lines[2], "zone 12 enabled: file no, detector yes");
    EXPECT_EQ(lines[3], "logic number 2 does not hold " + file);

    // The same restore can be repeated without a reset because the refused writes left the
    // detector as it was, so the same two differences come out.
    CliRun json = RunCli("restore " + file + " --port 6 --address 2 --json");
    EXPECT_EQ(json.exitCode, 1);
    auto objects = JsonLines(json);
    ASSERT_EQ(objects.size(), 1u);
    const auto& differences = Member(objects[0], "differences");
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(NumberOf(differences[0], "zone"), 3);
    EXPECT_EQ(StringOf(differences[0], "field"), "sensitivity");
    EXPECT_EQ(NumberOf(differences[0], "file"), 30);
    EXPECT_EQ(NumberOf(differences[0], "detector"), 64);
    EXPECT_EQ(NumberOf(differences[1], "zone"), 12);
    EXPECT_EQ(StringOf(differences[1], "field"), "enabled");
    // The type of file and detector follows the field: booleans for enabled, numbers for
    // sensitivity, where the text form writes yes and no.
    EXPECT_EQ(Flag(Member(differences[1], "file")), std::optional<bool>(false));
    EXPECT_EQ(Flag(Member(differences[1], "detector")), std::optional<bool>(true));
}

// An unplugged adapter costs no CPU: the loop reopens once a second and says so once.
TEST_F(CliTest, RepeatedReadingsNeitherSpinNorGiveUpWhileThePortIsGone) {
    startBus({Detector(1, 7)});
    CliProcess levels("levels --port 6 --address 1 --count 0");
    // Zone 12 is the last row of a reading, so at least one full reading has been printed before
    // the adapter is pulled.
    ASSERT_TRUE(levels.WaitFor("zone 12  level", false, std::chrono::seconds(5)));
    ASSERT_TRUE(line->Unplug());
    ASSERT_TRUE(levels.WaitFor("link lost", true, std::chrono::seconds(3))) << levels.Err();
    // Taken only after the loss has been reported, so output from before it is not counted as
    // printed while the port was gone.
    const size_t outAtLoss = levels.Out().size();
    const double cpuBefore = levels.CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    // Pump keeps collecting the companion's output during the wait, so the sizes and messages
    // checked afterwards are up to date.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        levels.Pump(100);
    const double cpu = levels.CpuSeconds() - cpuBefore;
    EXPECT_GE(cpuBefore, 0);
    // 0.1 s of CPU time in 5 s is 2 % of one processor. A loop that retried without pausing would
    // use close to the full 5 s.
    EXPECT_LT(cpu, 0.1) << "CPU seconds in 5 s unplugged";
    std::printf("CPU time of the companion over 5 s unplugged: %.3f s\n", cpu);
    // The sizes are in bytes, so the margin is a single character, far less than another row.
    EXPECT_LE(levels.Out().size(), outAtLoss + 1) << "nothing printed while the port is gone";
    // Several attempts to reopen fall within the five seconds, yet the loss must be reported once
    // and not once per attempt.
    EXPECT_EQ(Lines(levels.Err()).size(), 1u) << levels.Err();
    EXPECT_EQ(levels.Err(), "vemra-cli: COM6: link lost (port gone), reopening every second\n");

    ASSERT_TRUE(line->Replug());
    ASSERT_TRUE(levels.WaitFor("link back", true, std::chrono::seconds(3))) << levels.Err();
    // The search below starts at this offset. Without it, the rows printed before the unplugging
    // would satisfy the wait at once.
    const size_t outAtReturn = levels.Out().size();
    EXPECT_TRUE(levels.WaitFor("zone 12  level", false, std::chrono::seconds(5), outAtReturn))
        << "readings again after the link is back";
    // One line for the loss and one for the return, with nothing added by the readings that
    // follow.
    EXPECT_EQ(Lines(levels.Err()).size(), 2u) << levels.Err();
}

} // namespace
