// The gateway's settings file: reading it, and every reason it cannot be run with.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gateway {

// Where a daemon without a user's folders finds its settings.
inline constexpr const char* kDefaultConfigPath = "/etc/vemra/gateway.ini";

// One port of the bus: a COM number of the port map, or a device path.
struct BusPort {
    int comNumber = 0;  // 1..100, or 0 for a device path
    std::string device; // the path as written, when comNumber is 0
    // The port's part of a topic: "COMn", or the device's file name with nothing MQTT reserves.
    std::string topicName;
};

struct Config {
    std::string path; // the file it was read from

    std::string siteId;
    std::vector<BusPort> ports;
    int bitRate = 1200;
    int timeoutMs = 200;        // a silent detector costs this much of every pass it is tried in
    std::vector<int> detectors; // logic numbers to poll; empty: every address the scan finds

    std::string brokerHost;
    int brokerPort = 1883;
    std::string clientId; // empty: vemra-gateway-<site>
    std::string user;
    std::string password;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    int keepaliveS = 30;
    int reconnectMaxS = 60; // the reconnect pause doubles from 1 s up to this

    int levelIntervalMs = 1000; // a zone's level goes out at most this often; alarms at once
    bool allowWrites = false;
    int metricsPort = 0; // 0: no metrics page
    std::string metricsAddress = "127.0.0.1";
    std::string discoveryPrefix = "homeassistant"; // empty: no Home Assistant discovery

    std::string journalPath = "/var/lib/vemra/gateway-journal.db";
    int retentionDays = 90;

    std::string ClientId() const { return clientId.empty() ? "vemra-gateway-" + siteId : clientId; }
    // The gateway logs in itself: a user name, or a client certificate.
    bool OwnLogin() const { return !user.empty() || !certFile.empty(); }
};

// A reason the file cannot be used, as a sentence with the section and key (and line) it is about.
using Problems = std::vector<std::string>;

// Reads and checks the file. Every problem found is listed, not only the first; the config is
// usable only when the list is empty.
Config ReadConfig(const std::string& path, Problems& problems);
// The same on a file's text; `othersCanRead` stands for the file's mode.
Config ParseConfig(const std::string& text, const std::string& path, bool othersCanRead,
                   Problems& problems);

// Parses one port item ("3", "COM3", "/dev/ttyUSB0"); empty when it is none of these.
std::optional<BusPort> ParsePort(const std::string& item);
// Whether a site id can be part of a topic: not empty, none of '/', '+', '#', no control
// characters or spaces.
bool ValidSiteId(const std::string& id);

} // namespace gateway
