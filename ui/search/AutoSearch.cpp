// The automatic search panel: every address on every serial port, the found list, Stop, Back, Next.
#include "core/Language.h"
#include "core/Session.h"
#include "framework/Application.h"
#include "link/PortMap.h"
#include "search/Probe.h"
#include "ui/search/SearchState.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Startup.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ui {

using buslink::IsSupportedDeviceType;
using buslink::KELDComPort;
using buslink::PortSettings;
using buslink::PortWaitHook;
using buslink::ReadSerialPorts;
using buslink::ReplyByte;
using buslink::SetPortName;
using core::KELDSENSOR;
using core::ZoneRecord;

namespace {

constexpr int kAddressCount = 32;
constexpr int kProgressMax = 10000;
constexpr int kHeadlineHeight = 40;
constexpr int kHeadlineLift = 50;

constexpr int kPortFailedLine = 64;
constexpr int kNothingFoundLine = 65;
constexpr int kSearchingLine = 67;
constexpr int kFoundCountLine = 68;
constexpr int kFoundHeadlineLine = 70;
constexpr int kUnopenedLine = 127;
const char* const kUnopenedBuiltIn = "These ports could not be opened:";
constexpr int kPortsGap = 10;

// Marks the search as running for exactly as long as the handler runs, also when it throws.
class RunningSearch {
public:
    explicit RunningSearch(AutoSearchState& search) : search_(search) { search_.running = true; }
    ~RunningSearch() { search_.running = false; }
    RunningSearch(const RunningSearch&) = delete;
    RunningSearch& operator=(const RunningSearch&) = delete;

private:
    AutoSearchState& search_;
};

// Keeps the window alive while a probe of the search waits for its reply: pending input is
// processed between the waits, so the window repaints and Stop, Back and closing the window are
// seen at once; any of them gives the wait up. Only the search's own probe is interrupted: an
// exchange that input processed here starts (a manual Find after Back) waits as usual.
class ProbeWaitHook : public PortWaitHook {
public:
    explicit ProbeWaitHook(const AutoSearchState& search) : search_(search) {}

    bool WhileWaiting() override {
        if (processing_) return false;
        processing_ = true;
        Application::ProcessMessages();
        processing_ = false;
        return GivenUp(search_);
    }

    // Stop, Back or a closed window: the search asks nothing more.
    static bool GivenUp(const AutoSearchState& search) {
        return search.stopRequest || search.abortRequest || Application::Terminated();
    }

private:
    const AutoSearchState& search_;
    bool processing_ = false;
};

// Marks the take-over as running for exactly as long as its probe runs, also when it throws.
class TakingOver {
public:
    explicit TakingOver(AutoSearchState& search) : search_(search) { search_.takingOver = true; }
    ~TakingOver() { search_.takingOver = false; }
    TakingOver(const TakingOver&) = delete;
    TakingOver& operator=(const TakingOver&) = delete;

private:
    AutoSearchState& search_;
};

// The take-over's wait (a network port's server, the detector's reply): input is processed
// meanwhile, and Back or a closed window gives it up.
class TakeOverWaitHook : public PortWaitHook {
public:
    explicit TakeOverWaitHook(const AutoSearchState& search) : search_(search) {}

    bool WhileWaiting() override {
        if (processing_) return false;
        processing_ = true;
        Application::ProcessMessages();
        processing_ = false;
        return GivenUp(search_);
    }

    static bool GivenUp(const AutoSearchState& search) {
        return search.abortRequest || Application::Terminated();
    }

private:
    const AutoSearchState& search_;
    bool processing_ = false;
};

} // namespace

void PrepareRecordForConnect(KELDSENSOR& s) {
    s.SetOfflineLevel(127);
    s.SetModeBit7(0);
    s.SetModeBit6(0);
    s.SetSettingsMode(0);
    for (ZoneRecord& zone : s.Zones())
        zone.SetLevel(255);
}

void TfrmMain::Timer1Timer() {
    // A search asked for while the previous one still winds down (Back and the automatic choice
    // again, both inside the running search's input processing) waits for its end: Timer1 stays
    // enabled and tries again at its next tick, so searches never nest.
    if (autoSearch.running) return;
    autoSearchScreen.Timer1->SetEnabled(false);
    autoSearchScreen.actSearchDevice->Execute();
}

void TfrmMain::actSearchDeviceExecute() {
    RunningSearch running(autoSearch);

    autoSearchScreen.lbAutoSpisok->Hide();
    autoSearchScreen.lbAutoPorts->Hide();
    for (TControl* c : std::initializer_list<TControl*>{
             autoSearchScreen.pbAutoSearch, autoSearchScreen.lbAutoFound,
             autoSearchScreen.imAutoStop, autoSearchScreen.lbAutoStop})
        c->Show();
    // Stop works from the first probe on, so it looks it: the window processes input throughout.
    Skin("imAutoStop").Enable();
    Skin("imAutoNext").Disable();
    Skin("imAutoSetupWizzard").Disable();

    ReadSerialPorts(comPortList);

    autoSearchScreen.pbAutoSearch->SetPosition(0);
    autoSearchScreen.lbAutoSearch->SetCaption(program.texts.LangLine(kSearchingLine));
    autoSearchScreen.lbAutoFound->SetCaption(program.texts.LangLine(kFoundCountLine) + "0");
    autoSearchScreen.pbAutoSearch->SetLeft(
        (autoSearchScreen.pnAutoSearch->Width() - autoSearchScreen.pbAutoSearch->Width()) / 2);

    // The table has room for every COM number, so every listed port is probed.
    autoSearch.portCount = 0;
    for (const std::string& name : comPortList) {
        if (autoSearch.portCount == kMaxComPorts) break; // the port list never names more numbers
        autoSearch.portNumbers[autoSearch.portCount++] =
            StrToInt(name.size() > 3 ? name.substr(3) : name);
    }

    autoSearchScreen.lbAutoSpisok->Clear();
    autoSearch.foundEntries.clear();
    KELDSENSOR* s = program.session.ReplaceRecord(0);
    autoSearch.abortRequest = false;
    autoSearch.stopRequest = false;
    int found = 0;
    ProbeWaitHook alive(autoSearch);
    std::vector<std::string> unopened; // why each port that did not open refused
    const auto advanceBar = [this](int addresses) {
        if (autoSearch.portCount > 0)
            autoSearchScreen.pbAutoSearch->SetPosition(
                autoSearchScreen.pbAutoSearch->Position() +
                addresses * ((kProgressMax / autoSearch.portCount) / kAddressCount));
    };

    // autoSearch.portCount is read anew at every port: Back sets it to 0 to end the search.
    for (int i = 0; i < autoSearch.portCount; ++i) {
        const int com = autoSearch.portNumbers[i];
        const PortSettings settings = search::SearchPortSettings(com);
        program.line.Settings() = settings;
        int announced = 0; // addresses of this port the bar has moved for
        search::ScanHooks hooks;
        hooks.wait = &alive;
        hooks.beforeProbe = [&](const search::ProbeStep& step) {
            // A probe given up for Stop, Back or a closed window asks no second time.
            if (step.rateIndex > 0) return !ProbeWaitHook::GivenUp(autoSearch);
            if (autoSearchScreen.imAutoStop->Enabled()) {
                Application::ProcessMessages();
                // The window was closed meanwhile: the program is ending.
                if (Application::Terminated()) return false;
            }
            if (autoSearch.abortRequest) return false;
            advanceBar(1);
            ++announced;
            Repaint();
            return !autoSearch.stopRequest;
        };
        // Back has closed the port already; closing it again could only hit a port that a manual
        // Find, run from inside the search's input processing, has opened for its own connect.
        hooks.handedOver = [this] { return autoSearch.abortRequest && !Application::Terminated(); };
        hooks.answered = [&](const search::Found& d) {
            s->SetDeviceType(static_cast<uint8_t>(d.typeCode));
            s->SetAddress(static_cast<uint16_t>(d.address));
            program.session.SetSelectAddrState(d.address, d.supported ? 2 : 1);
            program.session.SetChangeAddrState(d.address, 1);
            if (!d.supported) return;
            ++found;
            autoSearch.foundAny = true;
            autoSearchScreen.lbAutoFound->SetCaption(program.texts.LangLine(kFoundCountLine) +
                                                     std::to_string(found));
            autoSearchScreen.lbAutoSpisok->Items().Add(
                FoundEntryText(program.texts, com, d.typeCode, d.address));
            autoSearch.foundEntries.push_back({com, d.address, d.baudCode});
            autoSearchScreen.lbAutoSpisok->SetItemIndex(0);
        };
        const search::ScanResult result = search::ScanPort(
            program.line.Port(), settings, search::SearchPlan(program.settings.SpeedType()), hooks);
        if (!result.Opened()) {
            // An open that Stop, Back or a closing window gave up is no refusal of the port.
            if (result.stopped && Application::Terminated()) return;
            if (!result.stopped)
                unopened.push_back(PortFailureText(program.texts, program.line.Port(), com));
            continue;
        }
        for (int a : result.unanswered) {
            program.session.SetSelectAddrState(a, 0);
            program.session.SetChangeAddrState(a, 0);
        }
        if (result.stopped && Application::Terminated()) return;
        // After Stop the remaining addresses go by quickly: the bar still runs to the port's end.
        if (autoSearch.stopRequest && !autoSearch.abortRequest)
            advanceBar(kAddressCount - announced);
    }

    Repaint();
    if (autoSearch.foundAny) {
        autoSearchScreen.lbAutoSpisok->Show();
        autoSearchScreen.imAutoStop->Hide();
        autoSearchScreen.lbAutoStop->Hide();
        const int stopBottom =
            autoSearchScreen.imAutoStop->Top() + autoSearchScreen.imAutoStop->Height();
        const int wizardTop = autoSearchScreen.imAutoSetupWizzard->Top();
        autoSearchScreen.lbAutoSearch->SetWordWrap(true);
        autoSearchScreen.lbAutoSearch->SetWidth(autoSearchScreen.lbAutoSpisok->Width());
        autoSearchScreen.lbAutoSearch->SetLeft(
            autoSearchScreen.lbAutoSpisok->Left()); // the list is wider than the buttons
        // 40 pixels hold two lines of the designed font; the fallback font's lines are taller,
        // so a headline that wraps gets the height its lines need instead of losing its last.
        autoSearchScreen.lbAutoSearch->SetAutoSize(true);
        autoSearchScreen.lbAutoSearch->SetCaption(program.texts.LangLine(kFoundHeadlineLine));
        const int needed = autoSearchScreen.lbAutoSearch->Height();
        autoSearchScreen.lbAutoSearch->SetAutoSize(false);
        autoSearchScreen.lbAutoSearch->SetHeight(std::max(kHeadlineHeight, needed));
        autoSearchScreen.lbAutoSearch->SetTop(
            stopBottom + (wizardTop - stopBottom - kHeadlineHeight) / 2 - kHeadlineLift);
        Skin("imAutoSetupWizzard").Enable();
        Skin("imAutoNext").Enable();
        Skin("imAutoStop").Disable();
        // Back stays as it was: the list can be left and the buses searched anew.
        autoSearchScreen.pbAutoSearch->Hide();
    } else {
        autoSearchScreen.lbAutoSearch->SetCaption(program.texts.LangLine(kNothingFoundLine));
        for (TControl* c : std::initializer_list<TControl*>{
                 autoSearchScreen.lbAutoStop, autoSearchScreen.imAutoStop,
                 autoSearchScreen.pbAutoSearch, autoSearchScreen.lbAutoFound})
            c->Hide();
        // A port that did not open may be the reason nothing answered: say which and why.
        if (!unopened.empty()) {
            std::string text = program.texts.LangLineOr(kUnopenedLine, kUnopenedBuiltIn);
            for (const std::string& reason : unopened)
                text += "\n" + reason;
            autoSearchScreen.lbAutoPorts->SetCaption(text);
            autoSearchScreen.lbAutoPorts->SetTop(autoSearchScreen.lbAutoSearch->Bottom() +
                                                 kPortsGap);
            autoSearchScreen.lbAutoPorts->Show();
        }
    }
    FocusMainAction();
}

void TfrmMain::imAutoStopClick() {
    autoSearch.stopRequest = true;
}

void TfrmMain::imAutoBack2Click() {
    if (!autoSearchScreen.imAutoBack->Enabled()) return;
    autoSearchScreen.pnAutoSearch->Hide();
    searchType.pnSearchType->Show();
    autoSearch.abortRequest = true;
    autoSearch.portCount = 0;
    autoSearch.foundAny = false;
    program.line.Port().Close();
    FocusMainAction();
}

bool TakeOverSelectedEntry(TfrmMain& f) {
    const FoundEntry entry = SelectedFoundEntry(f);
    Program& program = f.program;
    KELDSENSOR* s = program.session.Record();
    if (!s) s = program.session.ReplaceRecord(0);
    program.line.Settings().number = entry.comNumber;
    s->SetAddress(static_cast<uint16_t>(entry.address));

    auto fail = [&f, &program](int line) {
        f.autoSearchScreen.lbAutoSearch2->SetCaption(f.program.texts.LangLine(line));
        f.autoSearchScreen.lbAutoSearch2->SetLeft(
            (f.autoSearchScreen.pnAutoSearch->Width() - f.autoSearchScreen.lbAutoSearch2->Width()) /
            2);
        f.autoSearchScreen.lbAutoSearch2->Show();
        program.line.Port().Close();
    };
    SetPortName(entry.comNumber, program.line.Settings());
    program.line.Settings().baudCode = entry.baudCode;
    search::ScanResult probe;
    {
        AutoSearchState& search = f.autoSearch;
        search.abortRequest = false;
        const TakingOver taking(search);
        TakeOverWaitHook alive(search);
        search::ScanHooks hooks;
        hooks.wait = &alive;
        hooks.beforeProbe = [&search](const search::ProbeStep&) {
            return !TakeOverWaitHook::GivenUp(search);
        };
        // Back has closed the port; what input processing opened since is someone else's.
        hooks.handedOver = [] { return true; };
        probe = search::IdentifyAddress(program.line.Port(), program.line.Settings(), entry.address,
                                        {entry.baudCode}, hooks);
        if (TakeOverWaitHook::GivenUp(search)) return false;
    }
    if (!probe.Opened()) {
        fail(kPortFailedLine);
        return true;
    }
    if (probe.found.empty()) {
        fail(kNothingFoundLine);
        return true;
    }
    const search::Found& d = probe.found.front();
    s->SetDeviceType(static_cast<uint8_t>(d.typeCode));
    if (d.supported) PrepareRecordForConnect(*s);
    return true;
}

void TfrmMain::imAutoNextClick() {
    if (!autoSearchScreen.imAutoNext->Enabled() || autoSearch.takingOver) return;
    if (!TakeOverSelectedEntry(*this)) return;
    // Also after a failure: the connect then runs on the closed port and the poll thread it
    // starts reports the lost link.
    working.actVemraStart->Execute();
}

} // namespace ui
