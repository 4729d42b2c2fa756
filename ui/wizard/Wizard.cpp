// The setup wizard: its entry from both searches, the dimmed connect and its three steps.
#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "link/Frame.h"
#include "ui/journal/JournalHooks.h"
#include "ui/search/SearchState.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Skin.h"
#include "ui/shell/Startup.h"
#include "ui/working/Connect.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>

using buslink::kModeSettings;
using core::EchoedModeBits;
using core::KELDSENSOR;

namespace ui {

namespace {

constexpr int kZones = 12;
// The text panel: its design size (step 3), the text's place in it, and its distance from the
// last zone frame on the steps that ask for the zones.
constexpr int kTextPanelWidth = 515;
constexpr int kTextPanelHeight = 334;
constexpr int kTextLeft = 15;
constexpr int kTextTop = 83;
constexpr int kTextRightMargin = 29;
constexpr int kTextBottomMargin = 15;
constexpr int kInfoFromRight = 24;
constexpr int kFrameClearance = 12;

constexpr int kStepWordLine = 108;
constexpr int kFirstStepTextLine = 109; // steps 1..3 are lines 109..111

constexpr int kBackGap = 20;       // between Info and Back on the strip
constexpr int kTresCaptionGap = 4; // the wizard's lbTres13 sits further from its picture
constexpr int kLegendGap = 10;
constexpr int kSensCaptionGap = 2;

constexpr int kMaxStepMarkers = 3;

// Never a real Tag of an enable picture (those are 0 and 1).
constexpr int kUntouchedTag = INT_MIN;

const char* const kLiveOn = "cbOn.jpg";
const char* const kLiveOff = "cbOff.jpg";
const char* const kLockedOn = "CbOnInActive.jpg";
const char* const kLockedOff = "cbOffInActive.jpg";

// The step marker "9" becomes a line break, at most three times. The stored text itself is
// changed, so a text shown again keeps the breaks it got and only loses further markers.
std::string PrepareStepText(core::TextTable& texts, int line) {
    if (line < 0 || static_cast<size_t>(line) >= texts.LangText().size()) return {};
    std::string text = texts.LangLine(line);
    for (int i = 0; i < kMaxStepMarkers; ++i) {
        const size_t at = text.find('9');
        if (at == std::string::npos) break;
        text[at] = '\r';
    }
    texts.SetLine(line, text);
    return text;
}

void PostEnterSettingsMode(core::Session& session) {
    const KELDSENSOR* s = session.Record();
    if (!s) return;
    session.Board().Post(core::ModeRequest::EnterSettings, EchoedModeBits(*s) | kModeSettings);
}

void PostLeaveSettingsMode(core::Session& session) {
    const KELDSENSOR* s = session.Record();
    if (!s) return;
    session.Board().Post(core::ModeRequest::WizardModeOff, EchoedModeBits(*s));
}

// The enable pictures from the record: live ones can be clicked, locked ones are greyed.
void ShowEnablePictures(TfrmMain& form, bool live) {
    const KELDSENSOR* s = form.program.session.Record();
    for (int i = 0; i < kZones; ++i) {
        const bool on = s && s->Zone(i).Enabled() != 0;
        LoadSkinPicture(form.working.imZoneN[i],
                        live ? (on ? kLiveOn : kLiveOff) : (on ? kLockedOn : kLockedOff));
        form.working.imZoneN[i]->SetTag(on ? 1 : 0);
    }
    for (TImage* picture : form.working.imZoneN)
        picture->SetEnabled(live);
}

// Where the text panel stands. Steps 1 and 2 ask for the zones' handles and switches: the text
// stands right of the zone frames, over the right column whose commands those steps lock, its
// lower edge on the strip. Step 3 asks for those commands: the text stands over the zones at its
// design size, its lower right corner at the strip's upper left corner.
void PlaceTextPanel(TfrmMain& form) {
    WizardControls& w = form.wizardScreen;
    TPanel* panel = w.pnWizzard;
    const TPanel* strip = w.pnWizzardButton;
    if (form.wizard.step == 3) {
        panel->SetBounds(strip->Left() - kTextPanelWidth, strip->Top() - kTextPanelHeight,
                         kTextPanelWidth, kTextPanelHeight);
        w.lbWizzard->SetBounds(kTextLeft, kTextTop, kTextPanelWidth - kTextRightMargin - kTextLeft,
                               kTextPanelHeight - kTextTop);
        w.lbInfoWizzard->SetLeft(kTextPanelWidth - kInfoFromRight);
        return;
    }
    const TShape* lastFrame = form.working.shZoneN_1[kZones - 1];
    const int left =
        form.working.pnZones->Left() + lastFrame->Left() + lastFrame->Width() + kFrameClearance;
    const int width = strip->Left() + strip->Width() - left;
    // As high as the text needs, within the room above the strip.
    w.lbWizzard->SetWordWrap(true);
    w.lbWizzard->SetWidth(width - kTextRightMargin - kTextLeft);
    w.lbWizzard->SetAutoSize(true);
    const int textHeight = w.lbWizzard->Height();
    w.lbWizzard->SetAutoSize(false);
    const int room = strip->Top() - form.working.pnTop->Height();
    const int height = std::min(room, kTextTop + textHeight + kTextBottomMargin);
    panel->SetBounds(left, strip->Top() - height, width, height);
    w.lbWizzard->SetBounds(kTextLeft, kTextTop, width - kTextRightMargin - kTextLeft,
                           height - kTextTop);
    w.lbInfoWizzard->SetLeft(width - kInfoFromRight);
}

void ShowTextPanel(TfrmMain& form) {
    form.wizard.hintShown = true;
    form.wizardScreen.pnWizzard->Show();
    LoadSkinPicture(form.wizardScreen.imWizzardInfo, "btWizzardInfoClicked.jpg");
}

void ShowStepTexts(TfrmMain& form, int step) {
    form.wizardScreen.lbWizzardStep->SetCaption(form.program.texts.LangLine(kStepWordLine) +
                                                std::to_string(step));
    form.wizardScreen.lbWizzard->SetCaption(
        PrepareStepText(form.program.texts, kFirstStepTextLine + step - 1));
}

void SetWizardTextColours(TfrmMain& form) {
    for (TLabel* label : {form.wizardScreen.lbWizzard, form.wizardScreen.lbWizzardStep,
                          form.wizardScreen.lbInfoWizzard})
        label->Font().SetColor(kTextOnDark);
}

// Both searches leave for the working screen for good: the pictures of the first screens are
// never shown again.
void ReleaseSearchPictures(TfrmMain& form) {
    for (TImage* picture : {form.imBackground, form.searchType.imAuto, form.searchType.imManual,
                            form.searchType.imDoNotAsk})
        picture->Clear();
}

} // namespace

void TfrmMain::imSetupWizzardClick() {
    if (!manual.imSetupWizzard->Enabled()) return;
    progress.searchDone = true;
    const KELDSENSOR* s = program.session.Record();
    program.settings.IniFile().WriteInteger("COM", "Number", program.line.Settings().number);
    program.settings.IniFile().WriteInteger("Address", "Number", s ? s->Address() : 0);
    ReleaseSearchPictures(*this);
    wizardScreen.actVemraStartWizzard->Execute();
}

void TfrmMain::imAutoSetupWizzardClick() {
    if (!autoSearchScreen.imAutoSetupWizzard->Enabled() || autoSearch.takingOver) return;
    if (!TakeOverSelectedEntry(*this)) return;
    // Also after a failure: the wizard then reads on the closed port and the poll thread it
    // starts reports the lost link.
    progress.searchDone = true;
    ReleaseSearchPictures(*this);
    wizardScreen.actVemraStartWizzard->Execute();
}

void TfrmMain::actVemraStartWizzardExecute() {
    KELDSENSOR& s = ShowWorkingScreen(*this);

    working.pnRight->SetColor(kDimmedSurface);
    working.lbSite->Font().SetColor(kTextWizardLocked);
    working.lbSite->SetEnabled(false);
    working.lbState->Hide();
    working.pnZones->SetColor(kDimmedSurface);
    wizardScreen.pnWizzardButton->Show();
    wizardScreen.pnWizzardButton->SetColor(kDimmedSurface);

    wizardScreen.imWizzardInfo->SetLeft(0);
    LoadSkinPicture(wizardScreen.imWizzardInfo, "btWizzardInfoClicked.jpg");
    wizardScreen.imWizzardBack->SetLeft(wizardScreen.imWizzardInfo->Width() + kBackGap);
    LoadSkinPicture(wizardScreen.imWizzardBack, "btWizzardBackInActive.jpg");
    wizardScreen.imWizzardBack->SetEnabled(false);
    wizardScreen.imWizzardNext->SetLeft(wizardScreen.pnWizzardButton->Width() -
                                        wizardScreen.imWizzardNext->Width());

    wizardScreen.pnWizzard->SetColor(kDarkSurface);
    wizard.hintShown = true;
    wizardScreen.pnWizzard->Show();

    wizard.step = 1;
    ShowStepTexts(*this, 1);
    SetWizardTextColours(*this);
    PlaceTextPanel(*this);

    // The reading sets every enable picture's Tag when the enable read answers and none when it
    // does not; a Tag no picture can have tells the two apart, and is put back after a failure.
    std::array<int, kZones> tags{};
    for (int i = 0; i < kZones; ++i) {
        tags[i] = working.imZoneN[i]->Tag();
        working.imZoneN[i]->SetTag(kUntouchedTag);
    }
    ConfigurationLook look;
    look.enabledPicture = kLockedOn;
    look.disabledPicture = kLockedOff;
    look.hidePercentLabels = false;
    ReadDetectorConfiguration(*this, s, look);
    bool enablesRead = true;
    for (const TImage* picture : working.imZoneN)
        enablesRead = enablesRead && picture->Tag() != kUntouchedTag;
    if (enablesRead) {
        for (TImage* picture : working.imZoneN)
            picture->SetEnabled(false);
    } else {
        for (int i = 0; i < kZones; ++i)
            working.imZoneN[i]->SetTag(tags[i]);
    }
    working.lbTres13->SetLeft(working.imTres13->Right() + kTresCaptionGap);
    working.imSens13->SetLeft(working.lbTres13->Right() + kLegendGap);
    working.lbSens13->SetLeft(working.imSens13->Right() + kSensCaptionGap);
    working.lbPercent13->SetLeft(working.lbSens13->Right() + kLegendGap);

    JournalConnected(*this);
    JournalWizardStep(*this, "start");
    // Entered from a search only, so no thread exists yet that could be resumed.
    program.poller.Start(JournalDisplay(*this));
    progress.connectDone = true;
    wizard.active = true;
    PostEnterSettingsMode(program.session);
    enterUnconfirmed = true;
}

void TfrmMain::imWizzardNextClick() {
    if (wizard.step == 1) {
        // A detector may put its stored values back on this leave: what step 1 set is noted
        // and, where the read-back after the leave differs, written again.
        FlushPendingEdits();
        if (const core::KELDSENSOR* s = program.session.Record())
            for (int i = 0; i < kZones; ++i)
                wizard.stepOneValues[i] = s->Zone(i).Sensitivity();
        wizard.carrying.fill(true);
        PostLeaveSettingsMode(program.session);
        ShowTextPanel(*this);
        wizard.step = 2;
        ShowStepTexts(*this, 2);
        SetWizardTextColours(*this);
        PlaceTextPanel(*this);
        Skin("imWizzardBack").Enable();
        ShowEnablePictures(*this, true);
    } else if (wizard.step == 2) {
        ShowTextPanel(*this);
        wizard.step = 3;
        ShowStepTexts(*this, 3);
        SetWizardTextColours(*this);
        PlaceTextPanel(*this);
        ShowEnablePictures(*this, false);
        for (const char* family : {"imSaveSetting", "imCancel", "imDefault"})
            Skin(family).Enable();
        Skin("imWizzardNext").Disable();
    }
    JournalWizardStep(*this, "next");
}

void TfrmMain::imWizzardBackClick() {
    if (wizard.step == 2) {
        wizard.carrying.fill(false);
        Skin("imWizzardBack").Disable();
        ShowStepTexts(*this, 1);
        ShowTextPanel(*this);
        wizard.step = 1;
        PlaceTextPanel(*this);
        PostEnterSettingsMode(program.session);
        enterUnconfirmed = true;
        ShowEnablePictures(*this, false);
    } else if (wizard.step == 3) {
        PostLeaveSettingsMode(program.session);
        ShowTextPanel(*this);
        wizard.step = 2;
        wizardScreen.lbWizzardStep->SetCaption(program.texts.LangLine(kStepWordLine) + "2");
        Skin("imWizzardNext").Enable();
        wizardScreen.lbWizzard->SetCaption(PrepareStepText(program.texts, kFirstStepTextLine + 1));
        SetWizardTextColours(*this);
        PlaceTextPanel(*this);
        Skin("imWizzardBack").Enable();
        // Save stays locked on the way back; cancel and defaults stay as step 3 made them.
        Skin("imSaveSetting").Disable();
        ShowEnablePictures(*this, true);
    }
    JournalWizardStep(*this, "back");
}

void TfrmMain::imWizzardInfoClick() {
    wizard.hintShown = !wizard.hintShown;
    if (wizard.hintShown) {
        wizardScreen.pnWizzard->SetColor(kDarkSurface);
        PlaceTextPanel(*this);
        wizardScreen.pnWizzard->Show();
        wizardScreen.lbWizzard->Font().SetColor(kTextOnDark);
        LoadSkinPicture(wizardScreen.imWizzardInfo, "btWizzardInfoClicked.jpg");
    } else {
        wizardScreen.pnWizzard->Hide();
        LoadSkinPicture(wizardScreen.imWizzardInfo, "btWizzardInfoActive.jpg");
    }
}

} // namespace ui
