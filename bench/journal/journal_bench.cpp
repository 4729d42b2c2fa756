// What the journal costs: the tool's poll pass period and CPU with the journal off and on, side by
// side in one run over a bus with an alarm every second, and the query of one day among a million
// stored events.
#include "bench/poll/Harness.h"

#include "journal/Journal.h"
#include "link/Frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The send times of the poll thread's state queries: one a pass.
class PassClock : public buslink::ExchangeObserver {
public:
    // Keeps the send time when the request has the short frame length and its second byte is the
    // state command. The length is tested first, so request[1] is read on a frame of known size;
    // other traffic, if kept, would split a pass period in two.
    void OnExchange(const buslink::ExchangeRecord& r) override {
        if (r.request.size() != buslink::kShortFrameLength ||
            r.request[1] != buslink::kCommandState)
            return;
        std::lock_guard<std::mutex> guard(mutex_);
        // The epoch does not matter, since RunPhase works with differences between these values.
        starts_.push_back(std::chrono::duration<double>(r.sentAt.time_since_epoch()).count());
    }
    // Hands over the sends gathered so far and leaves the list empty, as a moved-from vector is,
    // so one phase's sends do not leak into the next.
    std::vector<double> Take() {
        std::lock_guard<std::mutex> guard(mutex_);
        return std::move(starts_);
    }

private:
    std::mutex mutex_;
    std::vector<double> starts_;
};

struct Phase {
    double meanMs = 0, p99Ms = 0, cpuPercent = 0;
    // Periods between neighbouring state queries, so one fewer than the queries seen; stays 0 in
    // the sums PollWithAndWithout keeps.
    size_t passes = 0;
};

// Measures one phase with the journal in whatever state the caller put it. With seconds at 10 the
// loop makes 20 half-second steps, which raise and clear the alarm ten times and end with it
// cleared, so the next phase starts alike.
Phase RunPhase(PassClock& clock, bench::SimProcess& sim, double seconds) {
    // Drops the sends recorded between phases, such as those made while the journal was opening or
    // closing.
    clock.Take();
    const double cpu0 = bench::CpuSeconds(), wall0 = bench::NowSeconds();
    bool on = false;
    for (double t = 0; t < seconds; t += 0.5) {
        on = !on;
        sim.Send(std::string("alarm 1 3 ") + (on ? "on" : "off"));
        sim.Send(std::string("level 1 3 ") + (on ? "110" : "auto"));
        bench::Pump(500);
    }
    // The loop counts nominal half seconds; sending and pumping may take longer, so the CPU share
    // is taken over the measured time.
    const double wall = bench::NowSeconds() - wall0;
    Phase p;
    p.cpuPercent = (bench::CpuSeconds() - cpu0) / wall * 100.0;
    const std::vector<double> starts = clock.Take();
    std::vector<double> periods;
    // Starts at the second send, as the first has no predecessor; with fewer than two sends the
    // figures stay 0.
    for (size_t i = 1; i < starts.size(); ++i)
        periods.push_back((starts[i] - starts[i - 1]) * 1000.0);
    p.passes = periods.size();
    if (!periods.empty()) {
        double total = 0;
        for (double v : periods)
            total += v;
        p.meanMs = total / static_cast<double>(periods.size());
        std::sort(periods.begin(), periods.end());
        // Nearest rank, rounded up: 200 periods give (19800 + 99) / 100 = 198, so index 197; a
        // single period gives index 0.
        p.p99Ms = periods[(periods.size() * 99 + 99) / 100 - 1];
    }
    return p;
}

int PollWithAndWithout(int& argc, char** argv, double seconds, int rounds) {
    bench::ScratchFolder folder(VEMRA_RUNTIME_DIR);
    constexpr int kCom = 9;
    bench::StartTool(argc, argv, {}, true);
    bench::SimProcess sim(VEMRA_SIM_PATH, folder.PortMap(), kCom);
    if (!sim.Start(0, (folder.Path() / "sim.log").string())) {
        std::fprintf(stderr, "vemra-sim did not start\n");
        return 2;
    }
    PassClock clock;
    ui::Program& program = bench::ToolProgram();
    program.line.Port().SetObserver(&clock);
    if (!bench::SearchAndConnect(kCom) || !bench::ChangeSpeed(4)) {
        std::fprintf(stderr, "the connect or the speed change did not get through\n");
        return 2;
    }
    bench::Pump(1000);
    const fs::path file = folder.Path() / "journal.sqlite";
    std::printf("poll pass period and CPU of the tool (real poll thread and main window, offscreen)"
                "\nat 19200 bit/s, an alarm on zone 3 every second; %d rounds of %.0f s each way\n",
                rounds, seconds);
    std::printf("%-8s %9s %9s %8s %8s\n", "journal", "mean ms", "p99 ms", "CPU %", "passes");
    Phase sum[2];
    // Off and on alternate within a round, so slow drift of the machine falls on both. The on
    // phases share one file, whose events add up over the rounds.
    for (int round = 0; round < rounds; ++round) {
        for (int on = 0; on < 2; ++on) {
            journal::Journal& j = program.journal.Journal();
            if (on)
                j.Open(file);
            else
                j.Close();
            const Phase p = RunPhase(clock, sim, seconds);
            std::printf("%-8s %9.2f %9.2f %8.2f %8zu\n", on ? "on" : "off", p.meanMs, p.p99Ms,
                        p.cpuPercent, p.passes);
            sum[on].meanMs += p.meanMs / rounds;
            // A mean of the rounds' p99 values, not the p99 of all periods together.
            sum[on].p99Ms += p.p99Ms / rounds;
            sum[on].cpuPercent += p.cpuPercent / rounds;
        }
    }
    journal::Journal& j = program.journal.Journal();
    // The last phase ran with the journal on, so it is still open here; the flush lets the count
    // and the file size take in the newest events.
    j.Flush();
    const int64_t events = j.Count({});
    std::printf("difference on - off: mean %+.2f ms, p99 %+.2f ms, CPU %+.2f points; %lld events "
                "recorded, file %lld kB\n",
                sum[1].meanMs - sum[0].meanMs, sum[1].p99Ms - sum[0].p99Ms,
                sum[1].cpuPercent - sum[0].cpuPercent, static_cast<long long>(events),
                static_cast<long long>(j.SizeOnDisk() / 1024));
    // The poller stops before the observer and the port are taken from under it, and the observer
    // is removed before clock, a local, goes out of scope.
    program.poller.Stop();
    program.line.Port().SetObserver(nullptr);
    program.line.Port().Close();
    sim.Stop();
    StopProgram(program);
    return 0;
}

// From Record to the commit that holds it, for events 20 ms apart as a poll pass makes them.
int CommitLatency(int count) {
    std::string pattern = (fs::temp_directory_path() / "vemra-journal-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 2;
    const fs::path folder = pattern;
    std::mutex mutex;
    // One slot more than events: the first event has id base + 1 and so index 1.
    std::vector<double> recordedAt(static_cast<size_t>(count) + 1, 0);
    std::vector<double> latencies;
    int64_t base = 0;
    journal::Journal j;
    // One commit may hold several events, so all ids up to lastId not yet timed get the same end
    // time. With base 40, three latencies stored and lastId 46, the loop covers ids 44 to 46 and
    // reads slots 4 to 6.
    j.SetCommitHandler([&](int64_t lastId) {
        const double now = bench::NowSeconds();
        std::lock_guard<std::mutex> guard(mutex);
        for (int64_t id = base + static_cast<int64_t>(latencies.size()) + 1; id <= lastId; ++id)
            latencies.push_back((now - recordedAt[static_cast<size_t>(id - base)]) * 1000);
    });
    j.Open(folder / "journal.sqlite");
    // The handler turns ids into slots with base, so it is set before the first Record.
    base = j.LastId();
    for (int i = 1; i <= count; ++i) {
        journal::Event e;
        e.timeMs = journal::NowMs();
        e.kind = journal::Kind::State;
        e.port = "COM3";
        e.logic = 1;
        e.details = R"({"state":1,"name":"alarm","from":0})";
        {
            // The time is stored before Record, so the handler finds it however soon the commit
            // comes, and the block ends first so the lock is not held during Record.
            std::lock_guard<std::mutex> guard(mutex);
            recordedAt[static_cast<size_t>(i)] = bench::NowSeconds();
        }
        j.Record(e);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    j.Flush();
    j.Close();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
        std::printf(
            "\ncommit latency, Record to committed, %zu events 20 ms apart: median %.2f ms, "
            "p99 %.2f ms, worst %.2f ms (goal: within 100 ms)\n",
            latencies.size(), latencies[latencies.size() / 2],
            latencies[(latencies.size() * 99 + 99) / 100 - 1], latencies.back());
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

// Takes a copy, so the caller's order stays. Seven values give index 3, the fourth smallest; v
// must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int QueryOfADay(int64_t total, int days) {
    std::string pattern = (fs::temp_directory_path() / "vemra-journal-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 2;
    const fs::path folder = pattern;
    const fs::path file = folder / "journal.sqlite";
    int64_t dayCount = 0;
    {
        journal::Journal j;
        journal::OpenOptions options;
        options.retention = {3650, 100000};
        j.Open(file, options);
        const double t0 = bench::NowSeconds();
        const int64_t now = journal::NowMs();
        const int64_t span = static_cast<int64_t>(days) * 86'400'000;
        const journal::Kind kinds[] = {journal::Kind::State, journal::Kind::Write,
                                       journal::Kind::LinkLost, journal::Kind::LinkBack};
        for (int64_t i = 0; i < total; ++i) {
            journal::Event e;
            // Multiplies before dividing to keep the spacing even. A million events over 100 days
            // lie 8640 ms apart, 10,000 a day, and the product, under 8.64e15, fits 64 bits.
            e.timeMs = now - span + span * i / total;
            e.port = "COM" + std::to_string(3 + i % 4);
            e.logic = static_cast<int>(i % 8);
            // Multiples of 100 are multiples of 4 too, so the alarms all fall on COM3, about 100 a
            // day; the other kinds follow the port number in step.
            if (i % 100 == 0) {
                e.kind = journal::Kind::Alarm;
                e.details = R"({"zone":3,"threshold":90,"sensitivity":64,"level":101})";
                e.alarm = journal::AlarmInfo{3, 90, 64, 101, e.timeMs + 2000, 120};
                j.RecordAlarmStart(e);
            } else {
                e.kind = kinds[i % 4];
                e.details = R"({"state":1,"name":"alarm","from":0})";
                j.Record(e);
            }
        }
        // Flushing before the print puts all the writing into the time shown; the block then ends
        // this journal before the file is opened again.
        j.Flush();
        std::printf("\n%lld events over %d days written in %.1f s, file %lld MB\n",
                    static_cast<long long>(total), days, bench::NowSeconds() - t0,
                    static_cast<long long>(j.SizeOnDisk() / (1024 * 1024)));
    }
    journal::OpenOptions options;
    options.retention = {3650, 100000};
    double checkedOpenMs = 0;
    {
        // As the window opens it: every page checked first.
        journal::Journal checked;
        const double c0 = bench::NowSeconds();
        checked.Open(file, options);
        checkedOpenMs = (bench::NowSeconds() - c0) * 1000;
    }
    journal::Journal j;
    options.checkOnOpen = false;
    const double o0 = bench::NowSeconds();
    j.Open(file, options);
    const double openMs = (bench::NowSeconds() - o0) * 1000;
    const int64_t now = journal::NowMs();
    // The day in the middle of the span, as the journal command and the screen ask for it.
    journal::Filter day;
    // For 100 days this runs from 50 to 49 days ago, well inside the stored span.
    day.sinceMs = now - static_cast<int64_t>(days / 2) * 86'400'000;
    day.untilMs = *day.sinceMs + 86'400'000;
    journal::Filter newest = day;
    newest.newestFirst = true;
    newest.limit = 5000;
    journal::Filter dayAlarms = day;
    dayAlarms.kinds = {journal::Kind::Alarm};
    journal::Filter detectorDay = day;
    detectorDay.port = "COM3";
    // Matches events whose i is a multiple of 8: about 1250 of the day's 10,000.
    detectorDay.logic = 0;
    std::printf("%-44s %10s %9s\n", "query (median of 7)", "ms", "events");
    const std::pair<const char*, journal::Filter*> queries[] = {
        {"one day, oldest first, all of it", &day},
        {"one day, newest first, 5000 (the screen)", &newest},
        {"one day, alarms only", &dayAlarms},
        {"one day, one detector", &detectorDay},
    };
    for (const auto& [name, filter] : queries) {
        std::vector<double> times;
        size_t n = 0;
        // The median keeps one slow run, such as a first with cold caches, from setting the
        // figure.
        for (int k = 0; k < 7; ++k) {
            const double t0 = bench::NowSeconds();
            n = j.Query(*filter).size();
            times.push_back((bench::NowSeconds() - t0) * 1000);
        }
        if (filter == &day) dayCount = static_cast<int64_t>(n);
        std::printf("%-44s %10.2f %9zu\n", name, Median(times), n);
    }
    std::printf("open with the page check (the window's start): %.1f ms, without (the companion): "
                "%.1f ms\n",
                checkedOpenMs, openMs);
    std::printf("goal: one day's query under 100 ms (%lld events that day)\n",
                static_cast<long long>(dayCount));
    j.Close();
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    int rounds = 2;
    int64_t events = 1'000'000;
    int days = 100;
    bool poll = true;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value but stands last fails this test and ends in the usage text.
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--events") == 0 && i + 1 < argc) {
            events = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--days") == 0 && i + 1 < argc) {
            days = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--query-only") == 0) {
            poll = false;
        } else {
            std::fprintf(stderr, "usage: journal_bench [--seconds S] [--rounds N] [--events N] "
                                 "[--days D] [--query-only]\n");
            return 2;
        }
    }
    // The poll part comes last and is skipped by --query-only, which still runs the commit
    // latency.
    int status = QueryOfADay(events, days);
    if (status == 0) status = CommitLatency(500);
    if (status != 0 || !poll) return status;
    return PollWithAndWithout(argc, argv, seconds, rounds);
}
