// Set requests: strict parsing (whole JSON objects, known members only, whole numbers in range)
// and the board postings of the window's edit, save and cancel.
#include "gateway/Requests.h"

#include "core/Record.h"
#include "core/RequestBoard.h"

#include <set>

namespace gateway {

namespace {

// Turns the text of a set request into a typed request, and that into postings on a detector's
// board. ParseSetRequest checks size, leaf, JSON form, members and ranges in that order; the first
// failure ends it with an error text and an empty request. PostRequest does no range checks of its
// own, so it must get only requests that passed. RequestValues turns the request back into JSON
// for the answer.
ParsedRequest Refuse(std::string name, std::string error) {
    ParsedRequest p;
    p.name = std::move(name);
    p.error = std::move(error);
    return p;
}

// Only JSON integers count: 5 passes, 5.0 and "5" do not. The key is looked up first because
// reading a missing key of a const object is undefined in this library. The limits keep the cast
// to int from changing the number.
std::optional<int> WholeNumber(const Json& j, const char* key) {
    if (!j.contains(key) || !j[key].is_number_integer()) return std::nullopt;
    const auto v = j[key].get<long long>();
    if (v < -1000000 || v > 1000000) return std::nullopt;
    return static_cast<int>(v);
}

// Members other than these are refused, so a misspelt one does not pass unnoticed.
std::string UnknownMember(const Json& j, const std::set<std::string>& known) {
    for (const auto& [key, value] : j.items())
        if (!known.count(key)) return key;
    return {};
}

ParsedRequest WithZone(const std::string& name, const Json& j, const char* valueKey) {
    if (const std::string extra = UnknownMember(j, {"zone", valueKey}); !extra.empty())
        return Refuse(name, "unknown member '" + extra + "'");
    const std::optional<int> zone = WholeNumber(j, "zone");
    if (!zone || *zone < 1 || *zone > kZones)
        return Refuse(name, "'zone' must be a whole number from 1 to 12");
    ParsedRequest p;
    p.name = name;
    if (name == "sensitivity") {
        const std::optional<int> value = WholeNumber(j, valueKey);
        // {"zone": 3, "value": 200} passes the member and zone checks and is refused here. The
        // limit also makes the later cast to uint8_t exact.
        if (!value || *value < 0 || *value > 127)
            return Refuse(name, "'value' must be a whole number from 0 to 127");
        p.request = SetSensitivity{*zone, *value};
    } else {
        if (!j.contains(valueKey) || !j[valueKey].is_boolean())
            return Refuse(name, "'enabled' must be true or false");
        p.request = SetEnabled{*zone, j[valueKey].get<bool>()};
    }
    return p;
}

} // namespace

ParsedRequest ParseSetRequest(const std::string& leaf, const std::string& payload) {
    if (payload.size() > kMaxRequestBytes)
        return Refuse(leaf,
                      "the request is longer than " + std::to_string(kMaxRequestBytes) + " bytes");
    if (leaf != "sensitivity" && leaf != "enabled" && leaf != "save" && leaf != "cancel")
        return Refuse(leaf, "unknown request; the set topics are sensitivity, enabled, save and "
                            "cancel");
    Json j;
    // A blank payload stands for {}, so save and cancel need no body; the two edits then fail on
    // the missing zone.
    const bool empty = payload.find_first_not_of(" \t\r\n") == std::string::npos;
    if (empty) {
        j = Json::object();
    } else {
        // The false makes a syntax error come back as a discarded value instead of an exception.
        j = Json::parse(payload, nullptr, false);
        if (j.is_discarded() || !j.is_object())
            return Refuse(leaf, "the request must be one JSON object");
    }
    if (leaf == "sensitivity") return WithZone(leaf, j, "value");
    if (leaf == "enabled") return WithZone(leaf, j, "enabled");
    if (const std::string extra = UnknownMember(j, {}); !extra.empty())
        return Refuse(leaf, "unknown member '" + extra + "'");
    ParsedRequest p;
    p.name = leaf;
    if (leaf == "save")
        p.request = Save{};
    else
        p.request = Cancel{};
    return p;
}

namespace {

void EnterSettingsIfNeeded(core::KELDSENSOR& record, core::RequestBoard& board) {
    // Nothing is posted when the record is in settings mode or the request still waits, so a later
    // edit does not ask twice.
    if (record.SettingsMode() || board.Pending(core::ModeRequest::EnterSettings)) return;
    board.Post(core::ModeRequest::EnterSettings,
               core::EchoedModeBits(record) | buslink::kModeSettings);
}

} // namespace

void PostRequest(const SetRequest& request, core::KELDSENSOR& record, core::RequestBoard& board) {
    if (const auto* s = std::get_if<SetSensitivity>(&request)) {
        // Zones count from 1 in requests and from 0 in the record: zone 6 is index 5 in group 1,
        // which holds indexes 4 to 7. All four values of the group are posted, so the new one must
        // be in the record before the loop below reads them.
        const int i = s->zone - 1;
        const int g = i / 4;
        record.Zone(i).SetSensitivity(static_cast<uint8_t>(s->value));
        board.CountSensEdit(g);
        int values[4];
        for (int k = 0; k < 4; ++k)
            values[k] = record.Zone(4 * g + k).Sensitivity();
        EnterSettingsIfNeeded(record, board);
        board.PostSensGroup(g, values, board.SensEdits(g));
    } else if (const auto* e = std::get_if<SetEnabled>(&request)) {
        record.Zone(e->zone - 1).SetEnabled(e->enabled ? 1 : 0);
        board.CountEnableEdit();
        EnterSettingsIfNeeded(record, board);
        board.PostEnableMask();
    } else if (std::holds_alternative<Save>(request)) {
        // The settings flag goes in only while the record shows settings mode, as multiplying by 0
        // leaves it out; the store flag goes in either way.
        board.Post(core::ModeRequest::Save, core::EchoedModeBits(record) |
                                                record.SettingsMode() * buslink::kModeSettings |
                                                buslink::kModeStore);
    } else {
        board.DropEditRequests();
        // The cancel posts the echoed bits with neither the settings nor the store flag added.
        board.Post(core::ModeRequest::Cancel, core::EchoedModeBits(record));
    }
}

Json RequestValues(const SetRequest& request) {
    if (const auto* s = std::get_if<SetSensitivity>(&request))
        return Json{{"zone", s->zone}, {"value", s->value}};
    if (const auto* e = std::get_if<SetEnabled>(&request))
        return Json{{"zone", e->zone}, {"enabled", e->enabled}};
    return Json();
}

} // namespace gateway
