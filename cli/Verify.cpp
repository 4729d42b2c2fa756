// Read-only detector reads and the comparison with a backup file, for verify and report.
#include "cli/Verify.h"

#include "link/Frame.h"

namespace cli {

using namespace buslink;

namespace {

// kLetterStateShort or kLetterStateThird in byte 0 settles the state at once, and byte 1 counts
// only when neither is there. Byte 1 then gives state 0 for 0 and state 1 for 4; a 5, for example,
// yields an empty result rather than a guess.
std::optional<int> StateOf(std::span<const uint8_t, 8> delivered) {
    if (delivered[0] == kLetterStateShort) return 0;
    if (delivered[0] == kLetterStateThird) return 2;
    if (delivered[1] == 0) return 0;
    if (delivered[1] == 4) return 1;
    return std::nullopt;
}

std::string ValueText(const cli::Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
    return v.dump();
}

} // namespace

bool ReadDetectorReadOnly(KELDMBDevice& device, int address, DetectorReading& reading,
                          ExchangeFailure& failure, const std::function<void()>& pause) {
    const auto addr = static_cast<uint16_t>(address);
    std::array<uint8_t, 8> buffer{};
    // Runs an exchange at most twice, with one pause between the tries. failure is taken after the
    // second try, so it stays untouched when either one succeeds.
    const auto read = [&](const std::function<int()>& exchange) {
        if (exchange() == 0) return true;
        pause();
        if (exchange() == 0) return true;
        failure = device.LastFailure();
        return false;
    };
    if (!read([&] { return device.Identify(addr, buffer); })) return false;
    reading.config.type = buffer[ReplyByte(3)];
    reading.config.address = address;

    pause();
    reading.state.reset();
    // Goes past the read helper on purpose of the result: one try, and a failure just leaves state
    // empty while the reading goes on.
    if (device.ReadState(addr, buffer) == 0) reading.state = StateOf(buffer);

    for (int g = 0; g < 3; ++g) {
        pause();
        const uint8_t sub = GroupSubCommand(kSubSensitivities, g);
        if (!read([&] { return device.ReadValues(addr, sub, 0, buffer); })) return false;
        // Three groups of four fill indexes 0 to 11: g = 2 and k = 1 land in index 9, which is
        // zone 10. The mask drops the top bit, so 0xC0 is stored as 64.
        for (int k = 0; k < 4; ++k)
            reading.config.sensitivity[4 * g + k] = buffer[ReplyByte(3 + k)] & 0x7F;
    }
    pause();
    if (!read([&] { return device.ReadValues(addr, kSubEnableMask, 0, buffer); })) return false;
    const ZoneFlags flags = UnpackEnableMasks(buffer[ReplyByte(5)], buffer[ReplyByte(6)]);
    for (int z = 0; z < 12; ++z)
        reading.config.enabled[z] = flags[z];

    // Thresholds read with command 2 at their sub-commands; the tool's connect asks for them with
    // a write, which a read-only look must not send.
    std::array<int, 12> thresholds{};
    bool all = true;
    for (int g = 0; g < 3 && all; ++g) {
        pause();
        const uint8_t sub = GroupSubCommand(kSubThresholds, g);
        // One failed group ends the loop and discards the groups before it, so thresholds holds
        // twelve values or none. failure may be set by then although the function returns true, so
        // it has a meaning only after false.
        all = read([&] { return device.ReadValues(addr, sub, 0, buffer); });
        for (int k = 0; all && k < 4; ++k)
            thresholds[4 * g + k] = buffer[ReplyByte(3 + k)] & 0x7F;
    }
    if (all)
        reading.thresholds = thresholds;
    else
        reading.thresholds.reset();
    return true;
}

std::string Difference::Text() const {
    const std::string where = zone > 0 ? "zone " + std::to_string(zone) + " " : "";
    return where + field + ": file " + ValueText(file) + ", detector " + ValueText(detector);
}

std::vector<Difference> CompareWithFile(const BackupData& file, const BackupData& detector) {
    std::vector<Difference> out;
    if (file.type != detector.type) out.push_back({0, "type", file.type, detector.type});
    for (int z = 0; z < 12; ++z) {
        if (file.sensitivity[z] != detector.sensitivity[z])
            out.push_back({z + 1, "sensitivity", file.sensitivity[z], detector.sensitivity[z]});
        if (file.enabled[z] != detector.enabled[z])
            out.push_back({z + 1, "enabled", file.enabled[z], detector.enabled[z]});
    }
    return out;
}

} // namespace cli
