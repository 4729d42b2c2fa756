// The setup wizard: its entry from both searches, the dimmed connect and its three steps.
#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "link/Frame.h"
#include "ui/Connect.h"
#include "ui/Mainunit.h"
#include "ui/Palette.h"
#include "ui/SearchState.h"
#include "ui/Skin.h"
#include "ui/Startup.h"

#include <array>
#include <climits>
#include <string>

using buslink::kModeSettings;
using core::EchoedModeBits;
using core::KELDSENSOR;

namespace {

constexpr int kZones = 12;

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
        LoadSkinPicture(form.imZoneN[i],
                        live ? (on ? kLiveOn : kLiveOff) : (on ? kLockedOn : kLockedOff));
        form.imZoneN[i]->SetTag(on ? 1 : 0);
    }
    for (TImage* picture : form.imZoneN)
        picture->SetEnabled(live);
}

void ShowTextPanel(TfrmMain& form) {
    form.wizard.hintShown = true;
    form.pnWizzard->Show();
    LoadSkinPicture(form.imWizzardInfo, "btWizzardInfoClicked.jpg");
}

void ShowStepTexts(TfrmMain& form, int step) {
    form.lbWizzardStep->SetCaption(form.program.texts.LangLine(kStepWordLine) +
                                   std::to_string(step));
    form.lbWizzard->SetCaption(PrepareStepText(form.program.texts, kFirstStepTextLine + step - 1));
}

void SetWizardTextColours(TfrmMain& form) {
    for (TLabel* label : {form.lbWizzard, form.lbWizzardStep, form.lbInfoWizzard})
        label->Font().SetColor(kTextOnDark);
}

// Both searches leave for the working screen for good: the pictures of the first screens are
// never shown again.
void ReleaseSearchPictures(TfrmMain& form) {
    for (TImage* picture : {form.imBackground, form.imAuto, form.imManual, form.imDoNotAsk})
        picture->Clear();
}

} // namespace

void TfrmMain::imSetupWizzardClick() {
    if (!imSetupWizzard->Enabled()) return;
    progress.searchDone = true;
    const KELDSENSOR* s = program.session.Record();
    program.settings.IniFile().WriteInteger("COM", "Number", program.line.Settings().number);
    program.settings.IniFile().WriteInteger("Address", "Number", s ? s->Address() : 0);
    ReleaseSearchPictures(*this);
    actVemraStartWizzard->Execute();
}

void TfrmMain::imAutoSetupWizzardClick() {
    if (!imAutoSetupWizzard->Enabled()) return;
    TakeOverSelectedEntry(*this);
    // Also after a failure: the wizard then reads on the closed port and the poll thread it
    // starts reports the lost link.
    progress.searchDone = true;
    ReleaseSearchPictures(*this);
    actVemraStartWizzard->Execute();
}

void TfrmMain::actVemraStartWizzardExecute() {
    KELDSENSOR& s = ShowWorkingScreen(*this);

    pnRight->SetColor(kDimmedSurface);
    lbSite->Font().SetColor(kTextWizardLocked);
    lbSite->SetEnabled(false);
    lbState->Hide();
    pnZones->SetColor(kDimmedSurface);
    pnWizzardButton->Show();
    pnWizzardButton->SetColor(kDimmedSurface);

    imWizzardInfo->SetLeft(0);
    LoadSkinPicture(imWizzardInfo, "btWizzardInfoClicked.jpg");
    imWizzardBack->SetLeft(imWizzardInfo->Width() + kBackGap);
    LoadSkinPicture(imWizzardBack, "btWizzardBackInActive.jpg");
    imWizzardBack->SetEnabled(false);
    imWizzardNext->SetLeft(pnWizzardButton->Width() - imWizzardNext->Width());

    // The panel's lower right corner touches the strip's upper left corner.
    pnWizzard->SetColor(kDarkSurface);
    pnWizzard->SetLeft(pnWizzardButton->Left() - pnWizzard->Width());
    pnWizzard->SetTop(pnWizzardButton->Top() - pnWizzard->Height());
    wizard.hintShown = true;
    pnWizzard->Show();

    wizard.step = 1;
    ShowStepTexts(*this, 1);
    SetWizardTextColours(*this);

    // The reading sets every enable picture's Tag when the enable read answers and none when it
    // does not; a Tag no picture can have tells the two apart, and is put back after a failure.
    std::array<int, kZones> tags{};
    for (int i = 0; i < kZones; ++i) {
        tags[i] = imZoneN[i]->Tag();
        imZoneN[i]->SetTag(kUntouchedTag);
    }
    ConfigurationLook look;
    look.enabledPicture = kLockedOn;
    look.disabledPicture = kLockedOff;
    look.hidePercentLabels = false;
    ReadDetectorConfiguration(*this, s, look);
    bool enablesRead = true;
    for (const TImage* picture : imZoneN)
        enablesRead = enablesRead && picture->Tag() != kUntouchedTag;
    if (enablesRead) {
        for (TImage* picture : imZoneN)
            picture->SetEnabled(false);
    } else {
        for (int i = 0; i < kZones; ++i)
            imZoneN[i]->SetTag(tags[i]);
    }
    lbTres13->SetLeft(imTres13->Right() + kTresCaptionGap);
    imSens13->SetLeft(lbTres13->Right() + kLegendGap);
    lbSens13->SetLeft(imSens13->Right() + kSensCaptionGap);
    lbPercent13->SetLeft(lbSens13->Right() + kLegendGap);

    // Entered from a search only, so no thread exists yet that could be resumed.
    program.poller.Start(*this);
    progress.connectDone = true;
    wizard.active = true;
    PostEnterSettingsMode(program.session);
}

void TfrmMain::imWizzardNextClick() {
    if (wizard.step == 1) {
        PostLeaveSettingsMode(program.session);
        ShowTextPanel(*this);
        wizard.step = 2;
        ShowStepTexts(*this, 2);
        SetWizardTextColours(*this);
        Skin("imWizzardBack").Enable();
        ShowEnablePictures(*this, true);
    } else if (wizard.step == 2) {
        ShowTextPanel(*this);
        wizard.step = 3;
        ShowStepTexts(*this, 3);
        SetWizardTextColours(*this);
        ShowEnablePictures(*this, false);
        for (const char* family : {"imSaveSetting", "imCancel", "imDefault"})
            Skin(family).Enable();
        Skin("imWizzardNext").Disable();
    }
}

void TfrmMain::imWizzardBackClick() {
    if (wizard.step == 2) {
        Skin("imWizzardBack").Disable();
        ShowStepTexts(*this, 1);
        ShowTextPanel(*this);
        wizard.step = 1;
        PostEnterSettingsMode(program.session);
        ShowEnablePictures(*this, false);
    } else if (wizard.step == 3) {
        PostLeaveSettingsMode(program.session);
        ShowTextPanel(*this);
        wizard.step = 2;
        lbWizzardStep->SetCaption(program.texts.LangLine(kStepWordLine) + "2");
        Skin("imWizzardNext").Enable();
        lbWizzard->SetCaption(PrepareStepText(program.texts, kFirstStepTextLine + 1));
        SetWizardTextColours(*this);
        Skin("imWizzardBack").Enable();
        // Save stays locked on the way back; cancel and defaults stay as step 3 made them.
        Skin("imSaveSetting").Disable();
        ShowEnablePictures(*this, true);
    }
}

void TfrmMain::imWizzardInfoClick() {
    wizard.hintShown = !wizard.hintShown;
    if (wizard.hintShown) {
        pnWizzard->SetColor(kDarkSurface);
        pnWizzard->SetLeft(pnWizzardButton->Left() - pnWizzard->Width());
        pnWizzard->SetTop(pnWizzardButton->Top() - pnWizzard->Height());
        pnWizzard->Show();
        lbWizzard->Font().SetColor(kTextOnDark);
        LoadSkinPicture(imWizzardInfo, "btWizzardInfoClicked.jpg");
    } else {
        pnWizzard->Hide();
        LoadSkinPicture(imWizzardInfo, "btWizzardInfoActive.jpg");
    }
}
