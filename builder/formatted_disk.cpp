/*
 * Keeps a disk as a map from cylinder/head to a track of records, formatted uniformly at
 * construction and then laid out again, written or cut sector by sector. record() is the lookup
 * behind sector, write and writeRun, so each of them throws std::out_of_range on a missing sector.
 * disk() hands the tracks to a Disk in cylinder-then-head order.
 */
#include "formatted_disk.h"

#include <algorithm>
#include <stdexcept>

namespace vantrex::builder {

FormattedDisk::FormattedDisk(int cylinders, int heads, int sectors, int n, std::uint8_t fill)
    : cylinders_(cylinders), heads_(heads) {
    for (int c = 0; c < cylinders; ++c) {
        for (int h = 0; h < heads; ++h) {
            track(c, h, sectors, n, fill);
        }
    }
}

FormattedDisk& FormattedDisk::track(int c, int h, int sectors, int n, std::uint8_t fill) {
    Track records;
    for (int r = 1; r <= sectors; ++r) {
        Record record;
        record.c = static_cast<std::uint8_t>(c);
        record.h = static_cast<std::uint8_t>(h);
        record.r = static_cast<std::uint8_t>(r);
        record.n = static_cast<std::uint8_t>(n);
        record.sectorCount = sectors;
        // Size code 0 (128 bytes) is single density; any other code is double.
        record.density = n == 0 ? SectorRecord::kSingleDensity : SectorRecord::kDoubleDensity;
        record.data = Bytes(static_cast<std::size_t>(128) << n, fill);
        records.push_back(std::move(record));
    }
    if (records.empty()) {
        // A count of 0 drops the track, so sectorsOn then reports 0 and record() finds nothing.
        tracks_.erase({c, h});
    } else {
        tracks_[{c, h}] = std::move(records);
    }
    return *this;
}

Record& FormattedDisk::record(int c, int h, int r) {
    const auto track = tracks_.find({c, h});
    if (track != tracks_.end()) {
        for (Record& record : track->second) {
            if (record.r == r) {
                return record;
            }
        }
    }
    throw std::out_of_range("no such sector");
}

FormattedDisk& FormattedDisk::write(int c, int h, int r, const Bytes& data, std::size_t offset) {
    Bytes& target = sector(c, h, r);
    // The comparison is written so that offset plus size cannot overflow; 200 bytes at offset 100
    // of a 256-byte sector throw.
    if (offset > target.size() || data.size() > target.size() - offset) {
        throw std::out_of_range("the data does not fit the sector");
    }
    std::copy(data.begin(), data.end(), target.begin() + static_cast<long>(offset));
    return *this;
}

FormattedDisk& FormattedDisk::writeRun(int c, int h, int r, const Bytes& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // Past the track's last R the run moves to R1 of the next head, then of the next cylinder.
        // It takes only one step, so if the track it lands on is missing, sector() throws.
        if (r > sectorsOn(c, h)) {
            r = 1;
            if (++h >= heads_) {
                h = 0;
                ++c;
            }
        }
        Bytes& target = sector(c, h, r);
        // A short last piece leaves the rest of its sector as it was.
        const std::size_t take = std::min(target.size(), data.size() - done);
        std::copy(data.begin() + static_cast<long>(done),
                  data.begin() + static_cast<long>(done + take), target.begin());
        done += take;
        ++r;
    }
    return *this;
}

FormattedDisk& FormattedDisk::remove(int c, int h, int r) {
    // A missing track throws; a missing R changes nothing but rewrites the same count into each
    // record.
    Track& records = tracks_.at({c, h});
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [r](const Record& record) { return record.r == r; }),
                  records.end());
    // The track states its new count, as a dump of it would.
    for (Record& record : records) {
        record.sectorCount = static_cast<int>(records.size());
    }
    return *this;
}

FormattedDisk& FormattedDisk::packSingleSided(bool packed) {
    packed_ = packed;
    return *this;
}

FormattedDisk& FormattedDisk::mediaType(std::uint8_t type) {
    mediaType_ = type;
    return *this;
}

int FormattedDisk::sectorsOn(int c, int h) const {
    const auto track = tracks_.find({c, h});
    return track == tracks_.end() ? 0 : static_cast<int>(track->second.size());
}

Disk FormattedDisk::disk(const std::string& name) const {
    Disk disk;
    disk.name(name).mediaType(mediaType_);
    for (const auto& [place, records] : tracks_) {
        // C3 H1 goes to index 7; on a packed single-sided disk, C3 goes to index 3.
        const int index = packed_ && heads_ == 1 ? place.first : 2 * place.first + place.second;
        disk.track(index, records);
    }
    return disk;
}

}  // namespace vantrex::builder
