// The site gateway: each port's scheduler feeds the live publisher and a journal recorder per
// detector; the journal feeds the event pump; set requests reach a detector's request board and
// are served in its turn.
#include "gateway/Daemon.h"

#include "core/Language.h"
#include "core/Locations.h"
#include "core/Record.h"
#include "core/Session.h"
#include "core/Settings.h"
#include "framework/TextFile.h"
#include "gateway/EventPump.h"
#include "gateway/JournalSource.h"
#include "gateway/Metrics.h"
#include "gateway/Mqtt.h"
#include "gateway/Publisher.h"
#include "gateway/Requests.h"
#include "journal/Journal.h"
#include "journal/Recorder.h"
#include "link/PortMap.h"
#include "monitor/BusScheduler.h"
#include "monitor/PollDisplay.h"
#include "monitor/PollPass.h"
#include "search/Configuration.h"
#include "search/Probe.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace gateway {

using Clock = std::chrono::steady_clock;

// stderr takes lines from several threads: port set-up, scheduler and broker callbacks. Each line
// goes out in one fprintf call, prefix and newline included, so two threads do not mix their text
// within a line.
void LogLine(const std::string& line) {
    std::fprintf(stderr, "vemra-gateway: %s\n", line.c_str());
    std::fflush(stderr);
}

namespace {

constexpr int kRetryPauseMs = 10;
// Setup's log text says "every 2 s" in plain words, and the one for kScanRetry says "in 10 s"; a
// change of either value needs its message changed too.
constexpr auto kPortRetry = std::chrono::seconds(2);
constexpr auto kScanRetry = std::chrono::seconds(10);
// Counted from the moment a request is posted, but looked at only in Evaluate, so the timeout is
// reported in the first served turn after the 15 s have passed.
constexpr auto kResultTimeout = std::chrono::seconds(15);
constexpr auto kStopFlushWait = std::chrono::seconds(2);

// Turns a bit rate into the code PortSettings takes. A rate without a case of its own gives 0, and
// so does the default of 1200; 9600 gives 3.
int BaudCodeOf(int bitRate) {
    switch (bitRate) {
    case 2400:
        return 1;
    case 4800:
        return 2;
    case 9600:
        return 3;
    case 19200:
        return 4;
    case 115200:
        return 7;
    default:
        return 0;
    }
}

// Tries the candidate folders in order and takes the first Lang/eng.txt that loads. When none
// loads, the texts stay as they were and the gateway still starts.
void LoadModelNames(core::TextTable& texts) {
    const std::string current = core::CurrentDirectory();
    for (const std::string& folder :
         core::RuntimeFolderCandidates(current, core::ProgramFolder())) {
        framework::TStringList lines;
        if (!lines.LoadFromFile(folder + "/Lang/eng.txt")) continue;
        // The new table keeps the size of the present one, whatever the file holds: with 500
        // entries and a file of 480 lines the last 20 become empty, and lines beyond the 500th are
        // dropped. An index valid before stays valid.
        std::vector<std::string> table(texts.LangText().size());
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = i < lines.Lines().size() ? lines.Lines()[i] : std::string();
        texts.SetLines(std::move(table));
        return;
    }
}

// Drops the leading spaces of the table's name. A name that is empty or only spaces gives an empty
// string, since substr must not be called with npos.
std::string ModelOf(const core::TextTable& texts, int type) {
    const std::string name = texts.modelName(type);
    const size_t start = name.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : name.substr(start);
}

// Lets the publisher and the event pump be built before the MQTT client exists: they hold a
// reference to this sink, and Site::Start fills in `client` later. Until then it reports no
// connection and Publish returns -1.
class MqttSink : public MessageSink {
public:
    MqttClient* client = nullptr;
    bool Connected() const override { return client && client->Connected(); }
    int Publish(const std::string& topic, const std::string& payload, int qos,
                bool retain) override {
        return client ? client->Publish(topic, payload, qos, retain) : -1;
    }
};

// Stops a sleep early when the site stops.
class StopFlag {
public:
    // The flag changes under the mutex, so a thread that has just tested it in Sleep and is about
    // to wait cannot miss the wake-up. Nothing clears it again: once set, each later Sleep returns
    // at once.
    void Set() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            set = true;
        }
        wake.notify_all();
    }
    bool IsSet() {
        std::lock_guard<std::mutex> lock(mutex);
        return set;
    }
    // False when the flag was set.
    template <class D> bool Sleep(D d) {
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for gives back the predicate's value: true when the flag is set, also when it was
        // set before the call, and false when the time ran out. The negation turns that into
        // "slept to the end".
        return !wake.wait_for(lock, d, [this] { return set; });
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool set = false;
};

} // namespace

// What all ports and detectors of the site share. The order of the members matters: the publisher
// is built from `config` and `sink`, and the pump, which refers to the source and the sink, is
// destroyed before both, as the source is before the journal.
struct SiteContext {
    Config config;
    core::SettingsStore settings;
    core::TextTable texts;
    journal::Journal journal;
    MqttSink sink;
    Publisher publisher;
    StopFlag stop;
    std::unique_ptr<JournalSource> source;
    std::unique_ptr<EventPump> pump;

    // The publisher's options are read from the member `config`, not from `c`, which has been
    // moved from by then.
    explicit SiteContext(Config c)
        : config(std::move(c)),
          publisher(sink, {config.siteId, config.discoveryPrefix, config.levelIntervalMs}) {}

    // Answers one set request on the detector's result topic. It is sent with QoS 1 and not
    // retained, so a client that subscribes later does not take an old answer for its own.
    void Result(const DetectorPlace& place, const std::string& request, bool ok,
                const std::string& error, const Json& values) {
        sink.Publish(DetectorTopic(place, "result"),
                     ResultPayload(request, ok, error, values, NowUtcMs()).dump(), 1, false);
    }
};

// One detector: its session (record and request board) on the port's line, its journal
// recorder, and the service that reads its configuration and serves its board in its turn.
class DetectorNode : public monitor::TurnService, public monitor::PollDisplay {
public:
    DetectorNode(SiteContext& site, core::BusLine& line, const DetectorPlace& place,
                 const std::string& journalPort, int address, std::optional<int> typeCode)
        : place(place), site(site), session(line, site.settings, site.texts),
          recorder(site.journal, {journalPort, address}) {
        // The session gets a fresh record for this address. The type code is set only when the
        // probe got one; a listed detector that was silent gets it later through Identified.
        core::KELDSENSOR* record = session.ReplaceRecord(static_cast<uint16_t>(address));
        if (typeCode) record->SetDeviceType(static_cast<uint8_t>(*typeCode));
        // The poll services report back to this same object, so it must stay at its address;
        // PortNode therefore holds the nodes by unique_ptr. There is no display thread to hand
        // calls to, so `synchronize` runs them directly on the scheduler thread.
        context.display = this;
        context.synchronize = [](const std::function<void()>& call) { call(); };
        context.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    }

    const DetectorPlace place;

    // ---- Scheduler thread.
    void Identified(int typeCode) {
        session.Record()->SetDeviceType(static_cast<uint8_t>(typeCode));
    }

    // Carries one reading to three places: the detector's record, the journal recorder and, once
    // the configuration is known, the publisher. The state and each zone group may be absent from
    // a reading; an absent part is left out everywhere instead of being written as zero.
    void Reading(const monitor::DetectorReading& r) {
        DetectorReading out;
        out.answered = true;
        core::KELDSENSOR& s = *session.Record();
        if (r.stateRead) {
            out.state = r.state;
            s.SetState(r.state);
            recorder.State(r.state);
        }
        for (int g = 0; g < 3; ++g) {
            if (!r.groupRead[g]) continue;
            std::array<ZoneView, 4> group{};
            std::array<journal::ZoneReading, 4> zones{};
            for (int k = 0; k < 4; ++k) {
                // Zones are numbered through the three groups of four: group 1, position 2 is
                // index 6, which is zone 6 counted from 0 and zone 7 in the requests and metrics.
                const int i = 4 * g + k;
                const monitor::ZoneReading& z = r.zones[i];
                // A reading brings no enable flag and no sensitivity, so both are taken from the
                // record, which ReadConfiguration fills.
                group[k] = {z.level, z.alarm, z.threshold, s.Zone(i).Enabled() != 0};
                s.Zone(i).SetLevel(z.level);
                s.Zone(i).SetAlarm(z.alarm ? 1 : 0);
                zones[k] = {z.level, static_cast<uint8_t>(z.alarm ? 1 : 0), z.threshold,
                            s.Zone(i).Sensitivity()};
            }
            out.groups[g] = group;
            // The journal gets the group even while `configured` is false; only the publishing
            // below is held back.
            recorder.ZoneGroup(g, zones);
        }
        // Before the configuration is read the enable flags are not known; the first turn reads
        // it, so the zones go out from the second reading on.
        if (configured) {
            site.publisher.SetOnline(place, true);
            site.publisher.Reading(place, out);
        }
        // Only the values MetricsNow hands out are guarded here; the record and the recorder were
        // used above without this lock.
        std::lock_guard<std::mutex> lock(metricsMutex);
        const Clock::time_point now = Clock::now();
        // The first reading has no predecessor, so the period stays 0 until the second one.
        // Readings at 10.0 s and 10.4 s give 0.4.
        if (lastReading != Clock::time_point{})
            pollPeriodS = std::chrono::duration<double>(now - lastReading).count();
        lastReading = now;
        link = r.link;
    }

    // Passes a change between answering and silent to the broker and the journal. The reason
    // "no-reply" is written for each loss.
    void OnlineChanged(bool online) {
        site.publisher.SetOnline(place, online);
        if (online)
            recorder.LinkBack();
        else
            recorder.LinkLost("no-reply");
        recorder.Tick();
    }

    // The detector's share of a bus pass, in one of three ways: a silent one only lets its
    // recorder tick; one not yet configured spends the turn on reading its configuration; any
    // other has its request board served, and then the outcome is matched with the waiting
    // requests.
    void Serve(monitor::DetectorTurn& turn) override {
        if (!turn.online) {
            recorder.Tick();
            return;
        }
        if (!configured) {
            ReadConfiguration();
            return;
        }
        // Cleared before the services run, because their callbacks fill it and Evaluate must judge
        // by this turn alone. A confirmation left from an earlier turn would answer a request
        // posted since.
        seen = {};
        monitor::RunPollServices(session, context);
        Evaluate();
    }

    // ---- The broker's network thread.
    void Request(const std::string& leaf, const std::string& payload) {
        // A request that cannot be parsed, or that comes before the configuration is read, is
        // refused at once. Any other is put on the board and gets no answer here: Evaluate sends
        // it from the scheduler thread in a later turn.
        const ParsedRequest parsed = ParseSetRequest(leaf, payload);
        if (!parsed.request) {
            site.Result(place, parsed.name, false, parsed.error, Json());
            return;
        }
        if (!configured) {
            site.Result(place, parsed.name, false,
                        "the detector's configuration has not been read yet", Json());
            return;
        }
        core::KELDSENSOR& s = *session.Record();
        // Held from before the posting until the request is in the list. Evaluate takes the same
        // lock, so it cannot run between the two and pass over a request that is on the board but
        // not yet listed.
        std::lock_guard<std::mutex> lock(requestMutex);
        Outstanding o;
        o.name = parsed.name;
        o.request = *parsed.request;
        o.values = RequestValues(*parsed.request);
        o.postedAt = Clock::now();
        PostRequest(*parsed.request, s, session.Board());
        if (const auto* sens = std::get_if<SetSensitivity>(&*parsed.request)) {
            // Zones in a request count from 1, groups from 0: zone 4 gives (4 - 1) / 4 = 0, zone 5
            // gives 1.
            o.group = (sens->zone - 1) / 4;
            o.edits = session.Board().SensEdits(o.group);
        } else if (std::holds_alternative<SetEnabled>(*parsed.request)) {
            // Read after PostRequest, so the count covers this request too. If it stands at 3 now,
            // Evaluate waits until the board reports at least 3 edits as sent.
            o.edits = session.Board().EnableEdits();
        }
        // The order of arrival is kept, since Evaluate goes from the front and the first waiting
        // save or cancel takes the turn's one monitoring signal.
        outstanding.push_back(o);
    }

    // ---- Any thread (metrics).
    struct Metrics {
        monitor::LinkQuality link;
        double pollPeriodS = 0;
    };
    // Returns a copy made under the lock, so the metrics page can be written out without holding
    // up the scheduler thread.
    Metrics MetricsNow() {
        std::lock_guard<std::mutex> lock(metricsMutex);
        return {link, pollPeriodS};
    }

private:
    // A set request that is on the board and not yet answered on the broker. `group` has a meaning
    // for a sensitivity request only, and `verifying` and `differs` for a save only.
    struct Outstanding {
        std::string name;
        SetRequest request;
        Json values;
        int group = 0;
        unsigned edits = 0;
        Clock::time_point postedAt;
        bool verifying = false; // a save the detector confirmed, its read-back to come
        // Collected over all turns of the read-back: one turn that showed a difference is enough
        // to fail the save, even if later turns show none.
        bool differs = false;
    };
    // What the services of one turn showed.
    struct Seen {
        std::array<std::optional<monitor::GroupSensitivities>, 3> confirmed{};
        std::array<bool, 3> unconfirmed{};
        bool monitoring = false;
        bool readDiffers = false;
    };

    // Reads the detector's settings into the record, then announces them to the publisher and the
    // journal. Without the mode nothing is marked or sent, so a half-read configuration does not
    // reach the broker.
    void ReadConfiguration() {
        core::KELDSENSOR& s = *session.Record();
        const search::ConfigurationReads reads = search::ReadConfiguration(
            s, [] { std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs)); });
        if (!reads.mode) return; // the next turn tries again
        configured = true;
        site.publisher.Configure(place, ConfigView());
        recorder.Connected(
            {s.DeviceType(), ModelOf(site.texts, s.DeviceType()), site.config.bitRate});
        LogLine(place.port + " detector " + std::to_string(place.number) + " (" +
                ModelOf(site.texts, s.DeviceType()) + ") configuration read");
    }

    // Built from the record in memory, with no exchange on the bus, so it shows what was last read
    // or set there. The bit rate is the one of the settings file.
    DetectorConfigView ConfigView() const {
        const core::KELDSENSOR& s = *session.Record();
        DetectorConfigView v;
        v.typeCode = s.DeviceType();
        v.model = ModelOf(site.texts, v.typeCode);
        for (int i = 0; i < kZones; ++i) {
            v.sensitivities[i] = s.Zone(i).Sensitivity();
            v.thresholds[i] = s.Zone(i).Threshold();
            v.enabled[i] = s.Zone(i).Enabled() != 0;
        }
        v.modeBit7 = s.ModeBit7() != 0;
        v.modeBit6 = s.ModeBit6() != 0;
        v.settingsMode = s.SettingsMode() != 0;
        v.bitRate = site.config.bitRate;
        return v;
    }

    // Closes a request: the result goes to the broker, a write record to the journal whether it
    // succeeded or not, and after a success the configuration is published again, as it may have
    // changed. Evaluate calls this with requestMutex held, so nothing in here may take that lock.
    void Done(const Outstanding& o, bool ok, const std::string& error, const Json& values) {
        site.Result(place, o.name, ok, error, values);
        journal::WriteRecord w;
        // The journal has its own words for two of the requests: "save" becomes "verified-save"
        // and "enabled" becomes "enable". Other names go in unchanged.
        w.what = o.name == "save" ? "verified-save" : o.name == "enabled" ? "enable" : o.name;
        // Only requests whose values name a zone fill this; for a save or a cancel without one the
        // list stays empty.
        if (o.values.contains("zone")) w.zones = {o.values["zone"].get<int>()};
        // The value is carried over as text, because the journal's field takes a plain
        // nlohmann::json. A null, as passed with most failures, stays null.
        w.newValue = values.is_null() ? nlohmann::json() : nlohmann::json::parse(values.dump());
        w.confirmed = ok;
        w.extra = {{"by", "gateway"}};
        recorder.Write(w);
        if (ok) site.publisher.Configure(place, ConfigView());
    }

    // After the services of a turn: the requests that got their answer are answered on the
    // broker.
    void Evaluate() {
        std::lock_guard<std::mutex> lock(requestMutex);
        core::RequestBoard& board = session.Board();
        // The monitoring callback does not say which request it belongs to, so one turn's signal
        // settles a single save or cancel. With two saves waiting, the older one takes it and the
        // other waits for the next signal.
        bool monitoringTaken = false;
        for (auto it = outstanding.begin(); it != outstanding.end();) {
            Outstanding& o = *it;
            bool finished = false;
            if (std::holds_alternative<SetSensitivity>(o.request)) {
                // A confirmation concerns a whole group, so it answers every waiting request for
                // that group in the same turn. Requests for zones 5 and 7 both look at group 1,
                // and each result names its own zone with the values of the group.
                if (const auto& v = seen.confirmed[o.group]) {
                    Json values = Json::array();
                    for (const uint8_t x : *v)
                        values.push_back(x);
                    Done(o, true, "", Json{{"zone", o.values["zone"]}, {"group", values}});
                    finished = true;
                } else if (seen.unconfirmed[o.group]) {
                    Done(o, false, "the detector answered with another value", Json());
                    finished = true;
                }
            } else if (std::holds_alternative<SetEnabled>(o.request)) {
                // Both conditions are needed: the count shows that this request's edit has gone
                // out, and the mask must no longer be pending on the board.
                if (board.EnableEditsSent() >= o.edits && !board.EnableMaskPending()) {
                    Done(o, true, "", o.values);
                    finished = true;
                }
            } else if (std::holds_alternative<Save>(o.request)) {
                // A save takes two steps. First the monitoring signal arrives with no save pending
                // on the board, which sets `verifying`; from the next turn on the read-back is
                // followed until the board has none pending, and only then is the result sent.
                if (o.verifying) {
                    o.differs = o.differs || seen.readDiffers;
                    if (!board.ReadBackPending()) {
                        // On a difference the result carries the configuration as the record holds
                        // it now, so the requester sees the actual values. A matching save is
                        // answered without values.
                        if (o.differs)
                            Done(o, false, "the detector holds other values than were saved",
                                 ConfigPayload(ConfigView(), NowUtcMs()));
                        else
                            Done(o, true, "", Json());
                        finished = true;
                    }
                } else if (seen.monitoring && !monitoringTaken &&
                           !board.Pending(core::ModeRequest::Save)) {
                    monitoringTaken = true;
                    o.verifying = true;
                }
            } else if (seen.monitoring && !monitoringTaken &&
                       !board.Pending(core::ModeRequest::Cancel)) {
                // What is none of the three kinds above is done as soon as monitoring is shown and
                // no cancel is pending; there is nothing to read back.
                monitoringTaken = true;
                Done(o, true, "", Json());
                finished = true;
            }
            // Applies to every kind, also to a save in the middle of its read-back. The request is
            // dropped from this list but not taken off the board, which is why the text says it
            // may still be served.
            if (!finished && Clock::now() - o.postedAt > kResultTimeout) {
                Done(o, false, "no answer from the detector; the request may still be served",
                     Json());
                finished = true;
            }
            // erase returns the element after the removed one, so the walk goes on without
            // skipping a request.
            it = finished ? outstanding.erase(it) : std::next(it);
        }
    }

    // ---- PollDisplay, called by the services on the scheduler thread.
    void UpdateState(uint8_t) override {}
    // Levels and states arrive through Reading, so the display calls for them have nothing to do
    // here. The overrides that matter are those that write to `seen`.
    void UpdateZoneGroup(int, const monitor::ZoneGroupLevels&) override {}
    void ZoneGroupLost(int, uint8_t) override {}
    void StartErrorTimer() override {}
    void SelectScanFound(int, int) override {}
    void SelectScanStep(int) override {}
    void ChangeScanFound(int, int) override {}
    void ChangeScanStep(int) override {}
    void ScanEnd(core::ScanForm) override {}
    // The one sign that a save or cancel has gone through; Evaluate checks the board as well
    // before it trusts it.
    void ShowMonitoringLayout() override { seen.monitoring = true; }
    void ShowSettingsLayout() override {}
    void ShowWizardStepLayout() override {}
    void SensGroupConfirmed(int g, const monitor::GroupSensitivities& values) override {
        seen.confirmed[g] = values;
    }
    // Marks two things: the group, for a waiting sensitivity request, and a difference, for a save
    // being verified.
    void SensGroupUnconfirmed(int g) override {
        seen.unconfirmed[g] = true;
        seen.readDiffers = true;
    }
    void PlaceGroupPercentLabels(int) override {}
    void PlaceAllPercentLabels() override {}
    void RefreshEnablePictures() override {}
    // The values themselves are not compared here: the call alone counts as a difference for a
    // save in its read-back, and so does EnableFlagsRead below.
    void SensGroupRead(int, const monitor::GroupSensitivities&) override {
        seen.readDiffers = true;
    }
    void EnableFlagsRead(const buslink::ZoneFlags&) override { seen.readDiffers = true; }

    SiteContext& site;
    core::Session session;
    journal::DetectorRecorder recorder;
    monitor::PollContext context;
    // Set on the scheduler thread and read by Request on the broker's thread, hence atomic.
    // Nothing sets it back, so a detector that falls silent and returns goes on with the
    // configuration already read.
    std::atomic<bool> configured{false};
    // Used on the scheduler thread only, by Serve and the callbacks it causes, so it needs no
    // lock.
    Seen seen;
    // Guards `outstanding`, which the broker's thread adds to and the scheduler thread works off.
    std::mutex requestMutex;
    std::deque<Outstanding> outstanding;
    std::mutex metricsMutex;
    monitor::LinkQuality link;
    Clock::time_point lastReading{};
    double pollPeriodS = 0;
};

// One port: its line, the detectors on it and their scheduler, set up by a thread of its own
// that keeps trying while the port cannot be opened or nobody answers.
class PortNode : public monitor::BusObserver {
public:
    // The parameter has been moved from when the body runs, so the name is built from
    // `this->port`. It is "COM3" for number 3 and the full path for a device; Site::Start builds
    // its map of port topics with the same rule, and the two must stay alike.
    PortNode(SiteContext& site, BusPort port) : port(std::move(port)), site(site) {
        journalPort =
            this->port.comNumber ? "COM" + std::to_string(this->port.comNumber) : this->port.device;
    }
    ~PortNode() override { Stop(); }

    void Start() {
        setup = std::thread([this] { Setup(); });
    }
    // The set-up thread is joined first because it is the one that creates the scheduler; the line
    // is closed last, when neither uses it. While the port cannot be opened or nobody answers,
    // Setup ends only through the site's stop flag, so that must be set before this call.
    void Stop() {
        if (setup.joinable()) setup.join();
        if (scheduler) scheduler->Stop();
        line.Close();
    }

    const BusPort port;
    std::string journalPort;

    // The pointer stays valid after the lock is released: nodes are added once, in Setup, and are
    // not removed before the port itself is destroyed. Until Setup has added them the result is
    // null.
    DetectorNode* Find(int number) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& d : detectors)
            if (d->place.number == number) return d.get();
        return nullptr;
    }
    std::vector<DetectorNode*> Detectors() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<DetectorNode*> out;
        for (auto& d : detectors)
            out.push_back(d.get());
        return out;
    }

private:
    // Starts from default settings on each attempt, so nothing of a failed one is carried over.
    // For a device path the number stays 0 and the path is used as the name.
    bool OpenLine() {
        buslink::PortSettings& s = line.Settings();
        s = buslink::PortSettings{};
        if (port.comNumber) {
            buslink::SetPortName(port.comNumber, s);
        } else {
            s.name = port.device.c_str();
        }
        s.number = port.comNumber;
        s.baudCode = BaudCodeOf(site.config.bitRate);
        s.timeoutMs = site.config.timeoutMs;
        return line.Open() == 0;
    }

    // Runs on the port's own thread in three stages: open the line, find the detectors, build the
    // nodes and start the scheduler. A port that cannot be opened holds up neither the others nor
    // Site::Start.
    void Setup() {
        std::string lastProblem;
        while (!site.stop.IsSet()) {
            if (OpenLine()) break;
            const std::string problem = buslink::OpenFailureText(line.Port().LastOpenFailure());
            // Logged only when the reason differs from the last one; a missing adapter would
            // otherwise add a line every 2 s.
            if (problem != lastProblem)
                LogLine(port.topicName + ": the port cannot be opened (" + problem +
                        "); trying again every 2 s");
            lastProblem = problem;
            if (!site.stop.Sleep(kPortRetry)) return;
        }
        std::vector<monitor::BusDetector> list;
        while (!site.stop.IsSet()) {
            list = Probe();
            if (!list.empty()) break;
            LogLine(port.topicName + ": no detector answered; looking again in 10 s");
            if (!site.stop.Sleep(kScanRetry)) return;
        }
        // Probe breaks off when the site stops, so the list may be empty or cover only some of the
        // addresses. Polling must not start with it.
        if (site.stop.IsSet()) return;
        {
            // The broker and metrics threads may already be calling Find and Detectors while the
            // nodes are added.
            std::lock_guard<std::mutex> lock(mutex);
            for (const monitor::BusDetector& d : list)
                detectors.push_back(std::make_unique<DetectorNode>(
                    site, line, DetectorPlace{site.config.siteId, port.topicName, d.address},
                    journalPort, d.address, d.typeCode));
        }
        // Built after the nodes, because its reports reach them through Find, and started only
        // after each node is registered for its turn.
        scheduler = std::make_unique<monitor::BusScheduler>(line, list, *this);
        for (auto& d : detectors)
            scheduler->SetTurnService(d->place.number, d.get());
        scheduler->Start();
        LogLine(port.topicName + ": polling " + std::to_string(list.size()) + " detector(s)");
    }

    // The configured logic numbers (each kept, silent or not, so it is polled once it answers),
    // or every address that answers the identification.
    std::vector<monitor::BusDetector> Probe() {
        buslink::KELDMBDevice device(0, &line.Port());
        std::vector<monitor::BusDetector> list;
        const bool listed = !site.config.detectors.empty();
        // Goes through the addresses upwards, so the list is in rising order and free of
        // duplicates however the settings were written: "7, 2, 2" gives 2 and 7. A configured
        // number outside the address range is never reached.
        for (int a = 0; a < core::kBusAddresses && !site.stop.IsSet(); ++a) {
            if (listed && std::find(site.config.detectors.begin(), site.config.detectors.end(),
                                    a) == site.config.detectors.end())
                continue;
            const std::optional<search::Found> found = search::ProbeOne(device, a);
            // A device that answers but is not supported is left out, even when its number is
            // configured.
            if (found && !found->supported) continue;
            if (found)
                list.push_back({a, found->typeCode});
            else if (listed)
                list.push_back({a, std::nullopt});
        }
        return list;
    }

    // ---- BusObserver, on the scheduler thread.
    void Identified(int address, int typeCode) override {
        // An address without a node is ignored, here and in the two reports below.
        if (DetectorNode* d = Find(address)) d->Identified(typeCode);
    }
    void Reading(const monitor::DetectorReading& reading) override {
        if (DetectorNode* d = Find(reading.address)) d->Reading(reading);
    }
    void OnlineChanged(int address, bool online) override {
        if (DetectorNode* d = Find(address)) d->OnlineChanged(online);
        LogLine(port.topicName + " detector " + std::to_string(address) +
                (online ? " answers again" : " does not answer"));
    }

    SiteContext& site;
    // Declared before the detectors and the scheduler, which refer to it, so it is destroyed after
    // them.
    core::BusLine line;
    std::thread setup;
    std::mutex mutex;
    std::vector<std::unique_ptr<DetectorNode>> detectors;
    std::unique_ptr<monitor::BusScheduler> scheduler;
};

// `context` comes first because the ports refer to it; being destroyed last, it outlives them, the
// client and the metrics server.
struct Site::Impl {
    SiteContext context;
    std::vector<std::unique_ptr<PortNode>> ports;
    std::unique_ptr<MqttClient> mqtt;
    std::unique_ptr<MetricsServer> metrics;
    bool started = false;

    explicit Impl(Config c) : context(std::move(c)) {}

    // Hands a set message to the detector its topic names. A topic of another shape, an unknown
    // port or a number without a node is dropped without a result. "vemra/hall/COM3/5/set/save"
    // splits into six parts: port "COM3", number "5", leaf "save".
    void HandleMessage(const std::string& topic, const std::string& payload) {
        // vemra/<site>/<port>/<number>/set/<leaf>
        std::vector<std::string> parts;
        std::stringstream in(topic);
        std::string part;
        while (std::getline(in, part, '/'))
            parts.push_back(part);
        if (parts.size() != 6 || parts[4] != "set") return;
        for (auto& p : ports) {
            if (p->port.topicName != parts[2]) continue;
            int number = -1;
            try {
                number = std::stoi(parts[3]);
            } catch (...) {
                // stoi throws when the part does not start with a number or does not fit an int.
                return;
            }
            // Accepts a number only in its plain form, as stoi also takes "05" and "5x" for 5.
            // Each detector thus has exactly one topic for its requests.
            if (std::to_string(number) != parts[3]) return;
            if (DetectorNode* d = p->Find(number)) d->Request(parts[5], payload);
        }
    }

    std::string Metrics();
};

Site::Site(Config config) : impl(std::make_unique<Impl>(std::move(config))) {}

Site::~Site() {
    Stop();
}

// Everything the callbacks touch is built before the thing that calls them starts: journal, pump
// and ports first, then the client, then the pump's run and the port threads. A journal or client
// that cannot start gives false; a metrics page that cannot start is only logged.
bool Site::Start() {
    Impl& s = *impl;
    SiteContext& c = s.context;
    const Config& config = c.config;
    LoadModelNames(c.texts);

    journal::OpenOptions journalOptions;
    journalOptions.retention.days = config.retentionDays;
    // Set before Open, so that problems met while opening are logged as well.
    c.journal.SetProblemHandler(
        [](const journal::Problem& p) { LogLine("journal " + p.path + ": " + p.message); });
    if (!c.journal.Open(config.journalPath, journalOptions)) {
        LogLine("the journal " + config.journalPath + " cannot be written");
        return false;
    }
    // From the port name written in the journal to the one used in topics. A port set by number
    // has "COM3" as its key, a device its full path.
    std::map<std::string, std::string> portTopics;
    for (const BusPort& p : config.ports)
        portTopics[p.comNumber ? "COM" + std::to_string(p.comNumber) : p.device] = p.topicName;
    c.source = std::make_unique<JournalSource>(c.journal, config.siteId, portTopics);
    EventPumpOptions pumpOptions;
    pumpOptions.site = config.siteId;
    c.pump = std::make_unique<EventPump>(*c.source, c.sink, pumpOptions);
    c.journal.SetCommitHandler([pump = c.pump.get()](int64_t) { pump->Wake(); });

    MqttOptions mo;
    mo.host = config.brokerHost;
    mo.port = config.brokerPort;
    mo.clientId = config.ClientId();
    mo.user = config.user;
    mo.password = config.password;
    mo.caFile = config.caFile;
    mo.certFile = config.certFile;
    mo.keyFile = config.keyFile;
    mo.keepaliveS = config.keepaliveS;
    mo.reconnectMaxS = config.reconnectMaxS;
    // The broker publishes the will by itself when the connection breaks without a proper goodbye.
    // A proper one does not trigger it, so Stop passes the same topic and payload explicitly.
    mo.willTopic = StatusTopic(config.siteId);
    mo.willPayload = "offline";
    MqttHandlers h;
    h.log = LogLine;
    // Runs on every new connection, not only the first, so the subscription and the published
    // state are renewed after a broker restart.
    h.connected = [&s] {
        SiteContext& ctx = s.context;
        // With writes off the set topics are not subscribed to at all; this is the only place
        // where the setting is applied.
        if (ctx.config.allowWrites)
            s.mqtt->Subscribe("vemra/" + ctx.config.siteId + "/+/+/set/+", 1);
        ctx.publisher.Republish();
        ctx.pump->Connected();
    };
    h.disconnected = [](const std::string& why) { LogLine("broker connection lost: " + why); };
    h.acknowledged = [&c](int id) { c.pump->Acknowledged(id); };
    h.message = [&s](const std::string& topic, const std::string& payload) {
        s.HandleMessage(topic, payload);
    };
    // The ports exist before the first message can arrive for them.
    for (const BusPort& p : config.ports)
        s.ports.push_back(std::make_unique<PortNode>(c, p));
    s.mqtt = std::make_unique<MqttClient>(mo, h);
    // Must be in place before the client starts, since the connected handler publishes through the
    // sink.
    c.sink.client = s.mqtt.get();
    std::string error;
    if (!s.mqtt->Start(&error)) {
        LogLine(error);
        return false;
    }
    c.pump->Start();
    for (auto& p : s.ports)
        p->Start();
    if (config.metricsPort > 0) {
        s.metrics = std::make_unique<MetricsServer>(config.metricsAddress, config.metricsPort,
                                                    [this] { return MetricsText(); });
        if (!s.metrics->Start(&error)) LogLine(error);
    }
    // Set only when all the steps above went through; after a failed Start, Stop returns without
    // doing anything.
    s.started = true;
    LogLine("site " + config.siteId + ": " + std::to_string(config.ports.size()) +
            " port(s), broker " + config.brokerHost + ":" + std::to_string(config.brokerPort) +
            (config.allowWrites ? ", writes allowed" : ", read-only"));
    return true;
}

void Site::Stop() {
    Impl& s = *impl;
    if (!s.started) return;
    s.started = false;
    SiteContext& c = s.context;
    // Comes first, as it wakes the port threads from their retry pauses; the joins in
    // PortNode::Stop would otherwise wait for them.
    c.stop.Set();
    // Stopped before the ports and the pump, because a page request reads from both.
    if (s.metrics) s.metrics->Stop();
    for (auto& p : s.ports)
        p->Stop();
    // Done once no scheduler runs any more, so no late reading can mark a detector online again.
    c.publisher.AllOffline();
    // What the bus did last goes out before the goodbye, when the broker takes it in time.
    c.journal.Flush();
    const auto until = Clock::now() + kStopFlushWait;
    // Ends on whichever comes first: the connection is gone, the broker has acknowledged the last
    // journal entry, or 2 s have passed. With the last id at 120 and the cursor at 118, it goes on
    // waiting for the two.
    while (c.sink.Connected() && c.pump->AckedCursor() < c.journal.LastId() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c.pump->Stop();
    s.mqtt->Stop(StatusTopic(c.config.siteId), "offline");
    // Only after the client has stopped, as its message handler walks this list, and before the
    // journal closes, as the detectors' recorders write to it.
    s.ports.clear();
    c.journal.Close();
    LogLine("stopped");
}

std::string Site::MetricsText() const {
    return impl->Metrics();
}

// Writes the page in the Prometheus text format, each metric with its HELP and TYPE lines once,
// ahead of its samples. Published values come from the publisher's snapshots, link figures from
// the detector nodes.
std::string Site::Impl::Metrics() {
    std::ostringstream out;
    const std::string site = MetricLabel(context.config.siteId);
    const auto labels = [&](const DetectorPlace& p) {
        return "site=\"" + site + "\",port=\"" + MetricLabel(p.port) + "\",number=\"" +
               std::to_string(p.number) + "\"";
    };
    const std::vector<Publisher::Snapshot> snapshots = context.publisher.Snapshots();
    // Keyed by port topic and number, such as "COM3/5", which is how the snapshots below find
    // their node's figures.
    std::map<std::string, DetectorNode::Metrics> links;
    for (auto& p : ports)
        for (DetectorNode* d : p->Detectors())
            links[p->port.topicName + "/" + std::to_string(d->place.number)] = d->MetricsNow();

    out << "# HELP vemra_gateway_broker_connected 1 while the broker connection is up.\n"
           "# TYPE vemra_gateway_broker_connected gauge\n"
        << "vemra_gateway_broker_connected{site=\"" << site << "\"} "
        << (context.sink.Connected() ? 1 : 0) << "\n";
    out << "# HELP vemra_gateway_events_published_total Journal events handed to the broker.\n"
           "# TYPE vemra_gateway_events_published_total counter\n"
        << "vemra_gateway_events_published_total{site=\"" << site << "\"} "
        << context.pump->Published() << "\n";
    out << "# HELP vemra_detector_online 1 while the detector answers.\n"
           "# TYPE vemra_detector_online gauge\n";
    for (const auto& d : snapshots)
        out << "vemra_detector_online{" << labels(d.place) << "} " << (d.online ? 1 : 0) << "\n";
    out << "# HELP vemra_detector_state 0 normal, 1 alarm, 2 third state.\n"
           "# TYPE vemra_detector_state gauge\n";
    for (const auto& d : snapshots)
        if (d.state) out << "vemra_detector_state{" << labels(d.place) << "} " << *d.state << "\n";
    out << "# HELP vemra_zone_level Live signal level of a zone, 0 to 127.\n"
           "# TYPE vemra_zone_level gauge\n";
    for (const auto& d : snapshots)
        for (int z = 0; z < kZones; ++z)
            out << "vemra_zone_level{" << labels(d.place) << ",zone=\"" << z + 1 << "\"} "
                << d.zones[z].level << "\n";
    out << "# HELP vemra_zone_alarm 1 while the zone is in alarm.\n"
           "# TYPE vemra_zone_alarm gauge\n";
    for (const auto& d : snapshots)
        for (int z = 0; z < kZones; ++z)
            out << "vemra_zone_alarm{" << labels(d.place) << ",zone=\"" << z + 1 << "\"} "
                << (d.zones[z].alarm ? 1 : 0) << "\n";
    out << "# HELP vemra_alarms_total Zone alarms that started since the gateway started.\n"
           "# TYPE vemra_alarms_total counter\n";
    for (const auto& d : snapshots)
        out << "vemra_alarms_total{" << labels(d.place) << "} " << d.alarmsTotal << "\n";
    out << "# HELP vemra_link_failures_total Failed exchanges with the detector, by kind.\n"
           "# TYPE vemra_link_failures_total counter\n";
    for (const auto& d : snapshots) {
        const auto found = links.find(d.place.port + "/" + std::to_string(d.place.number));
        // A snapshot without a matching node gets no link figures instead of zeros.
        if (found == links.end()) continue;
        // Starts at 1, so kind 0 is not listed.
        for (int k = 1; k < monitor::kFailureKinds; ++k)
            out << "vemra_link_failures_total{" << labels(d.place) << ",kind=\""
                << buslink::ExchangeFailureName(static_cast<buslink::ExchangeFailure>(k)) << "\"} "
                << found->second.link.failures[k] << "\n";
    }
    out << "# HELP vemra_poll_period_seconds Time between the last two readings of the detector.\n"
           "# TYPE vemra_poll_period_seconds gauge\n";
    for (const auto& d : snapshots) {
        const auto found = links.find(d.place.port + "/" + std::to_string(d.place.number));
        if (found != links.end())
            out << "vemra_poll_period_seconds{" << labels(d.place) << "} "
                << found->second.pollPeriodS << "\n";
    }
    return out.str();
}

// Blocks until SIGTERM or SIGINT and returns true after an orderly stop, or false when the site
// could not start. The signals stay blocked afterwards, so a second one during the stop does not
// cut short the last flush to the broker.
bool RunDaemon(const Config& config) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Every thread started from here on inherits the mask, so only sigwait sees the signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    Site site(config);
    if (!site.Start()) return false;
    int received = 0;
    sigwait(&signals, &received);
    LogLine(std::string("stopping on ") + (received == SIGTERM ? "SIGTERM" : "SIGINT"));
    site.Stop();
    return true;
}

} // namespace gateway
