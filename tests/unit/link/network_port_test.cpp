// The network port's pieces without a server: telnet escaping and negotiation, RFC 2217 address
// parsing, and port map entries that are files holding an address.
#include "link/NetPort.h"
#include "link/PortMap.h"
#include "link/Telnet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace buslink;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t IAC = telnet::kIac, WILL = telnet::kWill, WONT = telnet::kWont, DO = telnet::kDo,
                  DONT = telnet::kDont, SB = telnet::kSb, SE = telnet::kSe;
constexpr uint8_t COMPORT = telnet::kOptionComPort, BINARY = telnet::kOptionBinary;

TEST(TelnetEscaping, EveryFFIsDoubledAndNothingElseChanges) {
    const struct {
        Bytes data;
        Bytes wire;
    } cases[] = {
        {{}, {}},
        {{0x01, 0x05, 0xFB}, {0x01, 0x05, 0xFB}},
        {{0xFF, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0xFF},
         {0xFF, 0xFF, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF}}, // broadcast, CRC 0xFF
        {{0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        Bytes out;
        telnet::AppendEscaped(c.data, out);
        EXPECT_EQ(out, c.wire);
        // And back: the client's decoder gives the frame bytes again, fed in any pieces.
        telnet::Client client(nullptr);
        Bytes data;
        for (const uint8_t byte : out)
            client.Feed(Bytes{byte}, data);
        EXPECT_EQ(data, c.data);
    }
    Bytes sub;
    telnet::AppendSubnegotiation(COMPORT, Bytes{1, 0, 0, 0xFF, 0xFF}, sub);
    EXPECT_EQ(sub, (Bytes{IAC, SB, COMPORT, 1, 0, 0, IAC, IAC, IAC, IAC, IAC, SE}));
}

TEST(TelnetClient, AgreesWithASerialServerAndHearsItsAnswers) {
    std::vector<Bytes> answers;
    telnet::Client client([&](uint8_t option, std::span<const uint8_t> payload) {
        if (option == COMPORT) answers.emplace_back(payload.begin(), payload.end());
    });
    client.Start();
    EXPECT_EQ(client.TakeOutput(), (Bytes{IAC, WILL, COMPORT, IAC, WILL, BINARY, IAC, DO, BINARY}));
    EXPECT_FALSE(client.ComPortAccepted());

    // What ser2net sends on a connection: its own offers (suppress go-ahead, echo) and answers.
    Bytes data;
    client.Feed(Bytes{IAC, WILL, 3,  IAC,    DO,  3,    IAC,    WILL, 1,  IAC,    DONT,
                      1,   IAC,  DO, BINARY, IAC, WILL, BINARY, IAC,  DO, COMPORT},
                data);
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(client.ComPortAccepted());
    EXPECT_TRUE(client.BinaryBothWays());
    // Suppress go-ahead accepted both ways, echo refused; nothing said about what we asked for.
    EXPECT_EQ(client.TakeOutput(), (Bytes{IAC, DO, 3, IAC, WILL, 3, IAC, DONT, 1}));

    // An acknowledgement split across reads, with data around it and an escaped 0xFF inside.
    client.Feed(Bytes{0x01, IAC, SB, COMPORT, 101, 0, 0}, data);
    client.Feed(Bytes{IAC, IAC, 0xB0, IAC}, data);
    client.Feed(Bytes{SE, 0x46, IAC, IAC}, data);
    EXPECT_EQ(data, (Bytes{0x01, 0x46, 0xFF}));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (Bytes{101, 0, 0, 0xFF, 0xB0}));
    EXPECT_TRUE(client.TakeOutput().empty());
}

// A peer that mirrors every byte (a plain echo server) must end in a refusal, not in a loop of
// answers to our own offers.
TEST(TelnetClient, AnEchoPeerEndsInARefusalWithoutALoop) {
    telnet::Client client(nullptr);
    client.Start();
    Bytes wire = client.TakeOutput();
    Bytes data;
    for (int round = 0; round < 10 && !wire.empty(); ++round) {
        client.Feed(wire, data); // the echo
        wire = client.TakeOutput();
    }
    EXPECT_TRUE(wire.empty()) << "the negotiation never ended";
    EXPECT_TRUE(client.ComPortRefused());
    EXPECT_FALSE(client.ComPortAccepted());
    EXPECT_TRUE(data.empty());
}

TEST(TelnetClient, ARefusedOfferIsNotRepeatedAndAnUnknownOneIsDeclinedOnce) {
    telnet::Client client(nullptr);
    client.Start();
    client.TakeOutput();
    Bytes data;
    client.Feed(Bytes{IAC, DONT, COMPORT, IAC, DO, 24, IAC, DO, 24, IAC, WONT, BINARY}, data);
    EXPECT_TRUE(client.ComPortRefused());
    EXPECT_FALSE(client.BinaryBothWays());
    EXPECT_EQ(client.TakeOutput(), (Bytes{IAC, WONT, 24}));
}

TEST(NetworkAddress, HostAndPortOrNothing) {
    const struct {
        const char* text;
        bool ok;
        const char* host;
        const char* port;
    } cases[] = {
        {"rfc2217://127.0.0.1:2217", true, "127.0.0.1", "2217"},
        {"rfc2217://gate.example:4001", true, "gate.example", "4001"},
        {"rfc2217://[::1]:2217", true, "::1", "2217"},
        {"rfc2217://host:65535", true, "host", "65535"},
        {"rfc2217://host:0", false, "", ""},
        {"rfc2217://host:65536", false, "", ""},
        {"rfc2217://host", false, "", ""},
        {"rfc2217://:2217", false, "", ""},
        {"rfc2217://host:22a", false, "", ""},
        {"rfc2217://::1:2217", false, "", ""}, // an IPv6 host needs its brackets
        {"rfc2217://[::1]2217", false, "", ""},
        {"tcp://host:2217", false, "", ""},
        {"/dev/ttyUSB0", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string host, port;
        EXPECT_EQ(ParseNetworkAddress(c.text, host, port), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    EXPECT_TRUE(IsNetworkAddress("rfc2217://x"));
    EXPECT_FALSE(IsNetworkAddress("RFC2217://x:1"));
}

// A map entry may be a regular file whose first line is an address: that COM number is the
// network port, listed with the address as its device; any other file is no port.
TEST(PortMapNetworkEntry, AFileWithAnAddressIsAPort) {
    char pattern[] = "/tmp/vemra-netmap-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const char* before = std::getenv("VEMRA_PORT_MAP");
    const std::string saved = before ? before : "";
    ::setenv("VEMRA_PORT_MAP", folder.c_str(), 1);
    std::ofstream(folder + "/exclusive") << "";
    std::ofstream(folder + "/COM9") << "  rfc2217://127.0.0.1:2217 \r\n# the gatehouse\n";
    std::ofstream(folder + "/COM10") << "just a note\n";
    std::ofstream(folder + "/COM11") << "rfc2217://nowhere\n";

    EXPECT_EQ(ResolvePortDevice("\\\\.\\COM9"), "rfc2217://127.0.0.1:2217");
    EXPECT_EQ(ResolvePortDevice("\\\\.\\COM10"), "");
    EXPECT_EQ(ResolvePortDevice("\\\\.\\COM11"), "");
    const std::vector<PortInfo> ports = ListPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].number, 9);
    EXPECT_EQ(ports[0].device, "rfc2217://127.0.0.1:2217");
    EXPECT_TRUE(ListNonSerialMapEntries().empty());
    // A network port is listed as usable without a trial connection.
    EXPECT_EQ(ProbePortDevice(ports[0].device), OpenFailure::None);

    if (before)
        ::setenv("VEMRA_PORT_MAP", saved.c_str(), 1);
    else
        ::unsetenv("VEMRA_PORT_MAP");
    fs::remove_all(folder);
}

} // namespace
