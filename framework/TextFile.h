// Text files as lists of UTF-8 lines, with the encoding taken from the byte-order mark.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the bytes are decoded:
// - EF BB BF: UTF-8. FF FE: UTF-16 little endian. FE FF: UTF-16 big endian.
// - No mark: UTF-8 when the whole text is valid UTF-8, else Windows-1252 (the usual ANSI code
//   page of the files' authors). All 256 bytes of Windows-1252 are mapped; the five bytes the code
//   page leaves undefined (81, 8D, 8F, 90, 9D) become the C1 control characters of the same
//   value, as the system converter of that code page does, so no byte is lost.
// - Malformed input never fails: invalid UTF-8 after a UTF-8 mark, an unpaired UTF-16
//   surrogate and an odd last byte of UTF-16 each become U+FFFD.
// Lines end at CRLF, LF or a lone CR; a last line without terminator counts, a terminator at
// the very end does not add an empty line. NUL characters are kept as they are.
class TStringList {
public:
    // Replaces the list with the lines of the file; false (and an empty list) when the file
    // cannot be read.
    bool LoadFromFile(const std::string& path);
    // Replaces the list with the lines of the bytes.
    void LoadFromBytes(std::string_view bytes);

    int Count() const { return int(lines.size()); }
    const std::string& operator[](int index) const { return lines[size_t(index)]; }
    const std::vector<std::string>& Lines() const { return lines; }
    void Clear() { lines.clear(); }

private:
    std::vector<std::string> lines;
};

// The whole text of the bytes as UTF-8, decoded by the rules above.
std::string DecodeText(std::string_view bytes);
// The text split into lines by the rules above.
std::vector<std::string> SplitLines(std::string_view text);

// The whole content of a regular file, or nothing when the path cannot be opened, is not a
// regular file or cannot be read. It never blocks: a FIFO at the path is refused.
std::optional<std::string> ReadRegularFile(const std::string& path);
