// The working screen's controls at their design values: the state strip, the zone panel, the
// right column, and the screen's timers and actions.
#include "ui/working/WorkingScreenControls.h"

#include <tuple>

#include "ui/shell/DesignControls.h"

namespace ui {

using namespace design;

// Builds the working screen's controls at their design positions, each parent before its children:
// the general panel, then the state strip, zone panel and right column inside it. The visibility
// set here is that of the monitoring layout, with the editor's controls created hidden on the same
// screen for the settings layout to reveal. The positions are starting values: the layout steps
// later move many of the controls, reading the sizes set here. Timers and actions come last and
// belong to the window itself.
void TfrmMain::CreateWorkingScreen() {
    // Everything visible on this screen descends from this panel, so Disconnect can take the whole
    // screen away by hiding it.
    working.pnGeneral = Panel(this, "pnGeneral", 0, 0, kMainClientWidth, kMainClientHeight, false);
    working.pnTop = Panel(working.pnGeneral, "pnTop", 0, 0, kMainClientWidth, kTopPanelHeight);
    working.shState = new TShape(working.pnTop, "shState");
    working.shState->SetBounds(0, 0, kMainClientWidth, kTopPanelHeight);
    working.shState->SetBrushColor(kStateNoLink); // no link yet
    working.shState->SetPenColor(kLampPen);
    working.lbState = Label(working.pnTop, "lbState", 500, 8, 22);
    working.lbState->Font().SetStyle(fsBold);
    CreateZonePanel();
    CreateRightPanel();
    // Has to follow the two panels above: it puts the Disconnect button into pnRight and the mode
    // notice into pnZones.
    CreateWayBackControls();

    working.TimerSound = Timer(this, "TimerSound", 4000);
    working.Timer_ErrorFrame = Timer(this, "Timer_ErrorFrame", 1000);
    // Disconnect switches these three and Timer_ErrorFrame off, so another timer tied to the
    // connection would need adding to its list.
    working.Timer_Sens1_4 = Timer(this, "Timer_Sens1_4", 200);
    working.Timer_Sens5_8 = Timer(this, "Timer_Sens5_8", 200);
    working.Timer_Sens9_12 = Timer(this, "Timer_Sens9_12", 200);
    working.actVemraStart = new TAction(this, "actVemraStart");
    working.actNewNumber0 = new TAction(this, "actNewNumber0");
    working.actNewSpeed = new TAction(this, "actNewSpeed");
}

// Fills the space left of the right column and under the state strip with twelve columns, then a
// legend row measured from the panel's bottom edge.
void TfrmMain::CreateZonePanel() {
    const int zonesWidth = kMainClientWidth - kRightPanelWidth;
    const int zonesHeight = kMainClientHeight - kTopPanelHeight;
    working.pnZones =
        Panel(working.pnGeneral, "pnZones", 0, kTopPanelHeight, zonesWidth, zonesHeight);
    for (int n = 1; n <= 12; ++n) {
        const int i = n - 1;
        const int width = n == 2 ? 28 : 29;
        const int frameHeight = (n == 2 || n == 6 || n == 8 || n == 10) ? 341 : 342;
        // A step of 61 is a 29-pixel frame and the 32-pixel gap that LayoutZoneColumns also uses.
        // Zone 1 starts at 231 and zone 12 at 231 + 11 * 61 = 902.
        const int left = 231 + i * 61;
        auto* frame = new TShape(working.pnZones, Numbered("shZone", n, "_1"));
        frame->SetBounds(left, 95, width, frameHeight);
        frame->SetPenStyle(psClear);
        frame->SetBrushColor(kLightSurface);
        working.shZoneN_1[i] = frame;
        auto* bar = new TShape(working.pnZones, Numbered("shZone", n));
        // The level bar starts with no height on the frame's bottom edge, at 95 + 342 = 437 for
        // zone 1, so nothing of it shows until a level is drawn.
        bar->SetBounds(left, 95 + frameHeight, width, 0);
        bar->SetPenStyle(psClear);
        bar->SetBrushColor(kStateNormal);
        working.shZoneN[i] = bar;
        const int markerWidth = (n == 7 || n == 9 || n == 11) ? 28 : 29;
        working.imTresN[i] = Picture(working.pnZones, Numbered("imTres", n).c_str(), left, 334,
                                     markerWidth, 2, "dsTres.png");
        // Stretched because the layout sets the marker's width to that of its frame, which need
        // not be the picture's own.
        working.imTresN[i]->SetStretch(true);
        working.imSenseN[i] = Picture(working.pnZones, Numbered("imSense", n).c_str(), left, 300,
                                      27, 11, "dsSense.png");
        working.imSenseN[i]->SetCursor(crHandPoint);
        // Sensitivity handles, enable pictures and percent labels belong to the settings layout,
        // so each is hidden as soon as it is made.
        working.imSenseN[i]->Hide();
        working.imZoneN[i] = Picture(working.pnZones, Numbered("imZone", n).c_str(), left, 483,
                                     kRadioSize, kRadioSize, "cbOn.jpg");
        working.imZoneN[i]->SetAutoSize(true);
        working.imZoneN[i]->SetCursor(crHandPoint);
        // The tag holds the state the picture shows, 1 for on. Whatever changes one has to change
        // the other, as EnableFlagsRead does.
        working.imZoneN[i]->SetTag(1);
        working.imZoneN[i]->Hide();
        working.lbZoneN[i] =
            Label(working.pnZones, Numbered("lbZone", n).c_str(), left, 447, 23, std::to_string(n));
        // The number and its sign are separate labels because the sign has a smaller font; the
        // layout then lines up their bottom edges.
        working.lbPercentN[i] =
            Label(working.pnZones, Numbered("lbPercent", n).c_str(), left - 7, 58, 20, "XX%");
        working.lbPercentN[i]->Hide();
        working.lbPercent_N[i] =
            Label(working.pnZones, Numbered("lbPercent_", n).c_str(), left + 37, 64, 13, "%");
        working.lbPercent_N[i]->Hide();
    }
    // Leaves a strip of 27 pixels below the line for the status text and legend. The layout works
    // with the same 27, so the two have to change together.
    working.imBevel2 =
        Picture(working.pnZones, "imBevel2", 0, zonesHeight - 27, zonesWidth, 2, "dsBevelH.png");
    working.imBevel2->SetStretch(true);
    working.lbStatus = Label(working.pnZones, "lbStatus", 5, zonesHeight - 22, 17, "");
    working.imTres13 =
        Picture(working.pnZones, "imTres13", 60, zonesHeight - 14, 29, 2, "dsTres.png");
    working.imTres13->SetStretch(true);
    working.lbTres13 = Label(working.pnZones, "lbTres13", 91, zonesHeight - 22, 15, "lbTres13");
    // The sensitivity half of the legend is hidden along with the handles it explains, while the
    // threshold half stays visible, as the markers do.
    working.imSens13 =
        Picture(working.pnZones, "imSens13", 160, zonesHeight - 19, 27, 11, "dsSense.png");
    working.imSens13->Hide();
    working.lbSens13 = Label(working.pnZones, "lbSens13", 189, zonesHeight - 22, 15, "lbSens13");
    working.lbSens13->Hide();
    working.lbPercent13 =
        Label(working.pnZones, "lbPercent13", 280, zonesHeight - 22, 15, "lbPercent13");
    working.lbPercent13->Hide();
}

// Two sets of commands share the rows of this column, and the layouts decide which set is seen.
void TfrmMain::CreateRightPanel() {
    const int height = kMainClientHeight - kTopPanelHeight;
    working.pnRight = Panel(working.pnGeneral, "pnRight", kMainClientWidth - kRightPanelWidth,
                            kTopPanelHeight, kRightPanelWidth, height);
    // Ends 27 pixels above the panel's bottom, where the horizontal line made next, at height - 28
    // and 2 pixels thick, also ends.
    working.imBevel1 = Picture(working.pnRight, "imBevel1", 0, 0, 2, height - 27, "dsBevelV.png");
    working.imBevel1->SetStretch(true);
    working.imBevel3 =
        Picture(working.pnRight, "imBevel3", 0, height - 28, kRightPanelWidth, 2, "dsBevelH.png");
    working.imBevel3->SetStretch(true);
    working.lbLogicNumber = Label(working.pnRight, "lbLogicNumber", 30, 24, 17, "lbLogicNumber");
    working.lbLogicNumber2 = Label(working.pnRight, "lbLogicNumber2", 70, 50, 40, "0");
    working.lbLogicNumber2->Font().SetStyle(fsBold);

    // The right column's buttons are wider than their pictures, which they show centred: the
    // wizard strip, which starts at imNewNumber's left edge and is wider than a button, then ends
    // inside the window while the visible buttons keep a margin in the narrow column.
    auto rightButton = [this](const char* name, int top, bool visible) {
        TImage* i = Picture(working.pnRight, name, (kRightPanelWidth - kRightButtonWidth) / 2, top,
                            kRightButtonWidth, kButtonHeight, "btActive.jpg");
        i->SetCenter(true);
        i->SetVisible(visible);
        return i;
    };
    // Takes the same top as its button and adds 8, so a pair is given one number: 115 puts the
    // caption at 123. The visible flag must match the button's too, or a caption would stand
    // alone.
    auto rightCaption = [this](const char* name, int top, bool visible) {
        TLabel* l = CaptionLabel(working.pnRight, name, 40, top + 8);
        l->SetVisible(visible);
        return l;
    };
    // Rows are 57 pixels apart: 115, 172, 229 and 286. The three visible pairs have their hidden
    // settings counterparts on the same rows below; on the fourth, Defaults shares its place with
    // Disconnect.
    working.imSelect = rightButton("imSelect", 115, true);
    working.lbSelect = rightCaption("lbSelect", 115, true);
    working.imSetting = rightButton("imSetting", 172, true);
    working.lbSetting = rightCaption("lbSetting", 172, true);
    working.imOptions = rightButton("imOptions", 229, true);
    working.lbOptions = rightCaption("lbOptions", 229, true);
    working.imNewNumber = rightButton("imNewNumber", 115, false);
    working.lbNewNumber = rightCaption("lbNewNumber", 115, false);
    working.imSaveSetting = rightButton("imSaveSetting", 172, false);
    working.lbSaveSetting = rightCaption("lbSaveSetting", 172, false);
    working.imCancel = rightButton("imCancel", 229, false);
    working.lbCancel = rightCaption("lbCancel", 229, false);
    working.imDefault = rightButton("imDefault", 286, false);
    working.lbDefault = rightCaption("lbDefault", 286, false);
    // Both lines of a wrapped caption sit centred on the button.
    working.lbCancel->SetAlignment(taCenter);
    working.lbDefault->SetAlignment(taCenter);

    working.lbSite =
        Label(working.pnRight, "lbSite", 5, height - 22, kSiteFontHeight, "lbSite", kSiteLink);
    working.lbSite->Font().SetStyle(fsUnderline);
    working.lbSite->SetCursor(crHandPoint);

    // Each tuple carries the address of a member, so the loop can store the new button there. The
    // buttons start hidden and bear their object names as captions.
    for (auto [button, name, top] : {std::tuple{&working.btSave, "btSave", 330},
                                     std::tuple{&working.btDefault, "btDefault", 360},
                                     std::tuple{&working.btGeneralBack, "btGeneralBack", 390}}) {
        *button = new TButton(working.pnRight, name);
        (*button)->SetBounds(10, top, 75, 25);
        (*button)->SetCaption(name);
        (*button)->Hide();
    }
}

} // namespace ui
