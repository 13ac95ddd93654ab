/*
 * Builds a disk in the disk BASIC layout on a FormattedDisk whose sectors start filled with 0xFF,
 * and keeps the allocation table, ID sector and directory entries in memory until bytes() stores
 * them. The constructor picks a Shape by format name and reserves the system track's clusters.
 * addFile and chainFreeClusters take free clusters in ascending order and write file data into
 * sectors at once. Table and entry bytes stay open to change until bytes(), which writes the
 * directory, the ID sector and three table copies into the system track and then serializes the
 * disk.
 */
#include "fat8_disk.h"

#include <algorithm>
#include <stdexcept>

namespace vantrex::builder {
namespace {

// The system track at systemC/systemH holds the directory, the ID sector and the tables; fmTrack0
// lays track C0 H0 out again as 26 sectors of 128 bytes.
struct Shape {
    const char* format;
    int cylinders;
    int heads;
    int sectorsPerTrack;
    int systemC;
    int systemH;
    int directorySectors;
    int sectorsPerCluster;
    bool fmTrack0;
};

constexpr Shape kShapes[] = {
    {"n60-1d", 40, 1, 16, 18, 0, 12, 8, false},     {"n88-1d", 40, 1, 16, 18, 0, 12, 8, false},
    {"n66-1dd", 80, 1, 16, 37, 0, 12, 8, false},    {"n88-2d", 40, 2, 16, 18, 1, 12, 8, false},
    {"n88-2dd", 80, 2, 16, 40, 0, 12, 16, false},   {"n88-2hd", 77, 2, 26, 35, 0, 22, 26, false},
    {"n88-2hd-98", 77, 2, 26, 35, 0, 22, 26, true},
};

const Shape& shapeOf(const std::string& format) {
    for (const Shape& shape : kShapes) {
        if (format == shape.format) {
            return shape;
        }
    }
    throw std::invalid_argument("no FAT8 format " + format);
}

constexpr int kEntrySize = 16;
constexpr std::uint8_t kFree = 0xFF;
constexpr std::uint8_t kReserved = 0xFE;
constexpr std::uint8_t kLastBase = 0xC0;

// 0 keeps the shape's count; the only other value accepted is 35, and only on a single-headed
// 40-cylinder shape, so even 40 throws.
int cylindersOf(const Shape& shape, int cylinders) {
    if (cylinders == 0) {
        return shape.cylinders;
    }
    if (shape.heads != 1 || shape.cylinders != 40 || cylinders != 35) {
        throw std::invalid_argument("only a 1D disk comes with 35 cylinders");
    }
    return cylinders;
}

}  // namespace

Fat8Disk::Fat8Disk(const std::string& format, int cylinders)
    : disk_(cylindersOf(shapeOf(format), cylinders), shapeOf(format).heads,
            shapeOf(format).sectorsPerTrack, 1, 0xFF) {
    const Shape& shape = shapeOf(format);
    heads_ = shape.heads;
    sectorsPerTrack_ = shape.sectorsPerTrack;
    systemC_ = shape.systemC;
    systemH_ = shape.systemH;
    directorySectors_ = shape.directorySectors;
    sectorsPerCluster_ = shape.sectorsPerCluster;
    // For n88-2d this is 40 * 2 * (16 / 8) = 160. No shape passes 160, so every cluster number
    // stays below kReserved, kFree and every last-cluster mark, and any of those bytes ends
    // chainOf's walk.
    clusters_ = disk_.cylinders() * shape.heads * (shape.sectorsPerTrack / shape.sectorsPerCluster);
    table_.assign(256, kFree);
    id_.assign(256, 0x00);
    // The PC-98's track 0 is FM, 128 bytes a sector: the IPL's, reserved.
    if (shape.fmTrack0) {
        // Cluster 0 lies on this relaid track, so it is kept out of allocation.
        disk_.track(0, 0, 26, 0, 0xFF);
        table_[0] = kReserved;
    }
    const int perTrack = sectorsPerTrack_ / sectorsPerCluster_;
    // Tracks count as C * heads + H, as in sectorOf; for n88-2d that is 18 * 2 + 1 = 37, so
    // clusters 74 and 75 are reserved.
    const int systemTrack = systemC_ * heads_ + systemH_;
    for (int k = 0; k < perTrack; ++k) {
        table_[static_cast<std::size_t>(systemTrack * perTrack + k)] = kReserved;
    }
    entries_.assign(static_cast<std::size_t>(directorySectors_) * 256 / kEntrySize,
                    Bytes(kEntrySize, 0xFF));
}

// For n88-2d, cluster 75, k = 2: track 37 gives C18 H1, and R = 1 * 8 + 1 + 2 = 11.
void Fat8Disk::sectorOf(int cluster, int k, int& c, int& h, int& r) const {
    const int perTrack = sectorsPerTrack_ / sectorsPerCluster_;
    const int track = cluster / perTrack;
    c = track / heads_;
    h = track % heads_;
    r = (cluster % perTrack) * sectorsPerCluster_ + 1 + k;
}

int Fat8Disk::addFile(const std::string& name, int attribute, const Bytes& content) {
    const std::size_t clusterBytes = static_cast<std::size_t>(sectorsPerCluster_) * 256;
    int slot = 0;
    // Only a first byte of 0xFF counts as free, so killed entries are not reused; past the last
    // slot, at() throws std::out_of_range.
    while (entries_.at(static_cast<std::size_t>(slot))[0] != 0xFF) {
        ++slot;
    }
    const std::size_t count =
        content.empty() ? 1 : (content.size() + clusterBytes - 1) / clusterBytes;
    std::vector<int> chain;
    for (int cluster = 0; cluster < clusters_ && chain.size() < count; ++cluster) {
        if (table_[static_cast<std::size_t>(cluster)] == kFree) {
            chain.push_back(cluster);
        }
    }
    // Both throws come before any write, so a failed call leaves the disk as it was.
    if (chain.size() < count) {
        throw std::length_error("the disk is full");
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const std::size_t from = i * clusterBytes;
        const std::size_t left = content.size() > from ? content.size() - from : 0;
        const std::size_t inCluster = std::min(left, clusterBytes);
        // Only the sectors holding content are written, zero-padded; an empty file still gets one
        // sector.
        const int sectors = inCluster == 0 ? 1 : static_cast<int>((inCluster + 255) / 256);
        for (int k = 0; k < sectors; ++k) {
            int c = 0, h = 0, r = 0;
            sectorOf(chain[i], k, c, h, r);
            Bytes data(256, 0x00);
            const std::size_t at = from + static_cast<std::size_t>(k) * 256;
            for (std::size_t b = 0; b < 256 && at + b < content.size(); ++b) {
                data[b] = content[at + b];
            }
            disk_.write(c, h, r, data);
        }
        // 1000 bytes in an 8-sector cluster fill 4 sectors, so the last cluster's byte is 0xC4.
        table_[static_cast<std::size_t>(chain[i])] =
            i + 1 < chain.size() ? static_cast<std::uint8_t>(chain[i + 1])
                                 : static_cast<std::uint8_t>(kLastBase + sectors);
    }
    Bytes& raw = entry(slot);
    std::fill(raw.begin(), raw.end(), 0xFF);
    for (int i = 0; i < 9; ++i) {
        raw[static_cast<std::size_t>(i)] =
            i < static_cast<int>(name.size())
                ? static_cast<std::uint8_t>(name[static_cast<std::size_t>(i)])
                : 0x20;
    }
    raw[9] = static_cast<std::uint8_t>(attribute);
    raw[10] = static_cast<std::uint8_t>(chain.front());
    return slot;
}

void Fat8Disk::kill(int index) {
    for (const int cluster : chainOf(index)) {
        table_[static_cast<std::size_t>(cluster)] = kFree;
    }
    entry(index)[0] = 0x00;
}

std::vector<int> Fat8Disk::chainOf(int index) const {
    std::vector<int> chain;
    int cluster = startOf(index);
    // A spoilt table may loop: no chain is longer than the disk.
    while (cluster < clusters_ && static_cast<int>(chain.size()) < clusters_) {
        chain.push_back(cluster);
        cluster = table_[static_cast<std::size_t>(cluster)];
    }
    return chain;
}

Bytes& Fat8Disk::tableCopy(int copy) {
    if (copy != 1 && copy != 2) {
        throw std::out_of_range("copies 1 and 2 follow the table");
    }
    // Snapshots table_ on the first call; later edits to table_ never reach this copy.
    if (!ownCopy_[copy - 1]) {
        copies_[copy - 1] = table_;
        ownCopy_[copy - 1] = true;
    }
    return copies_[copy - 1];
}

Bytes& Fat8Disk::entry(int index) { return entries_.at(static_cast<std::size_t>(index)); }

int Fat8Disk::startOf(int index) const { return entries_.at(static_cast<std::size_t>(index))[10]; }

// FormattedDisk::write throws std::out_of_range both for a missing sector and for data too large
// for it; either way nothing is written.
void Fat8Disk::writeSystem(int r, const Bytes& data) {
    try {
        disk_.write(systemC_, systemH_, r, data);
    } catch (const std::out_of_range&) {
        // A test removed the sector to spoil the disk.
    }
}

// No entry is made; with no free cluster the table is untouched and the chain is empty. The last
// byte, 0xC0 plus sectorsPerCluster, marks a full cluster.
std::vector<int> Fat8Disk::chainFreeClusters() {
    std::vector<int> chain;
    for (int cluster = 0; cluster < clusters_; ++cluster) {
        if (table_[static_cast<std::size_t>(cluster)] == kFree) {
            chain.push_back(cluster);
        }
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        table_[static_cast<std::size_t>(chain[i])] = static_cast<std::uint8_t>(
            i + 1 < chain.size() ? chain[i + 1] : kLastBase + sectorsPerCluster_);
    }
    return chain;
}

Bytes Fat8Disk::bytes() {
    const Bytes directory = concat(entries_);
    // The system track's layout: for n88-2d, directory R1–12, ID R13 and tables R14–16; for
    // n88-2hd, R1–22, R23 and R24–26.
    for (int r = 1; r <= directorySectors_; ++r) {
        const auto from = directory.begin() + static_cast<long>(r - 1) * 256;
        writeSystem(r, Bytes(from, from + 256));
    }
    writeSystem(directorySectors_ + 1, id_);
    const int firstTable = directorySectors_ + 2;
    writeSystem(firstTable, table_);
    writeSystem(firstTable + 1, ownCopy_[0] ? copies_[0] : table_);
    writeSystem(firstTable + 2, ownCopy_[1] ? copies_[1] : table_);
    // Each call rewrites these system sectors and overwrites any edits made to them through
    // disk().
    return disk_.bytes();
}

Fat8Disk basicDisk(const std::vector<Fat8File>& files) {
    constexpr int kBasic = 0x80;
    Fat8Disk fat8("n88-2d");
    for (const Fat8File& file : files) {
        fat8.addFile(file.rawName, kBasic, file.bytes);
    }
    return fat8;
}

}  // namespace vantrex::builder
