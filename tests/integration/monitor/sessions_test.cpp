// Several sessions in one process: each with its own record, board and poll thread, on buses of
// their own or on one shared line.
#include "core/BusLine.h"
#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "framework/Thread.h"
#include "monitor/PollThread.h"
#include "support/BusFixture.h"
#include "support/RecordingDisplay.h"
#include "ui/shell/PollCalls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace ui;
using namespace framework;

namespace {

// Records the calls and keeps the levels and alarms each group was last drawn with.
class LevelDisplay : public RecordingDisplay {
public:
    void UpdateZoneGroup(int g, const monitor::ZoneGroupLevels& levels) override {
        {
            std::lock_guard<std::mutex> guard(mutex);
            for (int k = 0; k < 4; ++k) {
                level[4 * g + k] = levels.level[k];
                alarm[4 * g + k] = levels.alarm[k];
            }
        }
        RecordingDisplay::UpdateZoneGroup(g, levels);
    }
    std::array<int, 12> Levels() const {
        std::lock_guard<std::mutex> guard(mutex);
        return level;
    }
    std::array<int, 12> Alarms() const {
        std::lock_guard<std::mutex> guard(mutex);
        return alarm;
    }

private:
    mutable std::mutex mutex;
    std::array<int, 12> level{};
    std::array<int, 12> alarm{};
};

// One connection: its session on a line, its display and its poll thread.
struct Connection {
    Connection(core::BusLine& line, core::SettingsStore& settings, core::TextTable& texts)
        : session(line, settings, texts), poller(session, UiPollCalls()) {}
    core::Session session;
    LevelDisplay display;
    monitor::Poller poller;
};

// What a detector is made to show: fixed levels below its threshold and scripted alarms.
struct Picture {
    std::array<int, 12> levels;
    std::array<int, 12> alarms;
};

Picture PictureOf(int base, int alarmedZone) {
    Picture p{};
    for (int i = 0; i < 12; ++i) {
        p.levels[i] = base + 4 * i;
        p.alarms[i] = i + 1 == alarmedZone ? 1 : 0;
    }
    return p;
}

void Script(sim::SimLine& line, int address, const Picture& p) {
    for (int zone = 1; zone <= 12; ++zone) {
        ASSERT_TRUE(line.SetLevel(address, zone, p.levels[zone - 1]));
        ASSERT_TRUE(line.SetAlarm(address, zone, p.alarms[zone - 1] != 0));
    }
}

// The requests to one address, in order.
std::vector<std::string> RequestsTo(const std::vector<std::string>& all, int address) {
    std::vector<std::string> out;
    const std::string prefix = std::to_string(address) + " ";
    for (const std::string& r : all)
        if (r.rfind(prefix, 0) == 0) out.push_back(r);
    return out;
}

// True when the requests are whole passes of a detector at `address` and nothing else.
bool WholePassesTo(const std::vector<std::string>& requests, int address) {
    const std::string a = std::to_string(address);
    const std::string pass[] = {a + " 4", a + " 2 16 0 0 0 0", a + " 2 17 0 0 0 0",
                                a + " 2 18 0 0 0 0"};
    if (requests.empty() || requests.size() % 4 != 0) return false;
    for (size_t i = 0; i < requests.size(); ++i)
        if (requests[i] != pass[i % 4]) return false;
    return true;
}

bool Await(const std::function<bool()>& done, int timeoutMs = 15000) {
    return WaitWhileServicing(done, timeoutMs);
}

class SessionsTest : public ::testing::Test {
protected:
    TestBus bus;
    core::SettingsStore settings;
    core::TextTable texts;
    // The tool's lines outlive the test body: TearDown closes them through the bus.
    core::BusLine toolA, toolB;

    void TearDown() override { bus.Stop(); }

    // Both threads run at the same time: each completes `passes` more while the other runs too.
    static bool PollTogether(Connection& a, Connection& b, long passes) {
        monitor::TReqControlThread* ta = a.poller.Thread();
        monitor::TReqControlThread* tb = b.poller.Thread();
        if (!ta || !tb) return false;
        const long fromA = ta->PassCount(), fromB = tb->PassCount();
        return Await([&] {
            return ta->PassCount() >= fromA + passes && tb->PassCount() >= fromB + passes &&
                   a.poller.Running() == 1 && b.poller.Running() == 1;
        });
    }

    // The session's record and what its display last drew are the detector's picture.
    static void ExpectShows(const Connection& c, const Picture& p) {
        const core::KELDSENSOR* s = c.session.Record();
        ASSERT_NE(s, nullptr);
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE("zone " + std::to_string(i + 1));
            EXPECT_EQ(s->Zone(i).Level(), p.levels[i]);
            EXPECT_EQ(s->Zone(i).Alarm(), p.alarms[i]);
        }
        EXPECT_EQ(c.display.Levels(), p.levels);
        EXPECT_EQ(c.display.Alarms(), p.alarms);
        EXPECT_EQ(c.session.ErrorCount(), 0);
    }
};

TEST_F(SessionsTest, TwoBusesPolledAtOnceEachShowTheirOwnDetector) {
    sim::SimLine& lineA = bus.Start({FastDetector(1)}, 7);
    sim::SimLine& lineB = bus.Start({FastDetector(1)}, 8);
    const Picture pictureA = PictureOf(4, 3), pictureB = PictureOf(6, 10);
    Script(lineA, 1, pictureA);
    Script(lineB, 1, pictureB);

    Connection a(toolA, settings, texts), b(toolB, settings, texts);
    ASSERT_NE(bus.Connect(a.session, 1, kFastBaudCode, 300, 0), nullptr);
    ASSERT_NE(bus.Connect(b.session, 1, kFastBaudCode, 300, 1), nullptr);
    a.poller.Start(a.display);
    b.poller.Start(b.display);
    ASSERT_TRUE(PollTogether(a, b, 3));

    // Each session's request goes to its own bus only.
    a.session.Board().Post(core::ModeRequest::EnterSettings, 0xA0);
    ASSERT_TRUE(Await([&] { return a.display.Count("ShowSettingsLayout") == 1; }));
    ASSERT_TRUE(PollTogether(a, b, 2));
    a.poller.Stop();
    b.poller.Stop();

    ExpectShows(a, pictureA);
    ExpectShows(b, pictureB);
    EXPECT_EQ(a.session.Record()->SettingsMode(), 1);
    EXPECT_EQ(b.session.Record()->SettingsMode(), 0);
    EXPECT_EQ(b.display.Count("ShowSettingsLayout"), 0);
    std::vector<std::string> requestsA = bus.Requests(0);
    EXPECT_EQ(std::erase(requestsA, std::string("1 3 34 0 160 0 0")), 1u);
    EXPECT_TRUE(WholePassesTo(requestsA, 1));
    EXPECT_TRUE(WholePassesTo(bus.Requests(1), 1));
}

TEST_F(SessionsTest, TwoDetectorsOfOneSharedLinePolledAtOnceEachShowTheirOwn) {
    sim::SimLine& line = bus.Start({FastDetector(1), FastDetector(2)}, 7);
    const Picture picture1 = PictureOf(4, 5), picture2 = PictureOf(7, 12);
    Script(line, 1, picture1);
    Script(line, 2, picture2);

    core::BusLine& shared = toolA;
    Connection one(shared, settings, texts), two(shared, settings, texts);
    ASSERT_NE(bus.Connect(one.session, 1, kFastBaudCode, 300), nullptr);
    ASSERT_NE(bus.Connect(two.session, 2, kFastBaudCode, 300), nullptr);
    EXPECT_EQ(&one.session.Port(), &two.session.Port());
    one.poller.Start(one.display);
    two.poller.Start(two.display);
    ASSERT_TRUE(PollTogether(one, two, 4));
    one.poller.Stop();
    two.poller.Stop();

    ExpectShows(one, picture1);
    ExpectShows(two, picture2);
    // The port's lock keeps the exchanges whole: each detector's requests are whole passes of its
    // own, however the two threads took turns, and nothing else went out.
    const std::vector<std::string> all = bus.Requests();
    const std::vector<std::string> to1 = RequestsTo(all, 1), to2 = RequestsTo(all, 2);
    EXPECT_EQ(to1.size() + to2.size(), all.size());
    EXPECT_TRUE(WholePassesTo(to1, 1));
    EXPECT_TRUE(WholePassesTo(to2, 2));
}

} // namespace
