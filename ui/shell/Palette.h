// The colours of the design, each value defined once: framework integers 0x00BBGGRR (see
// framework/Graphics.h), #RRGGBB beside. A colour with several roles has one name per role.
#pragma once

#include "framework/Graphics.h"

namespace ui {

using namespace framework;

// Surfaces and text.
constexpr TColor kFormBackground = 13947857;  // #D1D3D4 forms, panels and the working screen
constexpr TColor kLightSurface = 15921905;    // #F1F2F2 zone frames
constexpr TColor kDimmedSurface = 6645093;    // #656565 working-screen panels while the wizard runs
constexpr TColor kText = 3223857;             // #313131 every caption, enabled skinned buttons
constexpr TColor kTextDisabled = 13355464;    // #C8C9CB captions of disabled skinned buttons
constexpr TColor kTextWizardLocked = 2960685; // #2D2D2D captions and the site link the wizard locks
constexpr TColor kTextFound = 29952;          // #007500 the manual search's "found" message
constexpr TColor kSiteLink = 16711680;        // #0000FF the web-address link of the working screen
constexpr TColor kLink = 10763520;            // #003DA4 the links and choices of the options dialog
constexpr TColor kDarkSurface = kText;        // #313131 the wizard's text panel
constexpr TColor kTextOnDark = kLightSurface; // #F1F2F2 the wizard's texts on that panel

// The state lamp and the zone bars.
constexpr TColor kLampPen = 9211020;           // #8C8C8C outline of the state lamp
constexpr TColor kStateNormal = 3262513;       // #31C831 lamp and bars at rest
constexpr TColor kStateNormalWizard = 3891772; // #3C623B the lamp at rest under the wizard
constexpr TColor kStateAlarm = 3224008;        // #C83131 lamp and bars in alarm
constexpr TColor kStateAlarmWizard = 3882082;  // #623C3B the lamp in alarm under the wizard
constexpr TColor kStateThird = 65535;          // #FFFF00 the lamp's third state
constexpr TColor kStateNoLink = 10789024;      // #A0A0A4 the lamp without a link
constexpr TColor kBarDisabled = 13158600;      // #C8C8C8 bars of disabled zones
constexpr TColor kTextFailure = kStateAlarm;   // #C83131 search failure messages

// The address panels of the selection and logic-number forms: one colour for each meaning in
// both forms, and the caption colour that reads on it (every pair at least 4.5:1).
constexpr TColor kAddressFree = kLightSurface; // #F1F2F2 nobody answers there; kText, 11.6:1
constexpr TColor kAddressThis = kStateNormal;  // #31C831 the connected detector; kText, 5.85:1
// #1F5FA8 another detector the tool serves (the selection form's choices); kTextOnDark, 5.74:1
constexpr TColor kAddressOther = 11034399;
// #5D5D5D taken by another device (the logic-number form); kTextOnDark, 5.87:1
constexpr TColor kAddressTaken = 6118749;
// #F0A030 probably two detectors on this number (the selection form's scan); kText, 6.06:1
constexpr TColor kAddressShared = 3186928;

// The caption colour of an address panel of the given colour.
constexpr TColor AddressCaptionColour(TColor panel) {
    return panel == kAddressOther || panel == kAddressTaken ? kTextOnDark : kText;
}

// The journal screen's plot of the levels around an alarm.
constexpr TColor kPlotBackground = 16777215;   // #FFFFFF the plot's area
constexpr TColor kPlotGrid = kLightSurface;    // #F1F2F2 its grid lines
constexpr TColor kPlotAxis = kText;            // #313131 its axes and captions
constexpr TColor kPlotThreshold = kStateAlarm; // #C83131 the alarm zone's threshold line
constexpr TColor kPlotAlarmSpan = 14211327;    // #FFD8D8 the time the alarm lasted
// One line colour per zone, zone 1 first.
constexpr TColor kPlotZone[12] = {
    11826975, // #1F77B4
    950271,   // #FF7F0E
    2924588,  // #2CA02C
    2631638,  // #D62728
    12412820, // #9467BD
    4937356,  // #8C564B
    12744675, // #E377C2
    8355711,  // #7F7F7F
    2276796,  // #BCBD22
    13614615, // #17BECF
    6045440,  // #003F5C
    42751,    // #FFA600
};

} // namespace ui
