// A port across the network: exchanges, bit-rate changes, a lost and found server and the ways an
// open fails, through a real ser2net in front of the simulated bus.
#include "support/BusFixture.h"
#include "support/Ser2net.h"

#include "link/Dev.h"
#include "link/NetPort.h"
#include "link/PortMap.h"
#include "search/Probe.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using buslink::ExchangeFailure;
using buslink::KELDMBDevice;
using buslink::OpenFailure;
using testnet::FakePeer;
using testnet::Ser2net;

constexpr int kNetworkCom = 9;

class NetworkPortTest : public BusTest {
protected:
    void SetUp() override {
        if (!testnet::Ser2netInstalled()) GTEST_SKIP() << "ser2net is not installed";
    }
    void TearDown() override {
        busLine.Close();
        server.reset();
        BusTest::TearDown();
    }

    // The simulated bus on COM7, ser2net in front of it, and COM9 a map entry with its address;
    // the tool's line opened on COM9.
    void StartNetworkBus(std::vector<sim::SimDetectorConfig> detectors, int baudCode,
                         int timeoutMs) {
        line = &bus.Start(std::move(detectors), 7);
        server = std::make_unique<Ser2net>(line->SlavePath());
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        std::ofstream(bus.MapDir() + "/COM" + std::to_string(kNetworkCom))
            << server->Address() << "\n";
        buslink::PortSettings& s = busLine.Settings();
        s = buslink::PortSettings{};
        buslink::SetPortName(kNetworkCom, s);
        s.number = kNetworkCom;
        s.baudCode = baudCode;
        s.timeoutMs = timeoutMs;
        ASSERT_EQ(busLine.Open(), 0) << buslink::OpenFailureText(port.LastOpenFailure());
    }

    // Bit rates of the requests the simulated line received, oldest first.
    std::vector<int> RequestRates() const {
        std::vector<int> rates;
        for (const sim::SimLogEntry& e : line->Log())
            if (e.kind == sim::SimLogEntry::Kind::Request) rates.push_back(e.bitRate);
        return rates;
    }

    std::unique_ptr<Ser2net> server;
    std::array<uint8_t, 8> reply{};
};

// The map entry makes a COM number of the address, and the exchanges keep their frames: a
// broadcast (address 0xFF, which the telnet stream doubles) reaches the bus as one byte.
TEST_F(NetworkPortTest, ExchangesCrossTheServerWithTheirFramesWhole) {
    StartNetworkBus({Detector(1, 7)}, 0, 600);
    bool listed = false;
    for (const buslink::PortInfo& p : buslink::ListPorts())
        listed |= p.number == kNetworkCom && p.device == server->Address();
    EXPECT_TRUE(listed) << "the map's network entry is not a COM port of the list";
    EXPECT_GT(port.RoundTrip().count(), 0) << "the round trip was not measured";

    KELDMBDevice device(1, &port);
    ASSERT_EQ(device.Identify(1, reply), 0) << ExchangeFailureText(device.LastFailure());
    EXPECT_EQ(reply[1], 7); // the type code
    EXPECT_EQ(device.ReadState(1, reply), 0);
    EXPECT_EQ(device.ReadValues(1, 34, 0, reply), 0);
    device.BusCommand(255, 1, 0, reply); // the speed broadcast at the rate the bus has
    const std::vector<std::string> expected{"1 5", "1 4", "1 2 34 0 0 0 0", "255 0 1 0 0 0 0"};
    EXPECT_EQ(Requests(), expected);
    EXPECT_EQ(RequestRates(), std::vector<int>(4, 1200));
}

// The bit rate travels to the server with every open: after a speed change, and again after the
// server was lost and came back (it starts every connection at its own default).
TEST_F(NetworkPortTest, ALostServerIsAGoneDeviceAndTheReopenSendsTheBitRateAgain) {
    StartNetworkBus({Detector(1, 7)}, 0, 300);
    KELDMBDevice device(1, &port);
    device.BusCommand(255, 1, 3, reply); // the detectors move to 9600; the reply is not awaited
    busLine.Close();
    busLine.ReopenAtSpeed(3, 300);
    ASSERT_FALSE(busLine.SpeedReopenPending());
    ASSERT_EQ(device.Identify(1, reply), 0) << ExchangeFailureText(device.LastFailure());
    EXPECT_EQ(RequestRates().back(), 9600);

    server->Kill();
    EXPECT_NE(device.Identify(1, reply), 0);
    EXPECT_EQ(device.LastFailure(), ExchangeFailure::PortGone);
    EXPECT_TRUE(port.DeviceGone());
    busLine.ReopenIfVanished(); // the server is still away
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastOpenFailure(), OpenFailure::Refused);

    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    line->ClearLog();
    busLine.ReopenIfVanished();
    ASSERT_TRUE(port.IsOpen()) << buslink::OpenFailureText(port.LastOpenFailure());
    ASSERT_EQ(device.Identify(1, reply), 0) << ExchangeFailureText(device.LastFailure());
    EXPECT_EQ(Requests(), std::vector<std::string>{"1 5"});
    EXPECT_EQ(RequestRates(), std::vector<int>{9600});
}

// Each way a network open fails is its own kind, and none of them waits without bound.
TEST(NetworkOpenFailureTest, EachRefusalHasItsOwnKind) {
    FakePeer echo(FakePeer::Kind::Echo);
    FakePeer silent(FakePeer::Kind::Silent);
    FakePeer mute(FakePeer::Kind::AgreesButNeverAcknowledges);
    const struct {
        std::string address;
        OpenFailure failure;
    } cases[] = {
        {"rfc2217://no-such-host.invalid:2217", OpenFailure::HostNotFound},
        {"rfc2217://127.0.0.1:" + std::to_string(testnet::FreeLoopbackPort()),
         OpenFailure::Refused},
        {echo.Address(), OpenFailure::NotRfc2217},
        {silent.Address(), OpenFailure::NotRfc2217},
        {mute.Address(), OpenFailure::NoAnswer},
        {"rfc2217://127.0.0.1", OpenFailure::NotPresent}, // no port: no such address
    };
    for (const auto& c : cases) {
        buslink::KELDComPort port;
        buslink::PortSettings settings;
        settings.name = c.address.c_str();
        settings.timeoutMs = 300;
        EXPECT_EQ(port.Open(settings), -1) << c.address;
        EXPECT_EQ(port.LastOpenFailure(), c.failure)
            << c.address << ": " << buslink::OpenFailureText(port.LastOpenFailure());
        EXPECT_FALSE(port.IsOpen());
    }
}

// A window keeps its input going while a network open waits (the port's wait hook), and may stop
// it there; input that opens the port anew there wins over the open under way.
TEST(NetworkOpenWaitTest, TheWaitHookCanGiveTheOpenUpOrOpenThePortAnew) {
    FakePeer silent(FakePeer::Kind::Silent);
    FakePeer server(FakePeer::Kind::AcknowledgesEverything);
    const std::string silentAddress = silent.Address();
    const std::string serverAddress = server.Address();
    buslink::KELDComPort port;
    buslink::PortSettings toSilent;
    toSilent.name = silentAddress.c_str();
    toSilent.timeoutMs = 300;

    struct StopAfter : buslink::PortWaitHook {
        int calls = 0;
        bool WhileWaiting() override { return ++calls >= 3; }
    } stop;
    {
        const buslink::WaitHookScope waiting(port, stop);
        EXPECT_EQ(port.Open(toSilent), -1);
    }
    EXPECT_EQ(stop.calls, 3);
    // Given up, not waited out: a silent server would otherwise be "not an RFC 2217 server".
    EXPECT_EQ(port.LastOpenFailure(), OpenFailure::NoAnswer);

    struct OpenElsewhere : buslink::PortWaitHook {
        buslink::KELDComPort* port = nullptr;
        buslink::PortSettings settings;
        int result = 1;
        bool WhileWaiting() override {
            if (result == 1) result = port->Open(settings);
            return false;
        }
    } reopen;
    reopen.port = &port;
    reopen.settings.name = serverAddress.c_str();
    reopen.settings.timeoutMs = 300;
    {
        const buslink::WaitHookScope waiting(port, reopen);
        EXPECT_EQ(port.Open(toSilent), -1);
    }
    EXPECT_EQ(reopen.result, 0);
    ASSERT_TRUE(port.IsOpen()) << "the outer open threw the inner one's connection away";
    EXPECT_STREQ(port.Name(), serverAddress.c_str());
    EXPECT_EQ(port.LastOpenFailure(), OpenFailure::None);
    uint32_t count = 0;
    const std::array<uint8_t, 3> request{1, 5, 0xFB};
    EXPECT_EQ(port.Write(request, count), 0) << "the port's connection is not the inner open's";
}

// A search's wait hook is on the port while its open waits for the server too: the window goes on
// there, and a hook that gives the first open up ends the scan as stopped, not as a refused port.
TEST(NetworkOpenWaitTest, ASearchsWaitHookCanGiveItsFirstOpenUp) {
    FakePeer silent(FakePeer::Kind::Silent);
    const std::string address = silent.Address();
    buslink::KELDComPort port;
    buslink::PortSettings settings;
    settings.name = address.c_str();
    settings.timeoutMs = 300;
    struct StopAfter : buslink::PortWaitHook {
        int calls = 0;
        bool WhileWaiting() override { return ++calls >= 3; }
    } stop;
    search::ScanHooks hooks;
    hooks.wait = &stop;
    int probes = 0;
    hooks.beforeProbe = [&](const search::ProbeStep&) { return ++probes > 0; };
    const search::ScanResult result =
        search::ScanPort(port, settings, search::SearchPlan(0, {1}), hooks);
    EXPECT_EQ(stop.calls, 3);
    EXPECT_FALSE(result.Opened());
    EXPECT_TRUE(result.stopped) << "a given-up open counts as a refused port";
    EXPECT_EQ(probes, 0);
    ASSERT_EQ(result.rates.size(), 1u);
    EXPECT_EQ(result.rates[0].error, ECANCELED);
    EXPECT_EQ(port.WaitHook(), nullptr);
    EXPECT_FALSE(port.IsOpen());
}

// Switches the loopback interface of this network namespace on or off.
bool SetLoopback(bool up) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    bool done = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    if (up)
        request.ifr_flags |= IFF_UP;
    else
        request.ifr_flags &= ~IFF_UP;
    done = done && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    return done;
}

// The child's side of the dead-peer test, in a network namespace of its own (ser2net cannot
// resolve 127.0.0.1 where loopback is the only interface, so the least server stands in): the
// exit status says what happened (0 found in time, 77 no namespace could be made, other codes a
// failure).
int DeadPeerInOwnNamespace() {
    if (::unshare(CLONE_NEWNET) != 0 || !SetLoopback(true)) return 77;
    FakePeer server(FakePeer::Kind::AcknowledgesEverything);
    const std::string address = server.Address();
    buslink::KELDComPort port;
    buslink::PortSettings settings;
    settings.name = address.c_str();
    settings.timeoutMs = 300;
    if (port.Open(settings) != 0) return 5;
    KELDMBDevice device(1, &port);
    std::array<uint8_t, 8> reply{};
    if (device.Identify(1, reply) == 0 || device.LastFailure() != ExchangeFailure::NoReply)
        return 6; // a line without a detector: no reply, but the connection stands

    // The cable is cut: nothing reaches the server any more, and nothing says so.
    if (!SetLoopback(false)) return 7;
    const auto cut = std::chrono::steady_clock::now();
    while (!port.DeviceGone() && std::chrono::steady_clock::now() - cut < std::chrono::seconds(15))
        device.Identify(1, reply);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - cut).count();
    std::printf("dead peer found after %.1f s of requests\n", seconds);
    if (!port.DeviceGone()) return 8;
    if (device.LastFailure() != ExchangeFailure::PortGone) return 9;
    return seconds <= 10.0 ? 0 : 10;
}

// Sends what goes to 192.0.2.0/24 (a documentation range) into loopback, where nobody owns those
// addresses and nothing forwards them: a connection's first packet is dropped without a word.
bool RouteDocumentationRangeIntoLoopback() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    rtentry route{};
    auto* destination = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    destination->sin_family = AF_INET;
    ::inet_pton(AF_INET, "192.0.2.0", &destination->sin_addr);
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    mask->sin_family = AF_INET;
    ::inet_pton(AF_INET, "255.255.255.0", &mask->sin_addr);
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    const bool done = ::ioctl(s, SIOCADDRT, &route) == 0;
    ::close(s);
    return done;
}

// The child's side of the dropped-connect test, in a network namespace of its own; the exit
// status says what happened (0 as it should, 77 no namespace or route could be made).
int DroppedConnectInOwnNamespace() {
    if (::unshare(CLONE_NEWNET) != 0 || !SetLoopback(true) ||
        !RouteDocumentationRangeIntoLoopback())
        return 77;
    buslink::KELDComPort port;
    buslink::PortSettings settings;
    settings.name = "rfc2217://192.0.2.1:2217";
    settings.timeoutMs = 300;
    struct Counting : buslink::PortWaitHook {
        int calls = 0;
        int giveUpAt = 0; // 0: never
        bool WhileWaiting() override { return ++calls == giveUpAt; }
    };
    // The connect waits through the hook, which may give it up.
    Counting stop;
    stop.giveUpAt = 5;
    {
        const buslink::WaitHookScope waiting(port, stop);
        if (port.Open(settings) != -1) return 5;
    }
    if (stop.calls != 5) return 6;
    if (port.LastOpenFailure() != OpenFailure::NoAnswer || port.LastOpenErrno() != ECANCELED)
        return 7;
    // Not given up, the connect limit ends it: no answer, asked all the while.
    Counting watch;
    {
        const buslink::WaitHookScope waiting(port, watch);
        if (port.Open(settings) != -1) return 8;
    }
    if (port.LastOpenFailure() != OpenFailure::NoAnswer || port.LastOpenErrno() == ECANCELED)
        return 9;
    return watch.calls >= 10 ? 0 : 10;
}

// A host that drops the connection's first packet (a firewall, a host that is off) keeps the
// connect waiting, and the wait goes through the port's wait hook as every other wait does.
TEST(NetworkOpenWaitTest, AConnectWhosePacketsAreDroppedWaitsThroughTheHook) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs the superuser";
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(DroppedConnectInOwnNamespace());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace or route could be made";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "5-7: not given up by the hook; 8-9: not a time-out; 10: the hook was not asked";
}

// A server that vanishes without a word (cable cut, power lost) while requests go out is a gone
// device within ten seconds, as an unplugged adapter is at once.
TEST(NetworkDeadPeerTest, APeerThatStopsAnsweringIsFoundWithinTenSeconds) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs the superuser";
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(DeadPeerInOwnNamespace());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace could be made";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "5-7: set-up failed; 8: never found; 9: another failure kind; 10: found too late";
}

} // namespace
