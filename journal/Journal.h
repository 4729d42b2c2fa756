// The journal: one SQLite file of events, written by its own thread, read by anyone.
#pragma once

#include "journal/Event.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

// How much the file may hold; the writer prunes the oldest events beyond either bound.
struct Retention {
    int days = 365;
    int megabytes = 200;
};

struct OpenOptions {
    Retention retention;
    // How long a write waits for another process (the window, the companion, the gateway) that
    // holds the file's lock.
    int busyTimeoutMs = 5000;
    // Check every page on open (PRAGMA quick_check) to find a damaged file early.
    bool checkOnOpen = true;
};

// What went wrong with the file. Each kind is reported once per Journal.
enum class ProblemKind {
    CannotOpen,   // no file could be opened or created there (missing or read-only folder)
    ReadOnly,     // the file opened but cannot be written
    Corrupt,      // the file was damaged: moved aside (movedTo) and a fresh one started
    WriteFailed,  // a write failed (full disk, I/O error); the events of that commit are lost
    NewerVersion, // written by a newer version of the tool; left alone, not written
};

struct Problem {
    ProblemKind kind = ProblemKind::CannotOpen;
    std::string path;
    int sqliteCode = 0;
    std::string message;
    std::string movedTo; // Corrupt: where the damaged file now is
};

// Names an alarm whose start was recorded, so its end and levels reach the same alarm before the
// database has given it an id. 0 names nothing (the journal was closed).
struct AlarmRef {
    uint64_t token = 0;
    explicit operator bool() const { return token != 0; }
};

// Thread-safe. Writes are queued and committed by the journal's own thread, each as soon as it is
// queued (well within 100 ms when no other process holds the lock), so a caller on a time-critical
// path only takes a mutex. Reads run on the caller's thread on a connection of their own.
// Nothing here throws: failures become a Problem, reported once through the handler.
class Journal {
public:
    Journal();
    ~Journal(); // commits what is queued, then closes
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Called with each problem once, on the thread that met it (the caller of Open, or the
    // writer thread). Set it before Open to hear about the open.
    void SetProblemHandler(std::function<void(const Problem&)> handler);

    // Called on the writer thread after each commit with the highest id written so far, for a
    // reader in the same process that follows new events (another process polls Query).
    void SetCommitHandler(std::function<void(int64_t lastId)> handler);

    // Opens or creates the file (and its folder) and starts the writer. False when it cannot be
    // written; the journal then drops writes, and still reads when the file could be opened.
    bool Open(const std::filesystem::path& file, const OpenOptions& options = {});
    // Commits what is queued and closes the file.
    void Close();
    bool IsOpen() const;     // the file is open for reading
    bool IsWritable() const; // writes reach the file
    std::filesystem::path Path() const;
    // Problems met so far, in order.
    std::vector<Problem> Problems() const;

    // Queues an event (its id is ignored); nothing happens when the journal is not writable.
    void Record(const Event& event);
    // Queues an alarm's start: event.alarm must be set (endMs is ignored).
    AlarmRef RecordAlarmStart(const Event& event);
    // Adds the end and the peak to the alarm of ref.
    void RecordAlarmEnd(AlarmRef ref, int64_t endMs, int peak);
    // Adds level samples to the alarm of ref (samples of the same time replace earlier ones).
    void AddAlarmLevels(AlarmRef ref, std::vector<LevelSample> samples);
    // Waits until everything queued before the call is committed (or failed).
    void Flush();

    // Prunes by the retention now and waits for it (the writer also prunes on its own).
    void SetRetention(const Retention& retention);
    void PruneNow();

    // Events matching the filter; empty when the journal is not open.
    std::vector<Event> Query(const Filter& filter) const;
    int64_t Count(const Filter& filter) const;
    // The levels stored with an alarm event, in time order.
    std::vector<LevelSample> AlarmLevels(int64_t eventId) const;
    // The highest event id, 0 when there is none.
    int64_t LastId() const;

    // A small key/value store in the same file, for a reader's cursor (the gateway keeps the id
    // of the last event it published here). Written at once on the caller's thread.
    std::optional<std::string> Value(std::string_view key) const;
    bool SetValue(std::string_view key, std::string_view value);
    // The value of key as an event id; 0 when unset.
    int64_t Cursor(std::string_view name) const;
    bool SetCursor(std::string_view name, int64_t id);

    // Size of the file with its -wal and -shm files, in bytes.
    int64_t SizeOnDisk() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// Where the journal lives: beside options.ini when that is in the current directory (the
// portable case), else $XDG_DATA_HOME/vemra/journal.sqlite, with ~/.local/share when it is unset.
// portable and settingsFolder are what the window's start-up found (core::LocateFiles).
std::filesystem::path DefaultPath(bool portable, const std::filesystem::path& settingsFolder);

} // namespace journal
