// Resident memory of a process, read from /proc, for the benchmarks' memory figures.
#pragma once

#include <fstream>
#include <string>
#include <sys/types.h>

// VmRSS of the process in kB, or -1 when it cannot be read (the process has ended).
inline long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}
