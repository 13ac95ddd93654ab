// The machines' character sets, as tables of the bytes 0x80..0x9F and
// 0xE0..0xFF that differ between them.
#include <vantrex/files.h>

#include "sjis_table.h"

namespace vantrex::files {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// The bytes 0xA1..0xDF map in order onto the half-width block that starts at
// kHalfwidthIdeographicStop, so 0xB1 gives 0xFF61 + (0xB1 - 0xA1) = 0xFF71.
constexpr int kFirstKatakana = 0xA1;
constexpr int kLastKatakana = 0xDF;
constexpr char32_t kHalfwidthIdeographicStop = 0xFF61;  // what 0xA1 stands for

// Block elements and box drawing, the same on the NEC, Fujitsu and Sharp sets.
constexpr char32_t kBlocks[32] = {
    0x2581, 0x2582, 0x2583, 0x2584, 0x2585, 0x2586, 0x2587, 0x2588,  // ▁▂▃▄▅▆▇█
    0x258F, 0x258E, 0x258D, 0x258C, 0x258B, 0x258A, 0x2589, 0x253C,  // ▏▎▍▌▋▊▉┼
    0x2534, 0x252C, 0x2524, 0x251C, 0x2594, 0x2500, 0x2502, 0x2595,  // ┴┬┤├▔─│▕
    0x250C, 0x2510, 0x2514, 0x2518, 0x256D, 0x256E, 0x2570, 0x256F,  // ┌┐└┘╭╮╰╯
};

// 0xE0..0xFF of each set; 0 where a byte has no agreed character.
constexpr char32_t kNecHigh[32] = {
    0x2550, 0x255E, 0x256A, 0x2561, 0x25E2, 0x25E3, 0x25E5, 0x25E4,  // ═╞╪╡◢◣◥◤
    0x2660, 0x2665, 0x2666, 0x2663, 0x2022, 0x25CB, 0x2571, 0x2572,  // ♠♥♦♣•○╱╲
    0x2573, 0x5186, 0x5E74, 0x6708, 0x65E5, 0x6642, 0x5206, 0x79D2,  // ╳円年月日時分秒
    0,      0,      0,      0,      0,      0,      0,      0,
};
constexpr char32_t kFmHigh[32] = {
    0x2550, 0x255E, 0x256A, 0x2561, 0x25E2, 0x25E3, 0x25E5, 0x25E4,  // ═╞╪╡◢◣◥◤
    0x2660, 0x2665, 0x2666, 0x2663, 0x25CF, 0x25CB, 0x2571, 0x2572,  // ♠♥♦♣●○╱╲
    0x2573, 0x5186, 0x5E74, 0x6708, 0x65E5, 0x6642, 0x5206, 0x79D2,  // ╳円年月日時分秒
    0x3012, 0x5E02, 0x533A, 0x753A, 0x6751, 0x4EBA, 0x25A0, 0,       // 〒市区町村人■
};
constexpr char32_t kX1High[32] = {
    0x25CF, 0x25CB, 0x2660, 0x2665, 0x2666, 0x2663, 0x25E2, 0x25E3,  // ●○♠♥♦♣◢◣
    0x2573, 0x2598, 0x2596, 0x259D, 0x2597, 0x259E, 0x259A, 0x25A1,  // ╳▘▖▝▗▞▚□
    0x25A0, 0x571F, 0x91D1, 0x6728, 0x6C34, 0x706B, 0x6708, 0x65E5,  // ■土金木水火月日
    0x6642, 0x5206, 0x79D2, 0x5E74, 0x5186, 0x4EBA, 0x751F, 0x3012,  // 時分秒年円人生〒
};
// The PC-6001 puts hiragana where the others have graphics.
constexpr char32_t kPc6001Low[32] = {
    0x2660, 0x2665, 0x2666, 0x2663, 0x25CB, 0x2022, 0x3092, 0x3041,  // ♠♥♦♣○•をぁ
    0x3043, 0x3045, 0x3047, 0x3049, 0x3083, 0x3085, 0x3087, 0x3063,  // ぃぅぇぉゃゅょっ
    0x30FC, 0x3042, 0x3044, 0x3046, 0x3048, 0x304A, 0x304B, 0x304D,  // ーあいうえおかき
    0x304F, 0x3051, 0x3053, 0x3055, 0x3057, 0x3059, 0x305B, 0x305D,  // くけこさしすせそ
};
constexpr char32_t kPc6001High[32] = {
    0x305F, 0x3061, 0x3064, 0x3066, 0x3068, 0x306A, 0x306B, 0x306C,  // たちつてとなにぬ
    0x306D, 0x306E, 0x306F, 0x3072, 0x3075, 0x3078, 0x307B, 0x307E,  // ねのはひふへほま
    0x307F, 0x3080, 0x3081, 0x3082, 0x3084, 0x3086, 0x3088, 0x3089,  // みむめもやゆよら
    0x308A, 0x308B, 0x308C, 0x308D, 0x308F, 0x3093, 0,      0,       // りるれろわん
};

// Each pointer is to a 32-entry table indexed by the byte less the first byte of its range.
struct Tables {
    const char32_t* low;   // 0x80..0x9F
    const char32_t* high;  // 0xE0..0xFF
};

// The NEC, Fujitsu and X1 sets share kBlocks for 0x80..0x9F and differ only above 0xE0, while the
// PC-6001 has its own low table. Any other charset gets two null pointers; decodeCharacter returns
// before asking for kAscii and kShiftJis.
Tables tablesOf(Charset charset) {
    switch (charset) {
        case Charset::kNec:
            return {kBlocks, kNecHigh};
        case Charset::kFm:
            return {kBlocks, kFmHigh};
        case Charset::kX1:
            return {kBlocks, kX1High};
        case Charset::kPc6001:
            return {kPc6001Low, kPc6001High};
        default:
            return {nullptr, nullptr};
    }
}

// Numbers the lead bytes as one run over both lead ranges. The low range gives rows from 0, and
// the high range carries on right after the low range's last row. A byte in neither range gives
// -1.
int sjisRow(int lead) {
    if (lead >= sjis::kFirstLeadLow && lead <= sjis::kLastLeadLow) {
        return lead - sjis::kFirstLeadLow;
    }
    if (lead >= sjis::kFirstLeadHigh && lead <= sjis::kLastLeadHigh) {
        return (sjis::kLastLeadLow - sjis::kFirstLeadLow + 1) + (lead - sjis::kFirstLeadHigh);
    }
    return -1;
}

// Encodes one code point as UTF-8 in one to four bytes by its size. For example, 0xFF61 is below
// 0x10000 and so takes three bytes: 0xE0|0xF, 0x80|0x3D and 0x80|0x21, that is EF BD A1.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Returns the code point at `at` and sets `length` to the bytes it takes. A result of 0 means no
// character. `length` is 0 only when `at` is past the end or `bytes` is null; it is 2 only for a
// Shift JIS pair that maps.
char32_t decodeCharacter(Charset charset, const std::uint8_t* bytes, std::size_t size,
                         std::size_t at, int& length) {
    // Set first so that every return of 0 below, except past the end, still moves the caller on by
    // one byte.
    length = 1;
    if (bytes == nullptr || at >= size) {
        length = 0;
        return 0;
    }
    const int byte = bytes[at];
    if (byte >= 0x20 && byte < 0x7F) {
        // The machine sets show yen and overline where ASCII has backslash and tilde; plain ASCII
        // and Shift JIS keep the ASCII glyphs.
        if (charset != Charset::kAscii && charset != Charset::kShiftJis) {
            if (byte == 0x5C) {
                return 0x00A5;  // ¥
            }
            if (byte == 0x7E) {
                return 0x203E;  // ‾
            }
        }
        return static_cast<char32_t>(byte);
    }
    // Control bytes and 0x7F decode to nothing in every set, and plain ASCII has nothing above
    // 0x7E.
    if (charset == Charset::kAscii || byte < 0x20 || byte == 0x7F) {
        return 0;
    }
    // Shift JIS reaches this test too, so these bytes stay single half-width katakana there.
    if (byte >= kFirstKatakana && byte <= kLastKatakana) {
        return kHalfwidthIdeographicStop + static_cast<char32_t>(byte - kFirstKatakana);
    }
    if (charset == Charset::kShiftJis) {
        const int row = sjisRow(byte);
        // A lead byte in the buffer's last position has no trail byte, so it decodes to 0 with
        // length 1.
        if (row < 0 || at + 1 >= size) {
            return 0;
        }
        const int trail = bytes[at + 1];
        if (trail < sjis::kFirstTrail || trail > sjis::kLastTrail) {
            return 0;
        }
        const char32_t cp = sjis::kDoubleByte[row][trail - sjis::kFirstTrail];
        // A table entry of 0 leaves length at 1, so the next call starts on the trail byte.
        if (cp != 0) {
            length = 2;
        }
        return cp;
    }
    // Tested before the tables because 0xA0 lies between the low and high ranges.
    if (byte == 0xA0) {
        return 0x00A0;  // a blank on the NEC machines
    }
    const Tables tables = tablesOf(charset);
    // Only 0x80..0x9F and 0xE0..0xFF are left at this point. For example, 0xE3 under kX1 reads
    // kX1High[3]. A zero entry is passed back as 0.
    if (byte >= 0x80 && byte < 0xA0) {
        return tables.low[byte - 0x80];
    }
    return tables.high[byte - 0xE0];
}

std::string toUtf8(Charset charset, const std::uint8_t* bytes, std::size_t size) {
    std::string out;
    std::size_t at = 0;
    while (at < size) {
        int length = 1;
        const char32_t cp = decodeCharacter(charset, bytes, size, at, length);
        // Each undecodable byte becomes one U+FFFD, so the output keeps a mark for every byte that
        // had no character.
        appendUtf8(out, cp == 0 ? kReplacement : cp);
        at += static_cast<std::size_t>(length > 0 ? length : 1);
    }
    return out;
}

}  // namespace vantrex::files
