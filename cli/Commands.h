// The companion's commands, each run in a session whose port is not yet open.
#pragma once

#include "cli/Session.h"
#include "core/Language.h"
#include "search/BusSearch.h"
#include "search/Probe.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cli {

// Model names come from the English language file of the first runtime folder that has one: the
// current directory, the program's folder, the build tree's runtime folder, the installed one.
void LoadModelNames(core::TextTable& texts);
std::string ModelText(const core::TextTable& texts, int type);
// A found device as JSON: address, type, model, supported.
cli::Json DeviceJson(const core::TextTable& texts, int address, int type);

int CommandPorts(const Output& out);
int CommandScan(Session& s);
int CommandIdentify(Session& s);
int CommandRepeated(Session& s); // state and levels, with --count and the link-loss rule
int CommandConfig(Session& s);
int CommandWatch(Session& s); // the bus scheduler over the given or the scanned detectors
int CommandSetSpeed(Session& s);
int CommandBackup(Session& s);
int CommandRestore(Session& s);
// Reads the journal; needs no port.
int CommandJournal(const Options& options, const Output& out);
// The journal file of --journal: the one named, else the one the tool uses when started here.
std::filesystem::path JournalPath(const Options& options);
int CommandVerify(Session& s);
// The report needs Qt's PDF writer and lives in a library of its own (cli/ReportCommand.cpp).
int CommandReport(Session& s);

// Identifies addresses 0..31 of the session's port at each bit rate in turn, with the session's
// trace and, when standard error is a terminal, a progress line there. answered runs for each
// device when it answers. A rate at which the port does not open ends the scan (its outcome in
// the result says why); the port is closed afterwards.
search::ScanResult ScanAtRates(Session& s, const std::vector<int>& rates,
                               const std::function<void(const search::Found&)>& answered,
                               search::DuplicateCheck* check = nullptr);

// scan --port all: every serial port at once, the results in port order.
int CommandScanAllPorts(Session& s);
// "COM6   4  probably two detectors on this number: ..." with the remedy.
std::string DuplicateText(const std::string& port, int address);
// The check's cost on standard error (text mode), and as JSON: suspects, reads, milliseconds.
void DuplicateNote(const Session& s, const search::DuplicateCheck& check);
cli::Json DuplicateJson(const std::vector<int>& suspects, const search::DuplicateCheck& check);

// Whether standard error is a terminal a progress line may be drawn on.
bool ProgressWanted(const Session& s);

// Pause between exchanges the way the tool's connect makes them.
void PauseMs(int ms);

// One exchange with the connect's retry rule: a failure is repeated once after 10 ms.
int WithRetry(const std::function<int()>& exchange);

} // namespace cli
