// The gateway's settings file: an INI file read line by line, each key checked as it is read.
#include "gateway/Config.h"

#include "link/NetPort.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace gateway {

namespace {

// '\r' is in the set so that lines with Windows endings read the same as others; getline has
// already taken the '\n'. Text of nothing but blanks gives an empty string.
std::string Trim(const std::string& s) {
    const size_t start = s.find_first_not_of(" \t\r");
    if (start == std::string::npos) return {};
    const size_t end = s.find_last_not_of(" \t\r");
    return s.substr(start, end - start + 1);
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 0x7F have where char is signed.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The whole text must be the number: "12ms" stops before the end and gives nothing, as do an empty
// string, a leading '+' and a value too large for int. A leading '-' is accepted, so callers check
// the range themselves.
std::optional<int> ParseInt(const std::string& s) {
    int v = 0;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || ptr != end || s.empty()) return std::nullopt;
    return v;
}

// Blank items are dropped, so "3, ,COM4," gives "3" and "COM4". A result with no items is left for
// the caller to judge.
std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> items;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        if (const std::string t = Trim(item); !t.empty()) items.push_back(t);
    return items;
}

bool FileReadable(const std::string& path) {
    // A folder opens as a stream here, and fails only when the library reads it at connect time.
    std::error_code ec;
    // The error_code overload does not throw: a missing path or a failing lookup simply counts as
    // not readable.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path);
    return in.good();
}

// Reading one file: the keys it knows, each with its check, and the problems found so far.
class Reader {
public:
    // Keys runs in the body, when the maps it fills have been constructed. The handlers it stores
    // capture this Reader and fields of the Config, so both must stay in place while lines are
    // read.
    Reader(Config& config, Problems& problems) : c(config), problems(problems) { Keys(); }

    // Takes one line to its handler. A problem ends the work on this line only, so one run
    // collects the problems of the whole file.
    void Line(int number, const std::string& raw) {
        lineNumber = number;
        // Cleared first, so that a problem found before a key is known does not name the key of an
        // earlier line.
        key.clear();
        const std::string line = Trim(raw);
        // Only whole lines are comments: a password may hold ';' or '#'.
        if (line.empty() || line[0] == ';' || line[0] == '#') return;
        if (line.front() == '[') {
            if (line.back() != ']') return Problem("a section header has no closing ']'");
            // "[ Broker ]" becomes "broker". The length cannot underflow: a line that starts with
            // '[' and ends with ']' has at least two characters.
            section = Lower(Trim(line.substr(1, line.size() - 2)));
            if (!knownSections.count(section)) Problem("unknown section [" + section + "]");
            return;
        }
        // Only the first '=' separates, so a value may contain more of them: "password = a=b"
        // gives "a=b".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return Problem("expected key = value");
        key = Lower(Trim(line.substr(0, eq)));
        const std::string value = Trim(line.substr(eq + 1));
        // Section and key are in lower case here, while the value keeps its case.
        const auto found = keys.find(section + "." + key);
        if (found == keys.end()) {
            // In an unknown section the header has already been reported, so its keys are passed
            // over without a problem each.
            if (knownSections.count(section)) Problem("unknown key");
            return;
        }
        // The key is marked before its handler runs, so the first occurrence counts even when its
        // value is refused. A later one is reported and never applied.
        if (!seen.insert(found->first).second) return Problem("given twice");
        found->second(value);
    }

    // The checks that need more than one key wait until the last line, because sections and keys
    // may come in any order. Call it once, after all lines.
    void Finish(bool othersCanRead) {
        lineNumber = 0;
        if (c.siteId.empty()) Missing("site", "id", "the site id, the first level of every topic");
        // When the key was given but no port was accepted, Ports has already reported why; a
        // second message saying it is missing would mislead.
        if (c.ports.empty() && !seen.count("bus.ports"))
            Missing("bus", "ports", "the COM numbers or devices of the bus");
        if (c.brokerHost.empty())
            Missing("broker", "host", "the MQTT broker's host name or address");
        // The file's permissions matter only when it holds a password; without one it may be
        // readable by everybody.
        if (!c.password.empty() && othersCanRead)
            problems.push_back(c.path +
                               ": holds a password but can be read by every user of the "
                               "machine; make it readable by its owner (and group) "
                               "only: chmod o-rwx " +
                               c.path);
        if (!c.password.empty() && c.user.empty())
            problems.push_back(c.path + ": [broker] password is given without a user");
        if (!c.certFile.empty() && c.keyFile.empty())
            problems.push_back(c.path + ": [broker] cert_file is given without key_file");
        if (c.certFile.empty() && !c.keyFile.empty())
            problems.push_back(c.path + ": [broker] key_file is given without cert_file");
        if ((!c.certFile.empty() || !c.keyFile.empty()) && c.caFile.empty())
            problems.push_back(c.path + ": [broker] a client certificate needs ca_file (TLS)");
        if (c.allowWrites && !c.OwnLogin())
            problems.push_back(c.path + ": [gateway] allow_writes = yes needs the gateway to log "
                                        "in to the broker itself ([broker] user and password, or "
                                        "cert_file and key_file), so that the broker's ACL "
                                        "decides who may write");
    }

private:
    Config& c;
    Problems& problems;
    int lineNumber = 0;
    std::string section;
    std::string key;
    // Full names, as "bus.ports", of the known keys met so far.
    std::set<std::string> seen;
    std::set<std::string> knownSections;
    std::map<std::string, std::function<void(const std::string&)>> keys;

    void Problem(const std::string& what) {
        std::string where = c.path;
        if (lineNumber > 0) where += ":" + std::to_string(lineNumber);
        if (!key.empty()) where += ": [" + section + "] " + key;
        problems.push_back(where + ": " + what);
    }
    void Missing(const std::string& sec, const std::string& k, const std::string& what) {
        problems.push_back(c.path + ": [" + sec + "] " + k + " is missing (" + what + ")");
    }

    // Registers the handler and makes its section known. Both names must be given in lower case,
    // since Line lowers what it reads before looking it up.
    void Key(const std::string& sec, const std::string& k,
             std::function<void(const std::string&)> handler) {
        knownSections.insert(sec);
        keys[sec + "." + k] = std::move(handler);
    }
    // The factories below return handlers that write straight into a Config field. They capture it
    // by reference, so the argument must be a field that outlives the call, not a temporary copy.
    auto Text(std::string& field) {
        return [&field](const std::string& v) { field = v; };
    }
    // The path is stored even when the file cannot be read, so that Finish does not also report
    // its partner as given alone. An empty value is accepted without a check.
    auto File(std::string& field) {
        return [this, &field](const std::string& v) {
            field = v;
            if (!v.empty() && !FileReadable(v)) Problem("cannot read the file '" + v + "'");
        };
    }
    // Both bounds are allowed values. With 20 to 2000, "20" is stored, while "19" and "20ms" are
    // reported and the field keeps what it had. The bounds are captured by value because the
    // parameters are gone when the handler runs.
    auto Number(int& field, int min, int max) {
        return [this, &field, min, max](const std::string& v) {
            const std::optional<int> n = ParseInt(v);
            if (!n || *n < min || *n > max)
                return Problem("'" + v + "' is not a whole number from " + std::to_string(min) +
                               " to " + std::to_string(max));
            field = *n;
        };
    }
    auto YesNo(bool& field) {
        return [this, &field](const std::string& v) {
            const std::string l = Lower(v);
            if (l == "yes" || l == "true" || l == "on" || l == "1")
                field = true;
            else if (l == "no" || l == "false" || l == "off" || l == "0")
                field = false;
            else
                Problem("'" + v + "' is neither yes nor no");
        };
    }

    // A bad item is reported and skipped while the others are still taken, so one pass shows every
    // mistake in the list.
    void Ports(const std::string& v) {
        const std::vector<std::string> items = SplitList(v);
        if (items.empty()) return Problem("no port given (COM numbers or device paths)");
        std::set<std::string> names;
        for (const std::string& item : items) {
            const std::optional<BusPort> port = ParsePort(item);
            if (!port) {
                Problem("'" + item +
                        "' is not a port: give a COM number 1..100 (3 or COM3), a device path "
                        "(/dev/ttyUSB0) or a network port (rfc2217://HOST:PORT)");
                continue;
            }
            // Ports are compared by topic name, not by spelling: "3, COM3" gives COM3 twice, and
            // the second is refused. This keeps the topic names in the list unique.
            if (!names.insert(port->topicName).second) {
                Problem("'" + item + "' is the same port as an earlier one (" + port->topicName +
                        ")");
                continue;
            }
            c.ports.push_back(*port);
        }
    }

    void Detectors(const std::string& v) {
        for (const std::string& item : SplitList(v)) {
            const std::optional<int> n = ParseInt(item);
            if (!n || *n < 0 || *n > 31) {
                Problem("'" + item + "' is not a logic number 0..31");
                continue;
            }
            // A repeated number is dropped without a problem and the order of first appearance is
            // kept: "4,2,4" adds 4, then 2.
            if (std::find(c.detectors.begin(), c.detectors.end(), *n) == c.detectors.end())
                c.detectors.push_back(*n);
        }
    }

    void BitRate(const std::string& v) {
        static const int rates[] = {1200, 2400, 4800, 9600, 19200, 115200};
        const std::optional<int> n = ParseInt(v);
        if (!n || std::find(std::begin(rates), std::end(rates), *n) == std::end(rates))
            return Problem("'" + v +
                           "' is not a bit rate of the bus (1200, 2400, 4800, 9600, "
                           "19200 or 115200)");
        c.bitRate = *n;
    }

    // The table of all accepted keys. A new setting needs an entry here, or Line reports it as an
    // unknown key. The order of entries has no effect, as they are looked up by name.
    void Keys() {
        Key("site", "id", [this](const std::string& v) {
            if (!ValidSiteId(v))
                return Problem("'" + v +
                               "' cannot be part of a topic: no '/', '+', '#', spaces or control "
                               "characters, not empty");
            c.siteId = v;
        });
        Key("bus", "ports", [this](const std::string& v) { Ports(v); });
        Key("bus", "speed", [this](const std::string& v) { BitRate(v); });
        Key("bus", "timeout_ms", Number(c.timeoutMs, 20, 2000));
        Key("bus", "detectors", [this](const std::string& v) { Detectors(v); });
        Key("broker", "host", [this](const std::string& v) {
            if (v.find_first_of(" \t") != std::string::npos)
                return Problem("'" + v + "' is not a host name");
            c.brokerHost = v;
        });
        Key("broker", "port", Number(c.brokerPort, 1, 65535));
        Key("broker", "client_id", Text(c.clientId));
        Key("broker", "user", Text(c.user));
        Key("broker", "password", Text(c.password));
        Key("broker", "ca_file", File(c.caFile));
        Key("broker", "cert_file", File(c.certFile));
        Key("broker", "key_file", File(c.keyFile));
        Key("broker", "keepalive_s", Number(c.keepaliveS, 5, 3600));
        Key("broker", "reconnect_max_s", Number(c.reconnectMaxS, 1, 3600));
        Key("gateway", "level_interval_ms", Number(c.levelIntervalMs, 50, 3600000));
        Key("gateway", "allow_writes", YesNo(c.allowWrites));
        Key("gateway", "metrics_port", Number(c.metricsPort, 0, 65535));
        Key("gateway", "metrics_address", Text(c.metricsAddress));
        // '+' and '#' are MQTT wildcards and may not stand in a topic that is published to. An
        // empty value passes, and '/' is allowed except at the end.
        Key("gateway", "discovery_prefix", [this](const std::string& v) {
            if (v.find_first_of("+#") != std::string::npos || (!v.empty() && v.back() == '/'))
                return Problem("'" + v + "' is not a topic prefix");
            c.discoveryPrefix = v;
        });
        Key("journal", "path", Text(c.journalPath));
        Key("journal", "retention_days", Number(c.retentionDays, 1, 36500));
    }
};

} // namespace

// The cast to unsigned matters: bytes of UTF-8 letters are 0x80 and above and pass, whereas as
// negative chars they would fall under the test for 0x20 and below.
bool ValidSiteId(const std::string& id) {
    if (id.empty()) return false;
    for (const char ch : id) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '+' || ch == '#' || u <= 0x20 || u == 0x7F) return false;
    }
    return true;
}

// Tries the forms in turn: a COM number, a network address, then a device path. The first form
// that matches decides, so "COM200" is refused at once for its range. The result carries either
// comNumber or device, and a topicName in each case.
std::optional<BusPort> ParsePort(const std::string& item) {
    BusPort port;
    std::string number = item;
    // The prefix is matched in any case, so "3", "com3" and "COM3" all become comNumber 3 with the
    // topic name "COM3".
    if (Lower(item).rfind("com", 0) == 0) number = item.substr(3);
    if (const std::optional<int> n = ParseInt(number)) {
        if (*n < 1 || *n > 100) return std::nullopt;
        port.comNumber = *n;
        port.topicName = "COM" + std::to_string(*n);
        return port;
    }
    if (buslink::IsNetworkAddress(item)) {
        std::string host;
        std::string service;
        if (!buslink::ParseNetworkAddress(item, host, service)) return std::nullopt;
        port.device = item;
        // A topic level of its own: no '/', '+' or '#', and no brackets or colons of an IPv6 host.
        std::string name = "rfc2217-" + host + "-" + service;
        // For the host "::1" and the service "4000" the name becomes "rfc2217-__1-4000". Only the
        // name is changed; device keeps the address as written.
        for (char& ch : name)
            if (ch == '/' || ch == '+' || ch == '#' || ch == ':' || ch == '[' || ch == ']' ||
                static_cast<unsigned char>(ch) < 0x20)
                ch = '_';
        port.topicName = name;
        return port;
    }
    // A path must be absolute and must not end in '/', which also ensures that the name taken from
    // its last part is not empty.
    if (item.size() < 2 || item[0] != '/' || item.back() == '/') return std::nullopt;
    port.device = item;
    // "/dev/ttyUSB0" gives "ttyUSB0". No '/' can be left after the last one, so only the wildcards
    // and control characters need replacing.
    std::string name = item.substr(item.find_last_of('/') + 1);
    for (char& ch : name)
        if (ch == '+' || ch == '#' || static_cast<unsigned char>(ch) < 0x20) ch = '_';
    port.topicName = name;
    return port;
}

// Works on text alone and touches no settings file itself, so the caller supplies the permission
// result. A Config is returned even when problems were added; the caller must look at problems
// before using it.
Config ParseConfig(const std::string& text, const std::string& path, bool othersCanRead,
                   Problems& problems) {
    Config config;
    config.path = path;
    Reader reader(config, problems);
    std::stringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line))
        reader.Line(++number, line);
    reader.Finish(othersCanRead);
    return config;
}

Config ReadConfig(const std::string& path, Problems& problems) {
    std::ifstream in(path, std::ios::binary);
    struct stat st {};
    // Both must succeed: the stream supplies the text and stat the permission bits. On failure
    // only this one problem is added, not a list of missing keys as well.
    if (!in || ::stat(path.c_str(), &st) != 0) {
        Config config;
        config.path = path;
        problems.push_back(path + ": cannot be read");
        return config;
    }
    std::stringstream text;
    text << in.rdbuf();
    // S_IROTH is the read bit for users who are neither the owner nor in the group: mode 0640
    // passes as private, 0644 does not.
    return ParseConfig(text.str(), path, (st.st_mode & S_IROTH) != 0, problems);
}

} // namespace gateway
