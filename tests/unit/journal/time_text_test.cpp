// UTC time text of journal events: written and read back, and what is refused.
#include "journal/Event.h"

#include <gtest/gtest.h>

namespace journal {
namespace {

TEST(UtcText, WritesMillisecondsInUtcAndReadsThemBack) {
    EXPECT_EQ(UtcText(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(UtcText(1798950759123), "2027-01-03T04:32:39.123Z");
    // The third value is 2000-02-29T00:00:00.999Z, so the round trip also covers a leap day and
    // the largest millisecond fraction.
    for (int64_t ms : {int64_t{0}, int64_t{1798950759123}, int64_t{951782400999}})
        EXPECT_EQ(ParseUtc(UtcText(ms)), ms) << ms;
}

// Parts left out count as zero: the bare date gives midnight, and adding 04:32 adds 16320000 ms.
// The fraction .5 means 500 ms, not 5, and text made only of digits is taken as milliseconds.
TEST(UtcText, ParsesTheShorterFormsAndRefusesOthers) {
    const struct {
        const char* text;
        std::optional<int64_t> ms;
    } cases[] = {
        {"2027-01-03", 1798934400000},
        {"2027-01-03T04:32", 1798950720000},
        {"2027-01-03T04:32:39", 1798950759000},
        {"2027-01-03 04:32:39.5Z", 1798950759500},
        {"1798950759123", 1798950759123},
        {"2027-13-03", std::nullopt},
        {"2027-01-03T04:32:39+01:00", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseUtc(c.text), c.ms) << c.text;
}

TEST(KindNames, EveryKindHasANameThatReadsBack) {
    for (Kind k : AllKinds())
        EXPECT_EQ(KindFromName(KindName(k)), k);
    // An unknown name must give an empty result instead of falling back to some kind.
    EXPECT_FALSE(KindFromName("alarms"));
}

} // namespace
} // namespace journal
