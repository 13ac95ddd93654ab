// TrackListing holds the sector IDs of one track of the selected disk, as
// listSectorIds gives them, in a buffer sized once for the longest listing
// the reader makes.
#ifndef VANTREX_INFO_TRACK_LISTING_H
#define VANTREX_INFO_TRACK_LISTING_H

#include <vantrex/disk_image.h>

#include <cstdint>
#include <vector>

#include "sector_id.h"

class TrackListing {
public:
    // A lookup or listing of the reader walks at most this many records.
    static constexpr int kMaxRecords = 0xFFFF;

    TrackListing();

    // Lists track index `track` of the image's selected disk; returns the
    // number of IDs, 0 for a track that is absent or lists nothing.
    int list(vantrex::DiskImage& image, int track);

    int count() const { return count_; }
    SectorId id(int index) const;

private:
    static constexpr int kIdSize = 4;  // C, H, R, N
    static constexpr int kC = 0;
    static constexpr int kH = 1;
    static constexpr int kR = 2;
    static constexpr int kN = 3;

    std::vector<std::uint8_t> ids_;
    int count_ = 0;
};

#endif
