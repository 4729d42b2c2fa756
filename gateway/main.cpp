// vemra-gateway: reads its settings file, then runs the site gateway until SIGTERM or SIGINT.
#include "gateway/Config.h"
#include "gateway/Daemon.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Parses the command line, reads the settings file and hands the result to RunDaemon, whose answer
// becomes the exit code. Bad arguments and a bad settings file both end with code 2 before the
// daemon starts; code 1 is left for a daemon that returns false.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void Usage(std::FILE* out) {
    std::fputs("usage: vemra-gateway [--config FILE] [--check]\n"
               "  --config FILE  the settings file (default /etc/vemra/gateway.ini)\n"
               "  --check        check the settings file, say what is wrong, and exit\n"
               "  --help, --version\n"
               "The broker password is read only from the settings file, which must not be\n"
               "readable by other users.\n",
               out);
}

} // namespace

int main(int argc, char** argv) {
    std::string path = gateway::kDefaultConfigPath;
    bool check = false;
    // Arguments are handled in order: a later --config replaces an earlier one, and --help or
    // --version ends the program at once, even if a wrong argument follows.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--check") {
            check = true;
        } else if (arg == "--config" && i + 1 < argc) {
            // The test of i + 1 keeps argv in range; a trailing --config without a file falls
            // through to the unknown argument branch.
            path = argv[++i];
        } else if (arg.rfind("--config=", 0) == 0) {
            // Skips the 9 characters of "--config=".
            path = arg.substr(9);
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return kExitOk;
        } else if (arg == "--version") {
            std::printf("vemra-gateway %s\n", VEMRA_VERSION);
            return kExitOk;
        } else {
            // The argument is not echoed: it might be a password given where none belongs.
            std::fprintf(stderr, "vemra-gateway: unknown argument %d\n", i);
            Usage(stderr);
            return kExitUsage;
        }
    }

    gateway::Problems problems;
    const gateway::Config config = gateway::ReadConfig(path, problems);
    // Whatever ReadConfig collected is printed before the exit, so one run shows the whole list.
    for (const std::string& p : problems)
        std::fprintf(stderr, "vemra-gateway: %s\n", p.c_str());
    if (!problems.empty()) return kExitUsage;
    if (check) {
        std::printf("%s: ready for site %s, %zu port(s), broker %s:%d\n", path.c_str(),
                    config.siteId.c_str(), config.ports.size(), config.brokerHost.c_str(),
                    config.brokerPort);
        return kExitOk;
    }
    return gateway::RunDaemon(config) ? kExitOk : kExitFailed;
}
