// What every command shares: the output in text or JSON, the open port with its trace, and the
// messages for a port that cannot be opened or a detector that does not answer.
#pragma once

#include "cli/Json.h"
#include "cli/Options.h"
#include "core/Language.h"
#include "link/Dev.h"

#include <chrono>
#include <string>

namespace cli {

// Standard output for results, standard error for messages. In JSON mode every result and every
// error is one JSON object on one line of standard output.
class Output {
public:
    explicit Output(bool json) : json_(json) {}
    bool Json() const { return json_; }

    void Text(const std::string& line) const;    // a result line; text mode only
    void Object(const cli::Json& object) const;  // a result; JSON mode only
    void Message(const std::string& line) const; // a remark on standard error; text mode only
    // Reports an error in the mode's form and returns exitCode. kind is the JSON "error" word.
    int Error(int exitCode, const std::string& kind, const std::string& message,
              const cli::Json& extra = cli::Json::object()) const;

private:
    bool json_;
};

// Prints every exchange of the port to standard error: time since start, direction, bytes,
// meaning, and the validation result.
class Trace : public buslink::ExchangeObserver {
public:
    explicit Trace(std::string portLabel) : label_(std::move(portLabel)) {}
    void OnExchange(const buslink::ExchangeRecord& record) override;
    void Note(const std::string& text) const; // a line of its own, such as a reopen

private:
    std::string label_;
};

// Milliseconds since the program started, for the trace.
double MillisecondsSinceStart();

class Session {
public:
    Session(const Options& options, const Output& output, const core::TextTable& texts);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens the port at a bit-rate code: kOk, or the port error already reported.
    int Open(int baudCode);
    // The same without a message; false when it did not open.
    bool TryOpen(int baudCode);
    void Close();

    // "COM6" or the device path, as the user gave it.
    const std::string& Label() const { return label_; }
    int BaudCode() const { return baudCode_; }

    // The settings the port is opened with; the bit rate is that of the last Open.
    const buslink::PortSettings& Settings() const { return settings_; }
    // The trace's lines for an open at a bit-rate code (or its refusal) and for a close.
    void TraceOpen(int baudCode, bool opened) const;
    void TraceClose() const;

    // Reports the last exchange's failure for a logic number and returns kNoReply.
    int NoReply(int address) const;
    int NoReply(int address, buslink::ExchangeFailure failure) const;
    // The port error of the last Open as the companion reports it, returning kPortUnavailable.
    int PortError() const;
    int PortError(buslink::OpenFailure failure, int error) const;

    // The trace for another port of the same label (the bus line a watch polls); null without
    // --trace.
    buslink::ExchangeObserver* TraceObserver() { return options.trace ? &trace_ : nullptr; }

    buslink::KELDComPort port;
    buslink::KELDMBDevice device;
    const Options& options;
    const Output& out;
    const core::TextTable& texts; // the model names

private:
    buslink::PortSettings settings_;
    std::string path_;
    std::string label_;
    int baudCode_ = 0;
    Trace trace_;
};

} // namespace cli
