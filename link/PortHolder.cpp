// Finding the holder of a busy serial device through /proc and lock files, and its access group.
#include "link/PortHolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace buslink {

namespace {

// Names the process that keeps a serial device busy and the group that has access to it.
// FindPortHolder resolves the path, then tries kernel file locks, lock files and open descriptors
// in turn, stopping at the first that yields a process id; 0 means nothing was found. Each source
// skips the calling process. DeviceAccessGroup stands apart and reads only the device's ownership
// and mode.
std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

// The start of a file of /proc or a lock file; these are small, and nothing more is needed.
std::string Head(const std::string& path) {
    std::ifstream in(path);
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

std::string ProgramOf(pid_t pid) {
    return ProgramInComm(Head("/proc/" + std::to_string(pid) + "/comm"));
}

bool Alive(pid_t pid) {
    // Signal 0 only tests for existence, and EPERM means the process exists but may not be
    // signalled. Zero and negative ids are excluded because kill would address process groups.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

pid_t LockHolder(const struct stat& st) {
    std::ifstream in("/proc/locks");
    std::ostringstream text;
    text << in.rdbuf();
    return LockHolderInLocks(text.str(), major(st.st_dev), minor(st.st_dev),
                             static_cast<unsigned long>(st.st_ino), ::getpid());
}

pid_t LockFileHolder(const std::string& device) {
    const std::string base = device.substr(device.rfind('/') + 1);
    for (const char* folder : {"/run/lock/", "/var/lock/"}) {
        const pid_t pid = PidInLockFile(Head(std::string(folder) + "LCK.." + base));
        if (Alive(pid) && pid != ::getpid()) return pid;
    }
    return 0;
}

pid_t DescriptorHolder(const std::string& device) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    pid_t found = 0;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || pid == ::getpid()) continue;
        const std::string fdFolder = std::string("/proc/") + entry->d_name + "/fd";
        DIR* fds = ::opendir(fdFolder.c_str());
        if (!fds) continue; // another user's process
        while (dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            char target[PATH_MAX];
            const ssize_t n =
                ::readlink((fdFolder + "/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            // readlink writes no terminator; the size passed to it leaves room for this one.
            target[n] = '\0';
            if (device == target) {
                found = pid;
                break;
            }
        }
        ::closedir(fds);
        if (found) break;
    }
    ::closedir(proc);
    return found;
}

} // namespace

// A line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 00:05:678 0 EOF", the device and inode
// of the locked file as hexadecimal major:minor and a decimal inode number; a waiter's line has
// "->" after the index.
pid_t LockHolderInLocks(std::string_view locks, unsigned devMajor, unsigned devMinor,
                        unsigned long inode, pid_t self) {
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", devMajor, devMinor, inode);
    std::istringstream in{std::string(locks)};
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string index, kind, mode, access, pid, file;
        if (!(fields >> index >> kind)) continue;
        if (kind == "->") continue; // a waiter, not a holder
        if (!(fields >> mode >> access >> pid >> file)) continue;
        const long holder = std::strtol(pid.c_str(), nullptr, 10);
        if (file == wanted && holder > 0 && holder <= INT_MAX && holder != self)
            return static_cast<pid_t>(holder);
    }
    return 0;
}

// Leading blanks, then digits; the text after them does not matter (a newline, as usual).
pid_t PidInLockFile(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    long pid = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        pid = pid * 10 + (text[i] - '0');
        if (pid > INT_MAX) return 0;
    }
    return digits ? static_cast<pid_t>(pid) : 0;
}

std::string ProgramInComm(std::string_view text) {
    return std::string(text.substr(0, text.find('\n')));
}

PortHolder FindPortHolder(const std::string& device) {
    // Descriptor links in /proc show the resolved path, so DescriptorHolder could not match a
    // device given through a symbolic link.
    const std::string real = RealPath(device);
    PortHolder holder;
    struct stat st;
    if (::stat(real.c_str(), &st) == 0) holder.pid = LockHolder(st);
    if (!holder.pid) holder.pid = LockFileHolder(real);
    if (!holder.pid) holder.pid = DescriptorHolder(real);
    if (holder.pid) holder.program = ProgramOf(holder.pid);
    return holder;
}

std::string DeviceAccessGroup(const std::string& device) {
    struct stat st;
    if (::stat(device.c_str(), &st) != 0) return {};
    // Both group bits are needed: mode 0660 passes, 0640 gives an empty result, and so does group
    // 0.
    if (st.st_gid == 0 || (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return {};
    const group* g = ::getgrgid(st.st_gid);
    // A group id with no entry in the group database is returned as digits.
    return g ? g->gr_name : std::to_string(st.st_gid);
}

} // namespace buslink
