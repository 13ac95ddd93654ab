// What a record's density, deleted-mark and status bytes and a disk's
// write-protect byte say, as the reports tell it: the values the D88 layout
// defines by name, any other value raw, and the normal values not at all.
#ifndef VANTREX_INFO_RECORD_FLAGS_H
#define VANTREX_INFO_RECORD_FLAGS_H

#include <vantrex/disk_image.h>

namespace vantrex::info {

// Double density is the normal value, and so is high density: many images
// of high-density disks leave the byte 0, so neither is worth a word.
constexpr bool isSingleDensity(int density) { return density == SectorRecord::kSingleDensity; }
constexpr bool isUndefinedDensity(int density) {
    return density != SectorRecord::kDoubleDensity && density != SectorRecord::kSingleDensity &&
           density != SectorRecord::kHighDensity;
}

constexpr bool isDeleted(int deleted) { return deleted == SectorRecord::kDeletedData; }
constexpr bool isUndefinedDeletedMark(int deleted) {
    return deleted != SectorRecord::kNormalData && deleted != SectorRecord::kDeletedData;
}

constexpr bool isAbnormalStatus(int status) { return status != SectorRecord::kStatusNormal; }

// The name of a status the layout defines other than normal, or nullptr.
constexpr const char* statusName(int status) {
    switch (status) {
        case SectorRecord::kStatusDeletedData:
            return "deleted data";
        case SectorRecord::kStatusIdCrcError:
            return "ID CRC error";
        case SectorRecord::kStatusDataCrcError:
            return "data CRC error";
        case SectorRecord::kStatusNoAddressMark:
            return "no address mark";
        case SectorRecord::kStatusNoDataMark:
            return "no data mark";
        default:
            return nullptr;
    }
}

}  // namespace vantrex::info

#endif
