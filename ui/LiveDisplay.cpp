// The state lamp, the zone bars, the no-link look, the alarm sound and the error timer's restart.
#include "core/Language.h"
#include "core/Locations.h"
#include "core/Settings.h"
#include "core/State.h"
#include "framework/Sound.h"
#include "monitor/Testthread.h"
#include "ui/Mainunit.h"
#include "ui/Palette.h"
#include "ui/Startup.h"

#include <cstdint>

namespace {

// The lost-link text. Language files from before this line existed have no line for it; they
// keep the fixed text the program has always shown.
constexpr int kNoLinkLine = 118;
const char* const kNoLinkBuiltIn = "Нет связи";

std::string NoLinkText(const core::TextTable& texts) {
    return texts.LangLineOr(kNoLinkLine, kNoLinkBuiltIn);
}

constexpr int kStateLine = 79;
constexpr int kAlarmLine = 80;
// The one zone whose bar counts as enabled while the detector is in settings mode.
constexpr int kSettingsModeZone = 6;

int BarHeight(int level) {
    return static_cast<int>(level * 2.51969);
}

// Every pass redraws the same lamp and bars; a colour set again unchanged would repaint them all
// each time, and the poll thread waits for that painting in its synchronised calls.
void Paint(TShape* shape, TColor colour) {
    if (shape->BrushColor() != colour) shape->SetBrushColor(colour);
}

void SetBar(TShape* bar, const TShape* frame, int level) {
    bar->SetHeight(BarHeight(level));
    bar->SetTop(frame->Top() + frame->Height() - bar->Height());
}

} // namespace

void TfrmMain::UpdateState() {
    const KELDSENSOR* s = sensor.load();
    if (!s) return;
    auto showText = [this](const std::string& text) {
        lbState->SetCaption(text);
        lbState->SetLeft((shState->Width() - lbState->Width()) / 2);
    };
    switch (s->state.load()) {
    case 0:
        Paint(shState, wizard.active ? kStateNormalWizard : kStateNormal);
        showText(program.texts.LangLine(kStateLine));
        break;
    case 1:
        Paint(shState, wizard.active ? kStateAlarmWizard : kStateAlarm);
        showText(program.texts.LangLine(kAlarmLine));
        if (program.settings.SoundOn() != 0) {
            PlaySoundAsync(RuntimePath(alarmSoundPath));
            // Disarmed until TimerSound fires, so a lasting alarm sounds about every 4 s.
            program.settings.SetSoundOn(0);
            TimerSound->SetEnabled(true);
        }
        break;
    case 2:
        Paint(shState, kStateThird);
        break;
    default:
        break;
    }
}

void TfrmMain::UpdateZoneGroup(int g) {
    const KELDSENSOR* s = sensor.load();
    if (!s || g < 0 || g > 2) return;
    for (int n = 4 * g + 1; n <= 4 * g + 4; ++n) {
        const ZoneRecord& zone = s->zones[n - 1];
        bool enabled = zone.enabled.load() != 0;
        if (n == kSettingsModeZone) enabled = enabled || s->settingsMode.load() != 0;
        const TColor colour = !enabled            ? kBarDisabled
                              : zone.alarm.load() ? kStateAlarm
                                                  : kStateNormal;
        Paint(shZoneN[n - 1], colour);
    }
    for (int n = 4 * g + 1; n <= 4 * g + 4; ++n)
        SetBar(shZoneN[n - 1], shZoneN_1[n - 1], s->zones[n - 1].level.load());
}

void TfrmMain::ZoneGroupLost(int g) {
    if (g < 0 || g > 2) return;
    const KELDSENSOR* s = sensor.load();
    const int level = s ? s->offlineLevel.load() : 0;
    for (int n = 4 * g + 1; n <= 4 * g + 4; ++n)
        Paint(shZoneN[n - 1], kStateNoLink);
    for (int n = 4 * g + 1; n <= 4 * g + 4; ++n)
        SetBar(shZoneN[n - 1], shZoneN_1[n - 1], level);
    Paint(shState, kStateNoLink);
    lbState->SetCaption(NoLinkText(program.texts));
}

void TfrmMain::StartErrorTimer() {
    Timer_ErrorFrame->SetEnabled(true);
}

void TfrmMain::TimerSoundTimer() {
    program.settings.SetSoundOn(1);
    TimerSound->SetEnabled(false);
}

void TfrmMain::Timer_ErrorFrameTimer() {
    lbState->SetCaption(NoLinkText(program.texts));
    Repaint();
    Timer_ErrorFrame->SetEnabled(false);
    // A new thread also reopens a port whose device went away, so an adapter pulled and plugged
    // back in is reached again without the user reconnecting.
    ResumeOrStartPollThread(program.selection.switchFromSelect, *this);
    errorFrameShown.store(false);
}
