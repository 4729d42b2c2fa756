// Connect sequence: this area is not built yet; its engineer replaces this file.
#include "ui/Mainunit.h"

void TfrmMain::actVemraStartExecute() {}
