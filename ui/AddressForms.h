// What the selection and logic-number forms share with the main window beyond their classes.
#pragma once

// The address chosen last in the logic-number form; the main window's write action reads it.
extern int newLogicNumber;
