// Options dialog and bus speed change: this area is not built yet; its engineer replaces this file.
#include "ui/Mainunit.h"
#include "ui/Optionsform.h"

void TfrmMain::imOptionsClick() {}
void TfrmMain::actNewSpeedExecute() {}

void TfrmOptions::FormCreate() {}
void TfrmOptions::FormShow() {}
void TfrmOptions::imCloseClick() {}
void TfrmOptions::lbSpeedCurrentClick() {}
void TfrmOptions::lbLanguageCurrentClick() {}
void TfrmOptions::lbSpeed1200Click() {}
void TfrmOptions::lbSpeed2400Click() {}
void TfrmOptions::lbSpeed4800Click() {}
void TfrmOptions::lbSpeed9600Click() {}
void TfrmOptions::lbSpeed19200Click() {}
void TfrmOptions::lbSpeed38400Click() {}
void TfrmOptions::lbLangRusClick() {}
void TfrmOptions::lbLangEngClick() {}
void TfrmOptions::lbLangDEClick() {}
void TfrmOptions::lbLangFRClick() {}
void TfrmOptions::imSoundClick() {}
void TfrmOptions::imShowClick() {}
void TfrmOptions::lbPasportClick() {}
