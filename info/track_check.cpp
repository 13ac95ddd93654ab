#include "track_check.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

// A lookup with room for one byte more than 128 << N tells a longer record
// from a whole one. The probe has that room for size codes up to 9; a
// larger sector that fills the probe cannot be judged and is not reported.
constexpr int kProbeSize = (kBaseSectorLength << 9) + 1;

}  // namespace

bool findRegularRun(const TrackListing& listing, RegularRun& run) {
    if (listing.count() == 0) {
        return false;
    }
    const SectorId first = listing.id(0);
    for (int i = 1; i < listing.count(); ++i) {
        const SectorId id = listing.id(i);
        if (id.c != first.c || id.h != first.h || id.n != first.n || id.r != first.r + i) {
            return false;
        }
    }
    run = RegularRun{first.c, first.h, first.n, first.r, first.r + listing.count() - 1};
    return true;
}

std::vector<Duplicate> findDuplicates(const TrackListing& listing) {
    // (key, position) sorted brings equal IDs together, each group in stored order.
    std::vector<std::pair<std::uint32_t, int>> sorted;
    sorted.reserve(static_cast<std::size_t>(listing.count()));
    for (int i = 0; i < listing.count(); ++i) {
        sorted.emplace_back(idKey(listing.id(i)), i);
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<int, int>> groups;  // (first position, times)
    for (std::size_t at = 0; at < sorted.size();) {
        std::size_t end = at + 1;
        while (end < sorted.size() && sorted[end].first == sorted[at].first) {
            ++end;
        }
        if (end - at > 1) {
            groups.emplace_back(sorted[at].second, static_cast<int>(end - at));
        }
        at = end;
    }
    std::sort(groups.begin(), groups.end());
    std::vector<Duplicate> duplicates;
    for (const auto& [position, times] : groups) {
        duplicates.push_back(Duplicate{listing.id(position), times});
    }
    return duplicates;
}

DataSizeCheck::DataSizeCheck() : probe_(kProbeSize) {}

std::vector<DataSizeFinding> DataSizeCheck::run(vantrex::DiskImage& image, int track,
                                                const TrackListing& listing) {
    std::vector<DataSizeFinding> findings;
    const int checked = std::min(listing.count(), kMaxCheckedRecords);
    for (int i = 0; i < checked; ++i) {
        const SectorId id = listing.id(i);
        bool seen = false;
        for (int j = 0; j < i && !seen; ++j) {
            seen = listing.id(j) == id;
        }
        if (seen) {
            continue;
        }
        if (id.n > kLargestSizeCode) {
            findings.push_back(DataSizeFinding{id, DataSizeFinding::Kind::kNoSizeCode, 0});
            continue;
        }
        const int expected = kBaseSectorLength << id.n;
        const int capacity = std::min(expected, kProbeSize - 1) + 1;
        const int got = image.readSector(track, id.c, id.h, id.r, id.n, probe_.data(), capacity);
        if (got < expected && got < capacity) {
            findings.push_back(DataSizeFinding{id, DataSizeFinding::Kind::kShort, got});
        } else if (got > expected) {
            findings.push_back(DataSizeFinding{id, DataSizeFinding::Kind::kLong, got});
        }
    }
    return findings;
}
