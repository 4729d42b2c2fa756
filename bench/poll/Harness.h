// The tool as the benchmarks run it: the real main window offscreen in a scratch runtime folder,
// its real poll thread, and the simulated bus in a vemra-sim process of its own.
#pragma once

#include "core/Session.h"
#include "core/Settings.h"
#include "framework/Application.h"
#include "monitor/PollThread.h"
#include "ui/addressforms/Changenumberform.h"
#include "ui/addressforms/Selectform.h"
#include "ui/options/Optionsform.h"
#include "ui/shell/Mainunit.h"
#include "ui/shell/Maskform.h"
#include "ui/shell/Startup.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

inline double NowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// User plus system time of this process (the tool only: the bus runs in another process).
inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// CPU seconds of each thread of this process, by "name (tid)".
inline std::map<std::string, double> ThreadCpuSeconds() {
    std::map<std::string, double> out;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = text.substr(open + 1, close - open - 1);
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) stime = std::stol(field);
        }
        out[name + " (" + task.path().filename().string() + ")"] =
            static_cast<double>(utime + stime) / tick;
    }
    return out;
}

inline long ResidentKb() {
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The high-water mark of the resident set (VmHWM).
inline long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A temporary folder made the current directory, holding the runtime folder's pictures and
// language files, and the port map the simulator registers its line in.
class ScratchFolder {
public:
    explicit ScratchFolder(const fs::path& runtime) {
        std::string pattern = (fs::temp_directory_path() / "vemra-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(2);
        }
        path_ = pattern;
        for (const char* sub : {"image", "Lang", "Sound"})
            if (fs::exists(runtime / sub)) fs::create_directory_symlink(runtime / sub, path_ / sub);
        fs::create_directory(PortMap());
        old_ = fs::current_path();
        fs::current_path(path_);
        ::setenv("VEMRA_PORT_MAP", PortMap().c_str(), 1);
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::current_path(old_, ec);
        fs::remove_all(path_, ec);
    }
    fs::path Path() const { return path_; }
    std::string PortMap() const { return (path_ / "ports").string(); }

private:
    fs::path path_, old_;
};

// vemra-sim with one detector at address 1, controlled through its standard input.
class SimProcess {
public:
    SimProcess(std::string program, std::string mapDir, int comNumber)
        : program_(std::move(program)), mapDir_(std::move(mapDir)), com_(comNumber) {}
    ~SimProcess() { Stop(); }

    bool Start(int baudCode, const std::string& outputFile) {
        int in[2];
        if (pipe(in) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string com = std::to_string(com_), baud = std::to_string(baudCode);
        std::vector<std::string> args = {program_,     "--com", com,      "--map", mapDir_,
                                         "--detector", "1:7",   "--baud", baud};
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc =
            posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        if (rc != 0) {
            ::close(in[1]);
            pid_ = -1;
            return false;
        }
        control_ = in[1];
        // Ready once its line is registered in the port map.
        const fs::path link = fs::path(mapDir_) / ("COM" + std::to_string(com_));
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(link)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void Send(const std::string& command) {
        if (control_ < 0) return;
        const std::string line = command + "\n";
        (void)!::write(control_, line.data(), line.size());
    }

    void Stop() {
        if (pid_ <= 0) return;
        Send("quit");
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (control_ >= 0) ::close(control_);
        control_ = -1;
    }

    pid_t Pid() const { return pid_; }

private:
    std::string program_, mapDir_;
    int com_;
    pid_t pid_ = -1;
    int control_ = -1;
};

// Runs the UI thread's event loop (synchronised calls, timers, painting) for ms milliseconds.
inline void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds (tested every 10 ms) or the deadline passes.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const double end = NowSeconds() + timeoutMs / 1000.0;
    while (!done()) {
        if (NowSeconds() > end) return false;
        Pump(10);
    }
    return true;
}

// The program's start-up, then the forms; makeMain lets a caller put an instrumented main window
// in the first place.
// The program's long-lived objects live until the benchmark's process ends.
inline ui::Program& ToolProgram() {
    static ui::Program program;
    return program;
}

inline void StartTool(int& argc, char** argv, const std::function<ui::TfrmMain*()>& makeMain = {},
                      bool show = true) {
    framework::Application::Initialize(argc, argv);
    ui::Program& program = ToolProgram();
    StartUpSetup(program);
    if (makeMain) {
        ui::frmMain = makeMain();
        ui::frmMask = new ui::TfrmMask(program);
        ui::frmSelectDetector = new ui::TfrmSelectDetector(program);
        ui::frmChangeNumber = new ui::TfrmChangeNumber(program);
        ui::frmOptions = new ui::TfrmOptions(program);
    } else {
        ui::CreateForms(program);
    }
    if (show) ui::frmMain->Show();
}

// What a finished connect leaves: the port open on COMn at the bit rate, the record of the
// detector at address 1 with every zone enabled, the working screen, and the poll thread.
inline bool ConnectAndPoll(int comNumber, int baudCode, int timeoutMs) {
    static std::string name;
    name = "\\\\.\\COM" + std::to_string(comNumber);
    core::BusLine& line = ToolProgram().line;
    buslink::PortSettings& settings = line.Settings();
    settings = buslink::PortSettings{};
    settings.name = name.c_str();
    settings.number = comNumber;
    settings.baudCode = baudCode;
    settings.timeoutMs = timeoutMs;
    line.Close();
    if (line.Open() != 0) return false;
    core::KELDSENSOR* s = ToolProgram().session.ReplaceRecord(1);
    s->SetOfflineLevel(127);
    for (auto& z : s->Zones())
        z.SetEnabled(1);
    ui::frmMain->searchType.pnSearchType->Hide();
    ui::frmMain->manual.pnManualSearch->Hide();
    ui::frmMain->autoSearchScreen.pnAutoSearch->Hide();
    ui::frmMain->working.pnGeneral->Show();
    ToolProgram().poller.Start(*ui::frmMain);
    return true;
}

// What a search leaves (the port open at 1200 bit/s with the searches' 600 ms time-out, the record
// of the detector found at address 1) followed by the tool's own connect, which reads the
// configuration and starts the poll thread.
inline bool SearchAndConnect(int comNumber) {
    static std::string name;
    name = "\\\\.\\COM" + std::to_string(comNumber);
    core::BusLine& line = ToolProgram().line;
    buslink::PortSettings& settings = line.Settings();
    settings = buslink::PortSettings{};
    settings.name = name.c_str();
    settings.number = comNumber;
    settings.baudCode = 0;
    settings.timeoutMs = 600;
    line.Close();
    if (line.Open() != 0) return false;
    core::KELDSENSOR* s = ToolProgram().session.ReplaceRecord(1);
    s->SetDeviceType(7);
    s->SetOfflineLevel(127);
    for (auto& z : s->Zones())
        z.SetLevel(255);
    ui::frmMain->searchType.pnSearchType->Hide();
    ui::frmMain->working.actVemraStart->Execute();
    return ToolProgram().poller.Thread() != nullptr;
}

// A speed choice of the options dialog, posted as actNewSpeedExecute posts it; the next pass tells
// the bus and reopens the port. Returns once that pass has served it.
inline bool ChangeSpeed(int code, int timeoutMs = 20000) {
    ToolProgram().settings.SetSpeedType(code);
    ToolProgram().session.Board().PostSpeedChange(code);
    return PumpUntil([] { return !ToolProgram().session.Board().SpeedChangePending(); }, timeoutMs);
}

} // namespace bench
