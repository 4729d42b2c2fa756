// The event pump: id order, the window, a lost connection and a restart from the saved cursor.
#include "gateway/EventPump.h"

#include "RecordingSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using gateway::Json;
using gateway::StoredEvent;

namespace {

// A journal in memory that outlives the pump, so a second pump can start from what the first one
// saved. The mutex is needed because the pump reads on its own thread while the test adds events.
class MemoryJournal : public gateway::EventSource {
public:
    void Add(int n) {
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < n; ++i) {
            StoredEvent e;
            // Ids run from 1 without gaps, so the event with a given id is at index id - 1. Reread
            // and EndAlarm depend on this.
            e.id = static_cast<int64_t>(events.size()) + 1;
            // Event 2 happened 2000 ms after the epoch, which lets a test recognise an event's own
            // time in the payload.
            e.utcMs = 1000 * e.id;
            e.kind = "alarm_start";
            e.details = Json{{"zone", 1}};
            e.place = gateway::DetectorPlace{"site", "COM3", 1};
            events.push_back(e);
        }
    }
    // An alarm that lasts, ended later by EndAlarm.
    int64_t AddAlarm() {
        // Add takes the mutex itself, so it has to return before the lock below. The event exists
        // for a moment without awaitsEnd; the tests therefore call this before they start a pump.
        Add(1);
        std::lock_guard<std::mutex> lock(mutex);
        StoredEvent& e = events.back();
        e.awaitsEnd = true;
        return e.id;
    }
    void EndAlarm(int64_t id, int64_t endMs) {
        std::lock_guard<std::mutex> lock(mutex);
        // The id must be one that was added; at() throws for any other.
        StoredEvent& e = events.at(static_cast<size_t>(id - 1));
        e.awaitsEnd = false;
        e.endMs = endMs;
        e.endDetails = Json{{"zone", 1}, {"peak", 99}};
    }
    // Returns events in id order, at most limit of them: with ten events, After(2, 4) gives 3, 4,
    // 5 and 6.
    std::vector<StoredEvent> After(int64_t afterId, int limit) override {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<StoredEvent> out;
        for (const StoredEvent& e : events)
            if (e.id > afterId && static_cast<int>(out.size()) < limit) out.push_back(e);
        return out;
    }
    std::optional<StoredEvent> Reread(int64_t id) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (id < 1 || id > static_cast<int64_t>(events.size())) return std::nullopt;
        return events[static_cast<size_t>(id - 1)];
    }
    int64_t LoadCursor() override { return cursor; }
    void SaveCursor(int64_t id) override { cursor = id; }
    std::vector<int64_t> LoadOpenAlarms() override { return Open(); }
    void SaveOpenAlarms(const std::vector<int64_t>& ids) override {
        std::lock_guard<std::mutex> lock(mutex);
        open = ids;
    }
    std::vector<int64_t> Open() {
        std::lock_guard<std::mutex> lock(mutex);
        return open;
    }

    // What a restart finds, as the journal's file would keep it.
    std::atomic<int64_t> cursor{0};

private:
    std::mutex mutex;
    std::vector<StoredEvent> events;
    std::vector<int64_t> open;
};

// Polls until the condition holds and gives up after five seconds, so a pump that hangs fails the
// test and does not block it.
template <class F> bool WaitUntil(F f) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// These are the journal ids from the payload, not the message ids of the sink. A resent event has
// the same journal id but a new message id.
std::vector<int64_t> Ids(const std::vector<SentMessage>& sent) {
    std::vector<int64_t> ids;
    for (const SentMessage& m : sent)
        ids.push_back(Json::parse(m.payload)["id"].get<int64_t>());
    return ids;
}

gateway::EventPumpOptions Options() {
    gateway::EventPumpOptions o;
    o.site = "site";
    // Small enough that a few events fill it; the expected counts in the tests below follow from
    // this 4.
    o.window = 4;
    // Short, so that the 20 ms pauses in the tests cover several polls and a wrong extra message
    // would have time to appear.
    o.idlePoll = std::chrono::milliseconds(5);
    return o;
}

} // namespace

TEST(GatewayEventPump, AWindowOfEventsInIdOrderMovedOnByAcknowledgements) {
    MemoryJournal journal;
    journal.Add(10);
    RecordingSink sink;
    gateway::EventPump pump(journal, sink, Options());
    pump.Start();
    ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() == 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sink.Sent().size(), 4u); // nothing beyond the window before an acknowledgement
    for (const SentMessage& m : sink.Sent()) {
        EXPECT_EQ(m.qos, 1);
        EXPECT_FALSE(m.retain);
        EXPECT_EQ(m.topic, "vemra/site/COM3/1/event");
    }
    // The cursor is the last event up to which everything is acknowledged, so it stays at 0 while
    // event 1 is open.
    pump.Acknowledged(sink.Sent()[1].id); // the second alone does not move the cursor
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pump.AckedCursor(), 0);
    pump.Acknowledged(sink.Sent()[0].id);
    // Acknowledging event 1 closes the gap and moves the cursor from 0 to 2 in one step. Two
    // places become free in the window, and events 5 and 6 bring the total to six.
    ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() == 6; }));
    EXPECT_EQ(pump.AckedCursor(), 2);
    for (int i = 2; i < 10; ++i) {
        // A later message exists only after earlier acknowledgements have moved the window, so
        // each one is awaited before it is looked up.
        ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(sink.Sent().size()) > i; }));
        pump.Acknowledged(sink.Sent()[i].id);
    }
    ASSERT_TRUE(WaitUntil([&] { return pump.AckedCursor() == 10; }));
    EXPECT_EQ(Ids(sink.Sent()), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(GatewayEventPump, ALostConnectionSendsTheUnacknowledgedAgainInOrder) {
    MemoryJournal journal;
    journal.Add(3);
    RecordingSink sink;
    gateway::EventPump pump(journal, sink, Options());
    pump.Start();
    ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() == 3; }));
    // Only event 1 is acknowledged, so 2 and 3 are still open when the connection goes.
    pump.Acknowledged(sink.Sent()[0].id);
    sink.connected = false;
    journal.Add(3); // recorded while the broker is away
    pump.Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sink.Sent().size(), 3u);
    sink.connected = true;
    // Sending begins again after the cursor, which is 1. The window of four takes 2, 3, 4 and 5,
    // so the total is 3 + 4 = 7 and event 6 has to wait.
    pump.Connected();
    ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() == 7; }));
    EXPECT_EQ(Ids(sink.Sent()), (std::vector<int64_t>{1, 2, 3, 2, 3, 4, 5}));
    const Json first = Json::parse(sink.Sent()[3].payload);
    EXPECT_EQ(first["time"], "1970-01-01T00:00:02.000Z"); // its own time, not the resend's
}

TEST(GatewayEventPump, ARestartBeginsAfterTheLastAcknowledgedEvent) {
    MemoryJournal journal;
    journal.Add(5);
    {
        // The inner scope ends the first pump together with its sink, as a restart would; only the
        // journal remains.
        RecordingSink sink;
        gateway::EventPump pump(journal, sink, Options());
        pump.Start();
        ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() == 4; }));
        pump.Acknowledged(sink.Sent()[0].id);
        pump.Acknowledged(sink.Sent()[1].id);
        ASSERT_TRUE(WaitUntil([&] { return pump.AckedCursor() == 2; }));
    }
    EXPECT_EQ(journal.cursor, 2);
    RecordingSink sink;
    gateway::EventPump pump(journal, sink, Options());
    pump.Start();
    ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() == 3; }));
    // Events 3 and 4 had been sent but not acknowledged, so they go out a second time. A receiver
    // has to expect repeated ids.
    EXPECT_EQ(Ids(sink.Sent()), (std::vector<int64_t>{3, 4, 5}));
}

std::vector<std::string> Kinds(const std::vector<SentMessage>& sent) {
    std::vector<std::string> kinds;
    for (const SentMessage& m : sent)
        kinds.push_back(Json::parse(m.payload)["kind"].get<std::string>());
    return kinds;
}

// An alarm is one journal event that gets its end later: the start goes out at once, the end
// when it is there, with the alarm's id and the time it ended.
TEST(GatewayEventPump, AnAlarmsEndFollowsAsAnEventOfItsOwn) {
    MemoryJournal journal;
    const int64_t alarm = journal.AddAlarm();
    journal.Add(1);
    RecordingSink sink;
    gateway::EventPump pump(journal, sink, Options());
    pump.Start();
    ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() == 2; }));
    for (const SentMessage& m : sink.Sent())
        pump.Acknowledged(m.id);
    // Once the start is acknowledged the cursor has moved past the alarm, so its id is saved in a
    // list of its own. Without that list a restart would lose track of the missing end.
    ASSERT_TRUE(WaitUntil([&] { return journal.Open() == std::vector<int64_t>{alarm}; }));
    // Nobody wakes the pump here; it finds the end by itself when it looks at its open alarms
    // again.
    journal.EndAlarm(alarm, 77000);
    ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() == 3; }));
    const Json end = Json::parse(sink.Sent()[2].payload);
    EXPECT_EQ(end["kind"], "alarm-end");
    // The end carries the id of its alarm, by which a receiver can match the two messages.
    EXPECT_EQ(end["id"], alarm);
    // The end time of 77000 ms is 1 minute 17 seconds.
    EXPECT_EQ(end["time"], "1970-01-01T00:01:17.000Z");
    EXPECT_EQ(end["peak"], 99);
    pump.Acknowledged(sink.Sent()[2].id);
    // The alarm leaves the saved list after its end message has been acknowledged.
    ASSERT_TRUE(WaitUntil([&] { return journal.Open().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sink.Sent().size(), 3u); // sent once
}

// An alarm that began and ended while the broker was away goes out as start and end together.
TEST(GatewayEventPump, AnAlarmThatEndedMeanwhileGoesOutWithItsEnd) {
    MemoryJournal journal;
    const int64_t alarm = journal.AddAlarm();
    journal.EndAlarm(alarm, 5000);
    journal.Add(1);
    RecordingSink sink;
    gateway::EventPump pump(journal, sink, Options());
    pump.Start();
    ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() == 3; }));
    EXPECT_EQ(Kinds(sink.Sent()),
              (std::vector<std::string>{"alarm_start", "alarm-end", "alarm_start"}));
    // The end follows its start directly and shares id 1, ahead of event 2. Three messages thus
    // come from two journal events.
    EXPECT_EQ(Ids(sink.Sent()), (std::vector<int64_t>{1, 1, 2}));
}

TEST(GatewayEventPump, AnUnacknowledgedEventIsSentAgainAfterTheTimeOut) {
    MemoryJournal journal;
    journal.Add(2);
    RecordingSink sink;
    gateway::EventPumpOptions o = Options();
    o.ackTimeout = std::chrono::milliseconds(30);
    gateway::EventPump pump(journal, sink, o);
    pump.Start();
    // Nothing is ever acknowledged, so the resending goes on and the count may already be above
    // four when it is read.
    ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() >= 4; }));
    // Both open events are sent again, the oldest first, so the third and fourth messages repeat
    // ids 1 and 2.
    EXPECT_EQ(Ids(sink.Sent()).at(2), 1);
    EXPECT_EQ(Ids(sink.Sent()).at(3), 2);
}
