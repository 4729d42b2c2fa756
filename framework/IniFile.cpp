// Settings file: parsing, lookup and the atomic rewrite of initialisation files.
#include "framework/IniFile.h"

#include "framework/Seam.h"
#include "framework/TextFile.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace framework {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// How the file's bytes are written; the lines are kept in UTF-8 whatever the file uses.
enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Utf16LeBare, Utf16BeBare };

// One line of the file with its own terminator, so unchanged lines are written back exactly.
struct Line {
    std::string text;       // without terminator
    std::string terminator; // "\n", "\r\n" or "" for a last line without one
};

struct Document {
    Encoding encoding = Encoding::Utf8;
    std::vector<Line> lines;
    std::string newline = "\n"; // for lines we add: the file's own style
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
    std::string_view t = Trim(line);
    return !t.empty() && (t.front() == ';' || t.front() == '#');
}

// Key name of a key line, or nothing for headers, comments and other lines.
std::optional<std::string_view> KeyName(std::string_view line) {
    if (IsComment(line) || SectionName(line)) return std::nullopt;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(0, eq));
}

// UTF-16 without a mark, as some editors save it: every other byte is zero and the ones between
// are not, all through the file, in one byte order (characters below U+0100, which is what a
// settings file holds). All through it, so that a file of bytes this program has added a line to
// is never taken for one: the line it adds has no zero bytes. An ASCII or UTF-8 text has no zero
// bytes at all.
std::optional<bool> BareUtf16BigEndian(std::string_view bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::nullopt;
    for (const bool bigEndian : {false, true}) {
        bool characters = true;
        for (size_t at = 0; at < bytes.size() && characters; at += 2) {
            const char high = bigEndian ? bytes[at] : bytes[at + 1];
            const char low = bigEndian ? bytes[at + 1] : bytes[at];
            characters = high == '\0' && low != '\0';
        }
        if (characters) return bigEndian;
    }
    return std::nullopt;
}

Document Parse(std::string_view bytes) {
    Document doc;
    std::string decoded;
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        doc.encoding = Encoding::Utf8Bom;
        bytes.remove_prefix(kUtf8Bom.size());
    } else if (bytes.substr(0, 2) == kUtf16LeBom || bytes.substr(0, 2) == kUtf16BeBom) {
        const bool bigEndian = bytes.substr(0, 2) == kUtf16BeBom;
        doc.encoding = bigEndian ? Encoding::Utf16Be : Encoding::Utf16Le;
        decoded = DecodeUtf16(bytes.substr(2), bigEndian);
        bytes = decoded;
    } else if (const std::optional<bool> bigEndian = BareUtf16BigEndian(bytes)) {
        doc.encoding = *bigEndian ? Encoding::Utf16BeBare : Encoding::Utf16LeBare;
        decoded = DecodeUtf16(bytes, *bigEndian);
        bytes = decoded;
    }
    bool newlineKnown = false;
    while (!bytes.empty()) {
        size_t lf = bytes.find('\n');
        Line line;
        if (lf == std::string_view::npos) {
            line.text = std::string(bytes);
            bytes = {};
        } else {
            size_t end = lf;
            if (end > 0 && bytes[end - 1] == '\r') --end;
            line.text = std::string(bytes.substr(0, end));
            line.terminator = std::string(bytes.substr(end, lf + 1 - end));
            bytes.remove_prefix(lf + 1);
            if (!newlineKnown) {
                doc.newline = line.terminator;
                newlineKnown = true;
            }
        }
        doc.lines.push_back(std::move(line));
    }
    return doc;
}

std::string Serialise(const Document& doc) {
    std::string text;
    for (const Line& l : doc.lines) {
        text += l.text;
        text += l.terminator;
    }
    switch (doc.encoding) {
    case Encoding::Utf8Bom:
        return std::string(kUtf8Bom) + text;
    case Encoding::Utf16Le:
        return std::string(kUtf16LeBom) + EncodeUtf16(text, false);
    case Encoding::Utf16Be:
        return std::string(kUtf16BeBom) + EncodeUtf16(text, true);
    case Encoding::Utf16LeBare:
        return EncodeUtf16(text, false);
    case Encoding::Utf16BeBare:
        return EncodeUtf16(text, true);
    default:
        return text;
    }
}

// Where a key is, or where it would go.
struct Place {
    bool keyFound = false;
    size_t keyLine = 0;
    bool sectionFound = false;
    size_t insertAt = 0; // after the last non-blank line of the first matching section
};

Place Locate(const Document& doc, std::string_view section, std::string_view key) {
    Place place;
    bool inSection = false;
    bool inFirstSection = false;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const std::string& text = doc.lines[i].text;
        if (auto name = SectionName(text)) {
            bool match = SameName(*name, section);
            inFirstSection = match && !place.sectionFound;
            inSection = match;
            if (match && !place.sectionFound) {
                place.sectionFound = true;
                place.insertAt = i + 1;
            }
            continue;
        }
        if (!inSection) continue;
        if (inFirstSection && !Trim(text).empty()) place.insertAt = i + 1;
        auto name = KeyName(text);
        if (name && SameName(*name, key)) {
            place.keyFound = true;
            place.keyLine = i;
            return place;
        }
    }
    return place;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(size_t(n));
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Writable by us and not marked read-only by its permission bits.
bool Writable(const std::string& path, const struct stat& st) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::atomic<bool> syncWrites{true};

// Replaces target with data by way of a temporary file in the same folder. 0, or the errno of
// the step that failed.
int ReplaceFile(const std::string& target, std::string_view data, const struct stat* old) {
    static std::atomic<unsigned> counter{0};
    std::string folder = FolderOf(target);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1));
        // 0666 lets the umask decide for a new file, as for any file the user creates.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    bool ok = true;
    if (old) {
        // Ownership can only be kept by a privileged process; the permission bits always.
        (void)!::fchown(fd, old->st_uid, old->st_gid);
        ok = ::fchmod(fd, old->st_mode & 07777) == 0;
    }
    ok = ok && WriteAll(fd, data) && (!syncWrites.load() || ::fsync(fd) == 0);
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        const int error = errno != 0 ? errno : EIO;
        ::unlink(temp.c_str());
        return error;
    }
    if (!syncWrites.load()) return 0;
    // Make the rename itself durable.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return 0;
}

// Read-modify-write must not interleave between two handles of this process.
std::mutex writeMutex;

// ...nor between two processes: each holds an exclusive lock on a file beside the settings file
// for its whole read-modify-write. The lock file stays, so that every writer locks the same one.
class WriteLock {
public:
    // The lock, or Error() telling why not. Guarded by writeMutex.
    explicit WriteLock(const std::string& target) {
        fd = ::open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = errno;
            return;
        }
        // After a lock that could not be had, the next writes do not wait again for as long
        // while the holder is still stuck; the failure was reported already.
        const auto wait = lastTimedOut ? std::chrono::milliseconds(0) : kIniLockWait;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= deadline) {
                error = errno == EWOULDBLOCK ? EBUSY : errno;
                lastTimedOut = error == EBUSY;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        lastTimedOut = false;
    }
    ~WriteLock() {
        if (fd >= 0) ::close(fd); // closing releases the lock
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    int Error() const { return error; }

private:
    static inline bool lastTimedOut = false;
    int fd = -1;
    int error = 0;
};

} // namespace

void SetIniFileSync(bool on) {
    syncWrites.store(on);
}

bool ParseIniInteger(std::string_view text, int& value) {
    text = Trim(text);
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty()) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    // from_chars takes a minus but not a plus.
    std::string_view number = text.front() == '+' ? digits : text;
    int parsed = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), parsed);
    if (ec != std::errc() || end != number.data() + number.size()) return false;
    value = parsed;
    return true;
}

TIniFile::TIniFile(std::string path) : path(std::move(path)) {}

bool TIniFile::Exists() const {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    std::optional<std::string> bytes = ReadRegularFile(path, kMaxIniFileBytes);
    if (!bytes) return defaultValue;
    Document doc = Parse(*bytes);
    Place place = Locate(doc, section, key);
    if (!place.keyFound) return defaultValue;
    const std::string& text = doc.lines[place.keyLine].text;
    int value = 0;
    if (!ParseIniInteger(std::string_view(text).substr(text.find('=') + 1), value))
        return defaultValue;
    return value;
}

int TIniFile::Write(std::string_view section, std::string_view key, int value) {
    std::lock_guard<std::mutex> lock(writeMutex);

    // Write through a symbolic link to the file it names, as a plain write would.
    std::string target = path;
    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        } else {
            return errno;
        }
        if (!Writable(target, st)) return EACCES;
    } else {
        struct stat lst;
        if (::lstat(path.c_str(), &lst) == 0)
            return ENOENT; // a dangling link: where it points is not ours to create
    }
    struct stat folderStat;
    std::string folder = FolderOf(target);
    if (::stat(folder.c_str(), &folderStat) != 0) return errno;
    if (!Writable(folder, folderStat)) return EACCES;

    const WriteLock locked(target);
    if (locked.Error() != 0) return locked.Error();
    // Another program may have created or replaced the file while this one waited.
    exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    Document doc;
    if (exists) {
        // A file over the size limit counts as unreadable (EFBIG), so it is never overwritten.
        std::optional<std::string> bytes = ReadRegularFile(target, kMaxIniFileBytes);
        if (!bytes) return errno != 0 ? errno : EIO; // what we cannot read we cannot keep
        doc = Parse(*bytes);
    }

    const std::string valueText = std::to_string(value);
    Place place = Locate(doc, section, key);
    if (place.keyFound) {
        std::string& text = doc.lines[place.keyLine].text;
        // Keep the key's spelling and the spacing after '='; only the value changes.
        size_t from = text.find('=') + 1;
        while (from < text.size() && IsBlank(text[from]))
            ++from;
        text = text.substr(0, from) + valueText;
    } else {
        std::vector<Line> added;
        size_t at = place.insertAt;
        if (!place.sectionFound) {
            at = doc.lines.size();
            added.push_back({"[" + std::string(section) + "]", doc.newline});
        }
        added.push_back({std::string(key) + "=" + valueText, doc.newline});
        if (at > 0 && doc.lines[at - 1].terminator.empty())
            doc.lines[at - 1].terminator = doc.newline;
        doc.lines.insert(doc.lines.begin() + ptrdiff_t(at), added.begin(), added.end());
    }
    const std::string content = Serialise(doc);
    // A file the next read would refuse is not written.
    if (content.size() > kMaxIniFileBytes) return EFBIG;
    return ReplaceFile(target, content, exists ? &st : nullptr);
}

namespace {
Seam<IniWriteFailureHandler> failureSeam;
} // namespace

void SetIniWriteFailureHandler(IniWriteFailureHandler handler) {
    failureSeam.Set(std::move(handler));
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    const int error = Write(section, key, value);
    if (error == 0) return true;
    if (const auto handler = failureSeam.Get()) handler(path, error);
    return false;
}

} // namespace framework
