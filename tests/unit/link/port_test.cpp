// The port on real pseudo-terminals: time-outs, closed and vanished lines, line settings,
// exclusive access, write pacing and the exchange lock.
#include "support/PtyPair.h"

#include "link/Dev.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <sys/ioctl.h>
#include <termios.h>

using namespace buslink;

// Puts the port's activity tick where no real traffic can bring it in a test run. The port names
// it a friend, so it lives in the port's namespace.
namespace buslink {
struct PortTestAccess {
    static void SetLastActivityTick(KELDWin32BasePort& port, uint32_t tick) {
        port.lastActivityTick.store(tick);
    }
};
} // namespace buslink

namespace {

// The time-out most tests here open the port with, in milliseconds. Timing checks allow 1 ms below
// the expected duration for rounding and 300 ms or more above it for a busy machine, so a changed
// value moves both bounds with it.
constexpr int kTimeoutMs = 150;

class PortOnPty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    // An assertion that fails inside this helper leaves the helper and not the test, which then
    // goes on with a closed port and reports further failures. Look at the first one.
    void Open(int timeoutMs = kTimeoutMs) {
        ASSERT_EQ(port.Open(SettingsFor(pty.slaveName(), timeoutMs)), 0);
    }

    PtyPair pty;
    KELDComPort port;
};

TEST_F(PortOnPty, ReadOfEightWithFiveArrivingEndsAfterTheIntervalTimeout) {
    Open();
    ASSERT_TRUE(pty.Write({1, 2, 3, 4, 5}));
    std::array<uint8_t, 8> buffer = {};
    uint32_t count = 8;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, count), -1);
    const auto elapsed = MillisecondsSince(start);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_GE(elapsed, kTimeoutMs - 1);
    EXPECT_LT(elapsed, kTimeoutMs + 300);
}

TEST_F(PortOnPty, ReadOnASilentLineEndsAfterTheTotalTimeout) {
    Open();
    std::array<uint8_t, 8> buffer = {};
    uint32_t count = 8;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, count), -1);
    const auto elapsed = MillisecondsSince(start);
    EXPECT_EQ(count, 0u);
    EXPECT_GE(elapsed, kTimeoutMs + 8 - 1);
    EXPECT_LT(elapsed, kTimeoutMs + 8 + 300);
}

// The gap after the last byte ends a long read well before its total budget.
TEST_F(PortOnPty, SilenceAfterSomeBytesEndsALongReadAfterTheInterval) {
    Open(100);
    ASSERT_TRUE(pty.Write({1, 2, 3, 4, 5}));
    uint8_t buffer[1000];
    uint32_t count = 1000; // total budget 1100 ms
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, count), -1);
    const auto elapsed = MillisecondsSince(start);
    EXPECT_EQ(count, 5u);
    EXPECT_GE(elapsed, 100 - 1);
    // The limit lies well under the 1100 ms budget, so a read that sat out its whole budget would
    // fail here.
    EXPECT_LT(elapsed, 600);
}

// Bytes that keep coming never stretch a read beyond its total budget of n + T.
TEST_F(PortOnPty, TricklingBytesCannotStretchAReadBeyondItsTotalBudget) {
    // The bytes come about 20 ms apart, well inside the 100 ms interval, so the gap rule should
    // not end this read. What remains is the budget of 200 + 100 = 300 ms, in which roughly 15
    // bytes arrive.
    Open(100);
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            pty.Write({0x55});
            std::this_thread::sleep_for(20ms);
        }
    });
    uint8_t buffer[200];
    uint32_t count = 200; // budget 300 ms, far below the 4 s that 200 bytes at this pace take
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, count), -1);
    const auto elapsed = MillisecondsSince(start);
    // The writer has to be stopped and joined before the test returns, because destroying a thread
    // that is still joinable ends the whole program.
    stop = true;
    trickle.join();
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 200u);
    EXPECT_GE(elapsed, 300 - 1);
    EXPECT_LT(elapsed, 300 + 300);
}

TEST_F(PortOnPty, ReadOfAllBytesSucceedsAndWriteReportsTheCount) {
    Open();
    const uint8_t request[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t count = 8;
    EXPECT_EQ(port.Write(request, count), 0);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(pty.Read(8, 1s), Bytes(request, request + 8));

    ASSERT_TRUE(pty.Write({9, 8, 7}));
    uint8_t buffer[3] = {};
    count = 3;
    EXPECT_EQ(port.Read(buffer, count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{9, 8, 7}));
}

TEST_F(PortOnPty, WritePurgesInputLeftFromEarlierTraffic) {
    Open();
    ASSERT_TRUE(pty.Write({0xAA, 0xBB}));
    // Without this wait the purge in Write could run before the two bytes have reached the slave's
    // queue. They would then turn up in the read below and fail the test for the wrong reason.
    ASSERT_TRUE(pty.WaitUntilSlaveHasInput(1s));
    const uint8_t request[3] = {1, 5, 0xFB};
    uint32_t count = 3;
    ASSERT_EQ(port.Write(request, count), 0);
    uint8_t buffer[2];
    count = 2;
    EXPECT_EQ(port.Read(buffer, count), -1);
    EXPECT_EQ(count, 0u);
}

// 0xFF is also a value a line can carry, so a caller cannot tell a silent line from a received
// 0xFF by the result alone.
TEST_F(PortOnPty, ReadByteGivesTheByteOrFFAfterOneTimeout) {
    Open();
    ASSERT_TRUE(pty.Write({0x42}));
    EXPECT_EQ(port.ReadByte(), 0x42);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.ReadByte(), 0xFF);
    const auto elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, kTimeoutMs - 1);
    EXPECT_LT(elapsed, kTimeoutMs + 300);
}

TEST(ClosedPort, EveryOperationFailsAtOnce) {
    KELDComPort port;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Close(), 0);
    const uint8_t data[8] = {};
    uint32_t count = 8;
    EXPECT_EQ(port.Write(data, count), -1);
    EXPECT_EQ(count, 0u);
    std::array<uint8_t, 8> buffer;
    count = 8;
    EXPECT_EQ(port.Read(buffer, count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(port.ReadByte(), 0xFF);
    KELDMBDevice device(1, &port);
    EXPECT_EQ(device.Identify(1, buffer), -1);
    EXPECT_EQ(device.ReadState(1, buffer), -1);
    EXPECT_EQ(device.ReadLevels(1, 16, buffer), -1);
}

TEST(ClosedPort, OpenOfAMissingDeviceFailsAndLeavesThePortClosed) {
    KELDComPort port;
    const char* names[] = {"/dev/no-such-serial-port", "\\\\.\\COM0", "COM3", "", "/dev/null"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        PortSettings settings;
        settings.name = name;
        EXPECT_EQ(port.Open(settings), -1);
        EXPECT_EQ(port.Handle(), -1);
        const uint8_t data[3] = {1, 5, 0xFB};
        uint32_t count = 3;
        EXPECT_EQ(port.Write(data, count), -1);
        EXPECT_EQ(count, 0u);
    }
    PortSettings none;
    EXPECT_EQ(port.Open(none), -1);
}

TEST(PortFields, ConstructorDefaultsAndOpenCopiesTheSettings) {
    KELDComPort port;
    EXPECT_EQ(port.Name(), nullptr);
    EXPECT_EQ(port.BaudCode(), 0);
    EXPECT_EQ(port.ParityCode(), 0);
    EXPECT_EQ(port.StopBitsCode(), 2);
    EXPECT_EQ(port.TimeoutMs(), 400);
    EXPECT_EQ(port.Handle(), -1);

    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    PortSettings settings = SettingsFor(pty.slaveName(), 600);
    settings.number = 3;
    settings.baudCode = 4;
    settings.parityCode = 2;
    settings.stopBitsCode = 0;
    settings.writeGapMs = 7;
    ASSERT_EQ(port.Open(settings), 0);
    EXPECT_EQ(port.Name(), settings.name);
    EXPECT_EQ(port.Number(), 3);
    EXPECT_EQ(port.BaudCode(), 4);
    EXPECT_EQ(port.ParityCode(), 2);
    EXPECT_EQ(port.StopBitsCode(), 0);
    EXPECT_EQ(port.TimeoutMs(), 600);
    EXPECT_EQ(port.WriteGapMs(), 7u);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Close(), 0);
    EXPECT_FALSE(port.IsOpen());
}

// The master closing stands for an unplugged adapter: nothing may wait out its time-outs.
TEST_F(PortOnPty, VanishedLineFailsPromptlyAndStaysFailed) {
    Open(3000);
    KELDMBDevice device(1, &port);
    Responder responder(pty, 8, {}, /*closeAfterRequest=*/true);
    std::array<uint8_t, 8> buffer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device.ReadValues(1, 26, 0, buffer), -1);
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_TRUE(port.DeviceGone());

    const auto again = std::chrono::steady_clock::now();
    const uint8_t data[3] = {1, 5, 0xFB};
    uint32_t count = 3;
    EXPECT_EQ(port.Write(data, count), -1);
    EXPECT_EQ(count, 0u);
    count = 8;
    EXPECT_EQ(port.Read(buffer, count), -1);
    EXPECT_EQ(port.ReadByte(), 0xFF);
    EXPECT_NE(device.ReadState(1, buffer), 0);
    EXPECT_LT(MillisecondsSince(again), 1000);
    EXPECT_EQ(port.Close(), 0);
}

TEST_F(PortOnPty, VanishedLineDuringAStateQueryFailsPromptly) {
    Open(3000);
    KELDMBDevice device(1, &port);
    Responder responder(pty, 3, {}, /*closeAfterRequest=*/true);
    std::array<uint8_t, 8> buffer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device.ReadState(1, buffer), -1);
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_TRUE(port.DeviceGone());
}

TEST_F(PortOnPty, ReopenAfterAVanishedLineClearsTheFlag) {
    Open();
    pty.CloseMaster();
    EXPECT_EQ(port.ReadByte(), 0xFF);
    EXPECT_TRUE(port.DeviceGone());
    port.Close();
    PtyPair other;
    ASSERT_TRUE(other.ok());
    // The same port object goes on to a different line. Were the flag still set after this Open,
    // the healthy new line would be reported as gone.
    ASSERT_EQ(port.Open(SettingsFor(other.slaveName(), kTimeoutMs)), 0);
    EXPECT_FALSE(port.DeviceGone());
}

// Reads the settings through the pair's own slave descriptor. They belong to the terminal and not
// to one descriptor, so this shows what the port has set through its own handle.
termios LineOf(const PtyPair& pty) {
    termios tio{};
    EXPECT_EQ(tcgetattr(pty.slave(), &tio), 0);
    return tio;
}

TEST_F(PortOnPty, BitRateOfEachCode) {
    // The order matters. Codes 5 and 6 must give 1200 bit/s, and each follows a faster rate, 19200
    // and 115200, so a code that left the line unchanged would be caught.
    const std::pair<int, speed_t> cases[] = {{0, B1200},  {1, B2400}, {2, B4800},   {3, B9600},
                                             {4, B19200}, {5, B1200}, {7, B115200}, {6, B1200}};
    for (const auto& [code, speed] : cases) {
        SCOPED_TRACE(code);
        PortSettings settings = SettingsFor(pty.slaveName(), kTimeoutMs);
        settings.baudCode = code;
        ASSERT_EQ(port.Open(settings), 0);
        const termios tio = LineOf(pty);
        EXPECT_EQ(cfgetospeed(&tio), speed);
        EXPECT_EQ(cfgetispeed(&tio), speed);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_TRUE(tio.c_cflag & CLOCAL);
        EXPECT_TRUE(tio.c_cflag & CREAD);
        EXPECT_FALSE(tio.c_cflag & CRTSCTS);
        EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));
        // Canonical mode would hold bytes back until a line end, and echo would send received
        // bytes back to the detector. Flow control is checked off above because it would swallow
        // the byte values 0x11 and 0x13.
        EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));
        port.Close();
    }
}

// Opened one after another on the same line, so "unchanged" means what the previous open set.
// A pseudo-terminal forces PARENB off whatever is asked, so the line shows parity by the bits it
// keeps (PARODD, CMSPAR) and by parity checking (INPCK), which is on whenever parity is asked.
TEST_F(PortOnPty, ParityAndStopBitsOfEachCode) {
    struct Step {
        int parityCode;
        int stopBitsCode;
        tcflag_t parity; // expected PARODD | CMSPAR bits
        bool twoStopBits;
    };
    const Step steps[] = {
        {3, 2, PARODD | CMSPAR, true}, // mark, two stop bits
        {9, 7, PARODD | CMSPAR, true}, // codes out of range keep both
        {0, 0, 0, false},              // none clears the mark bits
        {4, 1, CMSPAR, true},          // space; one and a half becomes two
        {1, 9, PARODD, true},          // odd drops CMSPAR again
        {2, 0, 0, false},              // even
        {-1, -1, 0, false},            // negative codes keep too
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message()
                     << "parity " << step.parityCode << " stop bits " << step.stopBitsCode);
        PortSettings settings = SettingsFor(pty.slaveName(), kTimeoutMs);
        settings.parityCode = step.parityCode;
        settings.stopBitsCode = step.stopBitsCode;
        ASSERT_EQ(port.Open(settings), 0);
        const termios tio = LineOf(pty);
        EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), step.parity);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, step.twoStopBits);
        // Even parity and no parity leave the same PARODD and CMSPAR bits, both zero, so INPCK is
        // what tells code 2 from code 0. For codes out of range this bit is not checked.
        if (step.parityCode >= 0 && step.parityCode <= 4) {
            EXPECT_EQ((tio.c_iflag & INPCK) != 0, step.parityCode != 0);
        }
        port.Close();
    }
}

TEST_F(PortOnPty, SecondOpenOfTheSameLineIsRefusedUntilTheFirstCloses) {
    Open();
    int exclusive = 0;
    // The flag is read through the pair's slave descriptor, which was open before the port claimed
    // the line. Exclusive mode refuses new opens and leaves existing descriptors working.
    ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);

    KELDComPort second;
    EXPECT_EQ(second.Open(SettingsFor(pty.slaveName(), kTimeoutMs)), -1);
    EXPECT_FALSE(second.IsOpen());

    port.Close();
    // Left set, the terminal's exclusive flag would refuse every later open by a normal user.
    ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(second.Open(SettingsFor(pty.slaveName(), kTimeoutMs)), 0);
}

TEST_F(PortOnPty, OpenOnAnOpenPortReleasesTheOldLine) {
    Open();
    PtyPair other;
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(port.Open(SettingsFor(other.slaveName(), kTimeoutMs)), 0);
    // The first port is still open, now on the other line, so a second port can take the old line
    // only if the repeated Open has let go of it.
    KELDComPort second;
    EXPECT_EQ(second.Open(SettingsFor(pty.slaveName(), kTimeoutMs)), 0);
}

TEST_F(PortOnPty, WriteWaitsForTheGapSinceTheLastActivity) {
    PortSettings settings = SettingsFor(pty.slaveName(), kTimeoutMs);
    settings.writeGapMs = 150;
    ASSERT_EQ(port.Open(settings), 0);
    const uint8_t data[1] = {0x11};
    uint32_t count = 1;
    PortTestAccess::SetLastActivityTick(port, GetTickCount32());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Write(data, count), 0);
    const auto elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 149);
    EXPECT_LT(elapsed, 150 + 300);

    // Across the wrap of the 32-bit tick count the gap is still measured, not taken as huge.
    settings.writeGapMs = 0;
    ASSERT_EQ(port.Open(settings), 0);
    PortTestAccess::SetLastActivityTick(port, 0xFFFFFFF0u);
    count = 1;
    EXPECT_EQ(port.Write(data, count), 0);
}

// While one thread's exchange waits for its reply, another thread's write must wait too: its purge
// would destroy the reply and its request would interleave with the exchange.
TEST_F(PortOnPty, AnExchangeHoldsTheLineAgainstAnotherThreadsWrite) {
    Open(2000);
    std::mutex m;
    std::condition_variable cv;
    bool requestSeen = false;
    bool interleaved = false;
    const Bytes reply = WithCrc({0x01, 'B', 1, 2, 3, 4, 5});

    std::thread detector([&] {
        const Bytes request = pty.Read(8, 5s);
        {
            std::lock_guard<std::mutex> g(m);
            requestSeen = request.size() == 8;
        }
        cv.notify_all();
        // Give the other thread's write every chance to get through before the reply.
        interleaved = !pty.Read(1, 300ms).empty();
        pty.Write(reply);
    });

    KELDMBDevice device(1, &port);
    int exchangeResult = 99;
    std::thread exchange([&] {
        std::array<uint8_t, 8> buffer;
        exchangeResult = device.ReadValues(1, 26, 0, buffer);
    });
    {
        std::unique_lock<std::mutex> g(m);
        ASSERT_TRUE(cv.wait_for(g, 5s, [&] { return requestSeen; }));
    }
    const uint8_t other[3] = {2, 5, 0x3F};
    uint32_t count = 3;
    EXPECT_EQ(port.Write(other, count), 0);
    exchange.join();
    detector.join();

    EXPECT_FALSE(interleaved);
    EXPECT_EQ(exchangeResult, 0);
    EXPECT_EQ(pty.Read(3, 1s), Bytes(other, other + 3));
}

TEST_F(PortOnPty, OpenTellsWhyItWasRefused) {
    const struct {
        std::string name;
        OpenFailure failure;
    } cases[] = {
        {"/dev/no-such-serial-port", OpenFailure::NotPresent},
        {"\\\\.\\COM0", OpenFailure::NotPresent},
        {"/dev/null", OpenFailure::NotSerialPort},
        {"/dev/zero", OpenFailure::NotSerialPort},
        {"/dev/tty", OpenFailure::NotSerialPort}, // a terminal, but not a line (or ENXIO)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KELDComPort other;
        EXPECT_EQ(other.Open(SettingsFor(c.name, kTimeoutMs)), -1);
        if (c.name == "/dev/tty" && other.LastOpenFailure() == OpenFailure::NotPresent) continue;
        EXPECT_EQ(other.LastOpenFailure(), c.failure);
        EXPECT_EQ(ProbePortDevice(c.name), c.failure);
    }

    // A port one program holds is in use for the next, and the probe says so without
    // disturbing the holder.
    Open();
    EXPECT_EQ(port.LastOpenFailure(), OpenFailure::None);
    KELDComPort second;
    EXPECT_EQ(second.Open(SettingsFor(pty.slaveName(), kTimeoutMs)), -1);
    EXPECT_EQ(second.LastOpenFailure(), OpenFailure::InUse);
    EXPECT_EQ(ProbePortDevice(pty.slaveName()), OpenFailure::InUse);
    uint8_t data[3] = {1, 5, 0xFB};
    uint32_t count = 3;
    EXPECT_EQ(port.Write(data, count), 0);
    port.Close();
    EXPECT_EQ(ProbePortDevice(pty.slaveName()), OpenFailure::None);

    // The errno classes behind the texts a user reads.
    const std::pair<int, OpenFailure> errnos[] = {
        {EACCES, OpenFailure::NoPermission}, {EPERM, OpenFailure::NoPermission},
        {EBUSY, OpenFailure::InUse},         {ENOENT, OpenFailure::NotPresent},
        {ENXIO, OpenFailure::NotPresent},    {EIO, OpenFailure::Other},
    };
    for (const auto& [error, failure] : errnos)
        EXPECT_EQ(OpenFailureOfErrno(error), failure) << error;
    EXPECT_STREQ(OpenFailureText(OpenFailure::NoPermission), "no permission");
    EXPECT_STREQ(OpenFailureText(OpenFailure::InUse), "in use");
}

} // namespace
