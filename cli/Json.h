// A small JSON value with a writer and a reader: the companion's --json output and backup files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// Null, boolean, whole number, string, array or object. Numbers are whole: nothing the companion
// writes or reads has a fraction. Objects keep the order their members were added in.
class Json {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool value) : kind_(Kind::Bool), bool_(value) {}
    Json(int value) : kind_(Kind::Number), number_(value) {}
    Json(long value) : kind_(Kind::Number), number_(value) {}
    Json(long long value) : kind_(Kind::Number), number_(value) {}
    Json(const char* value) : kind_(Kind::String), string_(value) {}
    Json(std::string value) : kind_(Kind::String), string_(std::move(value)) {}

    static Json Array() {
        Json j;
        j.kind_ = Kind::Array;
        return j;
    }
    static Json Object() {
        Json j;
        j.kind_ = Kind::Object;
        return j;
    }

    Kind kind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }

    // Building: Set on an object (replaces a member of the same name), Push on an array.
    Json& Set(const std::string& name, Json value);
    Json& Push(Json value);

    // Reading: null when the member, the element or the kind is not there.
    const Json* Find(const std::string& name) const;
    std::optional<long long> Number() const;
    std::optional<bool> Bool() const;
    const std::string* String() const;
    const std::vector<Json>& Elements() const { return elements_; }
    const std::vector<std::pair<std::string, Json>>& Members() const { return members_; }

    // Compact text on one line, or indented by two spaces a level.
    std::string Dump(bool pretty = false) const;

    // The whole text must be one value (white space around it allowed). Nesting is bounded.
    static std::optional<Json> Parse(const std::string& text, std::string* error = nullptr);

private:
    void DumpTo(std::string& out, bool pretty, int depth) const;

    Kind kind_ = Kind::Null;
    bool bool_ = false;
    long long number_ = 0;
    std::string string_;
    std::vector<Json> elements_;
    std::vector<std::pair<std::string, Json>> members_;
};

// The text as a JSON string literal, quotes included.
std::string JsonQuote(const std::string& text);

} // namespace cli
