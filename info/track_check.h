// Sums up one track's listing for a person: whether its IDs form one regular
// run, which IDs occur more than once, and which sectors' data is not
// 128 << N bytes as far as the reader's lookups show it.
#ifndef VANTREX_INFO_TRACK_CHECK_H
#define VANTREX_INFO_TRACK_CHECK_H

#include <vantrex/disk_image.h>

#include <cstdint>
#include <vector>

#include "sector_id.h"
#include "track_listing.h"

// All records share C, H and N, and R counts up by one from firstR to lastR
// in stored order.
struct RegularRun {
    int c = 0;
    int h = 0;
    int n = 0;
    int firstR = 0;
    int lastR = 0;
};

// True, with the run, when the listing is one regular run.
bool findRegularRun(const TrackListing& listing, RegularRun& run);

struct Duplicate {
    SectorId id;
    int times = 0;
};

// The IDs listed more than once, in the order they first occur.
std::vector<Duplicate> findDuplicates(const TrackListing& listing);

struct DataSizeFinding {
    enum class Kind {
        kShort,       // the reader delivers `delivered` bytes, fewer than 128 << N
        kLong,        // the record holds more than 128 << N bytes
        kNoSizeCode,  // N is beyond the size codes a run can be read with
    };
    SectorId id;
    Kind kind = Kind::kShort;
    int delivered = 0;
};

// Looks each distinct ID up once with readSector. A lookup finds the first
// record of an ID, so later copies of a duplicate cannot be checked, and each
// lookup walks the track from its start, so only the first kMaxCheckedRecords
// records are checked: enough for any real track, and bounded on a hostile one.
class DataSizeCheck {
public:
    static constexpr int kMaxCheckedRecords = 256;

    DataSizeCheck();

    std::vector<DataSizeFinding> run(vantrex::DiskImage& image, int track,
                                     const TrackListing& listing);

private:
    std::vector<std::uint8_t> probe_;
};

#endif
