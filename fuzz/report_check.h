// Checks a report as it streams past, piece by piece, without keeping it:
// that it is valid UTF-8 and, for JSON, that strings close and brackets
// balance outside them. A report can run to tens of megabytes on a hostile
// image, so nothing but a little state is held.
#ifndef VANTREX_FUZZ_REPORT_CHECK_H
#define VANTREX_FUZZ_REPORT_CHECK_H

#include <cstddef>
#include <cstdint>

namespace vantrex::fuzz {

class ReportCheck {
public:
    void feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            take(static_cast<std::uint8_t>(data[i]));
        }
    }

    // True when everything fed so far is whole, valid UTF-8.
    bool utf8Valid() const { return utf8Ok_ && pending_ == 0; }

    // True when everything fed so far is balanced JSON text: every string
    // closed, brackets matched, nothing after the outer value was closed
    // except a newline, and no control character inside a string.
    bool jsonBalanced() const { return jsonOk_ && depth_ == 0 && !inString_ && closedOnce_; }

    std::size_t bytes() const { return bytes_; }

private:
    void take(std::uint8_t byte) {
        ++bytes_;
        utf8(byte);
        json(byte);
    }

    // UTF-8: lead bytes C2..F4, continuation bytes 80..BF, and the second
    // byte limited where a lead could start an overlong form, a surrogate or
    // a code point beyond U+10FFFF.
    void utf8(std::uint8_t byte) {
        if (pending_ > 0) {
            if (byte < low_ || byte > high_) {
                utf8Ok_ = false;
            }
            low_ = 0x80;
            high_ = 0xBF;
            --pending_;
            return;
        }
        low_ = 0x80;
        high_ = 0xBF;
        if (byte < 0x80) {
            return;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            pending_ = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            pending_ = 2;
            if (byte == 0xE0) {
                low_ = 0xA0;
            } else if (byte == 0xED) {
                high_ = 0x9F;
            }
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            pending_ = 3;
            if (byte == 0xF0) {
                low_ = 0x90;
            } else if (byte == 0xF4) {
                high_ = 0x8F;
            }
        } else {
            utf8Ok_ = false;
        }
    }

    void json(std::uint8_t byte) {
        if (inString_) {
            if (escaped_) {
                escaped_ = false;
            } else if (byte == '\\') {
                escaped_ = true;
            } else if (byte == '"') {
                inString_ = false;
            } else if (byte < 0x20) {
                jsonOk_ = false;
            }
            return;
        }
        if (closedOnce_ && byte != '\n') {
            jsonOk_ = false;  // text after the document
        }
        if (byte == '"') {
            inString_ = true;
        } else if (byte == '{' || byte == '[') {
            ++depth_;
        } else if (byte == '}' || byte == ']') {
            if (depth_ == 0) {
                jsonOk_ = false;
            } else if (--depth_ == 0) {
                closedOnce_ = true;
            }
        }
    }

    std::size_t bytes_ = 0;
    int pending_ = 0;
    std::uint8_t low_ = 0x80;
    std::uint8_t high_ = 0xBF;
    bool utf8Ok_ = true;
    bool jsonOk_ = true;
    bool inString_ = false;
    bool escaped_ = false;
    bool closedOnce_ = false;
    std::size_t depth_ = 0;
};

}  // namespace vantrex::fuzz

#endif
