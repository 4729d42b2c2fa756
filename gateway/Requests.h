// Write requests that arrive on a detector's set topics: parsed and range-checked before anything
// reaches the bus, then posted on the detector's request board as the window would post them.
#pragma once

#include "gateway/Payloads.h"

#include <optional>
#include <string>
#include <variant>

namespace core {
class RequestBoard;
class KELDSENSOR;
} // namespace core

namespace gateway {

// .../set/sensitivity {"zone": 1..12, "value": 0..127}
struct SetSensitivity {
    int zone = 0;
    int value = 0;
};
// .../set/enabled {"zone": 1..12, "enabled": true|false}
struct SetEnabled {
    int zone = 0;
    bool enabled = false;
};
// .../set/save: store what the detector holds now and leave settings mode, verified by a read-back.
struct Save {};
// .../set/cancel: leave settings mode without storing.
struct Cancel {};

using SetRequest = std::variant<SetSensitivity, SetEnabled, Save, Cancel>;

// The largest payload a set topic takes; anything longer is refused unread.
constexpr size_t kMaxRequestBytes = 1024;

struct ParsedRequest {
    std::optional<SetRequest> request;
    std::string name;  // "sensitivity", "enabled", "save", "cancel", or the leaf as received
    std::string error; // why it was refused, when request is empty
};

// `leaf` is what follows ".../set/".
ParsedRequest ParseSetRequest(const std::string& leaf, const std::string& payload);

// Posts the request on the board of the detector whose record this is, entering settings mode
// first where an edit needs it; the poll of that detector serves it.
void PostRequest(const SetRequest& request, core::KELDSENSOR& record, core::RequestBoard& board);

// The values a request carries, for its result.
Json RequestValues(const SetRequest& request);

} // namespace gateway
