// Kind names and the UTC time text of journal events.
#include "journal/Event.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace journal {

namespace {

// Indexed by the numeric value of Kind, so the order must match the enum. The texts are stored in
// the database, so after a rename older rows no longer match and Query reads them as Kind::State.
constexpr std::array<std::string_view, 8> kKindNames = {
    "connect", "disconnect", "state", "alarm", "link-lost", "link-back", "write", "wizard"};

// Parallel to kKindNames: KindFromName finds a name at index i there and returns the kind at index
// i here.
constexpr std::array<Kind, 8> kKinds = {Kind::Connect, Kind::Disconnect, Kind::State,
                                        Kind::Alarm,   Kind::LinkLost,   Kind::LinkBack,
                                        Kind::Write,   Kind::Wizard};

} // namespace

std::string_view KindName(Kind kind) {
    // A value outside the enum throws std::out_of_range instead of reading past the table.
    return kKindNames.at(static_cast<size_t>(kind));
}

std::optional<Kind> KindFromName(std::string_view name) {
    for (size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == name) return kKinds[i];
    return std::nullopt;
}

const std::array<Kind, 8>& AllKinds() {
    return kKinds;
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string UtcText(int64_t ms) {
    // Rounds towards minus infinity so that milli stays in 0..999 before 1970 too: -1 ms gives
    // secs (-1 - 999) / 1000 = -1 and milli 999.
    const int64_t secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const auto milli = static_cast<int>(ms - secs * 1000);
    const auto t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, milli);
    return text;
}

std::optional<int64_t> ParseUtc(std::string_view text) {
    // sscanf needs a terminating NUL, which a string_view does not promise.
    const std::string s(text);
    if (s.empty()) return std::nullopt;
    // Digits alone mean ms, even when they look like a compact date: "20270103" is 20270 s and 103
    // ms after the epoch. The bound of 15 digits keeps stoll from overflowing.
    if (s.find_first_not_of("0123456789") == std::string::npos) {
        if (s.size() > 15) return std::nullopt;
        return std::stoll(s);
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
    int used = 0;
    // %n counts the characters read; asking for 10 enforces zero padding, so "2027-1-3" with 8 is
    // refused.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10)
        return std::nullopt;
    std::string_view rest(s.c_str() + used);
    if (!rest.empty()) {
        if (rest[0] != 'T' && rest[0] != ' ') return std::nullopt;
        const std::string time(rest.substr(1));
        int n = 0;
        if (std::sscanf(time.c_str(), "%2d:%2d%n", &hour, &minute, &n) != 2 || n != 5)
            return std::nullopt;
        std::string_view tail = std::string_view(time).substr(5);
        if (!tail.empty() && tail[0] == ':') {
            const std::string secText(tail.substr(1));
            int m = 0;
            if (std::sscanf(secText.c_str(), "%2d%n", &second, &m) != 1 || m != 2)
                return std::nullopt;
            tail = tail.substr(3);
            if (!tail.empty() && tail[0] == '.') {
                size_t k = 1;
                int digits = 0;
                while (k < tail.size() && tail[k] >= '0' && tail[k] <= '9') {
                    // Digits after the third are skipped, so ".1239" gives 123; ".5" gives 5 here
                    // and is padded to 500 below.
                    if (digits < 3) milli = milli * 10 + (tail[k] - '0');
                    ++digits;
                    ++k;
                }
                if (digits == 0) return std::nullopt;
                for (int d = digits; d < 3; ++d)
                    milli *= 10;
                tail = tail.substr(k);
            }
        }
        if (tail == "Z") tail = {};
        if (!tail.empty()) return std::nullopt;
    }
    // Second 60 admits a leap second; the sum below carries it, so 23:59:60 becomes the next
    // midnight.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    using namespace std::chrono;
    const sys_days date =
        year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    const auto total = date + hours(hour) + minutes(minute) + seconds(second) + milliseconds(milli);
    return duration_cast<milliseconds>(total.time_since_epoch()).count();
}

} // namespace journal
