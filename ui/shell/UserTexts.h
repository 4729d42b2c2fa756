// The language lines of the way back, the confirmations, the input errors, the notices and the
// about box, each with the English text a language file without the line shows.
#pragma once

#include "core/Language.h"

#include <string>
#include <vector>

namespace ui {

// Pairs line numbers of the language file with built-in English texts, and turns such a pair into
// the string to show. Text asks the loaded table for the line, with the English text as the
// fallback, and then fills in the arguments. Changing a number here points the text at another
// line of the language files.
struct UserText {
    int line;
    const char* builtIn;
};

inline constexpr UserText kDisconnectCaption{130, "Disconnect"};
inline constexpr UserText kMoveQuestion{131, "Move detector %1 to number %2?"};
inline constexpr UserText kMoveWord{132, "Move"};
inline constexpr UserText kSpeedQuestion{
    133, "Change the bus speed of every detector on %1 to %2 bit/s?"};
inline constexpr UserText kSpeedWord{134, "Change speed"};
inline constexpr UserText kCancelWord{135, "Cancel"};
inline constexpr UserText kCloseLeaveWord{136, "Leave settings mode and close"};
inline constexpr UserText kCloseKeepWord{137, "Keep working"};
inline constexpr UserText kSaveRefused{
    138, "The detector stayed in settings mode: the settings are not saved."};
inline constexpr UserText kEnterRefused{139, "The detector did not enter settings mode."};
inline constexpr UserText kBadComNumber{140, "COM port: enter a whole number from 1 to %1."};
// The range is written into the sentence, so this text takes no arguments, unlike kBadComNumber,
// whose upper limit is filled in.
inline constexpr UserText kBadLogicNumber{141, "Logic number: enter a whole number from 0 to 31."};
inline constexpr UserText kConfirmTitle{142, "Confirmation"};
inline constexpr UserText kAboutVersion{143, "Version %1"};
inline constexpr UserText kAboutLicence{144, "Licence: %1"};
inline constexpr UserText kAboutProject{145, "Project: %1"};
inline constexpr UserText kNoPdfViewer{
    146, "No program for PDF documents is installed, so the passport %1 cannot be shown."};
inline constexpr UserText kWindowTitleText{147, "Config VEMRA sensors"};

inline std::string Text(const core::TextTable& texts, const UserText& t,
                        const std::vector<std::string>& args = {}) {
    // The placeholders are filled after the lookup, so a translated line needs the same %1 and %2
    // as the English one. Without arguments a placeholder stays visible.
    const std::string text = texts.LangLineOr(t.line, t.builtIn);
    return args.empty() ? text : core::FillIn(text, args);
}

} // namespace ui
