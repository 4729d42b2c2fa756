// JSON writing and a strict recursive-descent reader for the companion's small documents.
#include "cli/Json.h"

#include <cstdio>

namespace cli {

// Keeps a JSON value as a tree of tagged nodes, writes it as text and parses text back into it.
// Set replaces a member of the same name in place, so names stay unique and keep their order. Find
// and the getters answer null or nullopt for a wrong kind, which lets callers look up and check in
// one step. Dump walks the tree through DumpTo; Parse runs a Reader whose methods share one
// position and one error, with Value calling itself for nested values. Numbers are whole in both
// directions.
Json& Json::Set(const std::string& name, Json value) {
    for (auto& member : members_)
        if (member.first == name) {
            member.second = std::move(value);
            return *this;
        }
    members_.emplace_back(name, std::move(value));
    return *this;
}

// The kind is not checked: an element pushed onto something other than an array is kept, but
// DumpTo does not write it.
Json& Json::Push(Json value) {
    elements_.push_back(std::move(value));
    return *this;
}

// The result points into this value, so use it only while the value lives and is not changed.
const Json* Json::Find(const std::string& name) const {
    if (kind_ != Kind::Object) return nullptr;
    for (const auto& member : members_)
        if (member.first == name) return &member.second;
    return nullptr;
}

std::optional<long long> Json::Number() const {
    if (kind_ != Kind::Number) return std::nullopt;
    return number_;
}

std::optional<bool> Json::Bool() const {
    if (kind_ != Kind::Bool) return std::nullopt;
    return bool_;
}

const std::string* Json::String() const {
    return kind_ == Kind::String ? &string_ : nullptr;
}

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: as negative chars, UTF-8 bytes from 0x80 up would pass the c <
    // 0x20 test and be escaped.
    for (unsigned char c : text) {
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
                out += static_cast<char>(c); // UTF-8 passes through as it is
            }
        }
    }
    return out + "\"";
}

std::string Json::Dump(bool pretty) const {
    std::string out;
    DumpTo(out, pretty, 0);
    return out;
}

void Json::DumpTo(std::string& out, bool pretty, int depth) const {
    // Does nothing in compact form, so callers need not test pretty. Each level indents by two
    // spaces.
    const auto newline = [&](int level) {
        if (!pretty) return;
        out += '\n';
        out.append(2 * level, ' ');
    };
    switch (kind_) {
    case Kind::Null:
        out += "null";
        return;
    case Kind::Bool:
        out += bool_ ? "true" : "false";
        return;
    case Kind::Number:
        out += std::to_string(number_);
        return;
    case Kind::String:
        out += JsonQuote(string_);
        return;
    case Kind::Array: {
        // Arrays of plain values stay on one line: twelve sensitivities read best that way.
        bool flat = true;
        for (const Json& e : elements_)
            flat = flat && e.kind_ != Kind::Array && e.kind_ != Kind::Object;
        out += '[';
        for (size_t i = 0; i < elements_.size(); ++i) {
            // Elements of a nested array are separated by line breaks in pretty form, so only a
            // flat one needs the space after the comma.
            if (i > 0) out += flat && pretty ? ", " : ",";
            if (!flat) newline(depth + 1);
            elements_[i].DumpTo(out, pretty, depth + 1);
        }
        if (!flat && !elements_.empty()) newline(depth);
        out += ']';
        return;
    }
    case Kind::Object:
        out += '{';
        for (size_t i = 0; i < members_.size(); ++i) {
            if (i > 0) out += ',';
            newline(depth + 1);
            out += JsonQuote(members_[i].first);
            out += pretty ? ": " : ":";
            members_[i].second.DumpTo(out, pretty, depth + 1);
        }
        // Without members no line break is added, so an empty object is written as {}.
        if (!members_.empty()) newline(depth);
        out += '}';
        return;
    }
}

namespace {

// Bounds the recursion of Value, so that deeply nested input ends in an error and not in an
// exhausted stack. The outermost value has depth 0, so 33 levels pass and the next one fails.
constexpr int kMaxDepth = 32;

// The position only moves forward, and parsing is not resumed after a false return. text is a
// reference, so the string must outlive the reader.
struct Reader {
    const std::string& text;
    size_t at = 0;
    std::string error;

    bool Fail(const std::string& message) {
        // Only the first error is kept, as it is the most exact. In a surrogate pair with a bad
        // digit, Hex4 reports first and the caller's "bad surrogate pair" is ignored.
        if (error.empty()) error = message + " at offset " + std::to_string(at);
        return false;
    }

    void SkipSpace() {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }

    bool Literal(const char* word) {
        const std::string w = word;
        // compare also reports a difference when less text is left than the word needs. What
        // follows the word is not examined here: in "truex" the caller stops at the x.
        if (text.compare(at, w.size(), w) != 0) return Fail("unexpected text");
        at += w.size();
        return true;
    }

    // Splits the code into six-bit pieces behind a lead byte that tells the length. 0x20AC takes
    // the three-byte form: E2, 82, AC.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool Hex4(unsigned& code) {
        // This one check covers the four reads in the loop.
        if (at + 4 > text.size()) return Fail("short \\u escape");
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[at++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= c - '0';
            else if (c >= 'a' && c <= 'f')
                code |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                code |= c - 'A' + 10;
            else
                return Fail("bad \\u escape");
        }
        return true;
    }

    // Expects the position on the opening quote and leaves it just past the closing one. Escapes
    // are decoded into out; bytes from 0x80 up are copied as they are.
    bool String(std::string& out) {
        ++at; // the opening quote
        while (at < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[at++]);
            if (c == '"') return true;
            if (c < 0x20) return Fail("control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            // A backslash as the last character has nothing to escape, so it ends as an
            // unterminated string.
            if (at >= text.size()) break;
            const char e = text[at++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = 0;
                if (!Hex4(code)) return false;
                if (code >= 0xD800 && code < 0xDC00) {
                    unsigned low = 0;
                    // A code from D800 to DBFF is only the first half of a character, so a second
                    // escape must follow at once.
                    if (text.compare(at, 2, "\\u") != 0) return Fail("lone surrogate");
                    at += 2;
                    if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return Fail("bad surrogate pair");
                    // Each half gives ten bits. For D83D and DE00: 0x3D << 10 is 0xF400, plus
                    // 0x200 and 0x10000 makes 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return Fail("lone surrogate");
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                return Fail("bad escape");
            }
        }
        return Fail("unterminated string");
    }

    bool Number(Json& out) {
        const size_t start = at;
        if (text[at] == '-') ++at;
        // Value sends whatever it does not recognise here, so a stray letter is reported as a bad
        // number.
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return Fail("bad number");
        // A single 0 passes, also after a minus; 01 does not.
        if (text[at] == '0' && at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9')
            return Fail("leading zero");
        long long value = 0;
        const bool negative = text[start] == '-';
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Tested before a digit is added, so value has at most 14 digits here and 15
            // afterwards, which cannot overflow a long long. A sixteenth digit is refused.
            if (value > 99999999999999LL) return Fail("number too large");
            value = value * 10 + (text[at++] - '0');
        }
        if (at < text.size() && (text[at] == '.' || text[at] == 'e' || text[at] == 'E'))
            return Fail("only whole numbers are allowed");
        out = Json(negative ? -value : value);
        return true;
    }

    // Skips space before the value and leaves the position right after it; space behind it is for
    // the caller to skip.
    bool Value(Json& out, int depth) {
        if (depth > kMaxDepth) return Fail("nested too deeply");
        SkipSpace();
        if (at >= text.size()) return Fail("unexpected end");
        const char c = text[at];
        if (c == '{') {
            ++at;
            out = Json::Object();
            SkipSpace();
            // The empty object is settled here. From then on a name is required, which also
            // refuses a comma just before the closing brace.
            if (at < text.size() && text[at] == '}') {
                ++at;
                return true;
            }
            for (;;) {
                SkipSpace();
                if (at >= text.size() || text[at] != '"') return Fail("expected a member name");
                std::string name;
                if (!String(name)) return false;
                SkipSpace();
                if (at >= text.size() || text[at] != ':') return Fail("expected ':'");
                ++at;
                Json member;
                if (!Value(member, depth + 1)) return false;
                // Set would quietly replace the earlier value, so a repeated name has to be caught
                // before it.
                if (out.Find(name) != nullptr) return Fail("member '" + name + "' twice");
                out.Set(name, std::move(member));
                SkipSpace();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == '}') {
                    ++at;
                    return true;
                }
                return Fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            ++at;
            out = Json::Array();
            SkipSpace();
            if (at < text.size() && text[at] == ']') {
                ++at;
                return true;
            }
            for (;;) {
                Json element;
                // After a comma another value must follow, so "[1,]" fails here.
                if (!Value(element, depth + 1)) return false;
                out.Push(std::move(element));
                SkipSpace();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == ']') {
                    ++at;
                    return true;
                }
                return Fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            std::string s;
            if (!String(s)) return false;
            out = Json(std::move(s));
            return true;
        }
        // The assignment runs only if the word matched, and the comma operator then makes the
        // whole expression true.
        if (c == 't') return Literal("true") && (out = Json(true), true);
        if (c == 'f') return Literal("false") && (out = Json(false), true);
        if (c == 'n') return Literal("null") && (out = Json(), true);
        return Number(out);
    }
};

} // namespace

std::optional<Json> Json::Parse(const std::string& text, std::string* error) {
    Reader reader{text, 0, {}};
    Json value;
    bool ok = reader.Value(value, 0);
    if (ok) {
        // Only white space may follow the outermost value, so a second value or stray text refuses
        // the whole document.
        reader.SkipSpace();
        if (reader.at != text.size()) ok = reader.Fail("text after the value");
    }
    if (!ok) {
        // The reason is optional: a caller that passes null learns only that parsing failed.
        if (error != nullptr) *error = reader.error;
        return std::nullopt;
    }
    return value;
}

} // namespace cli
