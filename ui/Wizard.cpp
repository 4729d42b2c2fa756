// Setup wizard entry, reading and steps: this area is not built yet; its engineer replaces this
// file.
#include "ui/Mainunit.h"

void TfrmMain::imSetupWizzardClick() {}
void TfrmMain::imAutoSetupWizzardClick() {}
void TfrmMain::actVemraStartWizzardExecute() {}
void TfrmMain::imWizzardNextClick() {}
void TfrmMain::imWizzardBackClick() {}
void TfrmMain::imWizzardInfoClick() {}
