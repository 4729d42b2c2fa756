// CRC-8/MAXIM, the small tables of the link, and the exact request frames the commands send.
#include "support/PtyPair.h"

#include "link/Dev.h"

#include <gtest/gtest.h>

#include <functional>

using buslink::BaudRateOfCode;
using buslink::Crc8;
using buslink::crc8Table;
using buslink::IsSupportedDeviceType;
using buslink::KELDComPort;
using buslink::KELDMBDevice;

namespace {

TEST(Crc8, CheckValuesOfTheStandard) {
    const char* digits = "123456789";
    // The length 9 is given explicitly so that the terminating zero of the string stays out of the
    // checksum.
    EXPECT_EQ(Crc8({reinterpret_cast<const uint8_t*>(digits), 9}), 0xA1);
    const uint8_t identify[] = {0x01, 0x05};
    EXPECT_EQ(Crc8(identify), 0xFB);
    // With no bytes the result is the starting value, 0x00.
    EXPECT_EQ(Crc8({identify, 0}), 0x00);
    // Short state replies from address 1.
    const uint8_t stateD[] = {0x01, 'D'};
    const uint8_t stateJ[] = {0x01, 'J'};
    EXPECT_EQ(Crc8(stateD), 0xE3);
    EXPECT_EQ(Crc8(stateJ), 0xFC);
}

// The first eight entries are compared with literals, then all 256 with a calculation that does
// not use the table, so a single mistyped entry is found and named.
TEST(Crc8, TableIsTheReflectedPolynomialBitByBit) {
    const uint8_t start[] = {0x00, 0x5E, 0xBC, 0xE2, 0x61, 0x3F, 0xDD, 0x83};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(crc8Table[i], start[i]) << i;
    for (int i = 0; i < 256; ++i) {
        uint8_t crc = static_cast<uint8_t>(i);
        // Bits are taken lowest first, which is why the polynomial appears mirrored as 0x8C. For i
        // = 1 the value runs 0x8C, 0x46, 0x23, 0x9D, 0xC2, 0x61, 0xBC, 0x5E, and 0x5E is entry 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0x8C : crc >> 1;
        EXPECT_EQ(crc8Table[i], crc) << "entry " << i;
    }
}

TEST(LinkTables, BaudRateOfEveryCode) {
    // Only codes 0 to 4 and 7 have a rate of their own. The other codes tried, negative ones
    // included, fall back to 1200, so a result of 1200 does not prove that the code was a known
    // one.
    const std::pair<int, int> cases[] = {{0, 1200},  {1, 2400},  {2, 4800},  {3, 9600},
                                         {4, 19200}, {5, 1200},  {6, 1200},  {7, 115200},
                                         {8, 1200},  {-1, 1200}, {100, 1200}};
    for (const auto& [code, rate] : cases)
        EXPECT_EQ(BaudRateOfCode(code), rate) << code;
}

TEST(LinkTables, ExactlyTheEightServedDeviceTypes) {
    std::vector<int> served;
    // The scan starts at -1 to try a negative type too, and runs upwards, so the collected list
    // can be compared directly with a sorted one.
    for (int type = -1; type < 256; ++type)
        if (IsSupportedDeviceType(type)) served.push_back(type);
    EXPECT_EQ(served, (std::vector<int>{7, 8, 9, 11, 12, 13, 24, 38}));
}

// Each command sends its request once over a real pseudo-terminal and gets a valid reply, so the
// exchange ends at once; the master must have received exactly the expected bytes.
struct WorkedFrame {
    const char* what;
    // Its size also tells the responder how many bytes make up the request, so a frame of the
    // wrong length here upsets the exchange and not only the comparison.
    Bytes request;
    // Must pass the check of the command in send, letter and checksum included, or send does not
    // return 0.
    Bytes reply;
    std::function<int(KELDMBDevice&, std::span<uint8_t, 8>)> send;
};

TEST(WorkedFrames, CommandsPutExactlyTheseBytesOnTheLine) {
    const std::vector<WorkedFrame> frames = {
        {"identification of address 1",
         {0x01, 0x05, 0xFB},
         WithCrc({0x01, 'F', 0, 7, 0, 0, 0}),
         [](KELDMBDevice& d, std::span<uint8_t, 8> b) { return d.Identify(1, b); }},
        {"identification of address 0",
         {0x00, 0x05, 0x3F},
         WithCrc({0x00, 'F', 0, 7, 0, 0, 0}),
         [](KELDMBDevice& d, std::span<uint8_t, 8> b) { return d.Identify(0, b); }},
        {"state query of address 1",
         {0x01, 0x04, 0xA5},
         {0x01, 'D', 0xE3},
         [](KELDMBDevice& d, std::span<uint8_t, 8> b) { return d.ReadState(1, b); }},
        {"levels of zones 1..4",
         {0x01, 0x02, 0x10, 0x00, 0x00, 0x00, 0x00, 0x2F},
         WithCrc({0x01, 'B', 0, 1, 2, 3, 4}),
         [](KELDMBDevice& d, std::span<uint8_t, 8> b) { return d.ReadLevels(1, 16, b); }},
        {"connect mode read",
         {0x01, 0x03, 0x22, 0x00, 0x80, 0x00, 0x00, 0x7D},
         WithCrc({0x01, 'C', 0, 0, 0x80, 0, 0}),
         [](KELDMBDevice& d, std::span<uint8_t, 8> b) {
             // 34 is 0x22, the third byte of the frame. The four values after it fill the next
             // four bytes in order, which puts 0x80 in the fifth byte.
             return d.WriteValues(1, 34, 0, 0x80, 0, 0, b);
         }},
        {"enable masks read",
         {0x01, 0x02, 0x21, 0x00, 0x00, 0x00, 0x00, 0x66},
         WithCrc({0x01, 'B', 0, 0, 0, 0x0F, 0xFF}),
         [](KELDMBDevice& d, std::span<uint8_t, 8> b) { return d.ReadValues(1, 33, 0, b); }},
        {"logic number 5",
         {0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xBC},
         WithCrc({0x01, '@', 0, 0, 0, 0, 0}),
         [](KELDMBDevice& d, std::span<uint8_t, 8> b) { return d.BusCommand(1, 0, 5, b); }},
        {"broadcast speed change to code 3",
         {0xFF, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x43},
         WithCrc({0xFF, '@', 0, 0, 0, 0, 0}),
         [](KELDMBDevice& d, std::span<uint8_t, 8> b) { return d.BusCommand(255, 1, 3, b); }},
    };

    // One terminal and one port serve all the frames, so bytes left over from one exchange would
    // disturb the next.
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    KELDComPort port;
    ASSERT_EQ(port.Open(SettingsFor(pty.slaveName(), 1000)), 0);
    KELDMBDevice device(1, &port);
    for (const WorkedFrame& frame : frames) {
        SCOPED_TRACE(frame.what);
        // The responder has to be in place before send runs, because send waits for the reply and
        // returns only with it or after a failure.
        Responder responder(pty, frame.request.size(), frame.reply);
        std::array<uint8_t, 8> buffer = {};
        EXPECT_EQ(frame.send(device, buffer), 0);
        EXPECT_EQ(responder.Request(), frame.request);
        // The responder is given only the expected length, so surplus bytes would not show in the
        // request comparison; they are looked for on the line itself.
        EXPECT_TRUE(pty.Drain().empty()) << "more bytes than the frame";
    }
}

// The address field is 16 bits wide but only its low byte goes on the wire.
TEST(WorkedFrames, OnlyTheLowByteOfTheAddressIsSent) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    KELDComPort port;
    ASSERT_EQ(port.Open(SettingsFor(pty.slaveName(), 1000)), 0);
    // 0x0101 is cut to 0x01, so the frame must equal the one for address 1. The checksum 0xFB is
    // that of the cut address, not of the 16-bit one.
    KELDMBDevice device(0x0101, &port);
    Responder responder(pty, 3, WithCrc({0x01, 'F', 0, 7, 0, 0, 0}));
    std::array<uint8_t, 8> buffer = {};
    EXPECT_EQ(device.Identify(0x0101, buffer), 0);
    EXPECT_EQ(responder.Request(), (Bytes{0x01, 0x05, 0xFB}));
}

} // namespace
