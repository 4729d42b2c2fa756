// Serial port on POSIX termios, the two request/reply exchanges and the detector commands.
#include "link/Dev.h"

#include "link/Frame.h"
#include "link/PortMap.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

PortSettings portSettings;

const uint8_t crc8Table[256] = {
    0x00, 0x5E, 0xBC, 0xE2, 0x61, 0x3F, 0xDD, 0x83, 0xC2, 0x9C, 0x7E, 0x20, 0xA3, 0xFD, 0x1F, 0x41,
    0x9D, 0xC3, 0x21, 0x7F, 0xFC, 0xA2, 0x40, 0x1E, 0x5F, 0x01, 0xE3, 0xBD, 0x3E, 0x60, 0x82, 0xDC,
    0x23, 0x7D, 0x9F, 0xC1, 0x42, 0x1C, 0xFE, 0xA0, 0xE1, 0xBF, 0x5D, 0x03, 0x80, 0xDE, 0x3C, 0x62,
    0xBE, 0xE0, 0x02, 0x5C, 0xDF, 0x81, 0x63, 0x3D, 0x7C, 0x22, 0xC0, 0x9E, 0x1D, 0x43, 0xA1, 0xFF,
    0x46, 0x18, 0xFA, 0xA4, 0x27, 0x79, 0x9B, 0xC5, 0x84, 0xDA, 0x38, 0x66, 0xE5, 0xBB, 0x59, 0x07,
    0xDB, 0x85, 0x67, 0x39, 0xBA, 0xE4, 0x06, 0x58, 0x19, 0x47, 0xA5, 0xFB, 0x78, 0x26, 0xC4, 0x9A,
    0x65, 0x3B, 0xD9, 0x87, 0x04, 0x5A, 0xB8, 0xE6, 0xA7, 0xF9, 0x1B, 0x45, 0xC6, 0x98, 0x7A, 0x24,
    0xF8, 0xA6, 0x44, 0x1A, 0x99, 0xC7, 0x25, 0x7B, 0x3A, 0x64, 0x86, 0xD8, 0x5B, 0x05, 0xE7, 0xB9,
    0x8C, 0xD2, 0x30, 0x6E, 0xED, 0xB3, 0x51, 0x0F, 0x4E, 0x10, 0xF2, 0xAC, 0x2F, 0x71, 0x93, 0xCD,
    0x11, 0x4F, 0xAD, 0xF3, 0x70, 0x2E, 0xCC, 0x92, 0xD3, 0x8D, 0x6F, 0x31, 0xB2, 0xEC, 0x0E, 0x50,
    0xAF, 0xF1, 0x13, 0x4D, 0xCE, 0x90, 0x72, 0x2C, 0x6D, 0x33, 0xD1, 0x8F, 0x0C, 0x52, 0xB0, 0xEE,
    0x32, 0x6C, 0x8E, 0xD0, 0x53, 0x0D, 0xEF, 0xB1, 0xF0, 0xAE, 0x4C, 0x12, 0x91, 0xCF, 0x2D, 0x73,
    0xCA, 0x94, 0x76, 0x28, 0xAB, 0xF5, 0x17, 0x49, 0x08, 0x56, 0xB4, 0xEA, 0x69, 0x37, 0xD5, 0x8B,
    0x57, 0x09, 0xEB, 0xB5, 0x36, 0x68, 0x8A, 0xD4, 0x95, 0xCB, 0x29, 0x77, 0xF4, 0xAA, 0x48, 0x16,
    0xE9, 0xB7, 0x55, 0x0B, 0x88, 0xD6, 0x34, 0x6A, 0x2B, 0x75, 0x97, 0xC9, 0x4A, 0x14, 0xF6, 0xA8,
    0x74, 0x2A, 0xC8, 0x96, 0x15, 0x4B, 0xA9, 0xF7, 0xB6, 0xE8, 0x0A, 0x54, 0xD7, 0x89, 0x6B, 0x35,
};

uint8_t Crc8(const uint8_t* data, size_t length) {
    uint8_t crc = 0;
    for (size_t i = 0; i < length; ++i)
        crc = crc8Table[crc ^ data[i]];
    return crc;
}

uint32_t GetTickCount32() {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    return static_cast<uint32_t>(ms);
}

int BaudRateOfCode(int baudCode) {
    switch (baudCode) {
    case 1:
        return 2400;
    case 2:
        return 4800;
    case 3:
        return 9600;
    case 4:
        return 19200;
    case 7:
        return 115200;
    default:
        return 1200;
    }
}

bool IsSupportedDeviceType(int deviceType) {
    switch (deviceType) {
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 13:
    case 24:
    case 38:
        return true;
    default:
        return false;
    }
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSilent = -1; // no byte within the bound
constexpr int kFailed = -2; // port closed, gone or a system error

speed_t SpeedOfCode(int baudCode) {
    switch (BaudRateOfCode(baudCode)) {
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 115200:
        return B115200;
    default:
        return B1200;
    }
}

// Errors with which the kernel reports an unplugged adapter or a pseudo-terminal without master.
bool IsGoneError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE;
}

// Milliseconds to the deadline, rounded up so that poll never wakes just before it.
int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(ms);
}

// The device path a port name stands for: a "\\.\COMn" name through the port map, an absolute
// path as it is (the command-line companion names devices directly).
std::string DevicePathOf(const char* name) {
    if (name == nullptr) return {};
    if (name[0] == '/') return name;
    return ResolvePortDevice(name);
}

void ConfigureLine(int fd, const KELDWin32BasePort& port) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return;

    // cfmakeraw drops parity, but a parity code outside 0..4 must keep what the port had.
    const tcflag_t parityBits = PARENB | PARODD | CMSPAR;
    const tcflag_t keptParity = tio.c_cflag & parityBits;
    cfmakeraw(&tio);
    tio.c_cflag = (tio.c_cflag & ~parityBits) | keptParity;

    if (port.parityCode >= 0 && port.parityCode <= 4) {
        tio.c_cflag &= ~parityBits;
        switch (port.parityCode) {
        case 1:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case 2:
            tio.c_cflag |= PARENB;
            break;
        case 3: // mark
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 4: // space
            tio.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
    }
    // Parity checking is on whenever the line carries parity; a bad byte then fails the checksum.
    if (tio.c_cflag & PARENB)
        tio.c_iflag |= INPCK;
    else
        tio.c_iflag &= ~INPCK;

    // termios has no one and a half stop bits; two is the nearest a receiver still accepts.
    if (port.stopBitsCode == 0) tio.c_cflag &= ~CSTOPB;
    if (port.stopBitsCode == 1 || port.stopBitsCode == 2) tio.c_cflag |= CSTOPB;

    tio.c_cflag &= ~CRTSCTS;
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = SpeedOfCode(port.baudCode);
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tcsetattr(fd, TCSANOW, &tio);

    // Bus adapters that take their power or direction from DTR/RTS need them up; a
    // pseudo-terminal refuses these ioctls, which does not matter.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);

    // USB adapters otherwise hold each received byte up to 16 ms, longer than a frame at 115200.
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ioctl(fd, TIOCSSERIAL, &serial);
    }
}

} // namespace

// Port operations that need the private gone flag.
struct PortInternals {
    static void MarkGone(KELDWin32BasePort& port) { port.deviceGone.store(true); }

    static bool Usable(const KELDWin32BasePort& port, int& fd) {
        fd = port.handle.load();
        return fd >= 0 && !port.deviceGone.load();
    }

    // Waits for events on fd until the deadline: the returned revents, 0 at the deadline, -1 on
    // a system error.
    static int Wait(int fd, short events, Clock::time_point deadline) {
        for (;;) {
            pollfd p{fd, events, 0};
            const int r = ::poll(&p, 1, MillisecondsUntil(deadline));
            if (r > 0) return p.revents;
            if (r == 0) {
                if (Clock::now() >= deadline) return 0;
                continue;
            }
            if (errno != EINTR) return -1;
        }
    }

    // What a failed or empty read means: the device went away, or nothing yet (true to wait).
    // A hang-up that leaves read() answering EAGAIN is a loss too, or the wait would spin.
    static bool ShouldWait(KELDWin32BasePort& port, ssize_t r, int error, bool hangup) {
        if (r == 0 || (r < 0 && IsGoneError(error)) || (r < 0 && error == EAGAIN && hangup)) {
            MarkGone(port);
            return false;
        }
        return r < 0 && (error == EAGAIN || error == EINTR);
    }

    static bool HangUp(int revents) { return revents & (POLLHUP | POLLERR); }

    // One byte, or kSilent after waitMs without one, or kFailed.
    static int ReadByteWithin(KELDWin32BasePort& port, int waitMs) {
        int fd;
        if (!Usable(port, fd)) return kFailed;
        const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        bool hangup = false;
        for (;;) {
            uint8_t byte;
            const ssize_t r = ::read(fd, &byte, 1);
            if (r == 1) return byte;
            if (!ShouldWait(port, r, errno, hangup)) return kFailed;
            const int revents = Wait(fd, POLLIN, deadline);
            if (revents == 0) return kSilent;
            if (revents < 0 || (revents & POLLNVAL)) return kFailed;
            hangup = HangUp(revents);
        }
    }

    // The rest of a frame comes one byte every ten bit times. Sleeping through that wire time
    // and then taking the bytes together costs one wake-up instead of one per byte, which is
    // most of the poll thread's CPU at the higher bit rates. The sleep never passes a time-out.
    static void AwaitRestOfFrame(const KELDWin32BasePort& port, uint32_t missing,
                                 Clock::time_point lastByte, Clock::time_point totalDeadline) {
        const auto wire =
            std::chrono::microseconds(10'000'000LL * missing / BaudRateOfCode(port.baudCode));
        const auto interval = std::chrono::milliseconds(port.timeoutMs > 0 ? port.timeoutMs : 0);
        auto until = lastByte + wire;
        if (lastByte + interval < until) until = lastByte + interval;
        if (totalDeadline < until) until = totalDeadline;
        std::this_thread::sleep_until(until);
    }

    // Reads up to count bytes: returns when all are in, when timeoutMs pass after a byte without
    // the next, or when count + timeoutMs pass in all (the interval and total time-outs).
    static uint32_t ReadBytes(KELDWin32BasePort& port, int fd, uint8_t* buffer, uint32_t count) {
        const auto timeout = std::chrono::milliseconds(port.timeoutMs > 0 ? port.timeoutMs : 0);
        const auto totalDeadline = Clock::now() + std::chrono::milliseconds(count) + timeout;
        uint32_t got = 0;
        Clock::time_point lastByte{};
        bool hangup = false;
        while (got < count) {
            const ssize_t r = ::read(fd, buffer + got, count - got);
            if (r > 0) {
                got += static_cast<uint32_t>(r);
                lastByte = Clock::now();
                if (got < count) AwaitRestOfFrame(port, count - got, lastByte, totalDeadline);
                continue;
            }
            if (!ShouldWait(port, r, errno, hangup)) break;
            auto deadline = totalDeadline;
            if (got > 0 && lastByte + timeout < deadline) deadline = lastByte + timeout;
            const int revents = Wait(fd, POLLIN, deadline);
            if (revents <= 0 || (revents & POLLNVAL)) break;
            hangup = HangUp(revents);
        }
        return got;
    }

    // Writes count bytes within count + timeoutMs; returns the number written.
    static uint32_t WriteBytes(KELDWin32BasePort& port, int fd, const uint8_t* data,
                               uint32_t count) {
        const auto timeout = std::chrono::milliseconds(port.timeoutMs > 0 ? port.timeoutMs : 0);
        const auto deadline = Clock::now() + std::chrono::milliseconds(count) + timeout;
        uint32_t written = 0;
        while (written < count) {
            const ssize_t r = ::write(fd, data + written, count - written);
            if (r > 0) {
                written += static_cast<uint32_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && IsGoneError(errno)) {
                MarkGone(port);
                break;
            }
            if (r < 0 && errno != EAGAIN) break;
            const int revents = Wait(fd, POLLOUT, deadline);
            if (revents <= 0) break;
            if (!(revents & POLLOUT) && (revents & (POLLHUP | POLLERR | POLLNVAL))) {
                MarkGone(port);
                break;
            }
        }
        return written;
    }
};

KELDWin32BasePort::KELDWin32BasePort() {
    lastActivityTick.store(GetTickCount32());
}

KELDWin32BasePort::~KELDWin32BasePort() {
    Close();
}

int KELDWin32BasePort::Open(const PortSettings& settings) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    name = settings.name;
    number = settings.number;
    baudCode = settings.baudCode;
    parityCode = settings.parityCode;
    stopBitsCode = settings.stopBitsCode;
    timeoutMs = settings.timeoutMs;
    writeGapMs = settings.writeGapMs;

    // A handle still open would keep its exclusive lock and leak; every caller closes first, so
    // this only guards against a missed Close.
    Close();
    deviceGone.store(false);

    const std::string device = DevicePathOf(name);
    if (device.empty()) return -1;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!isatty(fd)) {
        ::close(fd);
        return -1;
    }
    // TIOCEXCL keeps other users out but root passes it; the lock is what stops a second
    // instance of the tool. The lock comes first so a refused open leaves the holder's
    // exclusive flag alone.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return -1;
    }
    ioctl(fd, TIOCEXCL);

    ConfigureLine(fd, *this);
    tcflush(fd, TCIFLUSH);
    handle.store(fd);
    return 0;
}

int KELDWin32BasePort::Close() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    const int fd = handle.exchange(-1);
    if (fd >= 0) {
        // The exclusive flag belongs to the terminal, not to this descriptor: left set, it would
        // refuse the next Open while another process (a simulated bus) keeps the terminal alive.
        ioctl(fd, TIOCNXCL);
        ::close(fd);
    }
    return 0;
}

int KELDWin32BasePort::Write(const uint8_t* data, uint32_t& count) {
    // Unsigned subtraction keeps the gap right across the 32-bit wrap of the tick count.
    while (GetTickCount32() - lastActivityTick.load() < writeGapMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    int result = -1;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        uint32_t written = 0;
        int fd;
        if (PortInternals::Usable(*this, fd)) {
            // Whatever is left of an earlier reply must not be taken for this request's.
            if (tcflush(fd, TCIOFLUSH) != 0 && IsGoneError(errno)) PortInternals::MarkGone(*this);
            if (!deviceGone.load()) written = PortInternals::WriteBytes(*this, fd, data, count);
            if (written == count && !deviceGone.load()) result = 0;
        }
        count = written;
    }
    lastActivityTick.store(GetTickCount32());
    return result;
}

int KELDWin32BasePort::Read(uint8_t* buffer, uint32_t& count) {
    int result = -1;
    uint32_t got = 0;
    int fd;
    if (PortInternals::Usable(*this, fd)) {
        got = PortInternals::ReadBytes(*this, fd, buffer, count);
        if (got == count) result = 0;
    }
    count = got;
    lastActivityTick.store(GetTickCount32());
    return result;
}

uint8_t KELDWin32BasePort::ReadByte() {
    // One read time-out without a byte ends the wait: the line is silent, and the exchanges take
    // 0xFF for a missing byte.
    const int byte = PortInternals::ReadByteWithin(*this, timeoutMs > 0 ? timeoutMs : 0);
    return byte >= 0 ? static_cast<uint8_t>(byte) : 0xFF;
}

namespace {

// The fixed-length exchange: request out, exactly eight reply bytes in, checksum then letter.
int ExchangeFixed(KELDComPort* port, const uint8_t* request, uint32_t length, uint8_t letter,
                  uint8_t reply[kLongFrameLength]) {
    if (port == nullptr) return kReplyIncomplete;
    std::lock_guard<std::recursive_mutex> guard(port->lock);
    uint32_t count = length;
    if (port->Write(request, count) != 0) return kReplyIncomplete;
    count = kLongFrameLength;
    if (port->Read(reply, count) != 0) return kReplyIncomplete;
    return ValidateFixedReply(reply, letter);
}

int ExchangeLong(KELDComPort* port, uint8_t address, uint8_t command, const uint8_t payload[5],
                 uint8_t letter, uint8_t reply[kLongFrameLength]) {
    uint8_t request[kLongFrameLength];
    BuildLongRequest(address, command, payload, request);
    return ExchangeFixed(port, request, kLongFrameLength, letter, reply);
}

} // namespace

KELDMBDevice::KELDMBDevice(uint16_t address, KELDComPort* port) : port(port), address(address) {}

KELDMBDevice::~KELDMBDevice() = default;

int KELDMBDevice::Identify(uint16_t addr, uint8_t* buffer) {
    uint8_t request[kShortFrameLength];
    BuildShortRequest(static_cast<uint8_t>(addr), kCommandIdentify, request);
    uint8_t reply[kLongFrameLength];
    const int result = ExchangeFixed(port, request, kShortFrameLength, kLetterIdentify, reply);
    if (result == kReplyValid) DeliverFixedReply(reply, buffer);
    return result;
}

int KELDMBDevice::ReadState(uint16_t addr, uint8_t* buffer) {
    if (port == nullptr) return kReplyIncomplete;
    std::lock_guard<std::recursive_mutex> guard(port->lock);
    uint8_t request[kShortFrameLength];
    BuildShortRequest(static_cast<uint8_t>(addr), kCommandState, request);
    uint32_t count = kShortFrameLength;
    if (port->Write(request, count) != 0) return kReplyIncomplete;

    uint8_t reply[kLongFrameLength];
    // After one read time-out of silence the rest of the reply is not coming; taking 0xFF for
    // each missing byte at once gives the result waiting for every one of them would give.
    bool silent = false;
    const int waitMs = port->timeoutMs > 0 ? port->timeoutMs : 0;
    for (size_t position = 0; position < kLongFrameLength; ++position) {
        int byte = silent ? kSilent : PortInternals::ReadByteWithin(*port, waitMs);
        if (byte == kFailed && port->DeviceGone()) return kReplyIncomplete;
        if (byte == kSilent) silent = true;
        reply[position] = byte >= 0 ? static_cast<uint8_t>(byte) : 0xFF;
        if (position == 2 && IsShortStateReply(reply)) {
            DeliverShortStateReply(reply, buffer);
            return kReplyValid;
        }
    }
    if (ValidateLongStateReply(reply) != kReplyValid) return kReplyInvalid;
    DeliverLongStateReply(reply, buffer);
    return kReplyValid;
}

int KELDMBDevice::ReadLevels(uint16_t addr, uint8_t subCommand, uint8_t* buffer) {
    const uint8_t payload[5] = {subCommand, 0, 0, 0, 0};
    uint8_t reply[kLongFrameLength];
    const int result =
        ExchangeLong(port, static_cast<uint8_t>(addr), kCommandRead, payload, kLetterRead, reply);
    if (result == kReplyValid) UnpackLevels(reply, buffer);
    return result;
}

namespace {
// An 8-byte exchange whose caller gets reply bytes 2..7 (commands 0, 2 with values, 3).
int FixedExchange(KELDComPort* port, uint16_t addr, uint8_t command, uint8_t letter,
                  const uint8_t (&payload)[5], uint8_t* buffer) {
    uint8_t reply[kLongFrameLength];
    const int result =
        ExchangeLong(port, static_cast<uint8_t>(addr), command, payload, letter, reply);
    if (result == kReplyValid) DeliverFixedReply(reply, buffer);
    return result;
}
} // namespace

int KELDMBDevice::ReadValues(uint16_t addr, uint8_t subCommand, uint8_t argument, uint8_t* buffer) {
    return FixedExchange(port, addr, kCommandRead, kLetterRead, {subCommand, argument, 0, 0, 0},
                         buffer);
}

int KELDMBDevice::WriteValues(uint16_t addr, uint8_t subCommand, uint8_t v1, uint8_t v2, uint8_t v3,
                              uint8_t v4, uint8_t* buffer) {
    return FixedExchange(port, addr, kCommandWrite, kLetterWrite, {subCommand, v1, v2, v3, v4},
                         buffer);
}

int KELDMBDevice::BusCommand(uint16_t addr, uint8_t function, uint8_t value, uint8_t* buffer) {
    return FixedExchange(port, addr, kCommandBus, kLetterBus, {function, value, 0, 0, 0}, buffer);
}
