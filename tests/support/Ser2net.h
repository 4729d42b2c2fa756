// A real ser2net serving a device (a simulated line's pseudo-terminal) over RFC 2217 on
// 127.0.0.1, with a configuration of its own; and small TCP peers that are no serial server.
#pragma once

#include "support/TempDir.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testnet {

constexpr const char* kSer2netPath = "/usr/sbin/ser2net";

inline bool Ser2netInstalled() {
    return ::access(kSer2netPath, X_OK) == 0;
}

// A TCP port on 127.0.0.1 that nothing listens at right now.
inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Whether something listens at 127.0.0.1:port, from the kernel's socket table: a test
// connection would make ser2net open the device.
inline bool ListeningOn(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (fields >> slot >> local >> remote >> state && local == wanted && state == "0A")
            return true;
    }
    return false;
}

class Ser2net {
public:
    // The configuration a user would write (README): RFC 2217 on the accepter, the device at
    // 1200 bit/s by default, no character delay, a new client takes over from an old one.
    explicit Ser2net(std::string device) : device_(std::move(device)), port_(FreeLoopbackPort()) {}
    ~Ser2net() { Kill(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // Starts it (again on the same port after a Kill) and waits until it listens.
    bool Start(std::string* error = nullptr) {
        const std::string config = dir_.file("ser2net.yaml");
        std::ofstream(config) << "%YAML 1.1\n---\n"
                              << "connection: &bus\n"
                              << "    accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1," << port_
                              << "\n"
                              << "    connector: serialdev," << device_ << ",1200n81,local\n"
                              << "    options:\n"
                              << "      kickolduser: true\n"
                              << "      chardelay: false\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            // Ends with the test even when the test dies without its destructors (a sanitizer's
            // halt), so no orphan keeps the test runner's output pipe open.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(kSer2netPath, "ser2net", "-n", "-u", "-c", config.c_str(), "-P",
                    dir_.file("ser2net.pid").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (ListeningOn(port_)) return true;
            int status;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                if (error) *error = "ser2net ended at once";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (error) *error = "ser2net does not listen";
        return false;
    }

    // Ends it as a crash or a power cut at the server would: no goodbye to the client.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    int Port() const { return port_; }
    std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

private:
    TempDir dir_{"vemra-ser2net"};
    std::string device_;
    int port_;
    pid_t pid_ = -1;
};

// A TCP server on 127.0.0.1 that is no serial server: it echoes what it gets, stays silent, or
// agrees to COM-PORT-OPTION and then never acknowledges a setting; or the least of one, which
// agrees and acknowledges every setting but has no line behind it.
class FakePeer {
public:
    enum class Kind { Echo, Silent, AgreesButNeverAcknowledges, AcknowledgesEverything };

    explicit FakePeer(Kind kind) : kind_(kind) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        ::listen(listener_, 4);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakePeer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;

    std::string Address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

    // Connections accepted so far.
    int Accepted() const { return accepted_.load(); }
    // The last connection accepted is still open at the client's end: its open is under way (or
    // it uses the line). Exact at once: the client's close is in this end's receive queue before
    // close(2) returns there.
    bool ClientConnected() const {
        const int fd = lastClient_.load();
        if (fd < 0) return false;
        unsigned char byte;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }

private:
    void Serve() {
        std::vector<int> clients;
        std::vector<int> ended;
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const int c : clients)
                fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    clients.push_back(c);
                    lastClient_.store(c);
                    accepted_.fetch_add(1);
                    if (kind_ == Kind::AgreesButNeverAcknowledges ||
                        kind_ == Kind::AcknowledgesEverything) {
                        const unsigned char agree[] = {255, 253, 44}; // IAC DO COM-PORT-OPTION
                        ::send(c, agree, sizeof agree, MSG_NOSIGNAL);
                    }
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                unsigned char buffer[512];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n > 0 && kind_ == Kind::Echo)
                    ::send(fds[i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
                if (n > 0 && kind_ == Kind::AcknowledgesEverything)
                    Acknowledge(fds[i].fd, std::vector<unsigned char>(buffer, buffer + n));
                // Kept until the end, so that ClientConnected never asks a descriptor reused.
                if (n <= 0) {
                    ended.push_back(fds[i].fd);
                    std::erase(clients, fds[i].fd);
                }
            }
        }
        lastClient_.store(-1);
        for (const int c : clients)
            ::close(c);
        for (const int c : ended)
            ::close(c);
    }

    // Answers each IAC SB 44 <command> ... IAC SE of the piece with command + 100 and the same
    // value (a piece holds whole requests: the client sends each in one write).
    static void Acknowledge(int fd, const std::vector<unsigned char>& piece) {
        for (size_t i = 0; i + 3 < piece.size(); ++i) {
            if (piece[i] != 255 || piece[i + 1] != 250 || piece[i + 2] != 44) continue;
            size_t end = i + 3;
            while (end + 1 < piece.size() && !(piece[end] == 255 && piece[end + 1] == 240))
                ++end;
            if (end + 1 >= piece.size()) return;
            std::vector<unsigned char> answer(piece.begin() + i, piece.begin() + end + 2);
            answer[3] += 100;
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            i = end + 1;
        }
    }

    Kind kind_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> lastClient_{-1};
    std::thread thread_;
};

} // namespace testnet
