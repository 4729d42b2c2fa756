// Another program holding a serial device: the flock utility, locking it the way a second copy of
// the tool would, until the test ends.
#pragma once

#include "link/Dev.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

class HolderProcess {
public:
    // Starts the holder and waits until the device counts as in use.
    explicit HolderProcess(const std::string& device) {
        std::string path = device;
        // -o: the lock stays with flock itself, not with the sleep it runs; both live in a
        // process group of their own, which the destructor ends.
        char flock[] = "flock", close[] = "-o", sleep[] = "sleep", seconds[] = "60";
        char* argv[] = {flock, close, path.data(), sleep, seconds, nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int spawned = posix_spawnp(&pid_, "flock", nullptr, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) {
            ADD_FAILURE() << "flock did not start";
            pid_ = 0;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (buslink::ProbePortDevice(device) != buslink::OpenFailure::InUse) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the holder never locked " << device;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~HolderProcess() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = 0;
};
