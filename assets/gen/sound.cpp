// Synthesises the alarm sound: a two-tone warble, 16-bit PCM mono, written as a RIFF/WAVE file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

constexpr int sampleRate = 22050;
constexpr double toneSeconds = 0.15; // eight alternating tones make 1.2 s
constexpr int toneCount = 8;
constexpr double highHz = 1046.5; // C6 and G5: a fifth apart, shrill but not harsh
constexpr double lowHz = 784.0;
constexpr double fadeSeconds = 0.006; // long enough to hide the cut between tones
constexpr double peak = 0.55;         // of full scale; leaves headroom for the harmonics

// A few odd harmonics give the tone the edge of a buzzer without the aliasing of a true square
// wave.
double voice(double hz, double t) {
    const double w = 2.0 * std::numbers::pi * hz * t;
    return std::sin(w) + std::sin(3.0 * w) / 5.0 + std::sin(5.0 * w) / 12.0;
}

double envelope(int i, int length) {
    const int fade = static_cast<int>(fadeSeconds * sampleRate);
    const int fromEdge = std::min(i, length - 1 - i);
    if (fromEdge >= fade) return 1.0;
    const double x = static_cast<double>(fromEdge) / fade;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * x); // raised cosine: no corner in the slope
}

std::vector<int16_t> synthesise() {
    const int toneLength = static_cast<int>(toneSeconds * sampleRate);
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(toneLength) * toneCount);
    const double norm = 1.0 + 1.0 / 5.0 + 1.0 / 12.0;
    for (int tone = 0; tone < toneCount; ++tone) {
        const double hz = tone % 2 == 0 ? highHz : lowHz;
        for (int i = 0; i < toneLength; ++i) {
            const double t = static_cast<double>(i) / sampleRate;
            const double v = peak * envelope(i, toneLength) * voice(hz, t) / norm;
            samples.push_back(static_cast<int16_t>(std::lround(v * 32767.0)));
        }
    }
    return samples;
}

void put16(std::ostream& out, uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(b, 2);
}

void put32(std::ostream& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.put(static_cast<char>((v >> shift) & 0xFF));
}

bool writeWave(const char* path, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const uint16_t channels = 1;
    const uint16_t bits = 16;
    const uint16_t blockAlign = channels * bits / 8;
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size()) * blockAlign;
    out.write("RIFF", 4);
    put32(out, 36 + dataBytes);
    out.write("WAVE", 4);
    out.write("fmt ", 4);
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, channels);
    put32(out, sampleRate);
    put32(out, sampleRate * blockAlign);
    put16(out, blockAlign);
    put16(out, bits);
    out.write("data", 4);
    put32(out, dataBytes);
    for (int16_t s : samples)
        put16(out, static_cast<uint16_t>(s));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.wav>\n", argv[0]);
        return 2;
    }
    if (!writeWave(argv[1], synthesise())) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
