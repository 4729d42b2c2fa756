// The configuration reads of a connect: mode byte, thresholds, enable flags and sensitivities,
// decoded into the detector record.
#pragma once

#include "core/Record.h"

#include <array>
#include <cstdint>
#include <functional>

namespace search {

// Every zone's threshold as the connect writes it.
constexpr uint8_t kConnectThreshold = 90;

// Which reads were answered; a read that was not leaves its fields of the record as they were.
struct ConfigurationReads {
    bool mode = false;
    uint8_t modeByte = 0; // reply byte 4 of the answered mode write
    // Why the mode write was not answered.
    buslink::ExchangeFailure modeFailure = buslink::ExchangeFailure::None;
    std::array<bool, 3> thresholds{};
    bool enable = false;
    std::array<bool, 3> sensitivities{};
};

// The reads in the order the detector expects them: the mode write (the mode bits from reply byte
// 4), the three threshold writes (reply bytes 3..6, 7 bits each), the enable read (zones 1..8
// from reply byte 6, 9..12 from byte 5) and the three sensitivity reads (reply bytes 3..6, 7 bits
// each). A failed read is repeated once after a pause, except the enable read; pause also runs
// between the threshold groups and before each sensitivity group.
ConfigurationReads ReadConfiguration(core::KELDSENSOR& s, const std::function<void()>& pause);

} // namespace search
