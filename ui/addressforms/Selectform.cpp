// The detector selection form's construction and bindings.
#include "ui/addressforms/Selectform.h"

#include "core/Language.h"
#include "core/Session.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"

#include <algorithm>
#include <string>

namespace ui {

namespace {

constexpr int kSharedFontHeight = 12;
constexpr int kSharedMargin = 10;
constexpr int kSharedGap = 2;
constexpr int kSharedLine = 198;
const char* const kSharedBuiltIn =
    "- probably two detectors on this number: give one of them another number, with the others "
    "unplugged one at a time";

} // namespace

TfrmSelectDetector* frmSelectDetector = nullptr;

TfrmSelectDetector::TfrmSelectDetector(Program& program)
    : TAddressForm(program, {"frmSelectDetector", "lbSelect", 85, 82, 83, 84, kAddressThis,
                             kAddressFree, kAddressOther, true, core::ScanForm::Select}) {
    lbShared = new TLabel(pnMain, "lbShared");
    lbShared->Font().SetHeight(kSharedFontHeight);
    lbShared->Font().SetColor(kText);
    lbShared->SetAutoSize(true);
    lbShared->SetWordWrap(true);
    lbShared->Hide();
    BindHandlers();
    FormCreate();
}

void TfrmSelectDetector::BindHandlers() {
    Skin("imClose").Bind([this] { imCloseClick(); });
    Skin("imScan").Bind([this] { imScanClick(); });
    for (int k = 1; k <= 32; ++k)
        pnN[k - 1]->OnClick = [this, k] { pnNClick(k); };
}

void TfrmSelectDetector::ShowShared(const std::vector<int>& numbers) {
    // A number found shared before and not now goes back to what the address tables say of it.
    for (int a : sharedNumbers) {
        if (a < 0 || a >= core::kBusAddresses) continue;
        const int state = program.session.SelectAddrState(a);
        PaintAddressPanel(pnN[a], state == 1   ? kAddressThis
                                  : state == 2 ? kAddressOther
                                               : kAddressFree);
    }
    sharedNumbers = numbers;
    const int gridTop = pnN[0]->Top();
    if (numbers.empty()) {
        lbShared->Hide();
        title->SetTop((gridTop - title->Height()) / 2); // where the form's layout puts it
        return;
    }
    std::string list;
    for (int a : numbers)
        list += (list.empty() ? "" : ", ") + std::to_string(a);
    lbShared->SetWidth(Width() - 2 * kSharedMargin);
    lbShared->SetCaption(list + " " + program.texts.LangLineOr(kSharedLine, kSharedBuiltIn));
    lbShared->SetLeft(kSharedMargin);
    // The title moves up so that the remedy's lines find room between it and the panels.
    title->SetTop(
        std::max(kSharedGap, (gridTop - title->Height() - kSharedGap - lbShared->Height()) / 2));
    lbShared->SetTop(title->Bottom() + kSharedGap);
    lbShared->Show();
    RepaintShared();
}

void TfrmSelectDetector::RepaintShared() {
    // The panel keeps its tag: a detector there can still be chosen, one of the two unplugged.
    for (int a : sharedNumbers)
        if (a >= 0 && a < core::kBusAddresses) PaintAddressPanel(pnN[a], kAddressShared);
}

} // namespace ui
