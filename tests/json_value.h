// A small JSON reader for the tests: parses a whole document into a tree that
// keeps each object's keys in their written order, so that the tests can
// check a program's JSON output field by field and its layout of keys.
#ifndef VANTREX_TESTS_JSON_VALUE_H
#define VANTREX_TESTS_JSON_VALUE_H

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Holds one parsed value. Only the fields that match kind are filled and the rest keep their
// defaults. Object members sit in a vector of pairs, so the written order survives, a duplicate
// key is kept twice, and lookup is a linear scan.
struct JsonValue {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
    Kind kind = Kind::kNull;
    bool boolean = false;
    // A signed 64-bit integer, because the parser accepts only integers and rejects fractions and
    // exponents.
    std::int64_t number = 0;
    std::string text;
    std::vector<JsonValue> items;                            // an array's values
    std::vector<std::pair<std::string, JsonValue>> members;  // an object's, in order

    bool isNull() const { return kind == Kind::kNull; }

    // The member called key; throws if this is no object or lacks it.
    const JsonValue& operator[](const std::string& key) const {
        if (kind != Kind::kObject) {
            throw std::runtime_error("not an object, looking for " + key);
        }
        // With duplicate keys the scan returns the first one written, since it stops at the first
        // match.
        for (const auto& [name, value] : members) {
            if (name == key) {
                return value;
            }
        }
        throw std::runtime_error("no member " + key);
    }

    // Uses at(), so an index out of range throws std::out_of_range. An object's items is empty, so
    // every index throws on it.
    const JsonValue& operator[](std::size_t index) const { return items.at(index); }
    // Any kind other than an array reports members.size(), so null, bool, number and string all
    // give 0.
    std::size_t size() const { return kind == Kind::kArray ? items.size() : members.size(); }

    // Returns names in written order, with duplicates repeated, which lets a test compare the
    // exact key layout of an object.
    std::vector<std::string> keys() const {
        std::vector<std::string> names;
        for (const auto& member : members) {
            names.push_back(member.first);
        }
        return names;
    }
};

// Parses text as one JSON document (whitespace around it allowed). Numbers
// must be integers, which is all the programs write. Throws
// std::runtime_error, saying where, on anything else.
class JsonParser {
public:
    // Reads one value, then allows only whitespace after it. For "1 2" the value 1 ends at byte 1,
    // skipSpace moves to byte 2, and parse fails with "text after the document at byte 2".
    static JsonValue parse(const std::string& text) {
        JsonParser parser(text);
        JsonValue value = parser.value();
        parser.skipSpace();
        if (parser.at_ != text.size()) {
            parser.fail("text after the document");
        }
        return value;
    }

private:
    // Only parse constructs a parser. It stores a reference to text, and parse keeps that string
    // alive for as long as the parser exists.
    explicit JsonParser(const std::string& text) : text_(text) {}

    // Reports at_, the byte position where the problem was found, not where the enclosing value
    // began.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at byte " + std::to_string(at_));
    }

    // Skips only the four JSON whitespace characters, so any other byte stops the skip and is
    // judged by the caller.
    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    // Skips whitespace before looking, so callers of take and expect need not skip first. On a
    // mismatch at_ stays on the offending byte.
    bool take(char c) {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (!take(c)) {
            fail(std::string("expected '") + c + "'");
        }
    }

    // Does not skip whitespace, because value() has already done that. compare clips its count at
    // the end of the text, so a word cut short by the end simply does not match.
    bool takeWord(const char* word) {
        const std::string w(word);
        if (text_.compare(at_, w.size(), w) == 0) {
            at_ += w.size();
            return true;
        }
        return false;
    }

    // Chooses the kind from the first non-space byte. Containers recurse back into value() for
    // each element.
    JsonValue value() {
        skipSpace();
        JsonValue v;
        if (at_ >= text_.size()) {
            fail("document ends early");
        }
        const char c = text_[at_];
        if (c == '{') {
            v.kind = JsonValue::Kind::kObject;
            ++at_;
            // An immediate '}' gives an empty object. A trailing comma, as in {"a":1,}, reaches
            // string() on the '}' and fails with "expected a string".
            if (!take('}')) {
                do {
                    // string() does not skip whitespace itself, so the space before each key is
                    // skipped here.
                    skipSpace();
                    std::string key = string();
                    expect(':');
                    v.members.emplace_back(std::move(key), value());
                } while (take(','));
                expect('}');
            }
        } else if (c == '[') {
            v.kind = JsonValue::Kind::kArray;
            ++at_;
            if (!take(']')) {
                do {
                    // A trailing comma, as in [1,], makes value() meet ']' and fail with
                    // "unexpected character".
                    v.items.push_back(value());
                } while (take(','));
                expect(']');
            }
        } else if (c == '"') {
            v.kind = JsonValue::Kind::kString;
            v.text = string();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = JsonValue::Kind::kNumber;
            v.number = integer();
        } else if (takeWord("null")) {
            v.kind = JsonValue::Kind::kNull;
        } else if (takeWord("true")) {
            v.kind = JsonValue::Kind::kBool;
            v.boolean = true;
        } else if (takeWord("false")) {
            // The boolean field keeps its default false.
            v.kind = JsonValue::Kind::kBool;
        } else {
            fail("unexpected character");
        }
        return v;
    }

    // Called with at_ on '-' or a digit. For "-12", negative is set, the digits give 12, and the
    // result is -12. "-0" gives 0.
    std::int64_t integer() {
        const bool negative = text_[at_] == '-';
        if (negative) {
            ++at_;
        }
        const std::size_t start = at_;
        std::int64_t n = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            n = n * 10 + (text_[at_++] - '0');
        }
        // No digits after a '-' counts as malformed, as does a leading zero followed by more
        // digits. "0" passes and "01" fails.
        if (at_ == start || (text_[start] == '0' && at_ - start > 1)) {
            fail("malformed number");
        }
        // A '.', 'e' or 'E' straight after the digits means a non-integer number, which is
        // rejected rather than truncated.
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) {
            fail("not an integer");
        }
        return negative ? -n : n;
    }

    // Reads a string, escapes decoded to UTF-8 (\u escapes of the Basic
    // Multilingual Plane only, which is all the programs write).
    std::string string() {
        if (at_ >= text_.size() || text_[at_] != '"') {
            fail("expected a string");
        }
        ++at_;
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) {
                fail("string not closed");
            }
            const unsigned char c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') {
                return out;
            }
            // Raw bytes below 0x20 must be escaped. Bytes of 0x80 and above are copied unchanged,
            // so UTF-8 passes through as written.
            if (c < 0x20) {
                fail("control character in a string");
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= text_.size()) {
                fail("escape not finished");
            }
            const char e = text_[at_++];
            const std::map<char, char> simple = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},
                                                 {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                                 {'r', '\r'}, {'t', '\t'}};
            if (simple.count(e) != 0) {
                out += simple.at(e);
            } else if (e == 'u') {
                if (at_ + 4 > text_.size()) {
                    fail("\\u escape cut short");
                }
                const unsigned code =
                    static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16));
                at_ += 4;
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
            } else {
                fail("unknown escape");
            }
        }
    }

    const std::string& text_;
    // The read position. It only moves forward and is the offset that fail() reports.
    std::size_t at_ = 0;
};

// True if text is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
inline bool isValidUtf8(const std::string& text) {
    // Lead bytes 0xC0 and 0xC1 and everything from 0xF5 up fall into the final else. Their
    // sequences could only be overlong or above U+10FFFF.
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so it must be below the size. For example,
        // 0xE2 at i = 0 in a 2-byte string fails because 2 >= 2.
        if (i + static_cast<std::size_t>(extra) >= text.size()) {
            return false;  // cut short
        }
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d =
                static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (d & 0x3F);
        }
        // This is the least code point each length may encode. E0 80 80 decodes to 0, below 0x800,
        // and is rejected as overlong. ED A0 80 decodes to 0xD800, a surrogate. F4 90 80 80
        // decodes to 0x110000, which is too large.
        const std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

#endif
