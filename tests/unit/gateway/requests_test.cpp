// Set requests: what is refused before anything reaches the board, and what a request posts.
#include "gateway/Requests.h"

#include "core/Record.h"
#include "core/RequestBoard.h"
#include "gateway/JournalSource.h"
#include "gateway/Metrics.h"
#include "journal/Journal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using gateway::Json;
using gateway::ParseSetRequest;

// Requests are followed from text to posting, and journal rows from the file to the events the
// gateway publishes. ParseSetRequest turns a topic leaf and a payload into either a request or an
// error text; PostRequest then takes a request with a detector record and posts it on a
// RequestBoard. JournalSource reads events by id, reads an alarm again once its end is stored, and
// keeps a cursor and the open alarms. A last test covers the escaping of metric labels.
TEST(GatewayRequests, RefusalsNameWhatIsWrong) {
    struct Case {
        const char* leaf;
        std::string payload;
        const char* error;
    };
    // Each error is a part of the expected message, not the whole of it. The value 99999999999
    // does not fit in 32 bits and must be refused, not wrapped into the range, and the 2000 spaces
    // must be refused for their length, not as bad JSON.
    const Case cases[] = {
        {"sensitivity", R"({"zone":0,"value":5})", "'zone' must be a whole number from 1 to 12"},
        {"sensitivity", R"({"zone":"3","value":5})", "'zone' must be a whole number"},
        {"sensitivity", R"({"zone":3,"value":-1})", "'value' must be a whole number from 0 to 127"},
        {"sensitivity", R"({"zone":3,"value":99999999999})", "'value' must be a whole number"},
        {"sensitivity", R"({"zone":3})", "'value' must be"},
        {"enabled", R"({"zone":3,"enabled":1})", "'enabled' must be true or false"},
        {"enabled", R"({"zone":3,"enabled":true,"value":1})", "unknown member 'value'"},
        {"save", R"({"now":true})", "unknown member 'now'"},
        {"cancel", "[]", "must be one JSON object"},
        {"save", "{", "must be one JSON object"},
        {"reboot", "{}", "unknown request"},
        {"save", std::string(2000, ' '), "longer than 1024 bytes"},
    };
    for (const Case& c : cases) {
        const gateway::ParsedRequest p = ParseSetRequest(c.leaf, c.payload);
        EXPECT_FALSE(p.request.has_value()) << c.leaf << " " << c.payload;
        EXPECT_NE(p.error.find(c.error), std::string::npos) << c.payload << ": " << p.error;
    }
    // A request without members may come with an empty payload or with an empty object, spaces
    // around it included.
    EXPECT_TRUE(ParseSetRequest("save", "").request.has_value());
    EXPECT_TRUE(ParseSetRequest("cancel", " {} ").request.has_value());
    // Both values sit on their upper limits, zone 12 and value 127, so a limit set one too low
    // would fail here.
    const auto s = ParseSetRequest("sensitivity", R"({"zone":12,"value":127})");
    ASSERT_TRUE(s.request.has_value());
    EXPECT_EQ(std::get<gateway::SetSensitivity>(*s.request).zone, 12);
}

// An edit enters settings mode first, as the window's settings button does, and carries the
// group's other values from the record; save and cancel post the window's mode bytes.
TEST(GatewayRequests, PostingsAreTheWindows) {
    core::KELDSENSOR record(1, nullptr);
    // This bit of the record is the 0x80 in the mode bytes expected below; a request has to carry
    // it along unchanged.
    record.SetModeBit7(1);
    for (int i = 0; i < 12; ++i)
        record.Zone(i).SetSensitivity(static_cast<uint8_t>(10 + i));
    core::RequestBoard board;
    // Zone 6 is index 1 of group 1, which holds zones 5 to 8. The record has 14, 15, 16, 17 there,
    // so the group goes out as 14, 99, 16, 17: a group is sent whole, and the three other zones
    // must keep their values.
    gateway::PostRequest(gateway::SetSensitivity{6, 99}, record, board);
    EXPECT_TRUE(board.Pending(core::ModeRequest::EnterSettings));
    EXPECT_EQ(board.PostedValue(core::ModeRequest::EnterSettings), 0x80 | 0x20);
    ASSERT_TRUE(board.SensGroupPending(1));
    const core::TakenSensGroup taken = board.TakeSensGroup(1);
    EXPECT_EQ(std::vector<int>(taken.values, taken.values + 4), (std::vector<int>{14, 99, 16, 17}));
    // Nothing was edited since the group was taken, so the edit number taken with it still equals
    // the board's.
    EXPECT_EQ(taken.edits, board.SensEdits(1));

    // With the record in settings mode and the earlier posting taken off the board, a pending
    // EnterSettings could come from nothing but the next request.
    record.SetSettingsMode(1);
    (void)board.Take(core::ModeRequest::EnterSettings);
    gateway::PostRequest(gateway::SetEnabled{2, false}, record, board);
    EXPECT_FALSE(board.Pending(core::ModeRequest::EnterSettings)); // already in settings mode
    EXPECT_TRUE(board.EnableMaskPending());
    // Requests count zones from 1 and the record from 0, so zone 2 is Zone(1). The edit is in the
    // record at once, while the pending mask says it still has to be sent.
    EXPECT_EQ(record.Zone(1).Enabled(), 0);

    gateway::PostRequest(gateway::Save{}, record, board);
    // Save adds 0x10 to the settings byte 0x80 | 0x20; the cancel below carries neither of the two
    // lower bits.
    EXPECT_EQ(board.PostedValue(core::ModeRequest::Save), 0x80 | 0x20 | 0x10);
    gateway::PostRequest(gateway::Cancel{}, record, board);
    EXPECT_EQ(board.PostedValue(core::ModeRequest::Cancel), 0x80);
    EXPECT_FALSE(board.EnableMaskPending()); // a cancel drops the edits not yet sent
}

// Journal events as the pump publishes them: an alarm's start, and its end once it is there.
TEST(GatewayJournalSource, AlarmsAndPlacesFromARealJournal) {
    TempDir dir("vemra-gwjournal");
    journal::Journal j;
    ASSERT_TRUE(j.Open(dir.file("j.sqlite")));
    journal::Event state;
    state.timeMs = 1000;
    state.kind = journal::Kind::State;
    state.port = "/dev/ttyUSB0";
    state.logic = 4;
    state.details = R"({"state":1})";
    j.Record(state);
    journal::Event alarm;
    alarm.timeMs = 2000;
    alarm.kind = journal::Kind::Alarm;
    alarm.port = "COM3";
    alarm.logic = 1;
    alarm.alarm = journal::AlarmInfo{};
    alarm.alarm->zone = 7;
    alarm.alarm->threshold = 90;
    alarm.alarm->startLevel = 95;
    const journal::AlarmRef ref = j.RecordAlarmStart(alarm);
    // Events are committed by the journal's writer, so the test waits for it before reading them
    // back.
    j.Flush();

    gateway::JournalSource source(j, "site", {{"COM3", "COM3"}});
    const std::vector<gateway::StoredEvent> events = source.After(0, 10);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "state");
    ASSERT_TRUE(events[0].place.has_value());
    // The path before the last slash is dropped. With "/dev/ttyUSB0" left whole, its slashes would
    // add levels to the topic.
    EXPECT_EQ(events[0].place->port, "ttyUSB0");
    EXPECT_EQ(events[0].place->number, 4);
    EXPECT_EQ(events[0].details["state"], 1);
    // One alarm row is published in two steps: its start now, and its end once the row has one.
    // Until then awaitsEnd is set.
    EXPECT_EQ(events[1].kind, "alarm-start");
    EXPECT_EQ(events[1].details["zone"], 7);
    EXPECT_EQ(events[1].details["level"], 95);
    EXPECT_TRUE(events[1].awaitsEnd);
    EXPECT_EQ(source.After(events[1].id, 10).size(), 0u);

    j.RecordAlarmEnd(ref, 5000, 120);
    j.Flush();
    // The end joins the existing row and gives no new id, so After() with a cursor past that row
    // would not return it; it has to be read again by id.
    const auto ended = source.Reread(events[1].id);
    ASSERT_TRUE(ended.has_value());
    EXPECT_FALSE(ended->awaitsEnd);
    EXPECT_EQ(ended->endMs, 5000);
    EXPECT_EQ(ended->endDetails["peak"], 120);
    // The duration is end minus start: 5000 - 2000 = 3000 ms.
    EXPECT_EQ(ended->endDetails["duration_ms"], 3000);
    EXPECT_FALSE(source.Reread(999).has_value());

    source.SaveCursor(2);
    source.SaveOpenAlarms({2, 5});
    EXPECT_EQ(source.LoadCursor(), 2);
    EXPECT_EQ(source.LoadOpenAlarms(), (std::vector<int64_t>{2, 5}));
}

// An unescaped quote would end the label value early, and a real line break would cut the line in
// two, so the break becomes a backslash followed by n.
TEST(GatewayMetrics, LabelValuesAreEscaped) {
    EXPECT_EQ(gateway::MetricLabel(R"(a"b\c)"), R"(a\"b\\c)");
    EXPECT_EQ(gateway::MetricLabel("x\ny"), "x\\ny");
}
