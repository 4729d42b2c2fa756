// One connection to a detector: its record, its request board, the address tables, the scan
// progress and the link-health counters, on a line it shares with any other session of the bus.
#pragma once

#include "core/BusLine.h"
#include "core/Record.h"
#include "core/RequestBoard.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace search {
class DuplicateCheck;
}

namespace core {

class SettingsStore;
class TextTable;

// Bus addresses 0..31 index the address tables.
constexpr int kBusAddresses = 32;

// Nothing here is process-wide: several sessions may live side by side, on lines of their own or
// on one shared line, each with its own poll thread.
class Session {
public:
    Session(BusLine& line, SettingsStore& settings, TextTable& texts);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    BusLine& Line() { return line; }
    buslink::KELDComPort& Port() { return line.Port(); }
    SettingsStore& Settings() { return settings; }
    TextTable& Texts() { return texts; }
    RequestBoard& Board() { return board; }
    const RequestBoard& Board() const { return board; }

    // The current detector record, null before the first search. The poll thread loads it again
    // at every use, so a record put in place by a new search is used from the next access on.
    KELDSENSOR* Record() const { return record.load(); }
    // Puts a new record on the session's port in place of the current one. Replaced records stay
    // alive as long as the session, because the poll thread may still be in the middle of an
    // exchange with one.
    KELDSENSOR* ReplaceRecord(uint16_t address);

    // Selection form: 0 nothing known, 1 the detector being configured, 2 a usable detector.
    int SelectAddrState(int a) const { return selectAddrState[a].load(); }
    void SetSelectAddrState(int a, int v) { selectAddrState[a].store(v); }
    // Logic-number form: 0 free, 1 taken by another device, 2 this detector's own address.
    int ChangeAddrState(int a) const { return changeAddrState[a].load(); }
    void SetChangeAddrState(int a, int v) { changeAddrState[a].store(v); }
    void ClearAddressTables();

    // The address the next scan step probes (the type code it finds goes to the display).
    int ScanAddress() const { return scanAddress.load(); }
    void SetScanAddress(int a) { scanAddress.store(a); }
    // The duplicate check of the selection form's scan under way, null between scans. It outlives
    // the poll thread's passes (one address each) and a restart of the thread; only the poll
    // thread touches it, or the UI thread while that thread is held. Made by the pass, which knows
    // its type: a shared pointer needs none here.
    std::shared_ptr<search::DuplicateCheck>& SelectScanCheck() { return selectScanCheck; }

    // Failed zone-level reads in a row, and whether the error timer runs for them.
    int ErrorCount() const { return errorCount.load(); }
    void SetErrorCount(int n) { errorCount.store(n); }
    bool ErrorFrameShown() const { return errorFrameShown.load(); }
    void SetErrorFrameShown(bool shown) { errorFrameShown.store(shown); }

private:
    BusLine& line;
    SettingsStore& settings;
    TextTable& texts;
    RequestBoard board;

    std::atomic<KELDSENSOR*> record{nullptr};
    std::mutex recordsMutex;
    std::vector<std::unique_ptr<KELDSENSOR>> records; // every record the session has had

    std::array<std::atomic<int>, kBusAddresses> selectAddrState{};
    std::array<std::atomic<int>, kBusAddresses> changeAddrState{};
    std::atomic<int> scanAddress{0};
    std::shared_ptr<search::DuplicateCheck> selectScanCheck;
    std::atomic<int> errorCount{0};
    std::atomic<bool> errorFrameShown{false};
};

} // namespace core
