// The telnet layer of a network port: IAC escaping, option negotiation and subnegotiation framing.
#include "link/Telnet.h"

#include <utility>

namespace buslink::telnet {

namespace {

// Longer than any COM-PORT-OPTION answer (a signature text is the longest); the rest of a longer
// one is dropped rather than kept without bound.
constexpr size_t kMaxSubnegotiation = 512;

bool WeOffer(uint8_t option) {
    return option == kOptionComPort || option == kOptionBinary || option == kOptionSuppressGoAhead;
}

// COM-PORT-OPTION is missing here because only our side performs it: a server that sends WILL 44
// gets DONT.
bool WeAccept(uint8_t option) {
    return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

} // namespace

// The bytes 01 FF 02 go out as 01 FF FF 02. The data must not be a view into out, since growing
// out may move its storage.
void AppendEscaped(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
    for (const uint8_t byte : data) {
        out.push_back(byte);
        if (byte == kIac) out.push_back(kIac);
    }
}

void AppendSubnegotiation(uint8_t option, std::span<const uint8_t> payload,
                          std::vector<uint8_t>& out) {
    // The option byte goes out unescaped, so it must not be 255.
    out.insert(out.end(), {kIac, kSb, option});
    AppendEscaped(payload, out);
    out.insert(out.end(), {kIac, kSe});
}

Client::Client(SubnegotiationHandler onSubnegotiation)
    : onSubnegotiation(std::move(onSubnegotiation)) {}

void Client::Send(uint8_t sentVerb, uint8_t option) {
    output.insert(output.end(), {kIac, sentVerb, option});
}

void Client::Start() {
    Send(kWill, kOptionComPort);
    // Marking the option as asked lets OnVerb take the server's DO as the answer to this WILL
    // instead of replying with a second one.
    local[kOptionComPort].asked = true;
    Send(kWill, kOptionBinary);
    local[kOptionBinary].asked = true;
    Send(kDo, kOptionBinary);
    remote[kOptionBinary].asked = true;
}

std::vector<uint8_t> Client::TakeOutput() {
    return std::exchange(output, {});
}

// Only a change of state is answered. After Start, DO 44 finds the option asked for, so it is
// switched on without a reply; a repeated DO 44 changes nothing.
void Client::OnVerb(uint8_t receivedVerb, uint8_t option) {
    OptionState& mine = local[option];
    OptionState& theirs = remote[option];
    switch (receivedVerb) {
    case kDo:
        if (WeOffer(option)) {
            if (!mine.on && !mine.asked) Send(kWill, option);
            mine.on = true;
            mine.asked = false;
            mine.refused = false;
        } else if (!mine.declined) {
            Send(kWont, option);
            mine.declined = true;
        }
        break;
    case kDont:
        if (mine.on) Send(kWont, option);
        // A DONT that withdraws an option already on counts as a refusal too, so ComPortRefused
        // can turn true after ComPortAccepted was; a later DO clears it.
        if (mine.asked || mine.on) mine.refused = true;
        mine.on = false;
        mine.asked = false;
        break;
    case kWill:
        if (WeAccept(option)) {
            if (!theirs.on && !theirs.asked) Send(kDo, option);
            theirs.on = true;
            theirs.asked = false;
        } else if (!theirs.declined) {
            // With a server that echoes us, our WILL 44 comes back and is answered DONT 44 once;
            // that DONT comes back as well, marks our offer refused and gets no reply.
            Send(kDont, option);
            theirs.declined = true;
        }
        break;
    case kWont:
        if (theirs.on) Send(kDont, option);
        if (theirs.asked) theirs.refused = true;
        theirs.on = false;
        theirs.asked = false;
        break;
    default:
        break;
    }
}

// The phase, the verb and the partial subnegotiation outlive the call, so a sequence cut anywhere
// between two reads resumes at its next byte.
void Client::Feed(std::span<const uint8_t> received, std::vector<uint8_t>& data) {
    for (const uint8_t byte : received) {
        switch (phase) {
        case Phase::Data:
            if (byte == kIac)
                phase = Phase::Command;
            else
                data.push_back(byte);
            break;
        case Phase::Command:
            if (byte == kIac) {
                data.push_back(kIac);
                phase = Phase::Data;
            } else if (byte >= kWill && byte <= kDont) {
                verb = byte;
                phase = Phase::Option;
            } else if (byte == kSb) {
                sub.clear();
                phase = Phase::Sub;
            } else {
                phase = Phase::Data; // NOP, GA, a stray SE: nothing to do
            }
            break;
        case Phase::Option:
            OnVerb(verb, byte);
            phase = Phase::Data;
            break;
        case Phase::Sub:
            // Bytes past the limit are dropped, but the phase stays until IAC SE, so the excess
            // never leaks into the port's data.
            if (byte == kIac)
                phase = Phase::SubIac;
            else if (sub.size() < kMaxSubnegotiation)
                sub.push_back(byte);
            break;
        case Phase::SubIac:
            if (byte == kIac) {
                if (sub.size() < kMaxSubnegotiation) sub.push_back(kIac);
                phase = Phase::Sub;
            } else if (byte == kSe) {
                // The first byte is the option, the rest its unescaped payload. The handler's span
                // points into sub, which the next SB clears, so it must copy what it keeps.
                if (!sub.empty() && onSubnegotiation)
                    onSubnegotiation(sub[0], std::span<const uint8_t>(sub).subspan(1));
                phase = Phase::Data;
            } else {
                // A command inside a subnegotiation: the peer broke the framing; drop it.
                phase = Phase::Data;
            }
            break;
        }
    }
}

} // namespace buslink::telnet
