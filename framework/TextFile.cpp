// Text files: byte-order marks, UTF-8 / UTF-16 / Windows-1252 decoding and line splitting.
#include "framework/TextFile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace framework {

namespace {

// Turns the bytes of a text file into UTF-8 text and lines, and UTF-8 back into UTF-16. A file is
// read whole under a size limit, its opening mark picks one decoder, and the resulting UTF-8 is
// split at line ends. The decoders build on two helpers, one that writes a code point as UTF-8 and
// one that checks the sequence at a position. Malformed text is replaced rather than reported;
// only reading the file can fail.
constexpr char32_t kReplacement = 0xFFFD;

// Writes a code point in one to four bytes: U+20AC lies below 0x10000, so it becomes E2 82 AC.
// Surrogates and values above U+10FFFF are not checked here; callers replace them first.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at s[i], or 0 with `consumed` set to the length of the
// maximal ill-formed prefix (at least 1), so that each bad stretch gives one U+FFFD.
size_t Utf8SequenceAt(std::string_view s, size_t i, char32_t& cp, size_t& consumed) {
    auto byte = [&](size_t k) { return uint8_t(s[k]); };
    uint8_t b0 = byte(i);
    consumed = 1;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t length;
    uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte sequences start at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;  // no overlong forms
        if (b0 == 0xED) high = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        // cp may be half built when a sequence fails here, so callers may use it only after a
        // non-zero return.
        if (i + k >= s.size()) return 0;
        uint8_t b = byte(i + k);
        uint8_t lo = (k == 1) ? low : 0x80;
        uint8_t hi = (k == 1) ? high : 0xBF;
        if (b < lo || b > hi) return 0;
        cp = (cp << 6) | (b & 0x3F);
        // The bytes accepted so far form one bad stretch: in E2 82 41 the third byte fails with
        // consumed at 2, so one U+FFFD replaces E2 82 and decoding resumes at 41.
        consumed = k + 1;
    }
    return length;
}

std::string DecodeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    char32_t cp;
    size_t consumed;
    for (size_t i = 0; i < s.size();) {
        size_t n = Utf8SequenceAt(s, i, cp, consumed);
        if (n == 0) {
            AppendUtf8(out, kReplacement);
            i += consumed;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Decodes UTF-32; a unit above U+10FFFF, a surrogate and an incomplete last unit give U+FFFD.
std::string DecodeUtf32(std::string_view s, bool bigEndian) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i + 4 <= s.size(); i += 4) {
        uint32_t b[4];
        for (size_t k = 0; k < 4; ++k)
            b[k] = uint8_t(s[i + (bigEndian ? k : 3 - k)]);
        const char32_t c = (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        AppendUtf8(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? kReplacement : c);
    }
    if (s.size() % 4 != 0) AppendUtf8(out, kReplacement);
    return out;
}

} // namespace

std::string DecodeUtf16(std::string_view s, bool bigEndian) {
    std::string out;
    out.reserve(s.size());
    auto unitAt = [&](size_t i) -> char32_t {
        uint8_t a = uint8_t(s[i]), b = uint8_t(s[i + 1]);
        return bigEndian ? char32_t((a << 8) | b) : char32_t((b << 8) | a);
    };
    size_t units = s.size() / 2;
    for (size_t u = 0; u < units; ++u) {
        char32_t c = unitAt(2 * u);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (u + 1 < units) {
                char32_t next = unitAt(2 * (u + 1));
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of
                    // u then passes over the low surrogate just used.
                    AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00));
                    ++u;
                    continue;
                }
            }
            // Only the high surrogate is replaced; the unit after it is decoded on its own in the
            // next round, so a normal character there is kept.
            AppendUtf8(out, kReplacement);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, c);
        }
    }
    if (s.size() % 2 != 0) AppendUtf8(out, kReplacement);
    return out;
}

namespace {

// Windows-1252 bytes 0x80..0x9F; the undefined ones keep their C1 value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
};

void AppendWindows1252(std::string& out, uint8_t b) {
    if (b >= 0x80 && b <= 0x9F)
        AppendUtf8(out, kCp1252High[b - 0x80]);
    else
        AppendUtf8(out, b); // the rest of the code page equals Latin-1
}

// Valid UTF-8 as it is; each byte that starts no valid sequence as Windows-1252.
std::string DecodeUtf8OrWindows1252(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    char32_t cp;
    size_t consumed;
    for (size_t i = 0; i < s.size();) {
        if (size_t n = Utf8SequenceAt(s, i, cp, consumed); n > 0) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            // Takes one byte and ignores consumed, since the bytes after it may start a valid
            // sequence or stand for characters of their own. In E9 20 the E9 becomes U+00E9 and
            // the blank stays.
            AppendWindows1252(out, uint8_t(s[i]));
            ++i;
        }
    }
    return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string DecodeText(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (StartsWith(bytes, "\xEF\xBB\xBF")) return DecodeUtf8(bytes.substr(3));
    // The UTF-32 little-endian mark begins with the UTF-16 one, so it is looked for first.
    if (StartsWith(bytes, "\xFF\xFE\0\0"sv)) return DecodeUtf32(bytes.substr(4), false);
    // The sv suffix keeps the embedded NULs; a plain literal would end at the first one and give
    // an empty prefix, which matches everything.
    if (StartsWith(bytes, "\0\0\xFE\xFF"sv)) return DecodeUtf32(bytes.substr(4), true);
    if (StartsWith(bytes, "\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
    if (StartsWith(bytes, "\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
    return DecodeUtf8OrWindows1252(bytes);
}

std::string EncodeUtf16(std::string_view text, bool bigEndian) {
    // Makes the text valid first, because the loop below steps by the sequence length, which is 0
    // for a bad byte and would never advance.
    const std::string utf8 = DecodeUtf8OrWindows1252(text);
    std::string out;
    out.reserve(utf8.size() * 2);
    auto unit = [&](char16_t u) {
        const char high = char(u >> 8), low = char(u & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    char32_t cp;
    size_t consumed;
    for (size_t i = 0; i < utf8.size();) {
        i += Utf8SequenceAt(utf8, i, cp, consumed); // valid throughout after the decoding above
        if (cp >= 0x10000) {
            // For U+1F600 the difference is 0xF600: its top ten bits give D83D and its low ten
            // DE00.
            unit(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            unit(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            unit(char16_t(cp));
        }
    }
    return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\r' && c != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        // Takes CRLF as one line end; otherwise the LF would add an empty line.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

void TStringList::LoadFromBytes(std::string_view bytes) {
    lines = SplitLines(DecodeText(bytes));
}

std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxBytes) {
    // O_NONBLOCK makes opening a FIFO with no writer return at once, so that the type check below
    // can refuse it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    int error = 0;
    // Asks the open descriptor and not the path, so the answer is about the very file that will be
    // read.
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (uintmax_t(st.st_size) > maxBytes)
        error = EFBIG;
    if (error != 0) {
        ::close(fd);
        // close may change errno, so the reason is put back after it.
        errno = error;
        return std::nullopt;
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // The size may have grown since it was looked at.
        if (size_t(n) > maxBytes - data.size()) {
            ::close(fd);
            errno = EFBIG;
            return std::nullopt;
        }
        // Reached only when the piece fits, so data never outgrows maxBytes and the subtraction
        // above cannot wrap below zero.
        data.append(buffer, size_t(n));
    }
    ::close(fd);
    return data;
}

bool TStringList::LoadFromFile(const std::string& path, size_t maxBytes) {
    // Cleared before reading, so that a failed load leaves an empty list and not the former lines.
    lines.clear();
    std::optional<std::string> data = ReadRegularFile(path, maxBytes);
    if (!data) return false;
    LoadFromBytes(*data);
    return true;
}

} // namespace framework
