// The automatic search panel: every address on every serial port, the found list, Stop, Back, Next.
#include "core/Language.h"
#include "core/Session.h"
#include "framework/Application.h"
#include "link/Frame.h"
#include "link/PortMap.h"
#include "ui/Mainunit.h"
#include "ui/SearchState.h"
#include "ui/Startup.h"

#include <algorithm>
#include <string>
#include <vector>

using buslink::IsSupportedDeviceType;
using buslink::KELDComPort;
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

constexpr int kSearchBaudCode = 0; // 1200 bit/s
constexpr int kSearchTimeoutMs = 600;
constexpr int kTypeCodeIndex = ReplyByte(3); // of the identification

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
    ProbeWaitHook(KELDComPort* port, const AutoSearchState& search) : port_(port), search_(search) {
        port_->SetWaitHook(this);
    }
    ~ProbeWaitHook() override { port_->SetWaitHook(nullptr); }
    ProbeWaitHook(const ProbeWaitHook&) = delete;
    ProbeWaitHook& operator=(const ProbeWaitHook&) = delete;

    // The identification of address a, during which input is processed.
    int Probe(KELDSENSOR& s, int a, std::span<uint8_t, 8> reply) {
        probing_ = true;
        const int result = s.Identify(static_cast<uint16_t>(a), reply);
        probing_ = false;
        return result;
    }

    bool WhileWaiting() override {
        if (!probing_) return false;
        probing_ = false;
        Application::ProcessMessages();
        probing_ = true;
        return search_.stopRequest || search_.abortRequest || Application::Terminated();
    }

private:
    KELDComPort* port_;
    const AutoSearchState& search_;
    bool probing_ = false;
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
    Timer1->SetEnabled(false);
    actSearchDevice->Execute();
}

void TfrmMain::actSearchDeviceExecute() {
    RunningSearch running(autoSearch);

    lbAutoSpisok->Hide();
    lbAutoPorts->Hide();
    for (TControl* c :
         std::initializer_list<TControl*>{pbAutoSearch, lbAutoFound, imAutoStop, lbAutoStop})
        c->Show();
    // Stop works from the first probe on, so it looks it: the window processes input throughout.
    Skin("imAutoStop").Enable();
    Skin("imAutoNext").Disable();
    Skin("imAutoSetupWizzard").Disable();

    ReadSerialPorts(comPortList);

    pbAutoSearch->SetPosition(0);
    lbAutoSearch->SetCaption(program.texts.LangLine(kSearchingLine));
    lbAutoFound->SetCaption(program.texts.LangLine(kFoundCountLine) + "0");
    pbAutoSearch->SetLeft((pnAutoSearch->Width() - pbAutoSearch->Width()) / 2);

    // The table has room for every COM number, so every listed port is probed.
    autoSearch.portCount = 0;
    for (const std::string& name : comPortList) {
        if (autoSearch.portCount == kMaxComPorts) break; // the port list never names more numbers
        autoSearch.portNumbers[autoSearch.portCount++] =
            StrToInt(name.size() > 3 ? name.substr(3) : name);
    }

    lbAutoSpisok->Clear();
    autoSearch.foundEntries.clear();
    KELDSENSOR* s = program.session.ReplaceRecord(0);
    program.line.Settings().baudCode = kSearchBaudCode;
    program.line.Settings().parityCode = 0;
    program.line.Settings().stopBitsCode = 0;
    program.line.Settings().timeoutMs = kSearchTimeoutMs;
    autoSearch.abortRequest = false;
    autoSearch.stopRequest = false;
    int found = 0;
    ProbeWaitHook alive(&program.line.Port(), autoSearch);
    std::vector<std::string> unopened; // why each port that did not open refused

    // autoSearch.portCount is read anew at every port: Back sets it to 0 to end the search.
    for (int i = 0; i < autoSearch.portCount; ++i) {
        const int com = autoSearch.portNumbers[i];
        program.line.Settings().number = com;
        program.line.Settings().baudCode = kSearchBaudCode;
        SetPortName(com, program.line.Settings());
        program.line.Port().Close();
        if (program.line.Port().Open(program.line.Settings()) != 0) {
            unopened.push_back(PortFailureText(program.texts, program.line.Port(), com));
        } else {
            for (int a = 0; a < kAddressCount; ++a) {
                if (imAutoStop->Enabled()) {
                    Application::ProcessMessages();
                    // The window was closed meanwhile: the program is ending.
                    if (Application::Terminated()) {
                        program.line.Port().Close();
                        return;
                    }
                }
                if (autoSearch.abortRequest) continue;
                if (autoSearch.portCount > 0)
                    pbAutoSearch->SetPosition(pbAutoSearch->Position() +
                                              (kProgressMax / autoSearch.portCount) /
                                                  kAddressCount);
                Repaint();
                if (autoSearch.stopRequest) continue;

                std::array<uint8_t, 8> reply = {};
                int answeredAt = alive.Probe(*s, a, reply) == 0 ? kSearchBaudCode : -1;
                // A probe given up for Stop, Back or a closed window asks no second time.
                if (answeredAt < 0 && !autoSearch.stopRequest && !autoSearch.abortRequest &&
                    !Application::Terminated())
                    answeredAt = IdentifyAtStoredSpeed(
                        program.line, program.settings.SpeedType(),
                        [&] { return alive.Probe(*s, a, reply); }, AfterProbe::BackToSearchSpeed);
                if (answeredAt < 0) {
                    program.session.SetSelectAddrState(a, 0);
                    program.session.SetChangeAddrState(a, 0);
                    continue;
                }
                program.session.SetSelectAddrState(a, 2);
                program.session.SetChangeAddrState(a, 1);
                const int type = reply[kTypeCodeIndex];
                s->SetDeviceType(static_cast<uint8_t>(type));
                s->SetAddress(static_cast<uint16_t>(a));
                if (!IsSupportedDeviceType(type)) {
                    program.session.SetSelectAddrState(a, 1);
                    program.session.SetChangeAddrState(a, 1);
                    continue;
                }
                ++found;
                autoSearch.foundAny = true;
                lbAutoFound->SetCaption(program.texts.LangLine(kFoundCountLine) +
                                        std::to_string(found));
                lbAutoSpisok->Items().Add(FoundEntryText(program.texts, com, type, a));
                autoSearch.foundEntries.push_back({com, a, answeredAt});
                lbAutoSpisok->SetItemIndex(0);
            }
        }
        // Back has closed the port already; closing it again could only hit a port that a manual
        // Find, run from inside this loop's input processing, has opened for its own connect.
        if (!autoSearch.abortRequest) program.line.Port().Close();
    }

    Repaint();
    if (autoSearch.foundAny) {
        lbAutoSpisok->Show();
        imAutoStop->Hide();
        lbAutoStop->Hide();
        const int stopBottom = imAutoStop->Top() + imAutoStop->Height();
        const int wizardTop = imAutoSetupWizzard->Top();
        lbAutoSearch->SetWordWrap(true);
        lbAutoSearch->SetWidth(lbAutoSpisok->Width());
        lbAutoSearch->SetLeft(lbAutoSpisok->Left()); // the list is wider than the buttons
        // 40 pixels hold two lines of the designed font; the fallback font's lines are taller,
        // so a headline that wraps gets the height its lines need instead of losing its last.
        lbAutoSearch->SetAutoSize(true);
        lbAutoSearch->SetCaption(program.texts.LangLine(kFoundHeadlineLine));
        const int needed = lbAutoSearch->Height();
        lbAutoSearch->SetAutoSize(false);
        lbAutoSearch->SetHeight(std::max(kHeadlineHeight, needed));
        lbAutoSearch->SetTop(stopBottom + (wizardTop - stopBottom - kHeadlineHeight) / 2 -
                             kHeadlineLift);
        Skin("imAutoSetupWizzard").Enable();
        Skin("imAutoNext").Enable();
        Skin("imAutoStop").Disable();
        Skin("imAutoBack2").Disable();
        pbAutoSearch->Hide();
    } else {
        lbAutoSearch->SetCaption(program.texts.LangLine(kNothingFoundLine));
        for (TControl* c :
             std::initializer_list<TControl*>{lbAutoStop, imAutoStop, pbAutoSearch, lbAutoFound})
            c->Hide();
        // A port that did not open may be the reason nothing answered: say which and why.
        if (!unopened.empty()) {
            std::string text = program.texts.LangLineOr(kUnopenedLine, kUnopenedBuiltIn);
            for (const std::string& reason : unopened)
                text += "\n" + reason;
            lbAutoPorts->SetCaption(text);
            lbAutoPorts->SetTop(lbAutoSearch->Bottom() + kPortsGap);
            lbAutoPorts->Show();
        }
    }
    FocusMainAction();
}

void TfrmMain::imAutoStopClick() {
    autoSearch.stopRequest = true;
}

void TfrmMain::imAutoBack2Click() {
    if (!imAutoBack->Enabled()) return;
    pnAutoSearch->Hide();
    pnSearchType->Show();
    autoSearch.abortRequest = true;
    autoSearch.portCount = 0;
    autoSearch.foundAny = false;
    program.line.Port().Close();
    FocusMainAction();
}

void TakeOverSelectedEntry(TfrmMain& f) {
    const FoundEntry entry = SelectedFoundEntry(f);
    Program& program = f.program;
    KELDSENSOR* s = program.session.Record();
    if (!s) s = program.session.ReplaceRecord(0);
    program.line.Settings().number = entry.comNumber;
    s->SetAddress(static_cast<uint16_t>(entry.address));

    auto fail = [&f, &program](int line) {
        f.lbAutoSearch2->SetCaption(f.program.texts.LangLine(line));
        f.lbAutoSearch2->SetLeft((f.pnAutoSearch->Width() - f.lbAutoSearch2->Width()) / 2);
        f.lbAutoSearch2->Show();
        program.line.Port().Close();
    };
    SetPortName(entry.comNumber, program.line.Settings());
    program.line.Settings().baudCode = entry.baudCode;
    program.line.Port().Close();
    if (program.line.Port().Open(program.line.Settings()) != 0) {
        fail(kPortFailedLine);
        return;
    }
    std::array<uint8_t, 8> reply = {};
    if (s->Identify(static_cast<uint16_t>(entry.address), reply) != 0) {
        fail(kNothingFoundLine);
        return;
    }
    const int type = reply[kTypeCodeIndex];
    s->SetDeviceType(static_cast<uint8_t>(type));
    if (IsSupportedDeviceType(type)) PrepareRecordForConnect(*s);
}

void TfrmMain::imAutoNextClick() {
    if (!imAutoNext->Enabled()) return;
    TakeOverSelectedEntry(*this);
    // Also after a failure: the connect then runs on the closed port and the poll thread it
    // starts reports the lost link.
    actVemraStart->Execute();
}
