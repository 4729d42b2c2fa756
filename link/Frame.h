// The detector bus protocol with no I/O: its numbers, the checksum, request frames, reply
// validation and delivery.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace buslink {

constexpr size_t kShortFrameLength = 3; // address, command, checksum
constexpr size_t kLongFrameLength = 8;  // address, command, five payload bytes, checksum

// Command codes.
constexpr uint8_t kCommandBus = 0;
constexpr uint8_t kCommandRead = 2;
constexpr uint8_t kCommandWrite = 3;
constexpr uint8_t kCommandState = 4;
constexpr uint8_t kCommandIdentify = 5;

// Reply letters, byte 1 of each reply.
constexpr uint8_t kLetterBus = 0x40;  // command 0
constexpr uint8_t kLetterRead = 'B';  // command 2
constexpr uint8_t kLetterWrite = 'C'; // command 3
constexpr uint8_t kLetterStateShort = 'D';
constexpr uint8_t kLetterStateThird = 'J';
constexpr uint8_t kLetterStateLong = 'E';
constexpr uint8_t kLetterIdentify = 'F'; // command 5

// Sub-commands of commands 2 and 3 (frame byte 2). The grouped ones address zones 1-4, 5-8 and
// 9-12 with three consecutive numbers; GroupSubCommand picks one.
constexpr uint8_t kSubLevels = 16;        // command 2: live levels and alarm flags, 16..18
constexpr uint8_t kSubThresholds = 21;    // command 3: thresholds, 21..23
constexpr uint8_t kSubSensitivities = 26; // commands 2 and 3: sensitivities, 26..28
constexpr uint8_t kSubEnableMask = 33;    // commands 2 and 3: zone enable masks
constexpr uint8_t kSubMode = 34;          // command 3: the mode byte

constexpr uint8_t GroupSubCommand(uint8_t first, int group) {
    return static_cast<uint8_t>(first + group);
}

// The address every detector listens to; nobody answers a request sent there.
constexpr uint8_t kBroadcastAddress = 255;

// Functions of command 0 (frame byte 2).
constexpr uint8_t kBusSetAddress = 0;   // value: the new logic number 1..31
constexpr uint8_t kBusSetSpeed = 1;     // value: the bit-rate code, sent to the broadcast address
constexpr uint8_t kBusResetAddress = 3; // value 0: the detector takes logic number 0

// Bits of the mode byte (value 2 of sub-command 34, reply byte 4).
constexpr uint8_t kModeBit7 = 0x80;     // echoed back as the detector reported it
constexpr uint8_t kModeBit6 = 0x40;     // echoed back as the detector reported it
constexpr uint8_t kModeSettings = 0x20; // the detector is (or is asked to be) in settings mode
constexpr uint8_t kModeStore = 0x10;    // store the settings

// The commands that deliver reply bytes 2..7 (0, 2 with values, 3, 5) put reply byte k at this
// index of the caller's buffer.
constexpr int ReplyByte(int k) {
    return k - 2;
}

// The enable masks of the twelve zones: zones 1..8 are bits 0..7 of the low byte (value 4,
// reply byte 6), zones 9..12 bits 0..3 of the high byte (value 3, reply byte 5).
constexpr int kMaskZones = 12;
using ZoneFlags = std::array<bool, kMaskZones>;
struct EnableMasks {
    uint8_t high = 0;
    uint8_t low = 0;
};
constexpr EnableMasks kAllZonesEnabled{0x0F, 0xFF};
EnableMasks PackEnableMasks(const ZoneFlags& enabled);
ZoneFlags UnpackEnableMasks(uint8_t high, uint8_t low);

// Result codes of an exchange.
constexpr int kReplyValid = 0;
constexpr int kReplyIncomplete = -1;
constexpr int kReplyInvalid = -2;

// CRC-8/MAXIM over a byte range.
uint8_t Crc8(std::span<const uint8_t> data);
extern const uint8_t crc8Table[256];

// Writes address, command and checksum into out[0..2].
void BuildShortRequest(uint8_t address, uint8_t command, std::span<uint8_t, kShortFrameLength> out);

// Writes address, command, payload[0..4] and checksum into out[0..7].
void BuildLongRequest(uint8_t address, uint8_t command, std::span<const uint8_t, 5> payload,
                      std::span<uint8_t, kLongFrameLength> out);

// A complete 8-byte reply to a fixed-length command: 0 when its checksum holds and byte 1 is the
// letter, else -2. The checksum is tested first; byte 0 is never examined.
int ValidateFixedReply(std::span<const uint8_t, kLongFrameLength> reply, uint8_t letter);

// The state reply decision after its third byte: true when bytes 0..2 form a short 'D' or 'J'
// reply, so reading stops here.
bool IsShortStateReply(std::span<const uint8_t, kShortFrameLength> reply);

// The state reply decision after its eighth byte: 0 for a valid 'E' reply, else -2.
int ValidateLongStateReply(std::span<const uint8_t, kLongFrameLength> reply);

// Copies reply bytes 2..7 to out[0..5] (commands 0, 2 with values, 3, 5).
void DeliverFixedReply(std::span<const uint8_t, kLongFrameLength> reply, std::span<uint8_t, 6> out);

// Unpacks reply bytes 3..6 of a level read: out[2k] = level (bits 0..6), out[2k+1] = alarm (bit 7).
void UnpackLevels(std::span<const uint8_t, kLongFrameLength> reply, std::span<uint8_t, 8> out);

// Delivers a short state reply (out[0] = letter) or a long one (out[0] = 'E', out[1..5] = bytes
// 2..6).
void DeliverShortStateReply(std::span<const uint8_t, kShortFrameLength> reply,
                            std::span<uint8_t, 1> out);
void DeliverLongStateReply(std::span<const uint8_t, kLongFrameLength> reply,
                           std::span<uint8_t, 6> out);

} // namespace buslink
