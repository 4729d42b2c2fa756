// Serial port and bus device classes: the port object, the request/reply exchange and the detector commands.
#pragma once

#include "link/Frame.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

// Port settings record, copied whole into the port by Open.
struct PortSettings {
    const char* name = nullptr; // device path, "\\.\COMn" (resolved through the port map on Linux)
    int number = 0;             // COM number the name was built from
    int baudCode = 0;           // 0 1200, 1 2400, 2 4800, 3 9600, 4 19200, 7 115200, other 1200
    int parityCode = 0;         // 0 none, 1 odd, 2 even, 3 mark, 4 space; other: unchanged
    int stopBitsCode = 0;       // 0 one, 1 one and a half, 2 two; other: unchanged
    int timeoutMs = 0;          // T of every time-out rule
    unsigned writeGapMs = 0;    // minimum gap between the last read/write and a write
};

extern PortSettings portSettings;

// Bit rate of a bit-rate code.
int BaudRateOfCode(int baudCode);

class KELDWin32BasePort {
public:
    KELDWin32BasePort();
    ~KELDWin32BasePort();
    KELDWin32BasePort(const KELDWin32BasePort&) = delete;
    KELDWin32BasePort& operator=(const KELDWin32BasePort&) = delete;

    int Open(const PortSettings& settings); // 0 opened, -1 refused
    int Close();                            // always 0
    int Write(const uint8_t* data, uint32_t& count);
    int Read(uint8_t* buffer, uint32_t& count);
    uint8_t ReadByte(); // 0xFF when nothing arrives within the bound or the read fails

    bool IsOpen() const { return handle.load() >= 0; }
    // The device went away while open (adapter unplugged, pseudo-terminal closed).
    bool DeviceGone() const { return deviceGone.load(); }

    // Copies of the settings.
    const char* name = nullptr;
    int number = 0;
    int baudCode = 0;
    int parityCode = 0;
    int stopBitsCode = 2;
    int timeoutMs = 400;
    unsigned writeGapMs = 0;

    std::atomic<int> handle{-1}; // file descriptor, -1 while closed
    std::atomic<uint32_t> lastActivityTick{0};
    std::recursive_mutex lock; // held by a whole exchange

private:
    std::atomic<bool> deviceGone{false};
    friend struct PortInternals;
};

class KELDComPort : public KELDWin32BasePort {};

// Millisecond tick count of a monotonic clock, wrapping at 32 bits.
uint32_t GetTickCount32();

// A device on the bus.
class KELDMBDevice {
public:
    KELDMBDevice(uint16_t address, KELDComPort* port);
    virtual ~KELDMBDevice();

    KELDComPort* port;
    std::atomic<uint16_t> address;

    // Each returns 0 (valid reply), -1 (not sent or reply incomplete) or -2 (reply invalid).
    // The buffer holds at least 8 bytes.
    int Identify(uint16_t addr, uint8_t* buffer);
    int ReadState(uint16_t addr, uint8_t* buffer);
    int ReadLevels(uint16_t addr, uint8_t subCommand, uint8_t* buffer);
    int ReadValues(uint16_t addr, uint8_t subCommand, uint8_t argument, uint8_t* buffer);
    int WriteValues(uint16_t addr, uint8_t subCommand, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4,
                    uint8_t* buffer);
    int BusCommand(uint16_t addr, uint8_t function, uint8_t value, uint8_t* buffer);
};

// Device type codes the tool serves.
bool IsSupportedDeviceType(int deviceType);
