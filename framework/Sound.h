// Plays a WAV file once in the background, over ALSA's default device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace framework {

// Starts playing the file and returns at once; a sound still playing is stopped first. Any
// failure (missing file, unsupported format, no sound device) is silent.
void PlaySoundAsync(const std::string& path);

// Stops a sound that is playing and waits for the player to end (called at program stop).
void StopSound();

// Test seam: with a handler installed, PlaySoundAsync hands it the path instead of playing.
void SetSoundHandler(std::function<void(const std::string& path)> handler);

// The playable part of a RIFF/WAVE file: PCM, 8 or 16 bits, one or two channels.
struct WavFormat {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::size_t dataOffset = 0;
    std::size_t dataSize = 0; // cut to the bytes present and to whole frames
};
std::optional<WavFormat> ParseWav(const std::vector<std::uint8_t>& file);

} // namespace framework
