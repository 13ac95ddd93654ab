// The D88 floppy-image layout as this reader uses it: field offsets and
// limits, plus byte-by-byte little-endian decoding so the host's byte order
// never matters.
#ifndef VANTREX_IMAGE_D88_LAYOUT_H
#define VANTREX_IMAGE_D88_LAYOUT_H

#include <cstdint>

namespace vantrex::d88 {

constexpr int kMaxDisks = 64;
constexpr int kMaxTracks = 164;

// Disk header, at the start of every disk of the image.
constexpr int kDiskHeaderSize = 0x2B0;
constexpr int kNameOffset = 0x00;
constexpr int kNameLength = 16;
constexpr int kWriteProtectOffset = 0x1A;
constexpr int kMediaTypeOffset = 0x1B;
constexpr int kDiskSizeOffset = 0x1C;
constexpr int kDiskSizeLength = 4;
constexpr int kTrackTableOffset = 0x20;
constexpr int kTrackEntrySize = 4;

// Sector record header, in front of every sector's data.
constexpr int kRecordHeaderSize = 16;
constexpr int kRecordC = 0;
constexpr int kRecordH = 1;
constexpr int kRecordR = 2;
constexpr int kRecordN = 3;
constexpr int kRecordSectorCount = 4;
constexpr int kRecordDensity = 6;
constexpr int kRecordDeleted = 7;
constexpr int kRecordStatus = 8;
constexpr int kRecordReserved = 9;
constexpr int kRecordReservedLength = 5;
constexpr int kRecordDataSize = 14;

// Each sector ID is C, H, R, N: four bytes in a listing.
constexpr int kSectorIdSize = 4;

// Sector length is 128 << N; N up to 23 keeps it a positive 32-bit value.
constexpr int kBaseSectorLength = 128;
constexpr int kMaxSizeCode = 23;

inline int readU16(const std::uint8_t* p) {
    return static_cast<int>(p[0]) | (static_cast<int>(p[1]) << 8);
}

// Four-byte fields are signed: values of 2^31 and above come out negative,
// so callers can tell them apart and refuse them.
inline std::int32_t readS32(const std::uint8_t* p) {
    const std::uint32_t u =
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    if (u <= 0x7FFFFFFFu) {
        return static_cast<std::int32_t>(u);
    }
    // Two's-complement reading, spelled out so no out-of-range conversion occurs.
    return -static_cast<std::int32_t>(~u) - 1;
}

}  // namespace vantrex::d88

#endif
