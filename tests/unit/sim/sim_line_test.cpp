// Tests of the simulated bus on real pseudo-terminals: link, wire timing, bit rates, unplugging.
#include "sim/SimLine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace sim;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Each test gets its own temporary folder and a started simulator with one detector, address 1 and
// type code 7, registered as COM4. The tests play the tool's part: they open the slave side into
// fd and exchange bytes over it.
class Line : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vemra-sim-line-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        SimDetectorConfig d;
        d.address = 1;
        d.typeCode = 7;
        line = std::make_unique<SimLine>(std::vector<SimDetectorConfig>{d},
                                         SimLineConfig{4, dir + "/ports", 0});
        std::string error;
        ASSERT_TRUE(line->Start(&error)) << error;
    }
    void TearDown() override {
        // The simulator goes before the folder in which it keeps its link.
        if (fd >= 0) close(fd);
        line.reset();
        fs::remove_all(dir);
    }

    // Opens the slave the way the tool opens its port: raw, 8N1, at the given speed.
    void OpenPort(speed_t speed) {
        // A test may call this again to change the rate or to reach a replugged line, so the
        // former descriptor is closed first.
        if (fd >= 0) close(fd);
        // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal;
        // O_NONBLOCK keeps a read without data from hanging the test.
        fd = open(line->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << strerror(errno);
        SetSpeed(speed);
    }
    void SetSpeed(speed_t speed) {
        termios tio{};
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        // Without raw mode the terminal would echo, edit lines and translate control bytes such as
        // 0x01 and 0x03, which the frames contain.
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        // A pseudo-terminal passes bytes on at once whatever its speed. The speed is only a
        // setting that the simulator can look up and compare with its own rate.
        cfsetspeed(&tio, speed);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
        tcflush(fd, TCIOFLUSH);
    }
    void Send(const Bytes& bytes) {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Up to count bytes, or what came before the time-out.
    Bytes Receive(size_t count, std::chrono::milliseconds timeout) {
        Bytes got;
        // One deadline covers the whole call, so bytes that trickle in cannot extend it.
        const Clock::time_point end = Clock::now() + timeout;
        while (got.size() < count) {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, left) <= 0 || !(p.revents & POLLIN)) break;
            uint8_t buffer[64];
            // The read is capped at what is still wanted, so later bytes stay queued for the next
            // call: with 5 of 8 in, at most 3 are taken.
            const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    std::string dir;
    std::unique_ptr<SimLine> line;
    int fd = -1;
    const Bytes identify{0x01, 0x05, 0xFB};
};

TEST_F(Line, RegistersItsComLinkAndRemovesItWhenStopped) {
    const fs::path link = dir + "/ports/COM4";
    EXPECT_EQ(line->LinkPath(), link.string());
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), line->SlavePath());
    line->Stop();
    // symlink_status looks at the link itself. A plain exists would follow it, and a leftover link
    // to a closed terminal would pass as removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(Line, RepliesAtWireSpeedAfterTheTurnaround) {
    OpenPort(B1200);
    // A byte in 8N1 takes ten bits, with its start and stop bits: 10000 / 1200 is about 8.33 ms.
    const double byteMs = 10000.0 / 1200;
    Clock::time_point start = Clock::now();
    Send(identify);
    Bytes reply = Receive(8, 2000ms);
    double elapsed = MsSince(start);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[1], 'F');
    EXPECT_EQ(reply[3], 7);
    // Three bytes in and eight out cannot be faster than eleven byte times on the wire.
    EXPECT_GE(elapsed, 11 * byteMs - 1);
    EXPECT_LT(elapsed, 1000);

    line->SetTurnaround(200);
    start = Clock::now();
    Send(identify);
    reply = Receive(8, 2000ms);
    elapsed = MsSince(start);
    ASSERT_EQ(reply.size(), 8u);
    // The turnaround comes on top of the wire time: 91.7 + 200 - 1, about 290.7 ms.
    EXPECT_GE(elapsed, 11 * byteMs + 200 - 1);
    EXPECT_LT(elapsed, 1500);

    const std::vector<SimLogEntry> log = line->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].bytes, identify);
    EXPECT_EQ(log[0].bitRate, 1200);
    EXPECT_TRUE(log[0].answered);
}

TEST_F(Line, AWrongBitRateGetsNoReply) {
    OpenPort(B9600);
    Send(identify);
    // The log entry shows that the simulator has already taken the bytes in. Without this wait,
    // the silence checked below could just mean that it had not got to them yet.
    ASSERT_TRUE(line->WaitFor(
        [](const SimBus& bus) {
            return !bus.Log().empty() && bus.Log().back().kind == SimLogEntry::Kind::Garbage;
        },
        2000ms));
    EXPECT_EQ(line->Log().back().bitRate, 9600);
    EXPECT_TRUE(Receive(1, 300ms).empty());

    // The same descriptor goes on at the right rate, which shows that the garbage does not spoil
    // the next request.
    SetSpeed(B1200);
    Send(identify);
    EXPECT_EQ(Receive(8, 2000ms).size(), 8u);
}

TEST_F(Line, BroadcastSpeedChangeMovesTheBusToTheNewRate) {
    OpenPort(B1200);
    Send({0xFF, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x43});
    ASSERT_TRUE(line->WaitForRequests(1, 2000ms));
    EXPECT_TRUE(Receive(1, 200ms).empty()) << "a broadcast is not answered";
    // The tool closes its port and opens it again at the new rate.
    OpenPort(B9600);
    const Clock::time_point start = Clock::now();
    Send(identify);
    EXPECT_EQ(Receive(8, 2000ms).size(), 8u);
    // At 9600 the eleven bytes take about 11.5 ms, while at 1200 they would need 91.7 ms, so this
    // limit tells the two rates apart.
    EXPECT_LT(MsSince(start), 11 * 10000.0 / 1200) << "paced at 9600, not at 1200";
}

TEST_F(Line, UnplugHangsUpThePortAndReplugComesBackUnderTheSameNumber) {
    OpenPort(B1200);
    ASSERT_TRUE(line->Unplug());
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    // poll reports POLLHUP even though only POLLIN was asked for.
    EXPECT_TRUE(p.revents & POLLHUP);
    EXPECT_EQ(write(fd, identify.data(), identify.size()), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(fs::exists(fs::symlink_status(line->LinkPath())));
    EXPECT_FALSE(line->Unplug());

    std::string error;
    ASSERT_TRUE(line->Replug(&error)) << error;
    EXPECT_EQ(fs::read_symlink(line->LinkPath()).string(), line->SlavePath());
    // The hung-up descriptor stays dead after the replug, so the port has to be opened anew
    // through the current slave path.
    OpenPort(B1200);
    Send(identify);
    EXPECT_EQ(Receive(8, 2000ms).size(), 8u);
}

TEST_F(Line, SlowBytesTrickleInAndTheNextRequestCutsThemOff) {
    ASSERT_TRUE(line->SetFault(1, SimFault::Slow, true));
    ASSERT_TRUE(line->SetSlowGap(1, 150));
    OpenPort(B1200);
    Send(identify);
    // The whole reply takes more than a second; only its first bytes can be in by now.
    const size_t early = Receive(8, 420ms).size();
    EXPECT_GE(early, 1u);
    EXPECT_LE(early, 3u);
    ASSERT_TRUE(line->SetFault(1, SimFault::Slow, false));
    // Drops old bytes that have arrived but were not read, so that only bytes sent from now on are
    // counted.
    tcflush(fd, TCIFLUSH);
    Send(identify);
    // Asking for nine bytes makes the call wait out its full second after the eighth, so a
    // straggler from the old reply would show up.
    const Bytes reply = Receive(9, 1000ms);
    ASSERT_EQ(reply.size(), 8u) << "nothing of the old reply follows the new one";
    EXPECT_EQ(reply[1], 'F');
}

// Takes the frame by value and appends the checksum of all the bytes before it.
Bytes WithCrc(Bytes frame) {
    frame.push_back(SimCrc8(frame));
    return frame;
}

TEST_F(Line, WriteRepliesCanBeDelayedOrHeldWhileReadsGoOnAtOnce) {
    const Bytes write = WithCrc({0x01, 0x03, 26, 10, 20, 30, 40});
    // Eight bytes out and eight back, about 133.3 ms; with the delay, the reply below may not be
    // complete before about 432 ms.
    const double wireMs = (8 + 8) * 10000.0 / 1200;
    OpenPort(B1200);
    ASSERT_TRUE(line->SetWriteReplyDelay(1, 300));
    Clock::time_point start = Clock::now();
    Send(write);
    ASSERT_EQ(Receive(8, 2000ms).size(), 8u);
    EXPECT_GE(MsSince(start), wireMs + 300 - 1);
    start = Clock::now();
    Send(identify);
    ASSERT_EQ(Receive(8, 2000ms).size(), 8u);
    // The limit is about 291.7 ms. A read that was delayed by 300 ms as well would need at least
    // 391.7 ms and fail.
    EXPECT_LT(MsSince(start), 11 * 10000.0 / 1200 + 200) << "only writes are delayed";
    ASSERT_TRUE(line->SetWriteReplyDelay(1, 0));

    // Held: the write is obeyed at once, its reply waits for the release.
    ASSERT_TRUE(line->SetHoldWriteReplies(1, true));
    Send(WithCrc({0x01, 0x03, 26, 11, 21, 31, 41}));
    // The reply is held only once the write has been handled, so the detector's state can be
    // checked after this.
    ASSERT_TRUE(line->WaitForHeldReplies(1, 2000ms));
    EXPECT_EQ(line->WithBus([](SimBus& bus) { return bus.Detector(0).zones[0].sensitivity; }), 11);
    EXPECT_TRUE(Receive(1, 300ms).empty());
    EXPECT_EQ(line->ReleaseHeldReplies(), 1u);
    const Bytes echo = Receive(8, 2000ms);
    ASSERT_EQ(echo.size(), 8u);
    // The echo repeats the five bytes that follow the first two of the request.
    EXPECT_EQ(Bytes(echo.begin() + 2, echo.begin() + 7), Bytes({26, 11, 21, 31, 41}));

    // The tool gives up and talks again: the held reply is dropped, the new request answered.
    Send(write);
    ASSERT_TRUE(line->WaitForHeldReplies(1, 2000ms));
    // Ending the hold does not send the reply already held: the next eight bytes are the identify
    // reply, and nothing is left to release.
    ASSERT_TRUE(line->SetHoldWriteReplies(1, false));
    Send(identify);
    const Bytes reply = Receive(9, 1000ms);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(reply[1], 'F');
    EXPECT_EQ(line->ReleaseHeldReplies(), 0u);
}

TEST_F(Line, TheExclusiveFlagDoesNotOutliveThePort) {
    OpenPort(B1200);
    // While this flag is set, further opens of the terminal fail with EBUSY for a process without
    // privileges.
    ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);
    // Without clearing, a non-root tool could not open the port again after closing it.
    const Clock::time_point end = Clock::now() + 2s;
    int exclusive = 1;
    // The simulator clears the flag in its own time, so the test polls for up to two seconds.
    while (Clock::now() < end && exclusive) {
        ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
        if (exclusive) std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(exclusive, 0);
}

TEST(SimPortMap, FolderComesFromTheEnvironment) {
    struct Case {
        const char* portMap;
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/x/map", "/x/xdg", "/x/home", "/x/map"},
        {nullptr, "/x/xdg", "/x/home", "/x/xdg/vemra/ports"},
        {"", "", "/x/home", "/x/home/.config/vemra/ports"},
    };
    // The value is copied, since setenv may invalidate the pointer from getenv, and an unset
    // variable stays distinct from an empty one.
    const auto saved = [](const char* n) {
        const char* v = std::getenv(n);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto put = [](const char* n, const std::optional<std::string>& v) {
        v ? setenv(n, v->c_str(), 1) : unsetenv(n);
    };
    const char* names[] = {"VEMRA_PORT_MAP", "XDG_CONFIG_HOME", "HOME"};
    std::optional<std::string> before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = saved(names[i]);
    // The first variable is used as it stands, the other two get a subfolder appended, and an
    // empty value counts as unset. EXPECT rather than ASSERT lets the loop reach the restoring
    // below even after a mismatch.
    for (const Case& c : cases) {
        const char* values[] = {c.portMap, c.xdg, c.home};
        for (int i = 0; i < 3; ++i)
            put(names[i], values[i] ? std::optional<std::string>(values[i]) : std::nullopt);
        EXPECT_EQ(SimDefaultPortMapDir(), c.expected);
    }
    for (int i = 0; i < 3; ++i)
        put(names[i], before[i]);
}

TEST(SimLineStart, RefusesToReplaceAFileThatIsNotALink) {
    char pattern[] = "/tmp/vemra-sim-line-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    { std::ofstream(dir + "/COM9") << "not a port"; }
    // The file stream above is a temporary in its own block, so the file is written and closed
    // before the simulator meets it.
    SimLine line({SimDetectorConfig{}}, SimLineConfig{9, dir, 0});
    std::string error;
    EXPECT_FALSE(line.Start(&error));
    EXPECT_NE(error.find("COM9"), std::string::npos);
    // Refusing is not enough: the file must also still be there.
    EXPECT_TRUE(fs::is_regular_file(dir + "/COM9"));
    fs::remove_all(dir);
}

// A link left by a simulator that was killed points at a terminal that may be anybody's now.
TEST(StaleLink, ALinkToATerminalNoSimulatorHoldsIsRemovedAndOthersStay) {
    char pattern[] = "/tmp/vemra-stale-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const fs::path link = folder / "COM6";
    // A terminal that is gone, and one this (non-simulator) process holds.
    fs::create_symlink("/dev/pts/987654", link);
    EXPECT_TRUE(SimRemoveStaleLink(link.string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The slave side can be opened only after grantpt and unlockpt.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    const int held = open(slave.c_str(), O_RDWR | O_NOCTTY);
    // create_symlink throws if the name exists, so this also relies on the removal above.
    fs::create_symlink(slave, link);
    // This terminal exists and is open, but not by a simulator, so its link counts as stale too.
    EXPECT_TRUE(SimRemoveStaleLink(link.string()));
    // Not a pseudo-terminal: somebody's own entry, left alone.
    fs::create_symlink("/dev/null", link);
    EXPECT_FALSE(SimRemoveStaleLink(link.string()));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    close(held);
    close(master);
    fs::remove_all(folder);
}

} // namespace
