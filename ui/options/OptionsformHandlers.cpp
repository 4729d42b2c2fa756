// The options dialog: opening over the mask, its layout and lists, and the settings it changes.
#include "ui/options/Optionsform.h"

#include "core/Language.h"
#include "core/Locations.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "framework/Application.h"
#include "framework/Dialogs.h"
#include "framework/Shell.h"
#include "ui/journal/JournalHooks.h"
#include "ui/shell/MainWindowLayout.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Maskform.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"
#include "ui/shell/UserTexts.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

using core::FrameworkLanguage;
using core::KELDSENSOR;
using core::LanguageFilePath;
using core::RuntimePath;

namespace ui {

namespace {

constexpr int kMaskAlpha = 150;
constexpr int kClosedHeight = TfrmOptions::kClientHeight;
constexpr int kCloseButtonMargin = 10;
// A list panel is first placed below its label by this much, and moved up when it opens.
constexpr int kListShowOffset = 25;
constexpr int kListOpenOffset = 15;
constexpr double kRowGap = 0.062;
constexpr double kBevelGap = 0.0856;
constexpr double kLeftMargin = 0.1;
constexpr double kRightEdge = 0.9;
constexpr double kLanguageSpacing = 0.07;
constexpr double kSpeedSpacing = 0.085;
// Below the last row, and between an open list and the row it pushes down.
constexpr int kBottomMargin = 10;
constexpr int kShowDesignHeight = 87;
constexpr int kListClearance = 4;

constexpr const char* kCheckOn = "cbOptionsOn.jpg";
constexpr const char* kCheckOff = "cbOptionsOff.jpg";

// The dialog's captions from the language table: label and line.
constexpr int kFirstCaptionLine = 98;
constexpr int kLangRusLine = 104;
constexpr int kAboutLine = 103;

const char* const kSpeedCaptions[] = {"1200", "2400", "4800", "9600", "19200"};

void PlaceRightAligned(TControl* c, int width) {
    c->SetLeft(Trunc(kRightEdge * width - c->Width()));
}

void SetCaptions(TfrmOptions& f) {
    TLabel* const labels[] = {f.lbSpeed,         f.lbSound,   f.lbLanguage, f.lbShow,   f.lbPasport,
                              f.lbAboutProgramm, f.lbLangRus, f.lbLangEng,  f.lbLangDE, f.lbLangFR};
    int line = kFirstCaptionLine;
    for (TLabel* l : labels)
        l->SetCaption(f.program.texts.LangLine(line++));
}

// Lays out the rows below lbSpeed, which stays where it is, and the controls beside them. An
// open list pushes the row below it down: soundTop or showTop then replaces the chained top.
void LayRows(TfrmOptions& f, int height, std::optional<int> soundTop = {},
             std::optional<int> showTop = {}) {
    const double gap = kRowGap * height;
    f.lbSound->SetTop(soundTop ? *soundTop : Trunc(f.lbSpeed->Bottom() + gap));
    f.lbLanguage->SetTop(Trunc(f.lbSound->Bottom() + gap));
    f.lbShow->SetTop(showTop ? *showTop : Trunc(f.lbLanguage->Bottom() + gap));
    f.imBevel->SetTop(Trunc(f.lbShow->Bottom() + kBevelGap * height));
    f.lbPasport->SetTop(Trunc(f.imBevel->Bottom() + gap));
    f.lbAboutProgramm->SetTop(Trunc(f.lbPasport->Bottom() + gap));
    // A font taller than the design's would push the last row out of the dialog (which grows by
    // an open list): the space above the separator gives way first, down to a few pixels.
    const int bottom = height + (soundTop || showTop ? kOptionsListHeight : 0) - kBottomMargin;
    const int overflow =
        std::min(f.lbAboutProgramm->Bottom() - bottom, Trunc(kBevelGap * height) - kListClearance);
    if (overflow > 0)
        for (TControl* c :
             std::initializer_list<TControl*>{f.imBevel, f.lbPasport, f.lbAboutProgramm})
            c->SetTop(c->Top() - overflow);

    f.lbSpeedCurrent->SetTop(f.lbSpeed->Top());
    f.imSound->SetTop(f.lbSound->Bottom() - f.imSound->Height());
    f.lbLanguageCurrent->SetTop(f.lbLanguage->Top());
    f.imShow->SetTop(f.lbShow->Top() + (f.lbShow->Height() - f.imShow->Height()) / 2);
    f.imClose->SetTop(kCloseButtonMargin);
}

// After a list has closed: back to the closed height, and down by half the list so the dialog
// keeps its centre.
void CloseRowChain(TfrmOptions& f, const TPanel* closed) {
    f.SetHeight(kClosedHeight);
    LayRows(f, kClosedHeight);
    f.SetTop(f.Top() + closed->Height() / 2);
}

// Entries of a list row where the formulas put them overlap when the font is wider than the one
// they were made for, and a click on one then picks its neighbour. Where they would overlap, or
// come closer than this, the shown entries are spread between the row's margins by their
// measured widths with equal gaps; only when even that does not fit does the row's font shrink.
constexpr int kMinEntryGap = 10;
constexpr int kSmallestEntryFont = 12;
constexpr int kEntryFont = 22; // the design's

bool Separated(const std::vector<TLabel*>& shown) {
    for (size_t i = 1; i < shown.size(); ++i)
        if (shown[i - 1]->Right() + kMinEntryGap > shown[i]->Left()) return false;
    return true;
}

// Back to the design's font before the formulas measure (an earlier layout may have shrunk it).
void ResetEntryFont(std::initializer_list<TLabel*> entries) {
    for (TLabel* l : entries)
        if (l->Font().Height() != kEntryFont) l->Font().SetHeight(kEntryFont);
}

void SpreadIfCrowded(std::vector<TLabel*> entries, int width) {
    std::erase_if(entries, [](TLabel* l) { return !l->Visible(); });
    if (Separated(entries)) return;
    const int left = Trunc(kLeftMargin * width), right = Trunc(kRightEdge * width);
    for (;;) {
        int total = 0;
        for (TLabel* l : entries)
            total += l->Width();
        const int gaps = static_cast<int>(entries.size()) - 1;
        const int gap = gaps > 0 ? (right - left - total) / gaps : 0;
        if (gap >= kMinEntryGap || entries.front()->Font().Height() <= kSmallestEntryFont) {
            int x = left;
            for (TLabel* l : entries) {
                l->SetLeft(x);
                x += l->Width() + gap;
            }
            return;
        }
        for (TLabel* l : entries)
            l->Font().SetHeight(l->Font().Height() - 1);
    }
}

void AlignLanguageEntries(TfrmOptions& f) {
    ResetEntryFont({f.lbLangRus, f.lbLangEng, f.lbLangDE, f.lbLangFR});
    const int w = f.Width();
    const double step = kLanguageSpacing * f.pnSpeed->Width();
    f.lbLangRus->SetLeft(Trunc(kLeftMargin * w));
    f.lbLangEng->SetLeft(Trunc(f.lbLangRus->Left() + f.lbLangRus->Width() + step));
    f.lbLangDE->SetLeft(Trunc(f.lbLangEng->Left() + f.lbLangEng->Width() + step));
    PlaceRightAligned(f.lbLangFR, w);
    SpreadIfCrowded({f.lbLangRus, f.lbLangEng, f.lbLangDE, f.lbLangFR}, w);
}

void AlignSpeedEntries(TfrmOptions& f) {
    ResetEntryFont({f.lbSpeed1200, f.lbSpeed2400, f.lbSpeed4800, f.lbSpeed9600, f.lbSpeed19200});
    const int w = f.Width();
    const double step = kSpeedSpacing * f.pnSpeed->Width();
    f.lbSpeed1200->SetLeft(Trunc(kLeftMargin * w));
    TLabel* previous = f.lbSpeed1200;
    for (TLabel* l : {f.lbSpeed2400, f.lbSpeed4800, f.lbSpeed9600}) {
        l->SetLeft(Trunc(previous->Left() + previous->Width() + step));
        previous = l;
    }
    PlaceRightAligned(f.lbSpeed19200, w);
    SpreadIfCrowded({f.lbSpeed1200, f.lbSpeed2400, f.lbSpeed4800, f.lbSpeed9600, f.lbSpeed19200},
                    w);
}

// Opens or closes one list; the other list is closed first. The rows are laid out while the
// panel still stands where the last FormShow or opening left it, and only then is the panel
// moved under its label.
void ToggleList(TfrmOptions& f, TPanel* list, bool& listOpen, TLabel* current, TPanel* other,
                bool& otherOpen) {
    if (otherOpen) {
        other->Hide();
        CloseRowChain(f, other);
        otherOpen = false;
    }
    if (!listOpen) {
        list->Show();
        const int height = f.Height();
        // The open list lies under its own row: below the taller of the row's caption and its
        // current value, which a font taller than the design's pushes past the 15 pixels.
        const TLabel* caption = list == f.pnSpeed ? f.lbSpeed : f.lbLanguage;
        const int listTop =
            std::max({current->Top() + kListOpenOffset, current->Bottom(), caption->Bottom()});
        const int pushedTop = std::max(Trunc(list->Bottom() + kRowGap * height),
                                       listTop + list->Height() + kListClearance);
        if (list == f.pnSpeed)
            LayRows(f, height, pushedTop);
        else
            LayRows(f, height, std::nullopt, pushedTop);
        list->SetTop(listTop);
        f.SetHeight(height + list->Height());
        f.SetTop(f.Top() - list->Height() / 2);
    } else {
        list->Hide();
        CloseRowChain(f, list);
    }
    listOpen = !listOpen;
}

void ChooseLanguage(TfrmOptions& f, int code, int captionLine) {
    f.pnLang->Hide();
    CloseRowChain(f, f.pnLang);
    f.state.languageListOpen = false;

    core::SettingsStore& settings = f.program.settings;
    settings.OptionsIniFile().WriteInteger("Lang", "Type", code);
    settings.SetLangType(code);
    f.lbLanguageCurrent->SetCaption(f.program.texts.LangLine(captionLine));
    PlaceRightAligned(f.lbLanguageCurrent, f.Width());

    std::string notice;
    if (f.program.texts.LoadLanguage(settings.LangType(), &notice)) {
        frmMain->ApplyLanguageTitle();
        Application::SetFrameworkLanguage(FrameworkLanguage(settings.LangType()));
        frmMain->ApplyLanguageCaptions();
        if (!notice.empty()) ShowErrorBox(notice);
    } else {
        ShowErrorBox("The language file " + LanguageFilePath(settings.LangType()) +
                     " cannot be read.");
    }
    LayoutMainWindow(*frmMain);
    SetCaptions(f);
}

void ChooseSpeed(TfrmOptions& f, int code) {
    f.pnSpeed->Hide();
    CloseRowChain(f, f.pnSpeed);
    f.state.speedListOpen = false;
    // The change goes to every detector on the line at once: asked first, and nothing is sent
    // or stored unless the user says so.
    const std::string port = "COM" + std::to_string(f.program.line.SettingsNow().number);
    if (MessageBoxChoice(Text(f.program.texts, kConfirmTitle),
                         Text(f.program.texts, kSpeedQuestion, {port, kSpeedCaptions[code]}),
                         Text(f.program.texts, kSpeedWord),
                         Text(f.program.texts, kCancelWord)) != mrYes)
        return;

    f.program.settings.OptionsIniFile().WriteInteger("Speed", "Type", code);
    f.program.settings.SetSpeedType(code);
    f.lbSpeedCurrent->SetCaption(kSpeedCaptions[code]);
    PlaceRightAligned(f.lbSpeedCurrent, f.Width());
    AlignSpeedEntries(f);
    frmMain->working.actNewSpeed->Execute();
}

} // namespace

const char* PassportDocument(int deviceType) {
    switch (deviceType) {
    case 8:
        return "Pasport/30.pdf";
    case 11:
    case 24:
        return "Pasport/60(24).pdf";
    case 12:
        return "Pasport/30(24).pdf";
    case 38:
        return "Pasport/42(24).pdf";
    default:
        return "Pasport/60.pdf";
    }
}

void TfrmMain::imOptionsClick() {
    const KELDSENSOR* current = program.session.Record();
    frmOptions->state.deviceType = current ? current->DeviceType() : 0;
    frmMask->Cover();
    program.openForms.options = true;
    frmOptions->SetLeft(frmMask->ScreenLeft() + (frmMask->Width() - frmOptions->Width()) / 2);
    frmOptions->SetTop(frmMask->ScreenTop() + (frmMask->Height() - frmOptions->Height()) / 2);
    frmOptions->Show();
    frmMask->SetAlphaBlend(true);
    frmMask->SetAlphaBlendValue(kMaskAlpha);
}

void TfrmMain::actNewSpeedExecute() {
    JournalSpeedChange(program, program.settings.SpeedType());
    program.session.Board().PostSpeedChange(program.settings.SpeedType());
}

void TfrmOptions::FormCreate() {
    SetColor(kFormBackground);
    pnSpeed->SetColor(kFormBackground);
    pnLang->SetColor(kFormBackground);
    for (TControl* c : {static_cast<TControl*>(pnSpeed), static_cast<TControl*>(pnLang),
                        static_cast<TControl*>(imBevel)})
        c->SetWidth(Width());

    SetCaptions(*this);
    TLabel* const speeds[] = {lbSpeed1200, lbSpeed2400, lbSpeed4800, lbSpeed9600, lbSpeed19200};
    for (int code = 0; code < 5; ++code)
        speeds[code]->SetCaption(kSpeedCaptions[code]);
    lbSpeedCurrent->SetCaption(kSpeedCaptions[0]);

    for (TLabel* l : {lbSpeed, lbSound, lbLanguage, lbShow})
        l->Font().SetColor(kText);
    for (TLabel* l : {lbPasport, lbAboutProgramm, lbSpeedCurrent, lbLanguageCurrent, lbSpeed1200,
                      lbSpeed2400, lbSpeed4800, lbSpeed9600, lbSpeed19200, lbSpeed38400, lbLangRus,
                      lbLangEng, lbLangDE, lbLangFR})
        l->Font().SetColor(kLink);
}

void TfrmOptions::FormShow() {
    // The choice in memory, which is what the alarm follows, even where the file could not take it.
    const core::SettingsStore& settings = program.settings;
    LoadSkinPicture(imSound, settings.SoundChoice() ? kCheckOn : kCheckOff);
    LoadSkinPicture(imShow, settings.DoNotAsk() ? kCheckOff : kCheckOn);
    pnSpeed->Hide();
    pnLang->Hide();

    // The question's fixed box holds three lines of the design's font; where its text wraps into
    // more (French with our font), the box grows to them instead of cutting the last one off.
    lbShow->SetAutoSize(true);
    const int needed = lbShow->Height();
    lbShow->SetAutoSize(false);
    lbShow->SetHeight(std::max(kShowDesignHeight, needed));

    // Vertical: the six rows centred as a block (25 pixels lower for the close button).
    const int h = Height();
    int rowHeights = 0;
    for (TLabel* l : {lbSpeed, lbSound, lbLanguage, lbShow, lbPasport, lbAboutProgramm})
        rowHeights += l->Height();
    lbSpeed->SetTop(Trunc((h - 5 * kRowGap * h - kBevelGap * h - rowHeights) * 0.5 + 25));
    LayRows(*this, h);
    pnSpeed->SetTop(lbSpeedCurrent->Top() + kListShowOffset);
    pnLang->SetTop(lbLanguageCurrent->Top() + kListShowOffset);
    const int speedTop = (pnSpeed->Height() - lbSpeed1200->Height()) / 2;
    for (TLabel* l : {lbSpeed1200, lbSpeed2400, lbSpeed4800, lbSpeed9600, lbSpeed19200})
        l->SetTop(speedTop);
    const int langTop = (pnLang->Height() - lbLangRus->Height()) / 2;
    for (TLabel* l : {lbLangRus, lbLangEng, lbLangDE, lbLangFR})
        l->SetTop(langTop);
    pnSpeed->SetHeight(kOptionsListHeight);
    pnLang->SetHeight(kOptionsListHeight);

    // Horizontal.
    const int w = Width();
    pnSpeed->SetLeft(0);
    pnLang->SetLeft(0);
    imClose->SetLeft(w - imClose->Width() - kCloseButtonMargin);
    for (TLabel* l : {lbSpeed, lbSound, lbLanguage, lbShow, lbPasport, lbAboutProgramm})
        l->SetLeft(Trunc(kLeftMargin * w));
    imBevel->SetLeft(0);
    for (TControl* c : {static_cast<TControl*>(imSound), static_cast<TControl*>(lbLanguageCurrent),
                        static_cast<TControl*>(imShow)})
        PlaceRightAligned(c, w);

    // A code the list does not offer leaves the caption as it was.
    if (const int code = settings.LangType(); code >= 0 && code <= 3)
        lbLanguageCurrent->SetCaption(program.texts.LangLine(kLangRusLine + code));
    if (const int code = settings.SpeedType(); code >= 0 && code <= 4)
        lbSpeedCurrent->SetCaption(kSpeedCaptions[code]);

    PlaceRightAligned(lbLanguageCurrent, w);
    AlignLanguageEntries(*this);
    PlaceRightAligned(lbSpeedCurrent, w);
    AlignSpeedEntries(*this);

    state.speedListOpen = false;
    state.languageListOpen = false;
}

void TfrmOptions::imCloseClick() {
    program.openForms.options = false;
    Hide();
    frmMask->Hide();
}

void TfrmOptions::lbSpeedCurrentClick() {
    ToggleList(*this, pnSpeed, state.speedListOpen, lbSpeedCurrent, pnLang, state.languageListOpen);
}

void TfrmOptions::lbLanguageCurrentClick() {
    ToggleList(*this, pnLang, state.languageListOpen, lbLanguageCurrent, pnSpeed,
               state.speedListOpen);
}

void TfrmOptions::lbSpeed1200Click() {
    ChooseSpeed(*this, 0);
}
void TfrmOptions::lbSpeed2400Click() {
    ChooseSpeed(*this, 1);
}
void TfrmOptions::lbSpeed4800Click() {
    ChooseSpeed(*this, 2);
}
void TfrmOptions::lbSpeed9600Click() {
    ChooseSpeed(*this, 3);
}
void TfrmOptions::lbSpeed19200Click() {
    ChooseSpeed(*this, 4);
}
// Hidden: no speed code belongs to this entry.
void TfrmOptions::lbSpeed38400Click() {}

void TfrmOptions::lbLangRusClick() {
    ChooseLanguage(*this, 0, kLangRusLine);
}
void TfrmOptions::lbLangEngClick() {
    ChooseLanguage(*this, 1, kLangRusLine + 1);
}
void TfrmOptions::lbLangDEClick() {
    ChooseLanguage(*this, 2, kLangRusLine + 2);
}
void TfrmOptions::lbLangFRClick() {
    ChooseLanguage(*this, 3, kLangRusLine + 3);
}

void TfrmOptions::imSoundClick() {
    core::SettingsStore& settings = program.settings;
    if (settings.SoundChoice()) {
        LoadSkinPicture(imSound, kCheckOff);
        settings.OptionsIniFile().WriteInteger("Sound", "Type", 0);
        settings.SetSoundOn(0);
        // The alarm's re-arm timer would set soundOn back to 1 when it fires; switched off must
        // stay off.
        frmMain->working.TimerSound->SetEnabled(false);
        settings.SetSoundChoice(false);
    } else {
        LoadSkinPicture(imSound, kCheckOn);
        settings.OptionsIniFile().WriteInteger("Sound", "Type", 1);
        settings.SetSoundOn(1);
        settings.SetSoundChoice(true);
    }
}

void TfrmOptions::imShowClick() {
    core::SettingsStore& settings = program.settings;
    if (!settings.DoNotAsk()) {
        LoadSkinPicture(imShow, kCheckOff);
        settings.OptionsIniFile().WriteInteger("DoNotAsk", "Type", 1);
        settings.SetDoNotAsk(true);
    } else {
        LoadSkinPicture(imShow, kCheckOn);
        settings.OptionsIniFile().WriteInteger("DoNotAsk", "Type", 0);
        settings.SetDoNotAsk(false);
    }
}

void TfrmOptions::lbPasportClick() {
    const std::string document = RuntimePath(PassportDocument(state.deviceType));
    // Without a program for PDF documents the desktop would do nothing at all.
    if (!HasOpenerFor(document) || !ShellOpen(document))
        ShowErrorBox(Text(program.texts, kNoPdfViewer, {document}));
}

void TfrmOptions::lbAboutProgrammClick() {
    const std::string text = Text(program.texts, kWindowTitleText) + "\n" +
                             Text(program.texts, kAboutVersion, {VEMRA_VERSION}) + "\n" +
                             Text(program.texts, kAboutLicence, {"proprietary"}) + "\n" +
                             Text(program.texts, kAboutProject, {VEMRA_HOMEPAGE});
    MessageBoxInformation(program.texts.LangLine(kAboutLine), text);
}

} // namespace ui
