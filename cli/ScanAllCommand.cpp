// vemra-cli scan --port all, and the duplicate check's lines that every scan prints.
#include "cli/Commands.h"
#include "link/PortMap.h"

#include <cstdio>

namespace cli {

using namespace buslink;

// The address is padded to two places to line up with the device lines: COM6 and 7 give "COM6   7
// " before the advice. A head longer than 47 characters is cut, not overrun.
std::string DuplicateText(const std::string& port, int address) {
    char head[48];
    std::snprintf(head, sizeof head, "%s  %2d  ", port.c_str(), address);
    return std::string(head) +
           "probably two detectors on this number: give one of them another number, with the "
           "others unplugged one at a time";
}

void DuplicateNote(const Session& s, const search::DuplicateCheck& check) {
    if (!check.Enabled()) return;
    s.out.Message("duplicate check: " + std::to_string(check.ExtraReads()) +
                  " extra level reads, " + std::to_string(check.ExtraTime().count()) +
                  " ms (--no-duplicate-check skips them)");
}

// The list is present even when there are no suspects, as an empty array, so a script can read it
// without testing for the key.
cli::Json DuplicateJson(const std::vector<int>& suspects, const search::DuplicateCheck& check) {
    cli::Json o = cli::Json::object();
    cli::Json list = cli::Json::array();
    for (int a : suspects)
        list.push_back(a);
    o["suspects"] = list;
    // The time goes only to the note: a script's output stays the same from run to run.
    o["reads"] = check.ExtraReads();
    return o;
}

// Only the options, texts and output of the session are used here. Its own port is never opened;
// the search gets separate settings for each port.
int CommandScanAllPorts(Session& s) {
    std::vector<std::string> names;
    ReadSerialPorts(names);
    std::vector<PortSettings> ports;
    for (const std::string& name : names) {
        // The first three characters are dropped and the rest is read as the number, so "COM12"
        // gives 12. A name with no number after them would make std::stoi throw.
        PortSettings settings = search::SearchPortSettings(std::stoi(name.substr(3)));
        settings.timeoutMs = s.options.timeoutMs;
        ports.push_back(settings);
    }
    std::vector<int> rates = s.options.scanRates;
    // Without a list of rates the single bit-rate option is scanned, so rates has at least one
    // entry from here on.
    if (rates.empty()) rates = {BaudRateOfCode(s.options.baudCode)};
    search::ScanPlan plan;
    // The codes a new plan starts with are dropped first, or they would be scanned in addition to
    // the chosen ones.
    plan.baudCodes.clear();
    for (int rate : rates)
        plan.baudCodes.push_back(BaudCodeOfRate(rate));
    plan.order = search::RateOrder::EachRateInTurn;

    search::ParallelSearch searching(ports, plan, s.options.duplicateCheck);
    searching.Start();
    // Results are read only after Join, so nothing is printed while the search still runs and the
    // lines of different ports cannot mix.
    searching.Join();

    int found = 0;
    int supported = 0;
    int unopened = 0;
    int extraReads = 0;
    // A sum over the ports, not elapsed time: two ports with 200 ms each count as 400 ms even when
    // they were searched side by side.
    long extraMs = 0;
    cli::Json portList = cli::Json::array();
    for (const search::PortSearchResult& r : searching.Results()) {
        const std::string label = "COM" + std::to_string(r.settings.number);
        cli::Json port = cli::Json::object();
        port["port"] = label;
        port["opened"] = r.scan.Opened();
        // A port that does not open is no error for the whole scan. It stays in the JSON list with
        // its reason and without a "devices" key, and the other ports are still reported.
        if (!r.scan.Opened()) {
            ++unopened;
            port["reason"] = OpenFailureText(r.openFailure);
            s.out.Message(label + ": cannot be opened: " + OpenFailureText(r.openFailure));
            portList.push_back(port);
            continue;
        }
        cli::Json devices = cli::Json::array();
        for (const search::Found& d : r.scan.found) {
            ++found;
            supported += d.supported ? 1 : 0;
            char head[64];
            std::snprintf(head, sizeof head, "%s  %2d  type %3d  ", label.c_str(), d.address,
                          d.typeCode);
            std::string line = head + ModelText(s.texts, d.typeCode);
            // The rate is added to the line only when several were scanned and it tells devices
            // apart; the JSON entry below has it in both cases.
            if (rates.size() > 1) line += "  at " + std::to_string(d.BitRate()) + " bit/s";
            if (!d.supported) line += "  (not a supported detector)";
            s.out.Text(line);
            cli::Json entry = DeviceJson(s.texts, d.address, d.typeCode);
            entry["rate"] = d.BitRate();
            devices.push_back(entry);
        }
        for (int a : r.suspects)
            s.out.Text(DuplicateText(label, a));
        port["devices"] = devices;
        // The key is there only when the check was asked for, so its absence differs from a check
        // that found no suspects. It has the same two fields as DuplicateJson.
        if (s.options.duplicateCheck) {
            cli::Json check = cli::Json::object();
            cli::Json list = cli::Json::array();
            for (int a : r.suspects)
                list.push_back(a);
            check["suspects"] = list;
            check["reads"] = r.extraReads;
            port["duplicateCheck"] = check;
        }
        extraReads += r.extraReads;
        extraMs += static_cast<long>(r.extraTime.count());
        portList.push_back(port);
    }
    const int portCount = static_cast<int>(ports.size());
    // With four ports of which one did not open this reads "3 of 4 ports"; the plural follows the
    // total, not the opened ones.
    s.out.Text(std::to_string(found) + (found == 1 ? " device" : " devices") + " found on " +
               std::to_string(portCount - unopened) + " of " + std::to_string(portCount) +
               (portCount == 1 ? " port" : " ports") + ", " + std::to_string(supported) +
               (supported == 1 ? " supported detector" : " supported detectors"));
    if (s.options.duplicateCheck)
        s.out.Message("duplicate check: " + std::to_string(extraReads) + " extra level reads, " +
                      std::to_string(extraMs) + " ms in all ports together " +
                      "(--no-duplicate-check skips them)");
    cli::Json result = cli::Json::object();
    result["command"] = "scan";
    result["port"] = "all";
    result["ports"] = portList;
    result["found"] = found;
    result["supported"] = supported;
    // Unsupported devices count as found, so one of them alone still ends in kOk. With none at all
    // the result goes along as extra fields, and JSON output keeps the ports and the reasons they
    // did not open.
    if (found == 0) return s.out.Error(kNoReply, "no-reply", "no device answered", result);
    s.out.Object(result);
    return kOk;
}

} // namespace cli
