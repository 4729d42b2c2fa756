// Fuzz target: the connect's configuration reads over a pseudo-terminal whose far end sends
// arbitrary replies. What an answered read stores is its reply's bits; an unanswered read leaves
// the record as it was.
#include "FakeLine.h"

#include "core/Configuration.h"

#include <array>

using namespace fuzzline;

namespace {

constexpr int kTimeoutMs = 10;

struct Snapshot {
    uint8_t mode[3];
    std::array<uint8_t, 12> threshold, enabled, sensitivity;
    explicit Snapshot(const KELDSENSOR& s)
        : mode{s.modeBit7.load(), s.modeBit6.load(), s.settingsMode.load()} {
        for (int i = 0; i < 12; ++i) {
            threshold[i] = s.zones[i].threshold.load();
            enabled[i] = s.zones[i].enabled.load();
            sensitivity[i] = s.zones[i].sensitivity.load();
        }
    }
};

// The reply of the last answered request with this sub-command (a read that succeeded is the
// last one of its sub-command to have been answered).
const std::vector<uint8_t>& LastReply(const std::vector<Answer>& answers, uint8_t sub) {
    for (auto it = answers.rbegin(); it != answers.rend(); ++it)
        if (it->request.size() == kLongFrameLength && it->request[2] == sub) return it->reply;
    FuzzCheckFailed("no answer for the sub-command", __FILE__, __LINE__);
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

    KELDSENSOR s(data[0] % 32, &port);
    // Something in the record beforehand, so an unanswered read that overwrote it would show.
    for (int i = 0; i < 12; ++i) {
        s.zones[i].threshold.store(uint8_t((data[1] + i) & 0x7F));
        s.zones[i].enabled.store((data[1] >> (i % 8)) & 1);
        s.zones[i].sensitivity.store(uint8_t((data[1] ^ i) & 0x7F));
    }
    s.modeBit7.store(data[1] & 1);
    const Snapshot before(s);
    const ConfigurationReads reads = ReadConfiguration(s, [] {});
    const Snapshot after(s);
    const std::vector<Answer> answers = line.SettledAnswers();
    // A late reply may have been taken for the answer to a later request; then only the ranges
    // can be checked.
    bool punctual = true;
    for (const Answer& a : answers)
        punctual = punctual && !a.late;

    for (int b = 0; b < 3; ++b)
        Check(after.mode[b] <= 1);
    for (int i = 0; i < 12; ++i)
        Check(after.threshold[i] <= 127 && after.sensitivity[i] <= 127 && after.enabled[i] <= 1);
    if (!punctual) {
        port.Close();
        return 0;
    }
    if (reads.mode) {
        const uint8_t mode = LastReply(answers, 0x22)[4];
        Check(after.mode[0] == (mode >> 7 & 1) && after.mode[1] == (mode >> 6 & 1) &&
              after.mode[2] == (mode >> 5 & 1));
    } else {
        Check(std::equal(before.mode, before.mode + 3, after.mode));
    }
    for (int g = 0; g < 3; ++g) {
        const std::vector<uint8_t>* t =
            reads.thresholds[g] ? &LastReply(answers, 0x15 + g) : nullptr;
        const std::vector<uint8_t>* v =
            reads.sensitivities[g] ? &LastReply(answers, 0x1A + g) : nullptr;
        for (int k = 0; k < 4; ++k) {
            const int i = 4 * g + k;
            Check(after.threshold[i] == (t ? ((*t)[3 + k] & 0x7F) : before.threshold[i]));
            Check(after.sensitivity[i] <= 127);
            Check(after.sensitivity[i] == (v ? ((*v)[3 + k] & 0x7F) : before.sensitivity[i]));
        }
    }
    if (reads.enable) {
        const std::vector<uint8_t>& e = LastReply(answers, 0x21);
        for (int i = 0; i < 12; ++i)
            Check(after.enabled[i] == (i < 8 ? (e[6] >> i) & 1 : (e[5] >> (i - 8)) & 1));
    } else {
        Check(after.enabled == before.enabled);
    }
    port.Close();
    return 0;
}
