// The detector record and everything the UI thread and the poll thread share.
#pragma once

#include "link/Dev.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

struct ZoneRecord {
    std::atomic<uint8_t> level{0};     // live level 0..127; 255 after a search until the first read
    std::atomic<uint8_t> alarm{0};     // 0/1
    std::atomic<uint8_t> enabled{0};   // 0/1
    std::atomic<uint8_t> threshold{0}; // as last answered by the detector
    std::atomic<uint8_t> sensitivity{0}; // 0..127
};

class KELDSENSOR : public KELDMBDevice {
public:
    KELDSENSOR(uint16_t address, KELDComPort* port) : KELDMBDevice(address, port) {}

    std::atomic<uint8_t> deviceType{0};
    std::atomic<uint8_t> state{0}; // 0 normal, 1 alarm, 2 third state
    std::array<ZoneRecord, 12> zones;
    std::atomic<uint8_t> modeBit7{0};
    std::atomic<uint8_t> modeBit6{0};
    std::atomic<uint8_t> settingsMode{0};
    std::atomic<uint8_t> offlineLevel{0};
};

// Long-lived objects.
extern KELDComPort* comPort;
// The current detector record; readers load it again at every use.
extern std::atomic<KELDSENSOR*> sensor;
// Puts a new record in place of the current one. Replaced records stay alive until the
// program ends, because the poll thread may still be in the middle of an exchange with one.
KELDSENSOR* ReplaceSensor(uint16_t address, KELDComPort* port);

// Per-address tables, index = bus address.
extern std::array<std::atomic<int>, 32> selectAddrState; // 0 unknown, 1 current, 2 usable detector
extern std::array<std::atomic<int>, 32> changeAddrState; // 0 free, 1 taken, 2 this detector

// Requests from the UI thread to the poll thread: the value is stored first, then the flag
// with release; the poll thread reads the flag with acquire, then the value.
extern std::atomic<bool> saveRequest;
extern std::atomic<int> saveValue;
extern std::atomic<bool> settingsModeRequest;
extern std::atomic<int> settingsModeValue;
extern std::atomic<bool> cancelRequest;
extern std::atomic<bool> wizardModeOffRequest;
extern std::atomic<int> leaveModeValue;
extern std::atomic<bool> defaultsRequest;
extern std::array<std::atomic<bool>, 3> sensGroupRequest;
extern std::array<std::atomic<int>, 12> pendingSens;
extern std::atomic<bool> zoneEnableRequest;
extern std::atomic<bool> speedChangeRequest;
extern std::atomic<int> speedChangeCode; // the bus speed code to switch to
// The reopen after a speed change failed; the poll passes try again until it succeeds.
extern std::atomic<bool> speedReopenPending;
extern std::atomic<bool> selectScanRequest;
extern std::atomic<bool> selectScanBusy;
extern std::atomic<bool> changeScanRequest;
extern std::atomic<bool> changeScanBusy;

// The four mode requests. A mode request stays pending until the detector answers, so a service
// whose exchanges failed puts its request back; it must not do so once a request for the other
// direction (enter settings mode against save, cancel or wizard mode-off) was posted after it was
// taken, or the older request would be sent after the newer one. Posting and taking go through
// these calls, which keep the flag, its value and the posting count together.
struct TakenModeRequest {
    bool taken = false;
    int value = 0;
    unsigned oppositePostings = 0; // postings of the other direction when it was taken
};
// The mode byte's bits 7 and 6 as the detector reported them; every mode request echoes them.
int EchoedModeBits(const KELDSENSOR& s);
// UI thread: clears the requests of the other direction, stores the request's value, then sets
// its flag.
void PostModeRequest(std::atomic<bool>& flag, int value);
// Poll thread: clears the flag and reads the value that belongs to it.
TakenModeRequest TakeModeRequest(std::atomic<bool>& flag);
// Poll thread, after both exchanges failed: sets the flag again unless a request of the other
// direction was posted since the take.
void PutBackModeRequest(std::atomic<bool>& flag, const TakenModeRequest& taken);

// Edits of the user, counted per sensitivity group and for the enable flags. The UI thread counts
// up on every edit; a confirmation from the detector is applied to the record and the screen (on
// the UI thread) only while the count is still the one its values were taken at, so an echo of
// older values never overwrites a newer edit.
extern std::array<std::atomic<unsigned>, 3> sensEdits;
extern std::atomic<unsigned> enableEdits;
// The edit counts the detector has been sent the values of, or that a cancel dropped: below the
// edit count while an edit waits for its timer, its request or an answer. A value read back from
// the detector does not hold such an edit, so it is applied only when nothing waits.
extern std::array<std::atomic<unsigned>, 3> sensEditsSent;
extern std::atomic<unsigned> enableEditsSent;
// Poll thread, after a write got through: the values of edit count `edits` reached the detector.
// Never lowers the mark, which a cancel may have raised while the write was on the wire.
void MarkSensSent(int g, unsigned edits);
void MarkEnableSent(unsigned edits);

// A sensitivity group's values as a group timer handed them over, read as a whole, with the edit
// count they belong to.
struct TakenSensGroup {
    bool taken = false;
    int values[4] = {};
    unsigned edits = 0;
    unsigned drops = 0; // DropEditRequests calls when it was taken
};
// UI thread (group timer): copies the four values to pendingSens, then sets the group's flag.
void PostSensGroup(int g, const int values[4], unsigned edits);
// Poll thread: clears the group's flag and reads the four values that belong to it. Nothing is
// taken while a defaults request waits: the defaults go out first.
TakenSensGroup TakeSensGroup(int g);
// An edit write the detector did not answer goes back for the next pass, as a mode request does,
// so that no edit is lost to a noisy line; never once the edits were dropped (a cancel) since.
void PutBackSensGroup(int g, const TakenSensGroup& taken);
// The enable-mask request, taken and put back the same way.
unsigned TakeEnableRequest(bool& taken);
void PutBackEnableRequest(unsigned drops);
// UI thread (cancel, close, defaults): drops the group, enable and defaults requests not yet
// taken.
void DropEditRequests();

// The factory defaults replace every edit made before they were asked for, and none made after:
// the defaults' echo is applied only to a group (or the enable flags) the user has not edited
// since the click, while a newer edit goes out after the defaults by its own request.
struct TakenDefaults {
    bool taken = false;
    unsigned sensEdits[3] = {}; // the edit counts at the click
    unsigned enableEdits = 0;
};
// UI thread: notes the edit counts, then sets defaultsRequest.
void PostDefaults();
// Poll thread: clears defaultsRequest and reads the counts that belong to it.
TakenDefaults TakeDefaults();

// Set by the pass in which the detector confirmed a save, cancel or wizard mode-off: the next pass
// reads the sensitivities and enable flags back, so the screen shows what the detector holds
// (after a save it marks what differs from what was saved). Poll thread.
extern std::atomic<bool> readBackRequest;
extern std::atomic<bool> readBackVerifies;

// Address scan.
extern std::atomic<int> scanAddress;
extern std::atomic<int> scanDeviceType;

// Live display.
extern std::atomic<int> errorCount;
extern std::atomic<bool> errorFrameShown;
extern const char* const alarmSoundPath; // "Sound/Alarm.wav"

// Resets every shared item to its start value (tests run several scenarios in one process).
void ResetSharedState();
