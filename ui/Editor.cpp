// Zone panel, settings mode, save, cancel and defaults: this area is not built yet; its engineer replaces this file.
#include "ui/Mainunit.h"

void TfrmMain::imZoneNClick(int) {}
void TfrmMain::imSenseNMouseDown(int, TMouseButton, int, int) {}
void TfrmMain::imSenseNMouseMove(int, int, int) {}
void TfrmMain::imSenseNMouseUp(int, TMouseButton, int, int) {}
void TfrmMain::shZoneN_1MouseDown(int, TMouseButton, int, int) {}
void TfrmMain::shZoneNMouseDown(int, TMouseButton, int, int) {}
void TfrmMain::Timer_Sens1_4Timer() {}
void TfrmMain::Timer_Sens5_8Timer() {}
void TfrmMain::Timer_Sens9_12Timer() {}
void TfrmMain::pnZonesClick() {}
void TfrmMain::pnRightClick() {}
void TfrmMain::shStateContextPopup() {}
void TfrmMain::imSettingClick() {}
void TfrmMain::imSaveSettingClick() {}
void TfrmMain::imCancelClick() {}
void TfrmMain::imDefaultClick() {}
