// The companion's journal: what levels --journal leaves in the file, the journal command's views
// of it, and a kill -9 in the middle of heavy journaling.
#include "CliRunner.h"
#include "journal/Event.h"
#include "support/BusFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

using namespace sim;

namespace {

// Drives the companion's levels command with a journal file against one simulated detector, then
// examines that file through the journal command or directly through SQLite. The tests change the
// detector's level, alarm or faults while the companion runs, and learn what it has seen from its
// --json readings. WaitForReading ties the two together: a change is made, and the next one
// follows only after a reading has shown it. The process has to be ended before the file is
// judged.
constexpr int kAddress = 2;
// Starts with a space so that it can be appended directly to an argument string. The rate has to
// match baudCode 4 in Detector, or the companion gets no answer.
const char* const kFast = " --baud 19200 --timeout 100";

SimDetectorConfig Detector() {
    SimDetectorConfig c;
    c.address = kAddress;
    c.typeCode = 7;
    c.baudCode = 4;
    return c;
}

// Wall clock time in milliseconds since the epoch, the scale on which the reading times and the
// stored time_ms are compared.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The --json readings shown so far, one object each.
std::vector<nlohmann::json> Readings(const std::string& out) {
    std::vector<nlohmann::json> readings;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Parses without exceptions, because the output may end in the middle of a line. Such a
        // piece is discarded now and counted on a later call, once the rest has arrived.
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.value("command", "") == "levels") readings.push_back(j);
    }
    return readings;
}

class CliJournalTest : public ::testing::Test {
protected:
    void SetUp() override { line = &bus.Start({Detector()}, 6); }

    // Pumps the companion until a reading satisfies `seen`, after the readings counted before.
    bool WaitForReading(CliProcess& cli, const std::function<bool(const nlohmann::json&)>& seen) {
        // Counts what has been pumped so far. A reading still waiting in the pipe counts as new,
        // so a caller that needs the effect of a change has to test for that effect.
        const size_t before = Readings(cli.Out()).size();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            cli.Pump(20);
            // Parses the whole output again each time. Output is only ever appended, so the index
            // of a reading stays the same and the search can begin at the old count.
            const std::vector<nlohmann::json> readings = Readings(cli.Out());
            for (size_t i = before; i < readings.size(); ++i)
                if (seen(readings[i])) return true;
        }
        return false;
    }

    TestBus bus;
    SimLine* line = nullptr;
    TempDir dir{"vemra-cli-journal"};
    // Needs dir to be constructed first, which the order of the declarations ensures.
    std::string file = dir.file("journal.sqlite");
};

TEST_F(CliJournalTest, LevelsRecordTheAlarmWithItsLevelsAndTheCutBusAndJournalListsThemInOrder) {
    // Takes zone 3's threshold from the detector itself, so the journal is compared with the real
    // value and not with a constant.
    const CliRun config = RunCli(std::string("config --json --port 6 --address 2") + kFast);
    const int threshold = nlohmann::json::parse(config.out)["zones"][2]["threshold"];
    CliProcess cli("levels --port 6 --address 2 --count 0 --interval 20 --json --journal " + file +
                   kFast);
    // At least one reading has to come before the alarm, since the journal is later expected to
    // hold levels from before its start.
    ASSERT_TRUE(WaitForReading(cli, [](const nlohmann::json&) { return true; }));
    const nlohmann::json first = Readings(cli.Out()).front();
    EXPECT_EQ(first["port"], "COM6");
    EXPECT_EQ(first["logic"], kAddress);
    EXPECT_TRUE(first["time"].get<std::string>().ends_with("Z"));

    // The level is set before the alarm, so the first reading in alarm already shows 110. The
    // other way round, a reading could fall between the two and record the old level as the start
    // level.
    line->SetLevel(kAddress, 3, 110);
    line->SetAlarm(kAddress, 3, true);
    // The alarm has to be seen at 110 before the level rises, or 120 could become the start level.
    ASSERT_TRUE(WaitForReading(cli, [](const nlohmann::json& r) {
        return r["alarmZones"] == nlohmann::json::array({3});
    }));
    line->SetLevel(kAddress, 3, 120);
    // The peak has to be read while the alarm is on; clearing the alarm too early could leave 110
    // as the highest level recorded.
    ASSERT_TRUE(
        WaitForReading(cli, [](const nlohmann::json& r) { return r["zones"][2]["level"] == 120; }));
    line->SetAlarm(kAddress, 3, false);
    line->SetLevel(kAddress, 3, 20);
    ASSERT_TRUE(
        WaitForReading(cli, [](const nlohmann::json& r) { return r["alarmZones"].empty(); }));
    line->SetFault(kAddress, SimFault::Silent, true);
    // The silence has to last until a read has failed, otherwise there would be no lost link to
    // record.
    ASSERT_TRUE(cli.WaitFor("no-reply", false, std::chrono::seconds(5)));
    line->SetFault(kAddress, SimFault::Silent, false);
    ASSERT_TRUE(WaitForReading(cli, [](const nlohmann::json&) { return true; }));
    // Committed within 100 ms of each reading; the process may then go as it likes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(cli.Pid(), SIGTERM);
    cli.Wait();

    const CliRun listed = RunCli("journal --json --journal " + file);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const nlohmann::json j = nlohmann::json::parse(listed.out);
    std::vector<std::string> kinds;
    for (const nlohmann::json& e : j["events"])
        kinds.push_back(e["kind"]);
    // The exact list also shows that the end of an alarm is no event of its own; it is stored in
    // the alarm's end field.
    EXPECT_EQ(kinds, (std::vector<std::string>{"connect", "alarm", "link-lost", "link-back"}));
    const nlohmann::json& connect = j["events"][0];
    EXPECT_EQ(connect["port"], "COM6");
    EXPECT_EQ(connect["logic"], kAddress);
    EXPECT_EQ(connect["details"]["deviceType"], 7);
    EXPECT_EQ(connect["details"]["baud"], 19200);
    const nlohmann::json& alarm = j["events"][1];
    EXPECT_EQ(alarm["alarm"]["zone"], 3);
    EXPECT_EQ(alarm["alarm"]["startLevel"], 110);
    EXPECT_EQ(alarm["alarm"]["peak"], 120);
    EXPECT_FALSE(alarm["alarm"]["end"].is_null());
    EXPECT_EQ(alarm["alarm"]["threshold"], threshold);
    // The levels: the readings before the start (all within 10 s of it) and those after.
    const int64_t start = alarm["timeMs"];
    const nlohmann::json& levels = alarm["levels"];
    // The waits above guarantee four different readings: one before the alarm, one at 110, one at
    // 120 and one after it cleared.
    ASSERT_GE(levels.size(), 4u);
    EXPECT_LT(levels.front()["timeMs"].get<int64_t>(), start);
    EXPECT_GT(levels.back()["timeMs"].get<int64_t>(), start);
    bool sawPeak = false;
    // Zones count from 1 and the array from 0, so index 2 is zone 3.
    for (const nlohmann::json& s : levels)
        sawPeak = sawPeak || s["levels"][2] == 120;
    EXPECT_TRUE(sawPeak);
    EXPECT_EQ(j["events"][2]["details"]["failure"], "no reply");

    const CliRun csv = RunCli("journal --csv --kind alarm --journal " + file);
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
              "id,time_utc,kind,port,logic,zone,threshold,sensitivity,peak,end_utc,details");
    // Two line ends are the header and one row: the kind filter leaves out the connect and the two
    // link events.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 2);
    // Follows the header's columns from kind to threshold: alarm, COM6, detector 2, zone 3 and the
    // value read from the detector.
    EXPECT_NE(csv.out.find(",alarm,COM6,2,3," + std::to_string(threshold) + ","), std::string::npos)
        << csv.out;
    const CliRun other = RunCli("journal --detector COM6:5 --journal " + file);
    // A filter that matches nothing gives a plain message, while with --json, as in the next run,
    // it gives an empty events array.
    EXPECT_EQ(other.out, "no events\n");
    const CliRun since = RunCli("journal --json --since 2099-01-01 --journal " + file);
    EXPECT_TRUE(nlohmann::json::parse(since.out)["events"].empty());
}

TEST_F(CliJournalTest, TheJournalCommandRefusesBadFiltersAndAMissingFile) {
    // Covers two kinds of refusal: arguments that are wrong or do not fit the command end with
    // exit code 2, and a journal file that does not exist ends with 4.
    const struct {
        std::string arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {"journal --since yesterday", 2, "--since must be a UTC time"},
        {"journal --detector 6:2", 2, "--detector must be COMn:A"},
        {"journal --kind alarms", 2, "--kind must be one of"},
        {"journal --csv --json", 2, "--csv and --json exclude each other"},
        {"identify --port 6 --address 2 --journal", 2, "identify takes no --journal"},
        {"levels --port 6 --address 2 --kind alarm", 2, "levels takes no --since"},
        {"journal --journal " + dir.file("none.sqlite"), 4, "no journal at"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.arguments);
        // Not fatal, so one wrong case does not hide the ones after it.
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        // With --json the error is a JSON object on standard output.
        EXPECT_NE((run.err + run.out).find(c.message), std::string::npos)
            << c.arguments << ": " << run.err << run.out;
    }
}

// kill -9 while the companion journals an alarm every second over a line with random faults: the
// file passes the integrity check, and every alarm start it showed (100 ms or more before the
// kill) is in it.
TEST_F(CliJournalTest, KillNineDuringHeavyJournalingLeavesAnIntactFileWithEveryAlarmShown) {
    line->SetRandomFaults(true, 7, {SimFault::BadCrc, SimFault::Short, SimFault::Noise});
    CliProcess cli("levels --port 6 --address 2 --count 0 --interval 0 --json --journal " + file +
                   kFast);
    ASSERT_TRUE(WaitForReading(cli, [](const nlohmann::json&) { return true; }));
    // Shared with the alarm thread, which reads it once per cycle.
    std::atomic<bool> stop{false};
    // One cycle lasts a second, half of it in alarm, and moves through zones 1 to 12 before
    // starting over. No fatal assertion may stand between here and the join: it would return from
    // the test, and destroying a thread that is still joinable terminates the program.
    std::thread alarms([&] {
        for (int i = 0; !stop; ++i) {
            line->SetAlarm(kAddress, 1 + i % 12, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            line->SetAlarm(kAddress, 1 + i % 12, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
    // Pumping also keeps the output pipe from filling up, which would block the companion and stop
    // its journaling.
    while (std::chrono::steady_clock::now() < until)
        cli.Pump(20);
    // Taken before the signal is sent, so the 100 ms margin below is measured from a moment when
    // the process was still running.
    const int64_t killedAt = NowMs();
    // SIGKILL cannot be caught, so the companion gets no chance to commit or close the file on its
    // way out.
    kill(cli.Pid(), SIGKILL);
    // Also reads what was still in the pipe, so readings printed just before the kill are
    // included.
    cli.Wait();
    stop = true;
    alarms.join();

    // Alarm starts as shown: a zone in alarm in a reading and not in the one before.
    std::vector<std::pair<int, int64_t>> shown;
    std::set<int> before;
    for (const nlohmann::json& r : Readings(cli.Out())) {
        std::set<int> now;
        for (const nlohmann::json& z : r["alarmZones"])
            now.insert(z.get<int>());
        const int64_t at = *journal::ParseUtc(r["time"].get<std::string>());
        // Readings with the zones {}, {3}, {3, 4} give two starts: zone 3 at the second reading
        // and zone 4 at the third. Starts in the last 100 ms are left out, as their commit may not
        // have happened yet.
        for (int z : now)
            if (!before.count(z) && at < killedAt - 100) shown.emplace_back(z, at);
        before = now;
    }
    // The 3.5 s run has room for alarms at about 0, 1, 2 and 3 s; requiring two keeps the check
    // below from passing on an empty list.
    ASSERT_GE(shown.size(), 2u);

    sqlite3* db = nullptr;
    // Without the create flag a missing file is an error and not a new, empty database. Write
    // access lets SQLite recover a transaction that the kill interrupted.
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    // SQLite answers with the single row "ok" when it finds no damage. The text belongs to the
    // statement, so it is compared before the finalize.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    std::vector<std::pair<int, int64_t>> stored;
    sqlite3_stmt* q = nullptr;
    // The join drops events without an alarm row, such as the connect and the link events.
    sqlite3_prepare_v2(db,
                       "SELECT a.zone, e.time_ms FROM events e JOIN alarms a ON a.event_id = e.id "
                       "ORDER BY e.id",
                       -1, &q, nullptr);
    while (sqlite3_step(q) == SQLITE_ROW)
        stored.emplace_back(sqlite3_column_int(q, 0), sqlite3_column_int64(q, 1));
    sqlite3_finalize(q);
    sqlite3_close(db);
    for (const auto& [zone, at] : shown) {
        // The stored time may be 0 to 49 ms later than the shown one, never earlier. A zone comes
        // round again only after 12 s, so another alarm of the same zone cannot match by mistake.
        const bool found = std::any_of(stored.begin(), stored.end(), [&](const auto& s) {
            return s.first == zone && s.second >= at && s.second - at < 50;
        });
        EXPECT_TRUE(found) << "zone " << zone << " at " << at;
    }
}

} // namespace
