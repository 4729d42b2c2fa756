// The companion's JSON text: a writer over nlohmann's values, and nlohmann's parser held to the
// companion's reading rules, with a reason and offset for every refusal.
#include "cli/Json.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <vector>

namespace cli {

namespace {

// nlohmann's own dump escapes \b and \f by their letters and throws on bytes that are not UTF-8;
// the companion's files and lines have always had \u0008 and the bytes as they came.
void Quote(std::string& out, const std::string& text) {
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void Write(std::string& out, const Json& value, bool pretty, int depth) {
    const auto newline = [&](int level) {
        if (!pretty) return;
        out += '\n';
        out.append(2 * level, ' ');
    };
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        out += std::to_string(value.get<Json::number_integer_t>());
        return;
    case Json::value_t::number_unsigned:
        out += std::to_string(value.get<Json::number_unsigned_t>());
        return;
    case Json::value_t::string:
        Quote(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::array: {
        // Arrays of plain values stay on one line: twelve sensitivities read best that way.
        const bool flat = std::none_of(value.begin(), value.end(),
                                       [](const Json& e) { return e.is_structured(); });
        out += '[';
        for (auto e = value.begin(); e != value.end(); ++e) {
            if (e != value.begin()) out += flat && pretty ? ", " : ",";
            if (!flat) newline(depth + 1);
            Write(out, *e, pretty, depth + 1);
        }
        if (!flat && !value.empty()) newline(depth);
        out += ']';
        return;
    }
    case Json::value_t::object: {
        out += '{';
        for (auto m = value.begin(); m != value.end(); ++m) {
            if (m != value.begin()) out += ',';
            newline(depth + 1);
            Quote(out, m.key());
            out += pretty ? ": " : ":";
            Write(out, m.value(), pretty, depth + 1);
        }
        if (!value.empty()) newline(depth);
        out += '}';
        return;
    }
    case Json::value_t::number_float: // nothing the companion writes has a fraction
    case Json::value_t::binary:
    case Json::value_t::discarded:
        out += value.dump();
        return;
    }
}

constexpr size_t kMaxDepth = 32;
constexpr int kMaxDigits = 15;

struct Failure {
    std::string reason;
    size_t offset = 0;
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The number at `at` as the companion reads numbers: whole, no leading zero, at most 15 digits.
std::optional<Failure> NumberFault(const std::string& text, size_t at) {
    if (at < text.size() && text[at] == '-') ++at;
    if (at >= text.size() || !IsDigit(text[at])) return Failure{"bad number", at};
    if (text[at] == '0' && at + 1 < text.size() && IsDigit(text[at + 1]))
        return Failure{"leading zero", at};
    for (int digits = 0; at < text.size() && IsDigit(text[at]); ++digits, ++at)
        if (digits == kMaxDigits) return Failure{"number too large", at};
    if (at < text.size() && (text[at] == '.' || text[at] == 'e' || text[at] == 'E'))
        return Failure{"only whole numbers are allowed", at};
    return std::nullopt;
}

// Hands the text to the parser and leaves behind how far it has read, which places the offsets.
class CountingIterator {
public:
    // The standard library's iterator traits name these members; they cannot follow our case.
    // NOLINTBEGIN(readability-identifier-naming): names the iterator traits require
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    // NOLINTEND(readability-identifier-naming)

    CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        *furthest_ = ++at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** furthest_;
};

// Builds the value from the parser's events and checks what nlohmann allows and the companion
// does not. A refusal names what the companion expected where the text went wrong.
class Reader final : public nlohmann::json_sax<Json> {
public:
    explicit Reader(const std::string& text) : text_(text), read_(text.data()) {}

    bool Parse() {
        // nlohmann skips a byte order mark; the companion refuses it as a byte no value begins
        // with.
        if (!text_.empty() && text_[0] == '\xEF') return Fail(Diagnose(0, ""));
        const CountingIterator begin(text_.data(), &read_);
        const CountingIterator end(text_.data() + text_.size(), &read_);
        if (!Json::sax_parse(begin, end, this)) return false;
        // nlohmann takes a NUL byte for the end of the text; the companion reads on.
        const size_t at = SkipSpace(lastEnd_);
        return at >= text_.size() || Fail({"text after the value", at});
    }

    Json root;
    Failure failure;

    bool null() override { return Value(nullptr, Read()); }
    bool boolean(bool value) override { return Value(value, Read()); }
    bool number_integer(number_integer_t value) override { return Number(value); }
    bool number_unsigned(number_unsigned_t value) override { return Number(value); }
    bool number_float(number_float_t value, const string_t& /*text*/) override {
        return Number(value);
    }
    bool string(string_t& value) override { return Value(std::move(value), Read()); }
    bool binary(binary_t& /*value*/) override { return Fail({"bad number", Read()}); }
    bool start_object(std::size_t /*elements*/) override { return Open(Json::object()); }
    bool start_array(std::size_t /*elements*/) override { return Open(Json::array()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& name) override {
        Frame& frame = open_.back();
        if (!frame.names.insert(name).second) frame.twice = true;
        frame.key = name;
        frame.phase = Phase::AfterName;
        lastEnd_ = Read();
        return true;
    }
    bool parse_error(std::size_t position, const std::string& /*lastToken*/,
                     const Json::exception& error) override {
        return Fail(Diagnose(position, error.what()));
    }

private:
    enum class Phase { Opened, AfterName, AfterValue };
    struct Frame {
        Json* container = nullptr;
        Phase phase = Phase::Opened;
        std::string key;
        std::set<std::string> names;
        bool twice = false; // key is a member the object had already
    };

    size_t Read() const { return static_cast<size_t>(read_ - text_.data()); }

    size_t SkipSpace(size_t at) const {
        while (at < text_.size() && IsSpace(text_[at]))
            ++at;
        return at;
    }

    bool At(size_t at, char c) const { return at < text_.size() && text_[at] == c; }

    bool Fail(Failure why) {
        failure = std::move(why);
        return false;
    }

    // Nesting is counted where the value was asked for: after the '[', ',' or ':' before it.
    bool DepthAllowed() {
        if (open_.size() <= kMaxDepth) return true;
        const size_t at = SkipSpace(lastEnd_);
        return Fail({"nested too deeply", At(at, ',') || At(at, ':') ? at + 1 : at});
    }

    Json* Place(Json value) {
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& container = *open_.back().container;
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        Json& member = container[open_.back().key];
        member = std::move(value);
        return &member;
    }

    // A value ends at `end`; a member named twice is refused once its value is read.
    bool Completed(size_t end) {
        lastEnd_ = end;
        if (open_.empty()) {
            rootDone_ = true;
            return true;
        }
        Frame& frame = open_.back();
        frame.phase = Phase::AfterValue;
        return !frame.twice || Fail({"member '" + frame.key + "' twice", end});
    }

    bool Value(Json value, size_t end) {
        if (!DepthAllowed()) return false;
        Place(std::move(value));
        return Completed(end);
    }

    // nlohmann has read one byte past a number unless the number ends the text.
    bool Number(Json value) {
        const size_t read = Read();
        const size_t end = IsDigit(text_[read - 1]) ? read : read - 1;
        size_t start = end;
        while (start > 0 &&
               (IsDigit(text_[start - 1]) || text_[start - 1] == '-' || text_[start - 1] == '+' ||
                text_[start - 1] == '.' || text_[start - 1] == 'e' || text_[start - 1] == 'E'))
            --start;
        if (!DepthAllowed()) return false;
        if (auto fault = NumberFault(text_, start)) return Fail(*fault);
        Place(std::move(value));
        return Completed(end);
    }

    bool Open(Json container) {
        if (!DepthAllowed()) return false;
        Frame frame;
        frame.container = Place(std::move(container));
        open_.push_back(std::move(frame));
        lastEnd_ = Read();
        return true;
    }

    bool Close() {
        open_.pop_back();
        return Completed(Read());
    }

    // What the companion expected after the last event, and what is at that place instead.
    Failure Diagnose(size_t position, const std::string& what) const {
        const size_t at = SkipSpace(lastEnd_);
        enum class Expect { Value, Name } expect = Expect::Value;
        size_t from = at;
        if (open_.empty()) {
            if (rootDone_) return {"text after the value", at};
        } else if (!open_.back().container->is_object()) {
            if (open_.back().phase == Phase::AfterValue) {
                if (!At(at, ',')) return {"expected ',' or ']'", at};
                from = at + 1;
            }
        } else if (open_.back().phase == Phase::AfterName) {
            if (!At(at, ':')) return {"expected ':'", at};
            from = at + 1;
        } else {
            expect = Expect::Name;
            if (open_.back().phase == Phase::AfterValue) {
                if (!At(at, ',')) return {"expected ',' or '}'", at};
                from = at + 1;
            }
        }
        from = SkipSpace(from);
        if (expect == Expect::Name) {
            if (!At(from, '"')) return {"expected a member name", from};
            return StringFault(position, what);
        }
        if (from >= text_.size()) return {"unexpected end", from};
        const char c = text_[from];
        if (c == '"') return StringFault(position, what);
        if (c == 't' || c == 'f' || c == 'n') return {"unexpected text", from};
        return NumberFault(text_, from).value_or(Failure{"bad number", from});
    }

    // A string nlohmann's lexer refused; position is one past the byte it stopped at.
    Failure StringFault(size_t position, const std::string& what) const {
        const size_t size = text_.size();
        const auto says = [&](const char* words) { return what.find(words) != std::string::npos; };
        if (says("must be followed by 4 hex digits")) {
            const size_t digits =
                text_.rfind("\\u", position - 3) + 2; // before the byte it stopped at
            return digits + 4 > size ? Failure{"short \\u escape", digits}
                                     : Failure{"bad \\u escape", position};
        }
        if (says("must be followed by U+DC00..U+DFFF")) {
            // Either a second \u escape that is no low half, or no second escape at all.
            if (position <= size && text_.compare(position - 6, 2, "\\u") == 0)
                return {"bad surrogate pair", position};
            const bool backslash = position >= 2 && text_[position - 2] == '\\';
            return {"lone surrogate", backslash ? position - 2 : position - 1};
        }
        if (says("must follow U+D800..U+DBFF")) return {"lone surrogate", position};
        if (position > size) return {"unterminated string", size};
        if (says("control character")) return {"control character in a string", position};
        if (says("forbidden character after backslash")) return {"bad escape", position};
        if (says("ill-formed UTF-8")) return {"ill-formed UTF-8", position - 1};
        return {"bad string", position};
    }

    const std::string& text_;
    const char* read_;
    size_t lastEnd_ = 0; // just past the last thing an event reported
    bool rootDone_ = false;
    std::vector<Frame> open_; // the containers being filled, innermost last
};

} // namespace

std::string JsonText(const Json& value, bool pretty) {
    std::string out;
    Write(out, value, pretty, 0);
    return out;
}

std::optional<Json> ParseJson(const std::string& text, std::string* error) {
    Reader reader(text);
    if (!reader.Parse()) {
        if (error != nullptr)
            *error = reader.failure.reason + " at offset " + std::to_string(reader.failure.offset);
        return std::nullopt;
    }
    return std::move(reader.root);
}

} // namespace cli
