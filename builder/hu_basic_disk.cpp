/*
 * Builds a disk of 16-sector clusters whose allocation table holds a low and a high byte for each
 * cluster, and keeps the IPL sector, the table and each directory's entries in memory until
 * bytes() stores them. The constructor formats every sector with 0xFF, reserves the clusters at
 * the start of the disk and marks table slots past the disk as taken. addFile and addDirectory
 * claim the first free entry and free clusters, write file data at once and link the chain in the
 * table. Sectors are addressed by logical sector number, running R, then head, then cylinder.
 */
#include "hu_basic_disk.h"

#include <algorithm>
#include <stdexcept>

namespace vantrex::builder {
namespace {

// tableLsn and directoryLsn are logical sector numbers; in every shape the reserved clusters, at
// 16 sectors each, span LSN 0 through the root directory's last sector.
struct Shape {
    const char* medium;
    int cylinders;
    int heads;
    int sectorsPerTrack;
    int tableLsn;
    int tableSectors;
    int directoryLsn;
    int reservedClusters;
};

constexpr Shape kShapes[] = {
    {"2d", 40, 2, 16, 14, 1, 16, 2},   {"2dd", 80, 2, 16, 14, 2, 16, 2},
    {"2hd", 77, 2, 26, 28, 2, 32, 3},  {"1d", 40, 1, 16, 14, 1, 16, 2},
    {"1d35", 35, 1, 16, 14, 1, 16, 2},
};

const Shape& shapeOf(const std::string& medium) {
    for (const Shape& shape : kShapes) {
        if (medium == shape.medium) {
            return shape;
        }
    }
    throw std::invalid_argument("no Hu-BASIC medium " + medium);
}

constexpr int kSectorBytes = 256;
constexpr int kSectorsPerCluster = 16;
constexpr std::size_t kClusterBytes = kSectorsPerCluster * kSectorBytes;
constexpr int kDirectoryEntries = 16 * kSectorBytes / HuBasicDisk::kEntrySize;
constexpr std::uint8_t kUnused = 0xFF;
constexpr std::uint8_t kLastBase = 0x80;
constexpr std::uint8_t kLastAll = 0x8F;
constexpr std::uint8_t kDirectoryAttribute = 0x80;
// 2024-03-10 (a Sunday) 19:00, as BCD with the weekday beside the month.
constexpr std::uint8_t kDate[] = {0x24, 0x30, 0x10, 0x19, 0x00};

void putName(Bytes& raw, const std::string& name, const std::string& extension) {
    for (std::size_t i = 0; i < 13; ++i) {
        raw[1 + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0x20;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        raw[14 + i] = i < extension.size() ? static_cast<std::uint8_t>(extension[i]) : 0x20;
    }
}

}  // namespace

HuBasicDisk::HuBasicDisk(const std::string& medium)
    : disk_(shapeOf(medium).cylinders, shapeOf(medium).heads, shapeOf(medium).sectorsPerTrack, 1,
            kUnused) {
    const Shape& shape = shapeOf(medium);
    heads_ = shape.heads;
    sectorsPerTrack_ = shape.sectorsPerTrack;
    tableLsn_ = shape.tableLsn;
    directoryLsn_ = shape.directoryLsn;
    // The count is capped by the table's 128 clusters per sector; for 2hd, 77 * 2 * 26 / 16 = 250,
    // which is below 2 * 128.
    clusters_ = std::min(shape.cylinders * shape.heads * shape.sectorsPerTrack / kSectorsPerCluster,
                         shape.tableSectors * 128);
    table_.assign(static_cast<std::size_t>(shape.tableSectors) * kSectorBytes, 0x00);
    for (int cluster = 0; cluster < shape.reservedClusters; ++cluster) {
        // Cluster 0 gets low byte 0x01; the other reserved clusters get kLastAll, a full last
        // cluster.
        setLink(cluster, cluster == 0 ? 0x01 : kLastAll);
    }
    // Slots past the last cluster get a non-zero low byte, so the stored table shows them as
    // taken.
    for (int cluster = clusters_; cluster < shape.tableSectors * 128; ++cluster) {
        table_[static_cast<std::size_t>(lowAt(cluster))] = kLastAll;
    }
    ipl_.assign(kSectorBytes, kUnused);
    directories_.push_back({-1, std::vector<Bytes>(kDirectoryEntries, Bytes(kEntrySize, kUnused))});
}

// For 2hd, LSN 28 is on track 1, which gives C0 H1 R3.
void HuBasicDisk::sectorAt(int lsn, int& c, int& h, int& r) const {
    const int track = lsn / sectorsPerTrack_;
    c = track / heads_;
    h = track % heads_;
    r = lsn % sectorsPerTrack_ + 1;
}

void HuBasicDisk::sectorOf(int cluster, int k, int& c, int& h, int& r) const {
    sectorAt(cluster * kSectorsPerCluster + k, c, h, r);
}

// Each table sector covers 128 clusters, low bytes first and high bytes 128 bytes on; for cluster
// 130 the low byte is at 258 and the high byte at 386.
int HuBasicDisk::lowAt(int cluster) const { return (cluster / 128) * kSectorBytes + cluster % 128; }

void HuBasicDisk::setLink(int cluster, int low, int high) {
    table_.at(static_cast<std::size_t>(lowAt(cluster))) = static_cast<std::uint8_t>(low);
    table_.at(static_cast<std::size_t>(lowAt(cluster) + 128)) = static_cast<std::uint8_t>(high);
}

int HuBasicDisk::low(int cluster) const {
    return table_.at(static_cast<std::size_t>(lowAt(cluster)));
}

int HuBasicDisk::high(int cluster) const {
    return table_.at(static_cast<std::size_t>(lowAt(cluster) + 128));
}

std::vector<int> HuBasicDisk::allocate(std::size_t count, int firstCluster) {
    std::vector<int> chain;
    for (int cluster = firstCluster; cluster < clusters_ && chain.size() < count; ++cluster) {
        // Free means both bytes are zero; nothing is marked here, so the caller must link the
        // chain before allocating again.
        if (low(cluster) == 0x00 && high(cluster) == 0x00) {
            chain.push_back(cluster);
        }
    }
    // Like the throw in freeSlot, this one comes before any write, so a failed addFile or
    // addDirectory leaves the disk unchanged.
    if (chain.size() < count) {
        throw std::length_error("the disk is full");
    }
    return chain;
}

int HuBasicDisk::freeSlot(int directory) {
    std::vector<Bytes>& entries = directories_.at(static_cast<std::size_t>(directory)).entries;
    for (std::size_t slot = 0; slot < entries.size(); ++slot) {
        if (entries[slot][0] == kUnused) {
            return static_cast<int>(slot);
        }
    }
    throw std::out_of_range("the directory is full");
}

int HuBasicDisk::addFile(const std::string& name, const std::string& extension, int attribute,
                         const Bytes& content, int directory, int firstCluster) {
    const int slot = freeSlot(directory);
    const std::size_t count =
        content.empty() ? 1 : (content.size() + kClusterBytes - 1) / kClusterBytes;
    const std::vector<int> chain = allocate(count, firstCluster);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const std::size_t from = i * kClusterBytes;
        const std::size_t left = content.size() > from ? content.size() - from : 0;
        const std::size_t inCluster = std::min(left, kClusterBytes);
        // Only the sectors holding content are written, zero-padded; an empty file still gets one
        // sector.
        const int sectors = inCluster == 0 ? 1 : static_cast<int>((inCluster + 255) / 256);
        for (int k = 0; k < sectors; ++k) {
            int c = 0, h = 0, r = 0;
            sectorOf(chain[i], k, c, h, r);
            Bytes data(kSectorBytes, 0x00);
            const std::size_t at = from + static_cast<std::size_t>(k) * kSectorBytes;
            for (std::size_t b = 0; b < kSectorBytes && at + b < content.size(); ++b) {
                data[b] = content[at + b];
            }
            disk_.write(c, h, r, data);
        }
        if (i + 1 < chain.size()) {
            // The next cluster is split at bit 7, so 200 gives low 0x48 and high 0x01.
            setLink(chain[i], chain[i + 1] & 0x7F, chain[i + 1] >> 7);
        } else {
            // The byte is 0x80 plus the index of the last used sector: 1000 bytes use 4 sectors,
            // giving 0x83, and a full cluster gives kLastAll.
            setLink(chain[i], kLastBase + sectors - 1);
        }
    }
    Bytes& raw = entry(slot, directory);
    std::fill(raw.begin(), raw.end(), 0x00);
    raw[0] = static_cast<std::uint8_t>(attribute);
    putName(raw, name, extension);
    raw[0x11] = 0x20;
    // Only the low 16 bits of the size are stored.
    raw[0x12] = static_cast<std::uint8_t>(content.size() & 0xFF);
    raw[0x13] = static_cast<std::uint8_t>((content.size() >> 8) & 0xFF);
    std::copy(std::begin(kDate), std::end(kDate), raw.begin() + 0x18);
    raw[0x1E] = static_cast<std::uint8_t>(chain.front() & 0x7F);
    raw[0x1F] = static_cast<std::uint8_t>(chain.front() >> 7);
    return slot;
}

int HuBasicDisk::addDirectory(const std::string& name, int directory) {
    const int slot = freeSlot(directory);
    // The search starts at cluster 0; the reserved clusters are skipped because their bytes are
    // non-zero.
    const int cluster = allocate(1, 0).front();
    setLink(cluster, kLastAll);
    Bytes& raw = entry(slot, directory);
    std::fill(raw.begin(), raw.end(), 0x00);
    raw[0] = kDirectoryAttribute;
    putName(raw, name, "");
    raw[0x11] = 0x20;
    std::copy(std::begin(kDate), std::end(kDate), raw.begin() + 0x18);
    raw[0x1E] = static_cast<std::uint8_t>(cluster & 0x7F);
    raw[0x1F] = static_cast<std::uint8_t>(cluster >> 7);
    directories_.push_back(
        {cluster, std::vector<Bytes>(kDirectoryEntries, Bytes(kEntrySize, kUnused))});
    // The root is directory 0; this index selects the new directory in addFile and entry.
    return static_cast<int>(directories_.size()) - 1;
}

Bytes& HuBasicDisk::entry(int slot, int directory) {
    return directories_.at(static_cast<std::size_t>(directory))
        .entries.at(static_cast<std::size_t>(slot));
}

int HuBasicDisk::startOf(int slot, int directory) {
    const Bytes& raw = entry(slot, directory);
    // Bytes 0x48 and 0x01 give (1 << 7) | 0x48 = 200.
    return (raw[0x1F] << 7) | raw[0x1E];
}

int HuBasicDisk::clusterOf(int directory) const {
    return directories_.at(static_cast<std::size_t>(directory)).cluster;
}

Bytes HuBasicDisk::bytes() {
    int c = 0, h = 0, r = 0;
    // Each call rewrites the IPL, table and directory sectors and overwrites edits made to them
    // through the FormattedDisk; if one of them has been removed, write throws.
    sectorAt(0, c, h, r);
    disk_.write(c, h, r, ipl_);
    for (std::size_t k = 0; k * kSectorBytes < table_.size(); ++k) {
        sectorAt(tableLsn_ + static_cast<int>(k), c, h, r);
        disk_.write(c, h, r,
                    Bytes(table_.begin() + static_cast<long>(k * kSectorBytes),
                          table_.begin() + static_cast<long>((k + 1) * kSectorBytes)));
    }
    for (const Directory& directory : directories_) {
        const Bytes all = concat(directory.entries);
        for (int k = 0; k < kSectorsPerCluster; ++k) {
            // Cluster -1 marks the root, which is stored from directoryLsn on; a subdirectory
            // fills the 16 sectors of its own cluster.
            if (directory.cluster < 0) {
                sectorAt(directoryLsn_ + k, c, h, r);
            } else {
                sectorOf(directory.cluster, k, c, h, r);
            }
            disk_.write(
                c, h, r,
                Bytes(all.begin() + k * kSectorBytes, all.begin() + (k + 1) * kSectorBytes));
        }
    }
    return disk_.bytes();
}

}  // namespace vantrex::builder
