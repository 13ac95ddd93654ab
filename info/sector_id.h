// A sector's ID as the reader lists it: cylinder, head, sector number and
// size code, each one byte on the disk.
#ifndef VANTREX_INFO_SECTOR_ID_H
#define VANTREX_INFO_SECTOR_ID_H

#include <cstdint>

struct SectorId {
    int c = 0;
    int h = 0;
    int r = 0;
    int n = 0;

    // All four bytes in one number, for sorting and comparing.
    std::uint32_t key() const {
        return (static_cast<std::uint32_t>(c) << 24) | (static_cast<std::uint32_t>(h) << 16) |
               (static_cast<std::uint32_t>(r) << 8) | static_cast<std::uint32_t>(n);
    }
};

inline bool operator==(const SectorId& a, const SectorId& b) { return a.key() == b.key(); }

// Size codes the reader reads runs with: 128 << N stays a positive int.
constexpr int kLargestSizeCode = 23;
constexpr int kBaseSectorLength = 128;

#endif
