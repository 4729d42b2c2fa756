// The main window's controls at their design values, its skin table and the handler bindings.
#include "framework/Dialogs.h"
#include "ui/shell/MainWindowLayout.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Palette.h"

namespace {

// Picture sizes of the skin.
constexpr int kButtonWidth = 143;
constexpr int kButtonHeight = 37;
// A segment sits flush against a button to make one wide one. imNext starts at 210 and ends at 210
// + 143 = 353, where imNext2 starts; imManualBack starts at 229 and ends at 229 + 37 = 266, where
// imManualBack2 starts. The positions below are literals, so a new width here means moving them
// too.
constexpr int kSegmentWidth = 37;
constexpr int kRadioSize = 27;
constexpr int kCircleSize = 17;
constexpr int kReasonMargin = 20; // the failure texts run across the search panel but these edges

// The constructor gets the parent, and nothing here deletes a control, so the parent has to own
// its children. It must therefore exist before this is called. A panel passed with visible = false
// stays hidden together with all that lies on it.
TPanel* Panel(TWinControl* parent, const char* name, int left, int top, int width, int height,
              bool visible = true) {
    auto* p = new TPanel(parent, name);
    p->SetBevelOuter(bvNone);
    p->SetColor(kFormBackground);
    p->SetBounds(left, top, width, height);
    p->SetVisible(visible);
    return p;
}

// Sets only the top left corner and leaves the size to the label, unlike Panel and Picture. A
// label that has to wrap needs its width set afterwards by the caller, as ReasonLabel and
// inputCaption do.
TLabel* Label(TWinControl* parent, const char* name, int left, int top, int fontHeight,
              const std::string& caption = {}, TColor color = kText) {
    auto* l = new TLabel(parent, name);
    l->Font().SetHeight(fontHeight);
    l->Font().SetColor(color);
    l->SetCaption(caption);
    l->SetLeft(left);
    l->SetTop(top);
    return l;
}

// A wrapped failure text across the search panel, as high as its lines; hidden until needed.
TLabel* ReasonLabel(TWinControl* parent, const char* name) {
    // Equal margins of 20 on both sides give a width of kSearchPanelWidth - 40, so the centred
    // text is centred on the panel too. The width is fixed before auto-size goes on, which leaves
    // the height to follow the text. The top is 0 until other code moves the label.
    TLabel* l = Label(parent, name, kReasonMargin, 0, 14, "", kTextFailure);
    l->SetWordWrap(true);
    l->SetAlignment(taCenter);
    l->SetWidth(kSearchPanelWidth - 2 * kReasonMargin);
    l->SetAutoSize(true);
    l->Hide();
    return l;
}

TImage* Picture(TWinControl* parent, const char* name, int left, int top, int width, int height,
                const char* picture = nullptr) {
    auto* i = new TImage(parent, name);
    i->SetBounds(left, top, width, height);
    if (picture) LoadSkinPicture(i, picture);
    return i;
}

// A standard button: a 143 x 37 picture with a caption label over it.
TImage* Button(TWinControl* parent, const char* name, int left, int top,
               const char* picture = "btActive.jpg") {
    return Picture(parent, name, left, top, kButtonWidth, kButtonHeight, picture);
}

// The caption is a sibling of the button picture and not its child. Qt stacks later siblings on
// top, so the picture has to be created first or it would cover the text. Callers pass the
// button's top plus 8, for example 216 and 224 for imFind.
TLabel* CaptionLabel(TWinControl* parent, const char* name, int left, int top) {
    auto* l = Label(parent, name, left, top, 19);
    l->SetCursor(crDefault);
    return l;
}

// Builds names such as shZone3 or, with the tail, shZone3_1. Callers that pass the result on with
// c_str() use a temporary that lives only until the end of that statement, so the pointer must not
// be kept.
std::string Numbered(const char* stem, int n, const char* tail = "") {
    return std::string(stem) + std::to_string(n) + tail;
}

} // namespace

// The three search panels have the same position and size, and each starts hidden. They cover one
// another completely, so code that shows one has to hide the others.
void TfrmMain::CreateSearchTypePanel() {
    pnSearchType =
        Panel(this, "pnSearchType", 246, 57, kSearchPanelWidth, kSearchPanelHeight, false);
    lbSearchForm = Label(pnSearchType, "lbSearchForm", 120, 60, 28, "lbSearchForm");
    // The pictures alone carry the state here: rbActive.png on imAuto and rbInactive.png on
    // imManual show the automatic search as chosen, and cbInactive.png shows the box as clear.
    // They are plain images, so a click changes nothing on screen unless its handler loads another
    // picture.
    imAuto = Picture(pnSearchType, "imAuto", 120, 160, kRadioSize, kRadioSize, "rbActive.png");
    lbAuto = Label(pnSearchType, "lbAuto", 157, 160, 20, "lbAuto");
    imManual =
        Picture(pnSearchType, "imManual", 120, 210, kRadioSize, kRadioSize, "rbInactive.png");
    lbManual = Label(pnSearchType, "lbManual", 157, 210, 20, "lbManual");
    imDoNotAsk =
        Picture(pnSearchType, "imDoNotAsk", 120, 330, kRadioSize, kRadioSize, "cbInactive.png");
    lbDoNotAsk = Label(pnSearchType, "lbDoNotAsk", 157, 330, 17, "lbDoNotAsk");
    imNext = Button(pnSearchType, "imNext", 210, 400);
    imNext2 =
        Picture(pnSearchType, "imNext2", 353, 400, kSegmentWidth, kButtonHeight, "btNext1.jpg");
    lbNext = CaptionLabel(pnSearchType, "lbNext", 260, 408);
    imCircle1 =
        Picture(pnSearchType, "imCircle1", 190, 410, kCircleSize, kCircleSize, "dsCircle.png");
    imCircle1->Hide();
    imCircle2 =
        Picture(pnSearchType, "imCircle2", 400, 410, kCircleSize, kCircleSize, "dsCircle.png");
    imCircle2->Hide();
    for (TLabel* l : {lbAuto, lbManual, lbDoNotAsk})
        l->SetCursor(crHandPoint);
    for (TImage* i : {imAuto, imManual, imDoNotAsk})
        i->SetCursor(crHandPoint);
}

void TfrmMain::CreateManualSearchPanel() {
    pnManualSearch =
        Panel(this, "pnManualSearch", 246, 57, kSearchPanelWidth, kSearchPanelHeight, false);
    // First in the tab order and out of sight: typing there still edits the logic number.
    edFocus = new TEdit(pnManualSearch, "edFocus");
    // The whole edit lies at negative coordinates, up to -200 + 33 = -167, but it is not hidden,
    // because a hidden control could not take the focus. Qt's default tab order follows creation,
    // so edFocus and btFocus must be created before the other inputs of the panel.
    edFocus->SetBounds(-200, -200, 33, 24);
    btFocus = new TButton(pnManualSearch, "btFocus");
    btFocus->SetBounds(-200, -150, 75, 25);
    btFocus->SetCaption("btFocus");

    // The inputs end at the Find button's right edge and their captions start at its left edge,
    // so a caption gets what the input leaves of the button's width, on up to two lines.
    constexpr int kInputWidth = 56;
    // 143 - 56 - 3 = 84, so a caption runs from 229 to 313 and leaves 3 pixels before the inputs
    // at 316. The combo box then ends at 316 + 56 = 372, which is also 229 + 143, the right edge
    // of imFind.
    constexpr int kInputCaptionWidth = kButtonWidth - kInputWidth - 3;
    auto inputCaption = [this](const char* name, int top) {
        TLabel* l = Label(pnManualSearch, name, 229, top, 14, name);
        l->SetWordWrap(true);
        l->SetWidth(kInputCaptionWidth);
        return l;
    };
    lbManualCOMPort = inputCaption("lbManualCOMPort", 140);
    cbManualCOMPort = new TComboBox(pnManualSearch, "cbManualCOMPort");
    cbManualCOMPort->Font().SetHeight(15);
    cbManualCOMPort->SetBounds(316, 140, kInputWidth, 26);
    lbManualLogicNumber = inputCaption("lbManualLogicNumber", 180);
    edManualLogicNumber = new TEdit(pnManualSearch, "edManualLogicNumber");
    edManualLogicNumber->Font().SetHeight(15);
    edManualLogicNumber->SetAlignment(taCenter);
    edManualLogicNumber->SetBounds(316, 180, 33, 26);
    // lbManualDetectSensor and lbManualFound share the spot at 229, 265, one in the failure colour
    // and one in the normal one. Both begin empty and neither is hidden, so one has to be emptied
    // or hidden before the other gets a text.
    lbManualDetectSensor =
        Label(pnManualSearch, "lbManualDetectSensor", 229, 265, 17, "", kTextFailure);
    lbManualPortReason = ReasonLabel(pnManualSearch, "lbManualPortReason");
    lbManualFound = Label(pnManualSearch, "lbManualFound", 229, 265, 17);
    imFind = Button(pnManualSearch, "imFind", 229, 216);
    lbManualFind = CaptionLabel(pnManualSearch, "lbManualFind", 280, 224);
    imManualBack = Picture(pnManualSearch, "imManualBack", 229, 84, kSegmentWidth, kButtonHeight,
                           "btBack1.jpg");
    imManualBack2 = Button(pnManualSearch, "imManualBack2", 266, 84);
    lbManualBack = CaptionLabel(pnManualSearch, "lbManualBack", 310, 92);
    imMCircle1 =
        Picture(pnManualSearch, "imMCircle1", 205, 94, kCircleSize, kCircleSize, "dsCircle.png");
    imMCircle1->Hide();
    imSetupWizzard = Button(pnManualSearch, "imSetupWizzard", 229, 365, "btActiveGreen.jpg");
    lbSetupWizzard = CaptionLabel(pnManualSearch, "lbSetupWizzard", 260, 373);
    imManualNext = Button(pnManualSearch, "imManualNext", 229, 414);
    lbManualNext = CaptionLabel(pnManualSearch, "lbManualNext", 280, 422);
    imMCircle2 =
        Picture(pnManualSearch, "imMCircle2", 378, 424, kCircleSize, kCircleSize, "dsCircle.png");
    imMCircle2->Hide();
}

void TfrmMain::CreateAutoSearchPanel() {
    pnAutoSearch =
        Panel(this, "pnAutoSearch", 246, 57, kSearchPanelWidth, kSearchPanelHeight, false);
    imAutoBack =
        Picture(pnAutoSearch, "imAutoBack", 229, 37, kSegmentWidth, kButtonHeight, "btBack1.jpg");
    imAutoBack2 = Button(pnAutoSearch, "imAutoBack2", 266, 37);
    lbAutoBack = CaptionLabel(pnAutoSearch, "lbAutoBack", 310, 45);
    imACircle1 =
        Picture(pnAutoSearch, "imACircle1", 205, 47, kCircleSize, kCircleSize, "dsCircle.png");
    imACircle1->Hide();
    lbAutoSearch = Label(pnAutoSearch, "lbAutoSearch", 229, 122, 17);
    // Auto-size goes off before the bounds are set, or the label could fit itself to its empty
    // caption and lose the 300 x 40 area that the text is to wrap in.
    lbAutoSearch->SetAutoSize(false);
    lbAutoSearch->SetWordWrap(true);
    lbAutoSearch->SetBounds(229, 122, 300, 40);
    pbAutoSearch = new TProgressBar(pnAutoSearch, "pbAutoSearch");
    pbAutoSearch->SetMin(0);
    // The bar counts in ten-thousandths of the whole, so half done is 5000. Code that sets its
    // position has to scale to this range and not to 100.
    pbAutoSearch->SetMax(10000);
    pbAutoSearch->SetBounds(229, 160, kButtonWidth, kButtonHeight);
    lbAutoFound = Label(pnAutoSearch, "lbAutoFound", 229, 220, 17, "lbAutoFound");
    lbAutoSearch2 = Label(pnAutoSearch, "lbAutoSearch2", 229, 300, 17, "", kTextFailure);
    lbAutoSearch2->Hide();
    lbAutoPorts = ReasonLabel(pnAutoSearch, "lbAutoPorts");
    lbAutoSpisok = new TListBox(pnAutoSearch, "lbAutoSpisok");
    lbAutoSpisok->Font().SetHeight(13);
    // The list covers 142 to 262 and ends exactly where imAutoStop starts. In the same area lie
    // the progress bar (160 to 197) and lbAutoFound (from 220), so the list starts hidden, and
    // those two must give way when it is shown.
    lbAutoSpisok->SetBounds(229, 142, kButtonWidth, 120);
    lbAutoSpisok->Hide();
    imAutoStop = Button(pnAutoSearch, "imAutoStop", 229, 262);
    lbAutoStop = CaptionLabel(pnAutoSearch, "lbAutoStop", 280, 270);
    imAutoSetupWizzard = Button(pnAutoSearch, "imAutoSetupWizzard", 229, 365, "btActiveGreen.jpg");
    lbAutoSetupWizzard = CaptionLabel(pnAutoSearch, "lbAutoSetupWizzard", 260, 373);
    imAutoNext = Button(pnAutoSearch, "imAutoNext", 229, 414);
    lbAutoNext = CaptionLabel(pnAutoSearch, "lbAutoNext", 280, 422);
    imACircle2 =
        Picture(pnAutoSearch, "imACircle2", 378, 424, kCircleSize, kCircleSize, "dsCircle.png");
    imACircle2->Hide();
}

// Builds pnGeneral first, since the top, zone and right panels are its children and the two calls
// at the end use it as their parent. CreateWizardPanels uses it as well and so has to run after
// this method; being created later, its panels lie above the zones.
void TfrmMain::CreateWorkingScreen() {
    pnGeneral = Panel(this, "pnGeneral", 0, 0, kMainClientWidth, kMainClientHeight, false);
    pnTop = Panel(pnGeneral, "pnTop", 0, 0, kMainClientWidth, kTopPanelHeight);
    shState = new TShape(pnTop, "shState");
    shState->SetBounds(0, 0, kMainClientWidth, kTopPanelHeight);
    shState->SetBrushColor(kStateNoLink); // no link yet
    shState->SetPenColor(kLampPen);
    lbState = Label(pnTop, "lbState", 500, 8, 22);
    lbState->Font().SetStyle(fsBold);
    CreateZonePanel();
    CreateRightPanel();
}

// The zone panel takes what the right panel leaves: both are placed from kRightPanelWidth and
// kTopPanelHeight, so pnZones ends at the very x where pnRight begins. Changing one of these
// constants moves both.
void TfrmMain::CreateZonePanel() {
    const int zonesWidth = kMainClientWidth - kRightPanelWidth;
    const int zonesHeight = kMainClientHeight - kTopPanelHeight;
    pnZones = Panel(pnGeneral, "pnZones", 0, kTopPanelHeight, zonesWidth, zonesHeight);
    for (int n = 1; n <= 12; ++n) {
        const int i = n - 1;
        // The columns differ by a pixel: only zone 2 is 28 wide, and zones 2, 6, 8 and 10 are 341
        // high. Code that scales a bar should take the real height of its frame and not assume
        // 342.
        const int width = n == 2 ? 28 : 29;
        const int frameHeight = (n == 2 || n == 6 || n == 8 || n == 10) ? 341 : 342;
        // The columns are 61 pixels apart: zone 1 starts at 231 and zone 12 at 231 + 11 * 61 =
        // 902. A width of 29 leaves 32 pixels between neighbours.
        const int left = 231 + i * 61;
        auto* frame = new TShape(pnZones, Numbered("shZone", n, "_1"));
        frame->SetBounds(left, 95, width, frameHeight);
        frame->SetPenStyle(psClear);
        frame->SetBrushColor(kLightSurface);
        shZoneN_1[i] = frame;
        auto* bar = new TShape(pnZones, Numbered("shZone", n));
        // An empty bar: it has no height and sits on the frame's bottom edge, at 95 + 342 = 437 or
        // 95 + 341 = 436. To grow upwards it must gain height and have its top reduced by the same
        // amount. It is created after the frame and so drawn over it.
        bar->SetBounds(left, 95 + frameHeight, width, 0);
        bar->SetPenStyle(psClear);
        bar->SetBrushColor(kStateNormal);
        shZoneN[i] = bar;
        const int markerWidth = (n == 7 || n == 9 || n == 11) ? 28 : 29;
        imTresN[i] = Picture(pnZones, Numbered("imTres", n).c_str(), left, 334, markerWidth, 2,
                             "dsTres.png");
        imTresN[i]->SetStretch(true);
        imSenseN[i] =
            Picture(pnZones, Numbered("imSense", n).c_str(), left, 300, 27, 11, "dsSense.png");
        imSenseN[i]->SetCursor(crHandPoint);
        imSenseN[i]->Hide();
        imZoneN[i] = Picture(pnZones, Numbered("imZone", n).c_str(), left, 483, kRadioSize,
                             kRadioSize, "cbOn.jpg");
        imZoneN[i]->SetAutoSize(true);
        imZoneN[i]->SetCursor(crHandPoint);
        imZoneN[i]->SetTag(1);
        imZoneN[i]->Hide();
        lbZoneN[i] =
            Label(pnZones, Numbered("lbZone", n).c_str(), left, 447, 23, std::to_string(n));
        lbPercentN[i] = Label(pnZones, Numbered("lbPercent", n).c_str(), left - 7, 58, 20, "XX%");
        lbPercentN[i]->Hide();
        lbPercent_N[i] = Label(pnZones, Numbered("lbPercent_", n).c_str(), left + 37, 64, 13, "%");
        lbPercent_N[i]->Hide();
    }
    imBevel2 = Picture(pnZones, "imBevel2", 0, zonesHeight - 27, zonesWidth, 2, "dsBevelH.png");
    imBevel2->SetStretch(true);
    lbStatus = Label(pnZones, "lbStatus", 5, zonesHeight - 22, 17, "");
    // The controls with 13 in their names belong to the status line at the bottom, not to a
    // thirteenth column: they are single members outside the arrays that the loop fills. They use
    // the same two marker pictures as the columns.
    imTres13 = Picture(pnZones, "imTres13", 60, zonesHeight - 14, 29, 2, "dsTres.png");
    imTres13->SetStretch(true);
    lbTres13 = Label(pnZones, "lbTres13", 91, zonesHeight - 22, 15, "lbTres13");
    imSens13 = Picture(pnZones, "imSens13", 160, zonesHeight - 19, 27, 11, "dsSense.png");
    imSens13->Hide();
    lbSens13 = Label(pnZones, "lbSens13", 189, zonesHeight - 22, 15, "lbSens13");
    lbSens13->Hide();
    lbPercent13 = Label(pnZones, "lbPercent13", 280, zonesHeight - 22, 15, "lbPercent13");
    lbPercent13->Hide();
}

void TfrmMain::CreateRightPanel() {
    const int height = kMainClientHeight - kTopPanelHeight;
    pnRight = Panel(pnGeneral, "pnRight", kMainClientWidth - kRightPanelWidth, kTopPanelHeight,
                    kRightPanelWidth, height);
    // The vertical line stops 27 pixels above the bottom, where the horizontal one at height - 28
    // crosses it, so the two meet and the strip below stays free for lbSite.
    imBevel1 = Picture(pnRight, "imBevel1", 0, 0, 2, height - 27, "dsBevelV.png");
    imBevel1->SetStretch(true);
    imBevel3 = Picture(pnRight, "imBevel3", 0, height - 28, kRightPanelWidth, 2, "dsBevelH.png");
    imBevel3->SetStretch(true);
    lbLogicNumber = Label(pnRight, "lbLogicNumber", 30, 24, 17, "lbLogicNumber");
    lbLogicNumber2 = Label(pnRight, "lbLogicNumber2", 70, 50, 40, "0");
    lbLogicNumber2->Font().SetStyle(fsBold);

    // The right column's buttons are wider than their pictures, which they show centred: the
    // wizard strip, which starts at imNewNumber's left edge and is wider than a button, then ends
    // inside the window while the visible buttons keep a margin in the narrow column.
    auto rightButton = [this](const char* name, int top, bool visible) {
        TImage* i = Picture(pnRight, name, (kRightPanelWidth - kRightButtonWidth) / 2, top,
                            kRightButtonWidth, kButtonHeight, "btActive.jpg");
        i->SetCenter(true);
        i->SetVisible(visible);
        return i;
    };
    auto rightCaption = [this](const char* name, int top, bool visible) {
        TLabel* l = CaptionLabel(pnRight, name, 40, top + 8);
        l->SetVisible(visible);
        return l;
    };
    imSelect = rightButton("imSelect", 115, true);
    lbSelect = rightCaption("lbSelect", 115, true);
    imSetting = rightButton("imSetting", 172, true);
    lbSetting = rightCaption("lbSetting", 172, true);
    imOptions = rightButton("imOptions", 229, true);
    lbOptions = rightCaption("lbOptions", 229, true);
    // This set takes the same places as the three buttons above: 115, 172 and 229, in steps of 57.
    // The set above starts visible and this one hidden. A switch has to change both sets, and each
    // picture together with its caption, or the two would lie on each other. imDefault at 286 has
    // no counterpart.
    imNewNumber = rightButton("imNewNumber", 115, false);
    lbNewNumber = rightCaption("lbNewNumber", 115, false);
    imSaveSetting = rightButton("imSaveSetting", 172, false);
    lbSaveSetting = rightCaption("lbSaveSetting", 172, false);
    imCancel = rightButton("imCancel", 229, false);
    lbCancel = rightCaption("lbCancel", 229, false);
    imDefault = rightButton("imDefault", 286, false);
    lbDefault = rightCaption("lbDefault", 286, false);
    // Both lines of a wrapped caption sit centred on the button.
    lbCancel->SetAlignment(taCenter);
    lbDefault->SetAlignment(taCenter);

    lbSite = Label(pnRight, "lbSite", 5, height - 22, kSiteFontHeight, "lbSite", kSiteLink);
    lbSite->Font().SetStyle(fsUnderline);
    lbSite->SetCursor(crHandPoint);

    // Each tuple holds the address of a member pointer, so the loop can create the button and
    // store it in the form. The three members need the same type, because the braced list takes
    // one tuple type only.
    for (auto [button, name, top] :
         {std::tuple{&btSave, "btSave", 330}, std::tuple{&btDefault, "btDefault", 360},
          std::tuple{&btGeneralBack, "btGeneralBack", 390}}) {
        *button = new TButton(pnRight, name);
        (*button)->SetBounds(10, top, 75, 25);
        (*button)->SetCaption(name);
        (*button)->Hide();
    }
}

// Both wizard panels are children of pnGeneral and start hidden. The text panel covers 406 to 921
// across and 190 to 524 down, and the button strip begins at its right edge, 921, ten pixels below
// it. The positions are literals, so moving or resizing one panel calls for adjusting the other.
void TfrmMain::CreateWizardPanels() {
    pnWizzard = Panel(pnGeneral, "pnWizzard", 406, 190, 515, 334, false);
    pnWizzard->SetColor(kDarkSurface);
    lbWizzardStep = Label(pnWizzard, "lbWizzardStep", 15, 27, 17, "lbWizzardStep", kTextOnDark);
    lbWizzardStep->Font().SetStyle(fsItalic);
    lbWizzard = Label(pnWizzard, "lbWizzard", 15, 83, 17, "lbWizzard", kTextOnDark);
    // Auto-size must be off for the bounds below to hold. The text ends at 15 + 471 = 486 and so
    // stays clear of lbInfoWizzard, which starts at 491.
    lbWizzard->SetAutoSize(false);
    lbWizzard->SetWordWrap(true);
    // The text ends where the panel ends: a longer text wraps into lines the user sees.
    lbWizzard->SetBounds(15, 83, 471, pnWizzard->Height() - 83);
    lbInfoWizzard = Label(pnWizzard, "lbInfoWizzard", 491, 16, 23, "i", kTextOnDark);
    lbInfoWizzard->Font().SetStyle(fsItalic);
    lbInfoWizzard->SetCursor(crHandPoint);

    pnWizzardButton = Panel(pnGeneral, "pnWizzardButton", 921, 534, 171, 43, false);
    // The three pictures stand at 0, 63 and 128, each 43 wide, so the last ends at 128 + 43 = 171,
    // the width of the strip. Stretching fits whichever picture the skin loads to these sizes.
    imWizzardInfo =
        Picture(pnWizzardButton, "imWizzardInfo", 0, 0, 43, 43, "btWizzardInfoActive.jpg");
    imWizzardInfo->SetStretch(true);
    imWizzardBack =
        Picture(pnWizzardButton, "imWizzardBack", 63, 0, 43, 44, "btWizzardBackActive.jpg");
    imWizzardBack->SetStretch(true);
    imWizzardNext =
        Picture(pnWizzardButton, "imWizzardNext", 128, 0, 43, 44, "btWizzardNextActive.jpg");
    imWizzardNext->SetStretch(true);
}

void TfrmMain::CreateTimersAndActions() {
    auto timer = [this](const char* name, int interval) {
        auto* t = new TTimer(this, name);
        // The interval is in milliseconds. The helper neither starts a timer nor gives it a
        // handler: OnTimer is set in BindHandlers, which therefore has to run after this method.
        t->SetInterval(interval);
        return t;
    };
    Timer1 = timer("Timer1", 100);
    TimerChangeNumber = timer("TimerChangeNumber", 1500);
    TimerSound = timer("TimerSound", 4000);
    Timer_ErrorFrame = timer("Timer_ErrorFrame", 1000);
    Timer_Sens1_4 = timer("Timer_Sens1_4", 200);
    Timer_Sens5_8 = timer("Timer_Sens5_8", 200);
    Timer_Sens9_12 = timer("Timer_Sens9_12", 200);

    actSearchType = new TAction(this, "actSearchType");
    actSearchDevice = new TAction(this, "actSearchDevice");
    actVemraStart = new TAction(this, "actVemraStart");
    actVemraStartWizzard = new TAction(this, "actVemraStartWizzard");
    actNewNumber0 = new TAction(this, "actNewNumber0");
    actNewSpeed = new TAction(this, "actNewSpeed");
}

// One row per handler family. A row's four handlers are Skin("<family>").MouseEnter/Leave/Down/Up,
// i.e. imFindMouseEnter and so on; the click handler is bound with the row in BindHandlers.
void TfrmMain::BuildSkinTable() {
    // The order of the names matters: resting, hover, pressed and released. In this set the
    // release goes back to the hover picture, since the mouse is then still over the button.
    static const SkinPictures kBack{"btBack1.jpg", "btBack2.jpg", "btBack3.jpg", "btBack2.jpg"};
    static const SkinPictures kNext2{"btNext1.jpg", "btNext2.jpg", "btNext3.jpg", "btNext2.jpg"};
    static const SkinPictures kGreen{"btActiveGreen.jpg", "btFocus.jpg", "btClicked.jpg",
                                     "btFocus.jpg"};
    static const SkinPictures kWizNext{"btWizzardNextActive.jpg", "btWizzardNextFocus.jpg",
                                       "btWizzardNextClicked.jpg", "btWizzardNextActive.jpg"};
    static const SkinPictures kWizBack{"btWizzardBackActive.jpg", "btWizzardBackFocus.jpg",
                                       "btWizzardBackClicked.jpg", "btWizzardBackFocus.jpg"};
    static const SkinPictures kWizInfo{"btWizzardInfoActive.jpg", "btWizzardInfoFocus.jpg",
                                       "btWizzardInfoClicked.jpg", "btWizzardInfoFocus.jpg"};
    // The mouse-up of imDefault loads the hover picture like every other button, so that the
    // button does not stay pressed-looking after its confirmation box closes.
    const SkinPictures& kDefault = kStandardPictures;
    // The rows take the control pointers as they are now, so the Create methods must have run
    // before. A guard made from a pointer not yet set would keep that wrong value for good.
    auto enabled = [](TImage* i) { return std::function<bool()>([i] { return i->Enabled(); }); };
    TPanel* text = pnWizzard;
    const std::function<bool()> none;
    const std::function<bool()> textHidden = [text] { return !text->Visible(); };
    const char* in = "btInActive.jpg";
    const char* backIn = "btBackInactive.jpg";
    const char* locked = "btWizzard.jpg";
    const TColor grey = kTextDisabled;
    // The dark colour goes with the locked picture: imSaveSetting, imCancel, imNewNumber and
    // imDefault use the pair, while the rows with btInActive.jpg use grey. Change picture and
    // colour together, so that the caption still suits its background.
    const TColor dark = kTextWizardLocked;

    // clang-format off
    const SkinButtonRow rows[] = {
    // family                first picture                    second picture                caption             disabled look                      guard
    {"imNext",             imNext, kStandardPictures,         imNext2, kNext2,              lbNext,             nullptr, nullptr, grey,            none},
    {"imFind",             imFind, kStandardPictures,         nullptr, {},                  lbManualFind,       in, nullptr, grey,                 enabled(imFind)},
    {"imSetupWizzard",     imSetupWizzard, kGreen,            nullptr, {},                  lbSetupWizzard,     in, nullptr, grey,                 enabled(imSetupWizzard)},
    {"imManualBack",       imManualBack, kBack,               imManualBack2, kStandardPictures, lbManualBack,   backIn, in, grey,                  enabled(imManualBack)},
    {"imManualNext",       imManualNext, kStandardPictures,   nullptr, {},                  lbManualNext,       in, nullptr, grey,                 enabled(imManualNext)},
    {"imAutoBack2",        imAutoBack, kBack,                 imAutoBack2, kStandardPictures, lbAutoBack,       backIn, in, grey,                  enabled(imAutoBack2)},
    {"imAutoStop",         imAutoStop, kStandardPictures,     nullptr, {},                  lbAutoStop,         in, nullptr, grey,                 enabled(imAutoStop)},
    {"imAutoSetupWizzard", imAutoSetupWizzard, kGreen,        nullptr, {},                  lbAutoSetupWizzard, in, nullptr, grey,                 enabled(imAutoSetupWizzard)},
    {"imAutoNext",         imAutoNext, kStandardPictures,     nullptr, {},                  lbAutoNext,         in, nullptr, grey,                 enabled(imAutoNext)},
    {"imSetting",          imSetting, kStandardPictures,      nullptr, {},                  lbSetting,          nullptr, nullptr, grey,            none},
    {"imOptions",          imOptions, kStandardPictures,      nullptr, {},                  lbOptions,          nullptr, nullptr, grey,            none},
    {"imSelect",           imSelect, kStandardPictures,       nullptr, {},                  lbSelect,           nullptr, nullptr, grey,            none},
    {"imSaveSetting",      imSaveSetting, kStandardPictures,  nullptr, {},                  lbSaveSetting,      locked, nullptr, dark,             enabled(imSaveSetting)},
    {"imCancel",           imCancel, kStandardPictures,       nullptr, {},                  lbCancel,           locked, nullptr, dark,             enabled(imCancel)},
    {"imNewNumber",        imNewNumber, kStandardPictures,    nullptr, {},                  lbNewNumber,        locked, nullptr, dark,             enabled(imNewNumber)},
    {"imDefault",          imDefault, kDefault,               nullptr, {},                  lbDefault,          locked, nullptr, dark,             enabled(imDefault)},
    {"imWizzardNext",      imWizzardNext, kWizNext,           nullptr, {},                  nullptr,            "btWizzardNextInActive.jpg", nullptr, grey, enabled(imWizzardNext)},
    {"imWizzardBack",      imWizzardBack, kWizBack,           nullptr, {},                  nullptr,            "btWizzardBackInActive.jpg", nullptr, grey, enabled(imWizzardBack)},
    {"imWizzardInfo",      imWizzardInfo, kWizInfo,           nullptr, {},                  nullptr,            nullptr, nullptr, grey,            textHidden},
    };
    // clang-format on
    for (const SkinButtonRow& row : rows)
        skins_.emplace(row.family, SkinButton(row));
}

SkinButton& TfrmMain::Skin(const std::string& family) {
    return skins_.at(family);
}

// Comes after the Create methods and BuildSkinTable, because it dereferences the controls, timers
// and actions and looks up the skin rows by name.
void TfrmMain::BindHandlers() {
    OnCloseQuery = [this] { return FormCloseQuery(); };
    OnClose = [this] { FormClose(); };

    // Skinned buttons and their click handlers; the extra click targets share the clicks.
    auto bind = [this](const char* family, void (TfrmMain::*click)()) {
        Skin(family).Bind([this, click] { (this->*click)(); });
    };
    bind("imNext", &TfrmMain::imNextClick);
    imCircle2->OnClick = [this] { imNextClick(); };
    bind("imFind", &TfrmMain::imFindClick);
    bind("imSetupWizzard", &TfrmMain::imSetupWizzardClick);
    bind("imManualBack", &TfrmMain::imManualBackClick);
    imMCircle1->OnClick = [this] { imManualBackClick(); };
    bind("imManualNext", &TfrmMain::imManualNextClick);
    imMCircle2->OnClick = [this] { imManualNextClick(); };
    bind("imAutoBack2", &TfrmMain::imAutoBack2Click);
    imACircle1->OnClick = [this] { imAutoBack2Click(); };
    bind("imAutoStop", &TfrmMain::imAutoStopClick);
    bind("imAutoSetupWizzard", &TfrmMain::imAutoSetupWizzardClick);
    bind("imAutoNext", &TfrmMain::imAutoNextClick);
    imACircle2->OnClick = [this] { imAutoNextClick(); };
    bind("imSetting", &TfrmMain::imSettingClick);
    bind("imOptions", &TfrmMain::imOptionsClick);
    bind("imSelect", &TfrmMain::imSelectClick);
    bind("imSaveSetting", &TfrmMain::imSaveSettingClick);
    bind("imCancel", &TfrmMain::imCancelClick);
    bind("imNewNumber", &TfrmMain::imNewNumberClick);
    bind("imDefault", &TfrmMain::imDefaultClick);
    bind("imWizzardNext", &TfrmMain::imWizzardNextClick);
    bind("imWizzardBack", &TfrmMain::imWizzardBackClick);
    bind("imWizzardInfo", &TfrmMain::imWizzardInfoClick);
    lbInfoWizzard->OnClick = [this] { imWizzardInfoClick(); };

    // Search-type choice: the pictures share their captions' handlers.
    for (TControl* c : {static_cast<TControl*>(lbAuto), static_cast<TControl*>(imAuto)})
        c->OnClick = [this] { lbAutoClick(); };
    // The label and the picture have different types, and the braced list needs a single element
    // type, hence the casts to the common base TControl. Both then get the same handler, so a
    // click on either one runs the same method.
    for (TControl* c : {static_cast<TControl*>(lbManual), static_cast<TControl*>(imManual)})
        c->OnClick = [this] { lbManualClick(); };
    for (TControl* c : {static_cast<TControl*>(lbDoNotAsk), static_cast<TControl*>(imDoNotAsk)})
        c->OnClick = [this] { lbDoNotAskClick(); };

    // Manual search inputs; edFocus shares the logic-number edit's handlers.
    for (TEdit* e : {edManualLogicNumber, edFocus}) {
        e->OnKeyPress = [this](char32_t& key) { edManualLogicNumberKeyPress(key); };
        e->OnChange = [this] { edManualLogicNumberChange(); };
        e->OnClick = [this] { edManualLogicNumberClick(); };
    }
    cbManualCOMPort->OnCloseUp = [this] { cbManualCOMPortCloseUp(); };

    // Zone panel.
    for (int n = 1; n <= 12; ++n) {
        const int i = n - 1;
        imZoneN[i]->OnClick = [this, n] { imZoneNClick(n); };
        imSenseN[i]->OnMouseDown = [this, n](TMouseButton b, int x, int y) {
            imSenseNMouseDown(n, b, x, y);
        };
        imSenseN[i]->OnMouseMove = [this, n](int x, int y) { imSenseNMouseMove(n, x, y); };
        imSenseN[i]->OnMouseUp = [this, n](TMouseButton b, int x, int y) {
            imSenseNMouseUp(n, b, x, y);
        };
        // The frame and the bar of a zone are two shapes with a handler each, so a press on the
        // filled part reaches a different method from a press on the rest of the column.
        shZoneN_1[i]->OnMouseDown = [this, n](TMouseButton b, int x, int y) {
            shZoneN_1MouseDown(n, b, x, y);
        };
        shZoneN[i]->OnMouseDown = [this, n](TMouseButton b, int x, int y) {
            shZoneNMouseDown(n, b, x, y);
        };
    }
    pnZones->OnClick = [this] { pnZonesClick(); };
    pnRight->OnClick = [this] { pnRightClick(); };
    shState->OnContextPopup = [this](int, int) { shStateContextPopup(); };
    lbSite->OnClick = [this] { lbSiteClick(); };

    // Timers and actions.
    Timer1->OnTimer = [this] { Timer1Timer(); };
    TimerChangeNumber->OnTimer = [this] { TimerChangeNumberTimer(); };
    TimerSound->OnTimer = [this] { TimerSoundTimer(); };
    Timer_ErrorFrame->OnTimer = [this] { Timer_ErrorFrameTimer(); };
    Timer_Sens1_4->OnTimer = [this] { Timer_Sens1_4Timer(); };
    Timer_Sens5_8->OnTimer = [this] { Timer_Sens5_8Timer(); };
    Timer_Sens9_12->OnTimer = [this] { Timer_Sens9_12Timer(); };
    actSearchType->OnExecute = [this] { actSearchTypeExecute(); };
    actSearchDevice->OnExecute = [this] { actSearchDeviceExecute(); };
    actVemraStart->OnExecute = [this] { actVemraStartExecute(); };
    actVemraStartWizzard->OnExecute = [this] { actVemraStartWizzardExecute(); };
    actNewNumber0->OnExecute = [this] { actNewNumber0Execute(); };
    actNewSpeed->OnExecute = [this] { actNewSpeedExecute(); };
}

void TfrmMain::SetCaptionOf(const std::string& control, const std::string& text) {
    // findChild searches all levels below the form, so a label on a nested panel such as pnRight
    // is found as directly as one placed on the form itself.
    QWidget* w = findChild<QWidget*>(QString::fromStdString(control));
    // Only labels and plain buttons are accepted. A skinned button is a picture, so its text is
    // changed through the label over it: pass lbNext and not imNext.
    if (auto* label = dynamic_cast<TLabel*>(w))
        label->SetCaption(text);
    else if (auto* button = dynamic_cast<TButton*>(w))
        button->SetCaption(text);
    else
        throw EFrameworkError("The main window has no captioned control " + control);
}
