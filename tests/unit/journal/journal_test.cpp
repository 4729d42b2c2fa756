// The journal against real database files: what is written reads back, from another connection
// too; alarms get their end and levels later; cursors persist; damaged and unwritable files are
// reported once; retention bounds the file.
#include "journal/Journal.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace journal {
namespace {

// Events go through a Journal into a real SQLite file in a temporary folder and are read back, by
// Query() and often by Sql() over a connection of its own. MakeEvent() fills in the common fields;
// the alarm part is added by the tests that need it. Record() hands an event to a writer that
// commits later, so the tests call Flush(), PruneNow() or close the journal before they look.
// Other tests cover damaged, blocked and newer files, where Open() reports a Problem, and the
// limits on age and size.
Event MakeEvent(int64_t timeMs, Kind kind, std::string port, int logic,
                std::string details = "{}") {
    Event e;
    e.timeMs = timeMs;
    e.kind = kind;
    e.port = std::move(port);
    e.logic = logic;
    e.details = std::move(details);
    return e;
}

// What the sqlite3 shell would answer, from a connection of its own.
std::string Sql(const std::string& file, const std::string& query) {
    sqlite3* db = nullptr;
    std::string out;
    // Opened read-only, the connection can neither create the file nor change it. When the open or
    // the query fails the result is an empty string, which matches no expected text.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, query.c_str(),
            [](void* text, int n, char** values, char**) {
                auto& s = *static_cast<std::string*>(text);
                // Columns are joined by "|" and a row ends with a line break, so a count of one
                // reads "1\n". SQLite passes a null pointer for NULL, which must not reach
                // std::string.
                for (int i = 0; i < n; ++i)
                    s += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
                s += "\n";
                // Any other value would make sqlite3_exec stop after this row.
                return 0;
            },
            &out, nullptr);
    }
    // SQLite usually hands out a handle even when the open fails, and it has to be closed too;
    // closing a null handle does nothing.
    sqlite3_close(db);
    return out;
}

class JournalTest : public ::testing::Test {
protected:
    TempDir dir{"vemra-journal"};
    // Initialised from dir, so it must stay declared after it. GoogleTest makes a new fixture for
    // each test, which gives each one a folder and a file of its own.
    std::string file = dir.file("journal.sqlite");
};

TEST_F(JournalTest, EventsReadBackInIdOrderWithEveryField) {
    Journal j;
    ASSERT_TRUE(j.Open(file));
    j.Record(MakeEvent(1000, Kind::Connect, "COM3", 1, R"({"model":"V-60"})"));
    j.Record(MakeEvent(2000, Kind::State, "COM3", 1, R"({"state":1})"));
    // Its time, 1500, lies before that of the event recorded ahead of it. It must still come last,
    // since the order is that of the ids.
    j.Record(MakeEvent(1500, Kind::LinkLost, "COM4", 7));
    j.Flush();

    const std::vector<Event> all = j.Query({});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_LT(all[0].id, all[1].id);
    EXPECT_LT(all[1].id, all[2].id);
    EXPECT_EQ(all[0].timeMs, 1000);
    EXPECT_EQ(all[0].kind, Kind::Connect);
    EXPECT_EQ(all[0].port, "COM3");
    EXPECT_EQ(all[0].logic, 1);
    EXPECT_EQ(all[0].details, R"({"model":"V-60"})");
    EXPECT_EQ(all[2].kind, Kind::LinkLost);
    EXPECT_FALSE(all[0].alarm);
    EXPECT_EQ(j.LastId(), all[2].id);

    // The file itself holds them, for any other reader.
    EXPECT_EQ(Sql(file, "SELECT kind, port, logic FROM events ORDER BY id"),
              "connect|COM3|1\nstate|COM3|1\nlink-lost|COM4|7\n");
    // WAL mode is stored in the file itself, so another connection sees it as well.
    EXPECT_EQ(Sql(file, "PRAGMA journal_mode"), "wal\n");
}

TEST_F(JournalTest, FiltersSelectByDetectorKindTimeAndCursor) {
    Journal j;
    ASSERT_TRUE(j.Open(file));
    // ids 1..6
    j.Record(MakeEvent(100, Kind::Connect, "COM3", 1));
    j.Record(MakeEvent(200, Kind::State, "COM3", 1));
    j.Record(MakeEvent(300, Kind::State, "COM3", 2));
    j.Record(MakeEvent(400, Kind::Write, "COM5", 1));
    j.Record(MakeEvent(500, Kind::LinkLost, "COM3", 1));
    j.Record(MakeEvent(600, Kind::State, "COM3", 1));
    j.Flush();
    const int64_t first = j.Query({})[0].id;

    // Gives ids relative to the first event, so the lists below can say 1 to 6 whatever number the
    // file starts from.
    auto ids = [&](const Filter& f) {
        std::vector<int64_t> out;
        for (const Event& e : j.Query(f))
            out.push_back(e.id - first + 1);
        return out;
    };
    Filter com3at1;
    com3at1.port = "COM3";
    com3at1.logic = 1;
    Filter states;
    // Several kinds widen the choice: an event of either kind matches. Different fields narrow it,
    // as in the combined filter further down.
    states.kinds = {Kind::State, Kind::LinkLost};
    Filter window;
    window.sinceMs = 200;
    // The start of the window is included and its end is not: the event at 200 is found, the one
    // at 500 is left out.
    window.untilMs = 500;
    Filter after;
    // This is the id of event 4, and the cursor excludes it: the answer starts at event 5. A
    // reader can pass the last id it has seen.
    after.afterId = first + 3;
    Filter newest = com3at1;
    newest.newestFirst = true;
    // The limit applies after sorting, so events 6 and 5 come back and not the two oldest.
    newest.limit = 2;
    Filter combined = com3at1;
    combined.kinds = {Kind::State};
    combined.sinceMs = 150;

    using Ids = std::vector<int64_t>;
    EXPECT_EQ(ids(com3at1), (Ids{1, 2, 5, 6}));
    EXPECT_EQ(ids(states), (Ids{2, 3, 5, 6}));
    EXPECT_EQ(ids(window), (Ids{2, 3, 4}));
    EXPECT_EQ(ids(after), (Ids{5, 6}));
    EXPECT_EQ(ids(newest), (Ids{6, 5}));
    EXPECT_EQ(ids(combined), (Ids{2, 6}));
    EXPECT_EQ(j.Count(com3at1), 4);
    EXPECT_EQ(j.Count(window), 3);
}

TEST_F(JournalTest, AnAlarmsStartIsInTheFileAtOnceAndItsEndAndLevelsJoinIt) {
    Journal j;
    ASSERT_TRUE(j.Open(file));
    Event start = MakeEvent(10'000, Kind::Alarm, "COM3", 1, R"({"zone":3})");
    // The values are zone, threshold, sensitivity, start level, end and peak. An alarm that has
    // just begun has no end, and its peak is its start level.
    start.alarm = AlarmInfo{3, 60, 50, 70, std::nullopt, 70};
    const AlarmRef ref = j.RecordAlarmStart(start);
    ASSERT_TRUE(ref);
    LevelSample before{9'000, {}};
    before.level[2] = 40;
    LevelSample at{10'000, {}};
    at.level[2] = 70;
    // The ref stands for the alarm before the caller knows its id, so levels can be added without
    // waiting for the commit. Index 2 in the samples is zone 3.
    j.AddAlarmLevels(ref, {before, at});

    // No flush: the writer commits it on its own, soon.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls for up to five seconds instead of sleeping a fixed time, so a slow machine gets its
    // time and a fast one goes on at once. If the row never comes, the check below fails.
    while (Sql(file, "SELECT count(*) FROM alarms") != "1\n" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Sql(file, "SELECT zone, threshold, sensitivity, end_ms FROM alarms"),
              "3|60|50|NULL\n");

    LevelSample after{11'000, {}};
    after.level[2] = 90;
    j.AddAlarmLevels(ref, {after});
    j.RecordAlarmEnd(ref, 12'500, 90);
    j.Flush();

    Filter onlyAlarms;
    onlyAlarms.kinds = {Kind::Alarm};
    const std::vector<Event> alarms = j.Query(onlyAlarms);
    ASSERT_EQ(alarms.size(), 1u);
    ASSERT_TRUE(alarms[0].alarm);
    const AlarmInfo& a = *alarms[0].alarm;
    EXPECT_EQ(alarms[0].timeMs, 10'000);
    EXPECT_EQ(a.zone, 3);
    EXPECT_EQ(a.threshold, 60);
    EXPECT_EQ(a.startLevel, 70);
    EXPECT_EQ(a.endMs, 12'500);
    EXPECT_EQ(a.peak, 90);
    const std::vector<LevelSample> levels = j.AlarmLevels(alarms[0].id);
    // Two samples from the first call and one from the second make a single list, oldest first.
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0].timeMs, 9'000);
    EXPECT_EQ(levels[0].level[2], 40);
    EXPECT_EQ(levels[2].timeMs, 11'000);
    EXPECT_EQ(levels[2].level[2], 90);
    EXPECT_TRUE(j.Problems().empty());
}

TEST_F(JournalTest, AReaderInTheProcessHearsEachCommitsLastId) {
    Journal j;
    std::mutex mu;
    std::vector<int64_t> heard;
    // Set before Open(). The handler may run on another thread than the test, which is why the
    // list is guarded by a mutex both here and where it is read.
    j.SetCommitHandler([&](int64_t id) {
        std::lock_guard lock(mu);
        heard.push_back(id);
    });
    ASSERT_TRUE(j.Open(file));
    j.Record(MakeEvent(1, Kind::Connect, "COM3", 1));
    // A flush after each event keeps them in separate commits. Without it both could land in one,
    // and the handler would be called once instead of twice.
    j.Flush();
    j.Record(MakeEvent(2, Kind::State, "COM3", 1));
    j.Flush();
    std::lock_guard lock(mu);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard.back(), j.LastId());
    EXPECT_LT(heard.front(), heard.back());
}

TEST_F(JournalTest, TwoJournalsWriteOneFileAndCursorsPersist) {
    Journal window;
    Journal companion;
    ASSERT_TRUE(window.Open(file));
    // Two journals hold the same file open, and their writes must not shut each other out: 50
    // events from each have to give 100.
    ASSERT_TRUE(companion.Open(file));
    for (int i = 0; i < 50; ++i) {
        window.Record(MakeEvent(i, Kind::State, "COM3", 1));
        companion.Record(MakeEvent(i, Kind::State, "COM4", 2));
    }
    window.Flush();
    companion.Flush();
    EXPECT_EQ(window.Count({}), 100);
    // A cursor that was never set reads as 0, which is before the first event, while a missing
    // value further down reads as nullopt.
    EXPECT_EQ(window.Cursor("gateway"), 0);
    EXPECT_TRUE(companion.SetCursor("gateway", 42));
    // The value was written through the other journal, so an answer cached at Open() would be
    // wrong here.
    EXPECT_EQ(window.Cursor("gateway"), 42);
    EXPECT_TRUE(window.SetValue("note", "text"));
    // Both journals are closed before the file is opened again, so what is read next can come from
    // nowhere but the file.
    window.Close();
    companion.Close();

    Journal again;
    ASSERT_TRUE(again.Open(file));
    EXPECT_EQ(again.Cursor("gateway"), 42);
    EXPECT_EQ(again.Value("note"), "text");
    EXPECT_EQ(again.Value("missing"), std::nullopt);
    EXPECT_EQ(Sql(file, "PRAGMA user_version"), "1\n");
}

TEST_F(JournalTest, ADamagedFileIsMovedAsideWithItsSideFilesAndAFreshOneStarts) {
    // A run of x has no SQLite header, so the file cannot be taken for a database.
    WriteBytes(file, std::string(8192, 'x'));
    WriteBytes(file + "-wal", "wal bytes");
    WriteBytes(file + "-shm", "shm bytes");
    std::vector<Problem> heard;
    Journal j;
    // The handler has to be in place first, because the damage is found while Open() runs.
    j.SetProblemHandler([&](const Problem& p) { heard.push_back(p); });
    ASSERT_TRUE(j.Open(file));

    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, ProblemKind::Corrupt);
    ASSERT_FALSE(heard[0].movedTo.empty());
    EXPECT_EQ(ReadBytes(heard[0].movedTo), std::string(8192, 'x'));
    // The side files keep their suffixes beside the moved file. Left behind, they would lie next
    // to the fresh database under the names it uses for its own.
    EXPECT_EQ(ReadBytes(heard[0].movedTo + "-wal"), "wal bytes");
    EXPECT_EQ(ReadBytes(heard[0].movedTo + "-shm"), "shm bytes");

    j.Record(MakeEvent(1, Kind::Connect, "COM1", 0));
    j.Flush();
    EXPECT_EQ(j.Count({}), 1);
    EXPECT_EQ(Sql(file, "PRAGMA integrity_check"), "ok\n");
}

TEST_F(JournalTest, ADamagedPageFoundByTheCheckIsMovedAsideToo) {
    {
        // The inner scope closes the journal before the file's bytes are read. Until then, events
        // may still sit in the -wal file and not in the main one.
        Journal j;
        ASSERT_TRUE(j.Open(file));
        for (int i = 0; i < 2000; ++i)
            j.Record(MakeEvent(i, Kind::State, "COM3", 1,
                               std::string(R"({"pad":")") + std::string(200, 'p') + "\"}"));
    }
    // Overwrite a page in the middle; the header stays valid.
    std::string bytes = ReadBytes(file);
    // Makes sure the bytes overwritten next lie inside the file. Past its end, the loop would
    // write outside the string.
    ASSERT_GT(bytes.size(), 40'000u);
    // These are 4096 bytes, from 20000 to 24095. They start well behind the header, so the file
    // still looks like a database and the damage shows only when its content is checked.
    for (size_t i = 20'000; i < 24'096; ++i)
        bytes[i] = static_cast<char>(i * 7);
    WriteBytes(file, bytes);

    Journal j;
    ASSERT_TRUE(j.Open(file));
    const std::vector<Problem> problems = j.Problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, ProblemKind::Corrupt);
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not two whole
    // files.
    EXPECT_TRUE(ReadBytes(problems[0].movedTo) == bytes) << "the damaged file was changed";
    EXPECT_EQ(j.Count({}), 0);
}

TEST_F(JournalTest, AnUnusableLocationIsReportedOnceAndWritesAreDropped) {
    // A folder that cannot be made: a plain file stands where it would be.
    WriteBytes(dir.file("blocked"), "");
    std::vector<Problem> heard;
    Journal j;
    j.SetProblemHandler([&](const Problem& p) { heard.push_back(p); });
    EXPECT_FALSE(j.Open(dir.file("blocked/journal.sqlite")));
    EXPECT_FALSE(j.IsOpen());
    EXPECT_FALSE(j.IsWritable());
    // Each of these writes is dropped without another report, so the problem count below stays at
    // 1.
    for (int i = 0; i < 10; ++i)
        j.Record(MakeEvent(i, Kind::State, "COM3", 1));
    // The ref comes back empty, which tells the caller that no alarm was stored.
    EXPECT_FALSE(j.RecordAlarmStart(MakeEvent(1, Kind::Alarm, "COM3", 1)));
    j.Flush();
    EXPECT_TRUE(j.Query({}).empty());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, ProblemKind::CannotOpen);
    EXPECT_EQ(heard[0].path, dir.file("blocked/journal.sqlite"));
}

TEST_F(JournalTest, AFileOfANewerVersionIsReadNotWritten) {
    {
        // Leaves a normal file with one event behind, closed before its version is changed from
        // outside.
        Journal j;
        ASSERT_TRUE(j.Open(file));
        j.Record(MakeEvent(5, Kind::Connect, "COM3", 1));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    Journal j;
    // False here does not mean the file is damaged: it stays where it is, and the event recorded
    // afterwards is dropped, so the count remains 1.
    EXPECT_FALSE(j.Open(file));
    ASSERT_EQ(j.Problems().size(), 1u);
    EXPECT_EQ(j.Problems()[0].kind, ProblemKind::NewerVersion);
    j.Record(MakeEvent(6, Kind::State, "COM3", 1));
    j.Flush();
    EXPECT_EQ(Sql(file, "SELECT count(*) FROM events"), "1\n");
}

TEST_F(JournalTest, RetentionDropsOldEventsAndKeepsTheFileUnderItsSize) {
    Journal j;
    OpenOptions options;
    // The limits are 30 days and 1 MB. The first half of the test exercises the age limit, the
    // second half the size limit.
    options.retention = {30, 1};
    ASSERT_TRUE(j.Open(file, options));
    // The real clock is needed, because pruning measures the age of an event against the present
    // time.
    const int64_t now = NowMs();
    const int64_t day = 86'400'000;
    j.Record(MakeEvent(now - 40 * day, Kind::State, "COM3", 1));
    Event oldAlarm = MakeEvent(now - 31 * day, Kind::Alarm, "COM3", 1);
    oldAlarm.alarm = AlarmInfo{1, 50, 50, 60, std::nullopt, 60};
    // The alarm is 31 days old, one day past the limit, and has a level sample. Its levels must go
    // with it, or they would stay in the file with no event to belong to.
    j.AddAlarmLevels(j.RecordAlarmStart(oldAlarm), {{now - 31 * day, {}}});
    j.Record(MakeEvent(now - 29 * day, Kind::State, "COM3", 1));
    j.PruneNow();
    ASSERT_EQ(j.Count({}), 1);
    EXPECT_EQ(j.Query({})[0].timeMs, now - 29 * day);
    EXPECT_EQ(Sql(file, "SELECT count(*) FROM alarm_levels"), "0\n");

    // About 3 MB of events into a 1 MB journal.
    const std::string pad = R"({"pad":")" + std::string(1000, 'p') + "\"}";
    // The times run 1 ms apart, from now - 1000 to now + 1999, so none is old enough for the age
    // limit and the size alone decides what goes.
    for (int i = 0; i < 3000; ++i)
        j.Record(MakeEvent(now - 1000 + i, Kind::State, "COM3", 1, pad));
    j.PruneNow();
    EXPECT_LE(j.SizeOnDisk(), 1024 * 1024);
    Filter last;
    last.newestFirst = true;
    last.limit = 1;
    const std::vector<Event> newest = j.Query(last);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].timeMs, now - 1000 + 2999);
    const int64_t kept = j.Count({});
    EXPECT_GT(kept, 300);
    // At about 1 KB an event, 1 MB holds fewer than 1000. The lower bound of 300 catches a prune
    // that throws away far more than it has to.
    EXPECT_LT(kept, 1000);
    EXPECT_EQ(Sql(file, "PRAGMA integrity_check"), "ok\n");
}

TEST(JournalDefaultPath, PortableBesideTheSettingsElseInTheUsersDataFolder) {
    EXPECT_EQ(DefaultPath(true, "/opt/tool"), "/opt/tool/journal.sqlite");
    const char* oldData = std::getenv("XDG_DATA_HOME");
    // Copied at once, since the pointer from getenv() may no longer be valid after setenv()
    // changes the variable.
    const std::string savedData = oldData ? oldData : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("XDG_DATA_HOME", "/data/me", 1);
    EXPECT_EQ(DefaultPath(false, "/opt/tool"), "/data/me/vemra/journal.sqlite");
    // Without this variable the path falls back to .local/share below HOME.
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/me", 1);
    EXPECT_EQ(DefaultPath(false, "/opt/tool"), "/home/me/.local/share/vemra/journal.sqlite");
    // The environment belongs to the whole process, so a changed value would reach the tests that
    // run later.
    if (oldData) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

} // namespace
} // namespace journal
