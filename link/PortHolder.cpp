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

std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

std::string ProgramOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool Alive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// A line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 00:05:678 0 EOF", the device and inode
// of the locked file as hexadecimal major:minor and a decimal inode number.
pid_t LockHolder(const struct stat& st) {
    std::ifstream in("/proc/locks");
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string index, kind, mode, access, pid, file;
        if (!(fields >> index >> kind)) continue;
        if (kind == "->") continue; // a waiter, not a holder
        if (!(fields >> mode >> access >> pid >> file)) continue;
        const pid_t holder = static_cast<pid_t>(std::atoi(pid.c_str()));
        if (file == wanted && holder != ::getpid() && holder > 0) return holder;
    }
    return 0;
}

// UUCP-style lock files: LCK..ttyUSB0 holding the owner's process id in text.
pid_t LockFileHolder(const std::string& device) {
    const std::string base = device.substr(device.rfind('/') + 1);
    for (const char* folder : {"/run/lock/", "/var/lock/"}) {
        std::ifstream in(std::string(folder) + "LCK.." + base);
        long pid = 0;
        if (in >> pid && Alive(static_cast<pid_t>(pid)) && pid != ::getpid())
            return static_cast<pid_t>(pid);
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

PortHolder FindPortHolder(const std::string& device) {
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
    if (st.st_gid == 0 || (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return {};
    const group* g = ::getgrgid(st.st_gid);
    return g ? g->gr_name : std::to_string(st.st_gid);
}

} // namespace buslink
