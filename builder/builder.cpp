/*
 * Lays out D88 images byte by byte from Disk's settings: a zeroed header holding the name, media
 * type, write-protect byte, track table and disk size, then each track's records, each a
 * fixed-size header followed by its data. Tracks are appended in the order track() was called, and
 * each table entry gets the offset where that track's first record lands. Raw overrides for
 * offsets and disk size are applied after layout, so they replace what the layout produced. The
 * free functions make the content that goes in: sectorData's text lines, standard tracks and
 * disks, filler records and long chains, and the little-endian writers that bytes() also uses.
 */
#include "builder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "d88_layout.h"

namespace vantrex::builder {

namespace {

// Rejects an index outside the track table before track() or trackOffset() stores it, so bytes()
// never writes an entry past the table's end.
void checkTrackIndex(int index) {
    if (index < 0 || index >= d88::kMaxTracks) {
        throw std::out_of_range("D88 track index " + std::to_string(index) + " is not 0..163");
    }
}

}  // namespace

Disk& Disk::name(const std::string& raw) {
    // Longer names are cut to the field's length; shorter ones leave the rest of the field as the
    // header's zero bytes, with no terminator added.
    name_ = raw.substr(0, d88::kNameLength);
    return *this;
}

Disk& Disk::writeProtect(std::uint8_t raw) {
    writeProtect_ = raw;
    return *this;
}

Disk& Disk::mediaType(std::uint8_t type) {
    mediaType_ = type;
    return *this;
}

Disk& Disk::track(int index, Track records) {
    checkTrackIndex(index);
    // Appends rather than replaces: the same index given twice lays out both record lists, the
    // later one's offset wins in the table, and the earlier records stay in the image
    // unreferenced.
    tracks_.emplace_back(index, std::move(records));
    return *this;
}

Disk& Disk::trackOffset(int index, std::uint32_t raw) {
    checkTrackIndex(index);
    offsetOverrides_.emplace_back(index, raw);
    return *this;
}

Disk& Disk::diskSize(std::uint32_t raw) {
    sizeOverridden_ = true;
    size_ = raw;
    return *this;
}

Bytes Disk::bytes() const {
    Bytes image(d88::kDiskHeaderSize, 0);
    for (std::size_t i = 0; i < name_.size(); ++i) {
        image[d88::kNameOffset + i] = static_cast<std::uint8_t>(name_[i]);
    }
    image[d88::kMediaTypeOffset] = mediaType_;
    image[d88::kWriteProtectOffset] = writeProtect_;
    for (const auto& [index, records] : tracks_) {
        // The entry gets the current image size, which is the offset where this track's first
        // record is about to be appended.
        putU32(image, d88::kTrackTableOffset + d88::kTrackEntrySize * index,
               static_cast<std::uint32_t>(image.size()));
        for (const Record& record : records) {
            Bytes header(d88::kRecordHeaderSize, 0);
            header[d88::kRecordC] = record.c;
            header[d88::kRecordH] = record.h;
            header[d88::kRecordR] = record.r;
            header[d88::kRecordN] = record.n;
            putU16(header, d88::kRecordSectorCount, static_cast<std::uint16_t>(record.sectorCount));
            header[d88::kRecordDensity] = record.density;
            header[d88::kRecordDeleted] = record.deleted;
            header[d88::kRecordStatus] = record.status;
            std::copy(std::begin(record.reserved), std::end(record.reserved),
                      header.begin() + d88::kRecordReserved);
            // A dataSize of 0 or more is written as given even when it disagrees with the bytes
            // that follow, so the header can state a size its data does not have.
            const int dataSize =
                record.dataSize >= 0 ? record.dataSize : static_cast<int>(record.data.size());
            putU16(header, d88::kRecordDataSize, static_cast<std::uint16_t>(dataSize));
            image.insert(image.end(), header.begin(), header.end());
            image.insert(image.end(), record.data.begin(), record.data.end());
        }
    }
    // Applied after layout, so these win over the offsets just written while the records stay
    // where they were laid out.
    for (const auto& [index, raw] : offsetOverrides_) {
        putU32(image, d88::kTrackTableOffset + d88::kTrackEntrySize * index, raw);
    }
    putU32(image, d88::kDiskSizeOffset,
           sizeOverridden_ ? size_ : static_cast<std::uint32_t>(image.size()));
    return image;
}

Bytes sectorData(int trackIndex, int r, int size) {
    Bytes data(static_cast<std::size_t>(size));
    char line[32];  // room for any int; each line uses 16 bytes
    for (int i = 0; i < size; ++i) {
        if (i % 16 == 0) {
            std::snprintf(line, sizeof line, "T%03d R%02d LINE%02d\n", trackIndex % 1000, r % 100,
                          (i / 16) % 100);
        }
        data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(line[i % 16]);
    }
    return data;
}

// Each sector gives 256 bytes, the default size; a `from` above `to` gives an empty run.
Bytes sectorRun(int trackIndex, int from, int to) {
    Bytes run;
    for (int r = from; r <= to; ++r) {
        const Bytes data = sectorData(trackIndex, r);
        run.insert(run.end(), data.begin(), data.end());
    }
    return run;
}

Bytes sectorIds(const Track& track) {
    Bytes ids;
    for (const Record& record : track) {
        ids.insert(ids.end(), {record.c, record.h, record.r, record.n});
    }
    return ids;
}

Track standardTrack(int trackIndex) {
    Track records;
    for (int r = 1; r <= 16; ++r) {
        Record record;
        // Track index t maps to cylinder t >> 1 and head t & 1: index 8 gives C 4, H 0, and index
        // 9 gives C 4, H 1. N and the sector count keep Record's defaults.
        record.c = static_cast<std::uint8_t>(trackIndex >> 1);
        record.h = static_cast<std::uint8_t>(trackIndex & 1);
        record.r = static_cast<std::uint8_t>(r);
        record.data = sectorData(trackIndex, r);
        records.push_back(std::move(record));
    }
    return records;
}

Track fillerRecords(int count, int dataSize) {
    Record filler;
    filler.c = 0xFF;
    filler.sectorCount = kLongestChain;
    filler.data = Bytes(static_cast<std::size_t>(dataSize), 0xA5);
    Track fillers;
    for (int i = 0; i < count; ++i) {
        // R is cast to one byte, so it wraps: 4096 fillers repeat R 0..255 sixteen times.
        filler.r = static_cast<std::uint8_t>(i);
        // The one filler is copied each time, so all share the same C, data and sector count and
        // differ only in R.
        fillers.push_back(filler);
    }
    return fillers;
}

Track longChain(const std::vector<Track>& parts) {
    Track chain;
    for (const Track& part : parts) {
        chain.insert(chain.end(), part.begin(), part.end());
    }
    // Every record's count is replaced, a standard track's 16 included.
    for (Record& record : chain) {
        record.sectorCount = kLongestChain;
    }
    return chain;
}

Disk standardDisk(const std::string& name, int tracks) {
    Disk disk;
    disk.name(name);
    for (int t = 0; t < tracks; ++t) {
        // Tracks are added in index order, so their offsets in the image ascend with the index.
        disk.track(t, standardTrack(t));
    }
    return disk;
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

void putU16(Bytes& image, std::size_t offset, std::uint16_t value) {
    // Little-endian; offset + 1 here, and offset + 3 in putU32, must lie inside image, as
    // operator[] checks nothing.
    image[offset] = static_cast<std::uint8_t>(value & 0xFF);
    image[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(Bytes& image, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        image[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

bool writeFile(const std::string& path, const Bytes& image) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    out.close();
    // Reports the stream's state after close, so a failed open, write or close gives false.
    return static_cast<bool>(out);
}

}  // namespace vantrex::builder
