// Runs the companion as a user does: its own process, standard output and error apart, and a
// way to keep it running in the background (with standard error on a terminal if asked).
#pragma once

#include "support/Arguments.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A companion process with its output read as it comes.
class CliProcess {
public:
    // stderrOnTerminal: standard error is a pseudo-terminal (its bytes arrive in Err()).
    CliProcess(const std::string& arguments, bool stderrOnTerminal = false) {
        int outPipe[2], errPipe[2] = {-1, -1};
        if (pipe2(outPipe, O_CLOEXEC) != 0) return;
        int ptyMaster = -1, ptySlave = -1;
        if (stderrOnTerminal) {
            if (openpty(&ptyMaster, &ptySlave, nullptr, nullptr, nullptr) != 0) return;
        } else if (pipe2(errPipe, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<std::string> words = SplitArguments(arguments);
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(VEMRA_LANG_PARENT) != 0) _exit(127);
            dup2(outPipe[1], 1);
            dup2(stderrOnTerminal ? ptySlave : errPipe[1], 2);
            std::vector<char*> argv;
            std::string program = VEMRA_CLI_PATH;
            argv.push_back(program.data());
            for (std::string& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(outPipe[1]);
        out_ = outPipe[0];
        if (stderrOnTerminal) {
            close(ptySlave);
            err_ = ptyMaster;
        } else {
            close(errPipe[1]);
            err_ = errPipe[0];
        }
        fcntl(out_, F_SETFL, O_NONBLOCK);
        fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~CliProcess() {
        if (pid_ > 0 && exitCode_ < 0) {
            kill(pid_, SIGTERM);
            Wait();
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t Pid() const { return pid_; }
    const std::string& Out() const { return outText_; }
    const std::string& Err() const { return errText_; }

    // Reads what has arrived, waiting up to waitMs for something.
    void Pump(int waitMs) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, waitMs) <= 0) return;
        char buffer[4096];
        ssize_t n;
        while ((n = read(out_, buffer, sizeof buffer)) > 0)
            outText_.append(buffer, n);
        while ((n = read(err_, buffer, sizeof buffer)) > 0)
            errText_.append(buffer, n);
    }

    // Pumps until text appears in standard output or error (at or after offset), or the time
    // is up.
    bool WaitFor(const std::string& text, bool inErr, std::chrono::milliseconds within,
                 size_t offset = 0) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while ((inErr ? errText_ : outText_).find(text, offset) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            Pump(50);
        }
        return true;
    }

    // Reads to the end and returns the exit code.
    int Wait() {
        if (exitCode_ >= 0) return exitCode_;
        for (;;) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            Pump(20);
            if (r == pid_) {
                Pump(0);
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return exitCode_;
            }
        }
    }

    // User plus system CPU time of the process so far, in seconds.
    double CpuSeconds() const {
        FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
        if (f == nullptr) return -1;
        char text[1024] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        // Fields after the command name (which may hold spaces) start after the last ')'.
        const std::string stat(text, n);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) return -1;
        unsigned long utime = 0, stime = 0;
        if (std::sscanf(stat.c_str() + close + 2,
                        "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
            return -1;
        return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int exitCode_ = -1;
    std::string outText_, errText_;
};

inline CliRun RunCli(const std::string& arguments) {
    CliProcess process(arguments);
    CliRun run;
    run.exitCode = process.Wait();
    run.out = process.Out();
    run.err = process.Err();
    return run;
}
