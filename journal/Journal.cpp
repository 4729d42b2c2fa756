// The journal's file, its writer thread, pruning and queries.
#include "journal/Journal.h"

#include "journal/Database.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

namespace journal {

namespace fs = std::filesystem;

namespace {

// The public Record methods turn each call into one of these operations and queue it, and the
// writer thread applies them in queue order. The event is held by value because the caller's copy
// may be gone by then.
struct InsertOp {
    Event event;
    uint64_t token = 0; // an alarm's start when non-zero
};
// Names the alarm by token because its row id does not exist until the writer has inserted the
// start.
struct AlarmEndOp {
    uint64_t token;
    int64_t endMs;
    int peak;
};
struct LevelsOp {
    uint64_t token;
    std::vector<LevelSample> samples;
};
// Carries no data: WriterLoop looks for its type and ApplyOne passes over it. Queuing it gives
// PruneNow a number to wait for.
struct PruneOp {};
using Op = std::variant<InsertOp, AlarmEndOp, LevelsOp, PruneOp>;

// How often the writer prunes on its own, and after how many new events it checks the size.
constexpr auto kPruneEvery = std::chrono::minutes(10);
constexpr int kSizeCheckEvery = 2000;
constexpr int64_t kDayMs = 86'400'000;
// The writer forgets an alarm's row id after this many newer alarms.
constexpr size_t kRememberedAlarms = 4096;

// Extended codes keep the primary code in the low byte, so SQLITE_CORRUPT_VTAB (267) masks to 11,
// SQLITE_CORRUPT.
bool IsCorruption(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool IsNotWritable(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM ||
           primary == SQLITE_AUTH;
}

// A file that is missing or cannot be read counts as 0, which is the normal case for -wal and -shm
// after a clean close.
int64_t FileSize(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<int64_t>(size);
}

fs::path WithSuffix(const fs::path& file, std::string_view suffix) {
    return fs::path(file.string() + std::string(suffix));
}

// "journal.sqlite" becomes "journal.sqlite.corrupt-20270103T041239Z" (with -wal and -shm beside
// it), a name no later damage overwrites.
std::string MoveAside(const fs::path& file) {
    std::string stamp = UtcText(NowMs());
    // Drops the dashes and colons, since a colon is not allowed in Windows file names; the next
    // line cuts the milliseconds off.
    stamp.erase(
        std::remove_if(stamp.begin(), stamp.end(), [](char c) { return c == '-' || c == ':'; }),
        stamp.end());
    stamp = stamp.substr(0, stamp.find('.')) + "Z";
    fs::path target = WithSuffix(file, ".corrupt-" + stamp);
    // Two damaged files within the same second would get the same name, so the second one ends in
    // "-2".
    for (int n = 2; fs::exists(target); ++n)
        target = WithSuffix(file, ".corrupt-" + stamp + "-" + std::to_string(n));
    std::error_code ec;
    fs::rename(file, target, ec);
    // An empty result tells Open that the damaged file is still in place and that no fresh one may
    // be created over it.
    if (ec) return {};
    // The side files must go along: a -wal left behind would lie beside the new database of the
    // old name, and the moved file would lack its last commits.
    for (std::string_view side : {"-wal", "-shm"}) {
        const fs::path from = WithSuffix(file, side);
        if (fs::exists(from, ec)) fs::rename(from, WithSuffix(target, side), ec);
    }
    return target.string();
}

// One byte per zone in zone order, 12 bytes in all; AlarmLevels copies them back the same way.
std::string PackLevels(const std::array<uint8_t, kZones>& level) {
    return std::string(reinterpret_cast<const char*>(level.data()), level.size());
}

} // namespace

// mu guards the queue, the flags and the problem list, and readMu guards readDb. The writer's
// fields have no lock: Open and Close touch them only while the thread is not running. SetValue
// takes mu while it holds readMu, so code that needs both must lock readMu first or risk a
// deadlock.
struct Journal::State {
    // Queue, progress and problems.
    mutable std::mutex mu;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<std::pair<uint64_t, Op>> queue;
    // The numbers of the last operation queued and the last one dealt with. They are not reset on
    // reopening, so a number handed out earlier still compares correctly.
    uint64_t queuedSeq = 0;
    uint64_t doneSeq = 0;
    bool stop = false;
    bool open = false;
    bool writable = false;
    fs::path path;
    OpenOptions options;
    std::vector<Problem> problems;
    std::set<ProblemKind> reported;
    std::function<void(const Problem&)> handler;
    std::function<void(int64_t)> onCommit;
    // Keeps counting across Close and Open, so an alarm reference from before a reopening cannot
    // match a newer alarm. The first token is 1, because 0 means no alarm start.
    uint64_t nextToken = 0;

    // The writer thread's own.
    std::thread writer;
    Database writeDb;
    std::unordered_map<uint64_t, int64_t> alarmIds;
    std::deque<uint64_t> alarmOrder;
    int sinceSizeCheck = 0;
    int64_t lastInsert = 0;
    std::chrono::steady_clock::time_point lastPrune;

    // Reads and the key/value store.
    mutable std::mutex readMu;
    Database readDb;

    // Passes on the first problem of each kind since the last Open, so a full disk does not report
    // once per batch. The handler is copied and called after mu is released, which lets it call
    // methods that lock mu, such as Problems.
    void Report(Problem problem) {
        std::function<void(const Problem&)> call;
        {
            std::lock_guard lock(mu);
            if (!reported.insert(problem.kind).second) return;
            problem.path = path.string();
            problems.push_back(problem);
            call = handler;
        }
        if (call) call(problem);
    }

    // The connection's own message is more exact, but without an open connection only the general
    // text for the code is available.
    void ReportCode(ProblemKind kind, int rc, const Database& db) {
        Report({kind, {}, rc, db.IsOpen() ? db.LastError() : sqlite3_errstr(rc), {}});
    }

    // Returns the operation's number, or 0 when the journal is not writable and the operation is
    // dropped. It does not wait for the disk.
    uint64_t Enqueue(Op op) {
        std::lock_guard lock(mu);
        if (!writable) return 0;
        queue.emplace_back(++queuedSeq, std::move(op));
        wake.notify_one();
        return queuedSeq;
    }

    // Also wakes when the journal stops being writable, since no writer would then move doneSeq
    // forward.
    void WaitFor(uint64_t seq) {
        std::unique_lock lock(mu);
        done.wait(lock, [&] { return doneSeq >= seq || !writable; });
    }

    int CheckExisting() const;
    int OpenForWriting();
    void WriterLoop();
    bool Apply(std::deque<std::pair<uint64_t, Op>>& batch);
    int ApplyOne(Op& op, std::vector<uint64_t>& newTokens);
    void Prune();
    int64_t Bytes() const;
};

Journal::Journal() : state(std::make_unique<State>()) {}

Journal::~Journal() {
    Close();
}

void Journal::SetCommitHandler(std::function<void(int64_t lastId)> handler) {
    std::lock_guard lock(state->mu);
    state->onCommit = std::move(handler);
}

void Journal::SetProblemHandler(std::function<void(const Problem&)> handler) {
    std::lock_guard lock(state->mu);
    state->handler = std::move(handler);
}

// Looks at an existing file before any connection may write to it: a read-write connection that
// closes checkpoints the -wal file into the main file and deletes it, which would change a damaged
// file before it is moved aside. A read-only connection leaves both alone.
int Journal::State::CheckExisting() const {
    std::error_code ec;
    // A missing or zero-length file is a valid start: the writer's connection creates the database
    // in it.
    if (!fs::exists(path, ec) || fs::file_size(path, ec) == 0) return SQLITE_OK;
    std::ifstream in(path, std::ios::binary);
    char header[16] = {};
    in.read(header, sizeof header);
    // Nothing read and no end of file means the file could not be opened or read. A file shorter
    // than the 16-byte header ends early and counts as not a database.
    if (!in) return in.gcount() == 0 && !in.eof() ? SQLITE_CANTOPEN : SQLITE_NOTADB;
    // The explicit length 16 keeps the NUL that ends SQLite's header text; without it the view
    // would stop at 15 characters and no file would match.
    if (std::string_view(header, sizeof header) != std::string_view("SQLite format 3\0", 16))
        return SQLITE_NOTADB;
    if (!options.checkOnOpen) return SQLITE_OK;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, options.busyTimeoutMs);
        sqlite3_extended_result_codes(db, 1);
        // quick_check(1) stops at the first error and returns the single row "ok" for a sound
        // file. The inner block finalizes the statement before the connection closes.
        Statement check(db, "PRAGMA quick_check(1)");
        rc = check.Step();
        if (rc == SQLITE_ROW) rc = check.Text(0) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
    }
    // sqlite3_open_v2 usually hands out a connection even when it fails, so it is closed on every
    // path; closing null does nothing.
    sqlite3_close_v2(db);
    // Only damage counts here; a file this connection cannot read is the writer's to report.
    return IsCorruption(rc) ? rc : SQLITE_OK;
}

// Each step runs only if the one before succeeded, and the first error is returned. Open calls
// this a second time after moving a damaged file aside.
int Journal::State::OpenForWriting() {
    int rc = CheckExisting();
    if (rc == SQLITE_OK) rc = writeDb.Open(path.string(), true);
    if (rc == SQLITE_OK) rc = PrepareConnection(writeDb, options.busyTimeoutMs);
    if (rc == SQLITE_OK) rc = Migrate(writeDb);
    // SQLite may fall back to a read-only connection for a write-protected file and still report
    // success, so this has to be asked separately.
    if (rc == SQLITE_OK && writeDb.ReadOnly()) rc = SQLITE_READONLY;
    return rc;
}

// Returns whether the journal can be written. After false it may still be readable, for example
// when the file is write-protected, and IsOpen tells the two apart.
bool Journal::Open(const fs::path& file, const OpenOptions& options) {
    Close();
    State& s = *state;
    {
        std::lock_guard lock(s.mu);
        s.path = file;
        s.options = options;
        s.stop = false;
        s.reported.clear();
        s.problems.clear();
    }
    std::error_code ec;
    // A failure here is not checked, because opening the file then fails and is reported.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);

    int rc = s.OpenForWriting();
    if (IsCorruption(rc)) {
        // The connection must be closed before the rename: an open file cannot normally be renamed
        // on Windows, and elsewhere the connection would keep using the moved file.
        s.writeDb.Close();
        const std::string movedTo = MoveAside(file);
        s.Report({ProblemKind::Corrupt, {}, rc, sqlite3_errstr(rc), movedTo});
        // After a successful move this creates an empty journal under the old name; otherwise the
        // corruption code stands and the journal is not writable.
        rc = movedTo.empty() ? rc : s.OpenForWriting();
    }
    const bool writable = rc == SQLITE_OK;
    if (!writable) {
        const bool exists = fs::exists(file, ec);
        ProblemKind kind = ProblemKind::CannotOpen;
        // The newer version is tested first because that file is healthy. A write error on a file
        // that does not exist, such as one in a folder that could not be made, stays CannotOpen.
        if ((rc & 0xff) == SQLITE_MISMATCH)
            kind = ProblemKind::NewerVersion;
        else if (exists && IsNotWritable(rc))
            kind = ProblemKind::ReadOnly;
        else if (IsCorruption(rc))
            kind = ProblemKind::Corrupt;
        // Must come before Close, which would lose the connection's message. If Corrupt was
        // already reported above, Report drops this second one.
        s.ReportCode(kind, rc, s.writeDb);
        s.writeDb.Close();
    }

    bool readable = false;
    {
        std::lock_guard lock(s.readMu);
        s.readDb.Close();
        // Tried even when writing failed, so old events stay readable; false keeps this connection
        // from creating a file.
        if (fs::exists(file, ec) && s.readDb.Open(file.string(), false) == SQLITE_OK) {
            sqlite3_busy_timeout(s.readDb.Handle(), options.busyTimeoutMs);
            // A version of at least 1 shows that the tables exist. An unmigrated file gives 0 and
            // a failed query -1, and both leave the journal closed for reading.
            readable = s.readDb.Scalar("PRAGMA user_version") >= 1;
        }
        if (!readable) s.readDb.Close();
    }

    {
        std::lock_guard lock(s.mu);
        s.open = readable;
        s.writable = writable;
    }
    if (writable) {
        // Set before the thread starts, because the writer reads it without a lock.
        s.lastPrune = std::chrono::steady_clock::now();
        s.writer = std::thread([&s] { s.WriterLoop(); });
        // Applies the retention to what the file already holds and returns once the writer has
        // done so. The flags must be set by now, or Enqueue would refuse the operation.
        PruneNow();
    }
    return writable;
}

// Lets the writer finish what is queued, joins it and then closes both connections. Calling it
// with nothing open does no harm, which Open and the destructor rely on. It must not be called
// from a handler on the writer thread, which would join itself.
void Journal::Close() {
    State& s = *state;
    {
        std::lock_guard lock(s.mu);
        s.stop = true;
        s.wake.notify_one();
    }
    if (s.writer.joinable()) s.writer.join();
    s.writeDb.Close();
    {
        std::lock_guard lock(s.readMu);
        s.readDb.Close();
    }
    std::lock_guard lock(s.mu);
    s.open = false;
    s.writable = false;
    s.queue.clear();
    // Counts anything left as dealt with, so that a thread still in WaitFor returns.
    s.doneSeq = s.queuedSeq;
    s.done.notify_all();
    s.alarmIds.clear();
    s.alarmOrder.clear();
}

bool Journal::IsOpen() const {
    std::lock_guard lock(state->mu);
    return state->open;
}

bool Journal::IsWritable() const {
    std::lock_guard lock(state->mu);
    return state->writable;
}

fs::path Journal::Path() const {
    std::lock_guard lock(state->mu);
    return state->path;
}

std::vector<Problem> Journal::Problems() const {
    std::lock_guard lock(state->mu);
    return state->problems;
}

// Copies the event and returns at once. A later write failure is not returned here but reaches the
// problem handler.
void Journal::Record(const Event& event) {
    state->Enqueue(InsertOp{event, 0});
}

// The token is fixed before the row exists, so the caller can refer to the alarm straight away.
// The kind is forced to Alarm, missing alarm data becomes zeros, and an end time already set is
// cleared because it arrives through RecordAlarmEnd.
AlarmRef Journal::RecordAlarmStart(const Event& event) {
    uint64_t token = 0;
    {
        std::lock_guard lock(state->mu);
        if (!state->writable) return {};
        token = ++state->nextToken;
    }
    Event e = event;
    e.kind = Kind::Alarm;
    if (!e.alarm) e.alarm = AlarmInfo{};
    e.alarm->endMs.reset();
    state->Enqueue(InsertOp{std::move(e), token});
    return AlarmRef{token};
}

void Journal::RecordAlarmEnd(AlarmRef ref, int64_t endMs, int peak) {
    // The reference came from RecordAlarmStart, which had queued the start first, so the writer
    // meets the start before the end.
    if (ref) state->Enqueue(AlarmEndOp{ref.token, endMs, peak});
}

void Journal::AddAlarmLevels(AlarmRef ref, std::vector<LevelSample> samples) {
    if (ref && !samples.empty()) state->Enqueue(LevelsOp{ref.token, std::move(samples)});
}

// Waits for everything queued before the call; operations added meanwhile are not waited for.
// Returning means they were dealt with, not that they were stored, since a failed batch counts as
// well.
void Journal::Flush() {
    uint64_t seq = 0;
    {
        std::lock_guard lock(state->mu);
        seq = state->queuedSeq;
    }
    state->WaitFor(seq);
}

void Journal::SetRetention(const Retention& retention) {
    {
        std::lock_guard lock(state->mu);
        state->options.retention = retention;
    }
    PruneNow();
}

// Blocks until the writer has pruned, and returns at once when the journal is not writable.
// Calling this or Flush from the commit handler would deadlock, as the writer would wait for
// itself.
void Journal::PruneNow() {
    if (const uint64_t seq = state->Enqueue(PruneOp{})) state->WaitFor(seq);
}

void Journal::State::WriterLoop() {
    for (;;) {
        std::deque<std::pair<uint64_t, Op>> batch;
        bool stopping = false;
        {
            std::unique_lock lock(mu);
            wake.wait_for(lock, kPruneEvery, [&] { return stop || !queue.empty(); });
            // Takes the whole queue in one step, so callers are blocked only for the swap and a
            // burst of events shares one transaction.
            batch.swap(queue);
            stopping = stop;
        }
        const uint64_t upto = batch.empty() ? 0 : batch.back().first;
        // The clock is checked on each pass because under steady traffic the wait above ends early
        // and does not time out.
        bool prune = std::chrono::steady_clock::now() - lastPrune >= kPruneEvery;
        for (auto& [seq, op] : batch)
            prune = prune || std::holds_alternative<PruneOp>(op);
        if (!batch.empty()) Apply(batch);
        // Prune runs outside Apply's transaction, and before doneSeq moves, so PruneNow returns
        // only after the deletion.
        if (prune || sinceSizeCheck >= kSizeCheckEvery) Prune();
        {
            std::lock_guard lock(mu);
            // Set even when Apply failed, or Flush would hang on a lost batch. A pass with no
            // operations leaves the number alone.
            if (upto) doneSeq = upto;
            done.notify_all();
            // An operation may have been queued while the batch was written, so the thread leaves
            // only when the queue is empty too.
            if (stopping && queue.empty()) return;
        }
    }
}

// Writes the batch as one transaction: either all of it is stored or none. A failed batch is not
// tried again, and its first error is reported.
bool Journal::State::Apply(std::deque<std::pair<uint64_t, Op>>& batch) {
    std::vector<uint64_t> newTokens;
    lastInsert = 0;
    // IMMEDIATE takes the write lock at the start, so a busy database shows up here and not
    // halfway through the batch.
    int rc = writeDb.Exec("BEGIN IMMEDIATE");
    for (auto it = batch.begin(); rc == SQLITE_OK && it != batch.end(); ++it)
        rc = ApplyOne(it->second, newTokens);
    if (rc == SQLITE_OK) rc = writeDb.Exec("COMMIT");
    if (rc == SQLITE_OK) {
        std::function<void(int64_t)> call;
        {
            std::lock_guard lock(mu);
            call = onCommit;
        }
        // Runs after COMMIT so that a reader told about the id can find the row. Batches that add
        // no event, such as one with only an alarm end, do not call it.
        if (call && lastInsert) call(lastInsert);
        for (uint64_t token : newTokens) {
            alarmOrder.push_back(token);
            // The 4097th alarm pushes out the oldest token. An end or levels that arrive for it
            // later are ignored.
            if (alarmOrder.size() > kRememberedAlarms) {
                alarmIds.erase(alarmOrder.front());
                alarmOrder.pop_front();
            }
        }
        return true;
    }
    // Read before ROLLBACK, which would replace the connection's error text.
    const std::string message = writeDb.LastError();
    writeDb.Exec("ROLLBACK");
    // The rows of these alarms are gone with the rollback; keeping their ids would attach a later
    // end to a row that does not exist or belongs to another event.
    for (uint64_t token : newTokens)
        alarmIds.erase(token);
    Report(
        {IsCorruption(rc) ? ProblemKind::Corrupt : ProblemKind::WriteFailed, {}, rc, message, {}});
    return false;
}

// Returns SQLITE_OK or the error that makes Apply roll back. Tokens of new alarms are collected in
// newTokens, so Apply can remember them after the commit or forget them after a failure.
int Journal::State::ApplyOne(Op& op, std::vector<uint64_t>& newTokens) {
    if (auto* insert = std::get_if<InsertOp>(&op)) {
        const Event& e = insert->event;
        Statement s(writeDb.Handle(), "INSERT INTO events(time_ms, kind, port, logic, details) "
                                      "VALUES(?, ?, ?, ?, ?)");
        s.Bind(1, e.timeMs);
        s.Bind(2, KindName(e.kind));
        s.Bind(3, std::string_view(e.port));
        s.Bind(4, static_cast<int64_t>(e.logic));
        s.Bind(5, std::string_view(e.details.empty() ? "{}" : e.details));
        int rc = s.Step();
        if (rc != SQLITE_DONE) return rc;
        // Must be read before the insert into alarms, which can change the connection's last row
        // id.
        const int64_t id = sqlite3_last_insert_rowid(writeDb.Handle());
        lastInsert = id;
        ++sinceSizeCheck;
        if (!e.alarm) return SQLITE_OK;
        Statement a(writeDb.Handle(), "INSERT INTO alarms(event_id, zone, threshold, sensitivity, "
                                      "start_level, end_ms, peak) VALUES(?, ?, ?, ?, ?, ?, ?)");
        a.Bind(1, id);
        a.Bind(2, static_cast<int64_t>(e.alarm->zone));
        a.Bind(3, static_cast<int64_t>(e.alarm->threshold));
        a.Bind(4, static_cast<int64_t>(e.alarm->sensitivity));
        a.Bind(5, static_cast<int64_t>(e.alarm->startLevel));
        if (e.alarm->endMs)
            a.Bind(6, *e.alarm->endMs);
        else
            a.BindNull(6);
        // The start level is the first level seen, so the peak cannot be lower: start 40 with peak
        // 0 is stored as 40.
        a.Bind(7, static_cast<int64_t>(std::max(e.alarm->peak, e.alarm->startLevel)));
        rc = a.Step();
        if (rc != SQLITE_DONE) return rc;
        if (insert->token) {
            alarmIds[insert->token] = id;
            newTokens.push_back(insert->token);
        }
        return SQLITE_OK;
    }
    if (auto* end = std::get_if<AlarmEndOp>(&op)) {
        const auto found = alarmIds.find(end->token);
        if (found == alarmIds.end()) return SQLITE_OK; // its start was lost with a failed write
        // max keeps the stored peak if the final one is lower: with 40 stored, an end with 35
        // leaves 40 and one with 70 sets 70. If pruning has removed the row, no row changes and
        // that is no error.
        Statement s(writeDb.Handle(),
                    "UPDATE alarms SET end_ms = ?, peak = max(peak, ?) WHERE event_id = ?");
        s.Bind(1, end->endMs);
        s.Bind(2, static_cast<int64_t>(end->peak));
        s.Bind(3, found->second);
        const int rc = s.Step();
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    if (auto* levels = std::get_if<LevelsOp>(&op)) {
        const auto found = alarmIds.find(levels->token);
        if (found == alarmIds.end()) return SQLITE_OK;
        Statement s(writeDb.Handle(), "INSERT OR REPLACE INTO alarm_levels(event_id, time_ms, "
                                      "levels) VALUES(?, ?, ?)");
        for (const LevelSample& sample : levels->samples) {
            const std::string packed = PackLevels(sample.level);
            s.Bind(1, found->second);
            s.Bind(2, sample.timeMs);
            s.BindBlob(3, packed.data(), static_cast<int>(packed.size()));
            const int rc = s.Step();
            // One statement serves all samples, and SQLite refuses new values on a stepped
            // statement until it is reset.
            s.Reset();
            if (rc != SQLITE_DONE) return rc;
        }
        return SQLITE_OK;
    }
    return SQLITE_OK;
}

int64_t Journal::State::Bytes() const {
    return FileSize(path) + FileSize(WithSuffix(path, "-wal")) + FileSize(WithSuffix(path, "-shm"));
}

// Deletes events older than the retention's days, then the oldest until the pages in use fit the
// size bound with room for the -wal and -shm files, and gives the freed pages back to the disk.
void Journal::State::Prune() {
    Retention retention;
    {
        std::lock_guard lock(mu);
        retention = options.retention;
    }
    lastPrune = std::chrono::steady_clock::now();
    sinceSizeCheck = 0;
    int rc = SQLITE_OK;
    if (retention.days > 0) {
        Statement old(writeDb.Handle(), "DELETE FROM events WHERE time_ms < ?");
        old.Bind(1, NowMs() - static_cast<int64_t>(retention.days) * kDayMs);
        rc = old.Step();
    }
    if (retention.megabytes > 0 && rc == SQLITE_DONE) {
        const int64_t limit = static_cast<int64_t>(retention.megabytes) * 1024 * 1024;
        // The -wal file is truncated to a quarter of the bound (at most 4 MB) after a checkpoint,
        // and the -shm file is a few pages.
        const int64_t walRoom = std::min<int64_t>(limit / 4, 4 * 1024 * 1024);
        writeDb.Exec("PRAGMA journal_size_limit=" + std::to_string(walRoom));
        // The floor of 512, SQLite's smallest page size, also covers the -1 of a failed query, so
        // the division below is never by zero or a negative number.
        const int64_t pageSize = std::max<int64_t>(writeDb.Scalar("PRAGMA page_size"), 512);
        // Checkpoints at half the room reserved for the -wal file: 10 MB gives walRoom 2621440,
        // and with 4096-byte pages that is 640 / 2 = 320 pages.
        writeDb.Exec("PRAGMA wal_autocheckpoint=" +
                     std::to_string(std::max<int64_t>(walRoom / pageSize / 2, 16)));
        // Leaves 64 KB for the -shm file and a tenth as slack. For 10 MB this is (10485760 -
        // 2621440 - 65536) * 9 / 10 = 7018905 bytes.
        const int64_t budget = (limit - walRoom - 64 * 1024) * 9 / 10;
        // Events differ in size, so the share to delete is an estimate that is measured again each
        // round; 64 rounds bound the work.
        for (int round = 0; round < 64 && rc == SQLITE_DONE; ++round) {
            // Free pages are left out, so each deletion shows at once although the file itself has
            // not shrunk yet.
            const int64_t used =
                (writeDb.Scalar("PRAGMA page_count") - writeDb.Scalar("PRAGMA freelist_count")) *
                pageSize;
            if (used <= budget) break;
            const int64_t count = writeDb.Scalar("SELECT count(*) FROM events");
            if (count <= 0) break;
            // Delete the share of events the excess is, and a little more, oldest first.
            const int64_t drop = std::max<int64_t>(16, count * (used - budget) / used + count / 50);
            Statement s(writeDb.Handle(), "DELETE FROM events WHERE id IN (SELECT id FROM events "
                                          "ORDER BY id LIMIT ?)");
            s.Bind(1, drop);
            rc = s.Step();
        }
    }
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
        Report({IsCorruption(rc) ? ProblemKind::Corrupt : ProblemKind::WriteFailed,
                {},
                rc,
                writeDb.LastError(),
                {}});
        return;
    }
    // The order matters: the vacuum's changes go to the -wal file first, and the checkpoint then
    // carries them into the main file, which shrinks, and empties the -wal file.
    writeDb.Exec("PRAGMA incremental_vacuum");
    writeDb.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

namespace {

// The first condition opens the clause and later ones join it with AND, so an empty filter adds no
// text at all.
void AppendWhere(std::string& sql, std::string_view condition) {
    sql += sql.find(" WHERE ") == std::string::npos ? " WHERE " : " AND ";
    sql += condition;
}

// The WHERE part of a filter, and its values bound in the same order.
struct Bound {
    std::string sql;
    std::vector<std::variant<int64_t, std::string>> values;
};

// Values go in as bound parameters, so a port name with a quote in it cannot break the SQL. Each
// condition names the alias e, which both Query and Count must give to events.
Bound Where(const Filter& f) {
    Bound b;
    if (f.port) {
        AppendWhere(b.sql, "e.port = ?");
        b.values.emplace_back(*f.port);
    }
    if (f.logic) {
        AppendWhere(b.sql, "e.logic = ?");
        b.values.emplace_back(static_cast<int64_t>(*f.logic));
    }
    if (!f.kinds.empty()) {
        // One placeholder per kind: two kinds give "e.kind IN (?, ?)" and two values. An empty
        // list is skipped because it means every kind.
        std::string in = "e.kind IN (";
        for (size_t i = 0; i < f.kinds.size(); ++i) {
            in += i ? ", ?" : "?";
            b.values.emplace_back(std::string(KindName(f.kinds[i])));
        }
        AppendWhere(b.sql, in + ")");
    }
    if (f.sinceMs) {
        AppendWhere(b.sql, "e.time_ms >= ?");
        b.values.emplace_back(*f.sinceMs);
    }
    if (f.untilMs) {
        AppendWhere(b.sql, "e.time_ms < ?");
        b.values.emplace_back(*f.untilMs);
    }
    if (f.afterId) {
        AppendWhere(b.sql, "e.id > ?");
        b.values.emplace_back(*f.afterId);
    }
    return b;
}

// Binds from 1 upwards in the order Where stored the values, so no other placeholder may stand
// before the filter's conditions.
void BindAll(Statement& s, const Bound& b) {
    int i = 1;
    for (const auto& v : b.values) {
        if (const auto* n = std::get_if<int64_t>(&v))
            s.Bind(i++, *n);
        else
            s.Bind(i++, std::string_view(std::get<std::string>(v)));
    }
}

} // namespace

// Returns an empty list when the journal is not readable. A step that fails midway ends the loop,
// and the events read so far are returned.
std::vector<Event> Journal::Query(const Filter& filter) const {
    std::vector<Event> events;
    std::lock_guard lock(state->readMu);
    if (!state->readDb.IsOpen()) return events;
    const Bound where = Where(filter);
    // The LEFT JOIN keeps events without an alarm row; their alarm columns are null, which the
    // test of zone below detects.
    std::string sql = "SELECT e.id, e.time_ms, e.kind, e.port, e.logic, e.details, a.zone, "
                      "a.threshold, a.sensitivity, a.start_level, a.end_ms, a.peak "
                      "FROM events e LEFT JOIN alarms a ON a.event_id = e.id" +
                      where.sql;
    sql += filter.newestFirst ? " ORDER BY e.id DESC" : " ORDER BY e.id";
    // Sorting comes before the limit, so newestFirst with limit 10 gives the ten highest ids and
    // not ten arbitrary rows.
    if (filter.limit > 0) sql += " LIMIT " + std::to_string(filter.limit);
    Statement s(state->readDb.Handle(), sql);
    BindAll(s, where);
    while (s.Step() == SQLITE_ROW) {
        Event e;
        e.id = s.Int(0);
        e.timeMs = s.Int(1);
        // A kind name this program does not know is shown as State, so the row is not lost.
        e.kind = KindFromName(s.Text(2)).value_or(Kind::State);
        e.port = s.Text(3);
        e.logic = static_cast<int>(s.Int(4));
        e.details = s.Text(5);
        if (!s.IsNull(6)) {
            AlarmInfo a;
            a.zone = static_cast<int>(s.Int(6));
            a.threshold = static_cast<int>(s.Int(7));
            a.sensitivity = static_cast<int>(s.Int(8));
            a.startLevel = static_cast<int>(s.Int(9));
            if (!s.IsNull(10)) a.endMs = s.Int(10);
            a.peak = static_cast<int>(s.Int(11));
            e.alarm = a;
        }
        events.push_back(std::move(e));
    }
    return events;
}

// Ignores the filter's limit and order and counts all matches, which gives the total behind a
// limited Query.
int64_t Journal::Count(const Filter& filter) const {
    std::lock_guard lock(state->readMu);
    if (!state->readDb.IsOpen()) return 0;
    const Bound where = Where(filter);
    Statement s(state->readDb.Handle(), "SELECT count(*) FROM events e" + where.sql);
    BindAll(s, where);
    return s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

std::vector<LevelSample> Journal::AlarmLevels(int64_t eventId) const {
    std::vector<LevelSample> samples;
    std::lock_guard lock(state->readMu);
    if (!state->readDb.IsOpen()) return samples;
    Statement s(state->readDb.Handle(),
                "SELECT time_ms, levels FROM alarm_levels WHERE event_id = ? ORDER BY time_ms");
    s.Bind(1, eventId);
    while (s.Step() == SQLITE_ROW) {
        LevelSample sample;
        sample.timeMs = s.Int(0);
        const std::string_view packed = s.Blob(1);
        // Copies at most twelve bytes. A shorter blob leaves the remaining zones at 0.
        std::copy_n(packed.begin(), std::min(packed.size(), sample.level.size()),
                    sample.level.begin());
        samples.push_back(sample);
    }
    return samples;
}

int64_t Journal::LastId() const {
    std::lock_guard lock(state->readMu);
    if (!state->readDb.IsOpen()) return 0;
    // ifnull turns the null of an empty table into 0, and the outer max does the same for the -1
    // of a failed query.
    return std::max<int64_t>(state->readDb.Scalar("SELECT ifnull(max(id), 0) FROM events"), 0);
}

// Nothing means that the key is absent or the journal is not readable; a stored empty text comes
// back as an empty string.
std::optional<std::string> Journal::Value(std::string_view key) const {
    std::lock_guard lock(state->readMu);
    if (!state->readDb.IsOpen()) return std::nullopt;
    Statement s(state->readDb.Handle(), "SELECT value FROM cursors WHERE name = ?");
    s.Bind(1, key);
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    return s.Text(0);
}

// Writes through the reading connection on the caller's thread, not through the queue, so the
// result is known on return. It may wait for the writer's transaction, up to the busy timeout.
bool Journal::SetValue(std::string_view key, std::string_view value) {
    int rc = SQLITE_MISUSE;
    std::string message;
    {
        std::lock_guard lock(state->readMu);
        if (!state->readDb.IsOpen() || !IsWritable()) return false;
        Statement s(state->readDb.Handle(),
                    "INSERT OR REPLACE INTO cursors(name, value) VALUES(?, ?)");
        s.Bind(1, key);
        s.Bind(2, value);
        rc = s.Step();
        if (rc == SQLITE_DONE) return true;
        message = state->readDb.LastError();
    }
    // Reported after readMu is released, because the handler may call Query or Value, which lock
    // it again.
    state->Report(
        {IsCorruption(rc) ? ProblemKind::Corrupt : ProblemKind::WriteFailed, {}, rc, message, {}});
    return false;
}

// A missing, empty or non-numeric value reads as 0, so a follower that passes it as afterId starts
// from the first event. A negative id stored by SetCursor also reads back as 0, since the minus
// sign is not a digit.
int64_t Journal::Cursor(std::string_view name) const {
    const std::optional<std::string> text = Value(name);
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoll(*text);
}

bool Journal::SetCursor(std::string_view name, int64_t id) {
    return SetValue(name, std::to_string(id));
}

// Counts the main file with its -wal and -shm files, so it can exceed the size of the stored
// events until a checkpoint empties the -wal file.
int64_t Journal::SizeOnDisk() const {
    return state->Bytes();
}

} // namespace journal
