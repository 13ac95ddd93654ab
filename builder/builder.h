// Builds D88 images in memory: the project's own sample image, the fixtures
// of the tests and fuzz seeds, and the images of the benchmarks. Every field
// can be overridden raw so that damaged and hostile images are easy to make.
#ifndef VANTREX_BUILDER_BUILDER_H
#define VANTREX_BUILDER_BUILDER_H

#include <vantrex/disk_image.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrex::builder {

using Bytes = std::vector<std::uint8_t>;

// One sector record: its ID, its header fields and its data.
struct Record {
    std::uint8_t c = 0;
    std::uint8_t h = 0;
    std::uint8_t r = 1;
    std::uint8_t n = 1;
    int sectorCount = 16;
    Bytes data;
    // The header's data size field; -1 writes data.size().
    int dataSize = -1;
    // Header bytes 6..13: density, deleted mark, status, reserved.
    std::uint8_t density = 0;
    std::uint8_t deleted = 0;
    std::uint8_t status = 0;
    std::uint8_t reserved[SectorRecord::kReservedLength] = {};
};

using Track = std::vector<Record>;

class Disk {
public:
    Disk& name(const std::string& raw);  // up to 16 bytes, stored as given
    Disk& mediaType(std::uint8_t type);
    Disk& writeProtect(std::uint8_t raw);
    // Both refuse, with std::out_of_range, an index outside 0..163: the
    // table has no entry for it.
    Disk& track(int index, Track records);
    Disk& trackOffset(int index, std::uint32_t raw);  // replaces the laid-out offset
    Disk& diskSize(std::uint32_t raw);                // replaces the real size
    Bytes bytes() const;

private:
    std::string name_;
    std::uint8_t mediaType_ = 0;
    std::uint8_t writeProtect_ = 0;
    std::vector<std::pair<int, Track>> tracks_;
    std::vector<std::pair<int, std::uint32_t>> offsetOverrides_;
    bool sizeOverridden_ = false;
    std::uint32_t size_ = 0;
};

// Recognisable data for sector r of track index t: 16-byte text lines
// "T008 R01 LINE00\n", so any misplaced block shows in a diff.
Bytes sectorData(int trackIndex, int r, int size = 256);

// sectorData of track index t for R from..to, one after another.
Bytes sectorRun(int trackIndex, int from, int to);

// The C, H, R, N of each record, in the track's stored order.
Bytes sectorIds(const Track& track);

// Sixteen 256-byte sectors R1..R16 with ID C = t >> 1, H = t & 1, N = 1.
Track standardTrack(int trackIndex);

// The largest sector count a record states: a walk over records that all
// state it ends only at the reader's walk limit.
constexpr int kLongestChain = DiskImage::kMaxRecordsPerWalk;

// `count` records that no lookup asks for (C = 0xFF), each holding
// `dataSize` bytes: the padding of long chains.
Track fillerRecords(int count, int dataSize);

// The parts one after another, every record stating the sector count
// kLongestChain, so that the chain ends only at its last record.
Track longChain(const std::vector<Track>& parts);

// A double-sided disk with `tracks` standard tracks in index order.
Disk standardDisk(const std::string& name, int tracks = 160);

Bytes concat(const std::vector<Bytes>& parts);
void putU16(Bytes& image, std::size_t offset, std::uint16_t value);
void putU32(Bytes& image, std::size_t offset, std::uint32_t value);
bool writeFile(const std::string& path, const Bytes& image);

}  // namespace vantrex::builder

#endif
