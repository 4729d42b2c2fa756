// A detector line for the fuzz targets: a pseudo-terminal whose far end answers every request the
// port sends with the next reply taken from the fuzz input.

#pragma once

#include "FuzzCheck.h"

#include "link/Dev.h"
#include "link/Frame.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fuzzline {

// Reads the fuzz input front to back; past its end every read gives 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool Empty() const { return at_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The letter a well-formed reply to the command carries.
inline uint8_t LetterFor(uint8_t command, Input& in) {
    switch (command) {
    case buslink::kCommandBus:
        return buslink::kLetterBus;
    case buslink::kCommandRead:
        return buslink::kLetterRead;
    case buslink::kCommandWrite:
        return buslink::kLetterWrite;
    case buslink::kCommandIdentify:
        return buslink::kLetterIdentify;
    default: {
        static const uint8_t state[] = {buslink::kLetterStateShort, buslink::kLetterStateThird,
                                        buslink::kLetterStateLong};
        return state[in.Byte() % 3];
    }
    }
}

using Clock = std::chrono::steady_clock;

// What the far end did with one request.
struct Answer {
    std::vector<uint8_t> request;
    std::vector<uint8_t> reply; // bytes sent, none for silence
    Clock::time_point sent;     // when the reply went out
    // The reply went out half a time-out or more after the port's request: the port may have
    // given up on it, and its bytes may then be read as the reply to a later request.
    bool late = false;
};

// The control bytes of the two replies the port waits out a time-out for: silence (the whole
// read time-out, a millisecond a byte plus the port's time-out) and a reply cut short (the port's
// time-out after its last byte). Each costs many times the rest of a run, so each has one value
// of the 256: a fuzzer that finds it keeps it, and the other runs stay fast.
constexpr uint8_t kSilence = 0x5C;
constexpr uint8_t kCutShort = 0x5D;

// How many replies of one run may be such waits: two, so that a request and its repetition can
// both go unanswered; a further one is taken as the well-formed reply of its control byte.
constexpr int kWaitedRepliesPerRun = 2;

// The reply to one request, chosen by a control byte of the input: kSilence nothing; kCutShort
// 1 to 7 raw bytes (their count from the next byte); otherwise by the control byte modulo 4:
// 1 8 to 11 raw bytes; 0 and 2 a well-formed reply with the command's letter and a good
// checksum; 3 the same with one byte spoilt. Past the end of the input every reply is eight
// zero bytes, a whole frame without the right letter: silence there would cost each remaining
// exchange its time-out.
// waited counts the replies of the run that were silence or cut short.
inline std::vector<uint8_t> ReplyFor(const std::vector<uint8_t>& request, Input& in, int& waited) {
    if (in.Empty()) return std::vector<uint8_t>(buslink::kLongFrameLength, 0);
    const uint8_t control = in.Byte();
    const bool mayWait = waited < kWaitedRepliesPerRun;
    if (mayWait && (control == kSilence || control == kCutShort)) ++waited;
    if (mayWait && control == kSilence) return {};
    std::vector<uint8_t> reply;
    if (mayWait && control == kCutShort) {
        for (int n = 1 + in.Byte() % 7; n > 0; --n)
            reply.push_back(in.Byte());
        return reply;
    }
    switch (control % 4) {
    case 1:
        for (int n = 8 + (control >> 2) % 4; n > 0; --n)
            reply.push_back(in.Byte());
        return reply;
    default: {
        const uint8_t letter = LetterFor(request[1], in);
        const bool isShort =
            letter == buslink::kLetterStateShort || letter == buslink::kLetterStateThird;
        reply.push_back(request[0]);
        reply.push_back(letter);
        for (size_t k = 0; k < (isShort ? 0u : 5u); ++k)
            reply.push_back(in.Byte());
        reply.push_back(buslink::Crc8(reply));
        if (control % 4 == 3) reply[in.Byte() % reply.size()] ^= uint8_t(1 + in.Byte() % 255);
        return reply;
    }
    }
}

// The pseudo-terminal pair and the thread at its far end.
class FakeLine : private buslink::ExchangeObserver {
public:
    // hangUpAfter: requests answered before the far end closes (the adapter is pulled), or -1.
    // port: the port whose requests are answered, for the time of its last write; the line
    // watches its exchanges for as long as it lives.
    FakeLine(Input& in, buslink::KELDWin32BasePort& port, int hangUpAfter = -1)
        : in_(in), port_(port), hangUpAfter_(hangUpAfter) {
        port.SetObserver(this);
        // A pseudo-terminal has no wire: waiting out the bit rate would only cost runs.
        buslink::SetWirePacing(false);
        int slave = -1;
        char name[128];
        Check(::openpty(&master_, &slave, name, nullptr, nullptr) == 0);
        // Our own slave descriptor keeps the terminal alive between the port's opens.
        slave_ = slave;
        path_ = name;
        Check(::pipe2(wake_, O_CLOEXEC) == 0);
        far_ = std::thread([this] { Serve(); });
    }
    ~FakeLine() {
        port_.SetObserver(nullptr);
        stop_ = true;
        // Wakes the far end at once: a run ends without waiting out a poll slice.
        Check(::write(wake_[1], "x", 1) == 1);
        far_.join();
        ::close(wake_[0]);
        ::close(wake_[1]);
        if (master_ >= 0) ::close(master_);
        ::close(slave_);
    }
    const std::string& Path() const { return path_; }
    std::vector<Answer> Answers() {
        std::lock_guard<std::mutex> guard(mutex_);
        return answers_;
    }
    // The answers once there are at least n (a request the port sent is always answered, but a
    // silent answer may be logged after the port has given up waiting).
    std::vector<Answer> AnswersAtLeast(size_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        logged_.wait_for(lock, std::chrono::seconds(2), [&] { return answers_.size() >= n; });
        return answers_;
    }
    // The answers once the far end has answered everything the port sent (the port is done with
    // the line when this is called).
    std::vector<Answer> SettledAnswers() {
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
                int pending = 0;
                if (master_ < 0 || ::ioctl(master_, FIONREAD, &pending) != 0) return answers_;
                if (pending == 0 && requestsRead_ == answers_.size()) return answers_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard<std::mutex> guard(mutex_);
        return answers_;
    }
    // Whether bytes of a reply are still waiting in the port's input queue some time after the
    // port gave up on them: the kernel hands bytes from the far end to the port's side in a
    // worker of its own, which a loaded machine may run late. The queue is emptied after.
    bool ReplyArrivedLate() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int queued = 0;
        const bool late = ::ioctl(slave_, FIONREAD, &queued) == 0 && queued > 0;
        ::tcflush(slave_, TCIFLUSH);
        return late;
    }
    bool HungUp() {
        std::lock_guard<std::mutex> guard(mutex_);
        return master_ < 0;
    }

private:
    // On the port's thread, at the end of each of its exchanges.
    void OnExchange(const buslink::ExchangeRecord&) override { exchangesFinished_.fetch_add(1); }

    // Fills buffer with n bytes from the master, or false when stopping or hung up.
    bool ReadRequestBytes(uint8_t* buffer, size_t n) {
        size_t got = 0;
        while (got < n) {
            if (stop_) return false;
            pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) <= 0 || p[1].revents != 0) continue;
            const ssize_t r = ::read(master_, buffer + got, n - got);
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }

    void Serve() {
        for (int answered = 0;; ++answered) {
            std::vector<uint8_t> request(2);
            if (!ReadRequestBytes(request.data(), 2)) return;
            const bool isShort =
                request[1] == buslink::kCommandState || request[1] == buslink::kCommandIdentify;
            request.resize(isShort ? buslink::kShortFrameLength : buslink::kLongFrameLength);
            if (!ReadRequestBytes(request.data() + 2, request.size() - 2)) return;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                ++requestsRead_;
            }
            // Every request the port sends is a whole frame with its own checksum.
            Check(buslink::Crc8({request.data(), request.size() - 1}) == request.back());
            // The port notes the time when its write is done, just before it starts to wait; an
            // older note only makes the answer look later than it was.
            const uint32_t requestTick = port_.LastActivityTick();
            const size_t number = requestsRead_; // this request's, counted from 1
            const auto lateNow = [&] {
                // The port has finished the exchange of this request already: it gave up before
                // the far end even read it (a loaded machine), and its last activity is that
                // give-up, not the request.
                if (exchangesFinished_.load() >= number) return true;
                // At least one tick: with a time-out of a millisecond or two, half of it is
                // below what the tick count can tell.
                const uint32_t half = std::max(1, port_.TimeoutMs() / 2);
                return buslink::GetTickCount32() - requestTick >= half;
            };
            if (answered == hangUpAfter_) {
                std::lock_guard<std::mutex> guard(mutex_);
                ::close(master_);
                master_ = -1;
                answers_.push_back({request, {}, Clock::now(), lateNow()});
                logged_.notify_all();
                return;
            }
            const std::vector<uint8_t> reply = ReplyFor(request, in_, waited_);
            if (!reply.empty())
                Check(::write(master_, reply.data(), reply.size()) == ssize_t(reply.size()));
            // Judged once the bytes are out: a pause before the write counts.
            std::lock_guard<std::mutex> guard(mutex_);
            answers_.push_back({request, reply, Clock::now(), lateNow()});
            logged_.notify_all();
        }
    }

    Input& in_;
    buslink::KELDWin32BasePort& port_;
    int hangUpAfter_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::mutex mutex_;
    std::vector<Answer> answers_;
    size_t requestsRead_ = 0;
    int waited_ = 0; // the far end's thread only
    std::atomic<size_t> exchangesFinished_{0};
    std::condition_variable logged_;
    std::atomic<bool> stop_{false};
    int wake_[2] = {-1, -1};
    std::thread far_;
};

} // namespace fuzzline
