// Reply validation and delivery of every command, run as real exchanges on a pseudo-terminal.
#include "support/PtyPair.h"

#include "link/Dev.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using buslink::Crc8;
using buslink::ExchangeFailure;
using buslink::ExchangeObserver;
using buslink::ExchangeRecord;
using buslink::KELDComPort;
using buslink::KELDMBDevice;

namespace {

using Command = std::function<int(KELDMBDevice&, std::span<uint8_t, 8>)>;

// The commands have fixed arguments so that the tables below vary only the reply. Identify and the
// state query send 3 bytes, the other four commands send 8, and the requestLength in each case has
// to match.
const Command identify = [](KELDMBDevice& d, std::span<uint8_t, 8> b) { return d.Identify(1, b); };
const Command readState = [](KELDMBDevice& d, std::span<uint8_t, 8> b) {
    return d.ReadState(1, b);
};
// 16 is 0x10, the sub-command for the levels of zones 1 to 4.
const Command readLevels = [](KELDMBDevice& d, std::span<uint8_t, 8> b) {
    return d.ReadLevels(1, 16, b);
};
const Command readValues = [](KELDMBDevice& d, std::span<uint8_t, 8> b) {
    return d.ReadValues(1, 26, 0, b);
};
const Command writeValues = [](KELDMBDevice& d, std::span<uint8_t, 8> b) {
    return d.WriteValues(1, 26, 10, 20, 30, 40, b);
};
const Command busCommand = [](KELDMBDevice& d, std::span<uint8_t, 8> b) {
    return d.BusCommand(1, 0, 5, b);
};

// Run fills the buffer with this value first, so a byte that a command writes beyond its delivered
// data stands out.
constexpr uint8_t kUntouched = 0xEE;

struct ReplyCase {
    const char* what;
    Command command;
    // Handed to the responder as the size of the request, so it must be the true frame length of
    // the command, 3 or 8.
    size_t requestLength;
    Bytes reply;
    // 0 is an accepted reply, -2 a rejected one and -1 an incomplete one. The state query differs:
    // silence or a cut-off reply gives -2 there.
    int result;
    Bytes delivered; // the buffer's first bytes on success; the rest must stay untouched
};

// Gives each test its own terminal, port and device. Run may be called repeatedly within a test,
// and those exchanges share the open port, including whatever an earlier reply left pending on it.
class ReplyValidation : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tests can rely on an open
        // port.
        ASSERT_TRUE(pty.ok());
        ASSERT_EQ(port.Open(SettingsFor(pty.slaveName(), kTimeoutMs)), 0);
    }

    // Runs one exchange against the prepared reply; returns the result and fills buffer.
    int Run(const ReplyCase& c, std::array<uint8_t, 8>& buffer) {
        std::fill(std::begin(buffer), std::end(buffer), kUntouched);
        // The responder lives for this one exchange only and is gone when Run returns, so each
        // call needs its own reply.
        Responder responder(pty, c.requestLength, c.reply);
        return c.command(device, buffer);
    }

    // Kept short because the tests with silent or cut-off replies really wait for it.
    static constexpr int kTimeoutMs = 150;
    PtyPair pty;
    KELDComPort port;
    // Holds the address of port, so it must stay declared after it: members are destroyed in
    // reverse order, and the device goes first.
    KELDMBDevice device{1, &port};
};

TEST_F(ReplyValidation, TableOfReplies) {
    const Bytes goodB = WithCrc({0x01, 'B', 0x11, 0x22, 0x33, 0x44, 0x55});
    // Flipping one bit of the last byte keeps the letter and data right, so only the checksum can
    // cause the refusal.
    Bytes badCrcB = goodB;
    badCrcB[7] ^= 0x01;
    // The checksum of 0x01 'D' is 0xE3, so a third byte of 0x00 does not complete a short reply
    // and the query reads on to eight bytes.
    Bytes dWithBadThird = {0x01, 'D', 0x00, 0x00, 0x00, 0x00, 0x00};
    dWithBadThird = WithCrc(dWithBadThird); // a whole valid frame, but 'D' is never 8 bytes
    Bytes badCrcE = WithCrc({0x01, 'E', 0x04, 1, 2, 3, 4});
    badCrcE[7] ^= 0x80;

    // Fixed replies deliver six bytes, 2 to 7, checksum included, and leave the last two of the
    // buffer alone. Levels fill all eight as pairs of level and alarm flag: 0x85 has bit 7 set and
    // 5 below it, giving 5, 1, while 0x80 gives 0, 1. Byte 2 of a levels reply, 0x99 here, is not
    // delivered.
    const std::vector<ReplyCase> cases = {
        {"read: valid 'B' delivers bytes 2..7",
         readValues,
         8,
         goodB,
         0,
         {0x11, 0x22, 0x33, 0x44, 0x55, goodB[7]}},
        {"read: letter of the write command, good checksum",
         readValues,
         8,
         WithCrc({0x01, 'C', 0x11, 0x22, 0x33, 0x44, 0x55}),
         -2,
         {}},
        {"read: right letter, wrong checksum", readValues, 8, badCrcB, -2, {}},
        {"write: valid 'C' echo",
         writeValues,
         8,
         WithCrc({0x01, 'C', 0, 10, 20, 30, 40}),
         0,
         {0, 10, 20, 30, 40, Crc8(Bytes{0x01, 'C', 0, 10, 20, 30, 40})}},
        {"write: 'B' answer to a write",
         writeValues,
         8,
         WithCrc({0x01, 'B', 0, 10, 20, 30, 40}),
         -2,
         {}},
        {"bus: valid at sign",
         busCommand,
         8,
         WithCrc({0x01, '@', 1, 2, 3, 4, 5}),
         0,
         {1, 2, 3, 4, 5, Crc8(Bytes{0x01, '@', 1, 2, 3, 4, 5})}},
        {"bus: 'B' answer", busCommand, 8, WithCrc({0x01, 'B', 1, 2, 3, 4, 5}), -2, {}},
        {"identify: first byte 0x00",
         identify,
         3,
         WithCrc({0x00, 'F', 0, 7, 0, 0, 0}),
         0,
         {0, 7, 0, 0, 0, Crc8(Bytes{0x00, 'F', 0, 7, 0, 0, 0})}},
        {"identify: first byte 0xFF",
         identify,
         3,
         WithCrc({0xFF, 'F', 0, 10, 0, 0, 0}),
         0,
         {0, 10, 0, 0, 0, Crc8(Bytes{0xFF, 'F', 0, 10, 0, 0, 0})}},
        {"identify: first byte 0x5A",
         identify,
         3,
         WithCrc({0x5A, 'F', 9, 38, 9, 9, 9}),
         0,
         {9, 38, 9, 9, 9, Crc8(Bytes{0x5A, 'F', 9, 38, 9, 9, 9})}},
        {"identify: 'E' answer", identify, 3, WithCrc({0x01, 'E', 0, 7, 0, 0, 0}), -2, {}},
        {"levels: 0x85 is level 5 in alarm, 0x7F level 127",
         readLevels,
         8,
         WithCrc({0x01, 'B', 0x99, 0x85, 0x7F, 0x00, 0x80}),
         0,
         {5, 1, 127, 0, 0, 0, 0, 1}},
        {"levels: wrong letter", readLevels, 8, WithCrc({0x01, 'C', 0, 0x85, 0, 0, 0}), -2, {}},
        {"state: short 'D'", readState, 3, {0x01, 'D', 0xE3}, 0, {'D'}},
        {"state: short 'J'", readState, 3, {0x01, 'J', 0xFC}, 0, {'J'}},
        {"state: short reply, any first byte", readState, 3, WithCrc({0xA7, 'D'}), 0, {'D'}},
        {"state: 'D' whose third byte is not its checksum, read on to 8",
         readState,
         3,
         dWithBadThird,
         -2,
         {}},
        {"state: valid 'E' delivers the letter and bytes 2..6",
         readState,
         3,
         WithCrc({0x01, 'E', 0x04, 0x21, 0x22, 0x23, 0x24}),
         0,
         {'E', 0x04, 0x21, 0x22, 0x23, 0x24}},
        {"state: 'E' with a wrong checksum", readState, 3, badCrcE, -2, {}},
        {"state: 8 bytes with another letter",
         readState,
         3,
         WithCrc({0x01, 'F', 0, 7, 0, 0, 0}),
         -2,
         {}},
    };

    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<uint8_t, 8> buffer;
        const int result = Run(c, buffer);
        EXPECT_EQ(result, c.result);
        // The buffer is compared only when success was both expected and returned. After a refusal
        // its contents are left open, and an unexpected result has already been reported above.
        if (result != 0 || c.result != 0) continue;
        // For a short 'D' the delivered list has one entry, so index 0 is compared with 'D' and
        // indexes 1 to 7 must still hold 0xEE.
        for (size_t i = 0; i < 8; ++i) {
            if (i < c.delivered.size())
                EXPECT_EQ(buffer[i], c.delivered[i]) << "byte " << i;
            else
                EXPECT_EQ(buffer[i], kUntouched) << "byte " << i << " written";
        }
    }
}

// A short reply must end the exchange after its third byte, not wait for eight.
TEST_F(ReplyValidation, ShortStateReplyEndsReadingAfterThreeBytes) {
    // Opens the port again with a time-out of 2000 ms in place of the fixture's 150. Waiting for a
    // fourth byte would then take far longer than the 1000 ms allowed below, which a 150 ms
    // time-out could not show.
    ASSERT_EQ(port.Open(SettingsFor(pty.slaveName(), 2000)), 0);
    std::array<uint8_t, 8> buffer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({"short D", readState, 3, {0x01, 'D', 0xE3}, 0, {'D'}}, buffer), 0);
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_EQ(buffer[0], 'D');
}

// A late rest of a longer reply must not be taken for the next request's reply.
TEST_F(ReplyValidation, SurplusBytesOfAReplyAreDiscardedBeforeTheNextRequest) {
    std::array<uint8_t, 8> buffer;
    // A full 8-byte frame whose first three bytes already form a short reply.
    const Bytes longD = WithCrc({0x01, 'D', 0xE3, 'B', 0, 0, 0});
    // Three bytes are taken as the reply and five stay behind. If they were kept, the next reply
    // would begin with 'B', 0, and its second byte would not be the letter expected.
    ASSERT_EQ(Run({"short D with tail", readState, 3, longD, 0, {'D'}}, buffer), 0);
    // The tail is still pending on the port; the next exchange sees only its own reply.
    EXPECT_EQ(Run({"next", readValues, 8, WithCrc({0x01, 'B', 1, 2, 3, 4, 5}), 0, {}}, buffer), 0);
    // The first delivered byte is byte 2 of the second reply, which is 1.
    EXPECT_EQ(buffer[0], 1);
}

TEST_F(ReplyValidation, SevenBytesThenSilenceIsIncompleteForFixedCommands) {
    const std::tuple<const char*, Command, size_t> commands[] = {
        {"identify", identify, 3}, {"levels", readLevels, 8}, {"read", readValues, 8},
        {"write", writeValues, 8}, {"bus", busCommand, 8},
    };
    for (const auto& [what, command, requestLength] : commands) {
        SCOPED_TRACE(what);
        // The letter 'B' is wrong for identify, write and bus, yet they too must return -1 and not
        // -2: a missing byte is decided before the letter is looked at.
        const Bytes seven = {0x01, 'B', 1, 2, 3, 4, 5};
        std::array<uint8_t, 8> buffer;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Run({what, command, requestLength, seven, -1, {}}, buffer), -1);
        // The limit comes to 458 ms, about one time-out with room for a slow machine.
        EXPECT_LT(MillisecondsSince(start), kTimeoutMs + 8 + 300);
    }
}

// A silent detector costs one read time-out for the state query too, not one per reply byte.
TEST_F(ReplyValidation, SilentStateQueryFailsAfterAboutOneTimeout) {
    std::array<uint8_t, 8> buffer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({"silence", readState, 3, {}, -2, {}}, buffer), -2);
    const auto elapsed = MillisecondsSince(start);
    // The lower limit shows that the query really waited for a reply. Eight waits of 150 ms would
    // take 1200 ms, well beyond the upper limit of 600.
    EXPECT_GE(elapsed, kTimeoutMs - 1);
    EXPECT_LT(elapsed, 2 * kTimeoutMs + 300);
}

// The third byte is not the checksum 0xE3, so the query looks for the rest of a long reply, and
// none comes. The result is -2, where a fixed command with missing bytes gives -1.
TEST_F(ReplyValidation, StateReplyCutOffAfterThreeBytesIsRejected) {
    std::array<uint8_t, 8> buffer;
    EXPECT_EQ(Run({"D with wrong checksum, then silence", readState, 3, {0x01, 'D', 0x00}, -2, {}},
                  buffer),
              -2);
}

// Records what the port tells its observer.
struct RecordingObserver : ExchangeObserver {
    // Copies the bytes, so the comparisons made after the exchange do not depend on how long the
    // record lives.
    void OnExchange(const ExchangeRecord& r) override {
        requests.emplace_back(r.request.begin(), r.request.end());
        replies.emplace_back(r.reply.begin(), r.reply.end());
        failures.push_back(r.failure);
        results.push_back(r.result);
        // Once false it stays false, so one check at the end covers all the exchanges.
        ordered = ordered && r.sentAt <= r.finishedAt;
    }
    // The vectors grow together, one entry per exchange, so the same index in each belongs to the
    // same exchange.
    std::vector<Bytes> requests, replies;
    std::vector<ExchangeFailure> failures;
    std::vector<int> results;
    bool ordered = true;
};

// The result alone cannot tell the failures apart: -1 stands for silence as well as a short reply,
// and -2 for a wrong letter, a bad checksum or a failed state query. The failure kind makes the
// difference, and device and observer must agree on it.
TEST_F(ReplyValidation, EachFailureIsToldByItsKindAndEveryExchangeReachesTheObserver) {
    RecordingObserver observer;
    port.SetObserver(&observer);
    const Bytes goodF = WithCrc({0x01, 'F', 0, 7, 0, 0, 0});
    Bytes badCrcF = goodF;
    badCrcF[7] ^= 0x10;
    const struct {
        const char* what;
        Command command;
        size_t requestLength;
        Bytes reply;
        int result;
        ExchangeFailure failure;
    } cases[] = {
        {"valid", identify, 3, goodF, 0, ExchangeFailure::None},
        {"silence", identify, 3, {}, -1, ExchangeFailure::NoReply},
        {"five bytes", readValues, 8, {0x01, 'B', 1, 2, 3}, -1, ExchangeFailure::ShortReply},
        {"checksum", identify, 3, badCrcF, -2, ExchangeFailure::BadChecksum},
        {"letter", readLevels, 8, WithCrc({0x01, 'C', 0, 0, 0, 0, 0}), -2,
         ExchangeFailure::WrongLetter},
        {"state: silence", readState, 3, {}, -2, ExchangeFailure::NoReply},
        {"state: two bytes", readState, 3, {0x01, 'D'}, -2, ExchangeFailure::ShortReply},
        {"state: short reply with a bad checksum",
         readState,
         3,
         {0x01, 'D', 0x00},
         -2,
         ExchangeFailure::BadChecksum},
        {"state: letter", readState, 3, WithCrc({0x01, 'F', 0, 7, 0, 0, 0}), -2,
         ExchangeFailure::WrongLetter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<uint8_t, 8> buffer;
        const size_t before = observer.failures.size();
        EXPECT_EQ(Run({c.what, c.command, c.requestLength, c.reply, c.result, {}}, buffer),
                  c.result);
        EXPECT_EQ(device.LastFailure(), c.failure);
        // Exactly one record per exchange, failed ones included. It has to be a fatal check
        // because back() on an empty vector is undefined.
        ASSERT_EQ(observer.failures.size(), before + 1);
        EXPECT_EQ(observer.failures.back(), c.failure);
        EXPECT_EQ(observer.results.back(), c.result);
        EXPECT_EQ(observer.requests.back().size(), c.requestLength);
        EXPECT_EQ(observer.replies.back(), c.reply) << "the bytes that arrived, as they came";
    }
    EXPECT_TRUE(observer.ordered);

    // A bad checksum on a complete 'E' state reply is told as such.
    Bytes badCrcE = WithCrc({0x01, 'E', 4, 0, 0, 0, 0});
    badCrcE[7] ^= 0x01;
    std::array<uint8_t, 8> buffer;
    EXPECT_EQ(Run({"E checksum", readState, 3, badCrcE, -2, {}}, buffer), -2);
    EXPECT_EQ(device.LastFailure(), ExchangeFailure::BadChecksum);

    // An unplugged adapter is a lost port, not a silent detector.
    {
        // This responder sits in a scope of its own so that it has finished before the port is
        // used again.
        Responder gone(pty, 3, {}, true);
        EXPECT_EQ(device.Identify(1, buffer), -1);
    }
    EXPECT_EQ(device.LastFailure(), ExchangeFailure::PortGone);
    // A lost port gives -1 here, while a silent detector gives -2 for the same query, so callers
    // can tell them apart by the result too.
    EXPECT_EQ(device.ReadState(1, buffer), -1);
    EXPECT_EQ(device.LastFailure(), ExchangeFailure::PortGone);
    // After closing, the result is still -1 but the kind changes from PortGone to NotOpen, so the
    // earlier loss is not reported again.
    port.Close();
    EXPECT_EQ(device.Identify(1, buffer), -1);
    EXPECT_EQ(device.LastFailure(), ExchangeFailure::NotOpen);
}

} // namespace
