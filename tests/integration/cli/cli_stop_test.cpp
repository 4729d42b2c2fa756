// The companion stopped by a signal in the middle of a restore, and the files it refuses to read.
#include "CliRunner.h"

#include "cli/Backup.h"
#include "support/BusFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using namespace sim;
using namespace std::chrono_literals;

namespace {

const std::vector<int> kStoredSens = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

class CliStopTest : public ::testing::Test {
protected:
    void SetUp() override {
        line = &bus.Start({FastDetector(2)}, 6);
        line->WithBus([&](SimBus& b) {
            SimDetector* d = b.FindByAddress(2);
            for (int z = 0; z < 12; ++z) {
                d->zones[z].sensitivity = d->zones[z].savedSensitivity = kStoredSens[z];
                d->zones[z].enabled = d->zones[z].savedEnabled = true;
            }
            return 0;
        });
        cli::BackupData data;
        data.type = 7;
        data.address = 2;
        data.sensitivity.fill(99);
        data.enabled.fill(false);
        file = bus.MapDir() + "/backup.json";
        std::string error;
        ASSERT_TRUE(cli::WriteBackupFile(file, data, error)) << error;
    }

    // Lets the write replies through one at a time until the reply to write number `write`
    // (1: the mode read, 2: the enter, 3-5: the sensitivities, 6: the enable flags, 7: the
    // store) is held.
    void HoldAtWrite(int write) {
        line->SetHoldWriteReplies(2, true);
        for (int n = 1; n < write; ++n) {
            ASSERT_TRUE(line->WaitForHeldReplies(1, 5s)) << "write " << n;
            line->ReleaseHeldReplies();
        }
        ASSERT_TRUE(line->WaitForHeldReplies(1, 5s)) << "write " << write;
    }

    TestBus bus;
    SimLine* line = nullptr;
    std::string file;
};

// The requests after the store bit would have been sent: none may carry it.
bool StoreSent(const SimLine& line) {
    for (const SimLogEntry& e : line.Log())
        if (e.kind == SimLogEntry::Kind::Request && e.Command() == 3 && e.SubCommand() == 34 &&
            e.bytes.size() == 8 && (e.bytes[4] & 0x10) != 0)
            return true;
    return false;
}

TEST_F(CliStopTest, ASignalAtAnyStepOfARestoreLeavesTheDetectorOutOfSettingsModeUnchanged) {
    struct Step {
        const char* name;
        int heldWrite;
    };
    const Step steps[] = {
        {"after the enter", 2}, {"during the writes", 4}, {"before the store", 6}};
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (const Step& step : steps) {
        for (const int signal : signals) {
            SCOPED_TRACE(std::string(step.name) + ", signal " + std::to_string(signal));
            line->ClearLog();
            CliProcess restore("restore " + file + " --port 6 --address 2 --baud 115200");
            HoldAtWrite(step.heldWrite);
            ASSERT_EQ(kill(restore.Pid(), signal), 0);
            // The signal is pending before the reply it waits for can arrive.
            line->SetHoldWriteReplies(2, false);
            line->ReleaseHeldReplies();
            EXPECT_EQ(restore.Wait(), 128 + signal) << restore.Err();
            EXPECT_NE(restore.Err().find("left settings mode, nothing stored"), std::string::npos)
                << restore.Err();
            EXPECT_FALSE(StoreSent(*line));
            const std::vector<std::string> requests = bus.Requests();
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.back(), "2 3 34 0 128 0 0") << "the leave comes last";
            line->WithBus([&](SimBus& b) {
                const SimDetector* d = b.FindByAddress(2);
                EXPECT_FALSE(d->settingsMode);
                for (int z = 0; z < 12; ++z) {
                    EXPECT_EQ(d->zones[z].savedSensitivity, kStoredSens[z]) << "zone " << z + 1;
                    EXPECT_TRUE(d->zones[z].savedEnabled) << "zone " << z + 1;
                }
                return 0;
            });
        }
    }
}

// A second signal while the leave's own reply is held does not wait for it.
TEST_F(CliStopTest, ASecondSignalEndsTheCompanionAtOnce) {
    CliProcess restore("restore " + file + " --port 6 --address 2 --baud 115200 --timeout 60000");
    HoldAtWrite(3);
    ASSERT_EQ(kill(restore.Pid(), SIGTERM), 0);
    line->ReleaseHeldReplies();
    ASSERT_TRUE(line->WaitForHeldReplies(1, 5s)) << "the leave";
    ASSERT_EQ(kill(restore.Pid(), SIGINT), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(restore.Wait(), 128 + SIGINT);
    // The leave waits for its reply up to the 60 s time-out unless the second signal ends it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(bus.Requests().back(), "2 3 34 0 128 0 0");
}

// Outside settings mode a signal ends the companion as it always did.
TEST_F(CliStopTest, ASignalBeforeTheEnterEndsTheCompanionAtOnce) {
    CliProcess restore("restore " + file + " --port 6 --address 2 --baud 115200 --timeout 60000");
    HoldAtWrite(1);
    ASSERT_EQ(kill(restore.Pid(), SIGTERM), 0);
    EXPECT_EQ(restore.Wait(), 128 + SIGTERM);
    EXPECT_EQ(bus.Requests().size(), 2u) << "identify and the mode read, nothing after";
}

// The companion run with something set up in its process first (a limit, a new session); its
// exit status (128 + N for signal N) and standard error.
struct DirectRun {
    int status = -1;
    std::string err;
};
template <class SetUp> DirectRun RunCliAfter(SetUp setUp, std::vector<std::string> arguments) {
    DirectRun run;
    int errPipe[2];
    if (pipe(errPipe) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        dup2(errPipe[1], 2);
        setUp();
        std::vector<char*> argv;
        std::string program = VEMRA_CLI_PATH;
        argv.push_back(program.data());
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(errPipe[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0)
        run.err.append(buffer, size_t(n));
    close(errPipe[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A file-size limit makes the backup's write fail with a message, not end the program.
TEST_F(CliStopTest, ABackupOverTheFileSizeLimitIsAWriteErrorWithNoTemporaryFileLeft) {
    TempDir dir;
    const std::string target = dir.file("big.json");
    const DirectRun run = RunCliAfter(
        [] {
            const rlimit limit{16, 16};
            setrlimit(RLIMIT_FSIZE, &limit);
        },
        {"backup", target, "--port", "6", "--address", "2", "--baud", "115200"});
    EXPECT_EQ(run.status, 4) << "128 + 25 is SIGXFSZ";
    EXPECT_NE(run.err.find("cannot write " + target + ": File too large"), std::string::npos)
        << run.err;
    EXPECT_EQ(FilesIn(dir.path()), 0) << "nothing, not even the temporary file, is left";
}

// Without a controlling terminal /dev/tty refuses to open; it is there, but it is no port.
TEST(CliPortTest, TheControllingTerminalDeviceIsNotASerialPort) {
    const DirectRun run =
        RunCliAfter([] { setsid(); }, {"identify", "--port", "/dev/tty", "--address", "1"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("port /dev/tty cannot be opened: not a serial port (see FAILURES in "
                           "vemra-cli(1))"),
              std::string::npos)
        << run.err;
}

// Files that are no regular file are refused from what they are, without reading them: quickly,
// in little memory, each with its own reason.
TEST(CliBackupFileTest, ADeviceAPipeAndAFolderAreRefusedClearlyAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("pipe.json");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"/dev/zero", "/dev/zero is a device, not a backup file"},
        {fifo, fifo + " is a pipe, not a backup file"},
        {dir.path(), dir.path() + " is a folder, not a backup file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto start = std::chrono::steady_clock::now();
        const CliRun restore = RunCli("restore " + c.path + " --port 6 --address 2");
        // Not a speed figure: a reader that blocked on the pipe or read /dev/zero on would never
        // end; the margin is for a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_EQ(restore.exitCode, 4);
        EXPECT_NE(restore.err.find(c.message), std::string::npos) << restore.err;
    }
    // The largest of the three (every child of this test is one of them). A reader that read on
    // would grow by gigabytes; the sanitizers' own memory comes on top of the program's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr long kLimitKiB = 200 * 1024;
#else
    constexpr long kLimitKiB = 50 * 1024;
#endif
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, kLimitKiB) << "kB";
}

} // namespace
