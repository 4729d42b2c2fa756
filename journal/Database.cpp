// The SQLite connection, statements and the journal's schema with its migrations.
#include "journal/Database.h"

#include <array>

namespace journal {

// Ties SQLite handles to the lifetime of C++ objects and builds the journal's tables on top.
// SQLite errors come back as codes, not exceptions: a statement that fails to prepare holds null,
// and its Step then returns SQLITE_MISUSE. On an opened Database, PrepareConnection has to run
// before Migrate, because Migrate creates the first tables. Bind positions count from 1 and result
// columns from 0.
Statement::Statement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt);
}

Statement::Statement(Statement&& other) noexcept : stmt(other.stmt) {
    other.stmt = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test a self-move would finalize the statement and then lose it.
    if (this != &other) {
        sqlite3_finalize(stmt);
        stmt = other.stmt;
        other.stmt = nullptr;
    }
    return *this;
}

void Statement::Bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt, i, v);
}

void Statement::Bind(int i, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away before
    // Step.
    sqlite3_bind_text(stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::BindBlob(int i, const void* data, int size) {
    sqlite3_bind_blob(stmt, i, data, size, SQLITE_TRANSIENT);
}

void Statement::BindNull(int i) {
    sqlite3_bind_null(stmt, i);
}

int Statement::Step() {
    return stmt ? sqlite3_step(stmt) : SQLITE_MISUSE;
}

void Statement::Reset() {
    if (!stmt) return;
    sqlite3_reset(stmt);
    // sqlite3_reset leaves the bindings in place; without this line a parameter not bound again
    // would reuse its last value.
    sqlite3_clear_bindings(stmt);
}

int64_t Statement::Int(int col) const {
    return sqlite3_column_int64(stmt, col);
}

bool Statement::IsNull(int col) const {
    return sqlite3_column_type(stmt, col) == SQLITE_NULL;
}

std::string Statement::Text(int col) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, col)))
                : std::string();
}

// The view points into SQLite's memory and ends with the next Step or Reset, or with the
// statement. NULL and an empty blob both give an empty view; IsNull tells them apart.
std::string_view Statement::Blob(int col) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, col));
    return data ? std::string_view(data, static_cast<size_t>(sqlite3_column_bytes(stmt, col)))
                : std::string_view();
}

Database::~Database() {
    Close();
}

int Database::Open(const std::string& path, bool create) {
    Close();
    // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use it at
    // the same time.
    const int flags =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which has to be closed.
        sqlite3_close(db);
        db = nullptr;
        return rc;
    }
    sqlite3_extended_result_codes(db, 1);
    return SQLITE_OK;
}

void Database::Close() {
    // close_v2 lets statements outlive this call: the connection is freed once the last of them is
    // finalized.
    if (db) sqlite3_close_v2(db);
    db = nullptr;
}

int Database::Exec(std::string_view sql) {
    if (!db) return SQLITE_MISUSE;
    return sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, nullptr);
}

// Failure gives -1, so this suits only queries whose answer is not negative.
int64_t Database::Scalar(std::string_view sql) {
    Statement s(db, sql);
    if (s.Step() != SQLITE_ROW) return -1;
    return s.Int(0);
}

std::string Database::LastError() const {
    return db ? sqlite3_errmsg(db) : "not open";
}

bool Database::ReadOnly() const {
    return db && sqlite3_db_readonly(db, "main") == 1;
}

int PrepareConnection(Database& db, int busyTimeoutMs) {
    sqlite3_busy_timeout(db.Handle(), busyTimeoutMs);
    // A new file must know it vacuums incrementally before its first table exists.
    int rc = db.Exec("PRAGMA auto_vacuum=INCREMENTAL");
    if (rc != SQLITE_OK) return rc;
    Statement wal(db.Handle(), "PRAGMA journal_mode=WAL");
    rc = wal.Step();
    if (rc != SQLITE_ROW) return rc;
    // NORMAL in WAL mode keeps every commit through a crash of the process; only a power cut
    // can lose the last ones.
    rc = db.Exec("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;"
                 "PRAGMA journal_size_limit=4194304");
    return rc;
}

namespace {

// Each entry takes the file from version i to i + 1.
constexpr std::array<std::string_view, kSchemaVersion> kMigrations = {
    R"sql(
CREATE TABLE events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time_ms INTEGER NOT NULL,
  kind TEXT NOT NULL,
  port TEXT NOT NULL,
  logic INTEGER NOT NULL,
  details TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX events_time ON events(time_ms);
CREATE INDEX events_detector ON events(port, logic, id);
CREATE INDEX events_kind ON events(kind, id);
CREATE TABLE alarms (
  event_id INTEGER PRIMARY KEY REFERENCES events(id) ON DELETE CASCADE,
  zone INTEGER NOT NULL,
  threshold INTEGER NOT NULL,
  sensitivity INTEGER NOT NULL,
  start_level INTEGER NOT NULL,
  end_ms INTEGER,
  peak INTEGER NOT NULL
);
CREATE TABLE alarm_levels (
  event_id INTEGER NOT NULL REFERENCES events(id) ON DELETE CASCADE,
  time_ms INTEGER NOT NULL,
  levels BLOB NOT NULL,
  PRIMARY KEY (event_id, time_ms)
) WITHOUT ROWID;
CREATE TABLE cursors (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;
)sql",
};

} // namespace

int Migrate(Database& db) {
    const int64_t version = db.Scalar("PRAGMA user_version");
    if (version < 0) return sqlite3_errcode(db.Handle());
    if (version > kSchemaVersion) return SQLITE_MISMATCH;
    for (int64_t v = version; v < kSchemaVersion; ++v) {
        // Takes the write lock at once. The tables and the version number commit together, so a
        // step that fails and is rolled back leaves the file at v.
        int rc = db.Exec("BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) return rc;
        // Another process may have migrated between the read above and the lock.
        if (db.Scalar("PRAGMA user_version") > v) {
            db.Exec("COMMIT");
            continue;
        }
        // Entry 0 takes a new file, whose version is 0, to version 1. Raising kSchemaVersion needs
        // a new entry at the end; editing an old one would not reach files already past it.
        rc = db.Exec(kMigrations.at(static_cast<size_t>(v)));
        if (rc == SQLITE_OK) rc = db.Exec("PRAGMA user_version=" + std::to_string(v + 1));
        if (rc != SQLITE_OK) {
            db.Exec("ROLLBACK");
            return rc;
        }
        rc = db.Exec("COMMIT");
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

} // namespace journal
