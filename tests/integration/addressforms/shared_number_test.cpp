// The selection form's scan marks a number two detectors share: real forms offscreen, the
// simulated bus and the real poll thread.
#include "support/UiBusFixture.h"

#include "link/Frame.h"
#include "ui/addressforms/Changenumberform.h"
#include "ui/addressforms/Selectform.h"
#include "ui/shell/Palette.h"

#include <algorithm>
#include <chrono>
#include <iostream>

using sim::SimDetectorConfig;
using sim::SimLogEntry;

using namespace ui;
using namespace framework;

namespace {

constexpr int kConnected = 1;
constexpr int kTimeoutMs = 40;

class SharedNumberTest : public UiBusTest {
protected:
    void ConnectOnBus(std::vector<SimDetectorConfig> detectors) {
        StartBus(std::move(detectors));
        core::KELDSENSOR* s = Connect(kConnected, kFastBaudCode, kTimeoutMs);
        ASSERT_NE(s, nullptr);
        s->SetDeviceType(7);
        main->Show();
        QApplication::processEvents();
        main->working.actVemraStart->Execute();
        ASSERT_NE(Poller().Thread(), nullptr);
    }

    // Level reads sent to a number other than the connected detector's since the log was cleared.
    size_t LevelReadsElsewhere() const {
        size_t n = 0;
        for (const SimLogEntry& e : line->Log())
            n += e.kind == SimLogEntry::Kind::Request && e.Address() != kConnected &&
                 e.Command() == buslink::kCommandRead && e.SubCommand() >= buslink::kSubLevels &&
                 e.SubCommand() < buslink::kSubLevels + 3;
        return n;
    }

    // Opens the selection form and runs its scan to the end.
    void ScanInSelectionForm() {
        Click(main->working.lbSelect);
        ASSERT_TRUE(frmSelectDetector->Visible());
        Click(frmSelectDetector->imScan);
        ASSERT_TRUE(Session().Board().ScanBusy(core::ScanForm::Select));
        ASSERT_TRUE(
            PumpUntil([this] { return !Session().Board().ScanBusy(core::ScanForm::Select); }));
    }

    std::vector<int> MarkedPanels() const {
        std::vector<int> out;
        for (int a = 0; a < 32; ++a)
            if (frmSelectDetector->pnN[a]->Color() == kAddressShared) out.push_back(a);
        return out;
    }
};

struct SharedCase {
    const char* name;
    std::vector<SimDetectorConfig> detectors;
    std::vector<int> marked;
    int answering; // numbers besides the connected one that answer the identification
};

// Two of one model on 4 while 1, 9 (and 12, another model) answer cleanly: 4 and only 4. The same
// bus with nobody sharing a number: nothing. The connected detector's own number may be the one.
TEST_F(SharedNumberTest, TheScanMarksTheNumberTwoDetectorsShareAndNoOther) {
    const std::vector<SharedCase> cases = {
        {"two on 4",
         {FastDetector(kConnected), FastDetector(4), FastDetector(4), FastDetector(9),
          FastDetector(12, 8)},
         {4},
         3},
        {"nobody shares",
         {FastDetector(kConnected), FastDetector(4), FastDetector(9), FastDetector(12, 8)},
         {},
         3},
        {"two on the connected number",
         {FastDetector(kConnected), FastDetector(kConnected), FastDetector(9)},
         {kConnected},
         1},
    };
    for (const SharedCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (line) {
            Poller().Stop();
            StopBus();
            FreshProgram();
        }
        ConnectOnBus(c.detectors);
        if (HasFatalFailure()) return;
        line->ClearLog();
        const auto start = std::chrono::steady_clock::now();
        ScanInSelectionForm();
        if (HasFatalFailure()) return;
        const auto took = std::chrono::steady_clock::now() - start;

        TfrmSelectDetector* f = frmSelectDetector;
        EXPECT_EQ(MarkedPanels(), c.marked);
        EXPECT_EQ(f->sharedNumbers, c.marked);
        EXPECT_EQ(f->lbShared->Visible(), !c.marked.empty());
        for (int a : c.marked) {
            EXPECT_EQ(f->pnN[a]->Font().Color(), kText);
            const std::string text = f->lbShared->Caption();
            EXPECT_EQ(text.rfind(std::to_string(a) + " ", 0), 0u) << text;
            EXPECT_NE(text.find(Line(198)), std::string::npos) << text;
        }
        // The panel of 9 is another detector that can be chosen, as without the check.
        EXPECT_EQ(f->pnN[9]->Color(), kAddressOther);
        EXPECT_EQ(f->pnN[9]->Tag(), 2);
        // Each supported number that answered got the check's reads (the ones silent after a
        // collision end the check of their number early).
        const size_t extra = LevelReadsElsewhere();
        std::cout << "[ cost     ] " << c.name << ": " << extra
                  << " level reads at other numbers, scan of 31 numbers took "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
        EXPECT_GE(extra, 1u);
        EXPECT_LE(extra, static_cast<size_t>(3 * c.answering));
        EXPECT_EQ(Session().SelectScanCheck(), nullptr);
    }
}

// The marks stay when the form is closed and opened again, and the next scan starts afresh: with
// one of the two unplugged, 4 is a plain detector again.
TEST_F(SharedNumberTest, TheMarkLastsUntilTheNextScan) {
    ConnectOnBus({FastDetector(kConnected), FastDetector(4), FastDetector(4), FastDetector(9)});
    ScanInSelectionForm();
    ASSERT_EQ(MarkedPanels(), std::vector<int>{4});
    Click(frmSelectDetector->imClose);
    Click(main->working.lbSelect);
    EXPECT_EQ(MarkedPanels(), std::vector<int>{4});
    EXPECT_TRUE(frmSelectDetector->lbShared->Visible());
    Click(frmSelectDetector->imClose);

    Poller().Stop();
    StopBus();
    StartBus({FastDetector(kConnected), FastDetector(4), FastDetector(9)});
    ASSERT_NE(Connect(kConnected, kFastBaudCode, kTimeoutMs), nullptr);
    main->working.actVemraStart->Execute();
    ScanInSelectionForm();
    EXPECT_TRUE(MarkedPanels().empty());
    EXPECT_FALSE(frmSelectDetector->lbShared->Visible());
    EXPECT_EQ(frmSelectDetector->pnN[4]->Color(), kAddressOther);
}

// Only the selection form's scan makes the extra reads: the logic-number form's scan, and the
// working screen's polling, read the levels of the connected detector alone.
TEST_F(SharedNumberTest, TheLogicNumberScanMakesNoExtraReads) {
    // The bus of the first case above, so that the two scans' times compare.
    ConnectOnBus({FastDetector(kConnected), FastDetector(4), FastDetector(4), FastDetector(9),
                  FastDetector(12, 8)});
    line->ClearLog();
    Click(main->working.lbNewNumber);
    const auto start = std::chrono::steady_clock::now();
    Click(frmChangeNumber->imScan);
    ASSERT_TRUE(PumpUntil([this] { return !Session().Board().ScanBusy(core::ScanForm::Change); }));
    std::cout << "[ cost     ] logic-number scan without the check took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count()
              << " ms\n";
    EXPECT_EQ(LevelReadsElsewhere(), 0u);
    EXPECT_EQ(Session().SelectScanCheck(), nullptr);
    EXPECT_TRUE(MarkedPanels().empty());
}

// The remedy fits between the title and the panels, in every language, with three numbers.
TEST_F(SharedNumberTest, TheRemedyFitsAboveThePanels) {
    TfrmSelectDetector* f = frmSelectDetector;
    const int titleTop = f->lbSelect->Top();
    for (int language : {1, 2, 3}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(Texts().LoadLanguage(language));
        f->ShowShared({4, 17, 30});
        EXPECT_TRUE(f->lbShared->Visible());
        EXPECT_GE(f->lbShared->Left(), 10);
        EXPECT_LE(f->lbShared->Right(), f->Width() - 10);
        EXPECT_GE(f->lbShared->Top(), f->lbSelect->Bottom());
        EXPECT_LE(f->lbShared->Bottom(), f->pnN[0]->Top());
        EXPECT_GE(f->lbSelect->Top(), 0);
        EXPECT_LE(f->lbSelect->Right(), f->imClose->Left());
        EXPECT_EQ(f->pnN[17]->Color(), kAddressShared);
        f->ShowShared({});
        EXPECT_FALSE(f->lbShared->Visible());
        EXPECT_EQ(f->pnN[17]->Color(), kAddressFree);
        EXPECT_EQ(f->lbSelect->Top(), titleTop);
    }
}

} // namespace
