// The telnet layer of a network port: IAC escaping, option negotiation and subnegotiation framing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace buslink::telnet {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kOptionBinary = 0;
constexpr uint8_t kOptionSuppressGoAhead = 3;
constexpr uint8_t kOptionComPort = 44;

// Appends data to out with every 0xFF doubled, as a telnet stream carries it.
void AppendEscaped(std::span<const uint8_t> data, std::vector<uint8_t>& out);
// Appends IAC SB option payload IAC SE, the payload escaped.
void AppendSubnegotiation(uint8_t option, std::span<const uint8_t> payload,
                          std::vector<uint8_t>& out);

// A client's side of one telnet connection. Feed takes what the socket delivered, in pieces of any
// size; the data bytes go to the caller, the option replies that are due to Output().
//
// We offer COM-PORT-OPTION and BINARY and ask the server for BINARY and SUPPRESS-GO-AHEAD; every
// other option is refused. A reply goes out only when an option's state changes, so two ends
// that refuse each other (or an echo server that mirrors us) never loop.
class Client {
public:
    using SubnegotiationHandler = std::function<void(uint8_t option, std::span<const uint8_t>)>;

    explicit Client(SubnegotiationHandler onSubnegotiation);

    // The opening offers; call once, before the first Feed.
    void Start();
    void Feed(std::span<const uint8_t> received, std::vector<uint8_t>& data);

    // Bytes to send now (option replies); taking them empties the buffer.
    std::vector<uint8_t> TakeOutput();

    // The server agreed to COM-PORT-OPTION (answered DO), or refused it (DONT or WONT).
    bool ComPortAccepted() const { return local[kOptionComPort].on; }
    bool ComPortRefused() const { return local[kOptionComPort].refused; }
    bool BinaryBothWays() const { return local[kOptionBinary].on && remote[kOptionBinary].on; }

private:
    struct OptionState {
        bool on = false;
        bool asked = false;    // we sent WILL (local) or DO (remote) and wait for the answer
        bool refused = false;  // the other end said no to what we asked
        bool declined = false; // we refused the other end once; it is not repeated
    };
    enum class Phase { Data, Command, Option, Sub, SubIac };

    void OnVerb(uint8_t verb, uint8_t option);
    void Send(uint8_t verb, uint8_t option);

    SubnegotiationHandler onSubnegotiation;
    Phase phase = Phase::Data;
    uint8_t verb = 0;
    std::vector<uint8_t> sub;
    std::vector<uint8_t> output;
    std::array<OptionState, 256> local{};  // what we do (WILL/WONT from us)
    std::array<OptionState, 256> remote{}; // what the server does (WILL/WONT from it)
};

} // namespace buslink::telnet
