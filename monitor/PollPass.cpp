// One poll pass: the reads, the scan steps and the ten request services in their fixed order.
#include "monitor/PollPass.h"

#include "core/Session.h"
#include "link/Dev.h"
#include "link/Frame.h"
#include "search/BusSearch.h"
#include "search/Probe.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace monitor {

using core::KELDSENSOR;
using core::ZoneRecord;

using namespace buslink;

namespace {

constexpr int kScanEndAddress = 31;
constexpr int kRetryPauseMs = 10;
constexpr int kReopenPauseMs = 100;
constexpr int kSpeedTimeoutMs = 500;
constexpr uint8_t kDefaultSensitivity = 64;

using core::ModeRequest;
using core::TakenDefaults;
using core::TakenModeRequest;
using core::TakenSensGroup;

class Pass {
public:
    Pass(core::Session& session, PollContext& c)
        : session(session), board(session.Board()), line(session.Line()), ctx(c) {}
    // A started display call refers to this pass; it has run before the pass goes.
    ~Pass() { FinishDisplay(); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    void Run() {
        if (ctx.pollInterval) ctx.pollInterval->store(kPollInterval);
        ReopenAfterSpeedChange();
        ReadStateStep();
        for (int g = 0; g < 3; ++g)
            ReadLevelsStep(g);
        // The services read the error count the display steps keep, and show their own results.
        FinishDisplay();
        if (board.ScanRequested(ScanForm::Select)) ScanStep(ScanForm::Select);
        if (board.ScanRequested(ScanForm::Change)) ScanStep(ScanForm::Change);
        RunServices();
    }

    // The request services, on their own for a detector whose reads another loop makes.
    void RunServices() {
        // The read-back a confirmed save, cancel or wizard mode-off asked for in the pass before
        // (or one that did not get through), while the detector answers the level reads, and
        // always before settings mode is entered again: editing starts from what it holds.
        const bool entering = board.Pending(ModeRequest::EnterSettings);
        if ((session.ErrorCount() == 0 || entering) && board.TakeReadBack()) ServeReadBack();
        // A save stores what the detector holds at that moment, so the defaults and the edits
        // still waiting go out first: the detector then stores what the screen shows. While an
        // edit does not get through, the save waits for the next pass with it.
        const bool editsThrough = !board.Pending(ModeRequest::Save) || ServeEditWrites();
        if (editsThrough)
            ServeModeRequest(ModeRequest::Save, 0, ReadBack::Verify,
                             [this] { display().ShowMonitoringLayout(); });
        // A read-back that did not get through keeps the editing controls away until it does.
        if (!board.ReadBackPending())
            ServeModeRequest(ModeRequest::EnterSettings, 1, ReadBack::None, [this] {
                display().ShowSettingsLayout();
                display().PlaceAllPercentLabels();
            });
        ServeModeRequest(ModeRequest::Cancel, 0, ReadBack::Show,
                         [this] { display().ShowMonitoringLayout(); });
        ServeModeRequest(ModeRequest::WizardModeOff, 0, ReadBack::Show,
                         [this] { display().ShowWizardStepLayout(); });
        ServeEditWrites();
        if (const core::TakenSpeedChange speed = board.TakeSpeedChange(); speed.taken)
            ServeSpeedChange(speed.code);
    }

private:
    // What the pass after a confirmed mode request reads back.
    enum class ReadBack { None, Show, Verify };

    core::Session& session;
    core::RequestBoard& board;
    core::BusLine& line;
    PollContext& ctx;
    std::array<uint8_t, 8> buffer = {};
    // Edit writes (groups 0 to 2, then the enable mask) that went unanswered in this pass and were
    // put back: they wait for the next pass rather than being tried again in this one.
    std::array<bool, 4> putBack{};

    // A display call started and not yet finished.
    bool displayStarted = false;

    PollDisplay& display() { return *ctx.display; }
    void Sync(const std::function<void()>& call) {
        FinishDisplay();
        ctx.synchronize(call);
    }
    // A display step of the reads: every one waits for the UI thread, and the state query and
    // the level reads are followed by one each, a good part of a pass at the higher bit rates.
    // Started instead, it runs while the next request and its reply are on the wire.
    void Show(const std::function<void()>& call) {
        FinishDisplay();
        if (!ctx.start || !ctx.finishStarted) {
            ctx.synchronize(call);
            return;
        }
        ctx.start(call);
        displayStarted = true;
    }
    void FinishDisplay() {
        if (!displayStarted) return;
        displayStarted = false;
        ctx.finishStarted();
    }
    void Sleep(int ms) { ctx.sleep(ms); }

    // Each exchange loads the session's record afresh, so a record put in place by a new search is
    // used from the next exchange on. Without a record there is nobody to talk to: the exchange
    // fails.
    template <typename Op> int WithRecord(Op op) {
        KELDSENSOR* s = session.Record();
        return s ? op(*s, s->Address()) : -1;
    }
    int Write(uint8_t sub, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) {
        return WithRecord([&](KELDSENSOR& s, uint16_t a) {
            return s.WriteValues(a, sub, v1, v2, v3, v4, buffer);
        });
    }
    int WriteRepeatedAtOnce(uint8_t sub, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) {
        if (Write(sub, v1, v2, v3, v4) == 0) return 0;
        return Write(sub, v1, v2, v3, v4);
    }
    int WriteRepeatedAfterPause(uint8_t sub, uint8_t v1, uint8_t v2, uint8_t v3, uint8_t v4) {
        if (Write(sub, v1, v2, v3, v4) == 0) return 0;
        Sleep(kRetryPauseMs);
        return Write(sub, v1, v2, v3, v4);
    }
    int ReadRepeatedAfterPause(uint8_t sub) {
        const auto read = [&] {
            return WithRecord(
                [&](KELDSENSOR& s, uint16_t a) { return s.ReadValues(a, sub, 0, buffer); });
        };
        if (read() == 0) return 0;
        Sleep(kRetryPauseMs);
        return read();
    }

    void ReadStateStep() {
        if (WithRecord([&](KELDSENSOR& s, uint16_t a) { return s.ReadState(a, buffer); }) != 0)
            return;
        KELDSENSOR* s = session.Record();
        if (!s) return;
        const uint8_t letter = buffer[0];
        if (letter == kLetterStateShort) {
            s->SetState(0);
        } else if (letter == kLetterStateThird) {
            s->SetState(2);
        } else if (letter == kLetterStateLong) {
            if (buffer[1] == 0)
                s->SetState(0);
            else if (buffer[1] == 4)
                s->SetState(1);
        }
        const uint8_t state = s->State();
        Show([this, state] { display().UpdateState(state); });
    }

    void ReadLevelsStep(int g) {
        const uint8_t sub = GroupSubCommand(kSubLevels, g);
        if (WithRecord([&](KELDSENSOR& s, uint16_t a) { return s.ReadLevels(a, sub, buffer); }) !=
            0) {
            // The count lives here, inside the same UI step, so that the rule is one piece of code
            // whatever draws the bars.
            const KELDSENSOR* s = session.Record();
            const uint8_t offline = s ? s->OfflineLevel() : 0;
            Sync([this, g, offline] {
                display().ZoneGroupLost(g, offline);
                const int count = session.ErrorCount() + 1;
                session.SetErrorCount(count);
                if (count > kErrorCountLimit && !session.ErrorFrameShown()) {
                    session.SetErrorFrameShown(true);
                    display().StartErrorTimer();
                }
            });
            return;
        }
        KELDSENSOR* s = session.Record();
        if (!s) return;
        ZoneGroupLevels levels;
        for (int k = 0; k < 4; ++k) {
            ZoneRecord& zone = s->Zone(4 * g + k);
            zone.SetLevel(buffer[2 * k]);
            zone.SetAlarm(buffer[2 * k + 1] != 0 ? 1 : 0);
            levels.level[k] = zone.Level();
            levels.alarm[k] = zone.Alarm();
        }
        Show([this, g, levels] {
            display().UpdateZoneGroup(g, levels);
            session.SetErrorCount(0);
        });
    }

    // Both forms' steps share the scan address, so with two scans running each pass probes two
    // consecutive addresses.
    void ScanStep(ScanForm form) {
        const int address = session.ScanAddress();
        KELDSENSOR* s = session.Record();
        const std::optional<search::Found> found =
            s ? search::ProbeOne(*s, address & 0xFF) : std::nullopt;
        const bool select = form == ScanForm::Select;
        if (select && s) CheckForSharing(*s, address, found);
        if (found) {
            const int type = found->typeCode;
            Sync([this, select, address, type] {
                if (select)
                    display().SelectScanFound(address, type);
                else
                    display().ChangeScanFound(address, type);
            });
        } else {
            Sync([this, select, address] {
                if (select)
                    display().SelectScanStep(address);
                else
                    display().ChangeScanStep(address);
            });
        }
        const int next = address + 1;
        session.SetScanAddress(next);
        if (next == kScanEndAddress) {
            std::vector<int> shared;
            if (select) shared = TakeSharedNumbers();
            Sync([this, form, select, shared] {
                board.DropScan(form);
                board.ClearScanBusy(form);
                if (select) display().SelectScanShared(shared);
                display().ScanEnd(form);
            });
            session.SetScanAddress(0);
        }
    }

    // The selection form's scan also looks for numbers two detectors share: an answer gets the
    // duplicate check's level reads right after its identification, in the same step, so the
    // extra reads are spread over the scan as the probes are. Only this scan makes them.
    void CheckForSharing(KELDSENSOR& s, int address, const std::optional<search::Found>& found) {
        buslink::KELDComPort* port = s.Port();
        if (!port) return;
        std::shared_ptr<search::DuplicateCheck>& check = session.SelectScanCheck();
        if (!check) check = std::make_shared<search::DuplicateCheck>();
        if (found)
            check->Answered(*port, *found);
        else
            check->Failed(address & 0xFF, port->BaudCode(), s.LastFailure());
    }

    // The verdict at the scan's end; the next scan starts a check of its own.
    std::vector<int> TakeSharedNumbers() {
        const std::shared_ptr<search::DuplicateCheck> check =
            std::exchange(session.SelectScanCheck(), nullptr);
        return check ? check->Suspects() : std::vector<int>{};
    }

    // Save, enter settings mode, cancel and wizard mode-off. Every service takes its request
    // before it reads what to send, so a request posted while its exchange is on the wire is
    // served by the next pass instead of being cleared with the old one. A mode request the
    // detector did not answer goes back for the next pass; one it answered with a mode byte whose
    // settings bit is not the one asked for was refused: nothing changes on the screen but the
    // notice, and the request is not sent again by itself.
    template <typename Show>
    void ServeModeRequest(ModeRequest request, uint8_t modeAfter, ReadBack readBack, Show show) {
        if (!board.Pending(request)) return;
        const TakenModeRequest taken = board.Take(request);
        if (!taken.taken) return;
        const uint8_t mode = static_cast<uint8_t>(taken.value);
        if (WriteRepeatedAtOnce(kSubMode, 0, mode, 0, 0) != 0) {
            board.PutBack(request, taken);
            return;
        }
        const bool inSettings = (buffer[ReplyByte(4)] & kModeSettings) != 0;
        if (inSettings != (modeAfter != 0)) {
            Sync([this, request] { display().ModeChangeRefused(request); });
            return;
        }
        if (KELDSENSOR* s = session.Record()) s->SetSettingsMode(modeAfter);
        Sync(show);
        // A detector may put its stored values back into force when it leaves settings mode, or
        // keep the ones written since; what it holds is read, not assumed.
        if (readBack != ReadBack::None) board.PostReadBack(readBack == ReadBack::Verify);
    }

    // Reply value bytes 3 to 6, seven bits each.
    std::array<uint8_t, 4> ReplyValues() const {
        std::array<uint8_t, 4> values{};
        for (int k = 0; k < 4; ++k)
            values[k] = buffer[ReplyByte(3 + k)] & 0x7F;
        return values;
    }

    // The twelve enable flags of a reply.
    ZoneFlags ReplyFlags() const {
        return UnpackEnableMasks(buffer[ReplyByte(5)], buffer[ReplyByte(6)]);
    }

    // The detector's answer for group g becomes the record's and is shown, on the UI thread and
    // only if the user has not edited the group since `edits`: a newer edit stands, and its own
    // request sends it. `show` then gets the values and whether they differ from the record's.
    template <typename Show>
    void ApplyGroup(int g, unsigned edits, const GroupSensitivities& values, Show show) {
        Sync([this, g, edits, values, show] {
            KELDSENSOR* s = session.Record();
            if (!s || board.SensEdits(g) != edits) return;
            bool differs = false;
            for (int k = 0; k < 4; ++k) {
                ZoneRecord& zone = s->Zone(4 * g + k);
                differs = differs || zone.Sensitivity() != values[k];
                zone.SetSensitivity(values[k]);
            }
            show(differs, values);
        });
    }

    // The same for the enable flags, against the enable edits.
    template <typename Show> void ApplyFlags(unsigned edits, const ZoneFlags& flags, Show show) {
        Sync([this, edits, flags, show] {
            KELDSENSOR* s = session.Record();
            if (!s || board.EnableEdits() != edits) return;
            bool differs = false;
            for (int n = 0; n < kMaskZones; ++n) {
                ZoneRecord& zone = s->Zone(n);
                differs = differs || (zone.Enabled() != 0) != flags[n];
                zone.SetEnabled(flags[n] ? 1 : 0);
            }
            show(differs, flags);
        });
    }

    // Shows "??" for group g unless the user has edited it since `edits`.
    void MarkGroupUnknown(int g, unsigned edits) {
        Sync([this, g, edits] {
            if (board.SensEdits(g) == edits) display().SensGroupUnconfirmed(g);
        });
    }

    void ServeDefaultsIfPosted() {
        if (!board.DefaultsPending()) return;
        const TakenDefaults taken = board.TakeDefaults();
        if (taken.taken) ServeDefaults(taken);
    }

    // The echo counts against the edits at the click: a group the user changed since then keeps
    // the user's values, which its own request sends after the defaults.
    void ServeDefaults(const TakenDefaults& taken) {
        for (int g = 0; g < 3; ++g) {
            if (g > 0) Sleep(kRetryPauseMs);
            const unsigned edits = taken.sensEdits[g];
            const uint8_t v = kDefaultSensitivity;
            if (WriteRepeatedAfterPause(GroupSubCommand(kSubSensitivities, g), v, v, v, v) == 0)
                ApplyGroup(g, edits, ReplyValues(), [this, g](bool, const GroupSensitivities& v) {
                    display().SensGroupConfirmed(g, v);
                });
            else
                UnknownAfterDefaults(g, edits);
        }
        Sync([this] { display().PlaceAllPercentLabels(); });
        Sleep(kRetryPauseMs);
        const unsigned edits = taken.enableEdits;
        if (WriteRepeatedAfterPause(kSubEnableMask, 0, 0, kAllZonesEnabled.high,
                                    kAllZonesEnabled.low) == 0)
            ApplyFlags(edits, ReplyFlags(),
                       [this](bool, const ZoneFlags&) { display().RefreshEnablePictures(); });
        else
            RequestReadBack(false);
    }

    // A write that got no answer may still have been obeyed: what the detector holds is read
    // back by a later pass.
    void UnknownAfterDefaults(int g, unsigned edits) {
        MarkGroupUnknown(g, edits);
        RequestReadBack(false);
    }

    void RequestReadBack(bool verify) {
        if (board.ReadBackPending()) verify = verify || board.ReadBackVerifies();
        board.PostReadBack(verify);
    }

    // The factory defaults, then the sensitivity groups and the enable mask. Every edit still
    // waiting was made after the defaults were asked for (the click drops the older ones), so it
    // goes out after them. True when every edit write this pass got through.
    bool ServeEditWrites() {
        ServeDefaultsIfPosted();
        bool through = true;
        for (int g = 0; g < 3; ++g)
            if (!putBack[g] && board.SensGroupPending(g)) through = ServeSensGroup(g) && through;
        if (!putBack[3] && board.EnableMaskPending()) through = ServeEnableMask() && through;
        return through;
    }

    bool ServeSensGroup(int g) {
        const TakenSensGroup taken = board.TakeSensGroup(g);
        // Left waiting behind factory defaults asked for meanwhile: not through yet.
        if (!taken.taken) return !board.SensGroupPending(g);
        uint8_t v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = static_cast<uint8_t>(taken.values[k]);
        const uint8_t sub = GroupSubCommand(kSubSensitivities, g);
        if (WriteRepeatedAtOnce(sub, v[0], v[1], v[2], v[3]) == 0) {
            board.MarkSensSent(g, taken.edits);
            // Only the first zone's echo decides; a detector that stored something else for it
            // is not believed for the other three either.
            if (buffer[ReplyByte(3)] == v[0])
                ApplyGroup(g, taken.edits, ReplyValues(),
                           [this, g](bool, const GroupSensitivities& values) {
                               display().SensGroupConfirmed(g, values);
                           });
            else
                MarkGroupUnknown(g, taken.edits);
            Sync([this, g] { display().PlaceGroupPercentLabels(g); });
            return true;
        }
        board.PutBackSensGroup(g, taken);
        putBack[g] = true;
        Sync([this, g] { display().PlaceGroupPercentLabels(g); });
        return false;
    }

    bool ServeEnableMask() {
        const core::TakenEnableMask taken = board.TakeEnableMask();
        if (!taken.taken) return !board.EnableMaskPending();
        const unsigned edits = board.EnableEdits();
        ZoneFlags enabled{};
        if (const KELDSENSOR* s = session.Record())
            for (int n = 0; n < kMaskZones; ++n)
                enabled[n] = s->Zone(n).Enabled() != 0;
        const EnableMasks m = PackEnableMasks(enabled);
        if (Write(kSubEnableMask, 0, 0, m.high, m.low) == 0) {
            board.MarkEnableSent(edits);
            return true;
        }
        Sleep(kRetryPauseMs);
        const bool through = Write(kSubEnableMask, 0, 0, m.high, m.low) == 0;
        if (through) {
            board.MarkEnableSent(edits);
            ApplyFlags(edits, ReplyFlags(), [](bool, const ZoneFlags&) {});
        } else
            board.PutBackEnableMask(taken);
        putBack[3] = !through;
        // The pictures may have been toggled by the user meanwhile; show what the record holds.
        Sync([this] { display().RefreshEnablePictures(); });
        return through;
    }

    // After a confirmed cancel or wizard mode-off the screen shows what the detector holds now;
    // after a confirmed save only what differs from what was saved changes: that group keeps the
    // detector's values and shows "??", that enable picture shows the detector's flag.
    void ServeReadBack() {
        const bool verify = board.ReadBackVerifies();
        for (int g = 0; g < 3; ++g) {
            if (g > 0) Sleep(kRetryPauseMs);
            // An edit the detector has not been sent yet stands over what it answers: the edit's
            // own write follows.
            const unsigned edits = board.SensEdits(g);
            const bool settled = edits == board.SensEditsSent(g);
            if (ReadRepeatedAfterPause(GroupSubCommand(kSubSensitivities, g)) == 0) {
                if (settled)
                    ApplyGroup(g, edits, ReplyValues(),
                               [this, g, verify](bool differs, const GroupSensitivities& values) {
                                   if (!verify || differs)
                                       display().SensGroupRead(g, values);
                                   else
                                       display().SensGroupAgreed(g, values);
                                   if (verify && differs) display().SensGroupUnconfirmed(g);
                                   display().PlaceGroupPercentLabels(g);
                               });
            } else {
                MarkGroupUnknown(g, edits);
                RequestReadBack(verify);
            }
        }
        Sleep(kRetryPauseMs);
        const unsigned edits = board.EnableEdits();
        const bool settled = edits == board.EnableEditsSent();
        if (ReadRepeatedAfterPause(kSubEnableMask) == 0) {
            if (settled)
                ApplyFlags(edits, ReplyFlags(), [this, verify](bool differs, const ZoneFlags& f) {
                    if (!verify || differs) display().EnableFlagsRead(f);
                });
        } else
            RequestReadBack(verify);
    }

    void ServeSpeedChange(int code) {
        // The broadcast needs no record, and nobody answers it.
        KELDMBDevice everyone(kBroadcastAddress, &line.Port());
        everyone.BusCommand(kBroadcastAddress, kBusSetSpeed, static_cast<uint8_t>(code), buffer);
        line.Close();
        Sleep(kReopenPauseMs);
        const auto waiting = OpenWaiting();
        line.ReopenAtSpeed(code, kSpeedTimeoutMs);
    }

    // The port stays closed after a reopen that failed (the adapter was away at that moment);
    // every pass tries again, so polling goes on at the new speed once the device is back.
    void ReopenAfterSpeedChange() {
        if (!line.SpeedReopenPending()) return;
        const auto waiting = OpenWaiting();
        line.ReopenAfterSpeedChange();
    }

    std::unique_ptr<buslink::WaitHookScope> OpenWaiting() {
        if (ctx.openWait == nullptr) return nullptr;
        return std::make_unique<buslink::WaitHookScope>(line.Port(), *ctx.openWait);
    }
};

} // namespace

void RunPollPass(core::Session& session, PollContext& context) {
    Pass(session, context).Run();
}

void RunPollServices(core::Session& session, PollContext& context) {
    Pass(session, context).RunServices();
}

} // namespace monitor
