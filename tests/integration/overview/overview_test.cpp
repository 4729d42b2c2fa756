// The bus overview in the real main window offscreen, against the simulated bus: its two
// entries, the tiles' live readings, Back, and a tile opening its detector.
#include "support/UiBusFixture.h"
#include "ui/overview/BusOverview.h"

#include <algorithm>
#include <sstream>

using namespace ui;
using sim::SimFault;

namespace {

class OverviewTest : public UiBusTest {
protected:
    BusOverview& Overview() { return *BusOverview::Of(*main); }

    // The state an automatic search leaves with these detectors of COM3 in its list.
    void FoundInSearch(const std::vector<int>& addresses) {
        Click(main->searchType.lbNext);
        main->autoSearchScreen.Timer1->SetEnabled(false);
        for (int a : addresses) {
            main->autoSearch.foundEntries.push_back({3, a, kFastBaudCode});
            main->autoSearchScreen.lbAutoSpisok->Items().Add(FoundEntryText(Texts(), 3, 7, a));
        }
        main->autoSearch.foundAny = true;
        main->autoSearchScreen.lbAutoSpisok->SetItemIndex(0);
        main->autoSearchScreen.lbAutoSpisok->Show();
    }

    const TileState* TileOf(int address) {
        for (const TileState& t : Overview().tiles->Tiles())
            if (t.address == address) return &t;
        return nullptr;
    }

    // A left click in the middle of tile i, through the widget's own event handling.
    void ClickTile(int i) {
        const QPointF at = Overview().tiles->TileRect(i).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, Overview().tiles->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(Overview().tiles, &e);
        }
    }

    // The requests since the log was cleared, after the overview's own reads (state, levels) that
    // were on the wire at a click: the click stops the scheduler, waiting for such a read, before
    // it sends anything of its own.
    std::vector<std::string> RequestsAfterOverviewReads() const {
        std::vector<std::string> got = Requests();
        const auto isOverviewRead = [](const std::string& r) {
            std::istringstream in(r);
            int address = 0;
            int command = 0;
            int sub = 0;
            in >> address >> command >> sub;
            return command == 4 || (command == 2 && sub >= 16 && sub <= 18);
        };
        got.erase(got.begin(), std::find_if_not(got.begin(), got.end(), isOverviewRead));
        return got;
    }

    size_t WritesOnTheBus() const {
        size_t n = 0;
        for (const sim::SimLogEntry& e : line->Log())
            n += e.kind == sim::SimLogEntry::Kind::Request && e.Command() == 3;
        return n;
    }
};

TEST_F(OverviewTest, FromTheFoundListTheTilesGoLiveTheSilentOneShowsNoLinkAndBackReturns) {
    StartBus({FastDetector(1), FastDetector(2, 24), FastDetector(5)});
    ASSERT_TRUE(line->SetLevel(2, 7, 111));
    ASSERT_TRUE(line->SetAlarm(2, 7, true));
    ASSERT_TRUE(line->SetFault(5, SimFault::Silent, true));
    FoundInSearch({1, 2, 5});
    ASSERT_TRUE(Overview().btBusOverviewSearch->Visible()) << "it shows with the found list";

    Click(Overview().btBusOverviewSearch);
    EXPECT_TRUE(Overview().pnBusOverview->Visible());
    EXPECT_FALSE(main->autoSearchScreen.pnAutoSearch->Visible());
    EXPECT_EQ(Overview().Addresses(), (std::vector<int>{1, 2, 5}));
    ASSERT_TRUE(PumpUntil([&] {
        const TileState* two = TileOf(2);
        const TileState* five = TileOf(5);
        return TileOf(1)->read && two->read && two->reading.link.replies >= 8 && !five->online;
    }));
    const TileState* two = TileOf(2);
    EXPECT_EQ(two->typeCode, 24);
    EXPECT_EQ(two->reading.zones[6].level, 111);
    EXPECT_TRUE(two->reading.zones[6].alarm);
    EXPECT_EQ(two->reading.zones[6].threshold, 90);
    EXPECT_FALSE(TileOf(5)->read);
    EXPECT_EQ(WritesOnTheBus(), 0u) << "the overview only reads";

    Click(Overview().btBusOverviewBack);
    EXPECT_FALSE(Overview().Running());
    EXPECT_FALSE(Overview().pnBusOverview->Visible());
    EXPECT_TRUE(main->autoSearchScreen.pnAutoSearch->Visible());
    EXPECT_FALSE(Session().Line().Port().IsOpen());
    EXPECT_TRUE(errors.empty());
}

TEST_F(OverviewTest, ATileFromTheFoundListConnectsItsDetectorAsNextDoes) {
    StartBus({FastDetector(1), FastDetector(2)});
    FoundInSearch({1, 2});
    Click(Overview().btBusOverviewSearch);
    ASSERT_TRUE(PumpUntil([&] { return TileOf(2)->read; }));
    line->ClearLog();
    ClickTile(1);
    EXPECT_FALSE(Overview().Running());
    EXPECT_TRUE(main->working.pnGeneral->Visible());
    // The connect may still be on the wire when the click returns.
    EXPECT_TRUE(PumpUntil([&] { return RequestsAfterOverviewReads().size() >= 2; }));
    const std::vector<std::string> got = RequestsAfterOverviewReads();
    ASSERT_GE(got.size(), 2u) << ::testing::PrintToString(Requests());
    EXPECT_EQ(got[0], "2 5") << "Next identifies the chosen entry again";
    EXPECT_EQ(got[1], "2 3 34 0 128 0 0") << "then connects it";
    EXPECT_EQ(Session().Record()->Address(), 2);
}

TEST_F(OverviewTest, FromTheWorkingScreenThePollThreadWaitsAndATileSwitchesTheDetector) {
    StartBus({FastDetector(1), FastDetector(4)});
    ASSERT_NE(Connect(1), nullptr);
    Session().Record()->SetDeviceType(7);
    main->working.actVemraStart->Execute();
    ASSERT_TRUE(
        PumpUntil([&] { return Poller().Thread() && Poller().Thread()->PassCount() >= 2; }));
    Session().SetSelectAddrState(4, 2); // as the selection form's scan leaves it

    Click(Overview().btBusOverviewWorking);
    EXPECT_TRUE(Overview().pnBusOverview->Visible());
    EXPECT_FALSE(main->working.pnGeneral->Visible());
    EXPECT_EQ(Overview().Addresses(), (std::vector<int>{1, 4}));
    const long passes = Poller().Thread()->PassCount();
    ASSERT_TRUE(PumpUntil([&] {
        return TileOf(1)->read && TileOf(4)->read && TileOf(4)->reading.link.replies >= 12;
    }));
    EXPECT_EQ(Poller().Thread()->PassCount(), passes) << "no pass while the overview polls";

    Click(Overview().btBusOverviewBack);
    EXPECT_TRUE(main->working.pnGeneral->Visible());
    ASSERT_TRUE(PumpUntil([&] { return Poller().Thread()->PassCount() > passes; }))
        << "the poll thread goes on after Back";

    Click(Overview().btBusOverviewWorking);
    ASSERT_TRUE(PumpUntil([&] { return TileOf(4)->read; }));
    line->ClearLog();
    ClickTile(1);
    EXPECT_EQ(Session().Record()->Address(), 4);
    // The connect may still be on the wire when the click returns.
    EXPECT_TRUE(PumpUntil([&] { return RequestsAfterOverviewReads().size() >= 2; }));
    const std::vector<std::string> got = RequestsAfterOverviewReads();
    ASSERT_GE(got.size(), 2u) << ::testing::PrintToString(Requests());
    EXPECT_EQ(got[0], "4 5");
    EXPECT_EQ(got[1], "4 3 34 0 128 0 0");
    ASSERT_TRUE(PumpUntil([&] {
        const auto r = Requests();
        return std::count(r.begin(), r.end(), "4 4") >= 2;
    })) << "the poll thread polls the detector chosen";
}

} // namespace
