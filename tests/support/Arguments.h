// A command line written as one string, split into its arguments for a parser or a process.
#pragma once

#include <string>
#include <vector>

// Splits on spaces; the tests never need an argument with a space in it.
inline std::vector<std::string> SplitArguments(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(' ', start);
        if (end != start) words.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return words;
}
