// Text files as lists of UTF-8 lines, with the encoding taken from the byte-order mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// How the bytes are decoded:
// - EF BB BF: UTF-8. FF FE 00 00: UTF-32 little endian. 00 00 FE FF: UTF-32 big endian.
//   FF FE: UTF-16 little endian. FE FF: UTF-16 big endian.
// - No mark: every stretch that is valid UTF-8 is taken as UTF-8, and every other byte as
//   Windows-1252 (the usual ANSI code page of the files' authors). A file in that code page has
//   hardly a byte pair that is also valid UTF-8, so it decodes as before, while a UTF-8 file
//   with a few stray bytes keeps all its other characters. All 256 bytes of Windows-1252 are
//   mapped; the five bytes the code page leaves undefined (81, 8D, 8F, 90, 9D) become the C1
//   control characters of the same value, as the system converter of that code page does, so no
//   byte is lost.
// - Malformed input never fails: invalid UTF-8 after a UTF-8 mark, an unpaired UTF-16
//   surrogate, a UTF-32 unit that is no character and an incomplete last unit each become
//   U+FFFD.
// Lines end at CRLF, LF or a lone CR; a last line without terminator counts, a terminator at
// the very end does not add an empty line. NUL characters are kept as they are.
class TStringList {
public:
    // Replaces the list with the lines of the file; false (and an empty list) when the file
    // cannot be read or is larger than maxBytes.
    bool LoadFromFile(const std::string& path, size_t maxBytes = SIZE_MAX);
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
// UTF-16 without a mark to UTF-8 by the rules above, and back. Encoding never fails: the text
// is taken as UTF-8 by the decoding rules without a mark first.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian);
std::string EncodeUtf16(std::string_view text, bool bigEndian);
// The text split into lines by the rules above.
std::vector<std::string> SplitLines(std::string_view text);

// The whole content of a regular file, or nothing when the path cannot be opened, is not a
// regular file, cannot be read or holds more than maxBytes. It never blocks: a FIFO at the path
// is refused. A file over the limit is refused from its size, before anything is read. On a
// refusal errno says why: EISDIR a folder, EINVAL another file that is not regular (a device, a
// FIFO, a socket), EFBIG over the limit, otherwise that of the failed open or read.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxBytes = SIZE_MAX);

} // namespace framework
