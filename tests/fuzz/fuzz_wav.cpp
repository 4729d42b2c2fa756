// Fuzz target: arbitrary bytes as the alarm sound. What the WAV reader accepts lies inside the
// file and is whole frames of a format it can play.
#include "FuzzCheck.h"

#include "framework/Sound.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    const std::optional<framework::WavFormat> format = framework::ParseWav(file);
    if (!format) return 0;
    Check(format->channels == 1 || format->channels == 2);
    Check(format->bitsPerSample == 8 || format->bitsPerSample == 16);
    Check(format->sampleRate > 0);
    Check(format->dataOffset <= size && format->dataSize <= size - format->dataOffset);
    const size_t frame = size_t(format->channels) * size_t(format->bitsPerSample / 8);
    Check(format->dataSize % frame == 0);
    return 0;
}
