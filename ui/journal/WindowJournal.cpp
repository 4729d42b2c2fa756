// The window's journal and the poll display that records what the passes show.
#include "ui/journal/WindowJournal.h"

#include "core/Language.h"
#include "core/Session.h"
#include "framework/Dialogs.h"
#include "link/Dev.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace ui {

using journal::WriteRecord;

namespace {

// Records a window's session by standing between the poll passes and the real display.
// WindowJournal holds the journal, the recorder and one JournalingDisplay; Open may only note the
// file, and Connected then opens it and makes the recorder, without which writes are dropped.
// JournalingDisplay hands a poll call to the window first and then records what it means. Some
// outcomes show only on the session's request board, so it compares the board and the last known
// zone values from one pass to the next.
constexpr int kCaptionLine = 151;
constexpr int kUnwritableLine = 152;
constexpr int kMovedAsideLine = 153;
const char* const kCaption = "Journal not kept";
const char* const kUnwritable = "The journal %1 cannot be written: %2. The detector is still "
                                "monitored; nothing is recorded. This message is not shown again.";
const char* const kMovedAside =
    "The journal %1 was damaged and has been moved aside to %2; a new journal was started.";

std::filesystem::path journalFile;

// The problem's own message is preferred; with an empty message and code 13 the text is "error
// 13".
std::string Reason(const journal::Problem& p) {
    switch (p.kind) {
    case journal::ProblemKind::ReadOnly:
        return "read-only";
    case journal::ProblemKind::NewerVersion:
        return "written by a newer version of the program";
    default:
        return p.message.empty() ? "error " + std::to_string(p.sqliteCode) : p.message;
    }
}

// Opens the box from the message loop: the problem may come from the journal's writer thread,
// and a box opened inside a handler would run the rest of it under a nested event loop.
// The texts are taken when the box opens: a problem of the open comes before the language file
// is loaded.
void Tell(const core::TextTable& texts, int line, const char* builtIn,
          const std::vector<std::string>& args) {
    // The box opens after Tell has returned, so the arguments are copied. The text table is held
    // by reference and has to live until then, and builtIn has to point to a lasting string.
    auto show = [&texts, line, builtIn, args] {
        framework::MessageBoxWarning(texts.LangLineOr(kCaptionLine, kCaption),
                                     core::FillIn(texts.LangLineOr(line, builtIn), args));
    };
    // The queued call runs in the application object's thread, whichever thread reports the
    // problem. Without an application object the message is dropped.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
}

// Zones are numbered from 1 in the journal: group 0 gives 1 to 4, group 2 gives 9 to 12.
std::vector<int> GroupZones(int g) {
    return {4 * g + 1, 4 * g + 2, 4 * g + 3, 4 * g + 4};
}

// The values are indexed from 0: group 1 takes values[4] to values[7], which belong to zones 5 to
// 8.
template <typename T> nlohmann::json Slice(const std::array<T, 12>& values, int g) {
    nlohmann::json out = nlohmann::json::array();
    for (int k = 0; k < 4; ++k)
        out.push_back(values[4 * g + k]);
    return out;
}

} // namespace

// OpenJournal reads this path, so it has to be set before that call.
void SetJournalFile(const std::filesystem::path& file) {
    journalFile = file;
}

std::filesystem::path JournalFile() {
    return journalFile;
}

WindowJournal::WindowJournal() = default;
WindowJournal::~WindowJournal() = default;

void WindowJournal::Open(const std::filesystem::path& file, const journal::Retention& retention,
                         const core::TextTable& texts) {
    // Shared by all copies of the handler, and atomic because problems can be reported from more
    // than one thread.
    auto told = std::make_shared<std::atomic<bool>>(false);
    // Set before any file is opened, so that a problem of the opening itself is told too.
    journal_.SetProblemHandler([&texts, told](const journal::Problem& p) {
        // A damaged file that was moved aside does not use up the single message below, as
        // recording goes on in the new file.
        if (p.kind == journal::ProblemKind::Corrupt && !p.movedTo.empty()) {
            Tell(texts, kMovedAsideLine, kMovedAside, {p.path, p.movedTo});
            return;
        }
        // However many ways the file fails, the user hears it once.
        if (told->exchange(true)) return;
        Tell(texts, kUnwritableLine, kUnwritable, {p.path, Reason(p)});
    });
    // A journal from an earlier call is closed even when the new file has to wait for the first
    // connect.
    journal_.Close();
    pendingFile_ = file;
    pendingRetention_ = retention;
    // A start that connects to nothing leaves no file behind: a new journal is made by the first
    // connect.
    std::error_code ec;
    // With ec a failed lookup throws nothing and counts as no file, so the opening waits for the
    // connect.
    if (std::filesystem::exists(file, ec)) OpenPending();
}

// Opens at most once for each call of Open: the path is cleared afterwards, and later connects
// return at the first line.
void WindowJournal::OpenPending() {
    if (pendingFile_.empty()) return;
    journal::OpenOptions options;
    options.retention = pendingRetention_;
    journal_.Open(pendingFile_, options);
    pendingFile_.clear();
}

// The display is made once and then only pointed at another window, so a reference handed out
// earlier stays good. The session counts at the first call only and has to be the same one later.
monitor::PollDisplay& WindowJournal::Display(monitor::PollDisplay& window, core::Session& session) {
    if (!display_)
        display_ = std::make_unique<JournalingDisplay>(*this, window, session);
    else
        display_->Retarget(window);
    return *display_;
}

void WindowJournal::Connected(core::Session& session, monitor::PollDisplay& window,
                              const std::string& port, int baud, const std::string& model) {
    const core::KELDSENSOR* s = session.Record();
    if (!s) return;
    // The journal has to be open before the recorder below starts writing to it.
    OpenPending();
    const journal::DetectorId id{port, s->Address()};
    // The end of the connection before is recorded first, while the recorder still has that
    // detector's id.
    if (recorder_) recorder_->Disconnected("switch");
    if (!recorder_)
        recorder_ = std::make_unique<journal::DetectorRecorder>(journal_, id);
    else
        recorder_->SetId(id);
    recorder_->Connected({s->DeviceType(), model, baud});
    std::array<uint8_t, 12> sens{};
    std::array<bool, 12> enabled{};
    for (int z = 0; z < 12; ++z) {
        sens[z] = s->Zone(z).Sensitivity();
        enabled[z] = s->Zone(z).Enabled() != 0;
    }
    Display(window, session);
    // The values of the record at the connect become the base that later writes are compared with.
    display_->Known(sens, enabled);
}

void WindowJournal::Disconnected(const std::string& reason) {
    if (recorder_) recorder_->Disconnected(reason);
}

// There is no recorder before the first connect, and a write that comes earlier leaves no entry.
void WindowJournal::Write(const WriteRecord& write) {
    if (recorder_) recorder_->Write(write);
}

void WindowJournal::WizardStep(int step, const std::string& action) {
    if (recorder_) recorder_->WizardStep(step, action);
}

JournalingDisplay::JournalingDisplay(WindowJournal& journal, monitor::PollDisplay& window,
                                     core::Session& session)
    : journal_(journal), window_(&window), session_(session) {}

// Starts the comparison afresh: a save still waiting for its verification or defaults under way
// are no longer followed. The count of sent edits is taken as it stands, so that edits from before
// the connect are not recorded as new ones.
void JournalingDisplay::Known(const std::array<uint8_t, 12>& sensitivities,
                              const std::array<bool, 12>& enabled) {
    knownSens = sensitivities;
    knownEnabled = enabled;
    monitoringShown = verifying = defaultsAsked = false;
    differing.clear();
    enableEditsSent = session_.Board().EnableEditsSent();
    unconfirmedEnable.reset();
}

// The enable flags as the user set them went out and were answered.
void JournalingDisplay::RecordEnableWrite(const std::array<bool, 12>& now, bool confirmed) {
    std::vector<int> zones;
    nlohmann::json before = nlohmann::json::array();
    nlohmann::json after = nlohmann::json::array();
    for (int z = 0; z < 12; ++z) {
        // The three lists run in parallel and hold only changed zones. If zone 3 goes off and zone
        // 8 on, zones is 3, 8, before is true, false and after is false, true.
        if (now[z] == knownEnabled[z]) continue;
        zones.push_back(z + 1);
        before.push_back(knownEnabled[z]);
        after.push_back(now[z]);
    }
    if (zones.empty()) return;
    Record({"enable", zones, before, after, confirmed});
    // An unconfirmed write leaves the known flags alone, so that a later answered try still
    // differs from them and gets its own entry.
    if (confirmed) knownEnabled = now;
}

void JournalingDisplay::Record(const WriteRecord& write) {
    if (auto* r = Recorder()) r->Write(write);
}

// Reads the record as it is now, which can be ahead of the detector while a write is unanswered.
// Without a record all values are 0.
std::array<uint8_t, 12> JournalingDisplay::RecordSensitivities() const {
    std::array<uint8_t, 12> out{};
    if (const core::KELDSENSOR* s = session_.Record())
        for (int z = 0; z < 12; ++z)
            out[z] = s->Zone(z).Sensitivity();
    return out;
}

std::array<bool, 12> JournalingDisplay::RecordEnabled() const {
    std::array<bool, 12> out{};
    if (const core::KELDSENSOR* s = session_.Record())
        for (int z = 0; z < 12; ++z)
            out[z] = s->Zone(z).Enabled() != 0;
    return out;
}

// Runs at the start of each pass (its state display), before that pass's services: what the
// services of the pass before asked for is on the request board by then.
void JournalingDisplay::SettleServices() {
    core::RequestBoard& board = session_.Board();
    // ShowMonitoringLayout does not tell a save from a cancel, so the entry waits until here,
    // where the pending read-back shows which it was.
    if (monitoringShown) {
        monitoringShown = false;
        // A confirmed save asks for a read-back that verifies, a confirmed cancel for one that
        // shows what the detector holds.
        const bool save = board.ReadBackPending() && board.ReadBackVerifies();
        Record({save ? "save" : "cancel", {}, 1, 0, true});
        // Only a save is followed further: zones that disagree gather in differing until the
        // read-back has left the board.
        verifying = save;
        differing.clear();
    } else if (verifying && !board.ReadBackPending()) {
        verifying = false;
        // A zone can be noted for its sensitivity and again for its enable flag. unique drops only
        // equal neighbours, hence the sort: 5, 2, 5 becomes 2, 5.
        std::sort(differing.begin(), differing.end());
        differing.erase(std::unique(differing.begin(), differing.end()), differing.end());
        WriteRecord w{"verified-save", differing, nullptr, nullptr, differing.empty()};
        w.extra = {{"result", differing.empty() ? "same" : "differs"}};
        Record(w);
        differing.clear();
    }
    // A mask answered at the first try shows nothing; the board's count of sent edits tells.
    if (board.EnableEditsSent() != enableEditsSent) {
        // The count is taken over even while defaults are under way, so that their edits do not
        // turn up later as an enable write.
        enableEditsSent = board.EnableEditsSent();
        // An answered mask ends the run of failed tries, so a later failure with the same flags is
        // recorded again.
        unconfirmedEnable.reset();
        if (!defaultsAsked) RecordEnableWrite(RecordEnabled(), true);
    }
    if (!defaultsAsked && board.DefaultsPending()) {
        defaultsAsked = true;
        defaultGroupsConfirmed = 0;
        // Kept aside because SensGroupConfirmed overwrites knownSens while the defaults come in
        // group by group.
        sensBeforeDefaults = knownSens;
        enabledBeforeDefaults = knownEnabled;
    } else if (defaultsAsked && !board.DefaultsPending()) {
        defaultsAsked = false;
        nlohmann::json before = {{"sensitivities", sensBeforeDefaults},
                                 {"enabled", enabledBeforeDefaults}};
        nlohmann::json after = {{"sensitivities", RecordSensitivities()},
                                {"enabled", RecordEnabled()}};
        // One entry covers the whole set of defaults, and it counts as confirmed only with all
        // three sensitivity groups; two of three give false.
        Record({"defaults", {}, before, after, defaultGroupsConfirmed == 3});
        knownSens = RecordSensitivities();
        knownEnabled = RecordEnabled();
    }
}

void JournalingDisplay::UpdateState(uint8_t state) {
    window_->UpdateState(state);
    // Settled before the state is recorded, so that the entries for the pass before come ahead of
    // this pass's state.
    SettleServices();
    if (auto* r = Recorder()) r->State(state);
}

void JournalingDisplay::UpdateZoneGroup(int g, const monitor::ZoneGroupLevels& levels) {
    window_->UpdateZoneGroup(g, levels);
    auto* r = Recorder();
    const core::KELDSENSOR* s = session_.Record();
    if (!r || !s) return;
    std::array<journal::ZoneReading, 4> zones{};
    for (int k = 0; k < 4; ++k) {
        const core::ZoneRecord& z = s->Zone(4 * g + k);
        // Level and alarm come from this poll, threshold and sensitivity from the record. With g =
        // 2 and k = 1 this is Zone(9), the journal's zone 10.
        zones[k] = {levels.level[k], levels.alarm[k], z.Threshold(), z.Sensitivity()};
    }
    r->ZoneGroup(g, zones);
}

void JournalingDisplay::ZoneGroupLost(int g, uint8_t offlineLevel) {
    window_->ZoneGroupLost(g, offlineLevel);
    auto* r = Recorder();
    if (!r) return;
    const buslink::KELDComPort& port = session_.Port();
    // The first reason that applies is given; "no reply" is left when the device is there and the
    // port is open.
    r->LinkLost(port.DeviceGone() ? "device gone" : !port.IsOpen() ? "port closed" : "no reply");
}

void JournalingDisplay::StartErrorTimer() {
    window_->StartErrorTimer();
}

void JournalingDisplay::SelectScanFound(int address, int deviceType) {
    window_->SelectScanFound(address, deviceType);
}

void JournalingDisplay::SelectScanStep(int address) {
    window_->SelectScanStep(address);
}

void JournalingDisplay::SelectScanShared(const std::vector<int>& addresses) {
    window_->SelectScanShared(addresses);
}

void JournalingDisplay::ChangeScanFound(int address, int deviceType) {
    window_->ChangeScanFound(address, deviceType);
}

void JournalingDisplay::ChangeScanStep(int address) {
    window_->ChangeScanStep(address);
}

void JournalingDisplay::ScanEnd(monitor::ScanForm form) {
    window_->ScanEnd(form);
}

void JournalingDisplay::ShowMonitoringLayout() {
    window_->ShowMonitoringLayout();
    // Only noted here; SettleServices writes the entry when the next pass starts.
    monitoringShown = true;
}

void JournalingDisplay::ShowSettingsLayout() {
    window_->ShowSettingsLayout();
    // The mode goes from 0 to 1 on entering the settings; save and cancel are recorded as going
    // from 1 back to 0.
    Record({"settings-mode", {}, 0, 1, true});
}

void JournalingDisplay::ShowWizardStepLayout() {
    window_->ShowWizardStepLayout();
    Record({"wizard-mode-off", {}, 1, 0, true});
}

void JournalingDisplay::ModeChangeRefused(core::ModeRequest request) {
    window_->ModeChangeRefused(request);
    // The detector answered but stayed where it was: the write is in the journal, unconfirmed.
    switch (request) {
    case core::ModeRequest::Save:
        Record({"save", {}, 1, 0, false});
        break;
    case core::ModeRequest::Cancel:
        Record({"cancel", {}, 1, 0, false});
        break;
    case core::ModeRequest::EnterSettings:
        Record({"settings-mode", {}, 0, 1, false});
        break;
    case core::ModeRequest::WizardModeOff:
        Record({"wizard-mode-off", {}, 1, 0, false});
        break;
    }
}

void JournalingDisplay::SensGroupConfirmed(int g, const monitor::GroupSensitivities& values) {
    window_->SensGroupConfirmed(g, values);
    if (defaultsAsked) {
        // Groups confirmed during defaults are only counted, for the single entry that
        // SettleServices writes.
        ++defaultGroupsConfirmed;
    } else {
        // A copy in which only this group is replaced, so that both slices can be cut at the same
        // place: g = 1 changes the elements 4 to 7.
        std::array<uint8_t, 12> after = knownSens;
        std::copy(values.begin(), values.end(), after.begin() + 4 * g);
        Record({"sensitivity", GroupZones(g), Slice(knownSens, g), Slice(after, g), true});
    }
    // Done last, since the entry above still needs the old values.
    std::copy(values.begin(), values.end(), knownSens.begin() + 4 * g);
}

void JournalingDisplay::SensGroupUnconfirmed(int g) {
    window_->SensGroupUnconfirmed(g);
    if (verifying) {
        const std::vector<int> zones = GroupZones(g);
        // While a save is verified, a group that fails counts with all four of its zones: g = 1
        // adds 5, 6, 7 and 8.
        differing.insert(differing.end(), zones.begin(), zones.end());
        return;
    }
    // The group is missing from the count of confirmed ones, which is enough to make the entry for
    // the defaults unconfirmed.
    if (defaultsAsked) return;
    // What was asked is in the record; what the detector holds is not known.
    Record({"sensitivity", GroupZones(g), Slice(knownSens, g), Slice(RecordSensitivities(), g),
            false});
}

void JournalingDisplay::PlaceGroupPercentLabels(int g) {
    window_->PlaceGroupPercentLabels(g);
}

void JournalingDisplay::PlaceAllPercentLabels() {
    window_->PlaceAllPercentLabels();
}

void JournalingDisplay::RefreshEnablePictures() {
    window_->RefreshEnablePictures();
    // A write the detector did not answer twice is put back on the board for the next pass;
    // one that got through is recorded when the next pass starts.
    if (defaultsAsked || !session_.Board().EnableMaskPending()) return;
    const std::array<bool, 12> now = RecordEnabled();
    // The same mask can fail in pass after pass; it is recorded once, until the flags change or a
    // mask is answered. An empty unconfirmedEnable equals no mask, so the first failure gets
    // through.
    if (unconfirmedEnable == now) return;
    unconfirmedEnable = now;
    RecordEnableWrite(now, false);
}

void JournalingDisplay::SensGroupRead(int g, const monitor::GroupSensitivities& values) {
    window_->SensGroupRead(g, values);
    // Reading is not a write and makes no entry; it only moves the base for the next comparison.
    std::copy(values.begin(), values.end(), knownSens.begin() + 4 * g);
}

void JournalingDisplay::SensGroupAgreed(int g, const monitor::GroupSensitivities& values) {
    window_->SensGroupAgreed(g, values);
    std::copy(values.begin(), values.end(), knownSens.begin() + 4 * g);
}

void JournalingDisplay::EnableFlagsRead(const buslink::ZoneFlags& flags) {
    window_->EnableFlagsRead(flags);
    for (int z = 0; z < 12; ++z) {
        // Compared before the known flag is overwritten on the next line, as no difference could
        // be found afterwards.
        if (verifying && knownEnabled[z] != flags[z]) differing.push_back(z + 1);
        knownEnabled[z] = flags[z];
    }
}

} // namespace ui
