/*
 * Builds F-BASIC disk images in memory. The constructor picks a row of kShapes and works out the
 * cluster count. addFile fills the lowest free clusters sector by sector and links them in the
 * table. bytes() then writes the directory, table and ID sectors over the formatted disk. The
 * table, ID sector and entries live only in members until bytes() runs, so any change made through
 * table(), idSector() or entry() before that call reaches the image.
 */
#include "f_basic_disk.h"

#include <algorithm>
#include <stdexcept>

namespace vantrex::builder {
namespace {

struct Shape {
    const char* format;
    int cylinders;
    int sectorsPerTrack;
    int sectorsPerCluster;
    int firstDataTrack;  // C * 2 + H of cluster 0
    int table[3];        // C, H, R
    int id[3];
    int directory[3];  // the first sector; the rest follow in R, H, C order
    int directorySectors;
    char idLetter;  // 0: nothing known is written
};

constexpr Shape kShapes[] = {
    {"fbasic-2d", 40, 16, 8, 4, {1, 0, 1}, {0, 0, 3}, {1, 0, 4}, 29, 'S'},
    {"fbasic-2dd", 80, 16, 16, 4, {1, 0, 1}, {0, 0, 3}, {1, 0, 4}, 29, 'E'},
    {"fbasic-2hd", 77, 26, 26, 2, {0, 1, 1}, {0, 1, 2}, {0, 1, 4}, 23, 0},
};

const Shape& shapeOf(const std::string& format) {
    for (const Shape& shape : kShapes) {
        if (format == shape.format) {
            return shape;
        }
    }
    throw std::invalid_argument("no F-BASIC format " + format);
}

constexpr int kEntrySize = 32;
constexpr int kTableHead = 5;
constexpr std::uint8_t kFree = 0xFF;
constexpr std::uint8_t kLastBase = 0xC0;

}  // namespace

FBasicDisk::FBasicDisk(const std::string& format)
    : disk_(shapeOf(format).cylinders, 2, shapeOf(format).sectorsPerTrack, 1, 0xFF) {
    const Shape& shape = shapeOf(format);
    sectorsPerTrack_ = shape.sectorsPerTrack;
    sectorsPerCluster_ = shape.sectorsPerCluster;
    firstDataTrack_ = shape.firstDataTrack;
    // Example, fbasic-2d: (40 * 2 - 4) = 76 tracks, each holding 16 / 8 = 2 clusters, give 152
    // clusters.
    clusters_ = (shape.cylinders * 2 - shape.firstDataTrack) *
                (shape.sectorsPerTrack / shape.sectorsPerCluster);
    tableC_ = shape.table[0];
    tableH_ = shape.table[1];
    tableR_ = shape.table[2];
    idC_ = shape.id[0];
    idH_ = shape.id[1];
    idR_ = shape.id[2];
    directoryC_ = shape.directory[0];
    directoryH_ = shape.directory[1];
    directoryR_ = shape.directory[2];
    // The first kTableHead bytes belong to the table itself, and every cluster byte starts out
    // free.
    table_.assign(256, kFree);
    table_[0] = 0x00;
    id_.assign(256, 0x00);
    if (shape.idLetter != 0) {
        id_[0] = static_cast<std::uint8_t>(shape.idLetter);
        id_[1] = ' ';
        id_[2] = ' ';
    }
    // Example, fbasic-2d: 29 sectors * 256 / 32 = 232 entries, each all 0xFF, which addFile reads
    // as never used.
    entries_.assign(static_cast<std::size_t>(shape.directorySectors) * 256 / kEntrySize,
                    Bytes(kEntrySize, 0xFF));
}

// Clusters are numbered from the first data track on, perTrack to a track, and R counts from 1
// within the track. Example, fbasic-2d cluster 5, k 2: perTrack is 2 and the track is 6, so C3 H0
// R11.
void FBasicDisk::sectorOf(int cluster, int k, int& c, int& h, int& r) const {
    const int perTrack = sectorsPerTrack_ / sectorsPerCluster_;
    const int track = firstDataTrack_ + cluster / perTrack;
    c = track / 2;
    h = track % 2;
    r = (cluster % perTrack) * sectorsPerCluster_ + 1 + k;
}

void FBasicDisk::tableSector(int& c, int& h, int& r) const {
    c = tableC_;
    h = tableH_;
    r = tableR_;
}

int FBasicDisk::addFile(const std::string& name, int type, int ascii, int random,
                        const Bytes& content) {
    const std::size_t clusterBytes = static_cast<std::size_t>(sectorsPerCluster_) * 256;
    int slot = 0;
    // The slot is found before any cluster is written, so a full directory throws
    // std::out_of_range from at() and leaves the table as it was.
    while (entries_.at(static_cast<std::size_t>(slot))[0] != 0xFF) {
        ++slot;
    }
    // An empty file still takes one cluster and writes one zeroed sector.
    const std::size_t count =
        content.empty() ? 1 : (content.size() + clusterBytes - 1) / clusterBytes;
    std::vector<int> chain;
    for (int cluster = 0; cluster < clusters_ && chain.size() < count; ++cluster) {
        if (table_[static_cast<std::size_t>(kTableHead + cluster)] == kFree) {
            chain.push_back(cluster);
        }
    }
    if (chain.size() < count) {
        throw std::length_error("the disk is full");
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const std::size_t from = i * clusterBytes;
        const std::size_t left = content.size() > from ? content.size() - from : 0;
        const std::size_t inCluster = std::min(left, clusterBytes);
        // Only the sectors that hold content are written, and the last one is zero-padded.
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
        // Each cluster's byte points to the next cluster, and the last one gets kLastBase plus the
        // number of sectors used minus one. Example, fbasic-2d, 3000 bytes: the second cluster
        // holds 952 bytes in 4 sectors, so its byte becomes 0xC3.
        table_[static_cast<std::size_t>(kTableHead + chain[i])] =
            i + 1 < chain.size() ? static_cast<std::uint8_t>(chain[i + 1])
                                 : static_cast<std::uint8_t>(kLastBase + sectors - 1);
    }
    Bytes& raw = entry(slot);
    // Bytes 16..31 stay 0xFF, while 8..10 and 15 are zeroed; byte 14 holds the first cluster,
    // which startOf reads back.
    std::fill(raw.begin(), raw.end(), 0xFF);
    for (int i = 0; i < 8; ++i) {
        raw[static_cast<std::size_t>(i)] =
            i < static_cast<int>(name.size())
                ? static_cast<std::uint8_t>(name[static_cast<std::size_t>(i)])
                : 0x20;
    }
    raw[8] = raw[9] = raw[10] = 0x00;
    raw[11] = static_cast<std::uint8_t>(type);
    raw[12] = static_cast<std::uint8_t>(ascii);
    raw[13] = static_cast<std::uint8_t>(random);
    raw[14] = static_cast<std::uint8_t>(chain.front());
    raw[15] = 0x00;
    return slot;
}

// Lengths and addresses are stored high byte first. Example: a 3-byte body loaded at 0x1000 starts
// 00 00 03 10 00 and ends FF 00 00, then the two run-address bytes, then 1A.
Bytes FBasicDisk::machineCode(int load, int run, const Bytes& body) {
    const int length = static_cast<int>(body.size());
    Bytes file = {0x00, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                  static_cast<std::uint8_t>(load >> 8), static_cast<std::uint8_t>(load)};
    file.insert(file.end(), body.begin(), body.end());
    const Bytes trailer = {
        0xFF, 0x00, 0x00, static_cast<std::uint8_t>(run >> 8), static_cast<std::uint8_t>(run),
        0x1A};
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
}

Bytes& FBasicDisk::entry(int index) { return entries_.at(static_cast<std::size_t>(index)); }

int FBasicDisk::startOf(int index) const {
    return entries_.at(static_cast<std::size_t>(index))[14];
}

// Data sectors were already written by addFile. Here only the directory, table and ID sector are
// written, so calling bytes() again after further edits rewrites them.
Bytes FBasicDisk::bytes() {
    disk_.writeRun(directoryC_, directoryH_, directoryR_, concat(entries_));
    disk_.write(tableC_, tableH_, tableR_, table_);
    disk_.write(idC_, idH_, idR_, id_);
    return disk_.bytes();
}

}  // namespace vantrex::builder
