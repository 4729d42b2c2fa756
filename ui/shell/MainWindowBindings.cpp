// The main window's skin table, the handler bindings and the captions by control name.
#include "framework/Dialogs.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"

namespace ui {

// One row per handler family. A row's four handlers are Skin("<family>").MouseEnter/Leave/Down/Up,
// i.e. imFindMouseEnter and so on; the click handler is bound with the row in BindHandlers.
void TfrmMain::BuildSkinTable() {
    // Each set lists four file names. In this one the fourth repeats the second, so three
    // different pictures are enough. The set serves both narrow back segments, in the imManualBack
    // and imAutoBack2 rows.
    static const SkinPictures kBack{"btBack1.jpg", "btBack2.jpg", "btBack3.jpg", "btBack2.jpg"};
    static const SkinPictures kNext2{"btNext1.jpg", "btNext2.jpg", "btNext3.jpg", "btNext2.jpg"};
    static const SkinPictures kGreen{"btActiveGreen.jpg", "btFocus.jpg", "btClicked.jpg",
                                     "btFocus.jpg"};
    // Here the fourth name repeats the first, while the other sets of this function repeat the
    // second, so merging the sets into one pattern would change what this button shows.
    static const SkinPictures kWizNext{"btWizzardNextActive.jpg", "btWizzardNextFocus.jpg",
                                       "btWizzardNextClicked.jpg", "btWizzardNextActive.jpg"};
    static const SkinPictures kWizBack{"btWizzardBackActive.jpg", "btWizzardBackFocus.jpg",
                                       "btWizzardBackClicked.jpg", "btWizzardBackFocus.jpg"};
    static const SkinPictures kWizInfo{"btWizzardInfoActive.jpg", "btWizzardInfoFocus.jpg",
                                       "btWizzardInfoClicked.jpg", "btWizzardInfoFocus.jpg"};
    // The mouse-up of imDefault loads the hover picture like every other button, so that the
    // button does not stay pressed-looking after its confirmation box closes.
    const SkinPictures& kDefault = kStandardPictures;
    // Builds a guard that reads Enabled() at each call, so a button enabled or disabled later
    // needs no new row. It holds the control pointer by value, because the local names are gone
    // once this function returns. A two-picture row asks one control only: imManualBack asks its
    // first picture, imAutoBack2 its second.
    auto enabled = [](TImage* i) { return std::function<bool()>([i] { return i->Enabled(); }); };
    TPanel* text = wizardScreen.pnWizzard;
    // An empty std::function stands for "no condition". Calling an empty one throws
    // std::bad_function_call, so the code that uses a row's guard has to test it first.
    const std::function<bool()> none;
    // The guard of imWizzardInfo looks at another control than its own picture: it holds true only
    // while pnWizzard, the text panel, is hidden.
    const std::function<bool()> textHidden = [text] { return !text->Visible(); };
    const char* in = "btInActive.jpg";
    // The two-part back buttons take this for their narrow segment and the plain inactive picture
    // for the wide part, so those rows fill both disabled-picture columns. Rows with one picture
    // leave the second column null, and rows without a guard leave both null.
    const char* backIn = "btBackInactive.jpg";
    const char* locked = "btWizzard.jpg";
    const TColor grey = kTextDisabled;
    const TColor dark = kTextWizardLocked;

    // clang-format off
    const SkinButtonRow rows[] = {
    // family                first picture                    second picture                caption             disabled look                      guard
    {"imNext",             searchType.imNext, kStandardPictures,         searchType.imNext2, kNext2,              searchType.lbNext,             nullptr, nullptr, grey,            none},
    {"imFind",             manual.imFind, kStandardPictures,         nullptr, {},                  manual.lbManualFind,       in, nullptr, grey,                 enabled(manual.imFind)},
    {"imSetupWizzard",     manual.imSetupWizzard, kGreen,            nullptr, {},                  manual.lbSetupWizzard,     in, nullptr, grey,                 enabled(manual.imSetupWizzard)},
    {"imManualBack",       manual.imManualBack, kBack,               manual.imManualBack2, kStandardPictures, manual.lbManualBack,   backIn, in, grey,                  enabled(manual.imManualBack)},
    {"imManualNext",       manual.imManualNext, kStandardPictures,   nullptr, {},                  manual.lbManualNext,       in, nullptr, grey,                 enabled(manual.imManualNext)},
    {"imAutoBack2",        autoSearchScreen.imAutoBack, kBack,                 autoSearchScreen.imAutoBack2, kStandardPictures, autoSearchScreen.lbAutoBack,       backIn, in, grey,                  enabled(autoSearchScreen.imAutoBack2)},
    {"imAutoStop",         autoSearchScreen.imAutoStop, kStandardPictures,     nullptr, {},                  autoSearchScreen.lbAutoStop,         in, nullptr, grey,                 enabled(autoSearchScreen.imAutoStop)},
    {"imAutoSetupWizzard", autoSearchScreen.imAutoSetupWizzard, kGreen,        nullptr, {},                  autoSearchScreen.lbAutoSetupWizzard, in, nullptr, grey,                 enabled(autoSearchScreen.imAutoSetupWizzard)},
    {"imAutoNext",         autoSearchScreen.imAutoNext, kStandardPictures,     nullptr, {},                  autoSearchScreen.lbAutoNext,         in, nullptr, grey,                 enabled(autoSearchScreen.imAutoNext)},
    {"imSetting",          working.imSetting, kStandardPictures,      nullptr, {},                  working.lbSetting,          nullptr, nullptr, grey,            none},
    {"imOptions",          working.imOptions, kStandardPictures,      nullptr, {},                  working.lbOptions,          nullptr, nullptr, grey,            none},
    {"imSelect",           working.imSelect, kStandardPictures,       nullptr, {},                  working.lbSelect,           nullptr, nullptr, grey,            none},
    {"imDisconnect",       working.imDisconnect, kStandardPictures,   nullptr, {},                  working.lbDisconnect,       nullptr, nullptr, grey,            none},
    {"imSaveSetting",      working.imSaveSetting, kStandardPictures,  nullptr, {},                  working.lbSaveSetting,      locked, nullptr, dark,             enabled(working.imSaveSetting)},
    {"imCancel",           working.imCancel, kStandardPictures,       nullptr, {},                  working.lbCancel,           locked, nullptr, dark,             enabled(working.imCancel)},
    {"imNewNumber",        working.imNewNumber, kStandardPictures,    nullptr, {},                  working.lbNewNumber,        locked, nullptr, dark,             enabled(working.imNewNumber)},
    {"imDefault",          working.imDefault, kDefault,               nullptr, {},                  working.lbDefault,          locked, nullptr, dark,             enabled(working.imDefault)},
    {"imWizzardNext",      wizardScreen.imWizzardNext, kWizNext,           nullptr, {},                  nullptr,            "btWizzardNextInActive.jpg", nullptr, grey, enabled(wizardScreen.imWizzardNext)},
    {"imWizzardBack",      wizardScreen.imWizzardBack, kWizBack,           nullptr, {},                  nullptr,            "btWizzardBackInActive.jpg", nullptr, grey, enabled(wizardScreen.imWizzardBack)},
    {"imWizzardInfo",      wizardScreen.imWizzardInfo, kWizInfo,           nullptr, {},                  nullptr,            nullptr, nullptr, grey,            textHidden},
    };
    // clang-format on
    for (const SkinButtonRow& row : rows)
        skins_.emplace(row.family, SkinButton(row));
}

// Looks a family up by the name in the first column of the table. at() throws for a name that
// BuildSkinTable has not added, so a misspelt family shows up at the first call instead of
// yielding an empty button.
SkinButton& TfrmMain::Skin(const std::string& family) {
    return skins_.at(family);
}

// Needs the controls to exist and the skin table to be filled: bind goes through Skin, which
// throws on a missing family, and the other lines write straight through the control pointers. The
// handlers capture this, so they must not run after the form is gone.
void TfrmMain::BindHandlers() {
    OnCloseQuery = [this] { return FormCloseQuery(); };
    OnClose = [this] { FormClose(); };

    // Skinned buttons and their click handlers; the extra click targets share the clicks.
    auto bind = [this](const char* family, void (TfrmMain::*click)()) {
        // click is a parameter of bind and is gone when bind returns, so the inner lambda copies
        // the member pointer. The family string must match a table row exactly; Skin looks it up
        // here and not at the time of the click.
        Skin(family).Bind([this, click] { (this->*click)(); });
    };
    bind("imNext", &TfrmMain::imNextClick);
    searchType.imCircle2->OnClick = [this] { imNextClick(); };
    bind("imFind", &TfrmMain::imFindClick);
    bind("imSetupWizzard", &TfrmMain::imSetupWizzardClick);
    bind("imManualBack", &TfrmMain::imManualBackClick);
    // The circles are separate pictures outside the skin table. They call the click method
    // directly, so the guard of the imManualBack row has no part in this path.
    manual.imMCircle1->OnClick = [this] { imManualBackClick(); };
    bind("imManualNext", &TfrmMain::imManualNextClick);
    manual.imMCircle2->OnClick = [this] { imManualNextClick(); };
    bind("imAutoBack2", &TfrmMain::imAutoBack2Click);
    autoSearchScreen.imACircle1->OnClick = [this] { imAutoBack2Click(); };
    bind("imAutoStop", &TfrmMain::imAutoStopClick);
    bind("imAutoSetupWizzard", &TfrmMain::imAutoSetupWizzardClick);
    bind("imAutoNext", &TfrmMain::imAutoNextClick);
    autoSearchScreen.imACircle2->OnClick = [this] { imAutoNextClick(); };
    bind("imSetting", &TfrmMain::imSettingClick);
    bind("imOptions", &TfrmMain::imOptionsClick);
    bind("imSelect", &TfrmMain::imSelectClick);
    bind("imDisconnect", &TfrmMain::imDisconnectClick);
    bind("imSaveSetting", &TfrmMain::imSaveSettingClick);
    bind("imCancel", &TfrmMain::imCancelClick);
    bind("imNewNumber", &TfrmMain::imNewNumberClick);
    bind("imDefault", &TfrmMain::imDefaultClick);
    bind("imWizzardNext", &TfrmMain::imWizzardNextClick);
    bind("imWizzardBack", &TfrmMain::imWizzardBackClick);
    bind("imWizzardInfo", &TfrmMain::imWizzardInfoClick);
    wizardScreen.lbInfoWizzard->OnClick = [this] { imWizzardInfoClick(); };

    // Search-type choice: the pictures share their captions' handlers.
    for (TControl* c :
         {static_cast<TControl*>(searchType.lbAuto), static_cast<TControl*>(searchType.imAuto)})
        c->OnClick = [this] { lbAutoClick(); };
    for (TControl* c :
         {static_cast<TControl*>(searchType.lbManual), static_cast<TControl*>(searchType.imManual)})
        c->OnClick = [this] { lbManualClick(); };
    for (TControl* c : {static_cast<TControl*>(searchType.lbDoNotAsk),
                        static_cast<TControl*>(searchType.imDoNotAsk)})
        c->OnClick = [this] { lbDoNotAskClick(); };

    // Manual search inputs; edFocus shares the logic-number edit's handlers.
    for (TEdit* e : {manual.edManualLogicNumber, manual.edFocus}) {
        // The key goes on by reference, so the handler can change it before the edit takes it.
        // None of these three handlers is told which edit called it, so code in them that needs
        // the text must pick the edit itself.
        e->OnKeyPress = [this](char32_t& key) { edManualLogicNumberKeyPress(key); };
        e->OnChange = [this] { edManualLogicNumberChange(); };
        e->OnClick = [this] { edManualLogicNumberClick(); };
    }
    manual.cbManualCOMPort->OnCloseUp = [this] { cbManualCOMPortCloseUp(); };

    // Zone panel.
    for (int n = 1; n <= 12; ++n) {
        // The zone number n runs from 1 to 12 and the arrays from 0 to 11, so zone 12 sits at
        // index 11. The handlers get n, not i, and copy it, because the loop variable is gone by
        // the time a click arrives.
        const int i = n - 1;
        working.imZoneN[i]->OnClick = [this, n] { imZoneNClick(n); };
        working.imSenseN[i]->OnMouseDown = [this, n](TMouseButton b, int x, int y) {
            imSenseNMouseDown(n, b, x, y);
        };
        working.imSenseN[i]->OnMouseMove = [this, n](int x, int y) { imSenseNMouseMove(n, x, y); };
        working.imSenseN[i]->OnMouseUp = [this, n](TMouseButton b, int x, int y) {
            imSenseNMouseUp(n, b, x, y);
        };
        working.shZoneN_1[i]->OnMouseDown = [this, n](TMouseButton b, int x, int y) {
            shZoneN_1MouseDown(n, b, x, y);
        };
        working.shZoneN[i]->OnMouseDown = [this, n](TMouseButton b, int x, int y) {
            shZoneNMouseDown(n, b, x, y);
        };
    }
    working.pnZones->OnClick = [this] { pnZonesClick(); };
    working.pnRight->OnClick = [this] { pnRightClick(); };
    working.shState->OnContextPopup = [this](int, int) { shStateContextPopup(); };
    working.lbSite->OnClick = [this] { lbSiteClick(); };

    // Timers and actions.
    autoSearchScreen.Timer1->OnTimer = [this] { Timer1Timer(); };
    manual.TimerChangeNumber->OnTimer = [this] { TimerChangeNumberTimer(); };
    working.TimerSound->OnTimer = [this] { TimerSoundTimer(); };
    working.Timer_ErrorFrame->OnTimer = [this] { Timer_ErrorFrameTimer(); };
    working.Timer_Sens1_4->OnTimer = [this] { Timer_Sens1_4Timer(); };
    working.Timer_Sens5_8->OnTimer = [this] { Timer_Sens5_8Timer(); };
    working.Timer_Sens9_12->OnTimer = [this] { Timer_Sens9_12Timer(); };
    searchType.actSearchType->OnExecute = [this] { actSearchTypeExecute(); };
    autoSearchScreen.actSearchDevice->OnExecute = [this] { actSearchDeviceExecute(); };
    working.actVemraStart->OnExecute = [this] { actVemraStartExecute(); };
    wizardScreen.actVemraStartWizzard->OnExecute = [this] { actVemraStartWizzardExecute(); };
    working.actNewNumber0->OnExecute = [this] { actNewNumber0Execute(); };
    working.actNewSpeed->OnExecute = [this] { actNewSpeedExecute(); };
}

// Sets the text of a control found by its object name, so the caller needs no pointer to it. Names
// must be unique below the form, or another control than the intended one may change.
void TfrmMain::SetCaptionOf(const std::string& control, const std::string& text) {
    QWidget* w = findChild<QWidget*>(QString::fromStdString(control));
    // findChild gives null for an unknown name, and dynamic_cast of null is null again, so that
    // case falls through to the throw just like a control of another class. For instance imFind
    // exists but is a TImage, so asking for it throws too.
    if (auto* label = dynamic_cast<TLabel*>(w))
        label->SetCaption(text);
    else if (auto* button = dynamic_cast<TButton*>(w))
        button->SetCaption(text);
    else
        throw EFrameworkError("The main window has no captioned control " + control);
}

} // namespace ui
