#include "name_text.h"

#include <cstdint>

#include "sjis_table.h"

namespace vantrex::info {

namespace {

constexpr int kFirstPrintable = 0x20;
constexpr int kLastPrintable = 0x7E;
constexpr int kBackslash = 0x5C;
constexpr int kDoubleQuote = 0x22;

// Single-byte half-width katakana and their place in Unicode.
constexpr int kFirstKatakana = 0xA1;
constexpr int kLastKatakana = 0xDF;
constexpr std::uint32_t kKatakanaBase = 0xFF61;

constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";
constexpr char kHexDigitsLower[] = "0123456789abcdef";

// The table row of a lead byte, or -1 when the byte leads no pair.
int leadRow(int byte) {
    if (byte >= sjis::kFirstLeadLow && byte <= sjis::kLastLeadLow) {
        return byte - sjis::kFirstLeadLow;
    }
    if (byte >= sjis::kFirstLeadHigh && byte <= sjis::kLastLeadHigh) {
        return (sjis::kLastLeadLow - sjis::kFirstLeadLow + 1) + (byte - sjis::kFirstLeadHigh);
    }
    return -1;
}

// The character of a lead and trail byte, or 0 when the pair is none.
std::uint32_t doubleByte(int lead, int trail) {
    const int row = leadRow(lead);
    if (row < 0 || trail < sjis::kFirstTrail || trail > sjis::kLastTrail) {
        return 0;
    }
    return sjis::kDoubleByte[row][trail - sjis::kFirstTrail];
}

// UTF-8: one byte below 0x80, two below 0x800, three for the rest of the
// Basic Multilingual Plane, each further byte carrying six bits.
constexpr std::uint32_t kOneByteLimit = 0x80;
constexpr std::uint32_t kTwoByteLimit = 0x800;
constexpr std::uint32_t kTwoByteLead = 0xC0;
constexpr std::uint32_t kThreeByteLead = 0xE0;
constexpr std::uint32_t kContinuation = 0x80;
constexpr std::uint32_t kSixBits = 0x3F;

// Code points here come from the table or the katakana block: all in the
// Basic Multilingual Plane and none a surrogate.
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
        } else if (byte >= kFirstKatakana && byte <= kLastKatakana) {
            appendUtf8(text, kKatakanaBase + static_cast<std::uint32_t>(byte - kFirstKatakana));
        } else {
            const int trail = i + 1 < bytes.size() ? static_cast<std::uint8_t>(bytes[i + 1]) : -1;
            const std::uint32_t code = doubleByte(byte, trail);
            if (code != 0) {
                appendUtf8(text, code);
                ++i;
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
