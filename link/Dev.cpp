// Serial port on POSIX termios, the two request/reply exchanges and the detector commands.
#include "link/Dev.h"

#include "link/Frame.h"
#include "link/NetPort.h"
#include "link/PortMap.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <span>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace buslink {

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

const char* OpenFailureText(OpenFailure failure) {
    switch (failure) {
    case OpenFailure::None:
        return "";
    case OpenFailure::NotPresent:
        return "not present";
    case OpenFailure::NoPermission:
        return "no permission";
    case OpenFailure::InUse:
        return "in use";
    case OpenFailure::NotSerialPort:
        return "not a serial port";
    case OpenFailure::HostNotFound:
        return "host not found";
    case OpenFailure::Refused:
        return "connection refused";
    case OpenFailure::NotRfc2217:
        return "not an RFC 2217 server";
    case OpenFailure::NoAnswer:
        return "no answer";
    case OpenFailure::Other:
        break;
    }
    return "cannot be opened";
}

OpenFailure OpenFailureOfErrno(int error) {
    switch (error) {
    case 0:
        return OpenFailure::None;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return OpenFailure::NotPresent;
    case EACCES:
    case EPERM:
    case EROFS:
        return OpenFailure::NoPermission;
    case EBUSY:
    case EWOULDBLOCK:
        return OpenFailure::InUse;
    default:
        return OpenFailure::Other;
    }
}

const char* ExchangeFailureText(ExchangeFailure failure) {
    switch (failure) {
    case ExchangeFailure::None:
        return "";
    case ExchangeFailure::NotOpen:
        return "port not open";
    case ExchangeFailure::NotSent:
        return "request not sent";
    case ExchangeFailure::NoReply:
        return "no reply";
    case ExchangeFailure::ShortReply:
        return "short reply";
    case ExchangeFailure::BadChecksum:
        return "bad checksum";
    case ExchangeFailure::WrongLetter:
        return "wrong letter";
    case ExchangeFailure::PortGone:
        return "port gone";
    }
    return "";
}

const char* ExchangeFailureName(ExchangeFailure failure) {
    switch (failure) {
    case ExchangeFailure::None:
        return "";
    case ExchangeFailure::NotOpen:
        return "not-open";
    case ExchangeFailure::NotSent:
        return "not-sent";
    case ExchangeFailure::NoReply:
        return "no-reply";
    case ExchangeFailure::ShortReply:
        return "short-reply";
    case ExchangeFailure::BadChecksum:
        return "bad-checksum";
    case ExchangeFailure::WrongLetter:
        return "wrong-letter";
    case ExchangeFailure::PortGone:
        return "port-gone";
    }
    return "";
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
// How long a wait runs before the port's wait hook is asked again: a window that processes its
// input there answers within a few of these.
constexpr int kWaitSliceMs = 20;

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

// Wire time of n bytes at the port's bit rate, ten bits a byte (start, eight data, stop). With
// parity or a second stop bit a byte takes longer, so for timing a reply this is never too late.
std::atomic<bool> wirePacing{true};

Clock::duration WireTime(const KELDWin32BasePort& port, uint32_t bytes) {
    if (!wirePacing.load(std::memory_order_relaxed)) return Clock::duration::zero();
    return std::chrono::nanoseconds(10'000'000'000LL * bytes / BaudRateOfCode(port.BaudCode()));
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
std::string DevicePathOf(const char* name, bool& notSerial) {
    if (name == nullptr) return {};
    if (name[0] == '/' || IsNetworkAddress(name)) return name;
    return ResolvePortDevice(name, &notSerial);
}

// Opens a device the way a port holds it: read-write, non-blocking, a terminal, with our
// exclusive lock. Returns the descriptor, or -1 with the failure and its errno.
int OpenSerialDevice(const std::string& device, OpenFailure& failure, int& error) {
    failure = OpenFailure::None;
    error = 0;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        failure = OpenFailureOfErrno(error);
        // /dev/tty without a controlling terminal refuses with ENXIO, which is "not present" for
        // a port; but it is there, and it is no port.
        struct stat st {};
        if (failure == OpenFailure::NotPresent && ::stat(device.c_str(), &st) == 0 &&
            !IsSerialPortDevice(device))
            failure = OpenFailure::NotSerialPort;
        return -1;
    }
    // /dev/null or /dev/zero behind a map entry would take every request and answer nothing or
    // zeros; /dev/tty is a terminal but the controlling one, not a line.
    if (!isatty(fd) || !IsSerialPortDevice(device)) {
        ::close(fd);
        failure = OpenFailure::NotSerialPort;
        return -1;
    }
    // TIOCEXCL keeps other users out but root passes it; the lock is what stops a second
    // instance of the tool. The lock comes first so a refused open leaves the holder's
    // exclusive flag alone.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        error = EWOULDBLOCK;
        ::close(fd);
        failure = OpenFailure::InUse;
        return -1;
    }
    return fd;
}

void ConfigureLine(int fd, const KELDWin32BasePort& port) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return;

    // cfmakeraw drops parity, but a parity code outside 0..4 must keep what the port had.
    const tcflag_t parityBits = PARENB | PARODD | CMSPAR;
    const tcflag_t keptParity = tio.c_cflag & parityBits;
    cfmakeraw(&tio);
    tio.c_cflag = (tio.c_cflag & ~parityBits) | keptParity;

    if (port.ParityCode() >= 0 && port.ParityCode() <= 4) {
        tio.c_cflag &= ~parityBits;
        switch (port.ParityCode()) {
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
    if (port.StopBitsCode() == 0) tio.c_cflag &= ~CSTOPB;
    if (port.StopBitsCode() == 1 || port.StopBitsCode() == 2) tio.c_cflag |= CSTOPB;

    tio.c_cflag &= ~CRTSCTS;
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = SpeedOfCode(port.BaudCode());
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

// The serial device itself.
class SerialTransport final : public PortTransport {
public:
    explicit SerialTransport(int fd) : fd(fd) {}
    ~SerialTransport() override { SerialTransport::Shut(); }
    void Shut() override {
        if (fd < 0) return;
        // The exclusive flag belongs to the terminal, not to this descriptor: left set, it would
        // refuse the next Open while another process (a simulated bus) keeps the terminal alive.
        ioctl(fd, TIOCNXCL);
        ::close(fd);
        fd = -1;
    }
    SerialTransport(const SerialTransport&) = delete;
    SerialTransport& operator=(const SerialTransport&) = delete;

    int Descriptor() const override { return fd; }
    ssize_t ReadSome(uint8_t* data, size_t count) override { return ::read(fd, data, count); }
    ssize_t WriteSome(const uint8_t* data, size_t count) override {
        return ::write(fd, data, count);
    }
    bool DiscardPending() override { return tcflush(fd, TCIOFLUSH) == 0; }

private:
    int fd;
};

// The wait hook of a network open: the port's own, which may run a window's input, and that input
// may open the port anew inside the wait; then this open gives up.
class OpenWaitHook final : public PortWaitHook {
public:
    OpenWaitHook(PortWaitHook* inner, const std::atomic<unsigned>& openCount, unsigned opened)
        : inner(inner), openCount(openCount), opened(opened) {}
    bool WhileWaiting() override {
        return (inner != nullptr && inner->WhileWaiting()) || openCount.load() != opened;
    }

private:
    PortWaitHook* inner;
    const std::atomic<unsigned>& openCount;
    unsigned opened;
};

// A time-out of the port, widened by the transport's round trip.
Clock::duration TimeoutOf(int timeoutMs, const PortTransport& line) {
    return std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0) + line.RoundTrip();
}

} // namespace

// Port operations that need the private gone flag.
struct PortInternals {
    static void MarkGone(KELDWin32BasePort& port) { port.deviceGone.store(true); }

    // The port's transport, kept alive for the caller's operation; null while closed or gone.
    static std::shared_ptr<PortTransport> Usable(const KELDWin32BasePort& port) {
        std::shared_ptr<PortTransport> line;
        {
            const std::lock_guard<std::mutex> guard(port.transportMutex);
            line = port.transport;
        }
        if (line == nullptr || port.deviceGone.load()) return nullptr;
        return line;
    }

    // Asked between the slices of a wait: true when the hook gives the wait up, or when whatever
    // it ran closed the port (or closed and opened it again), so that fd is not ours any more.
    static bool GivenUp(const KELDWin32BasePort& port, PortWaitHook* hook, unsigned opened,
                        int fd) {
        DrainWake(port);
        return hook->WhileWaiting() || port.openCount.load() != opened || port.handle.load() != fd;
    }

    // Waits for events on fd until the deadline: the returned revents, 0 at the deadline or when
    // the port's wait hook gives the wait up, -1 on a system error. With a hook the wait goes in
    // slices, and the hook runs between them.
    static int Wait(KELDWin32BasePort& port, int fd, short events, Clock::time_point deadline) {
        PortWaitHook* const hook = port.waitHook.load();
        const unsigned opened = port.openCount.load();
        for (;;) {
            int ms = MillisecondsUntil(deadline);
            if (hook && ms > kWaitSliceMs) ms = kWaitSliceMs;
            // Only a wait with a hook can be given up, so only it listens for a wake.
            pollfd p[2] = {{fd, events, 0}, {port.wakeFd, POLLIN, 0}};
            const int r = ::poll(p, hook && port.wakeFd >= 0 ? 2 : 1, ms);
            if (r > 0 && p[0].revents) return p[0].revents;
            if (r < 0 && errno != EINTR) return -1;
            if (Clock::now() >= deadline) return 0;
            if (hook && GivenUp(port, hook, opened, fd)) return 0;
        }
    }

    // Sleeps until the given time, in slices with the wait hook between them as in Wait; false
    // when the hook gave the wait up or the port changed under it.
    static bool SleepUntil(KELDWin32BasePort& port, int fd, Clock::time_point until) {
        PortWaitHook* const hook = port.waitHook.load();
        const unsigned opened = port.openCount.load();
        for (;;) {
            const auto sliceEnd = Clock::now() + std::chrono::milliseconds(kWaitSliceMs);
            if (!hook || until <= sliceEnd) {
                std::this_thread::sleep_until(until);
                return true;
            }
            SleepOrWake(port, sliceEnd);
            if (GivenUp(port, hook, opened, fd)) return false;
        }
    }

    // Sleeps until the time, or less when the port is woken.
    static void SleepOrWake(const KELDWin32BasePort& port, Clock::time_point until) {
        if (port.wakeFd < 0) {
            std::this_thread::sleep_until(until);
            return;
        }
        pollfd p{port.wakeFd, POLLIN, 0};
        ::poll(&p, 1, MillisecondsUntil(until));
    }

    static void DrainWake(const KELDWin32BasePort& port) {
        uint64_t count;
        // Nothing to do when no wake was pending (EAGAIN).
        if (port.wakeFd >= 0 && ::read(port.wakeFd, &count, sizeof count) < 0) return;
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
        // The byte reads take the reply themselves; a later Read is not the one after a request.
        port.requestLeftAt.store(0);
        const std::shared_ptr<PortTransport> line = Usable(port);
        if (line == nullptr) return kFailed;
        const int fd = line->Descriptor();
        const auto deadline = Clock::now() + TimeoutOf(waitMs, *line);
        bool hangup = false;
        for (;;) {
            uint8_t byte;
            const ssize_t r = line->ReadSome(&byte, 1);
            if (r == 1) return byte;
            if (!ShouldWait(port, r, errno, hangup)) return kFailed;
            const int revents = Wait(port, fd, POLLIN, deadline);
            if (revents == 0) return kSilent;
            if (revents < 0 || (revents & POLLNVAL)) return kFailed;
            hangup = HangUp(revents);
        }
    }

    // Reads up to count bytes: returns when all are in, when timeoutMs pass after a byte without
    // the next, or when count + timeoutMs pass in all (the interval and total time-outs).
    //
    // A frame's bytes come one every ten bit times. Waking for each would be most of the poll
    // thread's CPU at the higher bit rates, so the read sleeps once until all bytes but the last
    // are due and takes them together, then polls for the last: it ends when that byte arrives,
    // never a guess's error later. Right after a request (requestLeft set) the reply is timed
    // from the moment the request has left the line, so a late wake-up on the first byte costs
    // nothing; otherwise, and when a reply starts late, from the bytes taken so far. A sleep
    // never passes a time-out.
    static uint32_t ReadBytes(KELDWin32BasePort& port, PortTransport& line,
                              std::span<uint8_t> buffer, Clock::time_point requestLeft) {
        const int fd = line.Descriptor();
        const auto count = static_cast<uint32_t>(buffer.size());
        const auto timeout = TimeoutOf(port.timeoutMs, line);
        const auto totalDeadline = Clock::now() + std::chrono::milliseconds(count) + timeout;
        uint32_t got = 0;
        Clock::time_point lastByte{};
        Clock::time_point wakeAt{}; // the end of a planned sleep; none while zero
        if (requestLeft != Clock::time_point{} && count > 1)
            wakeAt = requestLeft + WireTime(port, count - 1);
        bool hangup = false;
        while (got < count) {
            if (wakeAt != Clock::time_point{}) {
                // Bytes may arrive during the sleep, and the interval time-out runs from them.
                const auto intervalFrom = got > 0 ? lastByte : Clock::now();
                const auto until = std::min({wakeAt, intervalFrom + timeout, totalDeadline});
                wakeAt = {};
                if (!SleepUntil(port, fd, until)) break;
            }
            const ssize_t r = line.ReadSome(buffer.data() + got, count - got);
            if (r > 0) {
                got += static_cast<uint32_t>(r);
                lastByte = Clock::now();
                if (got == count) break;
                if (got + 1 < count) {
                    wakeAt = lastByte + WireTime(port, count - got - 1);
                    continue;
                }
                // Only the last byte is missing: poll for it.
            } else if (!ShouldWait(port, r, errno, hangup)) {
                break;
            }
            auto deadline = totalDeadline;
            if (got > 0 && lastByte + timeout < deadline) deadline = lastByte + timeout;
            const int revents = Wait(port, fd, POLLIN, deadline);
            if (revents <= 0 || (revents & POLLNVAL)) break;
            hangup = HangUp(revents);
        }
        return got;
    }

    // Writes count bytes within count + timeoutMs; returns the number written. left becomes the
    // time the bytes of the last write call will have left the line: the transmitter is idle
    // when a request starts, so they go out at once. Earlier calls' bytes can only be ahead of
    // them, so the time is never later than the real one.
    static uint32_t WriteBytes(KELDWin32BasePort& port, PortTransport& line,
                               std::span<const uint8_t> data, Clock::time_point& left) {
        const int fd = line.Descriptor();
        const auto count = static_cast<uint32_t>(data.size());
        const auto timeout = TimeoutOf(port.timeoutMs, line);
        const auto deadline = Clock::now() + std::chrono::milliseconds(count) + timeout;
        uint32_t written = 0;
        while (written < count) {
            const ssize_t r = line.WriteSome(data.data() + written, count - written);
            if (r > 0) {
                written += static_cast<uint32_t>(r);
                // Over a network the request reaches the line and the reply comes back a round
                // trip later.
                left = Clock::now() + WireTime(port, static_cast<uint32_t>(r)) + line.RoundTrip();
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && IsGoneError(errno)) {
                MarkGone(port);
                break;
            }
            if (r < 0 && errno != EAGAIN) break;
            const int revents = Wait(port, fd, POLLOUT, deadline);
            if (revents <= 0) break;
            if (!(revents & POLLOUT) && (revents & (POLLHUP | POLLERR | POLLNVAL))) {
                MarkGone(port);
                break;
            }
        }
        return written;
    }

    // Hands a finished exchange to the port's observer, if it has one.
    static void Report(const KELDWin32BasePort& port, std::span<const uint8_t> request,
                       std::span<const uint8_t> reply, Clock::time_point sentAt, int result,
                       ExchangeFailure failure) {
        if (port.observer == nullptr) return;
        ExchangeRecord record;
        record.request = request;
        record.reply = reply;
        record.sentAt = sentAt;
        record.finishedAt = Clock::now();
        record.result = result;
        record.failure = failure;
        port.observer->OnExchange(record);
    }
};

KELDWin32BasePort::KELDWin32BasePort() : wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    lastActivityTick.store(GetTickCount32());
}

KELDWin32BasePort::~KELDWin32BasePort() {
    Close();
    if (wakeFd >= 0) ::close(wakeFd);
}

void KELDWin32BasePort::WakeWaits() {
    const uint64_t one = 1;
    // Only a counter at its limit refuses the write, and then a wake is pending anyway.
    if (wakeFd >= 0 && ::write(wakeFd, &one, sizeof one) < 0) return;
}

int KELDWin32BasePort::Open(const PortSettings& settings) {
    const ExchangeLock guard(*this);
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
    openCount.fetch_add(1);

    lastOpenFailure = OpenFailure::None;
    lastOpenErrno = 0;
    bool notSerial = false;
    const std::string device = DevicePathOf(name, notSerial);
    if (device.empty()) {
        lastOpenFailure = notSerial ? OpenFailure::NotSerialPort : OpenFailure::NotPresent;
        return -1;
    }
    std::shared_ptr<PortTransport> line;
    if (IsNetworkAddress(device)) {
        const NetworkLineSettings wanted{BaudRateOfCode(baudCode), parityCode, stopBitsCode};
        PortWaitHook* const hook = waitHook.load();
        const unsigned opened = openCount.load();
        OpenWaitHook guard(hook, openCount, opened);
        OpenFailure failure = OpenFailure::None;
        int error = 0;
        line = OpenNetworkLine(device, wanted, hook ? &guard : nullptr, failure, error);
        // What the hook ran opened the port anew: that open stands, this one gives up.
        if (openCount.load() != opened) return -1;
        lastOpenFailure = failure;
        lastOpenErrno = error;
        if (line == nullptr) return -1;
    } else {
        const int fd = OpenSerialDevice(device, lastOpenFailure, lastOpenErrno);
        if (fd < 0) return -1;
        ioctl(fd, TIOCEXCL);
        ConfigureLine(fd, *this);
        tcflush(fd, TCIFLUSH);
        line = std::make_shared<SerialTransport>(fd);
    }
    handle.store(line->Descriptor());
    const std::lock_guard<std::mutex> transportGuard(transportMutex);
    transport = std::move(line);
    return 0;
}

std::chrono::nanoseconds KELDWin32BasePort::RoundTrip() const {
    const std::lock_guard<std::mutex> guard(transportMutex);
    return transport != nullptr ? transport->RoundTrip() : std::chrono::nanoseconds{};
}

OpenFailure ProbePortDevice(const std::string& devicePath, int* errorOut) {
    // A serial server takes one client at a time and may drop the one it has for a new one, so
    // a network port is listed without a trial connection.
    if (IsNetworkAddress(devicePath)) {
        if (errorOut != nullptr) *errorOut = 0;
        return OpenFailure::None;
    }
    OpenFailure failure;
    int error;
    const int fd = OpenSerialDevice(devicePath, failure, error);
    if (fd >= 0) ::close(fd);
    if (errorOut != nullptr) *errorOut = error;
    return failure;
}

void SetWirePacing(bool on) {
    wirePacing.store(on);
}

int KELDWin32BasePort::Close() {
    const ExchangeLock guard(*this);
    std::shared_ptr<PortTransport> line;
    {
        const std::lock_guard<std::mutex> transportGuard(transportMutex);
        line.swap(transport);
    }
    handle.store(-1);
    // Now, even while an operation that a wait hook interrupted still holds the object: its
    // lock must not refuse the Open that may follow at once.
    if (line != nullptr) line->Shut();
    return 0;
}

int KELDWin32BasePort::Write(std::span<const uint8_t> data, uint32_t& count) {
    // Unsigned subtraction keeps the gap right across the 32-bit wrap of the tick count.
    while (GetTickCount32() - lastActivityTick.load() < writeGapMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    int result = -1;
    {
        const ExchangeLock guard(*this);
        uint32_t written = 0;
        Clock::time_point left{};
        if (const auto line = PortInternals::Usable(*this)) {
            // Whatever is left of an earlier reply must not be taken for this request's.
            if (!line->DiscardPending() && IsGoneError(errno)) PortInternals::MarkGone(*this);
            if (!deviceGone.load()) written = PortInternals::WriteBytes(*this, *line, data, left);
            if (written == data.size() && !deviceGone.load()) result = 0;
        }
        requestLeftAt.store(result == 0 ? left.time_since_epoch().count() : 0);
        count = written;
    }
    lastActivityTick.store(GetTickCount32());
    return result;
}

int KELDWin32BasePort::Read(std::span<uint8_t> buffer, uint32_t& count) {
    int result = -1;
    uint32_t got = 0;
    const Clock::time_point requestLeft{Clock::duration(requestLeftAt.exchange(0))};
    if (const auto line = PortInternals::Usable(*this)) {
        got = PortInternals::ReadBytes(*this, *line, buffer, requestLeft);
        if (got == buffer.size()) result = 0;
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

// The kind behind a failed write of a request.
ExchangeFailure WriteFailureOf(const KELDComPort& port) {
    if (!port.IsOpen()) return ExchangeFailure::NotOpen;
    return port.DeviceGone() ? ExchangeFailure::PortGone : ExchangeFailure::NotSent;
}

// The kind behind a reply that stopped after `got` bytes.
ExchangeFailure IncompleteFailureOf(const KELDComPort& port, size_t got) {
    if (port.DeviceGone()) return ExchangeFailure::PortGone;
    return got == 0 ? ExchangeFailure::NoReply : ExchangeFailure::ShortReply;
}

// The kind behind a complete reply that failed validation: the checksum is tested first.
ExchangeFailure InvalidFailureOf(std::span<const uint8_t, kLongFrameLength> reply) {
    return Crc8(reply.first<kLongFrameLength - 1>()) != reply[kLongFrameLength - 1]
               ? ExchangeFailure::BadChecksum
               : ExchangeFailure::WrongLetter;
}

// The deliveries of the reply data the commands use.
void DeliverFixed(std::span<const uint8_t, kLongFrameLength> reply, std::span<uint8_t, 8> buffer) {
    DeliverFixedReply(reply, buffer.first<6>());
}

void DeliverLevels(std::span<const uint8_t, kLongFrameLength> reply, std::span<uint8_t, 8> buffer) {
    UnpackLevels(reply, buffer);
}

} // namespace

KELDMBDevice::KELDMBDevice(uint16_t address, KELDComPort* port) : port(port), address(address) {}

KELDMBDevice::~KELDMBDevice() = default;

// Sends a request and reads the eight-byte reply of every command but the state query: checksum,
// then letter; a valid reply goes through deliver into buffer. The failure kind goes to
// lastFailure.
int KELDMBDevice::ExchangeFixedReply(std::span<const uint8_t> request, uint8_t letter,
                                     Delivery deliver, std::span<uint8_t, 8> buffer) {
    if (port == nullptr) {
        lastFailure.store(ExchangeFailure::NotOpen);
        return kReplyIncomplete;
    }
    const KELDComPort::ExchangeLock guard(*port);
    const auto sentAt = Clock::now();
    std::array<uint8_t, kLongFrameLength> reply;
    const auto finish = [&](int result, ExchangeFailure failure, size_t got) {
        lastFailure.store(failure);
        PortInternals::Report(*port, request, std::span(reply).first(got), sentAt, result, failure);
        return result;
    };
    uint32_t count = 0;
    if (port->Write(request, count) != 0) return finish(kReplyIncomplete, WriteFailureOf(*port), 0);
    if (port->Read(reply, count) != 0)
        return finish(kReplyIncomplete, IncompleteFailureOf(*port, count), count);
    const int result = ValidateFixedReply(reply, letter);
    if (result != kReplyValid) return finish(result, InvalidFailureOf(reply), count);
    deliver(reply, buffer);
    return finish(kReplyValid, ExchangeFailure::None, count);
}

// The same exchange for the eight-byte requests of commands 0, 2 and 3.
int KELDMBDevice::ExchangeLongRequest(uint16_t addr, uint8_t command,
                                      const std::array<uint8_t, 5>& payload, uint8_t letter,
                                      Delivery deliver, std::span<uint8_t, 8> buffer) {
    std::array<uint8_t, kLongFrameLength> request;
    BuildLongRequest(static_cast<uint8_t>(addr), command, payload, request);
    return ExchangeFixedReply(request, letter, deliver, buffer);
}

int KELDMBDevice::Identify(uint16_t addr, std::span<uint8_t, 8> buffer) {
    std::array<uint8_t, kShortFrameLength> request;
    BuildShortRequest(static_cast<uint8_t>(addr), kCommandIdentify, request);
    return ExchangeFixedReply(request, kLetterIdentify, DeliverFixed, buffer);
}

int KELDMBDevice::ReadState(uint16_t addr, std::span<uint8_t, 8> buffer) {
    if (port == nullptr) {
        lastFailure.store(ExchangeFailure::NotOpen);
        return kReplyIncomplete;
    }
    const KELDComPort::ExchangeLock guard(*port);
    std::array<uint8_t, kShortFrameLength> request;
    BuildShortRequest(static_cast<uint8_t>(addr), kCommandState, request);
    const auto sentAt = Clock::now();
    std::array<uint8_t, kLongFrameLength> reply;
    const auto finish = [&](int result, ExchangeFailure failure, size_t got) {
        lastFailure.store(failure);
        PortInternals::Report(*port, request, std::span(reply).first(got), sentAt, result, failure);
        return result;
    };
    const auto shortReply = std::span(reply).first<kShortFrameLength>();
    uint32_t count = 0;
    if (port->Write(request, count) != 0) return finish(kReplyIncomplete, WriteFailureOf(*port), 0);

    // After one read time-out of silence the rest of the reply is not coming; taking 0xFF for
    // each missing byte at once gives the result waiting for every one of them would give.
    bool silent = false;
    size_t got = 0; // bytes that really arrived, before the silence
    const int waitMs = port->TimeoutMs() > 0 ? port->TimeoutMs() : 0;
    for (size_t position = 0; position < kLongFrameLength; ++position) {
        int byte = silent ? kSilent : PortInternals::ReadByteWithin(*port, waitMs);
        if (byte == kFailed && port->DeviceGone())
            return finish(kReplyIncomplete, ExchangeFailure::PortGone, got);
        if (byte == kSilent) silent = true;
        if (byte >= 0) got = position + 1;
        reply[position] = byte >= 0 ? static_cast<uint8_t>(byte) : 0xFF;
        if (position == 2 && IsShortStateReply(shortReply)) {
            DeliverShortStateReply(shortReply, buffer.first<1>());
            return finish(kReplyValid, ExchangeFailure::None, got);
        }
    }
    if (ValidateLongStateReply(reply) != kReplyValid) {
        // Three bytes with a short reply's letter, then silence: a short reply whose checksum
        // failed, not a long one cut off.
        const bool shortLetter = reply[1] == kLetterStateShort || reply[1] == kLetterStateThird;
        ExchangeFailure failure = InvalidFailureOf(reply);
        if (got == kShortFrameLength && shortLetter)
            failure = ExchangeFailure::BadChecksum;
        else if (got < kLongFrameLength)
            failure = IncompleteFailureOf(*port, got);
        return finish(kReplyInvalid, failure, got);
    }
    DeliverLongStateReply(reply, buffer.first<6>());
    return finish(kReplyValid, ExchangeFailure::None, got);
}

int KELDMBDevice::ReadLevels(uint16_t addr, uint8_t subCommand, std::span<uint8_t, 8> buffer) {
    return ExchangeLongRequest(addr, kCommandRead, {subCommand, 0, 0, 0, 0}, kLetterRead,
                               DeliverLevels, buffer);
}

int KELDMBDevice::ReadValues(uint16_t addr, uint8_t subCommand, uint8_t argument,
                             std::span<uint8_t, 8> buffer) {
    return ExchangeLongRequest(addr, kCommandRead, {subCommand, argument, 0, 0, 0}, kLetterRead,
                               DeliverFixed, buffer);
}

int KELDMBDevice::WriteValues(uint16_t addr, uint8_t subCommand, uint8_t v1, uint8_t v2, uint8_t v3,
                              uint8_t v4, std::span<uint8_t, 8> buffer) {
    return ExchangeLongRequest(addr, kCommandWrite, {subCommand, v1, v2, v3, v4}, kLetterWrite,
                               DeliverFixed, buffer);
}

int KELDMBDevice::BusCommand(uint16_t addr, uint8_t function, uint8_t value,
                             std::span<uint8_t, 8> buffer) {
    return ExchangeLongRequest(addr, kCommandBus, {function, value, 0, 0, 0}, kLetterBus,
                               DeliverFixed, buffer);
}

} // namespace buslink
