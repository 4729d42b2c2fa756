// Fuzz target: the port class's exchanges and state read over a pseudo-terminal whose far end
// sends arbitrary replies, and hangs up when the input says so. Each result must be what the
// bytes on the line mean.
#include "FakeLine.h"

#include "link/Dev.h"
#include "link/Frame.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

using namespace buslink;
using namespace fuzzline;

namespace {

constexpr int kTimeoutMs = 2;

enum Op { kIdentify, kState, kLevels, kValues, kWrite, kBus, kOpCount };

uint8_t LetterOf(Op op) {
    switch (op) {
    case kIdentify:
        return kLetterIdentify;
    case kLevels:
    case kValues:
        return kLetterRead;
    case kWrite:
        return kLetterWrite;
    default:
        return kLetterBus;
    }
}

// The eight bytes the port reads for a reply: what came, then 0xFF for each missing byte.
std::array<uint8_t, kLongFrameLength> Padded(const std::vector<uint8_t>& reply) {
    std::array<uint8_t, kLongFrameLength> out;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = i < reply.size() ? reply[i] : 0xFF;
    return out;
}

void CheckFixed(Op op, int result, const std::vector<uint8_t>& reply,
                std::span<const uint8_t, 8> buffer, bool strict, FakeLine& line) {
    if (!strict) return;
    const std::array<uint8_t, kLongFrameLength> r = Padded(reply);
    const int expected = reply.size() < 8 ? kReplyIncomplete : ValidateFixedReply(r, LetterOf(op));
    if (result == kReplyIncomplete && expected != result && line.ReplyArrivedLate()) return;
    Check(result == expected);
    if (result != kReplyValid) return;
    if (op == kLevels) {
        std::array<uint8_t, 8> levels;
        UnpackLevels(r, levels);
        Check(std::ranges::equal(levels, buffer));
    } else {
        Check(std::ranges::equal(std::span(r).subspan<2>(), buffer.first<6>()));
    }
}

void CheckState(int result, const std::vector<uint8_t>& reply, std::span<const uint8_t, 8> buffer,
                bool strict, FakeLine& line) {
    if (!strict) return;
    const std::array<uint8_t, kLongFrameLength> r = Padded(reply);
    const bool isShort = IsShortStateReply(std::span(r).first<kShortFrameLength>());
    const int expected = isShort ? kReplyValid : ValidateLongStateReply(r);
    // Bytes that came after their wait read as 0xFF, so the result is an invalid reply.
    if (result == kReplyInvalid && expected != result && line.ReplyArrivedLate()) return;
    if (isShort) {
        Check(result == kReplyValid && buffer[0] == r[1]);
        return;
    }
    Check(result == expected);
    if (result == kReplyValid)
        Check(buffer[0] == 'E' &&
              std::ranges::equal(buffer.subspan<1, 5>(), std::span(r).subspan<2, 5>()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Byte 0: how many calls and whether the far end hangs up; then six bytes per call; the rest
    // feeds the far end's replies.
    const int calls = 1 + data[0] % 8;
    const int hangUpAfter = (data[0] & 0x80) ? (data[0] >> 3) % calls : -1;
    const size_t opBytes = std::min(size - 1, size_t(calls) * 6);
    Input ops(data + 1, opBytes);
    Input replies(data + 1 + opBytes, size - 1 - opBytes);

    KELDComPort port;
    FakeLine line(replies, port, hangUpAfter);
    PortSettings settings;
    settings.name = line.Path().c_str();
    settings.baudCode = 7;
    settings.timeoutMs = kTimeoutMs;
    Check(port.Open(settings) == 0);
    KELDMBDevice device(1, &port);

    bool strict = true; // false once the far end was slow: late bytes may reach a later read
    for (int c = 0; c < calls; ++c) {
        const Op op = Op(ops.Byte() % kOpCount);
        const uint8_t address = ops.Byte(), a = ops.Byte(), b = ops.Byte(), v = ops.Byte(),
                      w = ops.Byte();
        const size_t answersBefore = line.Answers().size();
        const bool goneBefore = port.DeviceGone();
        const bool farEndGone = line.HungUp();
        std::array<uint8_t, 8> buffer;
        buffer.fill(0xA5);
        int result = 0;
        uint8_t command = 0, payload[5] = {};
        switch (op) {
        case kIdentify:
            result = device.Identify(address, buffer);
            command = kCommandIdentify;
            break;
        case kState:
            result = device.ReadState(address, buffer);
            command = kCommandState;
            break;
        case kLevels:
            result = device.ReadLevels(address, a, buffer);
            command = kCommandRead, payload[0] = a;
            break;
        case kValues:
            result = device.ReadValues(address, a, b, buffer);
            command = kCommandRead, payload[0] = a, payload[1] = b;
            break;
        case kWrite:
            result = device.WriteValues(address, a, b, v, w, a ^ w, buffer);
            command = kCommandWrite, payload[0] = a, payload[1] = b, payload[2] = v;
            payload[3] = w, payload[4] = uint8_t(a ^ w);
            break;
        default:
            result = device.BusCommand(address, a, b, buffer);
            command = kCommandBus, payload[0] = a, payload[1] = b;
            break;
        }
        Check(result == kReplyValid || result == kReplyIncomplete || result == kReplyInvalid);
        const std::vector<Answer> answers =
            goneBefore || farEndGone ? line.Answers() : line.AnswersAtLeast(answersBefore + 1);

        if (goneBefore || farEndGone) {
            // A vanished device fails at once and nothing more reaches the line; the first
            // request to a line whose far end hung up finds that out.
            Check(result == kReplyIncomplete && answers.size() == answersBefore);
            Check(port.DeviceGone());
            continue;
        }
        Check(answers.size() == answersBefore + 1);
        const Answer& answer = answers.back();
        Check(answer.request[0] == address && answer.request[1] == command);
        if (answer.request.size() == kLongFrameLength)
            Check(std::memcmp(answer.request.data() + 2, payload, 5) == 0);
        strict = strict && !answer.late;
        if (line.HungUp()) {
            // Unless the hang-up came after the port had given up waiting (a state read then
            // takes the silence for 0xFF bytes), it was noticed.
            if (strict) Check(result == kReplyIncomplete && port.DeviceGone());
            continue;
        }
        if (op == kState)
            CheckState(result, answer.reply, buffer, strict, line);
        else
            CheckFixed(op, result, answer.reply, buffer, strict, line);
        Check(!port.DeviceGone());
    }
    port.Close();
    return 0;
}
