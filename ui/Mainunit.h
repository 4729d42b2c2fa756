// The main window: every control of the search screens, the working screen and the wizard, and
// the declarations of all its handlers.
#pragma once

#include "framework/Forms.h"
#include "framework/Timer.h"
#include "monitor/PollDisplay.h"
#include "ui/SearchState.h"
#include "ui/Skin.h"

#include <array>
#include <map>
#include <string>
#include <vector>

class TfrmMain;
class TfrmMask;
class TfrmSelectDetector;
class TfrmChangeNumber;
class TfrmOptions;
struct Program;

// The five forms, created once at start in this order and kept until the program ends.
extern TfrmMain* frmMain;
extern TfrmMask* frmMask;
extern TfrmSelectDetector* frmSelectDetector;
extern TfrmChangeNumber* frmChangeNumber;
extern TfrmOptions* frmOptions;

// Design sizes of the main window.
constexpr int kMainClientWidth = 1092;
constexpr int kMainClientHeight = 614;
// The three search panels share one size.
constexpr int kSearchPanelWidth = 600;
constexpr int kSearchPanelHeight = 500;
// Working screen: the state strip on top, the button column on the right. The column is as narrow
// as the zone columns allow: pnZones = 1092 - 162 = 930 pixels is the least width that holds the
// twelve frames at the layout's left margin.
constexpr int kTopPanelHeight = 40;
constexpr int kRightPanelWidth = 162;
// Picture controls of the right column: wider than the 143-pixel picture they show centred, so
// the 171-pixel wizard strip placed at imNewNumber's left edge ends at the window's right edge.
constexpr int kRightButtonWidth = 180;
constexpr int kSiteFontHeight = 11;

// How far the searches and the connect have got.
struct SearchProgress {
    bool connectDone = false; // a connect sequence has run to its end; never cleared
    bool searchDone = false;  // the user has left the manual search for the working screen
};

// The setup wizard (Wizard.cpp).
struct WizardState {
    bool active = false;
    int step = 0;           // 1..3 while the wizard runs
    bool hintShown = false; // the wizard's text panel is shown
};

// Drag state of the twelve sensitivity handles, zone 1 at index 0 (Editor.cpp).
struct ZoneDrag {
    std::array<bool, 12> active{};
    std::array<int, 12> startY{};
};

class TfrmMain : public TForm, public monitor::PollDisplay {
public:
    // Builds every control, clears the drag and address tables, then runs FormCreate.
    explicit TfrmMain(Program& program);

    // The long-lived objects this window works with.
    Program& program;

    // ---- State of the window's screens ----------------------------------------------------------
    SearchProgress progress;
    WizardState wizard;
    ZoneDrag drag;
    ManualSearchState manualSearch;
    AutoSearchState autoSearch;
    // Serial port names ("COM3", ...) as the last search listed them.
    std::vector<std::string> comPortList;

    // ---- Controls (MainunitControls.cpp; each widget's object name is the member's name) --------
    TImage* imBackground = nullptr;

    // Search-type choice.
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

    // Manual search.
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

    // Automatic search.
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

    // Working screen.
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
    TLabel* lbSite = nullptr;
    TButton* btSave = nullptr;
    TButton* btDefault = nullptr;
    TButton* btGeneralBack = nullptr;

    // Wizard.
    TPanel* pnWizzard = nullptr;
    TLabel* lbWizzardStep = nullptr;
    TLabel* lbWizzard = nullptr;
    TLabel* lbInfoWizzard = nullptr;
    TPanel* pnWizzardButton = nullptr;
    TImage* imWizzardInfo = nullptr;
    TImage* imWizzardBack = nullptr;
    TImage* imWizzardNext = nullptr;

    // Timers, all designed disabled.
    TTimer* Timer1 = nullptr;
    TTimer* TimerChangeNumber = nullptr; // 1500 ms
    TTimer* TimerSound = nullptr;        // 4000 ms
    TTimer* Timer_ErrorFrame = nullptr;  // 1000 ms
    TTimer* Timer_Sens1_4 = nullptr;     // 200 ms designed, 400 ms once started
    TTimer* Timer_Sens5_8 = nullptr;
    TTimer* Timer_Sens9_12 = nullptr;

    // Actions.
    TAction* actSearchType = nullptr;
    TAction* actSearchDevice = nullptr;
    TAction* actVemraStart = nullptr;
    TAction* actVemraStartWizzard = nullptr;
    TAction* actNewNumber0 = nullptr;
    TAction* actNewSpeed = nullptr;

    // ---- Skinned buttons (MainunitControls.cpp) -------------------------------------------------
    // The button of a handler family ("imFind", "imAutoBack2", ...): Skin("imFind").MouseEnter()
    // is imFindMouseEnter, and so on. The rows are in BuildSkinTable (MainunitControls.cpp).
    SkinButton& Skin(const std::string& family);

    // Sets a caption of the language table by control name (labels and standard buttons).
    void SetCaptionOf(const std::string& control, const std::string& text);

    // ---- Application shell (Mainunit.cpp) -------------------------------------------------------
    void FormCreate();
    bool FormCloseQuery();
    // Whether closing now must first take the detector out of settings mode.
    bool InSettingsModeAtClose() const;
    // The close query's Yes: the waiting edits dropped, the cancel request posted, and 1000 ms for
    // the poll thread to send it (synchronised calls keep running meanwhile).
    void LeaveSettingsModeBeforeClose();
    void FormClose();
    void lbSiteClick();
    // Language texts into the window's captions and title (after a language load).
    void ApplyLanguageCaptions();

    // ---- Search-type choice (SearchType.cpp) ----------------------------------------------------
    void lbAutoClick();
    void lbManualClick();
    void lbDoNotAskClick();
    void imNextClick();
    void actSearchTypeExecute();

    // ---- Manual search (ManualSearch.cpp) -------------------------------------------------------
    // The manual panel's preparation when the manual search is chosen.
    void PrepareManualSearch();
    void edManualLogicNumberKeyPress(char32_t& key);
    void edManualLogicNumberChange();
    void edManualLogicNumberClick();
    void TimerChangeNumberTimer();
    void cbManualCOMPortCloseUp();
    void imFindClick();
    void imManualNextClick();
    void imManualBackClick();

    // ---- Automatic search (AutoSearch.cpp) ------------------------------------------------------
    void Timer1Timer();
    void actSearchDeviceExecute();
    void imAutoStopClick();
    void imAutoBack2Click();
    void imAutoNextClick();

    // ---- Connect (Connect.cpp) ------------------------------------------------------------------
    void actVemraStartExecute();

    // ---- Live display (LiveDisplay.cpp) ---------------------------------------------------------
    void UpdateState(uint8_t state) override;
    void UpdateZoneGroup(int g, const monitor::ZoneGroupLevels& levels) override;
    void ZoneGroupLost(int g, uint8_t offlineLevel) override;
    void StartErrorTimer() override;
    void TimerSoundTimer();
    void Timer_ErrorFrameTimer();

    // ---- Zone panel and editor (Editor.cpp) -----------------------------------------------------
    // Families over zone N = 1..12: imZone1Click ... imZone12Click is imZoneNClick(N), and so on.
    void imZoneNClick(int n);
    void imSenseNMouseDown(int n, TMouseButton button, int x, int y);
    void imSenseNMouseMove(int n, int x, int y);
    void imSenseNMouseUp(int n, TMouseButton button, int x, int y);
    void shZoneN_1MouseDown(int n, TMouseButton button, int x, int y);
    void shZoneNMouseDown(int n, TMouseButton button, int x, int y);
    // One 15-pixel step of zone n's handle, up or down, kept inside the frame; the zone's
    // sensitivity follows and its group timer restarts. Mouse clicks and keys both come here.
    void StepZoneHandle(int n, bool up);
    // Cancel and the close query: the group timers stop and the edits not yet sent are dropped,
    // so nothing reaches the detector after it has been told to leave settings mode.
    void DropPendingEdits();
    void Timer_Sens1_4Timer();
    void Timer_Sens5_8Timer();
    void Timer_Sens9_12Timer();
    void pnZonesClick();
    void pnRightClick();
    void shStateContextPopup();
    void imSettingClick();
    void imSaveSettingClick();
    void imCancelClick();
    void imDefaultClick();
    // What the poll thread's request services show (ServiceDisplay.cpp).
    void ShowMonitoringLayout() override;
    void ShowSettingsLayout() override;
    void ShowWizardStepLayout() override;
    void SensGroupConfirmed(int g, const monitor::GroupSensitivities& values) override;
    void SensGroupUnconfirmed(int g) override;
    void PlaceGroupPercentLabels(int g) override;
    void PlaceAllPercentLabels() override;
    void RefreshEnablePictures() override;
    void SensGroupRead(int g, const monitor::GroupSensitivities& values) override;
    // Handles and percent labels of one group from its sensitivities, with the given percent
    // text.
    void PlaceGroupSensitivities(int g, const monitor::GroupSensitivities& values,
                                 std::string (*percentText)(int));
    void EnableFlagsRead(const buslink::ZoneFlags& flags) override;

    // ---- Address forms (AddressFormHandlers.cpp) ------------------------------------------------
    void imSelectClick();
    void imNewNumberClick();
    void actNewNumber0Execute();
    // What a bus scan shows (ScanDisplay.cpp).
    void SelectScanFound(int address, int deviceType) override;
    void SelectScanStep(int address) override;
    void ChangeScanFound(int address, int deviceType) override;
    void ChangeScanStep(int address) override;
    void ScanEnd(core::ScanForm form) override;

    // ---- Wizard (Wizard.cpp) --------------------------------------------------------------------
    void imSetupWizzardClick();
    void imAutoSetupWizzardClick();
    void actVemraStartWizzardExecute();
    void imWizzardNextClick();
    void imWizzardBackClick();
    void imWizzardInfoClick();

    // ---- Keyboard (Keyboard.cpp)
    // ----------------------------------------------------------------
    // Gives the focus to the main action of what the window shows now: Next on the search-type
    // panel, Find (then Next) on the manual search, the result list on the automatic search,
    // the settings button or the current zone on the working screen.
    void FocusMainAction();
    // Esc: Back on the search panels, Cancel in settings mode.
    void FormKeyDown(TKey& key, TShiftState shift);
    // Up and Down step the handle, Space switches the zone, Left and Right go to the next zone.
    void shZoneN_1KeyDown(int n, TKey& key);
    // Moves the focus, and the zones' one tab stop, to zone n.
    void FocusZone(int n);

    // ---- Options dialog (OptionsformHandlers.cpp) -----------------------------------------------
    void imOptionsClick();
    void actNewSpeedExecute();

private:
    void CreateSearchTypePanel();
    void CreateManualSearchPanel();
    void CreateAutoSearchPanel();
    void CreateWorkingScreen();
    void CreateZonePanel();
    void CreateRightPanel();
    void CreateWizardPanels();
    void CreateTimersAndActions();
    void BuildSkinTable();
    void BindHandlers();
    void BindKeyboard();

    std::map<std::string, SkinButton> skins_;
    int focusZone_ = 1; // the zone Tab comes to
};
