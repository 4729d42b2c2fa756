// The connect sequence: the working screen, the detector's configuration, then polling.
#include "ui/working/Connect.h"

#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "framework/Thread.h"
#include "search/Configuration.h"
#include "ui/journal/JournalHooks.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Startup.h"

#include <chrono>
#include <thread>

using buslink::ReplyByte;
using core::KELDSENSOR;

namespace ui {

namespace {

constexpr int kPauseMs = 10;
constexpr int kSwitchSettleMs = 1500;
constexpr int kLegendGap = 10;
constexpr int kLegendCaptionGap = 2;

// The connect blocks the UI thread by design; its short pauses are plain sleeps.
void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
}

} // namespace

int ThresholdMarkerTop(int frameTop, int frameHeight) {
    const double h = frameHeight;
    return static_cast<int>(h - 0.7 * h + frameTop);
}

int SensitivityHandleTop(int zone, int s, int frameTop, int frameHeight, int handleHeight) {
    // The handle's half height is cut to whole pixels before it enters the figure.
    const int halfHandle = handleHeight / 2;
    const double top = frameHeight - 2.52 * s + (frameTop - halfHandle);
    return static_cast<int>(zone <= 4 ? top + 1 : top);
}

std::string ConnectPercentText(int s) {
    return std::to_string(static_cast<int>(s * 0.7874015748031495));
}

void ReadDetectorConfiguration(TfrmMain& form, KELDSENSOR& s, const ConfigurationLook& look) {
    const uint16_t address = s.Address();
    if (address < core::kBusAddresses) {
        form.program.session.SetSelectAddrState(address, 1);
        form.program.session.SetChangeAddrState(address, 2);
    }

    // The reads block the UI thread, so drawing after all of them looks the same as drawing
    // between them.
    const search::ConfigurationReads reads = search::ReadConfiguration(s, Pause);

    for (int i = 0; i < 12; ++i)
        form.working.imTresN[i]->SetTop(ThresholdMarkerTop(form.working.shZoneN_1[i]->Top(),
                                                           form.working.shZoneN_1[i]->Height()));

    if (reads.enable) {
        for (int i = 0; i < 12; ++i) {
            const bool on = s.Zone(i).Enabled() != 0;
            LoadSkinPicture(form.working.imZoneN[i],
                            on ? look.enabledPicture : look.disabledPicture);
            form.working.imZoneN[i]->SetTag(on ? 1 : 0);
        }
    }

    const int handleHeight = form.working.imSenseN[0]->Height();
    for (int g = 0; g < 3; ++g) {
        if (!reads.sensitivities[g]) {
            for (int k = 0; k < 4; ++k)
                form.working.lbPercentN[4 * g + k]->SetCaption("??");
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            const int i = 4 * g + k;
            const int value = s.Zone(i).Sensitivity();
            const TShape* frame = form.working.shZoneN_1[i];
            form.working.imSenseN[i]->SetTop(
                SensitivityHandleTop(i + 1, value, frame->Top(), frame->Height(), handleHeight));
            form.working.lbPercentN[i]->SetCaption(ConnectPercentText(value));
        }
    }

    if (look.hidePercentLabels)
        for (TLabel* label : form.working.lbPercentN)
            label->Hide();

    form.working.lbStatus->SetCaption(form.program.texts.modelName(s.DeviceType()));
    form.working.imTres13->SetLeft(form.working.lbStatus->Right() + kLegendGap);
    form.working.lbTres13->SetLeft(form.working.imTres13->Right() + kLegendCaptionGap);
    form.working.imSens13->SetLeft(form.working.lbTres13->Right() + kLegendGap);
    form.working.lbSens13->SetLeft(form.working.imSens13->Right() + kLegendCaptionGap);
    form.working.lbPercent13->SetLeft(form.working.lbSens13->Right() + kLegendGap);

    if (form.program.selection.switchFromSelect) {
        // The poll thread may still hand over a synchronised call; keep serving them.
        WaitWhileServicing(nullptr, kSwitchSettleMs);
        form.program.settings.IniFile().WriteInteger("Address", "Number", s.Address());
    }

    form.working.lbLogicNumber2->SetCaption(std::to_string(s.Address()));
    form.working.lbLogicNumber2->SetLeft(
        (form.working.pnRight->Width() - form.working.lbLogicNumber2->Width()) / 2);
}

KELDSENSOR& ShowWorkingScreen(TfrmMain& form) {
    KELDSENSOR* s = form.program.session.Record();
    if (!s) throw EFrameworkError("No detector has been found to connect to.");
    form.working.pnGeneral->Show();
    form.autoSearchScreen.pnAutoSearch->Hide();
    form.manual.pnManualSearch->Hide();
    return *s;
}

void TfrmMain::actVemraStartExecute() {
    KELDSENSOR& s = ShowWorkingScreen(*this);

    if (program.selection.switchFromSelect) {
        s.SetAddress(static_cast<uint16_t>(program.selection.selectedAddress));
        // Returns once the poll thread is between two passes; it keeps serving synchronised
        // calls meanwhile, so a pass waiting in one can finish.
        program.poller.Pause();
        // The record still holds the type of the detector connected before; the model name,
        // the legend and the options dialog's passport document must fit the one chosen now.
        // One identification tells; a detector that does not answer it keeps the type it had.
        std::array<uint8_t, 8> reply = {};
        if (s.Identify(s.Address(), reply) == 0) s.SetDeviceType(reply[ReplyByte(3)]);
    }

    ReadDetectorConfiguration(*this, s);
    JournalConnected(*this);

    // On a switch the paused thread goes on (one is started should none exist).
    if (program.selection.switchFromSelect)
        program.poller.ResumeOrStart(true, JournalDisplay(*this));
    else
        program.poller.Start(JournalDisplay(*this));
    progress.connectDone = true;
    FocusMainAction();
}

} // namespace ui
