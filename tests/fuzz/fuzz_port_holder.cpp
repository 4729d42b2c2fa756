// Fuzz target: arbitrary text as /proc/locks, as a UUCP lock file and as /proc/<pid>/comm, through
// the port holder's parsing. A holder found is one whose line names the wanted file.
#include "FuzzCheck.h"

#include "link/PortHolder.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const unsigned devMajor = data[0], devMinor = data[1];
    const unsigned long inode = data[2] | (unsigned(data[3]) << 8);
    const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);

    const pid_t self = 4242;
    const pid_t holder = buslink::LockHolderInLocks(text, devMajor, devMinor, inode, self);
    Check(holder >= 0 && holder != self);
    if (holder > 0) {
        char wanted[64];
        std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", devMajor, devMinor, inode);
        Check(text.find(wanted) != std::string_view::npos);
        Check(text.find(std::to_string(holder)) != std::string_view::npos);
    }

    const pid_t locked = buslink::PidInLockFile(text);
    Check(locked >= 0);
    if (locked > 0) Check(text.find(std::to_string(locked)) != std::string_view::npos);

    const std::string program = buslink::ProgramInComm(text);
    Check(program.size() <= text.size() && program.find('\n') == std::string::npos);
    Check(text.substr(0, program.size()) == program);
    return 0;
}
