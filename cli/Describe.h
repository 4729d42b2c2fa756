// Plain-language meaning of request and reply frames, for the bus trace and the restore dry run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cli {

// "01 05 FB": the bytes in hexadecimal, one space apart.
std::string Hex(std::span<const uint8_t> bytes);

// What a request asks: "identify, address 1", "write sensitivities 64 64 64 64 of zones 1-4,
// address 3", "speed change to 9600 bit/s, every detector".
std::string DescribeRequest(std::span<const uint8_t> request);

// What a valid reply to that request says: "type 7", "normal", "levels 30 31 29 33",
// "mode byte 0xA0 (settings mode)".
std::string DescribeReply(std::span<const uint8_t> request, std::span<const uint8_t> reply);

// The meaning of a mode byte: "settings mode", "settings mode, store", "not in settings mode".
std::string DescribeModeByte(uint8_t mode);

// The text of a detector state reply as the companion prints it: "normal", "alarm",
// "third state", or "state code N" for a long reply it does not interpret.
std::string StateText(std::span<const uint8_t, 6> delivered);
// The same as a JSON word: "normal", "alarm", "third", "unknown".
const char* StateName(std::span<const uint8_t, 6> delivered);

} // namespace cli
