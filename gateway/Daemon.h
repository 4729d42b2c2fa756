// The site gateway as a whole: the journal, the broker connection, the bus scheduler of every
// port with a session per detector, the event pump and the metrics page.
#pragma once

#include "gateway/Config.h"

#include <memory>
#include <string>

namespace gateway {

class Site {
public:
    explicit Site(Config config);
    ~Site(); // Stop()
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // Opens the journal and starts the broker connection and the ports (each port keeps trying
    // to open while it cannot). False when the journal or the client cannot be set up.
    bool Start();
    // Marks every detector and the gateway offline on the broker, stops the ports and closes.
    void Stop();

    // The Prometheus text of the metrics page.
    std::string MetricsText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Runs the gateway until SIGTERM or SIGINT; false when it could not start.
bool RunDaemon(const Config& config);

// Logs one line on standard error (the service manager's journal keeps it).
void LogLine(const std::string& line);

} // namespace gateway
