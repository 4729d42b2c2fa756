// The state lamp, the zone bars, the no-link look, the alarm sound and the error timer's restart.
#include "core/Language.h"
#include "core/Locations.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "framework/Sound.h"
#include "ui/journal/JournalHooks.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"

#include <cstdint>

using core::KELDSENSOR;
using core::RuntimePath;
using monitor::ZoneGroupLevels;

namespace ui {

namespace {

// The lost-link text. Language files from before this line existed have no line for it; they
// keep the fixed text the program has always shown.
constexpr int kNoLinkLine = 118;
const char* const kNoLinkBuiltIn = "Нет связи";

std::string NoLinkText(const core::TextTable& texts) {
    return texts.LangLineOr(kNoLinkLine, kNoLinkBuiltIn);
}

// Relative to the runtime folder.
const char* const alarmSoundPath = "Sound/Alarm.wav";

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

// A zone in alarm is marked by more than its colour: its number gets a "!" and turns bold, so an
// installer who cannot tell red from green sees it too.
void MarkZoneAlarm(TLabel* number, const TShape* frame, int n, bool alarm) {
    const std::string caption = alarm ? std::to_string(n) + "!" : std::to_string(n);
    if (number->Caption() == caption) return;
    number->SetCaption(caption);
    number->Font().SetStyle(alarm ? fsBold : 0);
    number->SetLeft(frame->Left() + (frame->Width() - number->Width()) / 2);
}

void SetBar(TShape* bar, const TShape* frame, int level) {
    bar->SetHeight(BarHeight(level));
    bar->SetTop(frame->Top() + frame->Height() - bar->Height());
}

} // namespace

void TfrmMain::UpdateState(uint8_t state) {
    auto showText = [this](const std::string& text) {
        working.lbState->SetCaption(text);
        working.lbState->SetLeft((working.shState->Width() - working.lbState->Width()) / 2);
    };
    switch (state) {
    case 0:
        Paint(working.shState, wizard.active ? kStateNormalWizard : kStateNormal);
        showText(program.texts.LangLine(kStateLine));
        break;
    case 1:
        Paint(working.shState, wizard.active ? kStateAlarmWizard : kStateAlarm);
        showText(program.texts.LangLine(kAlarmLine));
        if (program.settings.SoundOn() != 0) {
            PlaySoundAsync(RuntimePath(alarmSoundPath));
            // Disarmed until TimerSound fires, so a lasting alarm sounds about every 4 s.
            program.settings.SetSoundOn(0);
            working.TimerSound->SetEnabled(true);
        }
        break;
    case 2:
        Paint(working.shState, kStateThird);
        break;
    default:
        break;
    }
}

// The levels and alarms are the pass's; the enabled flags and settings mode are taken as they are
// now, since the user may have changed them while the read was on the wire.
void TfrmMain::UpdateZoneGroup(int g, const ZoneGroupLevels& levels) {
    const KELDSENSOR* s = program.session.Record();
    if (!s || g < 0 || g > 2) return;
    for (int k = 0; k < 4; ++k) {
        const int n = 4 * g + k + 1;
        bool enabled = s->Zone(n - 1).Enabled() != 0;
        if (n == kSettingsModeZone) enabled = enabled || s->SettingsMode() != 0;
        const TColor colour = !enabled          ? kBarDisabled
                              : levels.alarm[k] ? kStateAlarm
                                                : kStateNormal;
        Paint(working.shZoneN[n - 1], colour);
        MarkZoneAlarm(working.lbZoneN[n - 1], working.shZoneN_1[n - 1], n,
                      enabled && levels.alarm[k]);
    }
    for (int k = 0; k < 4; ++k) {
        const int n = 4 * g + k + 1;
        SetBar(working.shZoneN[n - 1], working.shZoneN_1[n - 1], levels.level[k]);
    }
    WalkTestReading(program, g, levels);
}

void TfrmMain::ZoneGroupLost(int g, uint8_t offlineLevel) {
    if (g < 0 || g > 2) return;
    const int level = offlineLevel;
    for (int n = 4 * g + 1; n <= 4 * g + 4; ++n) {
        Paint(working.shZoneN[n - 1], kStateNoLink);
        // Without a link nothing is known of an alarm either.
        MarkZoneAlarm(working.lbZoneN[n - 1], working.shZoneN_1[n - 1], n, false);
    }
    for (int n = 4 * g + 1; n <= 4 * g + 4; ++n)
        SetBar(working.shZoneN[n - 1], working.shZoneN_1[n - 1], level);
    Paint(working.shState, kStateNoLink);
    working.lbState->SetCaption(NoLinkText(program.texts));
}

void TfrmMain::StartErrorTimer() {
    working.Timer_ErrorFrame->SetEnabled(true);
}

void TfrmMain::TimerSoundTimer() {
    program.settings.SetSoundOn(1);
    working.TimerSound->SetEnabled(false);
}

void TfrmMain::Timer_ErrorFrameTimer() {
    working.lbState->SetCaption(NoLinkText(program.texts));
    Repaint();
    working.Timer_ErrorFrame->SetEnabled(false);
    // A new thread also reopens a port whose device went away, so an adapter pulled and plugged
    // back in is reached again without the user reconnecting. Also after a switch in the
    // selection form: resuming the old thread would leave the port on the line that vanished.
    program.poller.Start(JournalDisplay(*this));
    program.session.SetErrorFrameShown(false);
}

} // namespace ui
