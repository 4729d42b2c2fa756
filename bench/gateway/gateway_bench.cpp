// vemra-gateway under load: 32 detectors over 4 simulated ports at 19200 bit/s, a real mosquitto,
// the gateway as its own process. Prints the latency from the reply that carried an alarm on
// the line to the zone message at a subscriber (mean, p99) and the gateway's CPU share.
#include "gateway/Payloads.h"
#include "sim/SimLine.h"

#include <mosquitto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPorts = 4;
constexpr int kPerPort = 8;
constexpr int kBaud19200 = 4;
// Each sample switches an alarm on and off again, so 80 samples give up to 160 latencies.
constexpr int kSamples = 80;
constexpr auto kCpuWindow = std::chrono::seconds(10);

// Binding to port 0 lets the system pick an unused port, which getsockname then reads back. The
// socket is closed so that the broker can take the number. Returns 0 when either call fails.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                       ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(s);
    return bound ? ntohs(a.sin_port) : 0;
}

// A trial connection, closed at once; main repeats it to learn when the broker has begun to
// listen.
bool Accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Starts a program with its error output sent to errFile and returns without waiting. The name is
// looked up in PATH when it holds no slash. The caller has to pass the process to End.
pid_t Spawn(const std::vector<std::string>& args, const std::string& errFile) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (std::FILE* f = std::freopen(errFile.c_str(), "w", stderr)) (void)f;
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        // The pointers refer to the strings in args, which live until exec replaces the child. The
        // list must end with a null pointer.
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits until the process has really gone, so its files can be removed afterwards and no zombie is
// left.
void End(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// User and system CPU seconds of a process so far.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from after the last one. Skipping two characters lands on field 3.
    const size_t close = text.rfind(')');
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long utime = 0, stime = 0;
    // i is the field's number in the stat line: 14 is user time and 15 system time, both in clock
    // ticks. At 100 ticks a second, 250 and 50 make 3.0 s. The process must not have been reaped
    // yet, so main reads this before End.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoul(f);
        if (i == 15) stime = std::stoul(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Arrival {
    std::string topic;
    bool alarm;
    Clock::time_point at;
};

// Collects the zone messages. The mosquitto thread adds to arrivals in the callback while the main
// thread searches and counts them, so both sides take the mutex. Nothing is removed, and WaitFor
// tells old entries from new by their time.
class Subscriber {
public:
    explicit Subscriber(int port) {
        mosquitto_lib_init();
        // The object's address goes along as user data, because the callbacks are plain function
        // pointers and can capture nothing. The object must therefore stay where it is while the
        // loop runs.
        mosq = mosquitto_new(nullptr, true, this);
        // Subscribing on connection rather than once at the start also renews the subscription
        // after a reconnect, which a clean session would otherwise lose. The two + levels stand
        // for port and detector.
        mosquitto_connect_callback_set(mosq, [](mosquitto* m, void*, int) {
            mosquitto_subscribe(m, nullptr, "vemra/load/+/+/zone/1", 0);
        });
        mosquitto_message_callback_set(mosq, [](mosquitto*, void* self,
                                                const mosquitto_message* m) {
            // Taken before the parsing and the lock, so neither adds to the measured latency.
            const Clock::time_point now = Clock::now();
            auto* s = static_cast<Subscriber*>(self);
            const gateway::Json j = gateway::Json::parse(
                std::string(static_cast<const char*>(m->payload), m->payloadlen), nullptr, false);
            // A payload that is not a JSON object is dropped; an object without the alarm key
            // counts as no alarm.
            if (!j.is_object()) return;
            std::lock_guard<std::mutex> lock(s->mutex);
            s->arrivals.push_back({m->topic, j.value("alarm", false), now});
        });
        mosquitto_connect(mosq, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq);
    }
    ~Subscriber() {
        // The disconnect lets the network thread finish, and loop_stop waits for it. Only then can
        // the handle be destroyed and the members go, since no callback can still use them.
        mosquitto_disconnect(mosq);
        mosquitto_loop_stop(mosq, true);
        mosquitto_destroy(mosq);
    }
    // The first arrival on the topic with the alarm flag after `since`.
    std::optional<Clock::time_point> WaitFor(const std::string& topic, bool alarm,
                                             Clock::time_point since) {
        // Gives up after five seconds, so a lost message costs one measurement and not the whole
        // run.
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end) {
            {
                // The inner block frees the mutex before the sleep; otherwise the callback could
                // not store the message being waited for.
                std::lock_guard<std::mutex> lock(mutex);
                for (const Arrival& a : arrivals)
                    if (a.at > since && a.topic == topic && a.alarm == alarm) return a.at;
            }
            // The millisecond between looks does not blur the result: the time returned is the one
            // noted on arrival.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return arrivals.size();
    }

private:
    mosquitto* mosq;
    std::mutex mutex;
    std::vector<Arrival> arrivals;
};

// When the reply to the first level read of zones 1-4 of `address` after `sinceMs` was complete
// on the line (line clock); 0 when none.
double FirstGroupReplyAfter(const sim::SimLine& line, int address, double sinceMs) {
    // The log is walked from its start and the first match wins. Requests without a reply are
    // passed over, so a retry's reply is the one used.
    for (const sim::SimLogEntry& e : line.Log())
        if (e.kind == sim::SimLogEntry::Kind::Request && e.Address() == address &&
            e.Command() == 2 && e.SubCommand() == 16 && e.timeMs > sinceMs && !e.reply.empty())
            return e.timeMs + static_cast<double>(e.reply.size()) * sim::SimByteMs(e.bitRate);
    return 0;
}

} // namespace

int main() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vemra-gwbench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "map");
    ::setenv("VEMRA_PORT_MAP", (dir / "map").c_str(), 1);

    std::vector<std::unique_ptr<sim::SimLine>> lines;
    for (int p = 0; p < kPorts; ++p) {
        std::vector<sim::SimDetectorConfig> detectors;
        for (int a = 1; a <= kPerPort; ++a) {
            sim::SimDetectorConfig c;
            c.address = a;
            c.typeCode = 7;
            c.baudCode = kBaud19200;
            detectors.push_back(c);
        }
        sim::SimLineConfig config;
        // Ports 11 to 14. The same numbers are written out in the gateway's ini text and built
        // into the topics below, so the three must change together.
        config.comNumber = 11 + p;
        config.mapDir = (dir / "map").string();
        lines.push_back(std::make_unique<sim::SimLine>(detectors, config));
        std::string error;
        if (!lines.back()->Start(&error)) {
            std::fprintf(stderr, "simulated line: %s\n", error.c_str());
            return 1;
        }
    }

    const int brokerPort = FreePort();
    {
        // The block closes the file, and so flushes it, before the broker is started to read it.
        std::ofstream conf(dir / "mosquitto.conf");
        // The gateway's settings and the subscriber give no login, hence anonymous access, on the
        // loopback address only. When started as root, mosquitto stays root instead of changing to
        // its own account.
        conf << "listener " << brokerPort << " 127.0.0.1\nallow_anonymous true\nuser root\n";
    }
    const pid_t broker =
        Spawn({"mosquitto", "-c", (dir / "mosquitto.conf").string()}, (dir / "broker.err"));
    // The subscriber asks for its connection just once, when it is made, so the broker has to be
    // listening by then.
    while (!Accepts(brokerPort))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    {
        std::ofstream ini(dir / "gateway.ini");
        // The port and detector lists are literal text: kPorts and kPerPort have to agree with
        // them, or the wait for 32 messages below would not match what is polled.
        ini << "[site]\nid = load\n[bus]\nports = 11, 12, 13, 14\nspeed = 19200\n"
               "timeout_ms = 100\ndetectors = 1, 2, 3, 4, 5, 6, 7, 8\n[broker]\nhost = "
               "127.0.0.1\nport = "
            << brokerPort << "\n[journal]\npath = " << (dir / "journal.sqlite").string() << "\n";
    }
    ::chmod((dir / "gateway.ini").c_str(), 0600);
    // Made before the gateway starts, so that the first zone messages, which the wait below
    // counts, find a listener.
    Subscriber sub(brokerPort);
    const pid_t gw = Spawn({VEMRA_GATEWAY_PATH, "--config", (dir / "gateway.ini").string()},
                           (dir / "gateway.err"));
    // Every detector's zone 1 has gone out once: the configuration reads are over.
    while (sub.Count() < static_cast<size_t>(kPorts) * kPerPort)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One more second keeps the work of starting up out of the CPU share.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const double cpuStart = CpuSeconds(gw);
    const Clock::time_point wallStart = Clock::now();
    // The fixed seed picks the same ports and detectors in the same order on every run.
    std::mt19937 random(7);
    std::vector<double> latencies;
    int lost = 0;
    for (int i = 0; i < kSamples; ++i) {
        const int p = static_cast<int>(random() % kPorts);
        const int a = 1 + static_cast<int>(random() % kPerPort);
        sim::SimLine& line = *lines[p];
        const bool on = true;
        const std::string topic =
            "vemra/load/COM" + std::to_string(11 + p) + "/" + std::to_string(a) + "/zone/1";
        // On first, then off, which leaves the zone quiet for the next sample that hits it.
        for (const bool alarm : {on, !on}) {
            // The two clocks are read back to back and stand for the same moment, which links line
            // time to steady time. Both are read before the alarm changes, so its reply lies after
            // them.
            const Clock::time_point steadyNow = Clock::now();
            const double lineNow = line.NowMs();
            line.SetAlarm(a, 1, alarm);
            // The wait comes before the search of the log, because by the time the message has
            // arrived the reply that caused it has been sent.
            const auto arrived = sub.WaitFor(topic, alarm, steadyNow);
            const double replyMs = FirstGroupReplyAfter(line, a, lineNow);
            // Counts one change as lost and goes on to the next one, which may be the off half of
            // the same sample.
            if (!arrived || replyMs == 0) {
                lost++;
                continue;
            }
            // With lineNow 5000 and replyMs 5040.5 the reply was complete 40500 microseconds after
            // steadyNow.
            const Clock::time_point reply =
                steadyNow +
                std::chrono::microseconds(static_cast<int64_t>((replyMs - lineNow) * 1000));
            latencies.push_back(
                std::chrono::duration<double, std::milli>(*arrived - reply).count());
        }
    }
    // The rest of the CPU window with the bus polled and nothing else happening.
    std::this_thread::sleep_until(std::max(Clock::now(), wallStart + kCpuWindow));
    // At least ten seconds, and more when the samples took longer, so the share is worked out from
    // the measured time and not from kCpuWindow.
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double cpu = CpuSeconds(gw) - cpuStart;

    // The gateway goes first, while broker and lines still serve it; the folder goes last, when
    // the processes using it have ended.
    End(gw);
    End(broker);
    lines.clear();
    std::filesystem::remove_all(dir);

    // Both the percentile and the maximum, read from the back, need ascending order.
    std::sort(latencies.begin(), latencies.end());
    const double mean = latencies.empty()
                            ? 0
                            : std::accumulate(latencies.begin(), latencies.end(), 0.0) /
                                  static_cast<double>(latencies.size());
    // Nearest rank: with 160 values 0.99 x 160 is 158.4, rounded up to 159, so index 158, the
    // second largest, is taken. A single value gives index 0.
    const double p99 =
        latencies.empty()
            ? 0
            : latencies[std::min(
                  latencies.size() - 1,
                  static_cast<size_t>(std::ceil(0.99 * static_cast<double>(latencies.size()))) -
                      1)];
    std::printf("gateway load: %d detectors on %d ports at 19200 bit/s\n", kPorts * kPerPort,
                kPorts);
    std::printf("  alarm changes timed: %zu (%d not seen)\n", latencies.size(), lost);
    std::printf("  latency reply on the line -> subscriber: mean %.1f ms, p99 %.1f ms, max %.1f ms"
                " (goal p99 < 50 ms)\n",
                mean, p99, latencies.empty() ? 0 : latencies.back());
    // 0.3 s of CPU time over 10 s of wall time shows as 3 %.
    std::printf("  gateway CPU: %.2f %% of one core over %.1f s (goal < 5 %%)\n", 100 * cpu / wall,
                wall);
    return 0;
}
