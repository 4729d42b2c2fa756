// The manual search panel: COM port and logic number inputs, Find, Next and Back.
#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "framework/Application.h"
#include "link/PortMap.h"
#include "search/Probe.h"
#include "ui/search/InputWaitHook.h"
#include "ui/search/SearchState.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"
#include "ui/shell/UserTexts.h"

#include <algorithm>
#include <optional>

namespace ui {

using buslink::IsSupportedDeviceType;
using buslink::PortSettings;
using buslink::ReadSerialPorts;
using buslink::ReplyByte;
using buslink::SetPortName;
using core::KELDSENSOR;
using core::ZoneRecord;

namespace {

constexpr int kHighestAddress = 31;

constexpr int kComBelowOneLine = 14;
constexpr int kFoundLine = 63;
constexpr int kPortFailedLine = 64;
constexpr int kNoReplyLine = 65;
constexpr int kUnsupportedLine = 66;

constexpr int kPanelMargin = 10;

// Back or a closed window gives Find's wait up.
bool FindGivenUp(const ManualSearchState& search) {
    return search.findGivenUp || Application::Terminated();
}

// Marks the Find as running for exactly as long as its probe runs, also when it throws.
class RunningFind {
public:
    explicit RunningFind(ManualSearchState& search) : search_(search) {
        search_.finding = true;
        search_.findGivenUp = false;
    }
    ~RunningFind() { search_.finding = false; }
    RunningFind(const RunningFind&) = delete;
    RunningFind& operator=(const RunningFind&) = delete;

private:
    ManualSearchState& search_;
};

} // namespace

void TfrmMain::PrepareManualSearch() {
    manual.pnManualSearch->Show();
    manual.lbManualDetectSensor->Hide();
    manual.lbManualPortReason->Hide();
    manual.lbManualFound->Hide();
    Skin("imSetupWizzard").Disable();
    Skin("imManualNext").Disable();
    ReadSerialPorts(comPortList);
    manual.cbManualCOMPort->Items().Clear();
    manual.cbManualCOMPort->SetText(std::to_string(program.settings.ComNumber()));
    manual.edManualLogicNumber->SetText(std::to_string(program.settings.LogicNumber()));
    for (const std::string& name : comPortList)
        manual.cbManualCOMPort->Items().Add(name.size() > 3 ? name.substr(3) : std::string());
}

void TfrmMain::edManualLogicNumberKeyPress(char32_t& key) {
    if (key != 8 && (key < U'0' || key > U'9')) key = 0;
    // Every key counts, also one that was discarded, so the next change starts the focus timer.
    manualSearch.logicNumberTyped = true;
}

void TfrmMain::edManualLogicNumberChange() {
    if (manual.edManualLogicNumber->Text().empty()) {
        manual.edManualLogicNumber->SetText("0");
        manual.edManualLogicNumber->SelectAll();
    }
    // A number out of range stays as typed: Find says which numbers there are, rather than
    // searching a number the user did not ask for. A pasted text that is no number stops here,
    // before the timer is touched.
    if (!WholeNumber(manual.edManualLogicNumber->Text())) return;
    if (manualSearch.logicNumberTyped) manual.TimerChangeNumber->SetEnabled(true);
}

void TfrmMain::edManualLogicNumberClick() {
    manual.edManualLogicNumber->SelectAll();
}

void TfrmMain::TimerChangeNumberTimer() {
    if (progress.searchDone) return;
    // Someone on the keyboard keeps the focus where it is: in the logic number still typing, or
    // wherever Tab took it since.
    if (!KeyboardInUse()) manual.btFocus->SetFocus();
    manual.TimerChangeNumber->SetEnabled(false);
}

void TfrmMain::cbManualCOMPortCloseUp() {
    manual.btFocus->SetFocus();
}

void TfrmMain::imFindClick() {
    if (!manual.imFind->Enabled() || manualSearch.finding) return;
    // Both texts are checked before anything changes, so that a wrong one is said under Find
    // and leaves the record and the port as they were. The logic number is read only when the
    // COM number lets the probe go that far.
    const std::optional<int> com = WholeNumber(manual.cbManualCOMPort->Text());
    const int n = com.value_or(0);
    std::optional<int> address;
    if (com && n >= 1 && n <= kMaxComPorts) {
        address = WholeNumber(manual.edManualLogicNumber->Text());
        if (address && (*address < 0 || *address > kHighestAddress)) address.reset();
    }
    const int a = address.value_or(0);

    for (TLabel* label :
         {manual.lbManualDetectSensor, manual.lbManualPortReason, manual.lbManualFound}) {
        label->Hide();
        label->SetCaption("");
    }
    Repaint();
    manual.lbManualDetectSensor->Font().SetColor(kTextFailure);

    auto failWith = [this](const std::string& text) {
        manual.lbManualDetectSensor->SetCaption(text);
        // Under Find, unless a long text would run out of the panel: then as far left as keeps
        // it inside.
        manual.lbManualDetectSensor->SetLeft(
            std::max(0, std::min(manual.imFind->Left(), manual.pnManualSearch->Width() -
                                                            manual.lbManualDetectSensor->Width() -
                                                            kPanelMargin)));
        manual.lbManualDetectSensor->Show();
    };
    auto fail = [this, &failWith](int line) { failWith(program.texts.LangLine(line)); };
    if (!com || n > kMaxComPorts) {
        failWith(Text(program.texts, kBadComNumber, {std::to_string(kMaxComPorts)}));
        return;
    }
    if (n >= 1 && !address) {
        failWith(Text(program.texts, kBadLogicNumber));
        return;
    }
    KELDSENSOR* s = program.session.ReplaceRecord(0);
    // The line's settings are the search's from here on; after a find the connect opens with
    // them, at the rate the detector answered at.
    const PortSettings settings = search::SearchPortSettings(n);
    program.line.Settings() = settings;

    if (n < 1) {
        fail(kComBelowOneLine);
        return;
    }
    search::ScanResult probe;
    {
        const RunningFind running(manualSearch);
        InputWaitHook alive([this] { return FindGivenUp(manualSearch); });
        search::ScanHooks hooks;
        hooks.wait = &alive;
        hooks.beforeProbe = [this](const search::ProbeStep&) { return !FindGivenUp(manualSearch); };
        // Back has closed the port; what input processing opened since is someone else's.
        hooks.handedOver = [] { return true; };
        probe = search::IdentifyAddress(program.line.Port(), settings, a,
                                        search::SearchPlan(program.settings.SpeedType()).baudCodes,
                                        hooks);
        if (FindGivenUp(manualSearch)) return;
    }
    if (!probe.Opened()) {
        fail(kPortFailedLine);
        // The second line: why, and what to do about it.
        manual.lbManualPortReason->SetCaption(
            PortFailureText(program.texts, program.line.Port(), n));
        manual.lbManualPortReason->SetTop(manual.lbManualDetectSensor->Bottom() + 2);
        manual.lbManualPortReason->Show();
        return;
    }
    if (probe.found.empty()) {
        fail(kNoReplyLine);
        program.session.SetSelectAddrState(a, 0);
        program.session.SetChangeAddrState(a, 0);
        return;
    }
    const search::Found& d = probe.found.front();
    const int type = d.typeCode;
    program.line.Settings().baudCode = d.baudCode;
    s->SetDeviceType(static_cast<uint8_t>(type));
    manual.lbManualFound->SetCaption(program.texts.LangLine(kFoundLine) +
                                     program.texts.modelName(type) + "\n\r" +
                                     program.texts.LangLine(kUnsupportedLine));
    manual.lbManualFound->SetLeft(manual.imFind->Left());
    manual.lbManualFound->Show();

    if (!d.supported) {
        program.session.SetSelectAddrState(a, 0);
        program.session.SetChangeAddrState(a, 0);
        program.line.Port().Close();
        return;
    }
    manual.lbManualFound->SetCaption(program.texts.LangLine(kFoundLine) +
                                     program.texts.modelName(type));
    manual.lbManualFound->Font().SetColor(kTextFound);
    Skin("imFind").Disable();
    Skin("imManualBack").Disable();
    manual.edManualLogicNumber->SetEnabled(false);
    manual.cbManualCOMPort->SetEnabled(false);
    program.session.SetSelectAddrState(a, 2);
    program.session.SetChangeAddrState(a, 2);
    Skin("imSetupWizzard").Enable();
    Skin("imManualNext").Enable();
    PrepareRecordForConnect(*s);
    s->SetAddress(static_cast<uint16_t>(a));
    FocusMainAction();
    // The port stays open for the connect.
}

void TfrmMain::imManualNextClick() {
    if (!manual.imManualNext->Enabled()) return;
    progress.searchDone = true;
    wizard.hintShown = false;
    const KELDSENSOR* s = program.session.Record();
    program.settings.IniFile().WriteInteger("COM", "Number", program.line.Settings().number);
    program.settings.IniFile().WriteInteger("Address", "Number", s ? s->Address() : 0);
    // Never shown again: free their memory.
    for (TImage* picture :
         {imBackground, searchType.imAuto, searchType.imManual, searchType.imDoNotAsk})
        picture->Clear();
    working.actVemraStart->Execute();
}

void TfrmMain::imManualBackClick() {
    if (!manual.imManualBack->Enabled()) return;
    // A Find under way gives up and leaves the port closed.
    if (manualSearch.finding) {
        manualSearch.findGivenUp = true;
        program.line.Port().Close();
    }
    manual.pnManualSearch->Hide();
    searchType.pnSearchType->Show();
    FocusMainAction();
}

} // namespace ui
