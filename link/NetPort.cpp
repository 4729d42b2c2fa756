// A bus line across the network: RFC 2217 on a TCP connection, as the transport of a port.
#include "link/NetPort.h"

#include "link/Telnet.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace buslink {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kScheme = "rfc2217://";
constexpr int kWaitSliceMs = 20;

// COM-PORT-OPTION commands of the client; the server answers each with the code plus 100.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;

constexpr uint8_t kControlNoFlowControl = 1;
constexpr uint8_t kControlDtrOn = 8;
constexpr uint8_t kControlRtsOn = 11;
constexpr uint8_t kPurgeBoth = 3;

// A peer that stops acknowledging our data (cable cut, host gone) is given up after this; an
// idle connection is probed by keepalive, first after kKeepIdleS, then every kKeepIntervalS.
constexpr unsigned kUserTimeoutMs = 7000;
constexpr int kKeepIdleS = 3;
constexpr int kKeepIntervalS = 1;
constexpr int kKeepCount = 3;

// What a wait ended with.
enum class Waited { Ready, Deadline, GivenUp, Failed };

// Polls fd until events, the deadline, or the hook giving up; with a hook in slices.
Waited WaitFor(int fd, short events, Clock::time_point deadline, PortWaitHook* hook) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        int ms = static_cast<int>(std::max<long long>(0, left.count()));
        if (hook && ms > kWaitSliceMs) ms = kWaitSliceMs;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, ms);
        if (r > 0) return Waited::Ready;
        if (r < 0 && errno != EINTR) return Waited::Failed;
        if (Clock::now() >= deadline) return Waited::Deadline;
        if (hook && hook->WhileWaiting()) return Waited::GivenUp;
    }
}

class NetTransport final : public PortTransport {
public:
    explicit NetTransport(int fd)
        : fd(fd), client([this](uint8_t option, std::span<const uint8_t> payload) {
              OnSubnegotiation(option, payload);
          }) {}
    ~NetTransport() override { NetTransport::Shut(); }
    void Shut() override {
        if (fd < 0) return;
        ::close(fd);
        fd = -1;
    }
    NetTransport(const NetTransport&) = delete;
    NetTransport& operator=(const NetTransport&) = delete;

    int Descriptor() const override { return fd; }

    // After Shut every call fails as on a closed descriptor (EBADF), which is no loss of the line:
    // the port may be open again on a new connection by then.
    ssize_t ReadSome(uint8_t* data, size_t count) override {
        if (fd < 0) return Closed();
        if (Available() < count) Pump();
        const size_t n = std::min(Available(), count);
        if (n > 0) {
            std::memcpy(data, pending.data() + taken, n);
            taken += n;
            if (taken == pending.size()) {
                pending.clear();
                taken = 0;
            }
            return static_cast<ssize_t>(n);
        }
        if (ended) return 0;
        errno = lost ? EIO : EAGAIN;
        return -1;
    }

    ssize_t WriteSome(const uint8_t* data, size_t count) override {
        if (fd < 0) return Closed();
        std::vector<uint8_t> encoded;
        encoded.reserve(count + 4);
        telnet::AppendEscaped(std::span(data, count), encoded);
        if (!SendAll(encoded)) return -1;
        return static_cast<ssize_t>(count);
    }

    // What is already here belongs to an earlier exchange; what is still on its way cannot be
    // told apart from the reply, as on a local line.
    bool DiscardPending() override {
        if (fd < 0) return Closed() == 0;
        Pump();
        pending.clear();
        taken = 0;
        if (ended || lost) {
            errno = EIO;
            return false;
        }
        return true;
    }

    std::chrono::nanoseconds RoundTrip() const override { return roundTrip; }

    // Everything the socket holds now goes through the telnet layer; the option replies that
    // are due go out. False once the connection has ended or failed.
    bool Pump() {
        uint8_t buffer[4096];
        while (!ended && !lost) {
            const ssize_t r = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (r > 0) {
                // A server that sends a reply byte by byte with Nagle's rule waits for our
                // acknowledgement of each before the next; a delayed one would cost 40 ms a byte.
                const int on = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
                client.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(r)), pending);
                SendAll(client.TakeOutput());
                continue;
            }
            if (r == 0) {
                ended = true;
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                lost = true;
                lostErrno = errno;
            }
            break;
        }
        return !ended && !lost;
    }

    bool SendAll(const std::vector<uint8_t>& bytes) {
        size_t sent = 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kNetAcknowledgeMs);
        while (sent < bytes.size() && !lost) {
            const ssize_t r =
                ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r > 0) {
                sent += static_cast<size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                WaitFor(fd, POLLOUT, deadline, nullptr) == Waited::Ready)
                continue;
            lost = true;
            lostErrno = r < 0 ? errno : EIO;
        }
        if (lost) errno = EIO;
        return !lost;
    }

    size_t Available() const { return pending.size() - taken; }
    static ssize_t Closed() {
        errno = EBADF;
        return -1;
    }

    int fd;
    telnet::Client client;
    std::vector<uint8_t> pending; // data bytes received and not yet read, from taken on
    size_t taken = 0;
    bool ended = false; // the server closed the connection
    bool lost = false;  // a socket error (reset, peer timed out)
    int lostErrno = 0;
    std::array<int, 256> acknowledged{}; // server answers by client command
    Clock::time_point lastAcknowledgedAt{};
    std::chrono::nanoseconds roundTrip{};

private:
    void OnSubnegotiation(uint8_t option, std::span<const uint8_t> payload) {
        if (option != telnet::kOptionComPort || payload.empty() || payload[0] < kServerOffset)
            return;
        const uint8_t command = payload[0] - kServerOffset;
        ++acknowledged[command];
        lastAcknowledgedAt = Clock::now();
    }
};

void SetSocketOptions(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
}

OpenFailure FailureOfConnectErrno(int error) {
    switch (error) {
    case ECONNREFUSED:
        return OpenFailure::Refused;
    case ETIMEDOUT:
    case ECANCELED: // the wait hook gave the wait up
        return OpenFailure::NoAnswer;
    default:
        return OpenFailure::Other;
    }
}

// Connects to one address within the deadline: the descriptor, or -1 with failure and error.
int ConnectTo(const addrinfo& address, Clock::time_point deadline, PortWaitHook* hook,
              OpenFailure& failure, int& error) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address.ai_protocol);
    if (fd < 0) {
        error = errno;
        failure = OpenFailure::Other;
        return -1;
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            failure = FailureOfConnectErrno(error);
            ::close(fd);
            return -1;
        }
        const Waited waited = WaitFor(fd, POLLOUT, deadline, hook);
        int soError = 0;
        socklen_t length = sizeof soError;
        if (waited == Waited::Ready)
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
        else if (waited == Waited::GivenUp)
            soError = ECANCELED;
        else
            soError = ETIMEDOUT;
        if (soError != 0) {
            error = soError;
            failure = FailureOfConnectErrno(error);
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

void AppendCommand(uint8_t command, std::span<const uint8_t> value, std::vector<uint8_t>& out) {
    std::vector<uint8_t> payload{command};
    payload.insert(payload.end(), value.begin(), value.end());
    telnet::AppendSubnegotiation(telnet::kOptionComPort, payload, out);
}

// Waits for what the server sends until done() holds: None, or why it never did.
template <class Done>
OpenFailure PumpUntil(NetTransport& line, Done done, OpenFailure atDeadline, int waitMs,
                      PortWaitHook* hook, int& error) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const bool open = line.Pump();
        if (done()) return OpenFailure::None;
        if (!open) {
            error = line.ended ? ECONNRESET : line.lostErrno;
            return OpenFailure::Other;
        }
        switch (WaitFor(line.fd, POLLIN, deadline, hook)) {
        case Waited::Ready:
            break;
        case Waited::Deadline:
            return atDeadline;
        case Waited::GivenUp:
            error = ECANCELED;
            return OpenFailure::NoAnswer;
        case Waited::Failed:
            error = errno;
            return OpenFailure::Other;
        }
    }
}

} // namespace

bool IsNetworkAddress(const std::string& text) {
    return text.compare(0, std::strlen(kScheme), kScheme) == 0;
}

bool ParseNetworkAddress(const std::string& text, std::string& host, std::string& port) {
    if (!IsNetworkAddress(text)) return false;
    const std::string rest = text.substr(std::strlen(kScheme));
    size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return false;
        host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string::npos) return false;
        host = rest.substr(0, colon);
        if (host.find(':') != std::string::npos) return false;
    }
    port = rest.substr(colon + 1);
    if (host.empty() || port.empty() || port.size() > 5) return false;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const long number = std::stol(port);
    return number >= 1 && number <= 65535;
}

std::shared_ptr<PortTransport> OpenNetworkLine(const std::string& address,
                                               const NetworkLineSettings& settings,
                                               PortWaitHook* hook, OpenFailure& failure,
                                               int& error) {
    failure = OpenFailure::None;
    error = 0;
    std::string host, service;
    if (!ParseNetworkAddress(address, host, service)) {
        failure = OpenFailure::NotPresent;
        return nullptr;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0) {
        failure = resolved == EAI_SYSTEM ? OpenFailure::Other : OpenFailure::HostNotFound;
        error = resolved == EAI_SYSTEM ? errno : 0;
        return nullptr;
    }
    // Every address of the name in turn ("localhost" is ::1 and 127.0.0.1, a server may listen
    // on one of them only); the last one's failure is the one reported.
    const auto connectBy = Clock::now() + std::chrono::milliseconds(kNetConnectMs);
    int fd = -1;
    // A wait the hook gave up ends the open, whatever addresses are left.
    for (const addrinfo* a = found; a != nullptr && fd < 0 && error != ECANCELED; a = a->ai_next)
        fd = ConnectTo(*a, connectBy, hook, failure, error);
    ::freeaddrinfo(found);
    if (fd < 0) return nullptr;
    failure = OpenFailure::None;
    error = 0;
    SetSocketOptions(fd);

    auto line = std::make_shared<NetTransport>(fd);
    line->client.Start();
    if (!line->SendAll(line->client.TakeOutput())) {
        failure = OpenFailure::Other;
        error = line->lostErrno;
        return nullptr;
    }
    // A server that stays silent, or one that mirrors our offers, is no serial server.
    failure = PumpUntil(
        *line, [&] { return line->client.ComPortAccepted() || line->client.ComPortRefused(); },
        OpenFailure::NotRfc2217, kNetNegotiateMs, hook, error);
    if (failure == OpenFailure::None && !line->client.ComPortAccepted())
        failure = OpenFailure::NotRfc2217;
    if (failure != OpenFailure::None) return nullptr;

    std::vector<uint8_t> request;
    std::array<int, 256> expected{};
    // One answer per kind of command is awaited: servers leave the DTR and RTS settings of a
    // line without modem lines (a pseudo-terminal) unanswered.
    const auto send = [&](uint8_t command, std::initializer_list<uint8_t> value) {
        AppendCommand(command, std::vector<uint8_t>(value), request);
        expected[command] = 1;
    };
    const auto rate = static_cast<uint32_t>(settings.bitRate);
    send(kSetBaudRate, {static_cast<uint8_t>(rate >> 24), static_cast<uint8_t>(rate >> 16),
                        static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate)});
    send(kSetDataSize, {8});
    if (settings.parityCode >= 0 && settings.parityCode <= 4)
        send(kSetParity, {static_cast<uint8_t>(settings.parityCode + 1)});
    // As on a local line, one and a half stop bits become two.
    if (settings.stopBitsCode == 0) send(kSetStopSize, {1});
    if (settings.stopBitsCode == 1 || settings.stopBitsCode == 2) send(kSetStopSize, {2});
    send(kSetControl, {kControlNoFlowControl});
    send(kSetControl, {kControlDtrOn});
    send(kSetControl, {kControlRtsOn});
    send(kPurgeData, {kPurgeBoth});
    if (!line->SendAll(request)) {
        failure = OpenFailure::Other;
        error = line->lostErrno;
        return nullptr;
    }
    const auto allAcknowledged = [&] {
        for (size_t c = 0; c < expected.size(); ++c)
            if (line->acknowledged[c] < expected[c]) return false;
        return true;
    };
    failure =
        PumpUntil(*line, allAcknowledged, OpenFailure::NoAnswer, kNetAcknowledgeMs, hook, error);
    if (failure != OpenFailure::None) return nullptr;

    // The answers to the settings may wait for the server to open its device; a question about
    // the data size, asked now, times the network alone.
    request.clear();
    AppendCommand(kSetDataSize, std::vector<uint8_t>{0}, request);
    const int asked = line->acknowledged[kSetDataSize] + 1;
    const auto sentAt = Clock::now();
    if (!line->SendAll(request)) {
        failure = OpenFailure::Other;
        error = line->lostErrno;
        return nullptr;
    }
    failure = PumpUntil(
        *line, [&] { return line->acknowledged[kSetDataSize] >= asked; }, OpenFailure::NoAnswer,
        kNetAcknowledgeMs, hook, error);
    if (failure != OpenFailure::None) return nullptr;
    line->roundTrip = line->lastAcknowledgedAt - sentAt;
    // Bytes that came before the purge was acknowledged are the line's old traffic.
    line->pending.clear();
    line->taken = 0;
    return line;
}

} // namespace buslink
