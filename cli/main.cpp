// vemra-cli: the command-line companion for installers and scripts on machines without a desktop.
#include "core/Language.h"
#include "framework/TextFile.h"
#include "link/Dev.h"
#include "link/Frame.h"
#include "link/PortMap.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum ExitCode { kOk = 0, kNoReply = 1, kUsage = 2, kPortUnavailable = 3 };

const char* const kUsageText =
    "usage: vemra-cli COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  ports                       list the serial ports: COM number, device, stable by-id name\n"
    "  scan     --port P           identify every bus address 0..31 of a port\n"
    "  identify --port P --address A   device type code and model name of one address\n"
    "  state    --port P --address A   detector state: normal, alarm or third state\n"
    "  levels   --port P --address A   live level and alarm flag of the twelve zones\n"
    "  config   --port P --address A   mode byte, thresholds, enable flags, sensitivities\n"
    "\n"
    "options:\n"
    "  --port P      COM number 1..100 or a device path such as /dev/ttyUSB0\n"
    "  --address A   logic number 0..31\n"
    "  --baud B      bit rate: 1200 (default), 2400, 4800, 9600, 19200 or 115200\n"
    "  --count N     state and levels: read N times one after the other, 0 for ever\n"
    "\n"
    "'config' makes the same exchanges as the tool's connect. Like the connect, it writes the\n"
    "mode byte 0x80 and the thresholds 90, which takes a detector out of settings mode.\n"
    "All other commands only read.\n"
    "\n"
    "exit codes: 0 success, 1 no valid reply, 2 bad usage, 3 port cannot be opened\n";

struct Options {
    std::string command;
    std::optional<std::string> port;
    std::optional<int> address;
    int baudCode = 0;
    std::optional<int> count;
};

[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "vemra-cli: %s\n", message.c_str());
    std::fprintf(stderr, "Try 'vemra-cli --help'.\n");
    std::exit(kUsage);
}

// Whole-string decimal conversion; anything else is a usage error.
std::optional<long> parseNumber(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::strtol(text.c_str(), nullptr, 10);
}

int baudCodeOf(const std::string& text) {
    static const struct {
        long rate;
        int code;
    } rates[] = {{1200, 0}, {2400, 1}, {4800, 2}, {9600, 3}, {19200, 4}, {115200, 7}};
    if (auto value = parseNumber(text))
        for (const auto& r : rates)
            if (r.rate == *value) return r.code;
    usageError("--baud must be one of 1200, 2400, 4800, 9600, 19200, 115200 (got '" + text + "')");
}

Options parseArguments(int argc, char** argv) {
    Options options;
    if (argc < 2) usageError("no command given");
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsageText, stdout);
            std::exit(kOk);
        }
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--port") {
            options.port = value();
        } else if (arg == "--address") {
            std::string text = value();
            auto number = parseNumber(text);
            if (!number || *number > 31) usageError("--address must be 0..31 (got '" + text + "')");
            options.address = static_cast<int>(*number);
        } else if (arg == "--count") {
            std::string text = value();
            auto number = parseNumber(text);
            if (!number) usageError("--count must be a whole number (got '" + text + "')");
            options.count = static_cast<int>(*number);
        } else if (arg == "--baud") {
            options.baudCode = baudCodeOf(value());
        } else if (arg.rfind("--", 0) == 0) {
            usageError("unknown option " + arg);
        } else if (options.command.empty()) {
            options.command = arg;
        } else {
            usageError("unexpected argument '" + arg + "'");
        }
    }
    static const char* const commands[] = {"ports", "scan",   "identify",
                                           "state", "levels", "config"};
    bool known = false;
    for (const char* c : commands)
        known = known || options.command == c;
    if (!known) usageError("unknown command '" + options.command + "'");
    bool needsPort = options.command != "ports";
    bool needsAddress = needsPort && options.command != "scan";
    if (needsPort && !options.port) usageError(options.command + " needs --port");
    if (needsAddress && !options.address) usageError(options.command + " needs --address");
    if (!needsAddress && options.address) usageError(options.command + " takes no --address");
    if (!needsPort && options.port) usageError(options.command + " takes no --port");
    if (options.count && options.command != "state" && options.command != "levels")
        usageError(options.command + " takes no --count");
    return options;
}

bool loadLanguageFile(const std::string& path) {
    TStringList lines;
    if (!lines.LoadFromFile(path)) return false;
    for (size_t i = 0; i < langText.size(); ++i)
        langText[i] = i < lines.Lines().size() ? lines.Lines()[i] : std::string();
    return true;
}

// Model names come from the English language file: the current directory's Lang/, else the
// runtime folder beside the build's program folders.
void loadModelNames(const char* argv0) {
    if (loadLanguageFile("Lang/eng.txt")) return;
    std::string self = argv0;
    char resolved[4096];
    ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n > 0) {
        resolved[n] = '\0';
        self = resolved;
    }
    std::string dir = self.substr(0, self.find_last_of('/') + 1);
    for (const char* relative : {"../runtime/Lang/eng.txt", "../share/vemra/Lang/eng.txt"})
        if (loadLanguageFile(dir + relative)) return;
}

std::string modelText(int type) {
    std::string name = modelName(type);
    size_t start = name.find_first_not_of(' ');
    return start == std::string::npos ? std::string("(no name)") : name.substr(start);
}

class Session {
public:
    explicit Session(const Options& options) : device(0, &port) {
        std::string portText = *options.port;
        if (!portText.empty() && portText[0] == '/') {
            devicePath = portText;
            settings.name = devicePath.c_str();
        } else {
            auto number = parseNumber(portText);
            if (!number || *number < 1 || *number > 100)
                usageError("--port must be a COM number 1..100 or a device path (got '" + portText +
                           "')");
            SetPortName(static_cast<int>(*number), settings);
            settings.number = static_cast<int>(*number);
        }
        settings.baudCode = options.baudCode;
        settings.parityCode = 0;
        settings.stopBitsCode = 0;
        settings.timeoutMs = 600;
        if (port.Open(settings) != 0) {
            std::fprintf(stderr,
                         "vemra-cli: port %s cannot be opened (missing, busy, or no "
                         "permission: see the README's troubleshooting)\n",
                         portText.c_str());
            std::exit(kPortUnavailable);
        }
    }
    ~Session() { port.Close(); }

    KELDComPort port;
    KELDMBDevice device;

private:
    PortSettings settings;
    std::string devicePath;
};

int noReply(int address) {
    std::fprintf(stderr, "vemra-cli: no valid reply from logic number %d\n", address);
    return kNoReply;
}

int commandPorts() {
    auto ports = ListPorts();
    if (ports.empty()) {
        std::puts("no serial ports");
        return kOk;
    }
    for (const auto& p : ports)
        std::printf("COM%-3d %s%s%s\n", p.number, p.device.c_str(), p.byId.empty() ? "" : "  ",
                    p.byId.c_str());
    return kOk;
}

int commandScan(Session& s) {
    int found = 0;
    uint8_t buffer[8];
    for (int a = 0; a < 32; ++a) {
        if (s.device.Identify(static_cast<uint16_t>(a), buffer) != 0) continue;
        int type = buffer[ReplyByte(3)];
        std::printf("%2d  type %3d  %s%s\n", a, type, modelText(type).c_str(),
                    IsSupportedDeviceType(type) ? "" : "  (not a supported detector)");
        ++found;
    }
    if (found == 0) {
        std::fprintf(stderr, "vemra-cli: no device answered\n");
        return kNoReply;
    }
    return kOk;
}

int commandIdentify(Session& s, int a) {
    uint8_t buffer[8];
    if (s.device.Identify(static_cast<uint16_t>(a), buffer) != 0) return noReply(a);
    int type = buffer[ReplyByte(3)];
    std::printf("type %d  %s%s\n", type, modelText(type).c_str(),
                IsSupportedDeviceType(type) ? "" : "  (not a supported detector)");
    return kOk;
}

int commandState(Session& s, int a) {
    uint8_t buffer[8];
    if (s.device.ReadState(static_cast<uint16_t>(a), buffer) != 0) return noReply(a);
    const char* text = "unknown";
    switch (buffer[0]) {
    case kLetterStateShort:
        text = "normal";
        break;
    case kLetterStateThird:
        text = "third state";
        break;
    case kLetterStateLong:
        text = buffer[1] == 0 ? "normal" : buffer[1] == 4 ? "alarm" : "not interpreted";
        break;
    }
    if (buffer[0] == kLetterStateLong)
        std::printf("%s (E reply, byte 2 = %d)\n", text, buffer[1]);
    else
        std::printf("%s (%c reply)\n", text, buffer[0]);
    return kOk;
}

int commandLevels(Session& s, int a) {
    for (int g = 0; g < 3; ++g) {
        uint8_t buffer[8];
        if (s.device.ReadLevels(static_cast<uint16_t>(a), GroupSubCommand(kSubLevels, g), buffer) !=
            0)
            return noReply(a);
        for (int k = 0; k < 4; ++k)
            std::printf("zone %2d  level %3d%s\n", 4 * g + k + 1, buffer[2 * k],
                        buffer[2 * k + 1] ? "  ALARM" : "");
    }
    return kOk;
}

// One exchange with the connect's retry rule: a failure is repeated once after 10 ms.
template <typename Exchange> int withRetry(bool retry, Exchange exchange) {
    int result = exchange();
    if (result != 0 && retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        result = exchange();
    }
    return result;
}

int commandConfig(Session& s, int a) {
    auto addr = static_cast<uint16_t>(a);
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
    bool anyReply = false;
    uint8_t buffer[8];

    if (withRetry(true, [&] {
            return s.device.WriteValues(addr, kSubMode, 0, kModeBit7, 0, 0, buffer);
        }) == 0) {
        anyReply = true;
        int mode = buffer[ReplyByte(4)];
        std::printf("mode byte 0x%02X: bit 7 %d, bit 6 %d, settings mode %d\n", mode,
                    (mode & kModeBit7) ? 1 : 0, (mode & kModeBit6) ? 1 : 0,
                    (mode & kModeSettings) ? 1 : 0);
    } else {
        std::puts("mode byte: no reply");
    }

    int thresholds[12];
    bool thresholdsKnown[3] = {};
    for (int g = 0; g < 3; ++g) {
        if (g > 0) pause();
        auto sub = GroupSubCommand(kSubThresholds, g);
        if (withRetry(true, [&] {
                return s.device.WriteValues(addr, sub, 90, 90, 90, 90, buffer);
            }) == 0) {
            anyReply = thresholdsKnown[g] = true;
            for (int k = 0; k < 4; ++k)
                thresholds[4 * g + k] = buffer[ReplyByte(3 + k)] & 0x7F;
        }
    }

    int enabled[12];
    bool enablesKnown = false;
    if (s.device.ReadValues(addr, kSubEnableMask, 0, buffer) == 0) { // one attempt only
        anyReply = enablesKnown = true;
        const ZoneFlags flags = UnpackEnableMasks(buffer[ReplyByte(5)], buffer[ReplyByte(6)]);
        for (int z = 0; z < 12; ++z)
            enabled[z] = flags[z];
    }

    int sensitivity[12];
    bool sensKnown[3] = {};
    for (int g = 0; g < 3; ++g) {
        pause();
        auto sub = GroupSubCommand(kSubSensitivities, g);
        if (withRetry(true, [&] { return s.device.ReadValues(addr, sub, 0, buffer); }) == 0) {
            anyReply = sensKnown[g] = true;
            for (int k = 0; k < 4; ++k)
                sensitivity[4 * g + k] = buffer[ReplyByte(3 + k)] & 0x7F;
        }
    }

    std::puts("zone  threshold  enabled  sensitivity");
    for (int z = 0; z < 12; ++z) {
        char t[8] = "??", e[8] = "??", sv[16] = "??";
        if (thresholdsKnown[z / 4]) std::snprintf(t, sizeof t, "%d", thresholds[z]);
        if (enablesKnown) std::snprintf(e, sizeof e, "%s", enabled[z] ? "yes" : "no");
        if (sensKnown[z / 4])
            std::snprintf(sv, sizeof sv, "%d (%d%%)", sensitivity[z], sensitivity[z] * 100 / 127);
        std::printf("%4d  %9s  %7s  %s\n", z + 1, t, e, sv);
    }
    return anyReply ? kOk : noReply(a);
}

} // namespace

int main(int argc, char** argv) {
    Options options = parseArguments(argc, argv);
    loadModelNames(argv[0]);
    if (options.command == "ports") return commandPorts();
    Session session(options);
    if (options.command == "scan") return commandScan(session);
    int a = *options.address;
    if (options.command == "identify") return commandIdentify(session, a);
    if (options.command == "state" || options.command == "levels") {
        auto once = options.command == "state" ? commandState : commandLevels;
        int rounds = options.count.value_or(1);
        int result = kOk;
        for (int i = 0; rounds == 0 || i < rounds; ++i) {
            if (i > 0) std::puts("");
            result = once(session, a);
            std::fflush(stdout);
        }
        return result;
    }
    return commandConfig(session, a);
}
