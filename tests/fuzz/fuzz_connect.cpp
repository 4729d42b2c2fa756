// Fuzz target: the connect's configuration reads over a pseudo-terminal whose far end sends
// arbitrary replies. What an answered read stores is its reply's bits; an unanswered read leaves
// the record as it was.
#include "FakeLine.h"

#include "search/Configuration.h"

#include <array>

using namespace buslink;
using namespace fuzzline;

namespace {

constexpr int kTimeoutMs = 2;

struct Snapshot {
    uint8_t mode[3];
    std::array<uint8_t, 12> threshold, enabled, sensitivity;
    explicit Snapshot(const core::KELDSENSOR& s)
        : mode{s.ModeBit7(), s.ModeBit6(), s.SettingsMode()} {
        for (int i = 0; i < 12; ++i) {
            threshold[i] = s.Zone(i).Threshold();
            enabled[i] = s.Zone(i).Enabled();
            sensitivity[i] = s.Zone(i).Sensitivity();
        }
    }
};

// The replies answered to requests with this sub-command, in order. A read that succeeded took
// one of them: normally the last, but bytes the kernel handed over late may have been taken by the
// read's repeat instead.
std::vector<const std::vector<uint8_t>*> RepliesFor(const std::vector<Answer>& answers,
                                                    uint8_t sub) {
    std::vector<const std::vector<uint8_t>*> replies;
    for (const Answer& a : answers)
        if (a.request.size() == kLongFrameLength && a.request[2] == sub && a.reply.size() >= 8)
            replies.push_back(&a.reply);
    Check(!replies.empty());
    return replies;
}

template <class Matches>
bool AnyReply(const std::vector<Answer>& answers, uint8_t sub, Matches matches) {
    for (const std::vector<uint8_t>* r : RepliesFor(answers, sub))
        if (matches(*r)) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Input replies(data + 2, size - 2);
    KELDComPort port;
    FakeLine line(replies, port);
    PortSettings settings;
    settings.name = line.Path().c_str();
    settings.baudCode = 7;
    settings.timeoutMs = kTimeoutMs;
    Check(port.Open(settings) == 0);

    core::KELDSENSOR s(data[0] % 32, &port);
    // Something in the record beforehand, so an unanswered read that overwrote it would show.
    for (int i = 0; i < 12; ++i) {
        s.Zone(i).SetThreshold(uint8_t((data[1] + i) & 0x7F));
        s.Zone(i).SetEnabled((data[1] >> (i % 8)) & 1);
        s.Zone(i).SetSensitivity(uint8_t((data[1] ^ i) & 0x7F));
    }
    s.SetModeBit7(data[1] & 1);
    const Snapshot before(s);
    const search::ConfigurationReads reads = search::ReadConfiguration(s, [] {});
    const Snapshot after(s);
    const std::vector<Answer> answers = line.SettledAnswers();

    for (int b = 0; b < 3; ++b)
        Check(after.mode[b] <= 1);
    for (int i = 0; i < 12; ++i)
        Check(after.threshold[i] <= 127 && after.sensitivity[i] <= 127 && after.enabled[i] <= 1);
    // A reply sent late may have been taken for the answer to a later request of another kind;
    // then only the ranges can be checked.
    for (const Answer& a : answers)
        if (a.late) {
            port.Close();
            return 0;
        }
    if (reads.mode) {
        Check(AnyReply(answers, kSubMode, [&](const std::vector<uint8_t>& r) {
            return after.mode[0] == (r[4] >> 7 & 1) && after.mode[1] == (r[4] >> 6 & 1) &&
                   after.mode[2] == (r[4] >> 5 & 1);
        }));
    } else {
        Check(std::equal(before.mode, before.mode + 3, after.mode));
    }
    for (int g = 0; g < 3; ++g) {
        const auto group = [&](const std::array<uint8_t, 12>& field,
                               const std::vector<uint8_t>& r) {
            for (int k = 0; k < 4; ++k)
                if (field[4 * g + k] != (r[3 + k] & 0x7F)) return false;
            return true;
        };
        const auto unchanged = [&](const std::array<uint8_t, 12>& a,
                                   const std::array<uint8_t, 12>& b) {
            return std::equal(a.begin() + 4 * g, a.begin() + 4 * g + 4, b.begin() + 4 * g);
        };
        if (reads.thresholds[g])
            Check(
                AnyReply(answers, GroupSubCommand(kSubThresholds, g),
                         [&](const std::vector<uint8_t>& r) { return group(after.threshold, r); }));
        else
            Check(unchanged(before.threshold, after.threshold));
        if (reads.sensitivities[g])
            Check(AnyReply(
                answers, GroupSubCommand(kSubSensitivities, g),
                [&](const std::vector<uint8_t>& r) { return group(after.sensitivity, r); }));
        else
            Check(unchanged(before.sensitivity, after.sensitivity));
    }
    if (reads.enable) {
        Check(AnyReply(answers, kSubEnableMask, [&](const std::vector<uint8_t>& r) {
            for (int i = 0; i < 12; ++i)
                if (after.enabled[i] != (i < 8 ? (r[6] >> i) & 1 : (r[5] >> (i - 8)) & 1))
                    return false;
            return true;
        }));
    } else {
        Check(after.enabled == before.enabled);
    }
    port.Close();
    return 0;
}
