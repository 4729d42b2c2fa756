// Events as the companion and the gateway print them: JSON with UTC times, CSV with its quoting.
#include "journal/Export.h"

#include <gtest/gtest.h>

namespace journal {
namespace {

// One fixed alarm event, with or without an end time, is printed as JSON and as a CSV row and
// compared with the exact text. Its details hold a comma, quotes and backslashes, the characters
// that quoting has to get right. The times differ from each other, so a mix-up of start, end and
// sample time would show.
Event Alarm(std::optional<int64_t> endMs) {
    Event e;
    e.id = 17;
    e.timeMs = 1798950759123;
    e.kind = Kind::Alarm;
    e.port = "COM3";
    e.logic = 4;
    e.details = R"({"zone":2,"note":"a, \"b\""})";
    e.alarm = AlarmInfo{2, 60, 45, 70, endMs, 99};
    return e;
}

TEST(EventJson, CarriesUtcTimesTheDetectorAndTheAlarmWithItsLevels) {
    const std::vector<LevelSample> levels = {
        {1798950759000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}};
    // The details are stored as a JSON string but must come out as a nested object, not as quoted
    // text. Levels are passed by pointer and may be left out.
    const auto j = EventJson(Alarm(1798950761000), &levels);
    EXPECT_EQ(j.dump(),
              R"({"id":17,"time":"2027-01-03T04:32:39.123Z","timeMs":1798950759123,"kind":"alarm",)"
              R"("port":"COM3","logic":4,"details":{"zone":2,"note":"a, \"b\""},)"
              R"("alarm":{"zone":2,"start":"2027-01-03T04:32:39.123Z",)"
              R"("end":"2027-01-03T04:32:41.000Z","peak":99,"threshold":60,"sensitivity":45,)"
              R"("startLevel":70},"levels":[{"time":"2027-01-03T04:32:39.000Z",)"
              R"("timeMs":1798950759000,"levels":[1,2,3,4,5,6,7,8,9,10,11,12]}]})");
    // An alarm still on keeps its "end" member with null, whereas "levels" is missing altogether
    // when none are passed.
    EXPECT_TRUE(EventJson(Alarm(std::nullopt))["alarm"]["end"].is_null());
    EXPECT_FALSE(EventJson(Alarm(std::nullopt)).contains("levels"));
}

TEST(EventCsv, QuotesDetailsAndLeavesAlarmColumnsEmptyForOtherEvents) {
    EXPECT_EQ(CsvHeader(),
              "id,time_utc,kind,port,logic,zone,threshold,sensitivity,peak,end_utc,details");
    // CSV doubles each quote inside a quoted field, so the \" of the details becomes \"". The
    // missing end leaves an empty column between the peak, 99, and the details.
    EXPECT_EQ(
        CsvRow(Alarm(std::nullopt)),
        R"(17,2027-01-03T04:32:39.123Z,alarm,COM3,4,2,60,45,99,,"{""zone"":2,""note"":""a, \""b\""""}")");
    Event state;
    state.id = 3;
    state.timeMs = 0;
    state.kind = Kind::State;
    state.port = "COM1";
    state.logic = 0;
    state.details = "{}";
    // Five alarm columns stay empty, which makes six commas between the logic number and the
    // details. "{}" has neither comma nor quote and stays unquoted.
    EXPECT_EQ(CsvRow(state), "3,1970-01-01T00:00:00.000Z,state,COM1,0,,,,,,{}");
}

} // namespace
} // namespace journal
