// The frame functions and protocol numbers of link/Frame.h, called directly with no port: known
// frames and replies, written out byte by byte.
#include "link/Frame.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <vector>

using namespace buslink;

namespace {

using Bytes = std::vector<uint8_t>;

// An empty range gives 0x00, the starting value. The other short rows are real requests without
// their last byte, and the expected value is that missing byte.
TEST(FrameTable, ChecksumOfKnownRanges) {
    const struct {
        Bytes data;
        uint8_t crc;
    } cases[] = {
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xA1}, // the CRC-8/MAXIM check value
        {{}, 0x00},
        {{0x01, 0x05}, 0xFB},
        {{0x01, 0x03, 0x22, 0x00, 0x80, 0x00, 0x00}, 0x7D},
        {{0xFF, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00}, 0x43},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Crc8(c.data), c.crc) << c.data.size() << " bytes";
}

// Each request is built from the named numbers and must come out as the bytes the detector
// expects on the wire; so the numbers themselves are checked too.
TEST(FrameTable, RequestsBuiltFromTheNamedNumbers) {
    const struct {
        const char* what;
        uint8_t address;
        uint8_t command;
        // The sub-command comes first, then four values. With address, command and checksum around
        // them this makes the eight bytes of a long frame. GroupSubCommand counts groups of four
        // zones from 0, so group 2 of the thresholds means zones 9 to 12 and must give 0x17.
        std::array<uint8_t, 5> payload; // unused for the short requests
        bool isShort;
        // Written as plain numbers and not with the named constants, because a wrong constant
        // would otherwise change both sides alike and go unnoticed.
        Bytes frame;
    } cases[] = {
        {"identify", 1, kCommandIdentify, {}, true, {0x01, 0x05, 0xFB}},
        {"state", 1, kCommandState, {}, true, {0x01, 0x04, 0xA5}},
        {"levels of zones 1-4",
         1,
         kCommandRead,
         {GroupSubCommand(kSubLevels, 0), 0, 0, 0, 0},
         false,
         {0x01, 0x02, 0x10, 0x00, 0x00, 0x00, 0x00, 0x2F}},
        {"connect mode byte",
         1,
         kCommandWrite,
         {kSubMode, 0, kModeBit7, 0, 0},
         false,
         {0x01, 0x03, 0x22, 0x00, 0x80, 0x00, 0x00, 0x7D}},
        {"enable masks read",
         1,
         kCommandRead,
         {kSubEnableMask, 0, 0, 0, 0},
         false,
         {0x01, 0x02, 0x21, 0x00, 0x00, 0x00, 0x00, 0x66}},
        {"logic number 5",
         1,
         kCommandBus,
         {kBusSetAddress, 5, 0, 0, 0},
         false,
         {0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xBC}},
        {"thresholds of zones 9-12",
         1,
         kCommandWrite,
         {GroupSubCommand(kSubThresholds, 2), 90, 90, 90, 90},
         false,
         {0x01, 0x03, 0x17, 0x5A, 0x5A, 0x5A, 0x5A, 0xAE}},
        {"sensitivities of zones 5-8",
         1,
         kCommandRead,
         {GroupSubCommand(kSubSensitivities, 1), 0, 0, 0, 0},
         false,
         {0x01, 0x02, 0x1B, 0x00, 0x00, 0x00, 0x00, 0x5F}},
        {"save with every mode bit",
         1,
         kCommandWrite,
         {kSubMode, 0, kModeBit7 | kModeBit6 | kModeSettings | kModeStore, 0, 0},
         false,
         {0x01, 0x03, 0x22, 0x00, 0xF0, 0x00, 0x00, 0x92}},
        {"all zones enabled",
         1,
         kCommandWrite,
         {kSubEnableMask, 0, 0, kAllZonesEnabled.high, kAllZonesEnabled.low},
         false,
         {0x01, 0x03, 0x21, 0x00, 0x00, 0x0F, 0xFF, 0x7C}},
        {"logic number 0",
         2,
         kCommandBus,
         {kBusResetAddress, 0, 0, 0, 0},
         false,
         {0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x34}},
        {"broadcast speed code 3",
         kBroadcastAddress,
         kCommandBus,
         {kBusSetSpeed, 3, 0, 0, 0},
         false,
         {0xFF, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x43}},
    };
    for (const auto& c : cases) {
        Bytes out;
        // Short and long frames need arrays of different fixed lengths, so each branch builds its
        // own and copies it into out for the common comparison.
        if (c.isShort) {
            std::array<uint8_t, kShortFrameLength> frame;
            // No expected frame contains 0xEE, so a byte that the builder fails to write shows up
            // as a difference.
            frame.fill(0xEE);
            BuildShortRequest(c.address, c.command, frame);
            out.assign(frame.begin(), frame.end());
        } else {
            std::array<uint8_t, kLongFrameLength> frame;
            // Same fill as for the short frame: all eight bytes, the checksum included, have to be
            // written by the builder.
            frame.fill(0xEE);
            BuildLongRequest(c.address, c.command, c.payload, frame);
            out.assign(frame.begin(), frame.end());
        }
        EXPECT_EQ(out, c.frame) << c.what;
    }
}

// Puts the same bytes through all three checks, since a reply that is right for one must not pass
// another. The identification, for example, is valid against its own letter but is neither a long
// nor a short state reply.
TEST(FrameTable, FixedAndStateReplyValidation) {
    const struct {
        const char* what;
        std::array<uint8_t, kLongFrameLength> reply;
        // Used by the fixed check alone; the two state checks know their letters themselves.
        uint8_t letter;
        int fixed;       // ValidateFixedReply against letter
        int longState;   // ValidateLongStateReply
        // Can be true while both other results are invalid: 0x01 'D' 0xE3 is complete after three
        // bytes, and the 0xFF bytes behind it form no valid long frame.
        bool shortState; // IsShortStateReply over bytes 0..2
    } cases[] = {
        {"identify reply",
         {0x01, 'F', 0x00, 0x07, 0x01, 0x02, 0x03, 0xA4},
         kLetterIdentify,
         kReplyValid,
         kReplyInvalid,
         false},
        {"bad checksum",
         {0x01, 'F', 0x00, 0x07, 0x01, 0x02, 0x03, 0xA5},
         kLetterIdentify,
         kReplyInvalid,
         kReplyInvalid,
         false},
        {"right checksum, wrong letter",
         {0x01, 'F', 0x00, 0x07, 0x01, 0x02, 0x03, 0xA4},
         kLetterRead,
         kReplyInvalid,
         kReplyInvalid,
         false},
        {"short: the last bytes never came (the port reads 0xFF)",
         {0x01, 'F', 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFF},
         kLetterIdentify,
         kReplyInvalid,
         kReplyInvalid,
         false},
        {"byte 0 is not examined",
         {0x01, 'B', 0x21, 0x00, 0x0F, 0xFF, 0x00, 0xCD},
         kLetterRead,
         kReplyValid,
         kReplyInvalid,
         false},
        {"long state reply",
         {0x01, 'E', 0x00, 0x04, 0x00, 0x00, 0x00, 0xAD},
         kLetterStateLong,
         kReplyValid,
         kReplyValid,
         false},
        {"short state D",
         {0x01, 'D', 0xE3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         kLetterStateShort,
         kReplyInvalid,
         kReplyInvalid,
         true},
        {"short state J",
         {0x01, 'J', 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         kLetterStateThird,
         kReplyInvalid,
         kReplyInvalid,
         true},
        {"short state with a bad checksum",
         {0x01, 'D', 0xE4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         kLetterStateShort,
         kReplyInvalid,
         kReplyInvalid,
         false},
        {"short checksum over a long letter",
         {0x01, 'E', 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         kLetterStateLong,
         kReplyInvalid,
         kReplyInvalid,
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValidateFixedReply(c.reply, c.letter), c.fixed) << c.what;
        EXPECT_EQ(ValidateLongStateReply(c.reply), c.longState) << c.what;
        // Only the first three bytes are passed on, so what follows them cannot influence the
        // short check.
        EXPECT_EQ(IsShortStateReply(std::span(c.reply).first<kShortFrameLength>()), c.shortState)
            << c.what;
    }
}

// Two ways of unpacking a reply are checked: plain delivery, which drops the first two bytes, and
// levels, which splits each zone byte into two.
TEST(FrameTable, ReplyByteIndexesTheDeliveredBuffer) {
    const std::array<uint8_t, kLongFrameLength> reply = {0x01, 'B',  0x21, 0x00,
                                                         0x0F, 0xFF, 0x00, 0xCD};
    std::array<uint8_t, 6> out = {};
    DeliverFixedReply(reply, out);
    // Reply bytes 2 to 7 land at 0 to 5 of the six-byte buffer, so byte 5, 0xFF here, is found at
    // index 3. Code that reads a delivered buffer has to go through this shift.
    for (int k = 2; k < 8; ++k)
        EXPECT_EQ(out[ReplyByte(k)], reply[k]) << "reply byte " << k;
    EXPECT_EQ(ReplyByte(3), 1); // the type code of an identification

    const std::array<uint8_t, kLongFrameLength> levels = {0x01, 'B',  0x10, 0x85,
                                                          0x12, 0x7F, 0x00, 0xA9};
    std::array<uint8_t, 8> unpacked = {};
    // Bytes 3 to 6 become four pairs of level and alarm flag. 0x85 splits into 5 and 1, and 0x12
    // has bit 7 clear and gives 0x12 and 0. Byte 2 and the checksum are left out.
    UnpackLevels(levels, unpacked);
    const std::array<uint8_t, 8> expected = {5, 1, 0x12, 0, 0x7F, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(unpacked[i], expected[i]) << i;
}

// Zones are numbered from 1 but the flags are indexed from 0. A zone of 0, or one beyond the size
// of ZoneFlags, would write outside the array. An empty list gives no zone at all.
ZoneFlags OnlyZones(std::initializer_list<int> zones) {
    // The braces set all flags to false; without them the zones not listed would be undefined.
    ZoneFlags flags{};
    for (int z : zones)
        flags[z - 1] = true;
    return flags;
}

// Zones 1 to 8 are bits 0 to 7 of the low byte, zones 9 to 12 bits 0 to 3 of the high byte. For
// zones 1, 3, 10 and 12 the low byte is 0x01 + 0x04 = 0x05 and the high byte 0x02 + 0x08 = 0x0A.
TEST(FrameTable, EnableMasks) {
    const struct {
        ZoneFlags flags;
        uint8_t high, low;
    } cases[] = {
        {OnlyZones({}), 0x00, 0x00},
        {OnlyZones({1}), 0x00, 0x01},
        {OnlyZones({8}), 0x00, 0x80},
        {OnlyZones({9}), 0x01, 0x00},
        {OnlyZones({12}), 0x08, 0x00},
        {OnlyZones({1, 3, 10, 12}), 0x0A, 0x05},
        {OnlyZones({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), kAllZonesEnabled.high,
         kAllZonesEnabled.low},
    };
    // Each row is checked in both directions against literal bytes. The round trip further down
    // could not notice two zones swapped the same way in packing and unpacking.
    for (const auto& c : cases) {
        const EnableMasks masks = PackEnableMasks(c.flags);
        EXPECT_EQ(masks.high, c.high);
        EXPECT_EQ(masks.low, c.low);
        EXPECT_EQ(UnpackEnableMasks(c.high, c.low), c.flags);
    }
    // Bits 4..7 of the high byte belong to no zone.
    EXPECT_EQ(UnpackEnableMasks(0xF0, 0x00), OnlyZones({}));

    // Every one of the 4096 settings survives the round trip.
    for (unsigned bits = 0; bits < (1u << kMaskZones); ++bits) {
        ZoneFlags flags{};
        // Bit n stands for zone n + 1, so bits = 0x201 enables zones 1 and 10.
        for (int n = 0; n < kMaskZones; ++n)
            flags[n] = (bits >> n) & 1;
        const EnableMasks masks = PackEnableMasks(flags);
        // A fatal check, so a broken mapping stops at the first failing setting instead of
        // reporting thousands.
        ASSERT_EQ(UnpackEnableMasks(masks.high, masks.low), flags) << bits;
    }
}

} // namespace
