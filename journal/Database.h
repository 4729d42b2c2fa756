// A thin owner of one SQLite connection and its prepared statements, and the journal's schema.
#pragma once

#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace journal {

// One prepared statement; resets itself for the next use.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Valid() const { return stmt != nullptr; }
    // Binds are 1-based like SQLite's.
    void Bind(int i, int64_t v);
    void Bind(int i, std::string_view text);
    void BindBlob(int i, const void* data, int size);
    void BindNull(int i);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    void Reset();
    int64_t Int(int col) const;
    bool IsNull(int col) const;
    std::string Text(int col) const;
    std::string_view Blob(int col) const;

private:
    sqlite3_stmt* stmt = nullptr;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // SQLITE_OK or the error; the connection stays closed on failure.
    int Open(const std::string& path, bool create);
    void Close();
    bool IsOpen() const { return db != nullptr; }
    sqlite3* Handle() const { return db; }
    // Runs statements without results; SQLITE_OK or the error.
    int Exec(std::string_view sql);
    // The single integer a statement such as "PRAGMA page_count" returns; -1 on failure.
    int64_t Scalar(std::string_view sql);
    std::string LastError() const;
    bool ReadOnly() const;

private:
    sqlite3* db = nullptr;
};

// The schema's version as stored in PRAGMA user_version by the migrations below.
constexpr int kSchemaVersion = 1;

// Settings of a connection the journal writes with: WAL, busy_timeout, foreign keys.
int PrepareConnection(Database& db, int busyTimeoutMs);
// Brings an empty or older file to kSchemaVersion; SQLITE_OK or the error. A file written by a
// newer version is left alone and reported as SQLITE_MISMATCH.
int Migrate(Database& db);

} // namespace journal
