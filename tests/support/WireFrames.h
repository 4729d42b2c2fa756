// The bytes a simulated line received, cut back into the frames the tool wrote, and sequences of
// them recorded in files that a rework must keep byte for byte.
#pragma once

#include "sim/SimLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Every byte the line received, with the bit rate it came at, cut back into frames: requests a
// detector heard and bytes at a rate nobody listens to alike (the sim logs the latter as garbage,
// in pieces of its own). One line per frame: "<bit rate> <hex bytes>".
inline std::vector<std::string> WireFrames(const sim::SimLine& line) {
    struct Byte {
        uint8_t value;
        int rate;
    };
    std::vector<Byte> bytes;
    for (const sim::SimLogEntry& e : line.Log())
        for (uint8_t b : e.bytes)
            bytes.push_back({b, e.bitRate});
    std::vector<std::string> frames;
    size_t i = 0;
    while (i < bytes.size()) {
        const bool shortFrame =
            i + 1 < bytes.size() && (bytes[i + 1].value == 4 || bytes[i + 1].value == 5);
        const size_t length = shortFrame ? 3 : 8;
        std::string text = std::to_string(bytes[i].rate);
        for (size_t k = i; k < i + length && k < bytes.size(); ++k) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", bytes[k].value);
            text += hex;
            if (bytes[k].rate != bytes[i].rate)
                text += "(at " + std::to_string(bytes[k].rate) + ")";
        }
        frames.push_back(text);
        i += length;
    }
    return frames;
}

// The lines of a recorded sequence, without its '#' comments.
inline std::vector<std::string> ReadRecordedFrames(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string l; std::getline(file, l);)
        if (!l.empty() && l[0] != '#') lines.push_back(l);
    return lines;
}

// Compares frames with the sequence recorded in path. With VEMRA_RECORD_EXCHANGES set the file is
// written instead (comment lines first) and the test is skipped, so a recording never passes for
// a check.
inline void ExpectRecordedFrames(const std::string& path, const std::vector<std::string>& frames,
                                 const std::vector<std::string>& comments) {
    if (std::getenv("VEMRA_RECORD_EXCHANGES") != nullptr) {
        std::ofstream file(path);
        for (const std::string& c : comments)
            file << "# " << c << "\n";
        for (const std::string& f : frames)
            file << f << "\n";
        GTEST_SKIP() << "recorded " << frames.size() << " frames in " << path;
    }
    const std::vector<std::string> expected = ReadRecordedFrames(path);
    ASSERT_FALSE(expected.empty()) << "no recorded sequence in " << path;
    EXPECT_EQ(frames, expected);
}
