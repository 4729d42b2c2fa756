// Backup files (format "vemra-backup"), and the backup and restore commands built on them.
#include "cli/Backup.h"

#include "cli/Commands.h"
#include "cli/Describe.h"
#include "cli/Json.h"
#include "cli/StopSignals.h"
#include "framework/TextFile.h"
#include "link/Frame.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace buslink;

namespace cli {

namespace {
// Written by BackupText and compared exactly by ParseBackup, so a changed string makes every file
// saved before it count as "not a vemra-backup file".
constexpr const char* kFormat = "vemra-backup";
// The error text for EFBIG in ReadBackupFile spells this limit out as 64 KiB, so the two have to
// change together.
constexpr size_t kMaxFileBytes = 64 * 1024;

// The per-zone lists as members of an object: the same in the file and in --json output.
void SetZoneLists(cli::Json& object, const BackupData& data) {
    cli::Json sensitivity = cli::Json::array();
    cli::Json enabled = cli::Json::array();
    for (int z = 0; z < 12; ++z) {
        sensitivity.push_back(data.sensitivity[z]);
        enabled.push_back(data.enabled[z]);
    }
    object["sensitivity"] = sensitivity;
    object["enabled"] = enabled;
}
} // namespace

// Every member written here is demanded again by ParseBackup with its range checked, except
// "model", which may be missing. A change of layout therefore touches both functions, and
// kBackupVersion is what lets an older program refuse the newer file.
std::string BackupText(const BackupData& data) {
    cli::Json root = cli::Json::object();
    root["format"] = kFormat;
    root["version"] = kBackupVersion;
    root["type"] = data.type;
    root["model"] = data.model;
    root["address"] = data.address;
    SetZoneLists(root, data);
    return JsonText(root, true) + "\n";
}

// Checks the members one by one and stops at the first that does not fit, with its reason in
// error. Values go straight into data as they pass, so after a false return data may be partly
// filled and must not be used.
bool ParseBackup(const std::string& text, BackupData& data, std::string& error) {
    std::string why;
    const auto root = ParseJson(text, &why);
    if (!root) {
        error = "not JSON: " + why;
        return false;
    }
    // A member of the file, or null when it is not there (or the file is no object).
    const auto member = [&](const char* name) -> const cli::Json* {
        const auto it = root->find(name);
        return it != root->end() ? &*it : nullptr;
    };
    // Accepts JSON integers only: 3 passes, while 3.0 and "3" are refused like a missing member.
    // The range is checked on the long long before the cast to int, so a large number cannot wrap
    // into the range, and out keeps its old value on failure.
    const auto wholeIn = [&](const char* name, long long low, long long high, int& out) {
        const cli::Json* v = member(name);
        const auto n = v != nullptr && v->is_number_integer() ? std::optional(v->get<long long>())
                                                              : std::nullopt;
        if (!n || *n < low || *n > high) {
            error = std::string("\"") + name + "\" must be a whole number " + std::to_string(low) +
                    ".." + std::to_string(high);
            return false;
        }
        out = static_cast<int>(*n);
        return true;
    };
    // A member with one value per zone; anything else sets the error.
    const auto zoneList = [&](const char* name) -> const cli::Json* {
        const cli::Json* v = member(name);
        if (v == nullptr || !v->is_array() || v->size() != 12) {
            error = std::string("\"") + name + "\" must be a list of 12 values";
            return nullptr;
        }
        return v;
    };
    // The format is looked at before any other member, so that some other JSON file is reported as
    // foreign rather than as a backup with a bad version or type.
    const cli::Json* format = member("format");
    if (format == nullptr || *format != kFormat) {
        error = "not a vemra-backup file";
        return false;
    }
    int version = 0;
    // The upper bound lies far above kBackupVersion on purpose of the next check: a file one
    // version ahead passes here and gets the message about a newer format, while 0 or a negative
    // version is refused as out of range.
    if (!wholeIn("version", 1, 1000000, version)) return false;
    if (version > kBackupVersion) {
        error = "format version " + std::to_string(version) + " is newer than this program's " +
                std::to_string(kBackupVersion);
        return false;
    }
    if (!wholeIn("type", 0, 255, data.type) || !wholeIn("address", 0, 31, data.address))
        return false;
    // The model is descriptive text and may be absent or of another type without failing the file.
    // A restore compares the type number and derives the model names in its messages from that.
    const cli::Json* model = member("model");
    data.model = model != nullptr && model->is_string() ? model->get<std::string>() : "";

    const cli::Json* sensitivity = zoneList("sensitivity");
    if (sensitivity == nullptr) return false;
    for (int z = 0; z < 12; ++z) {
        const cli::Json& n = (*sensitivity)[z];
        // 127 is the largest value seven bits hold. It matches the 0x7F mask in ReadSettings, and
        // it makes the later casts to uint8_t in the restore lossless, so the read-back can be
        // compared number by number.
        if (!n.is_number_integer() || n.get<long long>() < 0 || n.get<long long>() > 127) {
            error = "sensitivity of zone " + std::to_string(z + 1) + " must be 0..127";
            return false;
        }
        data.sensitivity[z] = n.get<int>();
    }
    const cli::Json* enabled = zoneList("enabled");
    if (enabled == nullptr) return false;
    for (int z = 0; z < 12; ++z) {
        const cli::Json& b = (*enabled)[z];
        if (!b.is_boolean()) {
            error = "enabled flag of zone " + std::to_string(z + 1) + " must be true or false";
            return false;
        }
        data.enabled[z] = b.get<bool>();
    }
    return true;
}

bool ReadBackupFile(const std::string& path, BackupData& data, std::string& error) {
    // Never blocks (a FIFO) and never reads without end (/dev/zero): regular files only.
    const std::optional<std::string> text = framework::ReadRegularFile(path, kMaxFileBytes);
    if (!text) {
        // errno is copied at once, because the stat calls and the string building below may
        // overwrite it.
        const int why = errno;
        // The second look with stat serves only to word the message. If it fails, for instance
        // because the path has vanished meanwhile, the EINVAL case falls through to the general
        // "not a regular file" text.
        struct stat st {};
        if (why == EISDIR)
            error = path + " is a folder, not a backup file";
        else if (why == EINVAL && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            error = path + " is a pipe, not a backup file (a backup file is a regular file)";
        else if (why == EINVAL && ::stat(path.c_str(), &st) == 0 &&
                 (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
            error = path + " is a device, not a backup file (a backup file is a regular file)";
        else if (why == EINVAL)
            error = path + " is not a regular file, so not a backup file";
        else if (why == EFBIG)
            error = path + " is larger than 64 KiB: not a backup file";
        else
            error = "cannot read " + path + ": " + std::strerror(why);
        return false;
    }
    // ParseBackup knows nothing of the file, so the path is put in front of its reason here.
    if (!ParseBackup(*text, data, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Writes a temporary file beside the target and renames it over the target. Until the rename
// succeeds an existing backup at path stays as it was, and each failure removes the temporary file
// again.
bool WriteBackupFile(const std::string& path, const BackupData& data, std::string& error) {
    // The same folder keeps the rename within one file system, and the process number keeps two
    // programs saving to the same path apart: process 812 writes "a.json" through "a.json.tmp812".
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << BackupText(data);
        // Without the flush a full disk might show only when the stream is destroyed, after the
        // check below has passed. The enclosing block closes the file before it is renamed.
        out.flush();
        if (!out) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

namespace {

// Reads sensitivities and enable flags; false when any of the four reads fails.
bool ReadSettings(Session& s, int a, BackupData& data) {
    const auto addr = static_cast<uint16_t>(a);
    std::array<uint8_t, 8> buffer;
    // Each read covers four zones: group g and place k give index 4 * g + k, so the third value of
    // the second group (g = 1, k = 2) is index 6, zone 7. The values sit in reply bytes 3 to 6,
    // and bit 7 is masked off.
    for (int g = 0; g < 3; ++g) {
        PauseMs(10);
        const uint8_t sub = GroupSubCommand(kSubSensitivities, g);
        if (WithRetry([&] { return s.device.ReadValues(addr, sub, 0, buffer); }) != 0) return false;
        for (int k = 0; k < 4; ++k)
            data.sensitivity[4 * g + k] = buffer[ReplyByte(3 + k)] & 0x7F;
    }
    PauseMs(10);
    if (WithRetry([&] { return s.device.ReadValues(addr, kSubEnableMask, 0, buffer); }) != 0)
        return false;
    // Reply bytes 5 and 6 are the last two of the four value places, the same places into which
    // the restore writes masks.high and masks.low.
    const ZoneFlags flags = UnpackEnableMasks(buffer[ReplyByte(5)], buffer[ReplyByte(6)]);
    for (int z = 0; z < 12; ++z)
        data.enabled[z] = flags[z];
    return true;
}

// Passes on what Error returns, so a command can report and leave in one return statement.
int FileError(const Session& s, const std::string& message) {
    return s.out.Error(kFileError, "file", message);
}

// The end of a restore cut short by a stop signal: the mode byte without the settings and store
// bits (tried twice, as every write), a message, then the signal's own end.
[[noreturn]] void LeaveAndEnd(Session& s, uint16_t addr, uint8_t modeBits, int signal) {
    std::array<uint8_t, 8> buffer;
    PauseMs(10);
    // modeBits holds at most bits 7 and 6, so this write clears the settings bit and does not ask
    // for a store. The result only chooses the wording, as the program ends either way.
    const bool left = WithRetry([&] {
                          return s.device.WriteValues(addr, kSubMode, 0, modeBits, 0, 0, buffer);
                      }) == 0;
    std::string message =
        std::string("stopped by ") + StopSignalName(signal) + ": logic number " +
        std::to_string(addr) +
        (left ? " left settings mode, nothing stored"
              : " was told to leave settings mode but did not answer (" +
                    std::string(ExchangeFailureText(s.device.LastFailure())) + "); nothing stored");
    cli::Json extra = cli::Json::object();
    extra["address"] = addr;
    extra["signal"] = StopSignalName(signal);
    extra["leftSettingsMode"] = left;
    // 128 plus the signal number is the shell's convention for a program ended by a signal, such
    // as 130 for SIGINT (2) and 143 for SIGTERM (15).
    s.out.Error(128 + signal, "stopped", message, extra);
    // The session has to be closed here, because EndBySignal does not come back and no caller gets
    // another turn.
    s.Close();
    EndBySignal(signal);
}

} // namespace

// Identifies the detector, reads all its settings and only then touches the file, so a detector
// that falls silent halfway leaves an earlier backup at the same path intact. The address and file
// options must be set, as both are dereferenced unchecked.
int CommandBackup(Session& s) {
    if (const int opened = s.Open(s.options.baudCode); opened != kOk) return opened;
    const int a = *s.options.address;
    std::array<uint8_t, 8> buffer;
    if (s.device.Identify(static_cast<uint16_t>(a), buffer) != 0) return s.NoReply(a);
    BackupData data;
    data.type = buffer[ReplyByte(3)];
    data.model = ModelText(s.texts, data.type);
    data.address = a;
    if (!ReadSettings(s, a, data)) return s.NoReply(a);

    std::string error;
    if (!WriteBackupFile(*s.options.file, data, error)) return FileError(s, error);
    s.out.Text("logic number " + std::to_string(a) + ", type " + std::to_string(data.type) + " " +
               data.model + ": saved to " + *s.options.file);
    cli::Json result = DeviceJson(s.texts, a, data.type);
    result["command"] = "backup";
    result["port"] = s.Label();
    result["file"] = *s.options.file;
    SetZoneLists(result, data);
    s.out.Object(result);
    return kOk;
}

namespace {

// The frames of a restore in their order, for the dry run. The mode bytes carry bits 7 and 6 as
// the detector reports them; before asking, the connect's assumption (7 set, 6 clear) stands in.
std::vector<std::vector<uint8_t>> RestoreFrames(int a, const BackupData& data) {
    std::vector<std::vector<uint8_t>> frames;
    const auto addr = static_cast<uint8_t>(a);
    // Takes at most five payload bytes, the size of p; a shorter list is filled up with zeros.
    const auto add = [&](uint8_t command, std::initializer_list<uint8_t> payload) {
        std::array<uint8_t, 5> p = {};
        std::ranges::copy(payload, p.begin());
        std::array<uint8_t, kLongFrameLength> f;
        BuildLongRequest(addr, command, p, f);
        frames.emplace_back(f.begin(), f.end());
    };
    std::array<uint8_t, kShortFrameLength> identify;
    BuildShortRequest(addr, kCommandIdentify, identify);
    frames.emplace_back(identify.begin(), identify.end());
    // The mode is read by a write that has neither the settings nor the store bit; the answer
    // carries the mode byte.
    add(kCommandWrite, {kSubMode, 0, kModeBit7, 0, 0});
    add(kCommandWrite, {kSubMode, 0, kModeBit7 | kModeSettings, 0, 0});
    for (int g = 0; g < 3; ++g) {
        const auto v = [&](int k) { return static_cast<uint8_t>(data.sensitivity[4 * g + k]); };
        add(kCommandWrite, {GroupSubCommand(kSubSensitivities, g), v(0), v(1), v(2), v(3)});
    }
    ZoneFlags flags{};
    for (int z = 0; z < 12; ++z)
        flags[z] = data.enabled[z];
    const EnableMasks masks = PackEnableMasks(flags);
    add(kCommandWrite, {kSubEnableMask, 0, 0, masks.high, masks.low});
    add(kCommandWrite, {kSubMode, 0, kModeBit7 | kModeSettings | kModeStore, 0, 0});
    for (int g = 0; g < 3; ++g)
        add(kCommandRead, {GroupSubCommand(kSubSensitivities, g), 0, 0, 0, 0});
    add(kCommandRead, {kSubEnableMask, 0, 0, 0, 0});
    return frames;
}

// Never opens the session, so it works without a detector. The target is the address option and
// not the address in the file, so a backup of logic number 5 can be shown, and restored, for
// number 9.
int DryRun(Session& s, const BackupData& data) {
    const int a = *s.options.address;
    cli::Json frames = cli::Json::array();
    s.out.Text("restore of " + *s.options.file + " to logic number " + std::to_string(a) +
               " would send (nothing is sent):");
    for (const auto& f : RestoreFrames(a, data)) {
        const std::string hex = Hex(f);
        const std::string meaning = DescribeRequest(f);
        char line[160];
        // 23 columns fit eight two-digit bytes with single spaces between them (8 * 2 + 7). A
        // meaning too long for the buffer is cut in the text line only; the JSON record below
        // keeps it whole.
        std::snprintf(line, sizeof line, "  %-23s  %s", hex.c_str(), meaning.c_str());
        s.out.Text(line);
        cli::Json frame = cli::Json::object();
        frame["bytes"] = hex;
        frame["meaning"] = meaning;
        frames.push_back(frame);
    }
    s.out.Text("(mode bytes with bits 7 and 6 as the detector reports them; shown as 1 and 0)");
    cli::Json result = cli::Json::object();
    result["command"] = "restore";
    result["dryRun"] = true;
    result["file"] = *s.options.file;
    result["address"] = a;
    result["frames"] = frames;
    s.out.Object(result);
    return kOk;
}

} // namespace

// The file is read and checked in full before the port is opened, so a bad file causes no traffic.
// Once writing has begun, a failed exchange is noted and the restore goes on; the read-back at the
// end decides whether it succeeded.
int CommandRestore(Session& s) {
    BackupData data;
    std::string error;
    if (!ReadBackupFile(*s.options.file, data, error)) return FileError(s, error);
    if (s.options.dryRun) return DryRun(s, data);

    if (const int opened = s.Open(s.options.baudCode); opened != kOk) return opened;
    const int a = *s.options.address;
    const auto addr = static_cast<uint16_t>(a);
    std::array<uint8_t, 8> buffer;
    if (s.device.Identify(addr, buffer) != 0) return s.NoReply(a);
    const int type = buffer[ReplyByte(3)];
    // Compared before the first write, so a refused restore has changed nothing on the detector.
    if (type != data.type && !s.options.force)
        return FileError(s, *s.options.file + " was made from type " + std::to_string(data.type) +
                                " (" + ModelText(s.texts, data.type) + "), logic number " +
                                std::to_string(a) + " is type " + std::to_string(type) + " (" +
                                ModelText(s.texts, type) + "); --force restores it anyway");

    std::vector<std::string> notes; // what went wrong on the way, printed before the comparison
    // The connect's mode read gives the bits 7 and 6 the detector wants echoed.
    uint8_t modeBits = kModeBit7;
    // Only bits 7 and 6 of the answer are kept, so a settings bit already set there does not slip
    // into the later mode writes. If the read fails, modeBits keeps the assumption of bit 7 set
    // and bit 6 clear.
    if (WithRetry(
            [&] { return s.device.WriteValues(addr, kSubMode, 0, kModeBit7, 0, 0, buffer); }) == 0)
        modeBits = buffer[ReplyByte(4)] & (kModeBit7 | kModeBit6);
    else
        notes.push_back(std::string("mode read: ") + ExchangeFailureText(s.device.LastFailure()));

    // Sends the wanted bits together with the echoed modeBits and returns the mode byte of the
    // answer, or -1 after noting the failure. A byte is never negative, so callers test for >= 0.
    const auto mode = [&](uint8_t bits, const char* what) {
        PauseMs(10);
        const int r = WithRetry([&] {
            return s.device.WriteValues(addr, kSubMode, 0, static_cast<uint8_t>(modeBits | bits), 0,
                                        0, buffer);
        });
        if (r != 0)
            notes.push_back(std::string(what) + ": " + ExchangeFailureText(s.device.LastFailure()));
        return r == 0 ? buffer[ReplyByte(4)] : -1;
    };
    // From the enter on, a stop signal takes the detector out of settings mode without the store
    // bit, after the exchange on the wire: nothing half-restored is stored.
    const auto stopPoint = [&] {
        if (const int signal = StopSignal(); signal != 0) LeaveAndEnd(s, addr, modeBits, signal);
    };
    // Switched on before the enter is sent, so that a signal arriving during that exchange is
    // still met by the stopPoint after it.
    SetLeaveOnStop(true);
    const int entered = mode(kModeSettings, "settings mode");
    // A missing answer (-1) was already noted by mode; this covers an answer that came without the
    // settings bit.
    if (entered >= 0 && !(entered & kModeSettings))
        notes.push_back("the detector did not confirm settings mode");
    stopPoint();

    // A group that fails does not stop the others. For g = 1 the note names zones 5-8.
    for (int g = 0; g < 3; ++g) {
        PauseMs(10);
        const auto v = [&](int k) { return static_cast<uint8_t>(data.sensitivity[4 * g + k]); };
        const uint8_t sub = GroupSubCommand(kSubSensitivities, g);
        if (WithRetry([&] {
                return s.device.WriteValues(addr, sub, v(0), v(1), v(2), v(3), buffer);
            }) != 0)
            notes.push_back("sensitivities of zones " + std::to_string(4 * g + 1) + "-" +
                            std::to_string(4 * g + 4) + ": " +
                            ExchangeFailureText(s.device.LastFailure()));
        stopPoint();
    }
    ZoneFlags flags{};
    for (int z = 0; z < 12; ++z)
        flags[z] = data.enabled[z];
    const EnableMasks masks = PackEnableMasks(flags);
    PauseMs(10);
    if (WithRetry([&] {
            return s.device.WriteValues(addr, kSubEnableMask, 0, 0, masks.high, masks.low, buffer);
        }) != 0)
        notes.push_back(std::string("enable flags: ") +
                        ExchangeFailureText(s.device.LastFailure()));
    stopPoint();
    // The settings bit stays set beside the store bit, as in the dry run's frame. This comes after
    // the last stopPoint, so an interrupted restore never gets as far as the store.
    const int stored = mode(kModeSettings | kModeStore, "store");
    // A stored restore is whole; a signal during the store ends the program after it.
    SetLeaveOnStop(false);
    if (const int signal = StopSignal(); signal != 0) EndBySignal(signal);

    BackupData now;
    // Reads into a fresh BackupData, so the comparison sees what the detector answers and not what
    // was sent.
    const bool readBack = ReadSettings(s, a, now);
    if (!readBack)
        notes.push_back(std::string("read-back: ") + ExchangeFailureText(s.device.LastFailure()));

    cli::Json differences = cli::Json::array();
    std::vector<std::string> lines;
    // One value of a zone the detector holds otherwise than the file: a line and a JSON record.
    const auto differ = [&](int z, const char* field, const std::string& fileText,
                            const std::string& detectorText, cli::Json file, cli::Json detector) {
        lines.push_back("zone " + std::to_string(z + 1) + " " + field + ": file " + fileText +
                        ", detector " + detectorText);
        cli::Json d = cli::Json::object();
        d["zone"] = z + 1;
        d["field"] = field;
        d["file"] = std::move(file);
        d["detector"] = std::move(detector);
        differences.push_back(d);
    };
    const auto yesNo = [](bool b) { return std::string(b ? "yes" : "no"); };
    // After a failed read-back now may be only partly filled, so nothing is compared and the list
    // of differences stays empty.
    for (int z = 0; readBack && z < 12; ++z) {
        if (now.sensitivity[z] != data.sensitivity[z])
            differ(z, "sensitivity", std::to_string(data.sensitivity[z]),
                   std::to_string(now.sensitivity[z]), data.sensitivity[z], now.sensitivity[z]);
        if (now.enabled[z] != data.enabled[z])
            differ(z, "enabled", yesNo(data.enabled[z]), yesNo(now.enabled[z]), data.enabled[z],
                   now.enabled[z]);
    }

    // An empty list alone is not enough, since it is also empty when the read-back failed. Notes
    // do not count against the result: a write whose answer was lost but which took effect still
    // ends with matching values and only a warning.
    const bool holds = readBack && lines.empty();
    for (const std::string& n : notes)
        s.out.Text("warning: " + n);
    for (const std::string& l : lines)
        s.out.Text(l);
    s.out.Text(holds ? "logic number " + std::to_string(a) + " holds " + *s.options.file
                     : "logic number " + std::to_string(a) + " does not hold " + *s.options.file +
                           (readBack ? "" : " (it could not be read back)"));

    cli::Json result = cli::Json::object();
    result["command"] = "restore";
    result["port"] = s.Label();
    result["address"] = a;
    result["file"] = *s.options.file;
    result["dryRun"] = false;
    result["type"] = type;
    result["settingsMode"] = entered >= 0 && (entered & kModeSettings) != 0;
    // Tells only that the store write was answered; the byte in the answer is not examined.
    result["stored"] = stored >= 0;
    result["readBack"] = readBack;
    cli::Json warnings = cli::Json::array();
    for (const std::string& n : notes)
        warnings.push_back(n);
    result["warnings"] = warnings;
    result["differences"] = differences;
    result["holds"] = holds;
    s.out.Object(result);
    // kNoReply also stands for a detector that answered but holds other values; "readBack" and
    // "differences" in the JSON result tell the two cases apart.
    return holds ? kOk : kNoReply;
}

} // namespace cli
