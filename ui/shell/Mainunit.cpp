// The main window's construction, its start-up sequence, the close query and the web-address link.
#include "ui/shell/Mainunit.h"

#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "framework/Application.h"
#include "framework/Dialogs.h"
#include "framework/Shell.h"
#include "framework/Thread.h"
#include "ui/overview/BusOverview.h"
#include "ui/shell/MainWindowLayout.h"
#include "ui/shell/Palette.h"
#include "ui/shell/Startup.h"
#include "ui/shell/UserTexts.h"

namespace ui {

using core::CaptionLine;
using core::captionLoadOrder;
using core::EchoedModeBits;
using core::FrameworkLanguage;
using core::KELDSENSOR;
using core::kWindowTitle;
using core::kWindowTitleVersion;
using core::LanguageFilePath;

TfrmMain* frmMain = nullptr;

namespace {
// How long the close query gives the poll thread to take the detector out of settings mode.
constexpr int kLeaveModeWaitMs = 1000;
} // namespace

// The bus overview filters events of this window's panels: it goes before they do, and a
// scheduler it still runs stops with it.
TfrmMain::~TfrmMain() {
    delete BusOverview::Of(*this);
}

TfrmMain::TfrmMain(Program& program) : TForm("frmMain"), program(program) {
    SetBorderStyle(bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);
    SetColor(kFormBackground);
    setFixedSize(kMainClientWidth, kMainClientHeight);
    // The design caption is the title a language load sets, so the title is the same whether or
    // not a language file could be read.
    SetCaption(std::string(kWindowTitle) + kWindowTitleVersion);

    imBackground = new TImage(this, "imBackground");
    imBackground->SetBounds(0, 0, kMainClientWidth, kMainClientHeight);
    CreateSearchTypePanel();
    CreateManualSearchPanel();
    CreateAutoSearchPanel();
    CreateWorkingScreen();
    CreateWalkTestLinks(*this);
    CreateWizardPanels();
    CreateBusOverview(*this);
    BuildSkinTable();
    BindHandlers();
    BindKeyboard();

    drag.active.fill(false);
    drag.startY.fill(0);
    program.session.ClearAddressTables();

    CenterOnScreen();
    RunGuarded([this] { FormCreate(); });
}

void TfrmMain::FormCreate() {
    LoadSkinPicture(imBackground, "background2.jpg");
    autoSearchScreen.pnAutoSearch->Hide();
    manual.pnManualSearch->Hide();
    core::SettingsStore& settings = program.settings;
    settings.LoadSettings();
    std::string notice;
    if (program.texts.LoadLanguage(settings.LangType(), &notice)) {
        ApplyLanguageTitle();
        Application::SetFrameworkLanguage(FrameworkLanguage(settings.LangType()));
        ApplyLanguageCaptions();
        if (!notice.empty()) ShowErrorBox(notice);
    } else {
        // Without any language file the window keeps its design captions; say why.
        ShowErrorBox("The language file " + LanguageFilePath(settings.LangType()) +
                     " cannot be read.");
    }
    LayoutMainWindow(*this);
    ShowFirstScreen();
}

void TfrmMain::ShowFirstScreen() {
    core::SettingsStore& settings = program.settings;
    SyncSearchTypeTabStop();
    if (settings.SpeedType() != 0) program.session.Board().PostSpeedChange(settings.SpeedType());

    if (settings.DoNotAsk()) {
        searchType.actSearchType->Execute();
        LoadSkinPicture(searchType.imDoNotAsk, "cbActive.png");
        // Skipping the question at start leaves no way back to it in this run.
        manual.imManualBack->SetEnabled(false);
        LoadSkinPicture(manual.imManualBack, "btBackInactive.jpg");
        LoadSkinPicture(manual.imManualBack2, "btInActive.jpg");
        manual.lbManualBack->Font().SetColor(kTextDisabled);
        LoadSkinPicture(autoSearchScreen.imAutoBack2, "btInActive.jpg");
        autoSearchScreen.imAutoBack2->SetEnabled(false);
        autoSearchScreen.lbAutoBack->Font().SetColor(kTextDisabled);
        LoadSkinPicture(autoSearchScreen.imAutoBack, "btBackInactive.jpg");
        autoSearchScreen.imAutoBack->SetEnabled(false);
    } else {
        // After a disconnect the searches may have locked them.
        Skin("imManualBack").Enable();
        Skin("imAutoBack2").Enable();
        LoadSkinPicture(searchType.imDoNotAsk, "cbInactive.png");
        searchType.pnSearchType->Show();
        LoadSkinPicture(searchType.imManual,
                        settings.SearchType() ? "rbActive.png" : "rbInactive.png");
        LoadSkinPicture(searchType.imAuto,
                        settings.SearchType() ? "rbInactive.png" : "rbActive.png");
    }
    FocusMainAction();
}

void TfrmMain::ApplyLanguageTitle() {
    const std::string title = Text(program.texts, kWindowTitleText);
    SetCaption(title + kWindowTitleVersion);
    // The title of the error boxes.
    Application::SetTitle(title);
}

void TfrmMain::ApplyLanguageCaptions() {
    for (const CaptionLine& c : captionLoadOrder)
        SetCaptionOf(c.control, program.texts.LangLine(c.line));
    ApplyWalkTestCaptions(*this);
    working.lbDisconnect->SetCaption(Text(program.texts, kDisconnectCaption));
}

bool TfrmMain::InSettingsModeAtClose() const {
    const KELDSENSOR* current = program.session.Record();
    // An enter not yet answered may have reached the detector with its answer lost: the leave
    // goes out as for a confirmed one.
    return progress.connectDone && current && (current->SettingsMode() == 1 || enterUnconfirmed);
}

void TfrmMain::LeaveSettingsModeBeforeClose() {
    const KELDSENSOR* current = program.session.Record();
    if (!current) return;
    DropPendingEdits();
    program.session.Board().Post(core::ModeRequest::Cancel, EchoedModeBits(*current));
    // The poll thread may be inside a synchronised call; keep serving those while waiting.
    WaitWhileServicing({}, kLeaveModeWaitMs);
}

bool TfrmMain::FormCloseQuery() {
    if (!InSettingsModeAtClose()) return true;
    const std::string& question = program.texts.LangLine(117);
    if (MessageBoxChoice(Caption(), question, Text(program.texts, kCloseLeaveWord),
                         Text(program.texts, kCloseKeepWord)) != mrYes)
        return false;
    LeaveSettingsModeBeforeClose();
    return true;
}

void TfrmMain::FormClose() {}

void TfrmMain::lbSiteClick() {
    ShellOpen("http://" + working.lbSite->Caption());
}

} // namespace ui
