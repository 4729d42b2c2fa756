// The companion's JSON: nlohmann's ordered value, written and read as its files always were.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace cli {

// Objects keep the order their members were added in.
using Json = nlohmann::ordered_json;

// Compact text on one line, or indented by two spaces a level with arrays of plain values kept on
// one line. Strings pass their bytes through as they are; only '"', '\\' and control characters
// are escaped.
std::string JsonText(const Json& value, bool pretty = false);

// The whole text must be one value (white space around it allowed), with whole numbers of at most
// 15 digits, no member twice in an object and at most 32 levels of nesting. Otherwise the reason
// and its byte offset go to *error.
std::optional<Json> ParseJson(const std::string& text, std::string* error = nullptr);

} // namespace cli
