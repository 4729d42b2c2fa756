// What the poll thread's request services show: the three layouts, confirmed sensitivities, the
// percent labels and the enable pictures.
#include "core/Session.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Skin.h"
#include "ui/shell/Startup.h"
#include "ui/working/Connect.h"

#include <initializer_list>
#include <string>

using buslink::ZoneFlags;
using core::KELDSENSOR;
using monitor::GroupSensitivities;

namespace ui {

namespace {

constexpr int kZones = 12;

void SetAllVisible(std::initializer_list<TControl*> controls, bool visible) {
    for (TControl* c : controls)
        c->SetVisible(visible);
}

// Takes the per-zone arrays, whether they hold images or labels. A braced list cannot deduce
// Control, so such calls go to the overload above.
template <class Control>
void SetAllVisible(const std::array<Control*, 12>& controls, bool visible) {
    for (Control* c : controls)
        c->SetVisible(visible);
}

// 127 shows as 100.
int Percent(int sensitivity) {
    // Integer division drops the fraction: 64 gives 6400 / 127 = 50, 126 gives 99, and 1 gives 0.
    return sensitivity * 100 / 127;
}

} // namespace

void TfrmMain::ShowMonitoringLayout() {
    enterUnconfirmed = false;
    // These buttons stand in the same places as the editor's commands hidden below, so a control
    // added to one set must be hidden with the other.
    SetAllVisible({working.imSetting, working.lbSetting, working.imOptions, working.lbOptions,
                   working.imSelect, working.lbSelect, working.imDisconnect, working.lbDisconnect},
                  true);
    HideModeNotice();
    SetAllVisible({working.imNewNumber, working.lbNewNumber, working.imCancel, working.lbCancel,
                   working.imSaveSetting, working.lbSaveSetting, working.imDefault,
                   working.lbDefault, working.lbPercent13, working.lbSens13, working.imSens13},
                  false);
    SetAllVisible(working.imSenseN, false);
    SetAllVisible(working.imZoneN, false);
    SetAllVisible(working.lbPercentN, false);
    SetAllVisible(working.lbPercent_N, false);
    FocusMainAction();
}

// The visibility changes are the same with and without the wizard; what differs is whether the
// four editor commands are locked, left as they are, or Save is made usable.
void TfrmMain::ShowSettingsLayout() {
    enterUnconfirmed = false;
    if (wizard.active && wizard.step == 1) {
        // The wizard keeps the editor's commands visible but locked on its first step. An enter
        // confirmed late, once the user has gone on, leaves the look the later step gave them.
        for (auto [image, label] : {std::pair{working.imNewNumber, working.lbNewNumber},
                                    std::pair{working.imCancel, working.lbCancel},
                                    std::pair{working.imSaveSetting, working.lbSaveSetting},
                                    std::pair{working.imDefault, working.lbDefault}}) {
            LoadSkinPicture(image, "btWizzard.jpg");
            label->Font().SetColor(kTextWizardLocked);
            image->SetEnabled(false);
        }
    } else if (!wizard.active) {
        // A wizard that ended on a step where Save was locked leaves it locked; the editor's own
        // settings mode makes it usable again, or nothing could be saved for the rest of the run.
        Skin("imSaveSetting").Enable();
    }
    SetAllVisible({working.imNewNumber, working.lbNewNumber, working.imSaveSetting,
                   working.lbSaveSetting, working.imCancel, working.lbCancel, working.imDefault,
                   working.lbDefault, working.lbPercent13, working.lbSens13, working.imSens13},
                  true);
    SetAllVisible(working.imSenseN, true);
    SetAllVisible(working.imZoneN, true);
    SetAllVisible(working.lbPercentN, true);
    SetAllVisible(working.lbPercent_N, true);
    SetAllVisible({working.imSetting, working.lbSetting, working.imOptions, working.lbOptions,
                   working.imSelect, working.lbSelect, working.imDisconnect, working.lbDisconnect},
                  false);
    HideModeNotice();
    // Setting a caption does not move its label sideways, so labels whose text changed width are
    // centred again here.
    PlaceAllPercentLabels();
    FocusMainAction();
}

// Keeps the editor's commands and the enable pictures but hides everything about sensitivity:
// handles, percent labels and the sensitivity part of the legend.
void TfrmMain::ShowWizardStepLayout() {
    enterUnconfirmed = false;
    SetAllVisible({working.imNewNumber, working.lbNewNumber, working.imSaveSetting,
                   working.lbSaveSetting, working.imCancel, working.lbCancel, working.imDefault,
                   working.lbDefault},
                  true);
    SetAllVisible(working.imZoneN, true);
    SetAllVisible({working.imSetting, working.lbSetting, working.imOptions, working.lbOptions,
                   working.imSelect, working.lbSelect, working.imDisconnect, working.lbDisconnect,
                   working.lbPercent13, working.lbSens13, working.imSens13},
                  false);
    SetAllVisible(working.imSenseN, false);
    SetAllVisible(working.lbPercentN, false);
    SetAllVisible(working.lbPercent_N, false);
    FocusMainAction();
}

// Moves the four handles of a group and writes their captions; percentText decides how a value is
// worded. A group outside 0 to 2 is ignored, which keeps the array indexes below within 0 to 11.
void TfrmMain::PlaceGroupSensitivities(int g, const GroupSensitivities& values,
                                       std::string (*percentText)(int)) {
    if (g < 0 || g > 2) return;
    for (int n = 4 * g + 1; n <= 4 * g + 4; ++n) {
        // Zone numbers start at 1 and values has four entries: for g = 1, n runs from 5 to 8 and
        // the index from 0 to 3.
        const int value = values[n - 1 - 4 * g];
        const TShape* frame = working.shZoneN_1[n - 1];
        // The frame's present top and height go into the result, so the handles must be placed
        // again if the frames move.
        working.imSenseN[n - 1]->SetTop(SensitivityHandleTop(
            n, value, frame->Top(), frame->Height(), working.imSenseN[n - 1]->Height()));
        working.lbPercentN[n - 1]->SetCaption(percentText(value));
    }
}

void TfrmMain::SensGroupConfirmed(int g, const GroupSensitivities& values) {
    // The lambda captures nothing, which is what lets it convert to the plain function pointer the
    // callee takes.
    PlaceGroupSensitivities(g, values, [](int value) { return std::to_string(Percent(value)); });
}

// The handles stay where they are; just the captions change. SensGroupAgreed looks for this exact
// text, so the two must stay the same.
void TfrmMain::SensGroupUnconfirmed(int g) {
    if (g < 0 || g > 2) return;
    for (int n = 4 * g + 1; n <= 4 * g + 4; ++n)
        working.lbPercentN[n - 1]->SetCaption("??");
}

void TfrmMain::PlaceGroupPercentLabels(int g) {
    if (g < 0 || g > 2) return;
    for (int i = 4 * g; i < 4 * g + 4; ++i) {
        const TShape* frame = working.shZoneN_1[i];
        TLabel* percent = working.lbPercentN[i];
        // Centres the number on its frame, whichever is wider. With a frame at 231 of width 29 and
        // a label of width 35, the left edge is 231 - 3 = 228 and the sign goes to 228 + 35 + 1 =
        // 264.
        percent->SetLeft(frame->Left() - (percent->Width() - frame->Width()) / 2);
        working.lbPercent_N[i]->SetLeft(percent->Left() + percent->Width() + 1);
    }
}

void TfrmMain::PlaceAllPercentLabels() {
    for (int g = 0; g < kZones / 4; ++g)
        PlaceGroupPercentLabels(g);
}

// Shows the values read, unless the wizard still carries step 1's choice for this group and it
// differs from them.
void TfrmMain::SensGroupRead(int g, const GroupSensitivities& values) {
    if (g >= 0 && g <= 2 && wizard.active && wizard.carrying[g]) {
        // Cleared before the comparison, so the choice is carried over once and the next read of
        // the group is shown as it comes.
        wizard.carrying[g] = false;
        GroupSensitivities chosen{};
        bool differs = false;
        for (int k = 0; k < 4; ++k) {
            chosen[k] = static_cast<uint8_t>(wizard.stepOneValues[4 * g + k]);
            differs = differs || chosen[k] != values[k];
        }
        if (differs) {
            // The detector put its stored values back on the leave; step 1's go out again, so
            // step 3's save stores what the user chose.
            KELDSENSOR* s = program.session.Record();
            if (s) {
                core::RequestBoard& board = program.session.Board();
                int posted[4];
                for (int k = 0; k < 4; ++k) {
                    s->Zone(4 * g + k).SetSensitivity(chosen[k]);
                    posted[k] = chosen[k];
                }
                // Counted before SensEdits is asked, so the post is tagged with the count that
                // includes this edit.
                board.CountSensEdit(g);
                board.PostSensGroup(g, posted, board.SensEdits(g));
            }
            // The chosen values are shown even without a record to write them to, and the return
            // keeps the values read from being drawn over them.
            PlaceGroupSensitivities(g, chosen, ConnectPercentText);
            return;
        }
    }
    PlaceGroupSensitivities(g, values, ConnectPercentText);
}

void TfrmMain::SensGroupAgreed(int g, const GroupSensitivities& values) {
    if (g < 0 || g > 2) return;
    // Only a group an earlier verification marked changes: the others show these values already.
    for (int i = 4 * g; i < 4 * g + 4; ++i)
        if (working.lbPercentN[i]->Caption() == "??") {
            PlaceGroupSensitivities(g, values, ConnectPercentText);
            return;
        }
}

void TfrmMain::EnableFlagsRead(const ZoneFlags& flags) {
    // The wizard locks the pictures on some steps; a read-back keeps each picture's look.
    for (int i = 0; i < kZones; ++i) {
        const bool on = flags[i];
        // A locked picture gets the inactive variant of the same state, while the tag below
        // records on or off in either case.
        const bool live = working.imZoneN[i]->Enabled();
        LoadSkinPicture(working.imZoneN[i], live ? (on ? "cbOn.jpg" : "cbOff.jpg")
                                                 : (on ? "CbOnInActive.jpg" : "cbOffInActive.jpg"));
        working.imZoneN[i]->SetTag(on ? 1 : 0);
    }
}

// Draws from the session's record instead of a read-back, with the active pictures throughout.
// Without a record the pictures and tags stay as they were.
void TfrmMain::RefreshEnablePictures() {
    const KELDSENSOR* s = program.session.Record();
    if (!s) return;
    for (int i = 0; i < kZones; ++i) {
        const bool enabled = s->Zone(i).Enabled() != 0;
        LoadSkinPicture(working.imZoneN[i], enabled ? "cbOn.jpg" : "cbOff.jpg");
        working.imZoneN[i]->SetTag(enabled ? 1 : 0);
    }
}

} // namespace ui
