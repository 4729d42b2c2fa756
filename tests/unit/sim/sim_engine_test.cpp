// Tests of the simulated bus's engine: frames, commands, settings mode, faults, several detectors.
#include "sim/SimEngine.h"

#include <gtest/gtest.h>

#include <string>

using namespace sim;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the body by value and appends the checksum over all of it, so the tests can build valid
// frames without hand-computed bytes.
Bytes WithCrc(Bytes body) {
    body.push_back(SimCrc8(body));
    return body;
}

// An eight-byte write: address, command 3, sub-command, four values, checksum. Write3(1, 34, 0,
// 0x80, 0, 0) gives 01 03 22 00 80 00 00 7D, one of the worked frames below.
Bytes Write3(int address, int sub, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) {
    return WithCrc({static_cast<uint8_t>(address), 3, static_cast<uint8_t>(sub), v1, v2, v3, v4});
}

// A read is as long as a write, with zeros in the value bytes: Read2(1, 16) gives 01 02 10 00 00
// 00 00 2F.
Bytes Read2(int address, int sub) {
    return WithCrc({static_cast<uint8_t>(address), 2, static_cast<uint8_t>(sub), 0, 0, 0, 0});
}

// The three-byte form used for commands 4 (state) and 5 (identify); Short(1, 5) gives 01 05 FB.
Bytes Short(int address, int command) {
    return WithCrc({static_cast<uint8_t>(address), static_cast<uint8_t>(command)});
}

// The size test comes first because back() on an empty frame is undefined and size() - 1 would
// wrap.
bool CrcOk(const Bytes& frame) {
    return frame.size() >= 2 && SimCrc8(frame.data(), frame.size() - 1) == frame.back();
}

SimDetectorConfig Detector(int address, int type) {
    SimDetectorConfig c;
    c.address = address;
    c.typeCode = type;
    return c;
}

// One detector of type 7 at address 1. Tests set its fields directly through D(), send a request
// with Ask() and compare the reply bytes or the fields afterwards.
class Engine : public ::testing::Test {
protected:
    SimBus bus{{Detector(1, 7)}};
    double clock = 1000;

    // The one reply to a request at 1200 bit/s, or an empty frame when there is none.
    Bytes Ask(const Bytes& request, int bitRate = 1200) {
        // The clock moves on before sending, so the first request arrives at 1100 ms. A test that
        // needs an exact time sets the clock 100 ms earlier.
        clock += 100;
        const std::vector<SimReply> r = bus.OnBytes(request, clock, bitRate);
        // A single request must not yield two replies, even though OnBytes returns a list.
        EXPECT_LE(r.size(), 1u);
        return r.empty() ? Bytes{} : r.front().bytes;
    }
    // A live reference, unlike a snapshot. The 0 is a position on the bus and not an address, so
    // it still finds the detector after its address has changed.
    SimDetector& D() { return bus.Detector(0); }
};

// The digits 1 to 9 are the customary input for comparing CRC implementations. The frames then
// cover three-byte and eight-byte messages, requests as well as replies.
TEST(SimCrc, MatchesTheCheckValueAndTheWorkedFrames) {
    const std::string digits = "123456789";
    EXPECT_EQ(SimCrc8(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xA1);
    const Bytes frames[] = {
        {0x01, 0x05, 0xFB},
        {0x00, 0x05, 0x3F},
        {0x01, 0x04, 0xA5},
        {0x01, 0x02, 0x10, 0x00, 0x00, 0x00, 0x00, 0x2F},
        {0x01, 0x03, 0x22, 0x00, 0x80, 0x00, 0x00, 0x7D},
        {0xFF, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x43},
        {0x01, 0x02, 0x21, 0x00, 0x00, 0x00, 0x00, 0x66},
        {0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xBC},
        {0x01, 0x44, 0xE3},
        {0x01, 0x4A, 0xFC},
    };
    for (const Bytes& f : frames)
        EXPECT_TRUE(CrcOk(f)) << testing::PrintToString(f);
}

// The known codes are 0 to 4 and 7, so a plain range check would not do: 5 and 6 lie between them
// and fall back to 1200 just as 99 does.
TEST(SimBitRate, CodesTheDetectorsDoNotKnowRunAt1200) {
    const std::pair<int, int> table[] = {{0, 1200}, {1, 2400}, {2, 4800},   {3, 9600}, {4, 19200},
                                         {5, 1200}, {6, 1200}, {7, 115200}, {99, 1200}};
    for (auto [code, rate] : table)
        EXPECT_EQ(SimBitRateOfCode(code), rate) << code;
}

TEST_F(Engine, IdentifyAnswersWithTheTypeCode) {
    const Bytes reply = Ask({0x01, 0x05, 0xFB});
    // Asserting the size first stops the test before it indexes into an empty or short reply.
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[1], 'F');
    EXPECT_EQ(reply[3], 7);
    EXPECT_TRUE(CrcOk(reply));
}

TEST_F(Engine, NobodyAnswersAnAddressWithoutDetector) {
    EXPECT_TRUE(Ask({0x00, 0x05, 0x3F}).empty());
    ASSERT_EQ(bus.Log().size(), 1u);
    // The frame is well formed, so it is logged as an unanswered request and not as garbage.
    EXPECT_EQ(bus.Log()[0].kind, SimLogEntry::Kind::Request);
    EXPECT_FALSE(bus.Log()[0].answered);
}

// Normal and third state are three-byte replies with the state in the letter. Alarm is an
// eight-byte E reply with 4 in its third byte.
TEST_F(Engine, StateRepliesFollowTheDetectorState) {
    EXPECT_EQ(Ask({0x01, 0x04, 0xA5}), (Bytes{0x01, 0x44, 0xE3}));
    D().stateOverride = SimState::Third;
    EXPECT_EQ(Ask({0x01, 0x04, 0xA5}), (Bytes{0x01, 0x4A, 0xFC}));

    D().stateOverride = SimState::Alarm;
    Bytes reply = Ask({0x01, 0x04, 0xA5});
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[1], 'E');
    EXPECT_EQ(reply[2], 4);
    EXPECT_TRUE(CrcOk(reply));

    // The override has to go back to Auto first, or the forced alarm would still decide the reply.
    // With normalAsE the normal state then uses the long form with 0 in the third byte.
    D().stateOverride = SimState::Auto;
    D().config.normalAsE = true;
    reply = Ask({0x01, 0x04, 0xA5});
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[1], 'E');
    EXPECT_EQ(reply[2], 0);
}

TEST_F(Engine, ZoneAlarmsComeFromThresholdsAndScriptsAndRaiseTheDetectorState) {
    // Pinning stops the levels from moving while Ask() advances the clock, so exact bytes can be
    // compared.
    for (SimZone& z : D().zones)
        z.levelPinned = true, z.level = 10;
    // A level of 5 is too low to raise an alarm by itself; the script alone causes it.
    D().zones[2].level = 5;
    D().zones[2].scriptedAlarm = true; // zone 3
    D().zones[1].level = 100;          // zone 2: above its threshold of 90
    D().zones[1].threshold = 90;
    D().zones[3].level = 127; // zone 4: above, but disabled
    D().zones[3].threshold = 90;
    D().zones[3].enabled = false;

    const Bytes reply = Ask(Read2(1, 16));
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[1], 'B');
    EXPECT_EQ(reply[3], 10);
    // Bit 7 flags the alarm and the low seven bits carry the level: zone 2 gives 0x80 | 100 and
    // zone 3 gives 0x80 | 5 = 0x85.
    EXPECT_EQ(reply[4], 0x80 | 100);
    EXPECT_EQ(reply[5], 0x85);
    // The disabled zone still reports its level of 127, but without the alarm bit.
    EXPECT_EQ(reply[6], 0x7F);
    EXPECT_EQ(Ask({0x01, 0x04, 0xA5})[2], 4) << "a zone in alarm puts the detector in alarm";

    // Alarms do not latch: with the level under the threshold and the script off, the next state
    // reply is normal again.
    D().zones[1].scriptedAlarm = false;
    D().zones[1].level = 20;
    D().zones[2].scriptedAlarm = false;
    EXPECT_EQ(Ask({0x01, 0x04, 0xA5}), (Bytes{0x01, 0x44, 0xE3}));
}

// Sub-commands 16, 17 and 18 read four zones each. As zone n holds level n, sub 17 with k = 2 must
// give (17 - 16) * 4 + 2 + 1 = 7, the level of zone 7.
TEST_F(Engine, LevelGroupsMapToTheirZones) {
    for (int z = 0; z < kSimZones; ++z)
        D().zones[z].levelPinned = true, D().zones[z].level = z + 1;
    for (int sub = 16; sub <= 18; ++sub) {
        const Bytes reply = Ask(Read2(1, sub));
        ASSERT_EQ(reply.size(), 8u);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(reply[3 + k], (sub - 16) * 4 + k + 1);
    }
}

// Two buses with the same seed must move alike, which makes a simulated run repeatable.
TEST(SimWalk, LevelsMoveWithTheClockAndRepeatForTheSameSeed) {
    SimDetectorConfig c = Detector(1, 7);
    c.seed = 42;
    SimBus a({c}), b({c});
    // Both are given time 0 first, so that the 5000 ms count from the same start.
    a.Advance(0);
    b.Advance(0);
    const auto levels = [](const SimBus& bus) {
        std::vector<int> v;
        for (const SimZone& z : bus.Detector(0).zones)
            v.push_back(z.level);
        return v;
    };
    const std::vector<int> start = levels(a);
    a.Advance(5000);
    b.Advance(5000);
    EXPECT_NE(levels(a), start);
    EXPECT_EQ(levels(a), levels(b));
    // Levels have to fit seven bits, because bit 7 of a level byte is the alarm flag.
    for (int l : levels(a))
        EXPECT_TRUE(l >= 0 && l <= 127);
    // Bus a is now 100 ms ahead of b; equal levels show that they change in steps and not on every
    // call.
    a.Advance(5100); // less than a step later
    EXPECT_EQ(levels(a), levels(b));
}

TEST_F(Engine, ReadsOfSensitivitiesAndEnableMasks) {
    for (int z = 0; z < kSimZones; ++z)
        D().zones[z].sensitivity = 50 + z;
    // Sub-command 27 covers zones 5 to 8, which are indices 4 to 7 and therefore hold 54 to 57.
    Bytes reply = Ask(Read2(1, 27));
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ((Bytes{reply[3], reply[4], reply[5], reply[6]}), (Bytes{54, 55, 56, 57}));

    // The last value byte holds zones 1 to 8 and the one before it zones 9 to 12, lowest zone in
    // bit 0. Zones 1 and 8 give 0x01 | 0x80 = 0x81, and zone 12 gives bit 3, 0x08.
    for (int z = 0; z < kSimZones; ++z)
        D().zones[z].enabled = (z == 0 || z == 7 || z == 11);
    reply = Ask(Read2(1, 33));
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[6], 0x81);
    EXPECT_EQ(reply[5], 0x08);
}

TEST_F(Engine, WritesAreStoredAndEchoedMasked) {
    // Sub-command 22 writes the thresholds of zones 5 to 8. Values are cut to seven bits, so 0xFF
    // is both stored and echoed as 0x7F.
    Bytes reply = Ask(Write3(1, 22, 90, 90, 90, 0xFF));
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[1], 'C');
    EXPECT_EQ((Bytes{reply[3], reply[4], reply[5], reply[6]}), (Bytes{90, 90, 90, 0x7F}));
    EXPECT_EQ(D().zones[4].threshold, 90);
    EXPECT_EQ(D().zones[7].threshold, 0x7F);

    // Sub-command 28 is the last sensitivity group, zones 9 to 12, so its fourth value lands in
    // zones[11].
    reply = Ask(Write3(1, 28, 10, 20, 30, 40));
    EXPECT_EQ((Bytes{reply[3], reply[4], reply[5], reply[6]}), (Bytes{10, 20, 30, 40}));
    EXPECT_EQ(D().zones[11].sensitivity, 40);

    // The same layout as the mask read: 0x0A enables zones 10 and 12, 0x81 zones 1 and 8. Reading
    // it back confirms the stored state and not just the echo.
    reply = Ask(Write3(1, 33, 0, 0, 0x0A, 0x81));
    EXPECT_EQ(reply[5], 0x0A);
    EXPECT_EQ(reply[6], 0x81);
    EXPECT_EQ(D().EnableMaskLow(), 0x81);
    EXPECT_EQ(D().EnableMaskHigh(), 0x0A);
    EXPECT_EQ(Ask(Read2(1, 33))[6], 0x81);
}

// In the mode byte, 0x20 asks for settings mode and 0x10 for a save; bits 7 and 6 belong to the
// detector. So 0xE0 enters, 0xF0 saves and leaves, and 0xC0 leaves without saving.
TEST_F(Engine, ModeByteEntersSavesAndLeavesSettingsMode) {
    D().config.modeBit6 = true;
    // Connect read: mode 0x80 answers with the detector's own bits 7 and 6.
    Bytes reply = Ask({0x01, 0x03, 0x22, 0x00, 0x80, 0x00, 0x00, 0x7D});
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[1], 'C');
    // The request carried 0x80 and the reply adds bit 6 from modeBit6, giving 0xC0.
    EXPECT_EQ(reply[4], 0xC0);

    EXPECT_EQ(Ask(Write3(1, 34, 0, 0xE0, 0, 0))[4], 0xE0);
    EXPECT_TRUE(D().settingsMode);
    // Changes the working sensitivities of zones 1 to 4; the saved ones stay at 64 until a save.
    Ask(Write3(1, 26, 70, 71, 72, 73));
    // Leaving without the save bit puts the saved values back.
    EXPECT_EQ(Ask(Write3(1, 34, 0, 0xC0, 0, 0))[4], 0xC0);
    EXPECT_EQ(D().zones[0].sensitivity, 64);

    // The same change again, this time ended with the save bit.
    Ask(Write3(1, 34, 0, 0xE0, 0, 0));
    Ask(Write3(1, 26, 70, 71, 72, 73));
    EXPECT_EQ(Ask(Write3(1, 34, 0, 0xF0, 0, 0))[4], 0xC0) << "a save also ends settings mode";
    EXPECT_EQ(D().zones[0].savedSensitivity, 70);
    // Entering and cancelling copies the saved values back, so a save that had not reached them
    // would show up as 64 here.
    Ask(Write3(1, 34, 0, 0xE0, 0, 0));
    Ask(Write3(1, 34, 0, 0xC0, 0, 0));
    EXPECT_EQ(D().zones[3].sensitivity, 73) << "the saved values survive a later cancel";
}

// Command 0 with sub-command 0 sets the address from the fourth byte. The acknowledgement still
// carries the old address, where the sender expects it; after that only the new one answers.
TEST_F(Engine, LogicNumberChangeAnswersFromTheOldAddress) {
    const Bytes reply = Ask({0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xBC});
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[0], 0x01);
    EXPECT_EQ(reply[1], 0x40);
    EXPECT_TRUE(CrcOk(reply));
    EXPECT_TRUE(Ask(Short(1, 5)).empty());
    EXPECT_EQ(Ask(Short(5, 5))[3], 7);

    EXPECT_EQ(Ask(WithCrc({5, 0, 3, 0, 0, 0, 0}))[1], 0x40);
    EXPECT_EQ(D().address, 0);
    // 32 is one above the highest address: there is no reply, and the detector stays at 0.
    EXPECT_TRUE(Ask(WithCrc({0, 0, 0, 32, 0, 0, 0})).empty()) << "no logic number above 31";
    EXPECT_EQ(D().address, 0);
}

// Address 0xFF reaches all detectors at once, so a reply from each would collide; none is sent.
// Sub-command 1 carries the speed code, and 3 means 9600.
TEST(SimBroadcast, SpeedChangeSwitchesEveryListeningDetectorWithoutReply) {
    SimBus bus({Detector(1, 7), Detector(2, 8), Detector(3, 9)});
    bus.Detector(2).faults.Set(SimFault::Silent, true); // misses it, stays at 1200
    EXPECT_TRUE(bus.OnBytes({0xFF, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x43}, 10, 1200).empty());
    EXPECT_EQ(bus.Detector(0).baudCode, 3);
    EXPECT_EQ(bus.Detector(1).baudCode, 3);
    EXPECT_EQ(bus.Detector(2).baudCode, 0);

    // The fault is cleared so that silence no longer hides the rate: at 1200 detector 1 is now
    // deaf, while detector 3 still answers.
    bus.Detector(2).faults.Set(SimFault::Silent, false);
    EXPECT_TRUE(bus.OnBytes(Short(1, 5), 200, 1200).empty());
    EXPECT_EQ(bus.OnBytes(Short(3, 5), 400, 1200).size(), 1u) << "the one left behind";
    ASSERT_EQ(bus.OnBytes(Short(2, 5), 600, 9600).size(), 1u);
    EXPECT_EQ(bus.OnBytes(Short(2, 5), 800, 9600)[0].bytes[3], 8);

    // The next speed change has to go out at 9600, the rate the switched detectors now listen at.
    // Code 7 takes them to 115200.
    bus.OnBytes(WithCrc({0xFF, 0, 1, 7, 0, 0, 0}), 1000, 9600);
    EXPECT_EQ(bus.OnBytes(Short(1, 5), 1200, 115200).size(), 1u);
}

// The first reply byte names the sender and the fourth its type, so a reply from the wrong
// detector would show. Address 31 is the upper bound.
TEST(SimBus, SeveralDetectorsAnswerTheirOwnAddresses) {
    SimBus bus({Detector(1, 7), Detector(4, 24), Detector(31, 38)});
    const std::pair<int, int> table[] = {{1, 7}, {4, 24}, {31, 38}};
    double t = 0;
    for (auto [address, type] : table) {
        const std::vector<SimReply> r = bus.OnBytes(Short(address, 5), t += 100, 1200);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].bytes[0], address);
        EXPECT_EQ(r[0].bytes[3], type);
    }
    EXPECT_TRUE(bus.OnBytes(Short(2, 5), t += 100, 1200).empty());
}

// Simultaneous replies are merged into one by AND, as on a line where a 0 bit wins. For the type
// byte, 7 & 24 is 0, and the merged checksum no longer fits.
TEST(SimBus, TwoDetectorsOnOneAddressCollide) {
    SimBus bus({Detector(1, 7), Detector(1, 24)});
    const std::vector<SimReply> r = bus.OnBytes(Short(1, 5), 100, 1200);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].bytes[3], 7 & 24);
    EXPECT_FALSE(CrcOk(r[0].bytes));
}

TEST(SimFraming, RequestsAreFoundInSplitChunksAndBehindGarbage) {
    SimBus bus({Detector(1, 7)});
    const Bytes levels = Read2(1, 16);
    // Three of the eight bytes are not yet a request, so nothing is answered; the bytes are kept
    // for the next call.
    EXPECT_TRUE(bus.OnBytes(levels.data(), 3, 100, 1200).empty());
    const std::vector<SimReply> r = bus.OnBytes(levels.data() + 3, 5, 142, 1200);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].bytes[1], 'B');
    // The request ends when the chunk that completes it arrives, not when its first byte did.
    EXPECT_DOUBLE_EQ(r[0].requestEndMs, 142);

    Bytes noisy = {0x55, 0xAA, 0x09};
    const Bytes identify = Short(1, 5);
    noisy.insert(noisy.end(), identify.begin(), identify.end());
    ASSERT_EQ(bus.OnBytes(noisy, 1000, 1200).size(), 1u);
    const std::deque<SimLogEntry>& log = bus.Log();
    // The split request above is the first entry. The three stray bytes form a single garbage
    // entry, followed by the request found behind them.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].kind, SimLogEntry::Kind::Garbage);
    EXPECT_EQ(log[1].bytes, (Bytes{0x55, 0xAA, 0x09}));
    EXPECT_EQ(log[2].bytes, identify);
    EXPECT_TRUE(log[2].answered);
    // Garbage has a log entry but is not counted as a request.
    EXPECT_EQ(bus.RequestCount(), 2u);
}

TEST(SimFraming, BadChecksumIsIgnoredAndAPauseDropsAPartialFrame) {
    SimBus bus({Detector(1, 7)});
    // The right checksum would be FB.
    EXPECT_TRUE(bus.OnBytes({0x01, 0x05, 0xFA}, 100, 1200).empty());
    // A torn frame whose rest never comes must not swallow the next request.
    EXPECT_TRUE(bus.OnBytes({0x01, 0x02, 0x10}, 1000, 1200).empty());
    // The pause of 1000 ms discards the three waiting bytes. Without that, this request would be
    // taken as the rest of the torn frame.
    EXPECT_EQ(bus.OnBytes(Short(1, 5), 2000, 1200).size(), 1u);
    EXPECT_EQ(bus.RequestCount(), 1u);
}

// The frame has a valid checksum, but the one detector listens at 1200, so at 9600 the bytes mean
// nothing to it.
TEST(SimFraming, BytesAtARateNobodyUsesAreGarbage) {
    SimBus bus({Detector(1, 7)});
    EXPECT_TRUE(bus.OnBytes(Short(1, 5), 100, 9600).empty());
    ASSERT_EQ(bus.Log().size(), 1u);
    EXPECT_EQ(bus.Log()[0].kind, SimLogEntry::Kind::Garbage);
    EXPECT_EQ(bus.Log()[0].bitRate, 9600);
}

TEST(SimLog, RecordsTimeRateAndReply) {
    SimBus bus({Detector(1, 7)});
    const std::vector<SimReply> r = bus.OnBytes(Short(1, 5), 123.5, 1200);
    ASSERT_EQ(bus.Log().size(), 1u);
    // This refers to an entry inside the log, so ClearLog() must come after its last use.
    const SimLogEntry& e = bus.Log()[0];
    EXPECT_DOUBLE_EQ(e.timeMs, 123.5);
    EXPECT_EQ(e.bitRate, 1200);
    EXPECT_EQ(e.Address(), 1);
    EXPECT_EQ(e.Command(), 5);
    EXPECT_EQ(e.reply, r[0].bytes);
    bus.ClearLog();
    EXPECT_TRUE(bus.Log().empty());
}

// Odd rounds ask the detector at address 1 and even rounds the absent address 9, so answered and
// unanswered requests both count.
TEST(SimLog, KeepsTheLatestEntriesButCountsEveryRequest) {
    SimBus bus({Detector(1, 7)});
    const size_t total = kSimLogCapacity + 50;
    double clock = 0;
    for (size_t i = 0; i < total; ++i) {
        clock += 100;
        bus.OnBytes(i % 2 ? Short(1, 5) : Short(9, 5), clock, 1200);
    }
    ASSERT_EQ(bus.Log().size(), kSimLogCapacity);
    EXPECT_EQ(bus.RequestCount(), total);
    EXPECT_DOUBLE_EQ(bus.Log().back().timeMs, clock);
    // The oldest 50 entries have been dropped, so the front is request 51, sent at 5100 ms.
    EXPECT_DOUBLE_EQ(bus.Log().front().timeMs, 100.0 * (total - kSimLogCapacity + 1));
    bus.ClearLog();
    EXPECT_EQ(bus.RequestCount(), 0u);
}

// One row of the fault table. The check is a plain function pointer, so its lambda cannot capture;
// whatever it needs comes in as a parameter, including the detector for effects on stored state.
struct FaultCase {
    SimFault fault;
    Bytes request;
    // Checks the reply (empty when none came) against the fault-free one.
    void (*check)(const Bytes& faulty, const Bytes& clean, const SimDetector& d);
};

// Each row sends the same request to two fresh buses, one without the fault, and compares the
// replies. Fresh buses keep the writes of one row out of the next.
TEST(SimFaults, EachFaultChangesTheReplyAsNamed) {
    const FaultCase cases[] = {
        {SimFault::Silent, Short(1, 5),
         [](const Bytes& f, const Bytes&, const SimDetector&) { EXPECT_TRUE(f.empty()); }},
        {SimFault::NoZones, Read2(1, 17),
         [](const Bytes& f, const Bytes&, const SimDetector&) { EXPECT_TRUE(f.empty()); }},
        {SimFault::NoZones, Short(1, 5),
         [](const Bytes& f, const Bytes& c, const SimDetector&) {
             EXPECT_EQ(f, c) << "identify is still answered";
         }},
        {SimFault::BadCrc, Short(1, 5),
         [](const Bytes& f, const Bytes& c, const SimDetector&) {
             ASSERT_EQ(f.size(), 8u);
             // Everything but the last byte is intact, so only a checksum test can notice this
             // fault.
             EXPECT_EQ(Bytes(f.begin(), f.end() - 1), Bytes(c.begin(), c.end() - 1));
             EXPECT_FALSE(CrcOk(f));
         }},
        {SimFault::BadCrc, Short(1, 4),
         [](const Bytes& f, const Bytes&, const SimDetector&) {
             ASSERT_EQ(f.size(), 3u);
             EXPECT_FALSE(CrcOk(f));
         }},
        {SimFault::WrongLetter, Read2(1, 16),
         [](const Bytes& f, const Bytes&, const SimDetector&) {
             ASSERT_EQ(f.size(), 8u);
             EXPECT_NE(f[1], 'B');
             // The checksum fits the wrong letter, so a receiver has to check the letter itself.
             EXPECT_TRUE(CrcOk(f));
         }},
        {SimFault::Short, Short(1, 5),
         [](const Bytes& f, const Bytes& c, const SimDetector&) {
             // The last of the eight bytes is cut off, which leaves the reply without its
             // checksum.
             EXPECT_EQ(f, Bytes(c.begin(), c.begin() + 7));
         }},
        {SimFault::Noise, Short(1, 5),
         [](const Bytes& f, const Bytes& c, const SimDetector&) {
             // Three noise bytes by default, followed by the complete eight-byte reply.
             ASSERT_EQ(f.size(), 11u);
             EXPECT_EQ(Bytes(f.begin() + 3, f.end()), c);
         }},
        {SimFault::RefuseWrites, Write3(1, 26, 10, 20, 30, 40),
         [](const Bytes& f, const Bytes&, const SimDetector& d) {
             ASSERT_EQ(f.size(), 8u);
             EXPECT_EQ(f[1], 'C');
             EXPECT_EQ(f[3], 64) << "the echo is the old value";
             // The refusal shows in the stored value too: it stays at 64, not just in the echo.
             EXPECT_EQ(d.zones[0].sensitivity, 64);
         }},
        {SimFault::RefuseWrites, Write3(1, 34, 0, 0xA0, 0, 0),
         [](const Bytes& f, const Bytes&, const SimDetector& d) {
             // 0xA0 asked for settings mode; the echo lacks 0x20 because the mode was not entered.
             EXPECT_EQ(f[4], 0x80);
             EXPECT_FALSE(d.settingsMode);
         }},
        {SimFault::BadBusReply, WithCrc({1, 0, 0, 5, 0, 0, 0}),
         [](const Bytes& f, const Bytes& c, const SimDetector& d) {
             ASSERT_EQ(f.size(), 8u);
             EXPECT_EQ(Bytes(f.begin(), f.end() - 1), Bytes(c.begin(), c.end() - 1));
             EXPECT_FALSE(CrcOk(f));
             EXPECT_EQ(d.address, 5) << "the number is taken all the same";
         }},
        {SimFault::BadBusReply, Short(1, 5),
         [](const Bytes& f, const Bytes& c, const SimDetector&) {
             EXPECT_EQ(f, c) << "only command 0 is spoiled";
         }},
    };
    for (const FaultCase& c : cases) {
        // Names the fault in the message when a check fails, since the checks share one loop.
        SCOPED_TRACE(SimFaultName(c.fault));
        SimBus clean({Detector(1, 7)}), faulty({Detector(1, 7)});
        // Pinned levels leave the fault as the only possible difference between the two replies.
        for (SimBus* b : {&clean, &faulty})
            for (SimZone& z : b->Detector(0).zones)
                z.levelPinned = true;
        faulty.Detector(0).faults.Set(c.fault, true);
        const std::vector<SimReply> rc = clean.OnBytes(c.request, 100, 1200);
        const std::vector<SimReply> rf = faulty.OnBytes(c.request, 100, 1200);
        c.check(rf.empty() ? Bytes{} : rf[0].bytes, rc.empty() ? Bytes{} : rc[0].bytes,
                faulty.Detector(0));
        // The log has to agree with what was sent: a swallowed reply counts as unanswered, a
        // spoiled one as answered.
        EXPECT_EQ(faulty.Log().back().answered, !rf.empty());
    }
}

TEST(SimFaults, SlowRepliesCarryTheGapAndFaultNamesRoundTrip) {
    SimBus bus({Detector(1, 7)});
    bus.Detector(0).faults.Set(SimFault::Slow, true);
    bus.Detector(0).faults.slowGapMs = 650;
    const std::vector<SimReply> r = bus.OnBytes(Short(1, 5), 100, 1200);
    ASSERT_EQ(r.size(), 1u);
    // The delay travels beside the bytes as a gap for the sender to apply; the bytes themselves
    // stay correct.
    EXPECT_DOUBLE_EQ(r[0].byteGapMs, 650);
    EXPECT_TRUE(CrcOk(r[0].bytes));

    // Walks all fault values, so a new fault without a matching name fails here.
    for (int i = 0; i < kSimFaultCount; ++i)
        EXPECT_EQ(SimFaultFromName(SimFaultName(SimFault(i))), SimFault(i));
    EXPECT_FALSE(SimFaultFromName("unplug").has_value());
}

// The limits are loose on purpose of the name: over 100 clean and over 10 spoiled out of 200, with
// no exact count to keep up to date.
TEST(SimFaults, RandomFaultsSpoilSomeRepliesButNotAll) {
    SimBus bus({Detector(1, 7)});
    bus.SetRandomFaults(true, 7, 4);
    int clean = 0, spoiled = 0;
    for (int i = 0; i < 200; ++i) {
        const std::vector<SimReply> r = bus.OnBytes(Short(1, 5), 100.0 * (i + 1), 1200);
        // The gap is part of the test because a slow reply has perfect bytes and would otherwise
        // pass as clean.
        const bool ok = r.size() == 1 && r[0].bytes.size() == 8 && CrcOk(r[0].bytes) &&
                        r[0].bytes[1] == 'F' && r[0].byteGapMs == 0;
        (ok ? clean : spoiled)++;
    }
    EXPECT_GT(clean, 100);
    EXPECT_GT(spoiled, 10);
}

} // namespace

// The passes run from 1000 to 1400 and from 2000 to 2400 ms, each followed by 600 ms of rest, so
// the walk ends at 3000. Times must rise from check to check, as each one advances the bus.
TEST_F(Engine, TheWalkerCrossesZonesAtItsPeakAndLeavesThemAsTheyWere) {
    // A pinned zone shows that the walk overrides a fixed level and hands it back afterwards.
    D().zones[3].levelPinned = true;
    D().zones[3].level = 7;
    // Zones 3 and 4 (0-based 2, 3): two passes at 110, 400 ms each, 600 ms apart, from 1000 ms.
    ASSERT_TRUE(bus.ScheduleWalk(D(), {2, 3}, 110, 2, 400, 600, 1000));
    // Index 12 is one past the last of the twelve zones, so the walk is refused.
    EXPECT_FALSE(bus.ScheduleWalk(D(), {12}, 110, 1, 400, 600, 1000));
    const auto levelsAt = [&](double ms) {
        bus.Advance(ms);
        return std::pair(D().zones[2].level, D().zones[3].level);
    };
    const auto alarmAt = [&](double ms) {
        // Ask() adds 100 ms before sending, so the request arrives exactly at ms.
        clock = ms - 100;
        const Bytes reply = Ask(Read2(1, 16));
        // No byte can be -1, so a missing reply cannot pass for a level.
        return reply.size() == 8 ? reply[5] : -1; // zone 3 of zones 1-4
    };
    EXPECT_EQ(levelsAt(1000), std::pair(110, 110));
    EXPECT_EQ(alarmAt(1399), 0x80 | 110); // over the threshold of 100: in alarm
    // The end of a pass is exclusive: at 1399 the zone is still at its peak, at 1400 it rests.
    EXPECT_EQ(levelsAt(1400), std::pair(kSimWalkerRest, kSimWalkerRest));
    EXPECT_EQ(alarmAt(1500), kSimWalkerRest);
    EXPECT_EQ(levelsAt(2000), std::pair(110, 110));
    EXPECT_EQ(levelsAt(2500), std::pair(kSimWalkerRest, kSimWalkerRest));
    // After the rest that ends the walk, zone 3 walks freely again and zone 4 is pinned at 7.
    EXPECT_EQ(levelsAt(3000).second, 7);
    EXPECT_FALSE(D().zones[2].levelPinned);
    EXPECT_TRUE(D().zones[3].levelPinned);
    EXPECT_TRUE(D().zones[2].walker.empty());
}
