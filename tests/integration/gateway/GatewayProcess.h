// The real vemra-gateway as a child process with a settings file written for the test, its
// standard error kept in a file of the test's folder.
#pragma once

#include "support/TempDir.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

class GatewayProcess {
public:
    // `ini` is the whole settings file; a journal path in the test's folder is added unless the
    // file names one.
    explicit GatewayProcess(std::string ini) : ini_(std::move(ini)) {
        if (ini_.find("[journal]") == std::string::npos)
            ini_ += "[journal]\npath = " + dir_.file("journal.sqlite") + "\n";
        WriteBytes(ConfigPath(), ini_);
        ::chmod(ConfigPath().c_str(), 0600);
    }
    // A sanitizer build of the program reports on its standard error, which the test would not
    // see otherwise.
    ~GatewayProcess() {
        Kill(SIGKILL);
        const std::string log = Log();
        for (const char* mark :
             {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:"})
            if (log.find(mark) != std::string::npos) ADD_FAILURE() << "vemra-gateway:\n" << log;
    }
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    std::string ConfigPath() const { return dir_.file("gateway.ini"); }
    std::string JournalPath() const { return dir_.file("journal.sqlite"); }
    std::string LogPath() const { return dir_.file("gateway.log"); }
    std::string Log() const { return ReadBytes(LogPath()); }

    void Start() {
        pid_ = ::fork();
        if (pid_ == 0) {
            // Ends with the test even when the test dies without its destructors (a sanitizer's
            // halt), so no orphan keeps the test runner's output pipe open.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (std::FILE* f = std::freopen(LogPath().c_str(), "a", stderr)) (void)f;
            ::execl(VEMRA_GATEWAY_PATH, "vemra-gateway", "--config", ConfigPath().c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(pid_, 0);
    }

    // Sends the signal and waits for the end; the exit status, or -1 when it was killed.
    int Kill(int signal) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    TempDir dir_{"vemra-gateway"};
    std::string ini_;
    pid_t pid_ = -1;
};

// Runs the gateway to the end with these arguments; its exit status and standard error.
struct GatewayRun {
    int status = -1;
    std::string err;
    std::string out;
};
inline GatewayRun RunGateway(const std::vector<std::string>& args) {
    TempDir dir("vemra-gwrun");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Ends with the test even when the test dies without its destructors (a sanitizer's
        // halt), so no orphan keeps the test runner's output pipe open.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (std::FILE* f = std::freopen(dir.file("err").c_str(), "w", stderr)) (void)f;
        if (std::FILE* f = std::freopen(dir.file("out").c_str(), "w", stdout)) (void)f;
        std::vector<char*> argv{const_cast<char*>("vemra-gateway")};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VEMRA_GATEWAY_PATH, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(dir.file("err")),
            ReadBytes(dir.file("out"))};
}
