// vemra-cli: the command-line companion for installers and scripts on machines without a desktop.
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/StopSignals.h"

#include <cstdio>
#include <string>
#include <vector>

#ifndef VEMRA_VERSION
// Used when the build does not define a version of its own.
#define VEMRA_VERSION "0.0"
#endif

int main(int argc, char** argv) {
    using namespace cli;
    // From here on a stop signal goes through OnStopSignal, which still ends the program at once
    // until a command calls SetLeaveOnStop(true).
    InstallStopSignals();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParseResult parsed = ParseArguments(arguments);
    const bool json = parsed.options.json;
    const Output out(json);

    // Version, Help and Error return from inside the switch. Only Run gets past it, so the command
    // dispatch below works on options that parsed without an error.
    switch (parsed.action) {
    case ParseResult::Action::Version:
        std::printf("vemra-cli %s\n", VEMRA_VERSION);
        return kOk;
    case ParseResult::Action::Help: {
        const std::string text =
            parsed.helpTopic.empty() ? UsageText() : CommandHelp(parsed.helpTopic);
        std::fputs(text.c_str(), stdout);
        return kOk;
    }
    case ParseResult::Action::Error:
        return out.Error(kUsage, "usage", parsed.error);
    case ParseResult::Action::Run:
        break;
    }

    const Options& options = parsed.options;
    core::TextTable texts;
    LoadModelNames(texts);
    // ports and journal are handled before the Session is built, since they work without one.
    if (options.command == "ports") return CommandPorts(out);
    if (options.command == "journal") return CommandJournal(options, out);
    Session session(options, out, texts);
    if (options.command == "scan") return CommandScan(session);
    if (options.command == "identify") return CommandIdentify(session);
    if (options.command == "state" || options.command == "levels") return CommandRepeated(session);
    if (options.command == "config") return CommandConfig(session);
    if (options.command == "watch") return CommandWatch(session);
    if (options.command == "set-speed") return CommandSetSpeed(session);
    if (options.command == "backup") return CommandBackup(session);
    if (options.command == "verify") return CommandVerify(session);
#ifdef VEMRA_CLI_REPORT
    if (options.command == "report") return CommandReport(session);
#else
    // The word is caught in this build too; without the branch it would fall through to
    // CommandRestore below.
    if (options.command == "report")
        return out.Error(kUsage, "usage", "this vemra-cli was built without the PDF report");
#endif
    // Restore is what remains when no name above matched. A new command needs its own test before
    // this line, or it would run as a restore, the opposite of a harmless default.
    return CommandRestore(session);
}
