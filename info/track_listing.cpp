/*
 * Lists a track's sector IDs into a buffer sized for kMaxRecords four-byte entries. The count
 * keeps whole IDs only, and id(i) reads entry i's C, H, R, N bytes.
 */
#include "track_listing.h"

#include <cstddef>

TrackListing::TrackListing() : ids_(static_cast<std::size_t>(kMaxRecords) * kIdSize) {}

int TrackListing::list(vantrex::DiskImage& image, int track) {
    const int written = image.listSectorIds(track, ids_.data(), static_cast<int>(ids_.size()));
    count_ = written / kIdSize;
    return count_;
}

SectorId TrackListing::id(int index) const {
    const std::uint8_t* entry = ids_.data() + static_cast<std::size_t>(index) * kIdSize;
    return SectorId{entry[kC], entry[kH], entry[kR], entry[kN]};
}
