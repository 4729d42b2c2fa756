// Fuzz target: the port list and the name resolution over a port map folder generated from the
// input: entries with odd names that are links to a pseudo-terminal, to other devices, to nothing,
// to themselves, or plain files and folders. The list must stay consistent with itself and with
// the folder.
#include "FuzzCheck.h"

#include "link/Dev.h"
#include "link/PortMap.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using buslink::ListPorts;
using buslink::PortInfo;
using buslink::ReadSerialPorts;
using buslink::ResolvePortDevice;

namespace fs = std::filesystem;

namespace {

std::string folder;
std::string ptyPath;

void RemoveFolder() {
    std::error_code ec;
    fs::remove_all(fs::path(folder).parent_path(), ec);
}

// An entry name from the input: mostly COM names, some near misses, some arbitrary bytes.
std::string NameOf(uint8_t kind, uint8_t number, uint8_t extra) {
    const std::string n = std::to_string(number % 120);
    switch (kind % 8) {
    case 0:
    case 1:
    case 2:
        return "COM" + n;
    case 3:
        return "COM0" + n;
    case 4:
        return "com" + n;
    case 5:
        return "COM" + n + char('a' + extra % 26);
    case 6:
        return "exclusive";
    default: {
        std::string s(1, char(number ? number : 'x'));
        s += char(extra ? extra : 'y');
        for (char& c : s)
            if (c == '/' || c == '\0') c = '_';
        return s == "." || s == ".." ? "dot" : s;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = FuzzScratchFolder("vemra-fuzz-map") + "/ports";
    int master = -1, slave = -1;
    char name[128];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) std::abort();
    ptyPath = name; // both ends stay open for the whole run
    ::setenv("VEMRA_PORT_MAP", folder.c_str(), 1);
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directory(folder);
    std::set<int> ptyEntries; // canonical COMn names that are links to the pseudo-terminal
    bool exclusive = false;
    std::set<int> canonical; // every canonical COMn name in the folder
    for (size_t i = 0; i + 3 <= size && i < 3 * 40; i += 3) {
        const std::string name = NameOf(data[i], data[i + 1], data[i + 2]);
        const fs::path entry = fs::path(folder) / name;
        if (fs::symlink_status(entry, ec).type() != fs::file_type::not_found) continue;
        const bool isCom = data[i] % 8 < 3 && data[i + 1] % 120 >= 1 && data[i + 1] % 120 <= 100;
        switch (data[i + 2] % 8) {
        case 0:
            fs::create_symlink(ptyPath, entry, ec);
            if (isCom && !ec) ptyEntries.insert(data[i + 1] % 120);
            break;
        case 1:
            fs::create_symlink("/dev/null", entry, ec);
            break;
        case 2:
            fs::create_symlink("/dev/zero", entry, ec);
            break;
        case 3:
            fs::create_symlink(folder + "/missing", entry, ec);
            break;
        case 4:
            fs::create_symlink(entry, entry, ec); // a loop
            break;
        case 5:
            fs::create_directory(entry, ec);
            break;
        case 6:
            fs::create_symlink("/dev/tty", entry, ec);
            break;
        default:
            std::ofstream(entry).put('x');
            break;
        }
        if (name == "exclusive" && fs::is_regular_file(entry, ec)) exclusive = true;
        if (isCom) canonical.insert(data[i + 1] % 120);
    }

    std::vector<std::string> names;
    ReadSerialPorts(names);
    const std::vector<PortInfo> ports = ListPorts();
    Check(names.size() == ports.size());
    std::set<int> listed;
    for (size_t i = 0; i < ports.size(); ++i) {
        Check(ports[i].number >= 1 && ports[i].number <= 100);
        Check(names[i] == "COM" + std::to_string(ports[i].number));
        Check(listed.insert(ports[i].number).second);
        if (exclusive) Check(canonical.count(ports[i].number) == 1);
    }
    // A map entry for the pseudo-terminal is listed and resolves to it.
    for (int n : ptyEntries) {
        Check(listed.count(n) == 1);
        const std::string device = ResolvePortDevice(("\\\\.\\COM" + std::to_string(n)).c_str());
        Check(!device.empty() && fs::canonical(device, ec) == fs::path(ptyPath));
    }
    // Names that are no COM name never resolve.
    for (const char* bad : {"\\\\.\\COM0", "\\\\.\\COM101", "\\\\.\\COM01", "COM1", "\\\\.\\com1",
                            "\\\\.\\COM1x", ""})
        Check(ResolvePortDevice(bad).empty());
    return 0;
}
