// State of the application shell that the other areas of the main window read and write.
#pragma once

#include <array>
#include <string>
#include <vector>

// Connection and search progress.
extern bool connectDone; // a connect sequence has run to its end; never cleared
extern bool searchDone;  // the user has left the manual search for the working screen

// Setup wizard.
extern bool wizardActive;
extern int wizardStep;       // 1..3 while the wizard runs
extern bool wizardHintShown; // the wizard's text panel is shown

// Selection of another detector on the bus.
extern bool switchFromSelect; // set by the first choice in the selection form, never cleared
extern int selectedAddress;

// Which secondary form is open (the dimming mask gives the focus back to it).
extern bool selectFormOpen;
extern bool changeFormOpen;
extern bool optionsFormOpen;

// Drag state of the twelve sensitivity handles, zone 1 at index 0.
extern std::array<bool, 12> dragActive;
extern std::array<int, 12> dragStartY;

// Prefix of every skin picture path: image/ of the runtime folder.
extern std::string imageDir;
// Serial port names ("COM3", ...) as the last search listed them.
extern std::vector<std::string> comPortList;
