// Request frames, reply validation and reply delivery of the detector bus, with no I/O.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kShortFrameLength = 3; // address, command, checksum
constexpr size_t kLongFrameLength = 8;  // address, command, five payload bytes, checksum

// Command codes.
constexpr uint8_t kCommandBus = 0;
constexpr uint8_t kCommandRead = 2;
constexpr uint8_t kCommandWrite = 3;
constexpr uint8_t kCommandState = 4;
constexpr uint8_t kCommandIdentify = 5;

// Result codes of an exchange.
constexpr int kReplyValid = 0;
constexpr int kReplyIncomplete = -1;
constexpr int kReplyInvalid = -2;

// Writes address, command and checksum into out[0..2].
void BuildShortRequest(uint8_t address, uint8_t command, uint8_t out[kShortFrameLength]);

// Writes address, command, payload[0..4] and checksum into out[0..7].
void BuildLongRequest(uint8_t address, uint8_t command, const uint8_t payload[5],
                      uint8_t out[kLongFrameLength]);

// A complete 8-byte reply to a fixed-length command: 0 when its checksum holds and byte 1 is the
// letter, else -2. The checksum is tested first; byte 0 is never examined.
int ValidateFixedReply(const uint8_t reply[kLongFrameLength], uint8_t letter);

// The state reply decision after its third byte: true when bytes 0..2 form a short 'D' or 'J'
// reply, so reading stops here.
bool IsShortStateReply(const uint8_t reply[kShortFrameLength]);

// The state reply decision after its eighth byte: 0 for a valid 'E' reply, else -2.
int ValidateLongStateReply(const uint8_t reply[kLongFrameLength]);

// Copies reply bytes 2..7 to out[0..5] (commands 0, 2 with values, 3, 5).
void DeliverFixedReply(const uint8_t reply[kLongFrameLength], uint8_t out[6]);

// Unpacks reply bytes 3..6 of a level read: out[2k] = level (bits 0..6), out[2k+1] = alarm (bit 7).
void UnpackLevels(const uint8_t reply[kLongFrameLength], uint8_t out[8]);

// Delivers a short state reply (out[0] = letter) or a long one (out[0] = 'E', out[1..5] = bytes
// 2..6).
void DeliverShortStateReply(const uint8_t reply[kShortFrameLength], uint8_t out[1]);
void DeliverLongStateReply(const uint8_t reply[kLongFrameLength], uint8_t out[6]);
