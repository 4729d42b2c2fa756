// Serial port discovery: COM numbers for the machine's serial devices and the tool's own port map.
#pragma once

#include <string>
#include <vector>

namespace buslink {

struct PortSettings;

// Refreshes the list: clears it, then appends "COMn" for every port, map entries first, each group
// by ascending number.
void ReadSerialPorts(std::vector<std::string>& list);

// Points settings.name at the constant "\\.\COMn" for n in 1..100, at "\\.\COM5" for any other
// number.
void SetPortName(int number, PortSettings& settings);

// The user's configuration folder of the tool: $XDG_CONFIG_HOME/vemra (when that is an absolute
// path), else $HOME/.config/vemra; empty when neither is set.
std::string ConfigFolder();

// The folder of COM1..COM100 links: $VEMRA_PORT_MAP, else $XDG_CONFIG_HOME/vemra/ports, else
// $HOME/.config/vemra/ports; empty when none of them is set.
std::string PortMapFolder();

// The device path to open for a "\\.\COMn" name, or empty when no such port exists. A map
// entry whose device exists but is no serial port resolves to empty too, and sets *notSerial. A
// map entry that is a regular file whose first line is "rfc2217://HOST:PORT" resolves to that
// address.
std::string ResolvePortDevice(const char* name, bool* notSerial = nullptr);

// Whether path (symbolic links followed) is a terminal device a bus adapter can be: a device of
// the tty class in sysfs with hardware behind it (ttyS, ttyUSB, ttyACM, ...), or a
// pseudo-terminal. /dev/null, /dev/zero, /dev/tty, /dev/console and the virtual consoles are not.
bool IsSerialPortDevice(const std::string& path);

struct PortInfo {
    int number;         // n of "COMn"
    std::string device; // the device node, symbolic links followed; or a network address
    std::string byId;   // the /dev/serial/by-id name of a USB adapter, else empty
};

// Every port in the order of ReadSerialPorts.
std::vector<PortInfo> ListPorts();

// Port map entries whose device exists but is no serial port; they are left out of every list.
std::vector<PortInfo> ListNonSerialMapEntries();

} // namespace buslink
