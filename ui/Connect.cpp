// The connect sequence: the working screen, the detector's configuration, then polling.
#include "ui/Connect.h"

#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "framework/Thread.h"
#include "search/Configuration.h"
#include "ui/Mainunit.h"
#include "ui/Startup.h"

#include <chrono>
#include <thread>

using buslink::ReplyByte;
using core::KELDSENSOR;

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
    const double top = frameHeight - 2.52 * s + (frameTop - handleHeight / 2);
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
        form.imTresN[i]->SetTop(
            ThresholdMarkerTop(form.shZoneN_1[i]->Top(), form.shZoneN_1[i]->Height()));

    if (reads.enable) {
        for (int i = 0; i < 12; ++i) {
            const bool on = s.Zone(i).Enabled() != 0;
            LoadSkinPicture(form.imZoneN[i], on ? look.enabledPicture : look.disabledPicture);
            form.imZoneN[i]->SetTag(on ? 1 : 0);
        }
    }

    const int handleHeight = form.imSenseN[0]->Height();
    for (int g = 0; g < 3; ++g) {
        if (!reads.sensitivities[g]) {
            for (int k = 0; k < 4; ++k)
                form.lbPercentN[4 * g + k]->SetCaption("??");
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            const int i = 4 * g + k;
            const int value = s.Zone(i).Sensitivity();
            const TShape* frame = form.shZoneN_1[i];
            form.imSenseN[i]->SetTop(
                SensitivityHandleTop(i + 1, value, frame->Top(), frame->Height(), handleHeight));
            form.lbPercentN[i]->SetCaption(ConnectPercentText(value));
        }
    }

    if (look.hidePercentLabels)
        for (TLabel* label : form.lbPercentN)
            label->Hide();

    form.lbStatus->SetCaption(form.program.texts.modelName(s.DeviceType()));
    form.imTres13->SetLeft(form.lbStatus->Right() + kLegendGap);
    form.lbTres13->SetLeft(form.imTres13->Right() + kLegendCaptionGap);
    form.imSens13->SetLeft(form.lbTres13->Right() + kLegendGap);
    form.lbSens13->SetLeft(form.imSens13->Right() + kLegendCaptionGap);
    form.lbPercent13->SetLeft(form.lbSens13->Right() + kLegendGap);

    if (form.program.selection.switchFromSelect) {
        // The poll thread may still hand over a synchronised call; keep serving them.
        WaitWhileServicing(nullptr, kSwitchSettleMs);
        form.program.settings.IniFile().WriteInteger("Address", "Number", s.Address());
    }

    form.lbLogicNumber2->SetCaption(std::to_string(s.Address()));
    form.lbLogicNumber2->SetLeft((form.pnRight->Width() - form.lbLogicNumber2->Width()) / 2);
}

KELDSENSOR& ShowWorkingScreen(TfrmMain& form) {
    KELDSENSOR* s = form.program.session.Record();
    if (!s) throw EFrameworkError("No detector has been found to connect to.");
    form.pnGeneral->Show();
    form.pnAutoSearch->Hide();
    form.pnManualSearch->Hide();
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

    // On a switch the paused thread goes on (one is started should none exist).
    if (program.selection.switchFromSelect)
        program.poller.ResumeOrStart(true, *this);
    else
        program.poller.Start(*this);
    progress.connectDone = true;
    FocusMainAction();
}
