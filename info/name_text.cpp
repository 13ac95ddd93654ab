#include "name_text.h"

#include <vantrex/files.h>

#include <cstdint>

namespace vantrex::info {

namespace {

constexpr int kFirstPrintable = 0x20;
constexpr int kLastPrintable = 0x7E;
constexpr int kBackslash = 0x5C;
constexpr int kDoubleQuote = 0x22;

constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";
constexpr char kHexDigitsLower[] = "0123456789abcdef";

// UTF-8: one byte below 0x80, two below 0x800, three for the rest of the
// Basic Multilingual Plane, each further byte carrying six bits.
constexpr std::uint32_t kOneByteLimit = 0x80;
constexpr std::uint32_t kTwoByteLimit = 0x800;
constexpr std::uint32_t kTwoByteLead = 0xC0;
constexpr std::uint32_t kThreeByteLead = 0xE0;
constexpr std::uint32_t kContinuation = 0x80;
constexpr std::uint32_t kSixBits = 0x3F;

// Code points of Shift_JIS are all in the Basic Multilingual Plane and none
// a surrogate.
void appendUtf8(std::string& text, std::uint32_t code) {
    if (code < kOneByteLimit) {
        text += static_cast<char>(code);
    } else if (code < kTwoByteLimit) {
        text += static_cast<char>(kTwoByteLead | (code >> 6));
        text += static_cast<char>(kContinuation | (code & kSixBits));
    } else {
        text += static_cast<char>(kThreeByteLead | (code >> 12));
        text += static_cast<char>(kContinuation | ((code >> 6) & kSixBits));
        text += static_cast<char>(kContinuation | (code & kSixBits));
    }
}

void appendEscape(std::string& text, int byte) {
    text += "\\x";
    text += kHexDigitsUpper[byte >> 4];
    text += kHexDigitsUpper[byte & 0x0F];
}

// The decoded name; with `quoted`, a double quote is escaped like the
// backslash.
std::string decodedName(std::string_view bytes, bool quoted) {
    std::string text;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const int byte = static_cast<std::uint8_t>(bytes[i]);
        if (byte == kBackslash || (quoted && byte == kDoubleQuote)) {
            text += '\\';
            text += static_cast<char>(byte);
        } else if (byte >= kFirstPrintable && byte <= kLastPrintable) {
            text += static_cast<char>(byte);
        } else {
            // Half-width katakana and double-byte characters, as the file
            // systems decode Shift_JIS names.
            const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
            int length = 1;
            const char32_t code =
                files::decodeCharacter(files::Charset::kShiftJis, raw, bytes.size(), i, length);
            if (code != 0) {
                appendUtf8(text, static_cast<std::uint32_t>(code));
                i += static_cast<std::size_t>(length - 1);
            } else {
                // A lead byte without a fitting trail shows alone; the next
                // byte is decoded on its own.
                appendEscape(text, byte);
            }
        }
        ++i;
    }
    return text;
}

}  // namespace

std::string nameText(std::string_view bytes) { return decodedName(bytes, false); }

std::string quotedNameText(std::string_view bytes) { return '"' + decodedName(bytes, true) + '"'; }

std::string hexBytes(std::string_view bytes) {
    std::string hex;
    for (const char c : bytes) {
        const int byte = static_cast<std::uint8_t>(c);
        hex += kHexDigitsLower[byte >> 4];
        hex += kHexDigitsLower[byte & 0x0F];
    }
    return hex;
}

}  // namespace vantrex::info
