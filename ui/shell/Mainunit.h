// The main window: every control of the search screens, the working screen and the wizard, and
// the declarations of all its handlers.
#pragma once

#include "framework/Forms.h"
#include "framework/Timer.h"
#include "monitor/PollDisplay.h"
#include "ui/search/SearchControls.h"
#include "ui/search/SearchState.h"
#include "ui/shell/Skin.h"
#include "ui/wizard/WizardControls.h"
#include "ui/working/WorkingScreenControls.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace ui {

using namespace framework;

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
    // The sensitivities set on step 1, carried across the leave of settings mode: a group the
    // read-back after the leave finds different is written again (one flag per group).
    std::array<int, 12> stepOneValues{};
    std::array<bool, 3> carrying{};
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
    ~TfrmMain() override;

    // The long-lived objects this window works with.
    Program& program;

    // ---- State of the window's screens ----------------------------------------------------------
    SearchProgress progress;
    WizardState wizard;
    ZoneDrag drag;
    // An enter of settings mode was asked for and the detector has not yet answered it either
    // way: it may be in settings mode already, so the close and Disconnect send the leave.
    bool enterUnconfirmed = false;
    ManualSearchState manualSearch;
    AutoSearchState autoSearch;
    // Serial port names ("COM3", ...) as the last search listed them.
    std::vector<std::string> comPortList;

    // ---- Controls, one group per screen (each widget's object name is the member's name) -------
    TImage* imBackground = nullptr;      // the window's background picture (Mainunit.cpp)
    SearchTypeControls searchType;       // ui/search/SearchControls.cpp
    ManualSearchControls manual;         // ui/search/SearchControls.cpp
    AutoSearchControls autoSearchScreen; // ui/search/SearchControls.cpp
    WorkingScreenControls working;       // ui/working/WorkingScreenControls.cpp
    WizardControls wizardScreen;         // ui/wizard/WizardControls.cpp

    // ---- Skinned buttons (MainWindowBindings.cpp)
    // ------------------------------------------------- The button of a handler family ("imFind",
    // "imAutoBack2", ...): Skin("imFind").MouseEnter() is imFindMouseEnter, and so on. The rows are
    // in BuildSkinTable (MainWindowBindings.cpp).
    SkinButton& Skin(const std::string& family);

    // Sets a caption of the language table by control name (labels and standard buttons).
    void SetCaptionOf(const std::string& control, const std::string& text);

    // ---- Application shell (Mainunit.cpp) -------------------------------------------------------
    void FormCreate();
    // The screen a start shows: the search-type panel, or with "do not ask" the chosen search.
    void ShowFirstScreen();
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
    // The window's title and the error boxes' title from the language texts.
    void ApplyLanguageTitle();

    // ---- The way back and the refused-mode notice (WayBack.cpp) -------------------------------
    // Disconnect: out of settings mode if needed, polling stopped, the port closed, and the
    // screen a start shows, with every search input usable.
    void imDisconnectClick();
    void ModeChangeRefused(core::ModeRequest request) override;
    void HideModeNotice();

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
    // Save and the wizard's leave: the edits still inside their 400 ms are posted now.
    void FlushPendingEdits();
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
    void SensGroupAgreed(int g, const monitor::GroupSensitivities& values) override;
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
    void SelectScanShared(const std::vector<int>& addresses) override;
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
    // The search-type radio pictures' one tab stop follows the choice.
    void SyncSearchTypeTabStop();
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
    void CreateWayBackControls();
    void BuildSkinTable();
    void BindHandlers();
    void BindKeyboard();

    std::map<std::string, SkinButton> skins_;
    int focusZone_ = 1; // the zone Tab comes to
};

} // namespace ui
