// The simulated bus on a pseudo-terminal master: a serving thread that paces bytes at wire speed.
#include "sim/SimLine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace fs = std::filesystem;

namespace {

// Emulates a detector bus behind a pseudo-terminal, so that a serial tool sees bytes arrive at
// wire speed. A serving thread loops in Run: it reads the tool's bytes, lets the bus answer,
// queues each answer byte with its due time and writes bytes out as they fall due. Callers on
// other threads steer detectors or wait for events under mutex_, while starting and stopping is
// serialised by controlMutex_. The port is published as a symbolic link that Start creates and
// Stop removes, and the bus state outlives both.
constexpr double kIdleWakeMs = 20;

// An unset variable and an empty one look the same to callers, which lets SimDefaultPortMapDir
// fall through on either.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// On Linux a speed_t is a code, not a number of bits per second, so it has to be looked up. A
// speed missing from the table, such as B0, gives 0.
int BitRateOfSpeed(speed_t speed) {
    static const struct {
        speed_t speed;
        int rate;
    } table[] = {{B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
                 {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
                 {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
                 {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                 {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto& e : table)
        if (e.speed == speed) return e.rate;
    return 0;
}

// Reads errno when called, so it must come before any clean-up that can change it; Open and
// Register build the message first and close or remove afterwards.
std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Whether a process other than this one named vemra-sim has the path open. Only the processes
// whose descriptors we may look at are seen: our own user's, which is whose link it is.
bool HeldByAnotherSimulator(const std::string& path) {
    std::error_code ec;
    // With an error code passed in, an unreadable directory gives an empty range, so a process
    // whose descriptors we may not list is skipped instead of throwing.
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", ec)) {
        const std::string name = process.path().filename().string();
        // Only the numeric entries of /proc are processes; the rest, such as "self" or "meminfo",
        // are passed over.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (std::atol(name.c_str()) == static_cast<long>(getpid())) continue;
        std::error_code fdError;
        bool holds = false;
        for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError))
            if (fs::read_symlink(fd.path(), fdError) == path) {
                holds = true;
                break;
            }
        if (!holds) continue;
        // The program name is looked up only for a process that holds the path, which spares a
        // file read for every other one.
        std::ifstream comm(process.path() / "comm");
        std::string program;
        std::getline(comm, program);
        if (program == "vemra-sim") return true;
    }
    return false;
}

} // namespace

// The checks run from cheap to costly, and the /proc scan comes last. Any doubt, such as a missing
// link or an unreadable target, leaves the link alone and returns false.
bool SimRemoveStaleLink(const std::string& link) {
    std::error_code ec;
    // symlink_status does not follow the link, so one whose terminal has already vanished still
    // counts as a symbolic link.
    if (!fs::is_symlink(fs::symlink_status(link, ec))) return false;
    const fs::path target = fs::read_symlink(link, ec);
    // Only a direct child of /dev/pts qualifies: "/dev/pts/4" passes, while "/dev/ttyUSB0" or a
    // relative target does not.
    if (ec || target.parent_path() != "/dev/pts") return false;
    if (HeldByAnotherSimulator(target.string())) return false;
    return fs::remove(link, ec);
}

std::string SimDefaultPortMapDir() {
    std::string explicitDir = Env("VEMRA_PORT_MAP");
    if (!explicitDir.empty()) return explicitDir;
    const std::string config = Env("XDG_CONFIG_HOME");
    if (!config.empty()) return config + "/vemra/ports";
    return Env("HOME") + "/.config/vemra/ports";
}

SimLine::SimLine(const std::vector<SimDetectorConfig>& detectors, SimLineConfig config)
    : config_(std::move(config)), epoch_(std::chrono::steady_clock::now()), bus_(detectors) {
    // Reads config_ and not the parameter, which has been moved from by now.
    mapDir_ = config_.mapDir.empty() ? SimDefaultPortMapDir() : config_.mapDir;
}

SimLine::~SimLine() {
    Stop();
}

double SimLine::NowMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - epoch_)
        .count();
}

std::string SimLine::LinkPath() const {
    // Computed from the configuration alone, so the path is the same whether or not the line is
    // plugged in.
    return (fs::path(mapDir_) / ("COM" + std::to_string(config_.comNumber))).string();
}

std::string SimLine::SlavePath() const {
    std::lock_guard<std::mutex> guard(controlMutex_);
    return slavePath_;
}

bool SimLine::Plugged() const {
    std::lock_guard<std::mutex> guard(controlMutex_);
    return running_;
}

// Starting a running line succeeds without doing anything. Open cleans up after its own failure,
// but a failed Register leaves the descriptors open, so they are closed here. The lock order is
// controlMutex_ before mutex_.
bool SimLine::Start(std::string* error) {
    std::lock_guard<std::mutex> guard(controlMutex_);
    if (running_) return true;
    if (config_.comNumber < 1 || config_.comNumber > 100) {
        if (error) *error = "COM number must be 1 to 100";
        return false;
    }
    SimRemoveStaleLink(LinkPath());
    if (!Open(error)) return false;
    if (!Register(error)) {
        Close();
        return false;
    }
    // Nothing queued, held or released in an earlier session may reach the new terminal. This is
    // done before the thread exists, because pending_ and rxFreeMs_ have no lock and belong to the
    // thread once it runs.
    pending_.clear();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        held_.clear();
        released_.clear();
    }
    rxFreeMs_ = 0;
    // Must be cleared before the thread starts: Stop leaves it true, and Run would return at once.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    running_ = true;
    return true;
}

// The order matters. The flag is set before the wake byte so that the woken thread sees it, and
// the thread is joined before Close because it still uses the descriptors. controlMutex_ is held
// during the join, so nothing the serving thread calls may take that lock, SlavePath and Plugged
// included.
void SimLine::Stop() {
    std::lock_guard<std::mutex> guard(controlMutex_);
    if (!running_) return;
    stop_ = true;
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
    Close();
    Unregister();
    running_ = false;
}

bool SimLine::Unplug() {
    // Plugged releases the lock before Stop takes it again; the mutex is not recursive, so the two
    // cannot be nested.
    if (!Plugged()) return false;
    Stop();
    return true;
}

bool SimLine::Replug(std::string* error) {
    return Start(error);
}

// Opens master, slave and wake pipe in turn. Each later failure goes through Close, which copes
// with a partly opened set because unopened descriptors are still -1.
bool SimLine::Open(std::string* error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        if (error) *error = ErrnoText("posix_openpt");
        return false;
    }
    char name[128] = {};
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        if (error) *error = ErrnoText("pseudo-terminal set-up");
        Close();
        return false;
    }
    // Non-blocking, so that neither the read in Receive nor the write in SendDue can stall the
    // serving thread.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    slavePath_ = name;
    // Holding the slave open ourselves keeps the master from seeing hang-up each time the tool
    // closes its port (it reopens it often: search, connect, speed change).
    slaveHold_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slaveHold_ < 0) {
        if (error) *error = ErrnoText(name);
        Close();
        return false;
    }
    termios tio{};
    if (tcgetattr(slaveHold_, &tio) == 0) {
        // Raw from the start, so that nothing echoes our replies back before the tool sets it up.
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tcsetattr(slaveHold_, TCSANOW, &tio);
    }
    // Both ends are non-blocking: the drain loop in Run ends when the pipe is empty, and a caller
    // waking the thread never waits on a full pipe.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) *error = ErrnoText("pipe");
        Close();
        return false;
    }
    return true;
}

void SimLine::Close() {
    // The master goes first: that is the moment the tool's descriptor sees hang-up.
    for (int* fd : {&master_, &slaveHold_, &wake_[0], &wake_[1]}) {
        // Setting each descriptor to -1 makes a second Close harmless and tells ReleaseHeldReplies
        // that there is no thread to wake.
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    slavePath_.clear();
}

bool SimLine::Register(std::string* error) {
    std::error_code ec;
    fs::create_directories(mapDir_, ec);
    const fs::path link = LinkPath();
    const fs::file_status status = fs::symlink_status(link, ec);
    // An existing symbolic link is replaced whatever it points to, but a real file or folder under
    // that name is refused.
    if (fs::exists(status) && !fs::is_symlink(status)) {
        if (error) *error = link.string() + " exists and is not a symbolic link";
        return false;
    }
    // Built beside and renamed over, so a reader of the map never sees the name missing.
    const fs::path temp = fs::path(mapDir_) / ("." + link.filename().string() + "." +
                                               std::to_string(getpid()) + ".tmp");
    // Clears a leftover of the same name, since symlink fails if the path exists. The process id
    // in a name like ".COM3.4711.tmp" keeps two simulators from using the same one.
    fs::remove(temp, ec);
    if (symlink(slavePath_.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0) {
        if (error) *error = ErrnoText(link.c_str());
        fs::remove(temp, ec);
        return false;
    }
    registered_ = true;
    // Kept apart from slavePath_, because Stop calls Close first, which empties slavePath_ before
    // Unregister compares the target.
    registeredTarget_ = slavePath_;
    return true;
}

void SimLine::Unregister() {
    if (!registered_) return;
    registered_ = false;
    // Only our own registration: another bus may have taken the number since.
    std::error_code ec;
    const fs::path link = LinkPath();
    const fs::path target = fs::read_symlink(link, ec);
    if (!ec && target == registeredTarget_) fs::remove(link, ec);
}

int SimLine::CurrentBitRate() const {
    // On Linux the master reports the slave's settings, so this sees the tool's cfsetspeed.
    termios tio{};
    // The rate is asked for afresh each time, since the tool may change it between requests. 0
    // stands for both a failed query and a speed not in the table.
    if (tcgetattr(master_, &tio) != 0) return 0;
    return BitRateOfSpeed(cfgetospeed(&tio));
}

// One pass sends what is due, sleeps until the next due byte or an event, queues released replies
// and then reads new input. Released replies are queued before Receive, so a request arriving in
// the same pass can still cut them off.
void SimLine::Run() {
    while (!stop_) {
        double now = NowMs();
        SendDue(now);
        // The cap also bounds how long the exclusive flag cleared at the end of the loop can stay
        // set while the line is idle.
        double waitMs = kIdleWakeMs;
        // SendDue has just removed everything due at now, so the front entry lies in the future.
        if (!pending_.empty()) waitMs = std::min(waitMs, pending_.front().atMs - now);
        waitMs = std::max(waitMs, 0.0);
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(waitMs / 1000);
        // The remainder after whole seconds: a wait of 5.25 ms gives tv_sec 0 and tv_nsec 5250000.
        // ppoll is used because at 19200 bit/s a byte takes about half a millisecond, finer than
        // poll can wait.
        ts.tv_nsec = static_cast<long>((waitMs - static_cast<double>(ts.tv_sec) * 1000.0) * 1e6);
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int ready = ppoll(fds, 2, &ts, nullptr);
        if (ready < 0 && errno != EINTR) break;
        if (fds[1].revents) {
            char drain[16];
            // Drained before released_ is taken. ReleaseHeldReplies fills released_ first and
            // writes second, so a release that comes after the swap leaves its byte in the pipe
            // and wakes the next pass.
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        std::vector<SimReply> released;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Swapped out so that the lock is not held while scheduling.
            released.swap(released_);
        }
        for (const SimReply& r : released)
            Schedule(r, NowMs(), SimByteMs(CurrentBitRate()));
        if (fds[0].revents & POLLIN) {
            Receive(NowMs());
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Not expected while we hold the slave; never spin on it.
            usleep(5000);
        }
        // The tool sets TIOCEXCL, and with our slave descriptor open the flag would outlive its
        // close and refuse its next open. Its flock still keeps a second program out.
        ioctl(slaveHold_, TIOCNXCL);
    }
}

// Takes up to 512 bytes; anything beyond that is still readable and is picked up by the next pass.
// The pseudo-terminal delivers bytes at once, so their time on the wire is worked out here
// instead.
void SimLine::Receive(double nowMs) {
    uint8_t buffer[512];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return;
    const int bitRate = CurrentBitRate();
    const double byteMs = SimByteMs(bitRate);
    // Bytes cannot overlap on the wire. With byteMs 2, five bytes read at 100 end at 110; three
    // more read at 101 start at 110 and end at 116.
    const double startMs = std::max(nowMs, rxFreeMs_);
    const double lastByteMs = startMs + static_cast<double>(n) * byteMs;
    rxFreeMs_ = lastByteMs;

    // The tool talking again cuts off what was still to go out (it gave up on that reply).
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [&](const Pending& p) { return p.atMs > startMs; }),
                   pending_.end());

    std::vector<SimReply> replies;
    double turnaroundMs = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Any new input drops the held replies, even before it forms a complete request.
        held_.clear();
        replies = bus_.OnBytes(buffer, static_cast<size_t>(n), lastByteMs, bitRate);
        // Copied under the lock because SetTurnaround may change it from another thread; the
        // scheduling below runs unlocked.
        turnaroundMs = config_.turnaroundMs;
        // Held under the same lock as the log entry, so whoever sees the request in the log and
        // then releases finds its reply held.
        for (const SimReply& r : replies)
            if (r.held) held_.push_back(r);
    }
    // Notified after the lock is released, so a woken waiter can take mutex_ straight away.
    changed_.notify_all();

    // Timed from the end of the request and not from now, so our own processing time does not add
    // to the pause. A request ending at 110 with turnaround 5 and delay 20 starts its reply at
    // 135.
    for (const SimReply& r : replies)
        if (!r.held) Schedule(r, r.requestEndMs + turnaroundMs + r.delayMs, byteMs);
}

// Appends behind whatever is queued, which keeps pending_ sorted by time, as Run and SendDue rely
// on. With startMs 100, byteMs 2 and a gap of 1, the bytes fall due at 103, 106 and 109.
void SimLine::Schedule(const SimReply& reply, double startMs, double byteMs) {
    double t = startMs;
    if (!pending_.empty()) t = std::max(t, pending_.back().atMs);
    for (uint8_t b : reply.bytes) {
        t += reply.byteGapMs + byteMs; // a byte is readable once its stop bit is through
        pending_.push_back({t, b});
    }
}

void SimLine::SendDue(double nowMs) {
    size_t due = 0;
    // The queue is in time order, so the first byte not yet due ends the search. If the thread
    // woke late, several bytes go out in one write.
    while (due < pending_.size() && pending_[due].atMs <= nowMs)
        ++due;
    if (due == 0) return;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < due; ++i)
        bytes.push_back(pending_[i].byte);
    // Taken before the erase, which removes that entry.
    const double lastDueMs = pending_[due - 1].atMs;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(due));
    // Stamped before the write: the reader of the line may have the bytes, and ask for the
    // stamps, before this thread runs again.
    if (pending_.empty()) {
        lastReplyDueMs_.store(lastDueMs);
        lastReplyWrittenMs_.store(NowMs());
    }
    // A full input queue on the tool's side drops bytes, as an overrun UART would.
    (void)!write(master_, bytes.data(), bytes.size());
}

void SimLine::SetTurnaround(double ms) {
    std::lock_guard<std::mutex> guard(mutex_);
    // NaN and infinity become 0, since clamp would let NaN through. The new value applies from the
    // next bytes received.
    config_.turnaroundMs = std::isfinite(ms) ? std::clamp(ms, 0.0, kSimMaxGapMs) : 0;
}

// The common path of the per-detector setters. f runs with mutex_ held, so it must not call a
// SimLine method that locks it again, and it must not keep the reference. An unknown address
// returns false and wakes nobody.
bool SimLine::WithDetector(int address, const std::function<void(SimDetector&)>& f) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Brings the bus up to the present before f changes anything, so the new setting does not
        // apply to time already past.
        bus_.Advance(NowMs());
        SimDetector* d = bus_.FindByAddress(address);
        if (!d) return false;
        f(*d);
    }
    changed_.notify_all();
    return true;
}

bool SimLine::SetFault(int address, SimFault fault, bool on) {
    return WithDetector(address, [&](SimDetector& d) { d.faults.Set(fault, on); });
}

bool SimLine::ClearFaults(int address) {
    // Clears only the on flags; slowGapMs and noiseBytes keep their values for the next time those
    // faults are set.
    return WithDetector(address, [](SimDetector& d) { d.faults.on.fill(false); });
}

// Stores the size of the gap only; SetFault is what switches a fault on.
bool SimLine::SetSlowGap(int address, double ms) {
    return WithDetector(address, [&](SimDetector& d) {
        d.faults.slowGapMs = std::isfinite(ms) ? std::clamp(ms, 0.0, kSimMaxGapMs) : 0;
    });
}

bool SimLine::SetNoiseBytes(int address, int count) {
    return WithDetector(address, [&](SimDetector& d) {
        d.faults.noiseBytes = std::clamp(count, 0, kSimMaxNoiseBytes);
    });
}

bool SimLine::SetLevel(int address, int zone, int value) {
    if (zone < 1 || zone > kSimZones) return false;
    return WithDetector(address, [&](SimDetector& d) {
        SimZone& z = d.zones[zone - 1];
        // A negative value only unpins and leaves the level where it stands; 200 is pinned as 127.
        z.levelPinned = value >= 0;
        if (value >= 0) z.level = std::min(value, 127);
    });
}

bool SimLine::SetAlarm(int address, int zone, bool on) {
    if (zone < 1 || zone > kSimZones) return false;
    return WithDetector(address, [&](SimDetector& d) { d.zones[zone - 1].scriptedAlarm = on; });
}

// All zones are checked before the bus is touched, so one bad zone means nothing is scheduled.
bool SimLine::Walk(int address, const std::vector<int>& zones, int peak, int count, double holdMs,
                   double gapMs) {
    std::vector<int> indices;
    for (int z : zones) {
        if (z < 1 || z > kSimZones) return false;
        indices.push_back(z - 1);
    }
    const double now = NowMs();
    bool ok = false;
    const bool found = WithDetector(address, [&](SimDetector& d) {
        ok = bus_.ScheduleWalk(d, indices, peak, count, holdMs, gapMs, now);
    });
    // Two separate failures: no detector at the address, or a walk that ScheduleWalk turned down.
    return found && ok;
}

bool SimLine::SetSensitivity(int address, int zone, int value) {
    if (zone < 1 || zone > kSimZones) return false;
    return WithDetector(address, [&](SimDetector& d) {
        SimZone& z = d.zones[zone - 1];
        // Setting both keeps the value in force and the saved one from differing.
        z.sensitivity = z.savedSensitivity = std::clamp(value, 0, 127);
    });
}

bool SimLine::SetState(int address, SimState state) {
    return WithDetector(address, [&](SimDetector& d) { d.stateOverride = state; });
}

void SimLine::SetRandomFaults(bool on, uint64_t seed, std::vector<SimFault> kinds) {
    std::lock_guard<std::mutex> guard(mutex_);
    bus_.SetRandomFaults(on, seed, 20, std::move(kinds));
}

bool SimLine::RandomFaults() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return bus_.RandomFaults();
}

bool SimLine::SetWriteReplyDelay(int address, double ms) {
    return WithDetector(address, [&](SimDetector& d) { d.writeReplyDelayMs = std::max(0.0, ms); });
}

bool SimLine::SetHoldWriteReplies(int address, bool on) {
    // Switching this off does not free replies already held; that takes ReleaseHeldReplies.
    return WithDetector(address, [&](SimDetector& d) { d.holdWriteReplies = on; });
}

// Hands the replies over instead of queuing them, because pending_ belongs to the serving thread.
// While unplugged there is no pipe to write to, and the next Start discards what was released.
size_t SimLine::ReleaseHeldReplies() {
    size_t count = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        count = held_.size();
        released_.insert(released_.end(), held_.begin(), held_.end());
        held_.clear();
    }
    if (wake_[1] >= 0) (void)!write(wake_[1], "r", 1);
    return count;
}

size_t SimLine::HeldReplyCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return held_.size();
}

// True at once if enough replies are held already, false when the time runs out first.
bool SimLine::WaitForHeldReplies(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return held_.size() >= count; });
}

std::vector<SimLogEntry> SimLine::Log() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // A copy, so the caller can go through it while the serving thread keeps logging.
    return std::vector<SimLogEntry>(bus_.Log().begin(), bus_.Log().end());
}

void SimLine::ClearLog() {
    std::lock_guard<std::mutex> guard(mutex_);
    bus_.ClearLog();
}

size_t SimLine::RequestCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return bus_.RequestCount();
}

bool SimLine::WaitForRequests(size_t count, std::chrono::milliseconds timeout) {
    // The count is a total, not a number of further requests: with 4 counted so far, waiting for
    // the next one means passing 5.
    return WaitFor([count](const SimBus& bus) { return bus.RequestCount() >= count; }, timeout);
}

bool SimLine::WaitFor(const std::function<bool(const SimBus&)>& predicate,
                      std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested first on entry and again on wake-ups from Receive and WithDetector.
    // The bus is not advanced here, so a condition that depends only on time passing is not
    // noticed by itself. It runs under mutex_ and must not call locking SimLine methods.
    return changed_.wait_for(lock, timeout, [&] { return predicate(bus_); });
}

} // namespace sim
