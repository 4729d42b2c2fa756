// Decodes frames of the detector bus into the words a support engineer reads in a trace.
#include "cli/Describe.h"

#include "link/Dev.h"
#include "link/Frame.h"

#include <array>
#include <cstdio>

using namespace buslink;

namespace cli {

namespace {

// Each frame is decoded by its byte positions: the command is in byte 1, the sub-command in byte 2
// and the four values in bytes 3 to 6. DescribeRequest picks the wording by command and hands long
// read and write frames to Read and Write, then appends the target. DescribeReply needs the
// request as well, because it takes the command and sub-command from there and only the values
// from the reply. State replies are first brought into a six-byte form that StateText and
// StateName both interpret. Nothing is kept between calls.
std::string Number(int value) {
    return std::to_string(value);
}

// "zones 1-4" for the group of a grouped sub-command.
std::string Zones(int group) {
    // Groups count from 0 and zones from 1, so group 0 gives 1-4 and group 2 gives 4 * 2 + 1 = 9
    // to 12.
    return "zones " + Number(4 * group + 1) + "-" + Number(4 * group + 4);
}

std::string FourValues(std::span<const uint8_t, 4> v) {
    return Number(v[0]) + " " + Number(v[1]) + " " + Number(v[2]) + " " + Number(v[3]);
}

std::string MaskText(uint8_t high, uint8_t low) {
    const ZoneFlags flags = UnpackEnableMasks(high, low);
    std::string on;
    // The flags are indexed from 0 but printed from 1; with only flags 0 and 2 set the text is
    // "zones 1,3 enabled".
    for (int z = 0; z < kMaskZones; ++z)
        if (flags[z]) on += (on.empty() ? "" : ",") + Number(z + 1);
    return on.empty() ? "no zone enabled" : "zones " + on + " enabled";
}

std::string Target(uint8_t address) {
    return address == kBroadcastAddress ? "every detector" : "address " + Number(address);
}

std::string Read(int sub) {
    // Three consecutive sub-commands cover the twelve zones, one per group of four, so the
    // distance from the first is the group number that Zones expects.
    if (sub >= kSubLevels && sub < kSubLevels + 3)
        return "read levels of " + Zones(sub - kSubLevels);
    if (sub >= kSubSensitivities && sub < kSubSensitivities + 3)
        return "read sensitivities of " + Zones(sub - kSubSensitivities);
    if (sub == kSubEnableMask) return "read enable flags";
    return "read sub-command " + Number(sub);
}

std::string Write(int sub, std::span<const uint8_t, 4> v) {
    if (sub >= kSubThresholds && sub < kSubThresholds + 3)
        return "write thresholds " + FourValues(v) + " of " + Zones(sub - kSubThresholds);
    if (sub >= kSubSensitivities && sub < kSubSensitivities + 3)
        return "write sensitivities " + FourValues(v) + " of " + Zones(sub - kSubSensitivities);
    // The four values start at frame byte 3, so v[2] and v[3] are frame bytes 5 and 6, the same
    // places DescribeReply takes the masks from.
    if (sub == kSubEnableMask) return "write enable flags: " + MaskText(v[2], v[3]);
    if (sub == kSubMode) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", v[1]);
        return std::string("write mode byte ") + hex + " (" + DescribeModeByte(v[1]) + ")";
    }
    return "write sub-command " + Number(sub);
}

} // namespace

std::string Hex(std::span<const uint8_t> bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        // The space goes before every byte but the first, which leaves none at the end.
        if (i > 0) out += ' ';
        out += b;
    }
    return out;
}

std::string DescribeModeByte(uint8_t mode) {
    std::string text;
    const auto add = [&](const char* word) {
        text += (text.empty() ? "" : ", ") + std::string(word);
    };
    if (mode & kModeSettings) add("settings mode");
    if (mode & kModeStore) add("store");
    // Only the two known bits are looked at; a byte with neither set gets this text whatever its
    // other bits are, so the result is never empty.
    if (!(mode & (kModeSettings | kModeStore))) add("not in settings mode");
    return text;
}

std::string DescribeRequest(std::span<const uint8_t> r) {
    const size_t length = r.size();
    // Bytes 0 and 1 are read without a further test below, so shorter input has to leave here.
    if (length < 3) return "incomplete request";
    const uint8_t address = r[0];
    std::string what;
    switch (r[1]) {
    case kCommandIdentify:
        what = "identify";
        break;
    case kCommandState:
        what = "state query";
        break;
    case kCommandRead:
        // A frame too short to carry a sub-command and values is still named by its command alone;
        // the length test must come before r[2] and the four-byte subspan are touched.
        what = length >= kLongFrameLength ? Read(r[2]) : "read";
        break;
    case kCommandWrite:
        what = length >= kLongFrameLength ? Write(r[2], r.subspan<3, 4>()) : "write";
        break;
    case kCommandBus:
        if (length < kLongFrameLength) {
            what = "bus command";
        } else if (r[2] == kBusSetSpeed) {
            // The frame carries a code, not a rate, so both the translated rate and the raw code
            // are shown.
            what = "speed change to " + Number(BaudRateOfCode(r[3])) + " bit/s (code " +
                   Number(r[3]) + ")";
        } else if (r[2] == kBusSetAddress) {
            what = "logic number change to " + Number(r[3]);
        } else if (r[2] == kBusResetAddress) {
            what = "logic number change to 0";
        } else {
            what = "bus function " + Number(r[2]);
        }
        break;
    default:
        what = "command " + Number(r[1]);
    }
    return what + ", " + Target(address);
}

std::string DescribeReply(std::span<const uint8_t> request, std::span<const uint8_t> reply) {
    const size_t requestLength = request.size();
    const size_t replyLength = reply.size();
    // Both command bytes must exist before they are read; an empty result means there is nothing
    // to say about the reply.
    if (requestLength < 2 || replyLength < 2) return {};
    const uint8_t command = request[1];
    if (command == kCommandState) {
        // State replies are handled before the long-frame test below, since a short one is a
        // complete answer and would otherwise be dropped.
        if (replyLength == kShortFrameLength)
            return reply[1] == kLetterStateThird ? "third state" : "normal";
        // StateText expects the letter first and the state code next, so reply bytes 2 to 6 move
        // to places 1 to 5. The loop stops at the end of the reply, and places it does not reach
        // stay zero.
        std::array<uint8_t, 6> delivered = {kLetterStateLong};
        for (int k = 0; k < 5 && 2 + k < static_cast<int>(replyLength); ++k)
            delivered[1 + k] = reply[2 + k];
        return StateText(delivered);
    }
    if (replyLength < kLongFrameLength) return {};
    switch (command) {
    case kCommandIdentify:
        return "type " + Number(reply[3]);
    case kCommandRead: {
        // -1 stands for a request without a sub-command; it fails the comparisons below, and the
        // values are then printed as plain numbers.
        const int sub = requestLength >= kLongFrameLength ? request[2] : -1;
        if (sub >= kSubLevels && sub < kSubLevels + 3) {
            std::string text = "levels";
            // The low seven bits are the level and the top bit adds an exclamation mark: 0x9E is
            // printed as "30!", 0x1E as "30".
            for (int k = 0; k < 4; ++k)
                text += " " + Number(reply[3 + k] & 0x7F) + (reply[3 + k] & 0x80 ? "!" : "");
            return text;
        }
        if (sub == kSubEnableMask) return MaskText(reply[5], reply[6]);
        return "values " + FourValues(reply.subspan<3, 4>());
    }
    case kCommandWrite: {
        const int sub = requestLength >= kLongFrameLength ? request[2] : -1;
        if (sub == kSubMode) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", reply[4]);
            return std::string("mode byte ") + hex + " (" + DescribeModeByte(reply[4]) + ")";
        }
        // The text after a write comes from the reply's own bytes, not from what was requested, so
        // a trace shows a difference between the two.
        if (sub == kSubEnableMask) return "now " + MaskText(reply[5], reply[6]);
        return "now " + FourValues(reply.subspan<3, 4>());
    }
    case kCommandBus:
        return "confirmed";
    default:
        return {};
    }
}

std::string StateText(std::span<const uint8_t, 6> d) {
    // The letter decides first; the code in d[1] counts only when the letter is neither the short
    // nor the third one.
    if (d[0] == kLetterStateShort) return "normal";
    if (d[0] == kLetterStateThird) return "third state";
    if (d[1] == 0) return "normal";
    if (d[1] == 4) return "alarm";
    return "state code " + Number(d[1]) + " (not interpreted)";
}

// Makes the same decisions as StateText in the same order, so a newly interpreted code has to be
// added to both.
const char* StateName(std::span<const uint8_t, 6> d) {
    if (d[0] == kLetterStateShort) return "normal";
    if (d[0] == kLetterStateThird) return "third";
    if (d[1] == 0) return "normal";
    if (d[1] == 4) return "alarm";
    return "unknown";
}

} // namespace cli
