// Who holds a serial device another program has open, and what a user needs to open one.
#pragma once

#include <string>
#include <sys/types.h>

namespace buslink {

struct PortHolder {
    pid_t pid = 0;       // 0: nobody we can see
    std::string program; // the process's name, empty when it cannot be read
};

// The process that keeps device (symbolic links followed) locked or open, other than this one:
// first a lock on the device (the kernel's list of locks, which every user can read), then a
// lock file in the system's lock folder, then the open descriptors of the processes we may look
// into (all of them for the superuser, our own otherwise). pid 0 when none of these tells.
PortHolder FindPortHolder(const std::string& device);

// The group a user must be in to open device: its group when that group may read and write it
// and is not the superuser's; empty otherwise (nothing a user can join would help).
std::string DeviceAccessGroup(const std::string& device);

} // namespace buslink
