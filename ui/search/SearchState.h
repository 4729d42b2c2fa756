// The state of the manual and the automatic search, the found list's entries and the text checks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace core {
class KELDSENSOR;
class TextTable;
} // namespace core
namespace buslink {
class KELDWin32BasePort;
} // namespace buslink

namespace ui {

class TfrmMain;

// COM numbers run from 1 to 100, so a table of 100 holds every port the system can list: nothing
// is dropped however many ports a machine has, and nothing is written past the table.
constexpr int kMaxComPorts = 100;

// Where a detector of the found list sits. The list shows a text built from the model name and a
// language line, either of which may hold spaces and hyphens, so the text cannot be read back
// reliably; each entry keeps its port and address here, at the same index as the list's item.
struct FoundEntry {
    int comNumber = 0;
    int address = 0;
    int baudCode = 0; // the speed it answered at
};

// The automatic search (AutoSearch.cpp).
struct AutoSearchState {
    std::array<int, kMaxComPorts> portNumbers{}; // COM numbers to probe, in list order
    int portCount = 0;                           // valid entries of portNumbers
    bool stopRequest = false;                    // Stop was pressed during the search
    bool abortRequest = false;                   // Back was pressed during the search
    bool foundAny = false;                       // the search has listed a detector
    // A search is running. Timer1 starts no second one while this is set.
    bool running = false;
    // Next or the wizard's entry is probing the chosen entry again; a second one is not taken.
    bool takingOver = false;
    // The found list's entries, at the indices of lbAutoSpisok's items.
    std::vector<FoundEntry> foundEntries;
    // While a search runs: ends every probe and waits until every port is closed again (Back,
    // which may hand a port to the manual search at once).
    std::function<void()> endProbes;
};

// The manual search (ManualSearch.cpp).
struct ManualSearchState {
    bool logicNumberTyped = false; // a key has been pressed in the logic-number edit; never cleared
    // Find is probing: input is processed meanwhile, and a second Find is not taken.
    bool finding = false;
    bool findGivenUp = false; // Back was pressed during that Find
};

// The port and address of the entry selected in lbAutoSpisok. Throws EFrameworkError when no
// entry is selected (the list box lets a user clear its selection with Ctrl and a click). For the
// Next button and the wizard's entry from the automatic search.
FoundEntry SelectedFoundEntry(TfrmMain& form);

// Takes over the selected entry of the automatic list for a connect: its address into the record,
// its port opened, the detector identified again and, for a supported type, the record prepared
// as the manual search prepares it. A failed open or probe shows text line 64 or 65 in
// lbAutoSearch2 and closes the port; the caller connects all the same. Input is processed while
// it waits; false when Back or a closed window gave it up meanwhile: then the caller does not
// connect. Throws (before anything is opened) when no entry is selected. Used by Next and by the
// wizard's entry.
bool TakeOverSelectedEntry(TfrmMain& form);

// The presets of a detector record that a successful probe hands to the connect.
void PrepareRecordForConnect(core::KELDSENSOR& s);

// The found list's text: "COM", the number, a space, the model name, a space, text line 69,
// "- " and the address.
std::string FoundEntryText(const core::TextTable& texts, int comNumber, int deviceType,
                           int address);

// Decimal text to int the way the inputs are read: leading blanks and a sign allowed, nothing
// after the digits. Anything else throws EFrameworkError ("'x' is not a valid integer value").
int StrToInt(const std::string& text);
// The number a text holds as StrToInt reads it, or none where StrToInt would throw.
std::optional<int> WholeNumber(const std::string& text);

// Why a port could not be opened and what the user can do, one line from the language file:
// no permission (naming the group to join), in use (by which program, when we can see it), not
// present, not a serial port, or the system's reason. port is the port object after its failed
// Open, comNumber the number that was tried.
std::string PortFailureText(const core::TextTable& texts, const buslink::KELDWin32BasePort& port,
                            int comNumber);

} // namespace ui
