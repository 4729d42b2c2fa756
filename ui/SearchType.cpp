// The search-type choice panel: automatic or manual search, the skip-this-question check, Next.
#include "core/Settings.h"
#include "ui/Mainunit.h"

void TfrmMain::lbAutoClick() {
    if (!searchType) return;
    LoadSkinPicture(imAuto, "rbActive.png");
    LoadSkinPicture(imManual, "rbInactive.png");
    searchType = false;
}

void TfrmMain::lbManualClick() {
    if (searchType) return;
    LoadSkinPicture(imManual, "rbActive.png");
    LoadSkinPicture(imAuto, "rbInactive.png");
    searchType = true;
}

void TfrmMain::lbDoNotAskClick() {
    // From the first click on the check shows the .jpg pair instead of the start pictures.
    LoadSkinPicture(imDoNotAsk, doNotAsk ? "cbOff.jpg" : "cbOn.jpg");
    doNotAsk = !doNotAsk;
}

void TfrmMain::imNextClick() {
    actSearchType->Execute();
}

void TfrmMain::actSearchTypeExecute() {
    pnSearchType->Hide();
    if (searchType) {
        PrepareManualSearch();
    } else {
        pnAutoSearch->Show();
        // The delay lets the panel be drawn before the search takes over the UI thread.
        Timer1->SetInterval(100);
        Timer1->SetEnabled(true);
    }
    iniFile->WriteInteger("Search", "Type", searchType ? 1 : 0);
    iniFile->WriteInteger("DoNotAsk", "Type", doNotAsk ? 1 : 0);
    FocusMainAction();
}
