// The event pump: id order, the window, a lost connection and a restart from the saved cursor.
#include "gateway/EventPump.h"

#include "RecordingSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using gateway::Json;
using gateway::StoredEvent;

namespace {

class MemoryJournal : public gateway::EventSource {
public:
    void Add(int n) {
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < n; ++i) {
            StoredEvent e;
            e.id = static_cast<int64_t>(events.size()) + 1;
            e.utcMs = 1000 * e.id;
            e.kind = "alarm_start";
            e.details = Json{{"zone", 1}};
            e.place = gateway::DetectorPlace{"site", "COM3", 1};
            events.push_back(e);
        }
    }
    std::vector<StoredEvent> After(int64_t afterId, int limit) override {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<StoredEvent> out;
        for (const StoredEvent& e : events)
            if (e.id > afterId && static_cast<int>(out.size()) < limit) out.push_back(e);
        return out;
    }

private:
    std::mutex mutex;
    std::vector<StoredEvent> events;
};

template <class F> bool WaitUntil(F f) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<int64_t> Ids(const std::vector<SentMessage>& sent) {
    std::vector<int64_t> ids;
    for (const SentMessage& m : sent)
        ids.push_back(Json::parse(m.payload)["id"].get<int64_t>());
    return ids;
}

gateway::EventPumpOptions Options(const std::string& cursor = {}) {
    gateway::EventPumpOptions o;
    o.site = "site";
    o.cursorPath = cursor;
    o.window = 4;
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
    pump.Acknowledged(sink.Sent()[1].id); // the second alone does not move the cursor
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pump.AckedCursor(), 0);
    pump.Acknowledged(sink.Sent()[0].id);
    ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() == 6; }));
    EXPECT_EQ(pump.AckedCursor(), 2);
    for (int i = 2; i < 10; ++i) {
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
    pump.Acknowledged(sink.Sent()[0].id);
    sink.connected = false;
    journal.Add(3); // recorded while the broker is away
    pump.Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sink.Sent().size(), 3u);
    sink.connected = true;
    pump.Connected();
    ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() == 7; }));
    EXPECT_EQ(Ids(sink.Sent()), (std::vector<int64_t>{1, 2, 3, 2, 3, 4, 5}));
    const Json first = Json::parse(sink.Sent()[3].payload);
    EXPECT_EQ(first["time"], "1970-01-01T00:00:02.000Z"); // its own time, not the resend's
}

TEST(GatewayEventPump, ARestartBeginsAfterTheLastAcknowledgedEvent) {
    TempDir dir("vemra-pump");
    MemoryJournal journal;
    journal.Add(5);
    {
        RecordingSink sink;
        gateway::EventPump pump(journal, sink, Options(dir.file("cursor")));
        pump.Start();
        ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() == 4; }));
        pump.Acknowledged(sink.Sent()[0].id);
        pump.Acknowledged(sink.Sent()[1].id);
        ASSERT_TRUE(WaitUntil([&] { return pump.AckedCursor() == 2; }));
    }
    RecordingSink sink;
    gateway::EventPump pump(journal, sink, Options(dir.file("cursor")));
    pump.Start();
    ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() == 3; }));
    EXPECT_EQ(Ids(sink.Sent()), (std::vector<int64_t>{3, 4, 5}));
}

TEST(GatewayEventPump, AnUnacknowledgedEventIsSentAgainAfterTheTimeOut) {
    MemoryJournal journal;
    journal.Add(2);
    RecordingSink sink;
    gateway::EventPumpOptions o = Options();
    o.ackTimeout = std::chrono::milliseconds(30);
    gateway::EventPump pump(journal, sink, o);
    pump.Start();
    ASSERT_TRUE(WaitUntil([&] { return sink.Sent().size() >= 4; }));
    EXPECT_EQ(Ids(sink.Sent()).at(2), 1);
    EXPECT_EQ(Ids(sink.Sent()).at(3), 2);
}
