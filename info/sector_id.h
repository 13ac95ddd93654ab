// The reader's sector ID, with what the reports need on top of it.
#ifndef VANTREX_INFO_SECTOR_ID_H
#define VANTREX_INFO_SECTOR_ID_H

#include <vantrex/disk_image.h>

#include <cstdint>

using vantrex::SectorId;

// All four bytes in one number, for sorting and comparing.
inline std::uint32_t idKey(const SectorId& id) {
    return (static_cast<std::uint32_t>(id.c) << 24) | (static_cast<std::uint32_t>(id.h) << 16) |
           (static_cast<std::uint32_t>(id.r) << 8) | static_cast<std::uint32_t>(id.n);
}

// Size codes the reader reads runs with: 128 << N stays a positive int.
constexpr int kLargestSizeCode = vantrex::DiskImage::kMaxSizeCode;
constexpr int kBaseSectorLength = vantrex::DiskImage::sectorLength(0);

#endif
