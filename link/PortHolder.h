// Who holds a serial device another program has open, and what a user needs to open one.
#pragma once

#include <string>
#include <string_view>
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

// The parsing behind FindPortHolder, apart from the files it reads.
// The holder of a lock on the file with this device and inode in the text of /proc/locks, not
// counting waiters and `self`; 0 when none.
pid_t LockHolderInLocks(std::string_view locks, unsigned devMajor, unsigned devMinor,
                        unsigned long inode, pid_t self);
// The process id a UUCP lock file (LCK..ttyUSB0) holds as decimal text; 0 when it holds none.
pid_t PidInLockFile(std::string_view text);
// The program name of /proc/<pid>/comm: its first line.
std::string ProgramInComm(std::string_view text);

// The group a user must be in to open device: its group when that group may read and write it
// and is not the superuser's; empty otherwise (nothing a user can join would help).
std::string DeviceAccessGroup(const std::string& device);

} // namespace buslink
