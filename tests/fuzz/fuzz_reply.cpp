// libFuzzer target: arbitrary reply bytes through reply validation, the state decisions and level
// unpacking, checked against what each decision must mean.
#include "FuzzCheck.h"

#include "link/Dev.h"
#include "link/Frame.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace buslink;

namespace {

bool ChecksumHolds(std::span<const uint8_t> frame) {
    return Crc8(frame.first(frame.size() - 1)) == frame.back();
}

void FixedReply(std::span<const uint8_t, kLongFrameLength> reply, uint8_t letter) {
    const int result = ValidateFixedReply(reply, letter);
    Check(result == 0 || result == -2);
    Check((result == 0) == (reply[1] == letter && ChecksumHolds(reply)));
    if (result != 0) return;
    std::array<uint8_t, 6> delivered;
    DeliverFixedReply(reply, delivered);
    Check(std::ranges::equal(delivered, reply.subspan<2>()));
    std::array<uint8_t, 8> levels;
    UnpackLevels(reply, levels);
    for (int k = 0; k < 4; ++k) {
        Check(levels[2 * k] <= 0x7F && levels[2 * k + 1] <= 1);
        Check((levels[2 * k] | levels[2 * k + 1] << 7) == reply[3 + k]);
    }
}

// The state exchange over a byte stream: decision after three bytes, else after eight.
void StateReply(std::span<const uint8_t, kLongFrameLength> reply) {
    const auto shortReply = reply.first<kShortFrameLength>();
    const bool isShort = IsShortStateReply(shortReply);
    Check(isShort == ((reply[1] == 'D' || reply[1] == 'J') && ChecksumHolds(shortReply)));
    if (isShort) {
        std::array<uint8_t, 1> letter = {0};
        DeliverShortStateReply(shortReply, letter);
        Check(letter[0] == 'D' || letter[0] == 'J');
        return;
    }
    const int result = ValidateLongStateReply(reply);
    Check((result == 0) == (reply[1] == 'E' && ChecksumHolds(reply)));
    if (result != 0) {
        Check(result == -2);
        return;
    }
    std::array<uint8_t, 6> delivered;
    DeliverLongStateReply(reply, delivered);
    Check(delivered[0] == 'E' &&
          std::ranges::equal(std::span(delivered).subspan<1>(), reply.subspan<2, 5>()));
}

// A request built from the input must carry its own checksum, and a reply that is the request
// with the right letter put in must pass validation exactly when its checksum is mended.
void Requests(const uint8_t* data, size_t size) {
    if (size < 7) return;
    const std::span<const uint8_t, 5> payload(data + 2, 5);
    std::array<uint8_t, kLongFrameLength> request;
    BuildLongRequest(data[0], data[1], payload, request);
    Check(request[0] == data[0] && request[1] == data[1] && ChecksumHolds(request));
    std::array<uint8_t, kShortFrameLength> shortRequest;
    BuildShortRequest(data[0], data[1], shortRequest);
    Check(ChecksumHolds(shortRequest));
    request[1] = 'B';
    request[7] = Crc8(std::span(request).first<7>());
    Check(ValidateFixedReply(request, 'B') == 0);
    request[7] ^= 1 + (data[2] % 255);
    Check(ValidateFixedReply(request, 'B') == -2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every 8-byte window of the input is a reply as a port could deliver it.
    static const uint8_t letters[] = {kLetterBus,      kLetterRead,       kLetterWrite,
                                      kLetterIdentify, kLetterStateShort, kLetterStateLong};
    for (size_t offset = 0; offset + kLongFrameLength <= size; offset += kLongFrameLength) {
        const std::span<const uint8_t, kLongFrameLength> reply(data + offset, kLongFrameLength);
        for (uint8_t letter : letters)
            FixedReply(reply, letter);
        StateReply(reply);
    }
    Requests(data, size);
    return 0;
}
