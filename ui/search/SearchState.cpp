// State shared by the two searches, the found list's entries and the conversion of input texts.
#include "ui/search/SearchState.h"

#include "core/Language.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "framework/Graphics.h"
#include "link/Dev.h"
#include "link/PortHolder.h"
#include "link/PortMap.h"
#include "ui/shell/Mainunit.h"

#include <cstdlib>
#include <cstring>

#include <cctype>
#include <climits>

namespace ui {

using buslink::BaudRateOfCode;
using buslink::DeviceAccessGroup;
using buslink::FindPortHolder;
using buslink::KELDWin32BasePort;
using buslink::OpenFailure;
using buslink::OpenFailureText;
using buslink::PortHolder;
using buslink::ResolvePortDevice;
using core::FillIn;

namespace {

// The text line between the model name and the address. WidenFoundList measures with the same line
// by its number, so both have to change together.
constexpr int kEntryAddressLine = 69;

// The port-failure lines, with the English texts that language files older than them show.
struct FailureLine {
    int line;
    const char* builtIn;
};
// %1 is the port as PortFailureText names it, in this and the following lines; the meaning of %2
// and %3 differs from line to line.
constexpr FailureLine kNoPermissionGroup{
    120, "No permission for %1: add your user to the %2 group and log in again."};
constexpr FailureLine kNoPermission{
    121, "No permission for %1: ask your administrator for access to this port."};
constexpr FailureLine kInUseBy{
    122, "%1 is in use by %2 (process %3): close that program and try again."};
constexpr FailureLine kInUse{123, "%1 is in use by another program: close it and try again."};
constexpr FailureLine kNotPresent{
    124, "%1 is not present: plug the adapter in, or choose another port."};
constexpr FailureLine kNotSerial{125, "%1 is not a serial port: choose another port."};
constexpr FailureLine kOther{126, "%1 cannot be opened: %2."};
constexpr FailureLine kHostNotFound{205,
                                    "%1: the host is not known: check the name in the address."};
constexpr FailureLine kRefused{
    206, "%1 refused the connection: is the serial server running there, on that port?"};
constexpr FailureLine kNotRfc2217{
    207, "%1 is not an RFC 2217 serial server: turn RFC 2217 (telnet) on for that port of the "
         "server."};
constexpr FailureLine kNoAnswer{
    208, "%1 does not answer: check the address, the network and the VPN or tunnel."};

// The arguments go in the order of the placeholders, the first for %1, so a caller must pass as
// many as the text of its line uses.
std::string Say(const core::TextTable& texts, const FailureLine& l,
                const std::vector<std::string>& args) {
    return FillIn(texts.LangLineOr(l.line, l.builtIn), args);
}

} // namespace

FoundEntry SelectedFoundEntry(TfrmMain& form) {
    const int index = form.autoSearchScreen.lbAutoSpisok->ItemIndex();
    const std::vector<FoundEntry>& entries = form.autoSearch.foundEntries;
    // A negative index means no selection. The second test guards the vector access should the
    // list box hold more items than foundEntries.
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
        throw EFrameworkError("No detector is selected in the list.");
    return entries[index];
}

std::string FoundEntryText(const core::TextTable& texts, int comNumber, int deviceType,
                           int address) {
    return "COM" + std::to_string(comNumber) + " " + texts.modelName(deviceType) + " " +
           texts.LangLine(kEntryAddressLine) + "- " + std::to_string(address);
}

std::string PortFailureText(const core::TextTable& texts, const KELDWin32BasePort& port,
                            int comNumber) {
    std::string device;
    // A name that starts with a slash is already a device path; another name is looked up through
    // the port map. Without a name the device stays empty and the message shows the COM number
    // alone.
    if (port.Name() != nullptr)
        device = port.Name()[0] == '/' ? port.Name() : ResolvePortDevice(port.Name());
    // The device itself, not the map's link to it: that is the name a user meets elsewhere.
    if (char* real = device.empty() ? nullptr : ::realpath(device.c_str(), nullptr)) {
        device = real;
        std::free(real);
    }
    // Gives, for example, "COM3 (/dev/ttyUSB0)".
    std::string where = "COM" + std::to_string(comNumber);
    if (!device.empty()) where += " (" + device + ")";
    switch (port.LastOpenFailure()) {
    case OpenFailure::NoPermission: {
        const std::string group = DeviceAccessGroup(device);
        // An empty group means there is none to name, so the text sends the user to the
        // administrator instead.
        return group.empty() ? Say(texts, kNoPermission, {where})
                             : Say(texts, kNoPermissionGroup, {where, group});
    }
    case OpenFailure::InUse: {
        const PortHolder holder = FindPortHolder(device);
        // Process number 0 stands for a holder that could not be determined; the message then
        // names no program.
        if (holder.pid == 0) return Say(texts, kInUse, {where});
        return Say(
            texts, kInUseBy,
            {where, holder.program.empty() ? "?" : holder.program, std::to_string(holder.pid)});
    }
    case OpenFailure::NotPresent:
        return Say(texts, kNotPresent, {where});
    case OpenFailure::NotSerialPort:
        return Say(texts, kNotSerial, {where});
    case OpenFailure::HostNotFound:
        return Say(texts, kHostNotFound, {where});
    case OpenFailure::Refused:
        return Say(texts, kRefused, {where});
    case OpenFailure::NotRfc2217:
        return Say(texts, kNotRfc2217, {where});
    case OpenFailure::NoAnswer:
        return Say(texts, kNoAnswer, {where});
    case OpenFailure::None:
    case OpenFailure::Other:
        break;
    }
    // The port's own error number is used, not errno, which the realpath call above may have
    // changed. Without a number the text of the failure kind is shown.
    return Say(texts, kOther,
               {where, port.LastOpenErrno() != 0 ? std::strerror(port.LastOpenErrno())
                                                 : OpenFailureText(port.LastOpenFailure())});
}

int StrToInt(const std::string& text) {
    auto invalid = [&text] {
        return EFrameworkError("'" + text + "' is not a valid integer value");
    };
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    // The sign is read and skipped in one step; a plus leaves negative false.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Catches an empty text, one of blanks only and a lone sign.
    if (i == text.size()) throw invalid();
    long long value = 0;
    for (; i < text.size(); ++i) {
        // The cast is needed because isdigit is undefined for negative char values, which bytes
        // beyond ASCII can have. Trailing blanks also end here, so "12 " throws.
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) throw invalid();
        value = value * 10 + (text[i] - '0');
        // Stops long digit strings before the long long can overflow. One more than INT_MAX is let
        // through because it is the magnitude of INT_MIN: "-2147483648" is accepted, while
        // "2147483648" fails the range check after the sign is applied.
        if (value > static_cast<long long>(INT_MAX) + 1) throw invalid();
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) throw invalid();
    return static_cast<int>(value);
}

// For callers to whom a text that is no number is an ordinary case; zero stays distinct from no
// number.
std::optional<int> WholeNumber(const std::string& text) {
    try {
        return StrToInt(text);
    } catch (const EFrameworkError&) {
        return std::nullopt;
    }
}

} // namespace ui
