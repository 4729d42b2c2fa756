// Detector selection, logic-number change and their bus scans: this area is not built yet; its engineer replaces this file.
#include "ui/Changenumberform.h"
#include "ui/Mainunit.h"
#include "ui/Selectform.h"

void TfrmMain::imSelectClick() {}
void TfrmMain::imNewNumberClick() {}
void TfrmMain::actNewNumber0Execute() {}

void TfrmSelectDetector::imScanClick() {}
void TfrmSelectDetector::imCloseClick() {}
void TfrmSelectDetector::pnNClick(int) {}

void TfrmChangeNumber::imScanClick() {}
void TfrmChangeNumber::imCloseClick() {}
void TfrmChangeNumber::pnNClick(int) {}
