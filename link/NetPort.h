// A bus line across the network: a serial server's port reached over RFC 2217 (telnet
// COM-PORT-OPTION), as the transport of a port.
#pragma once

#include "link/Dev.h"

#include <memory>
#include <string>

namespace buslink {

// Whether text names a network port: it begins with "rfc2217://".
bool IsNetworkAddress(const std::string& text);

// Splits "rfc2217://HOST:PORT" (an IPv6 host in brackets: "rfc2217://[::1]:2217") into host and
// port; false when the text is no such address or the port is not 1..65535.
bool ParseNetworkAddress(const std::string& text, std::string& host, std::string& port);

// The serial line settings sent to the server. Parity and stop-bit codes are those of
// PortSettings; one outside its range is not sent, so the server keeps its own.
struct NetworkLineSettings {
    int bitRate = 1200;
    int parityCode = 0;
    int stopBitsCode = 0;
};

// How long each stage of an open may take: the connection, the server's agreement to
// COM-PORT-OPTION, its acknowledgement of the line settings.
constexpr int kNetConnectMs = 3000;
constexpr int kNetNegotiateMs = 2000;
constexpr int kNetAcknowledgeMs = 2000;

// Connects to the server, agrees on COM-PORT-OPTION and BINARY both ways, sets the line (bit
// rate, eight data bits, parity, stop bits, no flow control, DTR and RTS up), purges its buffers
// and waits for the acknowledgement of each. The round trip of the bit-rate setting becomes the
// transport's RoundTrip. Null on failure, with its kind and errno. The hook, when given, is asked
// between the slices of every wait, as during an exchange, the connect's included; true from it
// gives the open up (NoAnswer with ECANCELED).
std::shared_ptr<PortTransport> OpenNetworkLine(const std::string& address,
                                               const NetworkLineSettings& line, PortWaitHook* hook,
                                               OpenFailure& failure, int& error);

} // namespace buslink
