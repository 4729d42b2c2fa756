// Both searches after a restart: a detector left at the stored bus speed is found and connected at
// that speed.
#include "support/UiBusFixture.h"

#include "core/Settings.h"

using namespace ui;

namespace {

// Starts the program with a bus speed already in its settings, puts a simulated detector on the
// line and checks which requests go out at which bit rate. The tests drive the manual or the
// automatic search through the screens, then compare the simulator's log, read through Heard and
// HeardAtRate, with the expected exchange. The port and the captions show afterwards whether the
// speed that found the detector is the one in use.
class StoredSpeedTest : public UiBusTest {
protected:
    // Code 3 is 9600 bit/s and code 0 is 1200, as the expected logs below show.
    int storedSpeed = 3;
    std::string InitialSettings() const override {
        return "[Lang]\nType=1\n[COM]\nNumber=3\n[Speed]\nType=" + std::to_string(storedSpeed) +
               "\n";
    }

    // Everything the bus heard, as "9600: 1 5" for a frame and "1200: garbage" for bytes no
    // detector listened to.
    std::vector<std::string> Heard() const {
        std::vector<std::string> out;
        for (const sim::SimLogEntry& e : line->Log())
            out.push_back(std::to_string(e.bitRate) + ": " +
                          (e.kind == sim::SimLogEntry::Kind::Request ? Describe(e) : "garbage"));
        return out;
    }

    // Stricter than Heard: the request must also have been answered, so a frame sent at the right
    // speed into silence does not count.
    bool HeardAtRate(const std::string& request, int bitRate) const {
        for (const sim::SimLogEntry& e : line->Log())
            if (e.kind == sim::SimLogEntry::Kind::Request && e.bitRate == bitRate && e.answered &&
                Describe(e) == request)
                return true;
        return false;
    }
};

struct FindCase {
    const char* name;
    int stored;       // [Speed] Type
    int detectorCode; // the speed the detector is at
    std::vector<std::string> heard;
    int portCodeAfter; // -1: the port is closed
};

class StoredSpeedFindTest : public StoredSpeedTest, public ::testing::WithParamInterface<FindCase> {
protected:
    // The parameter has to be in place before the base SetUp, because InitialSettings builds the
    // settings text from storedSpeed; set later, the cases would start with the default 3.
    void SetUp() override {
        storedSpeed = GetParam().stored;
        StoredSpeedTest::SetUp();
    }
};

TEST_P(StoredSpeedFindTest, FindAsksAt1200ThenAtTheStoredSpeed) {
    const FindCase& c = GetParam();
    ASSERT_EQ(Settings().SpeedType(), c.stored);
    StartBus({Detector(1, 7, c.detectorCode)});
    OpenManualPanel();
    Find("3", "1");

    EXPECT_EQ(Heard(), c.heard);
    // Code 0 is a real speed and counts as found, so the test is for 0 and up, not for a nonzero
    // code.
    const bool found = c.portCodeAfter >= 0;
    EXPECT_EQ(main->manual.imManualNext->Enabled(), found);
    EXPECT_EQ(main->manual.lbManualDetectSensor->Visible(), !found);
    if (!found) {
        EXPECT_EQ(main->manual.lbManualDetectSensor->Caption(), Line(65));
    }
    EXPECT_EQ(Session().Line().Port().IsOpen(), found);
    if (found) {
        EXPECT_EQ(Session().Line().Port().BaudCode(), c.portCodeAfter);
        EXPECT_EQ(Session().Line().Settings().baudCode, c.portCodeAfter);
        EXPECT_EQ(main->manual.lbManualFound->Caption(), Line(63) + Line(22));
    }
}

// With 3 stored and a detector at 3, the question at 1200 arrives as garbage and the one at 9600
// is understood. A detector at code 0 answers the first question, so 9600 is not tried. One at
// code 1 matches neither rate. With 0 stored, a second attempt would repeat 1200, so a single one
// is expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredSpeedFindTest,
    ::testing::Values(FindCase{"StoredSpeedAnswers", 3, 3, {"1200: garbage", "9600: 1 5"}, 3},
                      FindCase{"1200IsAskedFirst", 3, 0, {"1200: 1 5"}, 0},
                      FindCase{"NeitherAnswers", 3, 1, {"1200: garbage", "9600: garbage"}, -1},
                      FindCase{"StoredZeroAsksOnce", 0, 3, {"1200: garbage"}, -1}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return info.param.name; });

TEST_F(StoredSpeedTest, ADetectorFoundAtTheStoredSpeedIsConnectedAndPolledAtIt) {
    StartBus({Detector(1, 7, 3)});
    OpenManualPanel();
    Find("3", "1");
    ASSERT_TRUE(main->manual.imManualNext->Enabled());
    Click(main->manual.lbManualNext);

    EXPECT_TRUE(HeardAtRate("1 3 34 0 128 0 0", 9600)) << "the connect reads at 9600 bit/s";
    EXPECT_EQ(main->working.lbStatus->Caption(), Line(22));
    // The stored speed is told once more, and polling goes on at it.
    ASSERT_TRUE(PumpUntil([&] {
        // The poll is looked for from the broadcast onwards, so a poll logged before it does not
        // satisfy the wait.
        const std::vector<std::string> heard = Heard();
        const auto broadcast = std::find(heard.begin(), heard.end(), "9600: 255 0 1 3 0 0 0");
        return broadcast != heard.end() &&
               std::find(broadcast, heard.end(), "9600: 1 2 18 0 0 0 0") != heard.end();
    }));
    EXPECT_TRUE(HeardAtRate("1 2 18 0 0 0 0", 9600));
    Poller().Stop(); // the port's fields belong to the poll thread while it runs
    EXPECT_EQ(Session().Line().Port().BaudCode(), 3);
}

TEST_F(StoredSpeedTest, TheAutomaticSearchListsADetectorAtTheStoredSpeedAndNextConnectsAtIt) {
    StartBus({Detector(0, 38, 3)});
    Click(main->searchType.lbNext); // the automatic search; Timer1 is not waited for
    main->autoSearchScreen.Timer1->SetEnabled(false);
    // Stop right after the first find keeps the run short.
    auto* watch = new QTimer(main);
    // The search runs inside Execute below, so this zero-interval timer has to be started first;
    // it fires while that call handles events and presses Stop once foundAny is set. Stopping
    // itself first keeps it from pressing Stop twice.
    QObject::connect(watch, &QTimer::timeout, [this, watch] {
        if (!main->autoSearch.foundAny) return;
        watch->stop();
        watch->deleteLater();
        Click(main->autoSearchScreen.lbAutoStop);
    });
    watch->start(0);
    main->autoSearchScreen.actSearchDevice->Execute();

    EXPECT_EQ(Heard(), (std::vector<std::string>{"1200: garbage", "9600: 0 5"}));
    ASSERT_EQ(main->autoSearchScreen.lbAutoSpisok->Items().Count(), 1);
    EXPECT_EQ(main->autoSearchScreen.lbAutoSpisok->Items()[0],
              "COM3 " + Line(54) + " " + Line(69) + "- 0");
    // Integer division makes this 32 * 312 = 9984, so the bar ends a little short of 10000.
    EXPECT_EQ(main->autoSearchScreen.pbAutoSearch->Position(), 32 * (10000 / 32))
        << "the bar is as before";
    EXPECT_FALSE(Session().Line().Port().IsOpen());

    // Drops the search's frames, so that index 0 below is the first request of the connect.
    line->ClearLog();
    Click(main->autoSearchScreen.lbAutoNext);
    EXPECT_FALSE(main->autoSearchScreen.lbAutoSearch2->Visible());
    EXPECT_EQ(Session().Record()->DeviceType(), 38);
    const std::vector<std::string> heard = Heard();
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0], "9600: 0 5");
    EXPECT_EQ(heard[1], "9600: 0 3 34 0 128 0 0");
}

} // namespace
