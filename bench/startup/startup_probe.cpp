// Starts the tool once and prints the milliseconds from the start of its process to the moment
// its main window is mapped on the X display, and its resident memory then.
// usage: startup_probe <program> <working folder>
#include "bench/common/ProcStatus.h"
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Measures startup as the X server sees it: it subscribes to map events on the root window, forks
// and execs the program, then checks the title of each window reported as mapped until one
// contains the fixed text. Time and memory are taken at that event, after which the child is
// terminated and reaped.
bool isMainWindow(Display* display, Window window) {
    char* name = nullptr;
    bool match = XFetchName(display, window, &name) && name &&
                 std::strstr(name, "Config VEMRA sensors") != nullptr;
    if (name) XFree(name);
    return match;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: startup_probe <program> <working folder>\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_probe: no X display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    // Makes the server take the event selection before the child exists, so an early map is not
    // missed.
    XSync(display, False);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // _exit ends the forked child without running the parent's exit handlers or flushing its
        // copied stdio buffers.
        if (chdir(argv[2]) != 0) _exit(127);
        execl(argv[1], argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }
    // Negative means not shown yet, which keeps the loop going.
    double shownMs = -1;
    long kb = -1;
    while (shownMs < 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && isMainWindow(display, event.xmap.window)) {
            shownMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            kb = ResidentKb(pid);
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "startup_probe: the tool ended before its window showed\n");
            return 1;
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::printf("%.1f %ld\n", shownMs, kb);
    XCloseDisplay(display);
    return 0;
}
