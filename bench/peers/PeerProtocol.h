// What every compiled peer of the side-by-side exchange benchmark shares: its command line, the
// figures it takes of itself around one exchange, and the line protocol it serves them over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace peers {

// A peer is started as `<program> <device> <bit rate> <reply length> <request hex>...`, answers
// "ready" once its port is open, then reads one request index a line from standard input and
// answers each with "<valid 0|1> <wall ns> <CPU ns> <voluntary> <involuntary> <start ns> <end ns>",
// the cost of that one exchange and when it began and ended on the monotonic clock (the clock of
// std::chrono::steady_clock, so the benchmark can place it against the simulated line's times).
// An empty line or the end of input ends it.

inline std::vector<uint8_t> ParseHex(const char* text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; text[i] != '\0' && text[i + 1] != '\0'; i += 2) {
        const char pair[3] = {text[i], text[i + 1], '\0'};
        bytes.push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
    }
    return bytes;
}

inline std::string ToHex(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// A reply is taken as valid when all its bytes came and the last is the CRC-8/MAXIM of the others,
// as any program on this bus checks before it believes a reply.
inline bool ReplyValid(const uint8_t* reply, size_t got, size_t expected) {
    if (got != expected || expected == 0) return false;
    uint8_t crc = 0;
    for (size_t i = 0; i + 1 < expected; ++i) {
        crc ^= reply[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C)
                            : static_cast<uint8_t>(crc >> 1);
    }
    return crc == reply[expected - 1];
}

struct Cost {
    long long wallNs = 0;
    long long cpuNs = 0;
    long voluntary = 0;    // context switches the process asked for (it waited)
    long involuntary = 0;  // context switches the scheduler forced
    long long startNs = 0; // CLOCK_MONOTONIC
    long long endNs = 0;
};

// Wall time, CPU time of the whole process (every thread) and its context switches over one
// exchange. The clocks are read inside the counters so the wall time holds only the exchange.
class CostMeter {
public:
    void Begin() {
        getrusage(RUSAGE_SELF, &usage_);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_);
        clock_gettime(CLOCK_MONOTONIC, &wall_);
    }
    Cost End() const {
        timespec wall{}, cpu{};
        rusage usage{};
        clock_gettime(CLOCK_MONOTONIC, &wall);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        getrusage(RUSAGE_SELF, &usage);
        Cost cost;
        cost.startNs = Ns(wall_);
        cost.endNs = Ns(wall);
        cost.wallNs = cost.endNs - cost.startNs;
        cost.cpuNs = Ns(cpu) - Ns(cpu_);
        cost.voluntary = usage.ru_nvcsw - usage_.ru_nvcsw;
        cost.involuntary = usage.ru_nivcsw - usage_.ru_nivcsw;
        return cost;
    }

private:
    static long long Ns(const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }
    rusage usage_{};
    timespec cpu_{}, wall_{};
};

// Answers "ready", then serves request indices until the input ends. exchange(i) sends request i
// and returns whether a valid reply came.
template <typename Exchange> int Serve(size_t requestCount, Exchange exchange) {
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    CostMeter meter;
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        char* end = nullptr;
        const long index = std::strtol(line, &end, 10);
        if (end == line) break;
        if (index < 0 || static_cast<size_t>(index) >= requestCount) {
            std::fprintf(stderr, "peer: no request %ld\n", index);
            return 2;
        }
        meter.Begin();
        const bool valid = exchange(static_cast<size_t>(index));
        const Cost cost = meter.End();
        std::printf("%d %lld %lld %ld %ld %lld %lld\n", valid ? 1 : 0, cost.wallNs, cost.cpuNs,
                    cost.voluntary, cost.involuntary, cost.startNs, cost.endNs);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace peers
