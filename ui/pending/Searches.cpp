// Manual and automatic search handlers: this area is not built yet; its engineer replaces this
// file.
#include "ui/Mainunit.h"

// Only shows the panel, so that the screen flow from the search-type choice works meanwhile.
void TfrmMain::PrepareManualSearch() {
    pnManualSearch->Show();
}
void TfrmMain::edManualLogicNumberKeyPress(char32_t&) {}
void TfrmMain::edManualLogicNumberChange() {}
void TfrmMain::edManualLogicNumberClick() {}
void TfrmMain::TimerChangeNumberTimer() {}
void TfrmMain::cbManualCOMPortCloseUp() {}
void TfrmMain::imFindClick() {}
void TfrmMain::imManualNextClick() {}
void TfrmMain::imManualBackClick() {}

void TfrmMain::Timer1Timer() {}
void TfrmMain::actSearchDeviceExecute() {}
void TfrmMain::imAutoStopClick() {}
void TfrmMain::imAutoBack2Click() {}
void TfrmMain::imAutoNextClick() {}
