// The session's records and tables.
#include "core/Session.h"

namespace core {

Session::Session(BusLine& line, SettingsStore& settings, TextTable& texts)
    : line(line), settings(settings), texts(texts) {}

Session::~Session() = default;

KELDSENSOR* Session::ReplaceRecord(uint16_t address) {
    auto fresh = std::make_unique<KELDSENSOR>(address, &line.Port());
    KELDSENSOR* raw = fresh.get();
    {
        std::lock_guard<std::mutex> guard(recordsMutex);
        records.push_back(std::move(fresh));
    }
    record.store(raw);
    return raw;
}

void Session::ClearAddressTables() {
    for (auto& v : selectAddrState)
        v.store(0);
    for (auto& v : changeAddrState)
        v.store(0);
}

} // namespace core
