// The metrics page: a small HTTP server that answers GET /metrics with Prometheus text.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace gateway {

class MetricsServer {
public:
    MetricsServer(std::string address, int port, std::function<std::string()> text);
    ~MetricsServer(); // Stop()
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds and starts answering; false with the reason when the address cannot be bound.
    bool Start(std::string* error);
    void Stop();

private:
    void Run();
    void Answer(int client);

    std::string address;
    int port;
    std::function<std::string()> text;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// A label value with '\\', '"' and line ends escaped as the text format wants them.
std::string MetricLabel(const std::string& value);

} // namespace gateway
