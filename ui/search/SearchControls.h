// The controls of the three search screens: the search-type choice, the manual search and the
// automatic search, each screen's group held by the main window (TfrmMain::searchType, manual,
// autoSearchScreen). Each widget's object name is its member's name.
#pragma once

#include "framework/Forms.h"
#include "framework/Timer.h"

namespace ui {

using namespace framework;

// Search-type choice (SearchType.cpp).
struct SearchTypeControls {
    TPanel* pnSearchType = nullptr;
    TLabel* lbSearchForm = nullptr;
    TImage* imAuto = nullptr;
    TLabel* lbAuto = nullptr;
    TImage* imManual = nullptr;
    TLabel* lbManual = nullptr;
    TImage* imDoNotAsk = nullptr;
    TLabel* lbDoNotAsk = nullptr;
    TImage* imNext = nullptr;
    TImage* imNext2 = nullptr;
    TLabel* lbNext = nullptr;
    TImage* imCircle1 = nullptr;
    TImage* imCircle2 = nullptr;
    TAction* actSearchType = nullptr;
};

// Manual search (ManualSearch.cpp).
struct ManualSearchControls {
    TPanel* pnManualSearch = nullptr;
    TEdit* edFocus = nullptr;
    TButton* btFocus = nullptr;
    TLabel* lbManualCOMPort = nullptr;
    TComboBox* cbManualCOMPort = nullptr;
    TLabel* lbManualLogicNumber = nullptr;
    TEdit* edManualLogicNumber = nullptr;
    TLabel* lbManualDetectSensor = nullptr;
    TLabel* lbManualPortReason = nullptr; // why the port did not open, under lbManualDetectSensor
    TLabel* lbManualFound = nullptr;
    TImage* imFind = nullptr;
    TLabel* lbManualFind = nullptr;
    TImage* imManualBack = nullptr;
    TImage* imManualBack2 = nullptr;
    TLabel* lbManualBack = nullptr;
    TImage* imMCircle1 = nullptr;
    TImage* imManualNext = nullptr;
    TLabel* lbManualNext = nullptr;
    TImage* imMCircle2 = nullptr;
    TImage* imSetupWizzard = nullptr;
    TLabel* lbSetupWizzard = nullptr;
    TTimer* TimerChangeNumber = nullptr; // 1500 ms, designed disabled
};

// Automatic search (AutoSearch.cpp).
struct AutoSearchControls {
    TPanel* pnAutoSearch = nullptr;
    TLabel* lbAutoSearch = nullptr;
    TLabel* lbAutoFound = nullptr;
    TLabel* lbAutoSearch2 = nullptr;
    TLabel* lbAutoPorts = nullptr; // nothing found: the ports that did not open, and why
    TProgressBar* pbAutoSearch = nullptr;
    TListBox* lbAutoSpisok = nullptr;
    TImage* imAutoStop = nullptr;
    TLabel* lbAutoStop = nullptr;
    TImage* imAutoBack = nullptr;
    TImage* imAutoBack2 = nullptr;
    TLabel* lbAutoBack = nullptr;
    TImage* imACircle1 = nullptr;
    TImage* imAutoNext = nullptr;
    TLabel* lbAutoNext = nullptr;
    TImage* imACircle2 = nullptr;
    TImage* imAutoSetupWizzard = nullptr;
    TLabel* lbAutoSetupWizzard = nullptr;
    TTimer* Timer1 = nullptr; // 100 ms, designed disabled: starts the search once the panel shows
    TAction* actSearchDevice = nullptr;
};

} // namespace ui
