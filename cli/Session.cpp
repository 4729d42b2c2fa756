// The companion's output forms, its bus trace and the port session every command runs in.
#include "cli/Session.h"

#include "cli/Describe.h"
#include "link/NetPort.h"
#include "link/PortMap.h"

#include <cstdio>
#include <cstring>

using namespace buslink;

namespace cli {

namespace {
// Set during static initialisation and measured on the steady clock, so trace times do not jump
// when the system time is changed.
const auto kStart = std::chrono::steady_clock::now();

double MillisecondsBetween(std::chrono::steady_clock::time_point from,
                           std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}
} // namespace

double MillisecondsSinceStart() {
    return MillisecondsBetween(kStart, std::chrono::steady_clock::now());
}

void Output::Text(const std::string& line) const {
    if (json_) return;
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushed line by line, so results show up at once in a pipe and keep their order against the
    // messages on standard error.
    std::fflush(stdout);
}

void Output::Object(const cli::Json& object) const {
    if (!json_) return;
    const std::string text = JsonText(object);
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Output::Message(const std::string& line) const {
    if (json_) return;
    std::fprintf(stderr, "vemra-cli: %s\n", line.c_str());
}

// Returns the exit code unchanged, so a command can report and leave in one statement. In JSON
// mode the error goes to standard output, where a script reads the result.
int Output::Error(int exitCode, const std::string& kind, const std::string& message,
                  const cli::Json& extra) const {
    if (!json_) {
        std::fprintf(stderr, "vemra-cli: %s\n", message.c_str());
        if (exitCode == kUsage) std::fprintf(stderr, "Try 'vemra-cli --help'.\n");
        return exitCode;
    }
    cli::Json object = cli::Json::object();
    object["error"] = kind;
    object["message"] = message;
    object["exitCode"] = exitCode;
    // Extra fields go in last, so one named "error", "message" or "exitCode" would replace the
    // value set above. Callers have to keep clear of these names.
    for (const auto& [name, value] : extra.items())
        object[name] = value;
    std::fputs((JsonText(object) + "\n").c_str(), stdout);
    std::fflush(stdout);
    return exitCode;
}

// Both lines are printed from the record of a finished exchange. Their times come from the record,
// so the request line shows when it was sent, not when it was printed.
void Trace::OnExchange(const ExchangeRecord& r) {
    const double sent = MillisecondsBetween(kStart, r.sentAt);
    const double done = MillisecondsBetween(kStart, r.finishedAt);
    std::fprintf(stderr, "[%9.1f ms] %s -> %-23s  %s\n", sent, label_.c_str(),
                 Hex(r.request).c_str(), DescribeRequest(r.request).c_str());
    std::string verdict;
    if (r.failure == ExchangeFailure::None) {
        verdict = "valid: " + DescribeReply(r.request, r.reply);
    } else {
        verdict = std::string(ExchangeFailureText(r.failure)) + " (result " +
                  std::to_string(r.result) + ")";
    }
    const bool broadcast = !r.request.empty() && r.request[0] == 255;
    // Silence after a broadcast is normal, so it replaces the failure text. If bytes did arrive,
    // the verdict from above stays.
    if (broadcast && r.reply.empty()) verdict = "no reply expected from a broadcast";
    std::fprintf(stderr, "[%9.1f ms] %s <- %-23s  %s\n", done, label_.c_str(),
                 !r.reply.empty() ? Hex(r.reply).c_str() : "(nothing)", verdict.c_str());
}

void Trace::Note(const std::string& text) const {
    std::fprintf(stderr, "[%9.1f ms] %s    %s\n", MillisecondsSinceStart(), label_.c_str(),
                 text.c_str());
}

namespace {
// A bare number gets the prefix, "6" becoming "COM6"; a path beginning with "/" or a network
// address stays as given. No port gives an empty label.
std::string LabelOf(const std::optional<std::string>& port) {
    if (!port) return {};
    return (*port)[0] == '/' || buslink::IsNetworkAddress(*port) ? *port : "COM" + *port;
}
} // namespace

// The device is given the port's address and the trace a copy of the label, so port must stay
// declared before device, and label_ before trace_. Options, output and texts are held by
// reference and must outlive the session.
Session::Session(const Options& opts, const Output& output, const core::TextTable& modelNames)
    : device(0, &port), options(opts), out(output), texts(modelNames), label_(LabelOf(opts.port)),
      trace_(label_) {
    if (options.port && ((*options.port)[0] == '/' || buslink::IsNetworkAddress(*options.port))) {
        path_ = *options.port;
        // The name points into path_, so path_ is assigned first and must not change while the
        // settings are in use.
        settings_.name = path_.c_str();
    } else if (options.port && !options.allPorts) {
        const int number = std::stoi(*options.port);
        SetPortName(number, settings_);
        settings_.number = number;
    }
    settings_.parityCode = 0;
    settings_.stopBitsCode = 0;
    settings_.timeoutMs = options.timeoutMs;
    // The port keeps a pointer to trace_, a member of this session. No observer is set without the
    // trace option, so exchanges then print nothing.
    if (options.trace) port.SetObserver(&trace_);
}

Session::~Session() {
    // Runs while every member still exists, so the port is closed before trace_ is destroyed. This
    // also covers commands that return early on an error.
    port.Close();
}

// Closing first lets a command change the rate on an open session, as a scan over several rates
// does. The code is stored before the attempt, so BaudCode names the last rate tried, even after a
// failure.
bool Session::TryOpen(int baudCode) {
    port.Close();
    baudCode_ = baudCode;
    settings_.baudCode = baudCode;
    const bool opened = port.Open(settings_) == 0;
    TraceOpen(baudCode, opened);
    return opened;
}

// A refusal is explained by the port's last open failure, so this has to follow the attempt before
// the port is opened again.
void Session::TraceOpen(int baudCode, bool opened) const {
    if (!options.trace) return;
    trace_.Note(opened
                    ? "opened at " + std::to_string(BaudRateOfCode(baudCode)) + " bit/s"
                    : std::string("cannot be opened: ") + OpenFailureText(port.LastOpenFailure()));
}

void Session::TraceClose() const {
    if (options.trace) trace_.Note("closed");
}

int Session::Open(int baudCode) {
    return TryOpen(baudCode) ? kOk : PortError();
}

void Session::Close() {
    // The note is written only for an open port, so a second Close adds no line to the trace.
    if (port.IsOpen()) TraceClose();
    port.Close();
}

int Session::PortError() const {
    return PortError(port.LastOpenFailure(), port.LastOpenErrno());
}

int Session::PortError(OpenFailure failure, int error) const {
    std::string reason = OpenFailureText(failure);
    // The system's text is added only when the failure has no closer name and an error number
    // exists. It goes into the message; the JSON field "reason" keeps the plain text, which does
    // not vary with the system.
    if (failure == OpenFailure::Other && error != 0)
        reason += std::string(" (") + std::strerror(error) + ")";
    cli::Json extra = cli::Json::object();
    extra["port"] = label_;
    extra["reason"] = OpenFailureText(failure);
    return out.Error(kPortUnavailable, "port-unavailable",
                     "port " + label_ + " cannot be opened: " + reason +
                         " (see FAILURES in vemra-cli(1))",
                     extra);
}

// Takes the failure of the device's latest exchange, so it must be called before another one is
// made. A caller that holds its own failure, as CommandReport does, uses the form below.
int Session::NoReply(int address) const {
    return NoReply(address, device.LastFailure());
}

int Session::NoReply(int address, ExchangeFailure failure) const {
    cli::Json extra = cli::Json::object();
    extra["address"] = address;
    extra["failure"] = ExchangeFailureName(failure);
    return out.Error(kNoReply, "no-reply",
                     "no valid reply from logic number " + std::to_string(address) + ": " +
                         ExchangeFailureText(failure),
                     extra);
}

} // namespace cli
