// The companion's argument parser, its JSON reader and writer, and the backup file format.
#include "cli/Backup.h"
#include "cli/Json.h"
#include "cli/Options.h"
#include "support/Arguments.h"

#include <gtest/gtest.h>

namespace {

using cli::ParseArguments;
using cli::ParseResult;
using Action = ParseResult::Action;

// Drives the command-line tool's text handling from the outside and compares exact results.
// Argument cases are written as one string, which Parse splits and hands to the parser, so each
// reads as typed at a prompt. JSON and backup cases go the same way: text in, then either a value
// checked field by field or a refusal with its reason. The tests share no state and can run in any
// order. Argument and JSON messages in the tables are compared whole, backup messages by a
// fragment.
ParseResult Parse(const std::string& text) {
    return ParseArguments(SplitArguments(text));
}

// The spellings cover a separate value, '=', a short option with and without a space, an option
// ahead of the command, leading zeros and shortened long names. All must end in identical options.
TEST(ArgumentParser, EveryFormOfAnOptionMeansTheSame) {
    for (const char* line : {"identify --port 3 --address 7", "identify --port=3 --address=7",
                             "identify -p 3 -a 7", "identify -p3 -a7", "-p 3 identify -a 7",
                             "--port 03 identify --address 07", "identify --po 3 --add 7"}) {
        // Adds the spelling under test to any failure message below, since the checks themselves
        // would not say which of the seven it was.
        SCOPED_TRACE(line);
        const ParseResult r = Parse(line);
        ASSERT_EQ(r.action, Action::Run) << r.error;
        EXPECT_EQ(r.options.command, "identify");
        // The port stays text because it may also be a device path, yet a number is normalised:
        // "--port 03" must come out as "3".
        EXPECT_EQ(r.options.port, std::optional<std::string>("3"));
        EXPECT_EQ(r.options.address, std::optional<int>(7));
    }
    // Zero is a real value for address and count. The optional must hold 0, which differs from an
    // option that was not given.
    const ParseResult path = Parse("state --port /dev/ttyUSB0 -a 0 --count 0 --json --trace");
    ASSERT_EQ(path.action, Action::Run) << path.error;
    EXPECT_EQ(path.options.port, std::optional<std::string>("/dev/ttyUSB0"));
    EXPECT_EQ(path.options.count, std::optional<int>(0));
    EXPECT_TRUE(path.options.json && path.options.trace);
}

TEST(ArgumentParser, CommandsWithOperandsAndLists) {
    ParseResult r = Parse("scan -p 2 --speed 9600,1200,9600");
    ASSERT_EQ(r.action, Action::Run) << r.error;
    // Repeats are dropped and the order of first mention is kept: 9600,1200,9600 gives 9600 then
    // 1200, not a sorted list.
    EXPECT_EQ(r.options.scanRates, (std::vector<int>{9600, 1200}));
    r = Parse("scan -p 2 --speed all");
    // "all" is expanded by the parser into the five rates, lowest first, so the caller sees an
    // ordinary list.
    EXPECT_EQ(r.options.scanRates, (std::vector<int>{1200, 2400, 4800, 9600, 19200}));
    r = Parse("watch -p 2 -a 5,1,5,3 --count 9");
    ASSERT_EQ(r.action, Action::Run) << r.error;
    // The same rule as for rates: in 5,1,5,3 the second 5 vanishes and the order stays 5, 1, 3.
    EXPECT_EQ(r.options.addresses, (std::vector<int>{5, 1, 3}));
    EXPECT_EQ(r.options.count, std::optional<int>(9));
    r = Parse("watch -p 2 --all --json");
    ASSERT_EQ(r.action, Action::Run) << r.error;
    EXPECT_TRUE(r.options.allAddresses);
    r = Parse("scan --port all --no-duplicate-check");
    ASSERT_EQ(r.action, Action::Run) << r.error;
    // "--port all" raises a flag of its own, so it need not be told apart from a port name later.
    EXPECT_TRUE(r.options.allPorts);
    EXPECT_FALSE(r.options.duplicateCheck);
    // Without the option the check is on; only --no-duplicate-check turns it off.
    EXPECT_TRUE(Parse("scan -p 3").options.duplicateCheck);
    r = Parse("set-speed 19200 -p 2");
    ASSERT_EQ(r.action, Action::Run) << r.error;
    EXPECT_EQ(r.options.speedRate, std::optional<int>(19200));
    r = Parse("restore saved.json --dry-run -a 4");
    ASSERT_EQ(r.action, Action::Run) << r.error << " (a dry run needs no port)";
    EXPECT_EQ(r.options.file, std::optional<std::string>("saved.json"));
    // After a bare "--" nothing is an option any more, so a file name that starts with '-' is
    // taken as the operand.
    r = Parse("backup -p 1 -a 2 -- -odd-name.json");
    ASSERT_EQ(r.action, Action::Run) << r.error;
    EXPECT_EQ(r.options.file, std::optional<std::string>("-odd-name.json"));
}

TEST(ArgumentParser, HelpVersionAndErrors) {
    EXPECT_EQ(Parse("--version").action, Action::Version);
    // A request for the version wins over the unknown option after it, so no error is reported.
    EXPECT_EQ(Parse("scan --version --bogus").action, Action::Version);
    // Three ways to ask for help on one command. In the last, -h also outranks the unknown option
    // behind it.
    for (const char* line : {"help levels", "levels --help", "levels -h --bogus"}) {
        const ParseResult r = Parse(line);
        EXPECT_EQ(r.action, Action::Help) << line;
        EXPECT_EQ(r.helpTopic, "levels") << line;
    }
    EXPECT_EQ(Parse("--help").helpTopic, "");
    EXPECT_NE(cli::CommandHelp("levels").find("usage: vemra-cli levels"), std::string::npos);
    // An unknown command has no help text; the empty string is how the caller can tell.
    EXPECT_EQ(cli::CommandHelp("nothing"), "");

    // Each line carries one mistake, or one pair of options that clash. Messages name the option
    // as it was typed, so "-a" and "--address" give different texts for the same missing value,
    // and "--nope=2" is reported without its value. Control characters in a quoted word come out
    // as \x0A or \x1B, so an echoed argument cannot steer the terminal.
    const std::pair<const char*, const char*> errors[] = {
        {"", "no command given"},
        {"scan", "scan needs --port"},
        {"scan -p 1 -a 1", "scan takes no --address"},
        {"ports -p 1", "ports takes no --port"},
        {"identify -p 1", "identify needs --address"},
        {"identify -p 1 -a 32", "--address must be 0..31 (got '32')"},
        {"identify -p 101 -a 1", "--port must be a COM number 1..100 or a device path (got '101')"},
        {"identify -p 1 -a 1 -n 3", "identify takes no --count"},
        {"identify -p 1 -a 1 extra", "unexpected argument 'extra'"},
        {"identify -p 1 -a", "-a needs a value"},
        {"identify -p 1 --address", "--address needs a value"},
        {"identify -p 1 -a 1 --nope=2", "unknown option --nope"},
        {"identify -p 1 -a 1 -z", "unknown option -z"},
        {"scan -p 1 --speed all --baud 9600", "--speed and --baud exclude each other"},
        {"set-speed 115200 -p 1",
         "set-speed: the detectors run at 1200, 2400, 4800, 9600 or 19200"},
        {"state -p 1 -a 1 --timeout 0", "--timeout must be 1..60000 (got '0')"},
        {"help me", "unknown command 'me'"},
        {"jump", "unknown command 'jump'"},
        {"jump\n\x1b[2J", "unknown command 'jump\\x0A\\x1B[2J'"},
        {"watch -p 1", "watch needs either --all or --address A,B,..."},
        {"watch -p 1 --all -a 2", "watch needs either --all or --address A,B,..."},
        {"watch -p 1 -a 2,32", "--address must be 0..31 (got '32')"},
        {"state -p 1 -a 1,2", "state takes one --address"},
        {"state -p all -a 1", "state takes no --port all"},
        {"watch -p all --all", "watch takes no --port all"},
        {"state -p 1 -a 1 --all", "state takes no --all"},
        {"watch -p 1 --all --no-duplicate-check", "watch takes no --no-duplicate-check"},
    };
    for (const auto& [line, message] : errors) {
        const ParseResult r = Parse(line);
        EXPECT_EQ(r.action, Action::Error) << line;
        EXPECT_EQ(r.error, message) << line;
    }
}

TEST(Json, WritesAndReadsBackWhatItWrote) {
    cli::Json o = cli::Json::object();
    // Holds what the writer must escape (quote, backslash, tab, newline, byte 01) beside a
    // character beyond ASCII. The space after \x01 ends the hex escape.
    o["text"] = "quote \" backslash \\ tab \t newline \n \x01 ü";
    // Too large for 32 bits, so a reader or writer that narrows numbers to int would fail here.
    o["number"] = -1234567890123LL;
    o["list"] = cli::Json::array({true, false, nullptr});
    o["nested"] = cli::Json::object({{"a", cli::Json::array()}});
    for (bool pretty : {false, true}) {
        const std::string text = cli::JsonText(o, pretty);
        // The newline inside the string is written as an escape, so a raw newline in the output
        // can come only from indentation. The compact form must have none.
        EXPECT_EQ(pretty, text.find('\n') != std::string::npos);
        std::string error;
        const auto back = cli::ParseJson(text, &error);
        ASSERT_TRUE(back) << error << ": " << text;
        // Both sides are written in the compact form, so the indented text is compared by content
        // and not by layout.
        EXPECT_EQ(cli::JsonText(*back), cli::JsonText(o));
    }
    const auto escaped = cli::ParseJson(R"(["\u00e9\ud83d\ude00\/"])");
    ASSERT_TRUE(escaped);
    EXPECT_EQ((*escaped)[0].get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80/");
}

TEST(Json, RefusesWhatIsNotOneWholeValue) {
    for (const char* text :
         {"", "{", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "01", "1.5", "1e3", "\"open", "\"\\x\"",
          "\"\\ud800\"", "tru", "{} {}", "{\"a\":1,\"a\":2}", "[\"\x01\"]", "99999999999999999",
          "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"}) {
        // Fresh for each text, so a message left by the case before cannot satisfy the check that
        // a refusal gives a reason.
        std::string error;
        EXPECT_FALSE(cli::ParseJson(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// What the writer nlohmann brings does otherwise: \b and \f by their letters, bytes that are not
// UTF-8 refused, spaces after ':' and one array element a line when indented.
TEST(Json, WritesTheTextTheCompanionAlwaysWrote) {
    cli::Json o = cli::Json::object();
    o["s"] = std::string("\b\f\x1f\x7f/\xC3\xA9\xFF", 8);
    // The uint8_t must be written as the number 200, not as a character.
    o["n"] = cli::Json::array({uint8_t{200}, -5, 0});
    o["o"] = cli::Json::array({cli::Json::object(), cli::Json::object({{"k", nullptr}})});
    EXPECT_EQ(cli::JsonText(o),
              "{\"s\":\"\\u0008\\u000c\\u001f\x7f/\xC3\xA9\xFF\",\"n\":[200,-5,0],"
              "\"o\":[{},{\"k\":null}]}");
    // Indented, an array of plain values stays on one line, while one that holds objects puts each
    // on its own line. An empty object remains "{}" in both forms.
    EXPECT_EQ(cli::JsonText(o, true),
              "{\n  \"s\": \"\\u0008\\u000c\\u001f\x7f/\xC3\xA9\xFF\",\n  \"n\": [200, -5, 0],\n"
              "  \"o\": [\n    {},\n    {\n      \"k\": null\n    }\n  ]\n}");
}

// Each refusal with the message an earlier build gave for the same text, offset and all. Bytes
// that are not UTF-8 are the one new refusal: nlohmann's reader allows no other reading.
TEST(Json, RefusalsKeepTheirReasonsAndOffsets) {
    // One level more than the 32 that are accepted at the end of this test.
    const std::string deep = std::string(33, '[') + "1" + std::string(33, ']');
    // Offsets count bytes from 0 and tell where the reader stood when it gave up. Spaces are
    // skipped first, so the second value in "{"a":1} {}" is at 8. A number fails at its sixteenth
    // digit: offset 15 alone, 17 after "[-". A repeated member is noticed only after its value has
    // been read, hence 14 for "a":[2], and the same name in a nested object does not count as a
    // repeat. Texts with a zero byte need an explicit length, or they would end there.
    const std::pair<std::string, const char*> cases[] = {
        {"", "unexpected end at offset 0"},
        {"not json", "unexpected text at offset 0"},
        {"{\"a\":1}x", "text after the value at offset 7"},
        {"{\"a\":1} {}", "text after the value at offset 8"},
        {std::string("[1]\0", 4), "text after the value at offset 3"},
        {std::string("[1\0]", 4), "expected ',' or ']' at offset 2"},
        {"{", "expected a member name at offset 1"},
        {"{1:2}", "expected a member name at offset 1"},
        {"{\"a\":1,}", "expected a member name at offset 7"},
        {"{\"a\" 1}", "expected ':' at offset 5"},
        {"{\"a\":1", "expected ',' or '}' at offset 6"},
        {"[1 2]", "expected ',' or ']' at offset 3"},
        {"[1,]", "bad number at offset 3"},
        {"[1, ", "unexpected end at offset 4"},
        {"-a", "bad number at offset 1"},
        {"\xEF\xBB\xBF{}", "bad number at offset 0"},
        {"01", "leading zero at offset 0"},
        {"[-01]", "leading zero at offset 2"},
        {"[1.5]", "only whole numbers are allowed at offset 2"},
        {"2e0", "only whole numbers are allowed at offset 1"},
        {"9999999999999999", "number too large at offset 15"},
        {"[-123456789012345678901234567890]", "number too large at offset 17"},
        {"\"open", "unterminated string at offset 5"},
        {"\"\\", "unterminated string at offset 2"},
        {"\"\\x\"", "bad escape at offset 3"},
        {"\"\\u12G4\"", "bad \\u escape at offset 6"},
        {"\"\\u12", "short \\u escape at offset 3"},
        {"\"\\u83d\\u\"", "bad \\u escape at offset 7"},
        {"\"\\ud800x\"", "lone surrogate at offset 7"},
        {"\"\\ud800\\n\"", "lone surrogate at offset 7"},
        {"\"\\udc00\"", "lone surrogate at offset 7"},
        {"\"\\ud83d\\u0041\"", "bad surrogate pair at offset 13"},
        {"[\"\t\"]", "control character in a string at offset 3"},
        {"tru", "unexpected text at offset 0"},
        {"[falsy]", "unexpected text at offset 1"},
        {"{\"a\":1,\"a\":[2]}", "member 'a' twice at offset 14"},
        {"{\"a\":1,\"b\":{\"a\":1},\"a\" : 2 }", "member 'a' twice at offset 26"},
        {deep, "nested too deeply at offset 33"},
        {"[" + deep + "]", "nested too deeply at offset 33"},
        {"{\"a\":\"\xFF\"}", "ill-formed UTF-8 at offset 6"},
    };
    for (const auto& [text, message] : cases) {
        std::string error;
        EXPECT_FALSE(cli::ParseJson(text, &error)) << text;
        EXPECT_EQ(error, message) << text;
    }
    // Exactly 32 levels still pass, which fixes the limit from the other side.
    EXPECT_TRUE(cli::ParseJson(std::string(32, '[') + "1" + std::string(32, ']')));
    // Accepted limits: minus zero, fifteen digits, an escaped zero character and white space on
    // both sides of the value.
    EXPECT_TRUE(cli::ParseJson(" {\"a\":[-0, 999999999999999, \"\\u0000\"]} \t\r\n"));
}

TEST(BackupFormat, RoundTripAndEveryRefusal) {
    cli::BackupData data;
    data.type = 38;
    data.model = "model \"x\"";
    data.address = 31;
    // Twelve zones with both ends of the range, 0 and 127. The distinct values would show a zone
    // that moved, and the edits below look for this very order.
    data.sensitivity = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 127};
    data.enabled = {true, false, true, false, true, false, true, false, true, false, true, false};
    const std::string text = cli::BackupText(data);
    // These two checks also pin the space after the colon, which the edits below rely on to find
    // their place in the text.
    EXPECT_NE(text.find("\"format\": \"vemra-backup\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"version\": 1"), std::string::npos) << text;
    cli::BackupData back;
    std::string error;
    // Stops the test on failure, because the fields compared next mean something only after a
    // successful parse.
    ASSERT_TRUE(cli::ParseBackup(text, back, error)) << error;
    EXPECT_EQ(back.type, 38);
    EXPECT_EQ(back.model, data.model);
    EXPECT_EQ(back.address, 31);
    EXPECT_EQ(back.sensitivity, data.sensitivity);
    EXPECT_EQ(back.enabled, data.enabled);

    // Unknown members are ignored, so a later writer may add some.
    std::string extended = text;
    // Position 1 is just behind the opening brace; the trailing comma joins the new member to the
    // first one already there.
    extended.insert(1, "\"comment\": \"zone 3 faces the road\",");
    EXPECT_TRUE(cli::ParseBackup(extended, back, error)) << error;

    // Damages a copy of the good text in one place, the first match. A pattern that is not found
    // fails the test, so a change of layout cannot quietly leave a case with an undamaged file.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    // Zones are numbered from 1 in messages: the first flag is zone 1, and 128 in the last place
    // is zone 12. Shortening "0, 1, 2" to "0, 1" leaves 11 values, one too few.
    const std::pair<std::string, std::string> refusals[] = {
        {"not json", "not JSON"},
        {with("vemra-backup", "other"), "not a vemra-backup file"},
        {with("\"version\": 1", "\"version\": 2"), "newer than this program's 1"},
        {with("\"version\": 1", "\"version\": \"1\""), "\"version\" must be a whole number"},
        {with("\"type\": 38", "\"type\": 256"), "\"type\" must be a whole number 0..255"},
        {with("\"address\": 31", "\"address\": 32"), "\"address\" must be a whole number 0..31"},
        {with("127]", "128]"), "sensitivity of zone 12 must be 0..127"},
        {with("0, 1, 2", "0, 1"), "\"sensitivity\" must be a list of 12 values"},
        {with("true, false, true", "1, false, true"),
         "enabled flag of zone 1 must be true or false"},
        {with("true, false, true", "false, true"), "\"enabled\" must be a list of 12 values"},
    };
    for (const auto& [bad, message] : refusals) {
        EXPECT_FALSE(cli::ParseBackup(bad, back, error)) << bad;
        // Only a fragment has to appear, so the message may say more around it.
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

} // namespace
