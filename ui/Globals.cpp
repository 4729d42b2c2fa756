// Definitions of the application shell's shared state.
#include "ui/Globals.h"

// Holds the single definitions of the shell's shared variables, starting idle.
bool connectDone = false;
bool searchDone = false;
bool wizardActive = false;
// Zero lies outside the running wizard's 1..3.
int wizardStep = 0;
bool wizardHintShown = false;
bool switchFromSelect = false;
int selectedAddress = 0;
bool selectFormOpen = false;
bool changeFormOpen = false;
bool optionsFormOpen = false;
// Empty braces clear all twelve flags, so no handle starts dragged.
std::array<bool, 12> dragActive{};
std::array<int, 12> dragStartY{};
std::string imageDir;
std::vector<std::string> comPortList;
