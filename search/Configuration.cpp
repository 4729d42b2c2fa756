// The configuration reads of a connect and their decoding into the detector record.
#include "search/Configuration.h"

#include "link/Frame.h"

using namespace buslink;

namespace search {

namespace {

// Sends a fixed run of exchanges through the detector record and decodes each answered reply into
// that same record. One reply buffer serves them all, so a reply must be decoded before the next
// exchange reuses it. An unanswered exchange does not end the run: its flag is false and the next
// one is still sent, so the caller must look at the returned flags to learn which fields are
// fresh.
constexpr uint8_t kConnectModeByte = kModeBit7;
constexpr uint8_t kThresholdValue = kConnectThreshold;

} // namespace

ConfigurationReads ReadConfiguration(core::KELDSENSOR& s, const std::function<void()>& pause) {
    // An exchange returns 0 on success. It runs at most twice, with the pause between the tries
    // only, so an answered first try costs no wait.
    const auto withRetry = [&](auto exchange) {
        if (exchange() == 0) return true;
        pause();
        return exchange() == 0;
    };
    const uint16_t address = s.Address();
    ConfigurationReads reads;
    std::array<uint8_t, 8> reply = {};

    reads.mode = withRetry(
        [&] { return s.WriteValues(address, kSubMode, 0, kConnectModeByte, 0, 0, reply); });
    // Taken before the threshold writes go through the same record; after a retry it tells of the
    // second try.
    reads.modeFailure = s.LastFailure();
    if (reads.mode) {
        const uint8_t mode = reply[ReplyByte(4)];
        reads.modeByte = mode;
        s.SetModeBit7((mode & kModeBit7) ? 1 : 0);
        s.SetModeBit6((mode & kModeBit6) ? 1 : 0);
        s.SetSettingsMode((mode & kModeSettings) ? 1 : 0);
    }

    for (int g = 0; g < 3; ++g) {
        if (g > 0) pause();
        const uint8_t sub = GroupSubCommand(kSubThresholds, g);
        reads.thresholds[g] = withRetry([&] {
            return s.WriteValues(address, sub, kThresholdValue, kThresholdValue, kThresholdValue,
                                 kThresholdValue, reply);
        });
        // With g = 2 and k = 3, reply byte 6 goes to Zone(11), the twelfth zone.
        if (reads.thresholds[g])
            for (int k = 0; k < 4; ++k)
                s.Zone(4 * g + k).SetThreshold(reply[ReplyByte(3 + k)] & 0x7F);
    }

    reads.enable = s.ReadValues(address, kSubEnableMask, 0, reply) == 0;
    if (reads.enable) {
        const ZoneFlags enabled = UnpackEnableMasks(reply[ReplyByte(5)], reply[ReplyByte(6)]);
        for (int i = 0; i < 12; ++i)
            s.Zone(i).SetEnabled(enabled[i] ? 1 : 0);
    }

    for (int g = 0; g < 3; ++g) {
        pause();
        const uint8_t sub = GroupSubCommand(kSubSensitivities, g);
        reads.sensitivities[g] = withRetry([&] { return s.ReadValues(address, sub, 0, reply); });
        if (reads.sensitivities[g])
            for (int k = 0; k < 4; ++k)
                s.Zone(4 * g + k).SetSensitivity(reply[ReplyByte(3 + k)] & 0x7F);
    }
    return reads;
}

} // namespace search
