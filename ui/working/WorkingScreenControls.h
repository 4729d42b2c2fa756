// The working screen's controls, held by the main window as TfrmMain::working: the state strip,
// the zone panel with its twelve columns and legend, the right column of commands, and the timers
// and actions of the live display, the editor, the address forms and the options.
#pragma once

#include "framework/Forms.h"
#include "framework/Timer.h"

#include <array>

namespace ui {

using namespace framework;

struct WorkingScreenControls {
    TPanel* pnGeneral = nullptr;
    TPanel* pnTop = nullptr;
    TShape* shState = nullptr;
    TLabel* lbState = nullptr;

    TPanel* pnZones = nullptr;
    // Zone N (1..12) at index N - 1; object names shZone1_1, shZone1, imTres1, ... lbPercent_12.
    std::array<TShape*, 12> shZoneN_1{};   // frame
    std::array<TShape*, 12> shZoneN{};     // level bar
    std::array<TImage*, 12> imTresN{};     // threshold marker
    std::array<TImage*, 12> imSenseN{};    // sensitivity handle
    std::array<TImage*, 12> imZoneN{};     // enable picture
    std::array<TLabel*, 12> lbZoneN{};     // zone number
    std::array<TLabel*, 12> lbPercentN{};  // sensitivity in percent
    std::array<TLabel*, 12> lbPercent_N{}; // "%"
    TImage* imBevel2 = nullptr;
    TLabel* lbStatus = nullptr;
    TImage* imTres13 = nullptr;
    TLabel* lbTres13 = nullptr;
    TImage* imSens13 = nullptr;
    TLabel* lbSens13 = nullptr;
    TLabel* lbPercent13 = nullptr;

    // The right column.
    TPanel* pnRight = nullptr;
    TImage* imBevel1 = nullptr;
    TImage* imBevel3 = nullptr;
    TLabel* lbLogicNumber = nullptr;
    TLabel* lbLogicNumber2 = nullptr;
    TImage* imSelect = nullptr;
    TLabel* lbSelect = nullptr;
    TImage* imSetting = nullptr;
    TLabel* lbSetting = nullptr;
    TImage* imOptions = nullptr;
    TLabel* lbOptions = nullptr;
    TImage* imNewNumber = nullptr;
    TLabel* lbNewNumber = nullptr;
    TImage* imSaveSetting = nullptr;
    TLabel* lbSaveSetting = nullptr;
    TImage* imCancel = nullptr;
    TLabel* lbCancel = nullptr;
    TImage* imDefault = nullptr;
    TLabel* lbDefault = nullptr;
    TImage* imDisconnect = nullptr; // the way back to the searches (WayBack.cpp)
    TLabel* lbDisconnect = nullptr;
    TLabel* lbModeNotice = nullptr; // a mode change the detector refused, over the zone panel
    TLabel* lbSite = nullptr;
    TButton* btSave = nullptr;
    TButton* btDefault = nullptr;
    TButton* btGeneralBack = nullptr;

    // Timers, all designed disabled.
    TTimer* TimerSound = nullptr;       // 4000 ms
    TTimer* Timer_ErrorFrame = nullptr; // 1000 ms
    TTimer* Timer_Sens1_4 = nullptr;    // 200 ms designed, 400 ms once started
    TTimer* Timer_Sens5_8 = nullptr;
    TTimer* Timer_Sens9_12 = nullptr;

    // Actions: the connect, the logic-number change, a new bus speed from the options.
    TAction* actVemraStart = nullptr;
    TAction* actNewNumber0 = nullptr;
    TAction* actNewSpeed = nullptr;
};

} // namespace ui
