// Serial port and bus device classes: the port object, the request/reply exchange and the detector
// commands.
#pragma once

#include "link/Frame.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include <sys/types.h>

namespace buslink {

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

// Bit rate of a bit-rate code.
int BaudRateOfCode(int baudCode);

// Why the last Open of a port failed. The result codes of Open stay 0 and -1; this is the extra
// information for messages ("COM3: in use").
enum class OpenFailure {
    None,          // the last Open succeeded, or none was made
    NotPresent,    // no such device, a COM number with nothing behind it, an unplugged adapter
    NoPermission,  // the device exists but this user may not open it (EACCES, EPERM)
    InUse,         // another program holds it (our exclusive lock, or EBUSY)
    NotSerialPort, // it opens, but it is not a terminal device (/dev/null, /dev/tty)
    Other,         // any other refusal; the port's lastOpenErrno says which
    // A network port (rfc2217://HOST:PORT):
    HostNotFound, // the host name does not resolve
    Refused,      // nothing listens at that port (connection refused)
    NotRfc2217,   // something answers, but not as a serial server (no COM-PORT-OPTION)
    NoAnswer,     // the connection or the server's acknowledgement timed out
};
// A short lower-case text: "not present", "no permission", "in use", "not a serial port",
// "cannot be opened", "host not found", "connection refused", "not an RFC 2217 server",
// "no answer"; "" for None.
const char* OpenFailureText(OpenFailure failure);
// The failure an errno of open(2) stands for.
OpenFailure OpenFailureOfErrno(int error);

// Why the last exchange of a device failed. The result codes of the command operations stay 0,
// -1 and -2; this tells the kinds behind -1 and -2 apart.
enum class ExchangeFailure {
    None,        // the last exchange got a valid reply
    NotOpen,     // -1: the port is closed
    NotSent,     // -1: the request could not be written (system error)
    NoReply,     // -1: not one reply byte before the time-out
    ShortReply,  // -1: some reply bytes, then silence before the frame was complete
    BadChecksum, // -2: a complete reply whose checksum does not hold
    WrongLetter, // -2: a complete reply with a good checksum but another command's letter
    PortGone,    // -1: the device went away (adapter unplugged); the port must be reopened
};
// A short lower-case text: "port not open", "request not sent", "no reply", "short reply",
// "bad checksum", "wrong letter", "port gone"; "" for None.
const char* ExchangeFailureText(ExchangeFailure failure);
// A machine name for the same kinds: "not-open", "not-sent", "no-reply", "short-reply",
// "bad-checksum", "wrong-letter", "port-gone"; "" for None.
const char* ExchangeFailureName(ExchangeFailure failure);

// One finished exchange as it went over the wire, for a bus trace. The bytes are valid only
// during the call.
struct ExchangeRecord {
    std::span<const uint8_t> request;
    std::span<const uint8_t> reply;                   // the bytes that arrived, noise included
    std::chrono::steady_clock::time_point sentAt;     // when the request was written
    std::chrono::steady_clock::time_point finishedAt; // when the reply was complete or given up
    int result = 0;                                   // 0, -1 or -2 as the operation returns it
    ExchangeFailure failure = ExchangeFailure::None;
};

// Receives every exchange a port makes, on the thread that made it, with the port's lock held.
class ExchangeObserver {
public:
    virtual ~ExchangeObserver() = default;
    virtual void OnExchange(const ExchangeRecord& record) = 0;
};

// Told about every 20 ms while a port operation waits for the line. A caller that makes a long
// exchange on the thread of a window keeps the window alive here (it processes pending input).
// Returning true gives the wait up: the operation ends at once as if the line had stayed silent.
class PortWaitHook {
public:
    virtual ~PortWaitHook() = default;
    virtual bool WhileWaiting() = 0;
};

// What a port's exchanges move their bytes through: the serial device itself, or a connection to
// a serial server (link/NetPort.h). The calls keep the manners of read(2) and write(2): a count,
// or -1 with errno (EAGAIN while nothing is there, EIO once the line is gone), 0 from ReadSome
// when the other end went away. The descriptor is what a wait polls.
class PortTransport {
public:
    virtual ~PortTransport() = default;
    virtual int Descriptor() const = 0;
    virtual ssize_t ReadSome(uint8_t* data, size_t count) = 0;
    virtual ssize_t WriteSome(const uint8_t* data, size_t count) = 0;
    // Drops what is pending in both directions; false with errno when that failed.
    virtual bool DiscardPending() = 0;
    // Closes the device or connection now; an operation that still holds the object then fails
    // its next call. The destructor shuts it too.
    virtual void Shut() = 0;
    // Time the bytes spend beyond the wire, there and back; every time-out of the port grows by it.
    virtual std::chrono::nanoseconds RoundTrip() const { return {}; }
};

class KELDWin32BasePort {
public:
    KELDWin32BasePort();
    ~KELDWin32BasePort();
    KELDWin32BasePort(const KELDWin32BasePort&) = delete;
    KELDWin32BasePort& operator=(const KELDWin32BasePort&) = delete;

    int Open(const PortSettings& settings); // 0 opened, -1 refused (LastOpenFailure says why)
    int Close();                            // always 0
    // Each moves all of its bytes or returns -1; count gets how many did move.
    int Write(std::span<const uint8_t> data, uint32_t& count);
    int Read(std::span<uint8_t> buffer, uint32_t& count);
    uint8_t ReadByte(); // 0xFF when nothing arrives within the bound or the read fails

    bool IsOpen() const { return handle.load() >= 0; }
    // The device went away while open (adapter unplugged, pseudo-terminal closed).
    bool DeviceGone() const { return deviceGone.load(); }

    // Copies of the settings of the last Open; before one, the defaults below.
    const char* Name() const { return name; }
    int Number() const { return number; }
    int BaudCode() const { return baudCode; }
    int ParityCode() const { return parityCode; }
    int StopBitsCode() const { return stopBitsCode; }
    int TimeoutMs() const { return timeoutMs; }
    unsigned WriteGapMs() const { return writeGapMs; }

    int Handle() const { return handle.load(); } // file descriptor, -1 while closed
    // What the time-outs are widened by: the measured round trip of a network port, 0 for a
    // local line.
    std::chrono::nanoseconds RoundTrip() const;
    // When the last read or write ended (GetTickCount32); a write keeps writeGapMs after it.
    uint32_t LastActivityTick() const { return lastActivityTick.load(); }

    // Why the last Open returned -1, and the errno of that refusal (0 when there was none, as for
    // a COM number the port map does not know). Set by every Open.
    OpenFailure LastOpenFailure() const { return lastOpenFailure; }
    int LastOpenErrno() const { return lastOpenErrno; }

    // Set before the port is used; told of every exchange (a bus trace). Null: nobody is told.
    void SetObserver(ExchangeObserver* newObserver) { observer = newObserver; }

    // Asked while an operation waits; null: waits are not interrupted. The one who sets it clears
    // it before it goes away, or puts back the one it replaced (WaitHookScope does both). Returns
    // the hook that was set before.
    PortWaitHook* SetWaitHook(PortWaitHook* hook) { return waitHook.exchange(hook); }
    PortWaitHook* WaitHook() const { return waitHook.load(); }
    // From any thread: a wait of this port's operations that runs now, or the next one to start,
    // asks its wait hook at once instead of at the end of its slice. With a hook that gives up
    // (a stop), the exchange ends at once; nothing is closed under the waiting thread.
    void WakeWaits();

    // Held for a whole exchange, request and reply, so that no other thread's traffic comes
    // between them. It may be taken again by the thread that holds it.
    class ExchangeLock {
    public:
        [[nodiscard]] explicit ExchangeLock(KELDWin32BasePort& port) : guard(port.lock) {}
        ExchangeLock(const ExchangeLock&) = delete;
        ExchangeLock& operator=(const ExchangeLock&) = delete;

    private:
        std::lock_guard<std::recursive_mutex> guard;
    };

private:
    const char* name = nullptr;
    int number = 0;
    int baudCode = 0;
    int parityCode = 0;
    int stopBitsCode = 2;
    int timeoutMs = 400;
    unsigned writeGapMs = 0;

    std::atomic<int> handle{-1};
    // Held by every operation for its length, so that a Close from a wait hook cannot free it
    // under the operation (Close shuts it at once all the same).
    std::shared_ptr<PortTransport> transport;
    mutable std::mutex transportMutex;
    std::atomic<uint32_t> lastActivityTick{0};
    std::recursive_mutex lock;

    OpenFailure lastOpenFailure = OpenFailure::None;
    int lastOpenErrno = 0;

    ExchangeObserver* observer = nullptr;
    std::atomic<PortWaitHook*> waitHook{nullptr};

    std::atomic<bool> deviceGone{false};
    // An eventfd each wait of the port polls beside the line; WakeWaits makes it readable.
    int wakeFd = -1;
    // Grows at every Open, so that a wait can tell the port was closed and opened again under it.
    std::atomic<unsigned> openCount{0};
    // When the bytes of the last Write will have left the line (steady clock ticks), until the
    // next read takes it; 0 for none. The read after a request times the reply from there.
    std::atomic<std::chrono::steady_clock::rep> requestLeftAt{0};
    friend struct PortInternals;
    // The tests' way to put the activity tick where no real traffic can (just before its wrap).
    friend struct PortTestAccess;
};

// Sets a port's wait hook for its own lifetime and puts the earlier one (usually none) back on
// the way out.
class WaitHookScope {
public:
    [[nodiscard]] WaitHookScope(KELDWin32BasePort& port, PortWaitHook& hook)
        : port(port), earlier(port.SetWaitHook(&hook)) {}
    ~WaitHookScope() { port.SetWaitHook(earlier); }
    WaitHookScope(const WaitHookScope&) = delete;
    WaitHookScope& operator=(const WaitHookScope&) = delete;

private:
    KELDWin32BasePort& port;
    PortWaitHook* earlier;
};

class KELDComPort : public KELDWin32BasePort {};

// Whether a device could be opened as a port now, without configuring it or keeping it: None,
// or the reason it could not. A port another program holds reports InUse. errorOut gets the
// errno of a refusal, 0 otherwise.
OpenFailure ProbePortDevice(const std::string& devicePath, int* errorOut = nullptr);

// Whether a read waits for a reply's bytes to have crossed the line at the port's bit rate before
// it takes them (on by default). Only runs that make thousands of exchanges a second over
// pseudo-terminals, such as the fuzzing of the port, turn it off; the time-outs stay.
void SetWirePacing(bool on);

// Millisecond tick count of a monotonic clock, wrapping at 32 bits.
uint32_t GetTickCount32();

// A device on the bus.
class KELDMBDevice {
public:
    KELDMBDevice(uint16_t address, KELDComPort* port);
    virtual ~KELDMBDevice();
    KELDMBDevice(const KELDMBDevice&) = delete;
    KELDMBDevice& operator=(const KELDMBDevice&) = delete;

    KELDComPort* Port() const { return port; }
    // The poll thread reads it while the UI thread may change it.
    uint16_t Address() const { return address.load(); }
    void SetAddress(uint16_t newAddress) { address.store(newAddress); }
    // What went wrong in the last command operation made through this object; None after a
    // valid reply. Read it on the thread that made the operation, right after it.
    ExchangeFailure LastFailure() const { return lastFailure.load(); }

    // Each returns 0 (valid reply), -1 (not sent or reply incomplete) or -2 (reply invalid).
    int Identify(uint16_t addr, std::span<uint8_t, 8> buffer);
    int ReadState(uint16_t addr, std::span<uint8_t, 8> buffer);
    int ReadLevels(uint16_t addr, uint8_t subCommand, std::span<uint8_t, 8> buffer);
    int ReadValues(uint16_t addr, uint8_t subCommand, uint8_t argument,
                   std::span<uint8_t, 8> buffer);
    int WriteValues(uint16_t addr, uint8_t subCommand, uint8_t v1, uint8_t v2, uint8_t v3,
                    uint8_t v4, std::span<uint8_t, 8> buffer);
    int BusCommand(uint16_t addr, uint8_t function, uint8_t value, std::span<uint8_t, 8> buffer);

private:
    // Hands a valid reply's data to the caller's buffer (DeliverFixedReply, UnpackLevels).
    using Delivery = void (*)(std::span<const uint8_t, kLongFrameLength> reply,
                              std::span<uint8_t, 8> buffer);
    int ExchangeFixedReply(std::span<const uint8_t> request, uint8_t letter, Delivery deliver,
                           std::span<uint8_t, 8> buffer);
    int ExchangeLongRequest(uint16_t addr, uint8_t command, const std::array<uint8_t, 5>& payload,
                            uint8_t letter, Delivery deliver, std::span<uint8_t, 8> buffer);

    KELDComPort* port;
    std::atomic<uint16_t> address;
    std::atomic<ExchangeFailure> lastFailure{ExchangeFailure::None};
};

// Device type codes the tool serves.
bool IsSupportedDeviceType(int deviceType);

} // namespace buslink
