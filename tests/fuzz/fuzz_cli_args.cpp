// libFuzzer target: the companion's argument parser on arbitrary argument lists (the input split
// at zero bytes), checked against the rules a parsed command line must keep.
#include "FuzzCheck.h"

#include "cli/Options.h"
#include "link/NetPort.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool Known(const std::string& command) {
    const auto& commands = cli::Commands();
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size && arguments.size() < 64; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    const cli::ParseResult r = cli::ParseArguments(arguments);
    // The parser keeps no state between calls: the same list gives the same answer.
    const cli::ParseResult again = cli::ParseArguments(arguments);
    Check(r.action == again.action && r.error == again.error &&
          r.options.command == again.options.command);

    using Action = cli::ParseResult::Action;
    switch (r.action) {
    case Action::Error:
        Check(!r.error.empty() && r.error.find('\n') == std::string::npos);
        break;
    case Action::Help:
        Check(r.helpTopic.empty() || !cli::CommandHelp(r.helpTopic).empty());
        break;
    case Action::Version:
        break;
    case Action::Run: {
        const cli::Options& o = r.options;
        Check(Known(o.command) && o.command != "help");
        Check(!o.address || (*o.address >= 0 && *o.address <= 31));
        Check(!o.allPorts || (o.command == "scan" && o.port == "all"));
        Check(!o.allAddresses || o.command == "watch");
        if (o.port && (*o.port)[0] != '/' && !o.allPorts) {
            if (buslink::IsNetworkAddress(*o.port)) {
                std::string host;
                std::string service;
                Check(buslink::ParseNetworkAddress(*o.port, host, service));
            } else {
                const long number = std::strtol(o.port->c_str(), nullptr, 10);
                Check(number >= 1 && number <= 100 && std::to_string(number) == *o.port);
            }
        }
        // Reading the journal needs no port; every other command but ports and a dry run does.
        Check(o.command == "ports" || o.command == "journal" || o.port ||
              (o.command == "restore" && o.dryRun));
        Check(o.baudCode == 7 || (o.baudCode >= 0 && o.baudCode <= 4));
        Check(o.timeoutMs >= 1 && o.timeoutMs <= 60000);
        Check(!o.count || o.command == "state" || o.command == "levels" || o.command == "watch");
        for (int rate : o.scanRates)
            Check(cli::BaudCodeOfRate(rate) >= 0);
        Check(o.scanRates.empty() || o.command == "scan");
        Check(!o.speedRate || cli::BaudCodeOfRate(*o.speedRate) <= 4);
        Check((o.command == "backup" || o.command == "restore") == o.file.has_value());
        break;
    }
    }
    return 0;
}
