// Request frames, reply validation and reply delivery of the detector bus, with no I/O.
#include "link/Frame.h"

#include "link/Dev.h"

#include <cstring>

// Builds request frames, checks replies and unpacks their bytes, working only on buffers the
// caller provides. Each request ends in a Crc8 of the bytes before it. The deliver and unpack
// functions check nothing themselves, so a reply has to pass its validator first.
void BuildShortRequest(uint8_t address, uint8_t command, uint8_t out[kShortFrameLength]) {
    out[0] = address;
    out[1] = command;
    out[2] = Crc8(out, 2);
}

void BuildLongRequest(uint8_t address, uint8_t command, const uint8_t payload[5],
                      uint8_t out[kLongFrameLength]) {
    out[0] = address;
    out[1] = command;
    std::memcpy(out + 2, payload, 5);
    out[7] = Crc8(out, 7);
}

int ValidateFixedReply(const uint8_t reply[kLongFrameLength], uint8_t letter) {
    if (Crc8(reply, 7) != reply[7]) return kReplyInvalid;
    if (reply[1] != letter) return kReplyInvalid;
    return kReplyValid;
}

bool IsShortStateReply(const uint8_t reply[kShortFrameLength]) {
    // A short letter with a bad checksum gives false too; ValidateLongStateReply would then reject
    // it because its letter is not 'E'.
    const bool shortLetter = reply[1] == kLetterStateShort || reply[1] == kLetterStateThird;
    return shortLetter && reply[2] == Crc8(reply, 2);
}

int ValidateLongStateReply(const uint8_t reply[kLongFrameLength]) {
    return ValidateFixedReply(reply, kLetterStateLong);
}

void DeliverFixedReply(const uint8_t reply[kLongFrameLength], uint8_t out[6]) {
    // The last byte copied, out[5], is the reply's checksum.
    std::memcpy(out, reply + 2, 6);
}

void UnpackLevels(const uint8_t reply[kLongFrameLength], uint8_t out[8]) {
    for (int k = 0; k < 4; ++k) {
        const uint8_t packed = reply[3 + k];
        // For k = 1, reply[4] = 0xB2 gives out[2] = 50 and out[3] = 1.
        out[2 * k] = packed & 0x7F;
        out[2 * k + 1] = packed >> 7;
    }
}

void DeliverShortStateReply(const uint8_t reply[kShortFrameLength], uint8_t out[1]) {
    out[0] = reply[1];
}

void DeliverLongStateReply(const uint8_t reply[kLongFrameLength], uint8_t out[6]) {
    out[0] = kLetterStateLong;
    std::memcpy(out + 1, reply + 2, 5);
}
