// Side by side: the same identify and 8-byte read exchanges against the simulated bus through our
// link code, a plain termios + poll() loop (the floor), a QSerialPort program and a pyserial
// script, each a process of its own on its own line, interleaved round by round, idle and under a
// load this program starts. Prints time over wire time, CPU and context switches per exchange.
#include "bench/peers/PeerProtocol.h"
#include "link/Dev.h"
#include "link/Frame.h"
#include "link/PortMap.h"
#include "sim/SimLine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace buslink;
using sim::SimDetectorConfig;
using sim::SimLine;
using sim::SimLineConfig;
using sim::SimLogEntry;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both kinds of exchange are answered by one long frame, so this single length sizes the floor
// peer's read, the wire time and the time at which a reply is expected to be due.
constexpr size_t kReplyLength = kLongFrameLength;
// Limits one exchange inside the floor peer. The benchmark waits this long plus 10 s for a peer's
// figures, so an exchange that timed out in the peer still comes back as a failed one and is not
// taken for a hung process.
constexpr int kExchangeTimeoutMs = 1000;

// ---- the peers this program runs itself ----

// Our link code, through the same calls the tool makes: index 0 identifies, index 1 reads the
// levels of zones 1-4.
int RunLinkPeer(int comNumber, int baudCode) {
    KELDComPort port;
    PortSettings settings;
    SetPortName(comNumber, settings);
    settings.baudCode = baudCode;
    settings.timeoutMs = 600;
    if (port.Open(settings) != 0) {
        std::fprintf(stderr, "link peer: cannot open COM%d: %s\n", comNumber,
                     OpenFailureText(port.LastOpenFailure()));
        return 1;
    }
    KELDMBDevice device(1, &port);
    std::array<uint8_t, 8> buffer;
    // The 2 and the meaning of each index must agree with the kinds list built in main, because
    // the benchmark sends only the position in that list.
    return peers::Serve(2, [&](size_t index) {
        if (index == 0) return device.Identify(1, buffer) == 0;
        return device.ReadLevels(1, kSubLevels, buffer) == 0;
    });
}

// termios takes its own speed constants, not plain numbers. B0 stands for a rate not listed here;
// the caller refuses it, since setting B0 on a line means hang up.
speed_t SpeedOf(int bitRate) {
    switch (bitRate) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

// The floor: raw termios, write the request, then poll() and read until the reply is complete.
int RunFloorPeer(int argc, char** argv) {
    // The arguments arrive without the program name and the mode switch: device path, bit rate,
    // reply length, then one hex string for each request. Fewer than four means there is no
    // request to serve.
    if (argc < 4) return 2;
    const speed_t speed = SpeedOf(std::atoi(argv[1]));
    const size_t replyLength = static_cast<size_t>(std::atoi(argv[2]));
    std::vector<std::vector<uint8_t>> requests;
    for (int i = 3; i < argc; ++i)
        requests.push_back(peers::ParseHex(argv[i]));
    // O_NONBLOCK makes read and write return at once, so the waiting for a reply happens in
    // poll(), where the deadline applies. O_NOCTTY keeps the line from becoming the process's
    // controlling terminal.
    const int fd = open(argv[0], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (fd < 0 || speed == B0 || tcgetattr(fd, &tio) != 0) {
        std::fprintf(stderr, "floor peer: cannot open %s: %s\n", argv[0], std::strerror(errno));
        return 1;
    }
    // Raw mode turns off echo, line editing and character translation, any of which would alter or
    // hold back the bytes of a binary frame.
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    // One stop bit and no parity, together with the start bit and eight data bits, give the 10
    // bits a byte that the wire time is reckoned with.
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIOFLUSH);
    std::vector<uint8_t> reply(replyLength);
    return peers::Serve(requests.size(), [&](size_t index) {
        const std::vector<uint8_t>& request = requests[index];
        // Taken before the write, so time spent sending the request comes off the time left for
        // the reply.
        const auto deadline = Clock::now() + std::chrono::milliseconds(kExchangeTimeoutMs);
        size_t sent = 0;
        // A write may take only part of the request, so the loop goes on from the first unsent
        // byte. An interrupted call or a full output buffer is tried again; another error fails
        // the exchange.
        while (sent < request.size()) {
            const ssize_t n = write(fd, request.data() + sent, request.size() - sent);
            if (n > 0)
                sent += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR && errno != EAGAIN)
                return false;
        }
        size_t got = 0;
        // The reply may come in several pieces, and each read asks for no more than what is still
        // missing. When the deadline passes, the loop ends with a short count, which is handed on
        // to the validity check.
        while (got < replyLength) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The remainder is cut to whole milliseconds, so less than one counts as expired. The
            // test also keeps a negative value away from poll(), which would take it as waiting
            // without limit.
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            // A time-out or an interrupted call goes back to the deadline test, which alone
            // decides when to give up.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            const ssize_t n = read(fd, reply.data() + got, replyLength - got);
            if (n > 0) got += static_cast<size_t>(n);
        }
        return peers::ReplyValid(reply.data(), got, replyLength);
    });
}

// ---- one peer process, as the benchmark drives it ----

class PeerProcess {
public:
    PeerProcess() = default;
    // The object owns a child process and two pipe ends. A copy would close the same descriptors
    // and wait for the same child a second time.
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { Stop(); }

    // Starts the program and waits for its "ready". Its standard error stays ours, so a peer
    // that cannot start says why itself.
    bool Start(const std::vector<std::string>& args) {
        // Close-on-exec matters beyond this one peer: a peer started later would otherwise inherit
        // the write end of this peer's input, and closing it here would no longer give this peer
        // its end of file.
        int toPeer[2], fromPeer[2];
        if (pipe2(toPeer, O_CLOEXEC) != 0) return false;
        if (pipe2(fromPeer, O_CLOEXEC) != 0) {
            close(toPeer[0]);
            close(toPeer[1]);
            return false;
        }
        // Built before the fork, so the child has nothing left to allocate. The pointers borrow
        // the strings in args, which outlive the exec call; the extra slot holds the null that
        // ends the list.
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // A peer never outlives the benchmark, however it ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The benchmark may have ended between fork and prctl, in which case the death signal
            // would never come. The parent's id, noted before the fork, shows this: the child then
            // has another parent and leaves at once.
            if (getppid() != parent) _exit(127);
            // The copies made by dup2 do not carry the close-on-exec flag, so descriptors 0 and 1
            // stay open in the new program while the original pipe ends close.
            dup2(toPeer[0], 0);
            dup2(fromPeer[1], 1);
            execvp(argv[0], argv.data());
            // Reached only when execvp failed. _exit skips the flushing of output buffers copied
            // from the benchmark, which would print their content twice; the benchmark notices the
            // failure as an end of file on the pipe.
            _exit(127);
        }
        // The child's ends must be closed here. With our own copy of its output's write end open,
        // a read would never report that the peer has ended.
        close(toPeer[0]);
        close(fromPeer[1]);
        in_ = toPeer[1];
        out_ = fromPeer[0];
        // A failed fork is handled only after both descriptors are stored, so that Stop closes
        // them; with a negative process id it skips the waiting.
        if (pid_ < 0) {
            Stop();
            return false;
        }
        std::string line;
        // A peer has 15 s to come up, and a first line other than "ready" counts as a failed
        // start.
        alive_ = ReadLine(&line, 15000) && line == "ready";
        if (!alive_) Stop();
        return alive_;
    }

    // Has the peer make exchange `index`; false when it gave no figures (it ended or hung).
    bool Exchange(size_t index, bool* valid, peers::Cost* cost) {
        // Once an exchange has gone without proper figures, the peer is not asked again: a late
        // answer still in the pipe would be read as the answer to the next request.
        if (!alive_) return false;
        const std::string command = std::to_string(index) + "\n";
        std::string line;
        alive_ =
            write(in_, command.data(), command.size()) == static_cast<ssize_t>(command.size()) &&
            ReadLine(&line, kExchangeTimeoutMs + 10000);
        if (!alive_) return false;
        int ok = 0;
        std::istringstream fields(line);
        // The order of the fields is the protocol: result, elapsed time, CPU time, the two kinds
        // of context switch, start and end. A line missing one of them puts the peer out of use. A
        // full line whose first field is 0 returns true with valid false: the exchange failed, but
        // its costs count.
        alive_ = static_cast<bool>(fields >> ok >> cost->wallNs >> cost->cpuNs >> cost->voluntary >>
                                   cost->involuntary >> cost->startNs >> cost->endNs);
        *valid = ok == 1;
        return alive_;
    }

    bool Alive() const { return alive_; }

    // Can be called repeatedly: after a failed start, at the end of a rate and again from the
    // destructor. Each handle is set to -1 once released, so a later call finds nothing to do.
    void Stop() {
        alive_ = false;
        if (in_ >= 0) close(in_);
        in_ = -1;
        if (pid_ > 0) {
            // Closing its input ends a peer; one that does not end within two seconds is killed.
            int status = 0;
            const auto until = Clock::now() + std::chrono::seconds(2);
            // With WNOHANG, waitpid returns 0 while the child still runs. The child's id or an
            // error ends the loop, and the child is then already reaped.
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (Clock::now() > until) {
                    kill(pid_, SIGKILL);
                    // Waits without a limit, since SIGKILL cannot be caught, and collects the
                    // status so that no zombie remains.
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        pid_ = -1;
        if (out_ >= 0) close(out_);
        out_ = -1;
        buffered_.clear();
    }

private:
    // Returns one line without its newline and keeps what came after it for the next call: if
    // "ready\n1 2" arrives in one read, the caller gets "ready" and "1 2" stays buffered. The
    // deadline covers the whole line, however many pieces it comes in.
    bool ReadLine(std::string* line, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                *line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            char chunk[256];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            // Zero is the end of file, which here means that the peer has closed its output,
            // normally by ending.
            if (n <= 0) return false;
            buffered_.append(chunk, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool alive_ = false;
    std::string buffered_;
};

// ---- figures ----

double Mean(const std::vector<double>& values) {
    double total = 0;
    for (double v : values)
        total += v;
    return values.empty() ? 0 : total / static_cast<double>(values.size());
}

// Nearest rank: the smallest value at or above 99 % of them.
double P99(std::vector<double> values) {
    // The values are taken by copy because sorting must not disturb the caller's series; an empty
    // series gives 0.
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Integer arithmetic that rounds 99 % of the count up. For 200 values it is 19899 / 100 = 198,
    // so the 198th smallest at index 197 is returned, and two larger values lie beyond it.
    const size_t rank = (values.size() * 99 + 99) / 100;
    return values[std::max<size_t>(rank, 1) - 1];
}

// Where the time of one valid exchange beyond its wire time went, in microseconds. The three add
// up to the exchange's time minus its wire time.
struct Overshoot {
    std::vector<double> requestIn; // from the peer's start until the line took the request
    std::vector<double> lineLate;  // the reply's last byte handed over after it was due
    std::vector<double> replyOut;  // from then until the peer had the reply (hand-over, wake-up)
    int unmatched = 0;             // exchanges whose line stamps were not of their own reply
};

// What one peer did in one kind of exchange at one rate in one phase. The CPU and switch sums
// cover each exchange that gave figures, failed ones included, while ratios holds valid ones only,
// so the size of ratios plus failed equals exchanges.
struct Series {
    std::vector<double> ratios; // time over wire time of each valid exchange
    Overshoot overshoot;
    double cpuUs = 0;
    double switches = 0;
    double forced = 0;
    int exchanges = 0;
    int failed = 0;
};

struct Summary {
    double mean = 0, p99 = 0, worst = 0, cpuUs = 0, switches = 0, forced = 0;
};

// Costs are averaged over all exchanges counted, times over the valid ones. A peer whose exchanges
// all failed therefore still shows its CPU use, with zeros for the times.
Summary Summarise(const Series& s) {
    Summary out;
    if (s.exchanges > 0) {
        out.cpuUs = s.cpuUs / s.exchanges;
        out.switches = s.switches / s.exchanges;
        out.forced = s.forced / s.exchanges;
    }
    if (s.ratios.empty()) return out;
    out.mean = Mean(s.ratios);
    out.p99 = P99(s.ratios);
    out.worst = *std::max_element(s.ratios.begin(), s.ratios.end());
    return out;
}

// Busy and total time of all CPUs from /proc/stat, in clock ticks.
struct CpuTimes {
    unsigned long long busy = 0;
    unsigned long long total = 0;
};

// The first line of the file adds up all CPUs since boot, so only the difference between two
// readings says something about a phase. Fields 100 0 50 800 50 0 0 0 give a total of 1000 and 150
// busy, as idle and iowait are left out.
CpuTimes ReadCpuTimes() {
    std::ifstream file("/proc/stat");
    std::string label;
    file >> label;
    CpuTimes times;
    // user nice system idle iowait irq softirq steal; guest time is inside user already.
    for (int i = 0; i < 8; ++i) {
        unsigned long long ticks = 0;
        file >> ticks;
        times.total += ticks;
        if (i != 3 && i != 4) times.busy += ticks;
    }
    return times;
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// ---- the load ----

// Busy-loop processes, one a CPU unless told; each is stopped by its process id.
std::vector<pid_t> StartLoad(int count) {
    std::vector<pid_t> pids;
    const pid_t parent = getpid();
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(0);
            // volatile makes each addition a real memory access, so the compiler cannot drop the
            // loop.
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        // A fork that failed is passed over, so fewer loops than asked for may run; the phase
        // heading prints the number that really started.
        if (pid > 0) pids.push_back(pid);
    }
    return pids;
}

// All loops are signalled before the first is waited for, so they stop together. Waiting for each
// leaves no zombies and has the CPUs free before the next phase starts.
void StopLoad(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids)
        kill(pid, SIGKILL);
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
}

// ---- the run ----

struct ExchangeKind {
    std::string name;
    std::vector<uint8_t> request;
};

// A list given on the command line replaces its default here and is not added to it. The names in
// expect are compared with those in peers as plain text.
struct Options {
    std::vector<int> rates{1200, 9600, 19200};
    int rounds = 0; // 0: the default of each rate
    std::vector<std::string> phases{"idle", "loaded"};
    int load = 0; // 0: one busy loop a CPU
    std::vector<std::string> peers{"link", "floor", "qt", "pyserial"};
    std::vector<std::string> expect;
};

// Empty items are dropped, so "1200,,9600," gives two entries.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) items.push_back(item);
    return items;
}

int DefaultRounds(int bitRate) {
    // About 30 s of exchanges a rate and phase with four peers; enough for a p99 at every rate.
    if (bitRate <= 1200) return 100;
    if (bitRate <= 9600) return 200;
    return 300;
}

// Inverts BaudRateOfCode by trying the codes in turn. A rate with no code gives -1, which main
// refuses before a run starts, so RunRate can use the result unchecked.
int BaudCodeOf(int bitRate) {
    for (int code : {0, 1, 2, 3, 4, 7})
        if (BaudRateOfCode(code) == bitRate) return code;
    return -1;
}

// The peers built into this program are started from the running executable itself, whatever the
// current directory or the name it was called by.
std::string SelfPath() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).string();
}

// The command line of a peer on the line of COM<comNumber>, or empty when the peer is not built.
std::vector<std::string> PeerCommand(const std::string& peer, const SimLine& line, int bitRate,
                                     const std::vector<ExchangeKind>& kinds) {
    // The order must stay as RunFloorPeer reads it: path, bit rate, reply length, then the
    // requests in the order of kinds. The other peers, except link, get the same list.
    std::vector<std::string> common{line.SlavePath(), std::to_string(bitRate),
                                    std::to_string(kReplyLength)};
    for (const ExchangeKind& k : kinds)
        common.push_back(peers::ToHex(k.request.data(), k.request.size()));
    std::vector<std::string> args;
    if (peer == "link") {
        // The link peer opens its line by COM number and bit-rate code and builds its own
        // requests, so it takes none of the common arguments.
        return {SelfPath(), "--link-peer", std::to_string(line.ComNumber()),
                std::to_string(BaudCodeOf(bitRate))};
    } else if (peer == "floor") {
        args = {SelfPath(), "--floor-peer"};
    } else if (peer == "qt") {
#ifdef VEMRA_QT_PEER
        args = {VEMRA_QT_PEER};
#else
        return {};
#endif
    } else if (peer == "pyserial") {
#ifdef VEMRA_PYSERIAL_PEER
        args = {VEMRA_PYSERIAL_PYTHON, VEMRA_PYSERIAL_PEER};
#else
        return {};
#endif
    } else {
        return {};
    }
    args.insert(args.end(), common.begin(), common.end());
    return args;
}

struct PeerResult {
    bool started = false;
    bool complete = false; // every exchange gave figures and a valid reply
};

// Runs one phase at one rate and prints its block; results[peer] says how each peer did.
bool RunRate(const Options& options, const std::string& folder, int bitRate, int rounds,
             const std::vector<ExchangeKind>& kinds, std::map<std::string, PeerResult>& results) {
    const int baudCode = BaudCodeOf(bitRate);
    const size_t peerCount = options.peers.size();
    std::vector<std::unique_ptr<SimLine>> lines;
    std::vector<std::unique_ptr<PeerProcess>> processes;
    // Each peer has a simulated line to itself, COM41 for the first, COM42 for the second and so
    // on. The detector answers at address 1 because the requests built in main are addressed
    // there.
    for (size_t i = 0; i < peerCount; ++i) {
        SimDetectorConfig detector;
        detector.address = 1;
        detector.typeCode = 7;
        detector.baudCode = baudCode;
        lines.push_back(
            std::make_unique<SimLine>(std::vector<SimDetectorConfig>{detector},
                                      SimLineConfig{41 + static_cast<int>(i), folder, 0}));
        std::string error;
        if (!lines.back()->Start(&error)) {
            std::fprintf(stderr, "simulated bus: %s\n", error.c_str());
            return false;
        }
    }
    // The line clock counts from the line's own start; this puts it on the monotonic clock.
    std::vector<double> lineEpochNs;
    for (const auto& line : lines) {
        const double nowNs = static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                .count());
        // With the monotonic clock at 5000 ms and the line's own clock at 20 ms, the line began at
        // 4980 ms. Adding this to a line stamp makes it comparable with the start and end times
        // the peers report.
        lineEpochNs.push_back(nowNs - line->NowMs() * 1e6);
    }
    // Ten bits a byte: 8.33 ms at 1200 bit/s, 1.04 ms at 9600.
    const double byteMs = 10.0 * 1000.0 / bitRate;
    for (size_t i = 0; i < peerCount; ++i) {
        processes.push_back(std::make_unique<PeerProcess>());
        const std::vector<std::string> command =
            PeerCommand(options.peers[i], *lines[i], bitRate, kinds);
        // A peer that did not start keeps its place, so one index serves for lines, processes and
        // options alike. Its exchanges return false at once and its series stays empty.
        if (command.empty() || !processes.back()->Start(command)) {
            std::printf("  %s: did not start\n", options.peers[i].c_str());
            continue;
        }
        // Unmeasured first exchanges: the first after an open, and a script's first run of each
        // path, are not what a running program pays.
        bool valid = false;
        peers::Cost cost;
        for (int w = 0; w < 2; ++w)
            for (size_t k = 0; k < kinds.size(); ++k)
                processes.back()->Exchange(k, &valid, &cost);
        // Drops the entries of the warm-up, since the first measured exchange expects to find just
        // its own request in the log.
        lines[i]->ClearLog();
    }

    std::vector<std::vector<Series>> series(peerCount, std::vector<Series>(kinds.size()));
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < kinds.size(); ++k) {
            // Each round starts with the next peer, so no peer always follows the same one.
            for (size_t j = 0; j < peerCount; ++j) {
                // With four peers, round 1 runs them in the order 1, 2, 3, 0. Exchange waits for
                // the answer, so the peers take turns and do not compete with each other for the
                // CPU.
                const size_t p = (static_cast<size_t>(round) + j) % peerCount;
                bool valid = false;
                peers::Cost cost;
                if (!processes[p]->Exchange(k, &valid, &cost)) continue;
                Series& s = series[p][k];
                // Request and reply together, at ten bits a byte: 20 bytes at 9600 bit/s take
                // 20.83 ms. A ratio of 1.0 would mean that nothing was added to that.
                const double wireNs = static_cast<double>(kinds[k].request.size() + kReplyLength) *
                                      10.0 * 1e9 / bitRate;
                ++s.exchanges;
                s.cpuUs += static_cast<double>(cost.cpuNs) / 1000.0;
                s.switches += static_cast<double>(cost.voluntary + cost.involuntary);
                s.forced += static_cast<double>(cost.involuntary);
                if (valid)
                    s.ratios.push_back(static_cast<double>(cost.wallNs) / wireNs);
                else
                    ++s.failed;
                // The log is copied and emptied after each exchange that gave figures, failed ones
                // too, so a leftover entry cannot be taken for part of the next one.
                const std::vector<SimLogEntry> log = lines[p]->Log();
                lines[p]->ClearLog();
                // The split needs one request to measure from. An exchange that left more entries,
                // as a repeated request would, keeps its ratio but gets no split and is not
                // counted as unmatched.
                if (valid && log.size() == 1 && log[0].kind == SimLogEntry::Kind::Request) {
                    // The request went onto the wire when the line read it: its last byte is
                    // logged at that moment plus its wire time.
                    const double epoch = lineEpochNs[p];
                    // At 9600 bit/s a 9-byte request logged at 100 ms was taken at 100 - 9.375 =
                    // 90.625 ms.
                    const double takenMs =
                        log[0].timeMs - static_cast<double>(log[0].bytes.size()) * byteMs;
                    const double takenNs = epoch + takenMs * 1e6;
                    const double dueMs = lines[p]->LastReplyDueMs();
                    const double dueNs = epoch + dueMs * 1e6;
                    const double writtenNs = epoch + lines[p]->LastReplyWrittenMs() * 1e6;
                    // The stamps must be this reply's: due one reply's wire time after the
                    // request's last byte.
                    const double expectedDueMs =
                        log[0].timeMs + static_cast<double>(kReplyLength) * byteMs;
                    // The tolerance of 0.01 ms absorbs rounding in the arithmetic and is far below
                    // one byte's time at the default rates. The exchange's ratio and costs are
                    // already entered, so only the split is given up.
                    if (std::abs(dueMs - expectedDueMs) > 0.01) {
                        ++s.overshoot.unmatched;
                        continue;
                    }
                    const double startNs = static_cast<double>(cost.startNs);
                    const double endNs = static_cast<double>(cost.endNs);
                    // In microseconds, with a wire time of 20000: start 0, taken 200, due 20200,
                    // written 20300, end 20400 gives 200 + 100 + 100 = 400, the elapsed 20400 less
                    // the wire time.
                    s.overshoot.requestIn.push_back((takenNs - startNs) / 1000.0);
                    s.overshoot.lineLate.push_back((writtenNs - dueNs) / 1000.0);
                    s.overshoot.replyOut.push_back((endNs - writtenNs) / 1000.0);
                }
            }
        }
    }

    std::printf("  %d bit/s, %d rounds; wire time:", bitRate, rounds);
    for (const ExchangeKind& k : kinds)
        std::printf(" %s %.2f ms", k.name.c_str(),
                    static_cast<double>(k.request.size() + kReplyLength) * 10.0 * 1000.0 / bitRate);
    std::printf("\n  %-9s %-9s %5s %7s %7s %7s %8s %7s %7s %6s\n", "exchange", "peer", "n", "mean",
                "p99", "worst", "CPU us", "ctx sw", "forced", "failed");
    std::vector<std::vector<Summary>> sums(peerCount, std::vector<Summary>(kinds.size()));
    for (size_t k = 0; k < kinds.size(); ++k) {
        for (size_t p = 0; p < peerCount; ++p) {
            const Series& s = series[p][k];
            sums[p][k] = Summarise(s);
            const Summary& m = sums[p][k];
            if (s.exchanges == 0) {
                std::printf("  %-9s %-9s no figures\n", kinds[k].name.c_str(),
                            options.peers[p].c_str());
                continue;
            }
            std::printf("  %-9s %-9s %5zu %7.3f %7.3f %7.3f %8.1f %7.2f %7.2f %6d\n",
                        kinds[k].name.c_str(), options.peers[p].c_str(), s.ratios.size(), m.mean,
                        m.p99, m.worst, m.cpuUs, m.switches, m.forced, s.failed);
        }
    }
    std::printf("  beyond the wire time, us mean (p99): request in = from the start until the line "
                "took the request; line late = the reply's last byte handed over after it was "
                "due; reply out = from then until the peer had the reply\n");
    std::printf("  %-9s %-9s %17s %17s %17s\n", "exchange", "peer", "request in", "line late",
                "reply out");
    // The text is 17 characters wide for numbers of up to seven digits, which matches the columns
    // of the heading above.
    const auto cell = [](const std::vector<double>& v) {
        char text[48];
        std::snprintf(text, sizeof text, "%7.0f (%7.0f)", Mean(v), P99(v));
        return std::string(text);
    };
    for (size_t k = 0; k < kinds.size(); ++k) {
        for (size_t p = 0; p < peerCount; ++p) {
            const Overshoot& o = series[p][k].overshoot;
            if (o.requestIn.empty()) continue;
            std::printf("  %-9s %-9s %17s %17s %17s\n", kinds[k].name.c_str(),
                        options.peers[p].c_str(), cell(o.requestIn).c_str(),
                        cell(o.lineLate).c_str(), cell(o.replyOut).c_str());
            if (o.unmatched > 0)
                std::printf("  (%d exchanges of %s left out: the line's stamps were not of their "
                            "reply)\n",
                            o.unmatched, options.peers[p].c_str());
        }
    }
    // Our link code against each other peer: the gaps in time over wire time, the CPU share.
    const auto link = std::find(options.peers.begin(), options.peers.end(), "link");
    if (link != options.peers.end()) {
        const size_t l = static_cast<size_t>(link - options.peers.begin());
        for (size_t k = 0; k < kinds.size(); ++k) {
            if (series[l][k].ratios.empty()) continue;
            std::printf("  %s, link against:", kinds[k].name.c_str());
            for (size_t p = 0; p < peerCount; ++p) {
                if (p == l || series[p][k].ratios.empty()) continue;
                // Both gaps are link minus peer, so a positive one means that link took longer:
                // 1.050 against 1.020 prints +0.030. CPU x0.50 means link used half the peer's CPU
                // time; a peer with no CPU time recorded prints 0.
                std::printf("  %s mean %+.3f p99 %+.3f CPU x%.2f", options.peers[p].c_str(),
                            sums[l][k].mean - sums[p][k].mean, sums[l][k].p99 - sums[p][k].p99,
                            sums[p][k].cpuUs > 0 ? sums[l][k].cpuUs / sums[p][k].cpuUs : 0.0);
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);

    for (size_t p = 0; p < peerCount; ++p) {
        PeerResult& r = results[options.peers[p]];
        // Must be read before the Stop below, which clears it.
        bool complete = processes[p]->Alive();
        for (size_t k = 0; k < kinds.size(); ++k)
            complete = complete && series[p][k].exchanges == rounds && series[p][k].failed == 0;
        // The record is shared by all rates and phases. The first pass through here sets complete
        // to true and each pass then narrows it, so one rate with a missing or invalid exchange
        // leaves it false for the rest of the run.
        if (!r.started) r.complete = true;
        r.started = true;
        r.complete = r.complete && complete;
        processes[p]->Stop();
    }
    // The lines go last, after each peer that uses them has ended.
    for (auto& line : lines)
        line->Stop();
    return true;
}

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--rates 1200,9600,19200] [--rounds N] [--phases idle,loaded]\n"
                 "       [--load N] [--peers link,floor,qt,pyserial] [--expect PEER,...]\n"
                 "--rounds N runs N rounds at every rate (default 100, 200, 300 by rate);\n"
                 "--load N starts N busy loops for the loaded phase (default one a CPU);\n"
                 "--expect fails the run unless each peer named gave valid figures throughout.\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // The peer modes are looked for before the options, because the option loop would refuse their
    // switches.
    if (argc >= 4 && std::strcmp(argv[1], "--link-peer") == 0)
        return RunLinkPeer(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc >= 2 && std::strcmp(argv[1], "--floor-peer") == 0)
        return RunFloorPeer(argc - 2, argv + 2);

    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option takes a value, so a switch standing last on its own is a usage error.
        if (i + 1 >= argc) return Usage(argv[0]);
        const std::string value = argv[++i];
        if (arg == "--rates") {
            options.rates.clear();
            for (const std::string& r : SplitList(value))
                options.rates.push_back(std::stoi(r));
        } else if (arg == "--rounds") {
            options.rounds = std::stoi(value);
        } else if (arg == "--phases") {
            options.phases = SplitList(value);
        } else if (arg == "--load") {
            options.load = std::stoi(value);
        } else if (arg == "--peers") {
            options.peers = SplitList(value);
        } else if (arg == "--expect") {
            options.expect = SplitList(value);
        } else {
            return Usage(argv[0]);
        }
    }
    // Refused here, before a folder is made or a process started.
    for (int rate : options.rates) {
        if (BaudCodeOf(rate) < 0) {
            std::fprintf(stderr, "no bit-rate code for %d bit/s\n", rate);
            return 2;
        }
    }
    for (const std::string& phase : options.phases)
        if (phase != "idle" && phase != "loaded") return Usage(argv[0]);
    // Writing to a peer that has ended would otherwise kill the benchmark. Ignored, the signal
    // turns into a failed write, which Exchange reports as a lost peer.
    signal(SIGPIPE, SIG_IGN);

    // mkdtemp writes the chosen name over the X characters, so this has to be an array that can be
    // changed.
    char folder[] = "/tmp/vemra-peers-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    // Set before the first peer starts: the environment passes through fork and exec, so the lines
    // in this process and the peers see the same folder.
    setenv("VEMRA_PORT_MAP", folder, 1);
    std::ofstream(std::string(folder) + "/exclusive").put('\n');

    // The position in this list is the index sent to the peers: 0 must stay identify and 1 the
    // read, as RunLinkPeer has them fixed.
    std::vector<ExchangeKind> kinds(2);
    kinds[0].name = "identify";
    std::array<uint8_t, kShortFrameLength> identify;
    BuildShortRequest(1, kCommandIdentify, identify);
    kinds[0].request.assign(identify.begin(), identify.end());
    kinds[1].name = "read 8";
    const std::array<uint8_t, 5> payload = {kSubLevels, 0, 0, 0, 0};
    std::array<uint8_t, kLongFrameLength> read;
    BuildLongRequest(1, kCommandRead, payload, read);
    kinds[1].request.assign(read.begin(), read.end());

#ifndef VEMRA_QT_PEER
    std::printf("qt: not built (CMake found no Qt6::SerialPort; Debian's qt6-serialport-dev)\n");
#endif
#ifndef VEMRA_PYSERIAL_PEER
    std::printf("pyserial: left out (CMake found no python3 with the serial module; Debian's "
                "python3-serial)\n");
#endif
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("times over wire time (mean, p99, worst of the valid exchanges); CPU us, context "
                "switches and forced ones per exchange; %ld CPUs\n",
                cpus);
    std::map<std::string, PeerResult> results;
    bool ran = true;
    for (const std::string& phase : options.phases) {
        std::vector<pid_t> load;
        if (phase == "loaded") {
            load = StartLoad(options.load > 0 ? options.load : static_cast<int>(cpus));
            // Gives the loops a second to get going, so that the first measured rate already runs
            // under load.
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        std::printf("%s (%zu busy loops): load average %s at start\n", phase.c_str(), load.size(),
                    LoadAverage().c_str());
        // Read after the load has started, so its start-up is outside the busy figure printed for
        // the phase.
        const CpuTimes before = ReadCpuTimes();
        for (int rate : options.rates) {
            const int rounds = options.rounds > 0 ? options.rounds : DefaultRounds(rate);
            // RunRate stands first in the condition, so a rate that failed does not keep the later
            // ones from running; the failure still reaches the exit status.
            ran = RunRate(options, folder, rate, rounds, kinds, results) && ran;
        }
        const CpuTimes after = ReadCpuTimes();
        const double busy = after.total > before.total
                                ? 100.0 * static_cast<double>(after.busy - before.busy) /
                                      static_cast<double>(after.total - before.total)
                                : 0.0;
        std::printf("%s: the machine's CPUs were %.0f %% busy over the phase (busy loops "
                    "included); load average %s at end\n",
                    phase.c_str(), busy, LoadAverage().c_str());
        StopLoad(load);
    }
    std::error_code error;
    // With the error argument, a folder that cannot be removed neither throws nor changes the exit
    // status.
    fs::remove_all(folder, error);

    bool expected = true;
    for (const std::string& peer : options.expect) {
        const auto found = results.find(peer);
        // A name that was not among the peers run has no entry and fails just as an incomplete
        // peer does.
        if (found == results.end() || !found->second.complete) {
            std::printf("%s: expected figures from every exchange, did not get them\n",
                        peer.c_str());
            expected = false;
        }
    }
    // A peer that failed but was not named in --expect leaves the status at 0; its trouble shows
    // only in the printed tables.
    return ran && expected ? 0 : 1;
}
