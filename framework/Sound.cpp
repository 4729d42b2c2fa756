// A small WAV player on a worker thread; one sound at a time.
#include "framework/Sound.h"

#include "framework/Seam.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace framework {

namespace {

// Plays one WAV file at a time on a worker thread, unless a handler takes the path. Starting a
// sound first stops and joins the previous worker; the new one loads the whole file, lets the
// parser find the samples and writes them to ALSA in short chunks, looking at a shared stop flag
// between them. A mutex serialises starting and stopping, while the worker takes no lock, so
// joining it under that mutex cannot deadlock.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// ALSA prints its errors to stderr by default; this empty handler keeps a missing device silent.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class Player {
public:
    ~Player() { Stop(); }

    void Play(const std::string& path) {
        std::lock_guard lock(mutex_);
        StopLocked();
        // Cleared only after the old worker is joined; any earlier, that worker could miss the
        // stop and play on to its end.
        stop_ = false;
        worker_ = std::thread([this, path] { PlayFile(path); });
    }

    void Stop() {
        std::lock_guard lock(mutex_);
        StopLocked();
    }

private:
    void StopLocked() {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
    }

    void PlayFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return;
        const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        const auto wav = ParseWav(file);
        if (!wav) return;

        snd_lib_error_set_handler(SilentAlsaErrors);
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
        const auto format = wav->bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
        // The last two arguments let ALSA resample when the device lacks this rate and ask for a
        // latency of 200000 microseconds, 0.2 s.
        if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, wav->channels,
                               wav->sampleRate, 1, 200000) < 0) {
            snd_pcm_close(pcm);
            return;
        }
        const std::size_t frameBytes = wav->channels * (wav->bitsPerSample / 8);
        const std::uint8_t* data = file.data() + wav->dataOffset;
        std::size_t frames = wav->dataSize / frameBytes;
        // Small chunks let a new sound or the stop at exit cut this one short quickly.
        const std::size_t chunk = std::max<std::size_t>(1, wav->sampleRate / 20);
        while (frames > 0 && !stop_) {
            // At 44100 Hz a chunk is 2205 frames, a twentieth of a second. ALSA may take fewer
            // than asked, so the loop moves on by the count returned.
            const auto n = snd_pcm_writei(pcm, data, std::min(frames, chunk));
            if (n < 0) {
                // Recovers from an underrun or a suspend, after which the same data is written
                // again; the 1 keeps the recovery silent.
                if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) break;
                continue;
            }
            data += n * frameBytes;
            frames -= n;
        }
        // A stop discards what is still buffered; a normal end waits until it has been played.
        if (stop_)
            snd_pcm_drop(pcm);
        else
            snd_pcm_drain(pcm);
        snd_pcm_close(pcm);
    }

    std::mutex mutex_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
};

Player& ThePlayer() {
    static Player player;
    return player;
}

Seam<std::function<void(const std::string&)>> soundSeam;

} // namespace

std::optional<WavFormat> ParseWav(const std::vector<std::uint8_t>& b) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WavFormat f;
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::uint32_t size = Le32(b, at + 4);
        const std::size_t body = at + 8;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
            if (size < 16 || body + 16 > b.size()) return std::nullopt;
            if (Le16(b, body) != 1) return std::nullopt; // PCM only
            f.channels = Le16(b, body + 2);
            f.sampleRate = static_cast<int>(Le32(b, body + 4));
            f.bitsPerSample = Le16(b, body + 14);
            haveFormat = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (!haveFormat) return std::nullopt;
            // Checked before the division below, as frameBytes would be 0 for zero channels or
            // fewer than eight bits.
            if ((f.channels != 1 && f.channels != 2) ||
                (f.bitsPerSample != 8 && f.bitsPerSample != 16) || f.sampleRate <= 0)
                return std::nullopt;
            const std::size_t frameBytes = f.channels * (f.bitsPerSample / 8);
            const std::size_t present = std::min<std::size_t>(size, b.size() - body);
            f.dataOffset = body;
            // With 1003 bytes present in 16-bit stereo, a frame is 4 bytes, 1003 % 4 is 3, and
            // 1000 bytes remain.
            f.dataSize = present - present % frameBytes;
            return f;
        }
        // Chunks are padded to an even length.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

void SetSoundHandler(std::function<void(const std::string&)> handler) {
    soundSeam.Set(std::move(handler));
}

void PlaySoundAsync(const std::string& path) {
    if (const auto handler = soundSeam.Get()) {
        handler(path);
        return;
    }
    ThePlayer().Play(path);
}

void StopSound() {
    ThePlayer().Stop();
}

} // namespace framework
