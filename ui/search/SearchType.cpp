// The search-type choice panel: automatic or manual search, the skip-this-question check, Next.
#include "core/Settings.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Startup.h"

namespace ui {

void TfrmMain::lbAutoClick() {
    if (!program.settings.SearchType()) return;
    LoadSkinPicture(searchType.imAuto, "rbActive.png");
    LoadSkinPicture(searchType.imManual, "rbInactive.png");
    program.settings.SetSearchType(false);
    SyncSearchTypeTabStop();
}

void TfrmMain::lbManualClick() {
    if (program.settings.SearchType()) return;
    LoadSkinPicture(searchType.imManual, "rbActive.png");
    LoadSkinPicture(searchType.imAuto, "rbInactive.png");
    program.settings.SetSearchType(true);
    SyncSearchTypeTabStop();
}

void TfrmMain::lbDoNotAskClick() {
    // From the first click on the check shows the .jpg pair instead of the start pictures.
    LoadSkinPicture(searchType.imDoNotAsk, program.settings.DoNotAsk() ? "cbOff.jpg" : "cbOn.jpg");
    program.settings.SetDoNotAsk(!program.settings.DoNotAsk());
}

void TfrmMain::imNextClick() {
    searchType.actSearchType->Execute();
}

void TfrmMain::actSearchTypeExecute() {
    searchType.pnSearchType->Hide();
    if (program.settings.SearchType()) {
        PrepareManualSearch();
    } else {
        autoSearchScreen.pnAutoSearch->Show();
        // The delay lets the panel be drawn before the search takes over the UI thread.
        autoSearchScreen.Timer1->SetInterval(100);
        autoSearchScreen.Timer1->SetEnabled(true);
    }
    core::SettingsStore& settings = program.settings;
    settings.IniFile().WriteInteger("Search", "Type", settings.SearchType() ? 1 : 0);
    settings.IniFile().WriteInteger("DoNotAsk", "Type", settings.DoNotAsk() ? 1 : 0);
    FocusMainAction();
}

} // namespace ui
