// State of the options dialog that lives beside the form: the opening's device type, the lists.
#pragma once

// The detector type taken when the dialog opens; it chooses the passport document.
extern int optionsDeviceType;
// Which of the two lists of the dialog is open (at most one at a time).
extern bool speedListOpen;
extern bool languageListOpen;

// Height of an open list panel, by which the dialog grows while it is shown.
constexpr int kOptionsListHeight = 40;

// The passport document of a device type, relative to the current directory.
const char* PassportDocument(int deviceType);
