// Protocol names the companion uses until the link's frame header offers them.
#pragma once

#include <array>
#include <cstdint>

namespace cli {

// Gives names to the sub-commands, mode bits and bus addresses used in requests, and converts zone
// flags to and from the two mask bytes.
constexpr uint8_t kSubLevels = 16;
constexpr uint8_t kSubThresholds = 21;
constexpr uint8_t kSubSensitivities = 26;
constexpr uint8_t kSubEnableMask = 33;
constexpr uint8_t kSubMode = 34;
constexpr uint8_t GroupSubCommand(uint8_t first, int group) {
    return static_cast<uint8_t>(first + group);
}
constexpr uint8_t kBroadcastAddress = 255;
constexpr uint8_t kBusSetAddress = 0;
constexpr uint8_t kBusSetSpeed = 1;
constexpr uint8_t kBusResetAddress = 3;
constexpr uint8_t kModeBit7 = 0x80;
constexpr uint8_t kModeBit6 = 0x40;
constexpr uint8_t kModeSettings = 0x20;
constexpr uint8_t kModeStore = 0x10;
// Position 2 is buffer[0], so ReplyByte(3) is buffer[1]; a k below 2 would index before the
// buffer.
constexpr int ReplyByte(int k) {
    return k - 2;
}
constexpr int kMaskZones = 12;
using ZoneFlags = std::array<bool, kMaskZones>;
struct EnableMasks {
    uint8_t high = 0;
    uint8_t low = 0;
};
// Zones count from 0 here: 0 to 7 fill low from bit 0 up, 8 to 11 fill bits 0 to 3 of high, so
// zone 9 alone gives high = 0x02.
inline EnableMasks PackEnableMasks(const ZoneFlags& enabled) {
    EnableMasks m;
    for (int z = 0; z < 8; ++z)
        if (enabled[z]) m.low |= 1u << z;
    for (int z = 8; z < 12; ++z)
        if (enabled[z]) m.high |= 1u << (z - 8);
    return m;
}
inline ZoneFlags UnpackEnableMasks(uint8_t high, uint8_t low) {
    ZoneFlags f{};
    for (int z = 0; z < 8; ++z)
        f[z] = low >> z & 1;
    for (int z = 8; z < 12; ++z)
        f[z] = high >> (z - 8) & 1;
    return f;
}

} // namespace cli
