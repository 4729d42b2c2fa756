// The metrics page over plain sockets: one request per connection, read with a time limit so a
// slow client cannot hold the page up for others for long.
#include "gateway/Metrics.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace gateway {

namespace {

// Serves the metrics text over HTTP/1.0 from a single thread. Start binds the listener and
// launches Run, which accepts one client at a time, lets Answer read and reply, and closes the
// socket. The text callback runs on that thread for each page request, so it must cope with the
// rest of the program running beside it. Stop sets a flag that Run checks between polls, so an
// idle server ends within about kPollMs.
constexpr int kPollMs = 200;
constexpr int kReadLimitMs = 1000;
constexpr size_t kMaxRequest = 4096;

// send may take only part of the data, so it repeats from where the last call stopped.
// MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE, which would
// end the process.
void WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

std::string MetricLabel(const std::string& value) {
    std::string out;
    for (const char c : value) {
        // One pass over the input, so the backslashes added here are not escaped again: a"b
        // becomes a\"b.
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

MetricsServer::MetricsServer(std::string a, int p, std::function<std::string()> t)
    : address(std::move(a)), port(p), text(std::move(t)) {}

MetricsServer::~MetricsServer() {
    Stop();
}

bool MetricsServer::Start(std::string* error) {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Only a dotted IPv4 address is accepted; a host name such as localhost fails here.
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        if (error) *error = "metrics_address '" + address + "' is not an IPv4 address";
        ::close(listener);
        listener = -1;
        return false;
    }
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 8) != 0) {
        if (error)
            *error = "metrics page cannot listen on " + address + ":" + std::to_string(port) +
                     ": " + std::strerror(errno);
        ::close(listener);
        // With -1 a later Stop does not close a descriptor number that may by then belong to
        // something else.
        listener = -1;
        return false;
    }
    thread = std::thread([this] { Run(); });
    return true;
}

void MetricsServer::Stop() {
    stopping = true;
    // The thread is joined before the listener is closed, because Run still polls that descriptor.
    if (thread.joinable()) thread.join();
    if (listener >= 0) ::close(listener);
    listener = -1;
}

void MetricsServer::Run() {
    while (!stopping) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Answer(client);
        ::close(client);
    }
}

void MetricsServer::Answer(int client) {
    std::string request;
    char buffer[1024];
    // The size is checked before each read, so a request can reach 4095 + 1024 = 5119 bytes. One
    // that is cut off is still answered, since only its start decides the reply.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequest) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, kReadLimitMs) <= 0) return;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<size_t>(n));
    }
    // The space after the path makes the match exact: /metrics2 and /metrics?x=1 get the 404.
    const bool metrics = request.rfind("GET /metrics ", 0) == 0 || request.rfind("GET / ", 0) == 0;
    const std::string body = metrics ? text() : "not found\n";
    WriteAll(client, std::string(metrics ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") +
                         "\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8"
                         "\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

} // namespace gateway
