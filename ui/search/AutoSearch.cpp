// The automatic search panel: every address on every serial port, the found list, Stop, Back, Next.
#include "core/Language.h"
#include "core/Session.h"
#include "framework/Application.h"
#include "link/PortMap.h"
#include "search/BusSearch.h"
#include "search/Probe.h"
#include "ui/search/InputWaitHook.h"
#include "ui/search/SearchState.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Startup.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ui {

using buslink::IsSupportedDeviceType;
using buslink::KELDComPort;
using buslink::PortSettings;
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
constexpr int kDuplicateLine = 198;
const char* const kDuplicateBuiltIn =
    "- probably two detectors on this number: give one of them another number, with the others "
    "unplugged one at a time";

// Sets one of the search's flags (running, taking over) for exactly as long as the handler or
// the probe runs, also when it throws.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// Back or a closed window: the take-over's probe asks nothing more.
bool TakeOverGivenUp(const AutoSearchState& search) {
    return search.abortRequest || Application::Terminated();
}

// Stop too: the search's probes ask nothing more.
bool SearchGivenUp(const AutoSearchState& search) {
    return search.stopRequest || TakeOverGivenUp(search);
}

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
    const FlagScope running(autoSearch.running);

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
    std::vector<std::string> unopened; // why each port that did not open refused
    const auto advanceBar = [this](int addresses) {
        if (autoSearch.portCount > 0)
            autoSearchScreen.pbAutoSearch->SetPosition(
                autoSearchScreen.pbAutoSearch->Position() +
                addresses * ((kProgressMax / autoSearch.portCount) / kAddressCount));
    };
    // marked: probably two detectors on this number; the entry says so, with the remedy.
    const auto addEntry = [&](int com, const search::Found& d, bool marked) {
        ++found;
        autoSearch.foundAny = true;
        autoSearchScreen.lbAutoFound->SetCaption(program.texts.LangLine(kFoundCountLine) +
                                                 std::to_string(found));
        autoSearchScreen.lbAutoSpisok->Items().Add(
            FoundEntryText(program.texts, com, d.typeCode, d.address) +
            (marked ? "  " + program.texts.LangLineOr(kDuplicateLine, kDuplicateBuiltIn) : ""));
        autoSearch.foundEntries.push_back({com, d.address, d.baudCode});
        autoSearchScreen.lbAutoSpisok->SetItemIndex(0);
    };
    const auto noteAnswer = [&](const search::Found& d) {
        s->SetDeviceType(static_cast<uint8_t>(d.typeCode));
        s->SetAddress(static_cast<uint16_t>(d.address));
        program.session.SetSelectAddrState(d.address, d.supported ? 2 : 1);
        program.session.SetChangeAddrState(d.address, 1);
    };

    // Every port is a bus of its own, so all are probed at once, one worker each on a port
    // object of its own. The workers go in step with this loop: before each probe the window has
    // processed its input, so Stop, Back and closing the window are seen before the next one.
    const int portCount = autoSearch.portCount;
    std::vector<PortSettings> settingsList;
    settingsList.reserve(static_cast<size_t>(portCount));
    for (int i = 0; i < portCount; ++i)
        settingsList.push_back(search::SearchPortSettings(autoSearch.portNumbers[i]));
    struct Event {
        size_t port;
        bool answer;
        search::Found found;
    };
    std::mutex eventsMutex;
    std::vector<Event> events;
    search::ParallelSearch::Progress progress;
    progress.probed = [&](size_t port, const search::ProbeStep& step) {
        // The bar moves once per address; its asking again at the stored speed is not counted.
        if (step.rateIndex > 0) return;
        const std::lock_guard<std::mutex> guard(eventsMutex);
        events.push_back({port, false, {}});
    };
    progress.answered = [&](size_t port, const search::Found& d) {
        const std::lock_guard<std::mutex> guard(eventsMutex);
        events.push_back({port, true, d});
    };
    program.line.Close();
    search::ParallelSearch searching(settingsList, search::SearchPlan(program.settings.SpeedType()),
                                     true, progress, true);
    std::vector<int> announced(settingsList.size(), 0); // addresses each port's bar moved for
    const auto drain = [&] {
        std::vector<Event> now;
        {
            const std::lock_guard<std::mutex> guard(eventsMutex);
            now.swap(events);
        }
        for (const Event& e : now) {
            if (!e.answer) {
                advanceBar(1);
                ++announced[e.port];
                continue;
            }
            noteAnswer(e.found);
            if (e.found.supported) addEntry(settingsList[e.port].number, e.found, false);
        }
        if (!now.empty()) Repaint();
    };
    autoSearch.endProbes = [&searching] {
        searching.Stop();
        searching.Join();
    };
    searching.Start();
    while (!searching.Done()) {
        drain();
        Application::ProcessMessages();
        if (SearchGivenUp(autoSearch)) searching.Stop();
        searching.NextRound();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    searching.Join();
    autoSearch.endProbes = nullptr;
    drain();
    if (Application::Terminated()) return;

    // The list, the tables and the record as a search of one port after another leaves them:
    // port by port in list order, each port's answers in the order they came. After Back the
    // search has nothing more to show.
    const std::vector<search::PortSearchResult>& results =
        autoSearch.abortRequest ? std::vector<search::PortSearchResult>{} : searching.Results();
    if (!autoSearch.abortRequest) autoSearchScreen.lbAutoSpisok->Clear();
    if (!autoSearch.abortRequest) autoSearch.foundEntries.clear();
    if (!autoSearch.abortRequest) found = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        const search::PortSearchResult& r = results[i];
        const int com = r.settings.number;
        if (!r.scan.Opened()) {
            // An open that Stop, Back or a closing window gave up is no refusal of the port.
            if (!r.scan.stopped)
                unopened.push_back(PortFailureText(program.texts, searching.Port(i), com));
            continue;
        }
        for (const search::Found& d : r.scan.found) {
            noteAnswer(d);
            const bool marked =
                std::find(r.suspects.begin(), r.suspects.end(), d.address) != r.suspects.end();
            if (d.supported) addEntry(com, d, marked);
        }
        for (int a : r.scan.unanswered) {
            program.session.SetSelectAddrState(a, 0);
            program.session.SetChangeAddrState(a, 0);
        }
        // After Stop the remaining addresses go by quickly: the bar still runs to the port's end.
        if (autoSearch.stopRequest) advanceBar(kAddressCount - announced[i]);
        program.line.Settings() = r.settings;
    }
    if (found > 0) autoSearchScreen.lbAutoSpisok->SetItemIndex(0);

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
    if (autoSearch.endProbes) autoSearch.endProbes();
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
        const FlagScope taking(search.takingOver);
        InputWaitHook alive([&search] { return TakeOverGivenUp(search); });
        search::ScanHooks hooks;
        hooks.wait = &alive;
        hooks.beforeProbe = [&search](const search::ProbeStep&) {
            return !TakeOverGivenUp(search);
        };
        // Back has closed the port; what input processing opened since is someone else's.
        hooks.handedOver = [] { return true; };
        probe = search::IdentifyAddress(program.line.Port(), program.line.Settings(), entry.address,
                                        {entry.baudCode}, hooks);
        if (TakeOverGivenUp(search)) return false;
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
