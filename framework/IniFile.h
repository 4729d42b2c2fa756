// Settings file in the initialisation-file format: every read reads the file, every write rewrites
// it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace framework {

// A handle on one initialisation file. It holds nothing but the path, so any number of handles
// on the same file always agree, and a change made by a hand edit is seen at the next read.
//
// Format rules:
// - A section header is a line whose first non-blank character is '[' and that has a ']';
//   the name is the text between them with surrounding blanks removed. Lines before the first
//   header belong to no section.
// - A key line is "name=value" inside a section; blanks around the name and the value are
//   ignored. Lines starting with ';' or '#' are comments. Any other line is kept as it is.
// - Section and key names match without regard to ASCII letter case. When a name occurs more
//   than once, the first key of that name within the sections of that name counts.
// - Lines may end in LF or CRLF. A UTF-8 byte-order mark is skipped and kept. A UTF-16 mark
//   (either byte order) makes the whole file UTF-16: it is read as such and written back in the
//   same encoding with its mark, never with UTF-8 lines added to it. A file without a mark in
//   which every other byte is zero and the bytes between are not, all through it, is UTF-16 of
//   that byte order (characters below U+0100 only), and is written back the same way, without a
//   mark.
// - A file larger than kMaxIniFileBytes counts as unreadable: reads give the defaults and writes
//   are refused (EFBIG), so it is never overwritten (and reading it cannot stall the program). A
//   write that would make the file larger than that is refused too.
//
// Integer values: after the surrounding blanks are removed, the value must be an optional '+' or
// '-' followed by decimal digits only, within the range of int. "+5" reads as 5; "0x10", "$10",
// "5abc", "1e3" and "" read as the default. Hexadecimal is not accepted because the program only
// ever writes decimal and a half-parsed value ("0x10" as 0) would silently mean something else.
constexpr size_t kMaxIniFileBytes = 64 * 1024;
// How long a write waits for another program's write to the same file (see WriteInteger).
constexpr std::chrono::milliseconds kIniLockWait{2000};

class TIniFile {
public:
    explicit TIniFile(std::string path);

    const std::string& FileName() const { return path; }

    // True when anything exists at the path, even a file that cannot be read: such a file is
    // somebody's data and must not be taken for a first run and overwritten.
    bool Exists() const;

    // The value of the key, or defaultValue when the file cannot be read, the key is missing,
    // or the value is not a decimal integer within range.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;

    // Sets the key in the file at once. Everything else in the file stays byte for byte; a missing
    // key goes to the end of its section, a missing section to the end of the file. The new
    // content is written to a temporary file in the same folder and renamed over the old one, so
    // the file is never half written; its permission bits are kept. Returns false and leaves
    // the file untouched when it cannot be written: the file or its folder is read-only (has no
    // write permission bit at all, which counts even for the superuser, as the read-only
    // attribute does on other systems), the file exists but cannot be read or is too large, the
    // new content would be too large, or the write fails.
    // Writers in other processes are kept apart by an exclusive lock (flock) on "<file>.lock"
    // beside the file, held from the read to the rename, so that no write undoes another's. A
    // lock not had within kIniLockWait fails the write with EBUSY; after that, writes of this
    // process try the lock without waiting until one gets it.
    // A failed write also goes to the write-failure handler, if one is installed.
    bool WriteInteger(std::string_view section, std::string_view key, int value);

private:
    // 0 when written, else the system's reason (an errno value).
    int Write(std::string_view section, std::string_view key, int value);

    std::string path;
};

// Told of every failed WriteInteger of any handle: the file's path and the reason (an errno
// value: EACCES for a read-only file or folder). Called on the writing thread. nullptr removes it.
using IniWriteFailureHandler = std::function<void(const std::string& path, int error)>;
void SetIniWriteFailureHandler(IniWriteFailureHandler handler);

// Whether a write waits until the new file and its rename are on the disk (on by default). Only
// runs that write thousands of throw-away files a second, such as the fuzzing of this class,
// turn it off; the file is replaced by a rename either way.
void SetIniFileSync(bool on);

// Parses an integer value by the rule above; false when it is not one.
bool ParseIniInteger(std::string_view text, int& value);

} // namespace framework
