/*
 * Decodes and encodes UTF-8, and uses the decoder to make disk text printable or valid in JSON.
 * nextCharacter is the one step that checks and decodes. shownText and jsonString loop over it,
 * copy the original bytes of each well-formed character, and escape or replace everything else.
 * appendUtf8 encodes one code point; here it writes U+FFFD.
 */
#include "utf8_text.h"

#include <cstdio>

namespace vantrex::files_tool {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}  // namespace

bool nextCharacter(const std::string& text, std::size_t& at, char32_t& code) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Requires at < text.size(); the caller's loop makes sure of that.
    const unsigned lead = byte(at);
    int length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        code = lead;
        ++at;
        return true;
    }
    // 0xC0 and 0xC1 are left out because they only start overlong two-byte forms; leads from 0xF5
    // up would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        ++at;
        return false;
    }
    // `at` is at most size here, so the subtraction cannot wrap; a sequence cut off at the end
    // fails on its lead byte.
    if (text.size() - at < static_cast<std::size_t>(length)) {
        ++at;
        return false;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned next = byte(at + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            ++at;
            return false;
        }
        // For E2 82 AC: 0x02, then 0x82, then 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // Rejects overlong forms such as E0 80 80, which decodes to 0, below the 0x800 a three-byte
    // form must reach.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++at;
        return false;
    }
    at += static_cast<std::size_t>(length);
    return true;
}

// For example, U+FFFD gives EF BF BD.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string shownText(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        char32_t code = 0;
        const bool valid = nextCharacter(text, at, code);
        // Doubling the backslash keeps it apart from the \xNN escapes written below.
        if (valid && code == '\\') {
            out += "\\\\";
        } else if (valid && code >= 0x20 && !(code >= 0x7F && code <= 0x9F)) {
            out.append(text, start, at - start);
        } else {
            // A failed decode moves past one byte, so a bad byte gives one \xNN; a valid control
            // character gives one escape per byte, e.g. U+0085 gives \xC2\x85.
            for (std::size_t k = start; k < at; ++k) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X",
                              static_cast<unsigned char>(text[k]));
                out += escape;
            }
        }
    }
    return out;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        char32_t code = 0;
        if (!nextCharacter(text, at, code)) {
            // Each bad byte becomes its own U+FFFD, since nextCharacter moves past just one byte.
            appendUtf8(out, kReplacement);
        } else if (code == '"' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
            out += escape;
        } else {
            out.append(text, start, at - start);
        }
    }
    return out + "\"";
}

}  // namespace vantrex::files_tool
