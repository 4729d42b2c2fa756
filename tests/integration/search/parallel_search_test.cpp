// The automatic search over several ports at once in the real window: the ports probed side by
// side, the list merged in port order, a number two detectors share marked, Stop ending every
// port's probe at once.
#include "support/UiBusFixture.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace ui;

namespace {

class ParallelSearchWindowTest : public UiBusTest {
protected:
    std::vector<std::string> ListItems() const {
        std::vector<std::string> items;
        for (int i = 0; i < main->autoSearchScreen.lbAutoSpisok->Items().Count(); ++i)
            items.push_back(main->autoSearchScreen.lbAutoSpisok->Items()[i]);
        return items;
    }
    std::string Entry(int com, int address) const {
        return "COM" + std::to_string(com) + " " + Texts().modelName(7) + " " + Line(69) + "- " +
               std::to_string(address);
    }
};

// COM3 has two detectors of one model on number 1; COM4 has one each on 0 and 1. Stop comes once
// both lines have had their first three numbers asked (with the check's reads after each
// answer), so the two were being probed side by side: one after the other, COM4 would have heard
// nothing before COM3's last number.
TEST_F(ParallelSearchWindowTest, PortsAreProbedSideBySideAndTheSharedNumberIsMarked) {
    sim::SimLine& com3 = StartBus({Detector(0), Detector(1), Detector(1)}, 3);
    sim::SimLine& com4 = StartBus({Detector(0), Detector(1)}, 4);
    Click(main->searchType.lbNext);
    main->autoSearchScreen.Timer1->SetEnabled(false);
    const auto asked = [](sim::SimLine& l) {
        size_t n = 0;
        for (const sim::SimLogEntry& e : l.Log())
            n += e.kind == sim::SimLogEntry::Kind::Request && e.Command() == 5;
        return n;
    };
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (asked(com3) >= 3 && asked(com4) >= 3 && !main->autoSearch.stopRequest)
            Click(main->autoSearchScreen.lbAutoStop);
    });
    stopper.start(0);
    main->autoSearchScreen.actSearchDevice->Execute();

    EXPECT_LE(asked(com3), 4u);
    EXPECT_LE(asked(com4), 4u);
    const std::vector<std::string> items = ListItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], Entry(3, 0));
    EXPECT_NE(items[1].find(Entry(3, 1) + "  "), std::string::npos) << items[1];
    EXPECT_NE(items[1].find("probably two detectors on this number"), std::string::npos)
        << items[1];
    EXPECT_EQ(items[2], Entry(4, 0));
    EXPECT_EQ(items[3], Entry(4, 1));
    EXPECT_EQ(main->autoSearchScreen.lbAutoFound->Caption(), Line(68) + "4");
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    EXPECT_TRUE(errors.empty());
}

// Three ports, each silent at its first numbers: Stop in the middle of the waits ends all three.
TEST_F(ParallelSearchWindowTest, StopEndsTheProbeOfEveryPortAtOnce) {
    std::vector<sim::SimLine*> lines;
    for (int com : {3, 4, 5})
        lines.push_back(&StartBus({Detector(20)}, com));
    Click(main->searchType.lbNext);
    main->autoSearchScreen.Timer1->SetEnabled(false);
    qint64 actedAt = -1;
    QElapsedTimer clock;
    QTimer::singleShot(900, main, [&] {
        actedAt = clock.elapsed();
        Click(main->autoSearchScreen.lbAutoStop);
    });
    clock.start();
    main->autoSearchScreen.actSearchDevice->Execute();
    const qint64 ended = clock.elapsed();
    ASSERT_GE(actedAt, 0);
    EXPECT_LT(ended - actedAt, 250) << "a port's probe went on after Stop";
    for (sim::SimLine* l : lines) {
        std::vector<std::string> got;
        for (const sim::SimLogEntry& e : l->Log())
            if (e.kind == sim::SimLogEntry::Kind::Request) got.push_back(Describe(e));
        EXPECT_EQ(got, (std::vector<std::string>{"0 5", "1 5"})) << "every port at once";
    }
    EXPECT_EQ(main->autoSearchScreen.pbAutoSearch->Position(), 3 * 32 * ((10000 / 3) / 32))
        << "the bar still runs to the end of every port";
}

} // namespace
