// Events as JSON and CSV, the same for the companion, the window's export and the gateway.
#pragma once

#include "journal/Event.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace journal {

// {"id", "time" (UTC text), "timeMs", "kind", "port", "logic", "details" (the object), and for an
// alarm "alarm": {"zone", "start", "end" (null while it lasts), "peak", "threshold",
// "sensitivity", "startLevel"}}; with levels given, "levels": [{"time", "timeMs", "levels": [12]}].
nlohmann::ordered_json EventJson(const Event& event,
                                 const std::vector<LevelSample>* levels = nullptr);

// One header line and one line per event, RFC 4180 quoting, times in UTC, no line end.
std::string CsvHeader();
std::string CsvRow(const Event& event);

} // namespace journal
