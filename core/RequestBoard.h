// The requests the UI thread posts for the poll thread of one session, with their values and the
// edit counts that keep a late confirmation from overwriting a newer edit.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

namespace core {

// The two forms that can run an address scan.
enum class ScanForm { Select, Change };

// Save, enter settings mode, cancel and wizard mode-off: each carries the mode byte it sends.
// Enter is one direction, the other three the other.
enum class ModeRequest { Save, EnterSettings, Cancel, WizardModeOff };

// A mode request as the poll thread took it.
struct TakenModeRequest {
    bool taken = false;
    int value = 0;
    unsigned oppositePostings = 0; // postings of the other direction when it was taken
};

// A sensitivity group's values as a group timer handed them over, read as a whole, with the edit
// count they belong to.
struct TakenSensGroup {
    bool taken = false;
    int values[4] = {};
    unsigned edits = 0;
    unsigned drops = 0; // DropEditRequests calls when it was taken
};

// The enable-mask request as the poll thread took it.
struct TakenEnableMask {
    bool taken = false;
    unsigned drops = 0; // DropEditRequests calls when it was taken
};

// The factory defaults with the edit counts at the click.
struct TakenDefaults {
    bool taken = false;
    unsigned sensEdits[3] = {};
    unsigned enableEdits = 0;
};

// A bus speed change with the speed code it sends.
struct TakenSpeedChange {
    bool taken = false;
    int code = 0;
};

// Every request is a flag and, for most, a value: the value is stored first, then the flag with
// release; the poll thread takes the flag (acquire) before it reads the value, so a request posted
// while its exchange is on the wire is served by the next pass instead of being wiped.
class RequestBoard {
public:
    RequestBoard() = default;
    RequestBoard(const RequestBoard&) = delete;
    RequestBoard& operator=(const RequestBoard&) = delete;

    // ---- Mode requests. A mode request stays pending until the detector answers, so a service
    // whose exchanges failed puts its request back; it must not do so once a request for the
    // other direction was posted after it was taken, or the older request would be sent after
    // the newer one.
    // UI thread: clears the requests of the other direction (the last click wins), stores the
    // value, then sets the flag.
    void Post(ModeRequest request, int value);
    // Poll thread: clears the flag and reads the value that belongs to it.
    TakenModeRequest Take(ModeRequest request);
    // Poll thread, after both exchanges failed: sets the flag again unless a request of the other
    // direction was posted since the take.
    void PutBack(ModeRequest request, const TakenModeRequest& taken);
    bool Pending(ModeRequest request) const;
    // The mode byte last posted for the request (cancel and wizard mode-off share one).
    int PostedValue(ModeRequest request) const;
    // Whether the enter was the last mode request posted: it is then pending, on the wire, or
    // answered, so the detector may be in settings mode whatever the record says yet.
    bool EnterPostedLast() const;

    // ---- Sensitivity groups 0..2 (zones 1-4, 5-8, 9-12).
    // UI thread (group timer): stores the four values, then sets the group's flag.
    void PostSensGroup(int g, const int values[4], unsigned edits);
    // Poll thread: clears the group's flag and reads the four values that belong to it. Nothing
    // is taken while factory defaults wait: the defaults go out first.
    TakenSensGroup TakeSensGroup(int g);
    // An edit write the detector did not answer goes back for the next pass, as a mode request
    // does, so that no edit is lost to a noisy line; never once the edits were dropped since.
    void PutBackSensGroup(int g, const TakenSensGroup& taken);
    bool SensGroupPending(int g) const;
    // The value last posted for zone index i (0..11).
    int PostedSensitivity(int i) const;

    // ---- The enable mask: the values are the record's enabled flags.
    void PostEnableMask();
    TakenEnableMask TakeEnableMask();
    void PutBackEnableMask(const TakenEnableMask& taken);
    bool EnableMaskPending() const;

    // UI thread (cancel, close, defaults): drops the group, enable and defaults requests not yet
    // taken, and counts the edits they held as settled.
    void DropEditRequests();

    // ---- Factory defaults. They replace every edit made before they were asked for, and none
    // made after: their echo is applied only to a group (or the enable flags) not edited since.
    // UI thread: notes the edit counts, then sets the flag.
    void PostDefaults();
    // Poll thread: clears the flag and reads the counts that belong to it.
    TakenDefaults TakeDefaults();
    bool DefaultsPending() const;

    // ---- Read-back of the sensitivities and enable flags, asked for by the poll thread itself
    // (a confirmed save, cancel or wizard mode-off, a write that got no answer). `verifies`: only
    // what differs from the record is shown.
    void PostReadBack(bool verifies);
    // Clears the flag; true when it was set.
    bool TakeReadBack();
    bool ReadBackPending() const;
    bool ReadBackVerifies() const;

    // ---- The bus speed change, with the speed code to broadcast.
    void PostSpeedChange(int code);
    TakenSpeedChange TakeSpeedChange();
    bool SpeedChangePending() const;

    // ---- Address scans of the two forms. Posting sets the form's busy mark with the request.
    void PostScan(ScanForm form);
    bool ScanRequested(ScanForm form) const;
    bool ScanBusy(ScanForm form) const;
    // Clears the request only: the form's scan is over, its end not yet shown.
    void DropScan(ScanForm form);
    // Clears the busy mark once the end is shown.
    void ClearScanBusy(ScanForm form);

    // ---- Edit counts, per sensitivity group and for the enable flags. The UI thread counts up on
    // every edit; a confirmation is applied only while the count is the one its values were taken
    // at. The sent marks are the counts the detector has been sent the values of (or that a cancel
    // dropped): a value read back is applied only when nothing waits.
    void CountSensEdit(int g);
    unsigned SensEdits(int g) const;
    unsigned SensEditsSent(int g) const;
    // Poll thread, after a write got through; never lowers the mark.
    void MarkSensSent(int g, unsigned edits);
    void CountEnableEdit();
    unsigned EnableEdits() const;
    unsigned EnableEditsSent() const;
    void MarkEnableSent(unsigned edits);

private:
    // Tests put requests on the board that no single click can (both directions of the mode
    // requests at once), to show the order a pass serves them in.
    friend struct RequestBoardProbe;

    static constexpr int kModeRequests = 4;
    static bool IsEnter(ModeRequest r) { return r == ModeRequest::EnterSettings; }
    std::atomic<int>& ModeValueOf(ModeRequest r);
    const std::atomic<int>& ModeValueOf(ModeRequest r) const;
    std::atomic<bool>& ModeFlag(ModeRequest r) { return modeFlags[static_cast<int>(r)]; }
    const std::atomic<bool>& ModeFlag(ModeRequest r) const {
        return modeFlags[static_cast<int>(r)];
    }

    // Keeps a request's flag and its values together against the other thread: a value is never
    // read half-written by a post that comes in while the service reads it.
    mutable std::mutex mutex;

    std::array<std::atomic<bool>, kModeRequests> modeFlags{};
    std::atomic<int> saveValue{0};
    std::atomic<int> settingsModeValue{0};
    std::atomic<int> leaveModeValue{0}; // cancel and wizard mode-off share it
    unsigned enterPostings = 0;         // guarded by mutex
    unsigned leavePostings = 0;
    bool enterPostedLast = false;

    std::array<std::atomic<bool>, 3> sensGroupFlags{};
    std::array<std::atomic<int>, 12> pendingSens{};
    unsigned pendingEdits[3] = {}; // the edit counts of the groups' pendingSens
    std::atomic<bool> enableFlag{false};
    unsigned editDrops = 0;

    std::atomic<bool> defaultsFlag{false};
    unsigned defaultsSensEdits[3] = {};
    unsigned defaultsEnableEdits = 0;

    std::atomic<bool> readBackFlag{false};
    std::atomic<bool> readBackVerifies{false};

    std::atomic<bool> speedChangeFlag{false};
    std::atomic<int> speedCode{0};

    std::array<std::atomic<bool>, 2> scanFlags{};
    std::array<std::atomic<bool>, 2> scanBusy{};

    std::array<std::atomic<unsigned>, 3> sensEdits{};
    std::atomic<unsigned> enableEdits{0};
    std::array<std::atomic<unsigned>, 3> sensEditsSent{};
    std::atomic<unsigned> enableEditsSent{0};
};

} // namespace core
