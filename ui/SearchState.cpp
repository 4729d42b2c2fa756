// State shared by the two searches, the found list's entries and the conversion of input texts.
#include "ui/SearchState.h"

#include "core/Language.h"
#include "framework/Graphics.h"
#include "ui/Mainunit.h"

#include <cctype>
#include <climits>

// Keeps the search state in plain globals, and ResetSearchState puts every one of them back to its
// start value. A row of the result list and an element of autoFoundEntries are matched by index
// alone, so both must be filled in the same order and emptied together. SelectedFoundEntry and
// StrToInt report bad input by throwing EFrameworkError, not by a special value.
std::array<int, kMaxComPorts> autoPortNumbers{};
int autoPortCount = 0;
bool autoStopRequest = false;
bool autoAbortRequest = false;
bool autoFoundAny = false;
bool autoSearchRunning = false;
bool logicNumberTyped = false;
std::vector<FoundEntry> autoFoundEntries;

namespace {

constexpr int kEntryAddressLine = 69;

} // namespace

// Returns a copy, so the caller's entry outlives a later clearing of autoFoundEntries.
FoundEntry SelectedFoundEntry(TfrmMain& form) {
    const int index = form.lbAutoSpisok->ItemIndex();
    if (index < 0 || static_cast<size_t>(index) >= autoFoundEntries.size())
        throw EFrameworkError("No detector is selected in the list.");
    return autoFoundEntries[index];
}

std::string FoundEntryText(int comNumber, int deviceType, int address) {
    return "COM" + std::to_string(comNumber) + " " + modelName(deviceType) + " " +
           LangLine(kEntryAddressLine) + "- " + std::to_string(address);
}

// Takes leading blanks and tabs, one sign, then digits up to the end: " -12" gives -12, while "12
// ", "-" and an empty text throw.
int StrToInt(const std::string& text) {
    auto invalid = [&text] {
        return EFrameworkError("'" + text + "' is not a valid integer value");
    };
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) throw invalid();
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) throw invalid();
        value = value * 10 + (text[i] - '0');
        // Testing after each digit keeps long input from overflowing value. The limit is one above
        // INT_MAX so that the digits of INT_MIN get through; without a minus sign the same digits
        // are refused after the loop.
        if (value > static_cast<long long>(INT_MAX) + 1) throw invalid();
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) throw invalid();
    return static_cast<int>(value);
}

void ResetSearchState() {
    autoPortNumbers.fill(0);
    autoPortCount = 0;
    autoStopRequest = autoAbortRequest = autoFoundAny = autoSearchRunning = false;
    logicNumberTyped = false;
    autoFoundEntries.clear();
}
