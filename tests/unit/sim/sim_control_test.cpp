// Tests of the simulated bus's control channel: commands, scripts and detector options.
#include "sim/SimControl.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace sim;

namespace {

// Every field but the address keeps its default, and the log test below relies on the default type
// code of 7.
SimDetectorConfig At(int address) {
    SimDetectorConfig c;
    c.address = address;
    return c;
}

// The line is never started: the commands act on its bus all the same.
class Control : public ::testing::Test {
protected:
    // Only addresses 1 and 2 exist; the refusal tests use 3 and 9 as absent ones, so adding
    // detectors there would break them.
    SimLine line{{At(1), At(2)}, SimLineConfig{5, "/nonexistent-map", 0}};

    SimControlResult Run(const std::string& text) { return SimRunCommand(line, text); }
    // The lambda returns by value, so the caller gets a copy made inside WithBus, and a later
    // command does not show in it. The pointer from FindByAddress is dereferenced unchecked: pass
    // only an address that is on the line.
    SimDetector Get(int address) {
        return line.WithBus([&](SimBus& bus) { return *bus.FindByAddress(address); });
    }
};

TEST_F(Control, DetectorCommandsChangeTheNamedDetector) {
    EXPECT_TRUE(Run("fault 2 slow on 900").ok);
    EXPECT_TRUE(Run("fault 2 badcrc on").ok);
    EXPECT_TRUE(Run("level 1 12 127").ok);
    EXPECT_TRUE(Run("alarm 1 3 on").ok);
    EXPECT_TRUE(Run("state 2 third").ok);
    EXPECT_TRUE(Run("delay-writes 1 250").ok);
    EXPECT_TRUE(Run("hold-writes 2 on").ok);

    // Both snapshots are taken after the whole batch; the checks after the next commands must call
    // Get again.
    const SimDetector one = Get(1), two = Get(2);
    EXPECT_TRUE(two.faults.Has(SimFault::Slow));
    EXPECT_TRUE(two.faults.Has(SimFault::BadCrc));
    EXPECT_DOUBLE_EQ(two.faults.slowGapMs, 900);
    EXPECT_FALSE(one.faults.Any());
    // Commands count zones from 1 and the array from 0, so zone 12 is zones[11].
    EXPECT_EQ(one.zones[11].level, 127);
    EXPECT_TRUE(one.zones[11].levelPinned);
    EXPECT_TRUE(one.zones[2].scriptedAlarm);
    // No state command went to detector 1: its alarm is derived from the scripted alarm of zone 3,
    // while detector 2 reports the state it was given.
    EXPECT_EQ(one.EffectiveState(), SimState::Alarm);
    EXPECT_EQ(two.EffectiveState(), SimState::Third);
    EXPECT_DOUBLE_EQ(one.writeReplyDelayMs, 250);
    EXPECT_FALSE(one.holdWriteReplies);
    EXPECT_TRUE(two.holdWriteReplies);
    // Holding was switched on, but no write has been sent to the bus, so there is no reply to let
    // go.
    EXPECT_EQ(Run("release").output, "0 released\n");

    // One clear removes both faults set above, slow and badcrc.
    EXPECT_TRUE(Run("fault 2 clear").ok);
    EXPECT_TRUE(Run("level 1 12 auto").ok);
    EXPECT_FALSE(Get(2).faults.Any());
    EXPECT_FALSE(Get(1).zones[11].levelPinned);
}

TEST_F(Control, BadCommandsAreRefusedWithAReason) {
    // Some numbers are chosen to look valid once narrowed: 42949672975 is 10 * 2^32 + 15, which
    // leaves 15 in 32 bits, and 4294967297 leaves 1. 9223372036854775808 is 2^63, one more than a
    // signed 64-bit integer holds.
    const char* bad[] = {
        "fault 3 slow on",     // no detector at 3
        "fault 1 unplug on",   // not a detector fault
        "fault 1 badcrc yes",  // neither on nor off
        "fault 1 badcrc on 5", // takes no value
        "level 1 13 10",       // zone out of range
        "level 1 2 128",       // level out of range
        "level x 2 10",        // address not a number
        "state 1 broken",      // unknown state
        "delay-writes 1",      // no time
        "delay-writes 1 -5",   // negative time
        "hold-writes 3 on",    // no detector at 3
        "hold-writes 1 maybe", // neither on nor off
        "unplug",              // never plugged in
        "frobnicate",
        // Numbers out of their range, however large, never reach the line.
        "fault 1 noise on 42949672975",
        "fault 1 noise on 257",
        "fault 1 noise on -1",
        "fault 1 noise on 2.5",
        "fault 1 slow on nan",
        "fault 1 slow on inf",
        "fault 1 slow on 60001",
        "fault 1 slow on 1e3",
        "fault 4294967297 badcrc on", // would wrap to address 1
        "level 1 4294967297 10",
        "level 1 2 -5",
        "level 1 2 9223372036854775808",
        "turnaround -1",
        "turnaround nan",
        "turnaround 99999999999",
    };
    for (const char* command : bad) {
        const SimControlResult r = Run(command);
        EXPECT_FALSE(r.ok) << command;
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test.
        EXPECT_EQ(r.output.rfind("error: ", 0), 0u) << command;
    }
    // Checked after the whole list: a command that stored its value before refusing it would leave
    // a trace here.
    EXPECT_FALSE(Get(1).faults.Any());
    // Comparing with a default-constructed set keeps the test valid if the defaults change.
    EXPECT_EQ(Get(1).faults.noiseBytes, SimFaultSet{}.noiseBytes);
    EXPECT_DOUBLE_EQ(Get(1).faults.slowGapMs, SimFaultSet{}.slowGapMs);
    EXPECT_FALSE(Get(1).zones[1].levelPinned);
}

// The counterpart of the refusals above: 256 noise bytes pass where 257 fail, and a gap of 60000
// passes where 60001 fails.
TEST_F(Control, ValuesAtTheirBoundsAreTaken) {
    EXPECT_TRUE(Run("fault 1 noise on 256").ok);
    EXPECT_EQ(Get(1).faults.noiseBytes, kSimMaxNoiseBytes);
    EXPECT_TRUE(Run("fault 1 slow on 60000").ok);
    EXPECT_DOUBLE_EQ(Get(1).faults.slowGapMs, kSimMaxGapMs);
    // A gap may be fractional, unlike the noise count, where 2.5 is refused.
    EXPECT_TRUE(Run("fault 1 slow on 0.5").ok);
    EXPECT_DOUBLE_EQ(Get(1).faults.slowGapMs, 0.5);
    EXPECT_TRUE(Run("turnaround 60000").ok);
    EXPECT_TRUE(Run("level 1 1 0").ok);
    EXPECT_EQ(Get(1).zones[0].level, 0);
}

TEST_F(Control, QuitCommentsAndTheLogText) {
    // Quit comes back as a flag in the result; the line itself stays usable for the commands that
    // follow.
    EXPECT_TRUE(Run("quit").quit);
    EXPECT_FALSE(Run("# a comment").quit);
    EXPECT_TRUE(Run("").ok);

    line.WithBus([](SimBus& bus) {
        // Identify for address 1. The log search below matches just the start of the reply:
        // address, letter F (46), 01 and the type code 07.
        bus.OnBytes({0x01, 0x05, 0xFB}, 10, 1200);
        // These three bytes do not form a valid frame. The log is expected to show 07 05 without
        // the last 01, which may still open a request to address 1.
        bus.OnBytes({0x07, 0x05, 0x01}, 500, 1200);
        return 0;
    });
    const std::string log = Run("log").output;
    EXPECT_NE(log.find("request  01 05 FB  -> 01 46 01 07"), std::string::npos) << log;
    EXPECT_NE(log.find("garbage  07 05\n"), std::string::npos) << log;
    Run("clear-log");
    EXPECT_TRUE(line.Log().empty());
}

// A time holds until the next "at", and the steps come out sorted by time. The line at 200 is
// written last but runs before the two at 1500, which keep their script order.
TEST(SimScript, TimesApplyToTheirLineAndTheLinesAfterIt) {
    std::istringstream in("# demo\n"
                          "state 1 normal\n"
                          "at 1500 fault 1 slow on\n"
                          "level 1 2 100\n"
                          "\n"
                          "at 200   alarm 1 3 on\n");
    std::vector<SimScriptStep> steps;
    std::string error;
    ASSERT_TRUE(SimParseScript(in, steps, &error)) << error;
    // Six lines give four steps, because the comment and the blank line produce none. The
    // assertion also guards the indexing below.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].command, "state 1 normal");
    EXPECT_EQ(steps[1].command, "alarm 1 3 on");
    EXPECT_DOUBLE_EQ(steps[1].atMs, 200);
    // Line numbers count from 1 and include comments and blank lines, so a message points at the
    // right place in the script.
    EXPECT_EQ(steps[1].lineNumber, 6);
    EXPECT_EQ(steps[2].command, "fault 1 slow on");
    EXPECT_EQ(steps[3].command, "level 1 2 100");
    EXPECT_DOUBLE_EQ(steps[3].atMs, 1500);

    // A bad time fails the parse, whether it is a word, not a number, negative or too large, and
    // the error names the line.
    for (const char* text : {"at soon quit\n", "at nan quit\n", "at -5 quit\n", "at 1e300 quit\n",
                             "at 99999999999999999999 quit\n"}) {
        std::istringstream bad(text);
        EXPECT_FALSE(SimParseScript(bad, steps, &error)) << text;
        EXPECT_NE(error.find("line 1"), std::string::npos) << text;
    }
}

// The form is address:type with an optional :normalE. Addresses run from 0 to 31, so 32 is the
// first one refused, and a surplus part is an error too.
TEST(SimDetectorOption, ParsesAddressTypeAndTheLongNormalReply) {
    const std::optional<SimDetectorConfig> plain = SimParseDetector("3:24");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->address, 3);
    EXPECT_EQ(plain->typeCode, 24);
    EXPECT_FALSE(plain->normalAsE);
    const std::optional<SimDetectorConfig> e = SimParseDetector("0:7:normalE");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->normalAsE);
    for (const char* bad : {"32:7", "1", "1:x", "1:7:other", "1:7:normalE:9", "-1:7"})
        EXPECT_FALSE(SimParseDetector(bad)) << bad;
}

} // namespace

TEST_F(Control, WalkAndSensitivityCommands) {
    // The arguments are address, zone list, peak level, passes, milliseconds per pass and
    // milliseconds of rest. The list mixes a range with a single zone.
    ASSERT_TRUE(Run("walk 1 1-3,12 120 2 800 400").ok);
    const SimDetector one = Get(1);
    for (int z : {0, 1, 2, 11}) {
        ASSERT_EQ(one.zones[z].walker.size(), 3u) << z; // two passes and the closing rest
        EXPECT_EQ(one.zones[z].walker[0].peak, 120);
        // Durations and gaps are compared instead of absolute times, so the result does not depend
        // on when the walk starts.
        EXPECT_DOUBLE_EQ(one.zones[z].walker[0].endMs - one.zones[z].walker[0].startMs, 800);
        EXPECT_DOUBLE_EQ(one.zones[z].walker[1].startMs - one.zones[z].walker[0].endMs, 400);
    }
    // Zone 4 lies between the range and zone 12 and must stay untouched.
    EXPECT_TRUE(one.zones[3].walker.empty());
    EXPECT_TRUE(Run("walk 2 5 90").ok);
    EXPECT_EQ(Get(2).zones[4].walker.size(), 4u); // three passes by default

    EXPECT_TRUE(Run("sensitivity 2 7 99").ok);
    EXPECT_EQ(Get(2).zones[6].sensitivity, 99);
    // The command sets the saved value along with the working one, so leaving settings mode
    // without a save cannot bring back the old sensitivity.
    EXPECT_EQ(Get(2).zones[6].savedSensitivity, 99);

    // The zone list refuses a descending range, an empty item and a zone above 12; zero passes and
    // a pass of zero length are refused too.
    for (const char* bad : {"walk 1 13 100", "walk 1 3-2 100", "walk 1 1-4 128", "walk 1 1 100 0",
                            "walk 3 1 100", "walk 1 1,,2 100", "walk 1 1 100 2 0",
                            "sensitivity 1 0 5", "sensitivity 1 1 128", "sensitivity 9 1 5"}) {
        const SimControlResult r = Run(bad);
        EXPECT_FALSE(r.ok) << bad;
        EXPECT_EQ(r.output.rfind("error: ", 0), 0u) << bad;
    }
}
