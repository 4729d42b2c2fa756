// Reading a found detector's configuration onto the working screen, shared by the connect and the
// wizard.
#pragma once

#include <string>

namespace core {
class KELDSENSOR;
} // namespace core

namespace ui {

class TfrmMain;

// Top of zone N's threshold marker: 70 % up a frame of the given top and height.
int ThresholdMarkerTop(int frameTop, int frameHeight);
// Top of zone N's (1..12) sensitivity handle for sensitivity s. Zones 1 to 4 sit one pixel lower.
int SensitivityHandleTop(int zone, int s, int frameTop, int frameHeight, int handleHeight);
// The percent text right after a connect: trunc(s x 0.7874...), so 127 shows 99.
std::string ConnectPercentText(int s);

// The working screen in place of the search panels, for the detector the search found: the first
// step of the connect and of the wizard. Throws when no detector was found.
core::KELDSENSOR& ShowWorkingScreen(TfrmMain& form);

// How the reading dresses the zone panel.
struct ConfigurationLook {
    const char* enabledPicture = "cbOn.jpg";
    const char* disabledPicture = "cbOff.jpg";
    bool hidePercentLabels = true; // the wizard leaves them shown
};

// The reads of a connect on the open port and what they show, in order: the address tables, the
// mode byte, the thresholds and their markers, the enable flags and pictures, the sensitivities
// with handles and percent labels, (hiding the percent labels), the model name and the legend
// row, on a switch from the selection form the 1500 ms wait and the [Address] Number write, and
// the logic number. Failed reads are repeated once after 10 ms (the enable read is not) and leave
// what they would have set as it was. UI thread; the poll thread must not be using the port.
void ReadDetectorConfiguration(TfrmMain& form, core::KELDSENSOR& s,
                               const ConfigurationLook& look = {});

} // namespace ui
