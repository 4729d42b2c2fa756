// Serial port discovery: COM numbers for the machine's serial devices and the tool's own port map.
#include "link/PortMap.h"

#include "link/Dev.h"
#include "link/NetPort.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace buslink {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxPortNumber = 100;

// One constant per number: the settings record keeps only the pointer.
const char* const kDevicePaths[kMaxPortNumber + 1] = {
    nullptr,        "\\\\.\\COM1",  "\\\\.\\COM2",  "\\\\.\\COM3",  "\\\\.\\COM4",   "\\\\.\\COM5",
    "\\\\.\\COM6",  "\\\\.\\COM7",  "\\\\.\\COM8",  "\\\\.\\COM9",  "\\\\.\\COM10",  "\\\\.\\COM11",
    "\\\\.\\COM12", "\\\\.\\COM13", "\\\\.\\COM14", "\\\\.\\COM15", "\\\\.\\COM16",  "\\\\.\\COM17",
    "\\\\.\\COM18", "\\\\.\\COM19", "\\\\.\\COM20", "\\\\.\\COM21", "\\\\.\\COM22",  "\\\\.\\COM23",
    "\\\\.\\COM24", "\\\\.\\COM25", "\\\\.\\COM26", "\\\\.\\COM27", "\\\\.\\COM28",  "\\\\.\\COM29",
    "\\\\.\\COM30", "\\\\.\\COM31", "\\\\.\\COM32", "\\\\.\\COM33", "\\\\.\\COM34",  "\\\\.\\COM35",
    "\\\\.\\COM36", "\\\\.\\COM37", "\\\\.\\COM38", "\\\\.\\COM39", "\\\\.\\COM40",  "\\\\.\\COM41",
    "\\\\.\\COM42", "\\\\.\\COM43", "\\\\.\\COM44", "\\\\.\\COM45", "\\\\.\\COM46",  "\\\\.\\COM47",
    "\\\\.\\COM48", "\\\\.\\COM49", "\\\\.\\COM50", "\\\\.\\COM51", "\\\\.\\COM52",  "\\\\.\\COM53",
    "\\\\.\\COM54", "\\\\.\\COM55", "\\\\.\\COM56", "\\\\.\\COM57", "\\\\.\\COM58",  "\\\\.\\COM59",
    "\\\\.\\COM60", "\\\\.\\COM61", "\\\\.\\COM62", "\\\\.\\COM63", "\\\\.\\COM64",  "\\\\.\\COM65",
    "\\\\.\\COM66", "\\\\.\\COM67", "\\\\.\\COM68", "\\\\.\\COM69", "\\\\.\\COM70",  "\\\\.\\COM71",
    "\\\\.\\COM72", "\\\\.\\COM73", "\\\\.\\COM74", "\\\\.\\COM75", "\\\\.\\COM76",  "\\\\.\\COM77",
    "\\\\.\\COM78", "\\\\.\\COM79", "\\\\.\\COM80", "\\\\.\\COM81", "\\\\.\\COM82",  "\\\\.\\COM83",
    "\\\\.\\COM84", "\\\\.\\COM85", "\\\\.\\COM86", "\\\\.\\COM87", "\\\\.\\COM88",  "\\\\.\\COM89",
    "\\\\.\\COM90", "\\\\.\\COM91", "\\\\.\\COM92", "\\\\.\\COM93", "\\\\.\\COM94",  "\\\\.\\COM95",
    "\\\\.\\COM96", "\\\\.\\COM97", "\\\\.\\COM98", "\\\\.\\COM99", "\\\\.\\COM100",
};

// The fixed numbering of the system's devices: each family owns a range that ends where the
// next begins, so a number never moves when another adapter is plugged in.
struct DeviceFamily {
    const char* prefix; // under /dev
    int firstNumber;    // COM number of index 0
    int count;
};
constexpr DeviceFamily kFamilies[] = {
    {"ttyS", 1, 32},
    {"ttyUSB", 33, 32},
    {"ttyACM", 65, 16},
    {"ttyAMA", 81, 20},
};

const char* const kByIdFolder = "/dev/serial/by-id";

std::string EnvironmentValue(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? std::string(value) : std::string();
}

bool IsCharacterDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Unix98 pseudo-terminal slaves (/dev/pts/N) have these majors and no sysfs entry.
constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kLastPtyMajor = 143;

// "COMn" with n in 1..100 written without leading zeros, else 0.
int NumberOfPortName(const std::string& text) {
    if (text.size() < 4 || text.size() > 6 || text.compare(0, 3, "COM") != 0) return 0;
    if (text[3] == '0') return 0;
    int number = 0;
    for (size_t i = 3; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        number = number * 10 + (text[i] - '0');
    }
    return number <= kMaxPortNumber ? number : 0;
}

// An 8250 port the kernel reserved but found no hardware for reports type 0.
bool IsPhantomSerialPort(int index) {
    std::ifstream typeFile("/sys/class/tty/ttyS" + std::to_string(index) + "/type");
    int type = -1;
    if (!(typeFile >> type)) return false; // cannot tell: better shown than hidden
    return type == 0;
}

std::string SystemDeviceOf(int number) {
    for (const DeviceFamily& family : kFamilies) {
        const int index = number - family.firstNumber;
        if (index < 0 || index >= family.count) continue;
        std::string path = std::string("/dev/") + family.prefix + std::to_string(index);
        if (!IsSerialPortDevice(path)) return {};
        if (std::strcmp(family.prefix, "ttyS") == 0 && IsPhantomSerialPort(index)) return {};
        return path;
    }
    return {};
}

struct PortMap {
    std::string folder;
    bool exclusive = false;
    // Every COMn entry of the folder by number, dangling ones included: a pinned number whose
    // adapter is unplugged must not fall back to whatever device the fixed rule gives it.
    std::map<int, std::string> entries;
};

PortMap LoadPortMap() {
    PortMap map;
    map.folder = PortMapFolder();
    if (map.folder.empty()) return map;
    std::error_code error;
    map.exclusive = fs::is_regular_file(fs::path(map.folder) / "exclusive", error);
    for (fs::directory_iterator it(map.folder, error), end; !error && it != end;
         it.increment(error)) {
        const int number = NumberOfPortName(it->path().filename().string());
        if (number != 0) map.entries[number] = it->path().string();
    }
    return map;
}

// A map entry may be a regular file instead of a link: its first line is the address of a
// network port. Empty when it is not such a file or the line is no address.
std::string NetworkAddressOfEntry(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return {};
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    const auto end = line.find_last_not_of(" \t\r");
    line.erase(end == std::string::npos ? 0 : end + 1);
    line.erase(0, line.find_first_not_of(" \t"));
    std::string host, port;
    return ParseNetworkAddress(line, host, port) ? line : std::string();
}

std::string RealPath(const std::string& path) {
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return error ? path : resolved.string();
}

// The by-id link of a device, if udev made one (USB adapters only).
std::string ByIdNameOf(const std::string& device, const std::string& linkPath) {
    std::error_code error;
    if (!linkPath.empty() && fs::is_symlink(linkPath, error)) {
        const fs::path target = fs::read_symlink(linkPath, error);
        if (!error && target.parent_path() == kByIdFolder) return target.string();
    }
    for (fs::directory_iterator it(kByIdFolder, error), end; !error && it != end;
         it.increment(error)) {
        if (RealPath(it->path().string()) == device) return it->path().string();
    }
    return {};
}

} // namespace

bool IsSerialPortDevice(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned maj = major(st.st_rdev);
    if (maj >= kFirstPtyMajor && maj <= kLastPtyMajor) return true;
    // The tty class holds /dev/tty, the consoles and ptmx too; only a line with a device behind
    // it (a UART, a USB adapter) is a port.
    const std::string node =
        "/sys/dev/char/" + std::to_string(maj) + ":" + std::to_string(minor(st.st_rdev));
    std::error_code error;
    const fs::path subsystem = fs::read_symlink(node + "/subsystem", error);
    if (error || subsystem.filename() != "tty") return false;
    return fs::exists(node + "/device", error);
}

std::string ConfigFolder() {
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    const std::string config = EnvironmentValue("XDG_CONFIG_HOME");
    if (!config.empty() && config[0] == '/') return config + "/vemra";
    const std::string home = EnvironmentValue("HOME");
    if (!home.empty()) return home + "/.config/vemra";
    return {};
}

std::string PortMapFolder() {
    std::string explicitFolder = EnvironmentValue("VEMRA_PORT_MAP");
    if (!explicitFolder.empty()) return explicitFolder;
    const std::string config = ConfigFolder();
    return config.empty() ? config : config + "/ports";
}

std::string ResolvePortDevice(const char* name, bool* notSerial) {
    if (notSerial != nullptr) *notSerial = false;
    if (name == nullptr) return {};
    const std::string text(name);
    const std::string prefix = "\\\\.\\";
    if (text.compare(0, prefix.size(), prefix) != 0) return {};
    const int number = NumberOfPortName(text.substr(prefix.size()));
    if (number == 0) return {};

    const PortMap map = LoadPortMap();
    const auto entry = map.entries.find(number);
    if (entry != map.entries.end()) {
        if (IsSerialPortDevice(entry->second)) return entry->second;
        std::string address = NetworkAddressOfEntry(entry->second);
        if (!address.empty()) return address;
        if (notSerial != nullptr) *notSerial = IsCharacterDevice(entry->second);
        return {};
    }
    if (map.exclusive) return {};
    return SystemDeviceOf(number);
}

std::vector<PortInfo> ListPorts() {
    const PortMap map = LoadPortMap();
    std::vector<PortInfo> ports;
    for (const auto& [number, path] : map.entries) {
        std::string address = NetworkAddressOfEntry(path);
        if (!address.empty()) {
            ports.push_back({number, std::move(address), {}});
            continue;
        }
        if (!IsSerialPortDevice(path)) continue;
        const std::string device = RealPath(path);
        ports.push_back({number, device, ByIdNameOf(device, path)});
    }
    if (map.exclusive) return ports;
    for (int number = 1; number <= kMaxPortNumber; ++number) {
        if (map.entries.count(number) != 0) continue;
        const std::string device = SystemDeviceOf(number);
        if (device.empty()) continue;
        ports.push_back({number, device, ByIdNameOf(device, {})});
    }
    return ports;
}

std::vector<PortInfo> ListNonSerialMapEntries() {
    std::vector<PortInfo> entries;
    for (const auto& [number, path] : LoadPortMap().entries)
        if (IsCharacterDevice(path) && !IsSerialPortDevice(path))
            entries.push_back({number, RealPath(path), {}});
    return entries;
}

void ReadSerialPorts(std::vector<std::string>& list) {
    list.clear();
    for (const PortInfo& port : ListPorts())
        list.push_back("COM" + std::to_string(port.number));
}

void SetPortName(int number, PortSettings& settings) {
    settings.name =
        number >= 1 && number <= kMaxPortNumber ? kDevicePaths[number] : kDevicePaths[5];
}

} // namespace buslink
