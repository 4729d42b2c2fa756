// libFuzzer target: arbitrary reply bytes through reply validation, the state decisions and level
// unpacking, checked against what each decision must mean.
#include "FuzzCheck.h"

#include "link/Dev.h"
#include "link/Frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace buslink;

namespace {

bool ChecksumHolds(const uint8_t* frame, size_t length) {
    return Crc8({frame, length - 1}) == frame[length - 1];
}

void FixedReply(const uint8_t reply[8], uint8_t letter) {
    const int result = ValidateFixedReply(reply, letter);
    Check(result == 0 || result == -2);
    Check((result == 0) == (reply[1] == letter && ChecksumHolds(reply, 8)));
    if (result != 0) return;
    uint8_t delivered[6];
    DeliverFixedReply(reply, delivered);
    Check(std::memcmp(delivered, reply + 2, 6) == 0);
    uint8_t levels[8];
    UnpackLevels(reply, levels);
    for (int k = 0; k < 4; ++k) {
        Check(levels[2 * k] <= 0x7F && levels[2 * k + 1] <= 1);
        Check((levels[2 * k] | levels[2 * k + 1] << 7) == reply[3 + k]);
    }
}

// The state exchange over a byte stream: decision after three bytes, else after eight.
void StateReply(const uint8_t reply[8]) {
    const bool isShort = IsShortStateReply(reply);
    Check(isShort == ((reply[1] == 'D' || reply[1] == 'J') && ChecksumHolds(reply, 3)));
    if (isShort) {
        uint8_t letter = 0;
        DeliverShortStateReply(reply, &letter);
        Check(letter == 'D' || letter == 'J');
        return;
    }
    const int result = ValidateLongStateReply(reply);
    Check((result == 0) == (reply[1] == 'E' && ChecksumHolds(reply, 8)));
    if (result != 0) {
        Check(result == -2);
        return;
    }
    uint8_t delivered[6];
    DeliverLongStateReply(reply, delivered);
    Check(delivered[0] == 'E' && std::memcmp(delivered + 1, reply + 2, 5) == 0);
}

// A request built from the input must carry its own checksum, and a reply that is the request
// with the right letter put in must pass validation exactly when its checksum is mended.
void Requests(const uint8_t* data, size_t size) {
    if (size < 7) return;
    uint8_t request[8];
    BuildLongRequest(data[0], data[1], data + 2, request);
    Check(request[0] == data[0] && request[1] == data[1] && ChecksumHolds(request, 8));
    uint8_t shortRequest[3];
    BuildShortRequest(data[0], data[1], shortRequest);
    Check(ChecksumHolds(shortRequest, 3));
    request[1] = 'B';
    request[7] = Crc8({request, 7});
    Check(ValidateFixedReply(request, 'B') == 0);
    request[7] ^= 1 + (data[2] % 255);
    Check(ValidateFixedReply(request, 'B') == -2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every 8-byte window of the input is a reply as a port could deliver it.
    static const uint8_t letters[] = {kLetterBus,      kLetterRead,       kLetterWrite,
                                      kLetterIdentify, kLetterStateShort, kLetterStateLong};
    for (size_t offset = 0; offset + 8 <= size; offset += 8) {
        const uint8_t* reply = data + offset;
        for (uint8_t letter : letters)
            FixedReply(reply, letter);
        StateReply(reply);
    }
    Requests(data, size);
    return 0;
}
