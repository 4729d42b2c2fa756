// A file-size limit under the program's signal set-up: the settings write fails and says so.
#include "framework/IniFile.h"
#include "support/TempDir.h"
#include "ui/shell/StopSignals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(FileSizeLimitTest, AWriteOverTheLimitFailsWithEfbigAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("options.ini");
    WriteBytes(path, "[Lang]\nType=1\n");
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ui::InstallStopSignals();
        // Smaller than the rewritten file: its write goes over the limit.
        const rlimit limit{8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        int error = 0;
        framework::SetIniWriteFailureHandler([&](const std::string&, int e) { error = e; });
        framework::SetIniFileSync(false);
        const bool written = framework::TIniFile(path).WriteInteger("Lang", "Type", 2);
        const int result[2] = {written ? 1 : 0, error};
        (void)!write(report[1], result, sizeof result);
        _exit(0);
    }
    close(report[1]);
    int result[2] = {-1, -1};
    const ssize_t got = read(report[0], result, sizeof result);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_EQ(got, ssize_t(sizeof result));
    EXPECT_EQ(result[0], 0) << "the write reported success";
    EXPECT_EQ(result[1], EFBIG);
    EXPECT_EQ(ReadBytes(path), "[Lang]\nType=1\n");
    // The settings file and the lock file; no temporary file.
    EXPECT_EQ(FilesIn(dir.path()), 2);
}

} // namespace
