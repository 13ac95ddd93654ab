// vantrex-worst-files-images: writes into FOLDER images whose file systems
// are as bad as each system lets them be, 64 disks to an image, to time the
// file-system layer on them (vantrex-files-worst):
// - fat8-cross.d88: N88-BASIC 2HD, every one of the 352 directory slots a
//   file claiming the one chain through every data cluster (1 MB);
// - fat8-loop.d88: the same, the chain running back to its start, each
//   entry entering the loop at another cluster;
// - fat12-deep.d88: PC-98 MS-DOS 2HD, a full root and 400 directories each
//   inside the last, every one full: files claiming one chain of 600
//   clusters, deleted entries whose size covers the free clusters, and at
//   the bottom a directory leading back to the top;
// - fat12-wide.d88: a full root and one directory of 600 clusters (19,200
//   slots), every file claiming the chain through the other clusters;
// - fat12-huge.d88: a BPB claiming 13 MB though 2.3 MB are there, a
//   directory of 70,000 slots, every file claiming one chain of 4 MB of
//   sectors that are not there;
// - hu-deep.d88: Hu-BASIC 2HD, 120 directories each inside the last, full
//   of files claiming one chain of 100 clusters, deleted entries, and a
//   directory leading back up;
// - cpm-cross.d88: PC-8801 CP/M 2HD, all 128 directory entries files of
//   their own listing the same eight blocks;
// - mixed.d88: 64 disks, the ones above in turn.
//
// Usage: vantrex-worst-files-images FOLDER
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "builder.h"
#include "cpm_disk.h"
#include "fat12_disk.h"
#include "fat8_disk.h"
#include "hu_basic_disk.h"

namespace builder = vantrex::builder;

using builder::Bytes;

namespace {

constexpr int kDisks = 64;

std::string numbered(const char* stem, int k, int digits) {
    std::string number = std::to_string(k);
    if (static_cast<int>(number.size()) < digits) {
        number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
    }
    return stem + number;
}

void putLe16(Bytes& bytes, std::size_t at, int value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// ---- NEC FAT8 ----

constexpr int kFat8Free = 0xFF;
constexpr int kFat8Last = 0xC0;

// Every slot of the directory a file whose chain runs through every data
// cluster; with `loop` the last cluster leads back to the first, and each
// entry starts one cluster further on.
Bytes fat8Disk(bool loop) {
    builder::Fat8Disk disk("n88-2hd");
    std::vector<int> chain;
    for (int cluster = 0; cluster < disk.clusters(); ++cluster) {
        if (disk.table()[static_cast<std::size_t>(cluster)] == kFat8Free) {
            chain.push_back(cluster);
        }
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const int next = i + 1 < chain.size() ? chain[i + 1]
                         : loop               ? chain.front()
                                              : kFat8Last + disk.sectorsPerCluster();
        disk.table()[static_cast<std::size_t>(chain[i])] = static_cast<std::uint8_t>(next);
        for (int k = 0; k < disk.sectorsPerCluster(); ++k) {
            int c = 0, h = 0, r = 0;
            disk.sectorOf(chain[i], k, c, h, r);
            disk.disk().write(c, h, r, Bytes(256, static_cast<std::uint8_t>('A' + i % 26)));
        }
    }
    // A machine-code header that claims all of memory.
    int c = 0, h = 0, r = 0;
    disk.sectorOf(chain.front(), 0, c, h, r);
    disk.disk().write(c, h, r, Bytes{0x00, 0x00, 0xFF, 0xFF});
    const int slots = disk.directorySectors() * 256 / 16;
    const std::uint8_t attributes[] = {0x01, 0x80, 0x00};
    for (int slot = 0; slot < slots; ++slot) {
        Bytes& raw = disk.entry(slot);
        const std::string name = numbered("F", slot, 5) + "BIN";
        for (std::size_t i = 0; i < 9; ++i) {
            raw[i] = static_cast<std::uint8_t>(name[i]);
        }
        raw[9] = attributes[slot % 3];
        raw[10] = static_cast<std::uint8_t>(
            loop ? chain[static_cast<std::size_t>(slot) % chain.size()] : chain.front());
    }
    return disk.bytes();
}

// ---- FAT12 ----

constexpr int kFat12Last = 0xFFF;
constexpr std::size_t kFat12Cluster = 26;
constexpr std::size_t kFat12Size = 28;
constexpr std::uint8_t kFat12Deleted = 0xE5;

// Points every file entry at a chain through `clusters`, whose bytes it
// states, and deletes each entry in `deleted`, its size covering the free
// clusters from `firstFree` on.
void claimChain(builder::Fat12Disk& disk, const std::vector<int>& files,
                const std::vector<int>& deleted, const std::vector<int>& clusters, int firstFree) {
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        disk.table()[static_cast<std::size_t>(clusters[i])] =
            i + 1 < clusters.size() ? clusters[i + 1] : kFat12Last;
    }
    const auto bytes = static_cast<std::uint32_t>(clusters.size()) *
                       static_cast<std::uint32_t>(disk.clusterBytes());
    for (const int file : files) {
        Bytes& raw = disk.entry(file);
        putLe16(raw, kFat12Cluster, clusters.front());
        putLe32(raw, kFat12Size, bytes);
    }
    for (const int file : deleted) {
        Bytes& raw = disk.entry(file);
        raw[0] = kFat12Deleted;
        putLe16(raw, kFat12Cluster, firstFree);
        putLe32(raw, kFat12Size, 0xFFFFFFFFu);
    }
}

// The clusters the table still has free, from the first on, at most `count`.
std::vector<int> freeClusters(builder::Fat12Disk& disk, std::size_t count) {
    std::vector<int> clusters;
    for (int cluster = 2; cluster < disk.clusters() + 2 && clusters.size() < count; ++cluster) {
        if (disk.table()[static_cast<std::size_t>(cluster)] == 0) {
            clusters.push_back(cluster);
        }
    }
    return clusters;
}

// The root full of files; then 400 directories, each the last one's child,
// each one cluster of two dot entries, 25 files, 4 deleted ones and the
// next directory; the deepest leads back to the first.
Bytes fat12Deep() {
    builder::Fat12Disk disk("pc98-2hd");
    constexpr int kDepth = 400;
    std::vector<int> files;
    std::vector<int> deleted;
    for (int k = 0; k < disk.shape().rootEntries - 1; ++k) {
        files.push_back(disk.addFile(numbered("R", k, 7), "DAT", {}));
    }
    int parent = disk.addDirectory("D0000000");
    const int first = parent;
    for (int depth = 1; depth <= kDepth; ++depth) {
        for (int k = 0; k < 29; ++k) {
            const int index =
                disk.addFile(numbered("F", k, 7), k % 2 == 0 ? "TXT" : "COM", {}, parent);
            (k < 25 ? files : deleted).push_back(index);
        }
        if (depth < kDepth) {
            parent = disk.addDirectory(numbered("D", depth, 7), parent);
        } else {
            // A directory whose cluster is the topmost one's: it leads back up.
            const int up = disk.addDirectory("UP", parent);
            putLe16(disk.entry(up), kFat12Cluster, disk.startOf(first));
        }
    }
    const std::vector<int> chain = freeClusters(disk, 600);
    claimChain(disk, files, deleted, chain, chain.back() + 1);
    return disk.bytes();
}

// The root full of files, and one directory of 600 clusters full of them,
// every eighth deleted; the files claim a chain of 400 clusters, the
// deleted ones the 220 free clusters after it.
Bytes fat12Wide() {
    builder::Fat12Disk disk("pc98-2hd");
    std::vector<int> files;
    std::vector<int> deleted;
    for (int k = 0; k < disk.shape().rootEntries - 1; ++k) {
        files.push_back(disk.addFile(numbered("R", k, 7), "DAT", {}));
    }
    const int folder = disk.addDirectory("WIDE");
    const int slots = 600 * disk.clusterBytes() / 32 - 2;
    for (int k = 0; k < slots; ++k) {
        const int index = disk.addFile(numbered("W", k, 7), "BIN", {}, folder);
        (k % 8 == 7 ? deleted : files).push_back(index);
    }
    const std::vector<int> chain = freeClusters(disk, 400);
    claimChain(disk, files, deleted, chain, chain.back() + 1);
    return disk.bytes();
}

// A BPB that claims 255 cylinders of 26 sectors of 1 KB (3,308 clusters of
// 4 KB), which one stray record's cylinder makes the disk seem to have,
// though only its first 44 cylinders are there; a root directory holding
// one directory of 70,000 slots, every file claiming the same chain of
// 1,000 clusters (4 MB) on the cylinders that are not there.
Bytes fat12Huge() {
    const builder::Fat12Disk::Shape shape{255, 2, 26, 3, 4, 1, 2, 5, 512, 0xF0};
    builder::Fat12Disk disk(shape);
    constexpr int kSlots = 70000;
    constexpr int kFirstDirectory = 3;
    constexpr int kFirstFile = 1000;
    constexpr int kFileClusters = 1000;
    constexpr int kPresentCylinders = 44;
    const int perCluster = disk.clusterBytes() / 32;
    const int directoryClusters = (kSlots + perCluster - 1) / perCluster;
    const int folder = disk.addDirectory("WIDE");
    putLe16(disk.entry(folder), kFat12Cluster, kFirstDirectory);
    const auto link = [&](int first, int count) {
        for (int k = 0; k < count; ++k) {
            disk.table()[static_cast<std::size_t>(first + k)] =
                k + 1 < count ? first + k + 1 : kFat12Last;
        }
    };
    link(kFirstDirectory, directoryClusters);
    link(kFirstFile, kFileClusters);
    for (int d = 0; d < directoryClusters; ++d) {
        Bytes cluster(static_cast<std::size_t>(disk.clusterBytes()), 0x00);
        for (int k = 0; k < perCluster && d * perCluster + k < kSlots; ++k) {
            const std::size_t at = static_cast<std::size_t>(k) * 32;
            const std::string name = numbered("W", d * perCluster + k, 7) + "BIN";
            for (std::size_t i = 0; i < 11; ++i) {
                cluster[at + i] = static_cast<std::uint8_t>(name[i]);
            }
            cluster[at + 11] = 0x20;
            putLe16(cluster, at + kFat12Cluster, kFirstFile);
            putLe32(cluster, at + kFat12Size,
                    static_cast<std::uint32_t>(kFileClusters * disk.clusterBytes()));
        }
        const std::size_t sector = static_cast<std::size_t>(disk.sectorBytes());
        for (int k = 0; k < shape.sectorsPerCluster; ++k) {
            int c = 0, h = 0, r = 0;
            disk.sectorOf(kFirstDirectory + d, k, c, h, r);
            const auto from = cluster.begin() + static_cast<long>(k * sector);
            disk.disk().write(c, h, r, Bytes(from, from + static_cast<long>(sector)));
        }
    }
    for (int c = kPresentCylinders; c < shape.cylinders; ++c) {
        for (int h = 0; h < shape.heads; ++h) {
            disk.disk().track(c, h, 0, shape.sizeCode);
        }
    }
    disk.disk().record(kPresentCylinders - 1, 0, shape.sectorsPerTrack).c = 254;
    return disk.bytes();
}

// ---- Hu-BASIC ----

constexpr int kHuSlots = 128;
constexpr int kHuBinary = 0x01;
constexpr int kHuAscii = 0x04;
constexpr int kHuDirectory = 0x80;
constexpr int kHuLast = 0x8F;

// Writes entry `slot` of `directory` as a file (or a directory) starting at
// `cluster` and stating `size` bytes.
void huEntry(builder::HuBasicDisk& disk, int directory, int slot, int attribute,
             const std::string& name, int cluster, int size) {
    Bytes& raw = disk.entry(slot, directory);
    std::fill(raw.begin(), raw.end(), 0x20);
    raw[0] = static_cast<std::uint8_t>(attribute);
    for (std::size_t i = 0; i < name.size() && i < 13; ++i) {
        raw[1 + i] = static_cast<std::uint8_t>(name[i]);
    }
    raw[0x12] = static_cast<std::uint8_t>(size & 0xFF);
    raw[0x13] = static_cast<std::uint8_t>((size >> 8) & 0xFF);
    raw[0x1E] = static_cast<std::uint8_t>(cluster & 0x7F);
    raw[0x1F] = static_cast<std::uint8_t>(cluster >> 7);
}

// 120 directories each inside the last, one cluster each: 120 files
// claiming the chain through the 100 clusters after them, 7 deleted files
// over the free clusters and the next directory; the deepest leads back up.
Bytes huDeep() {
    builder::HuBasicDisk disk("2hd");
    constexpr int kDepth = 120;
    constexpr int kChain = 100;
    std::vector<int> directories{builder::HuBasicDisk::kRoot};
    for (int depth = 1; depth <= kDepth; ++depth) {
        directories.push_back(disk.addDirectory(numbered("DIR", depth, 4), directories.back()));
    }
    const int firstChain = disk.clusterOf(directories.back()) + 1;
    for (int k = 0; k < kChain; ++k) {
        const int cluster = firstChain + k;
        const int next = cluster + 1;
        if (k + 1 < kChain) {
            disk.setLink(cluster, next & 0x7F, next >> 7);
        } else {
            disk.setLink(cluster, kHuLast);
        }
    }
    const int firstFree = firstChain + kChain;
    for (const int directory : directories) {
        // Slot 0 holds the next directory, except in the deepest.
        const bool deepest = directory == directories.back();
        for (int slot = deepest ? 0 : 1; slot < kHuSlots; ++slot) {
            const bool gone = slot > 120;
            huEntry(disk, directory, slot, gone ? 0x00 : (slot % 2 == 0 ? kHuBinary : kHuAscii),
                    numbered("FILE", slot, 4), gone ? firstFree : firstChain, 0xFFFF);
        }
    }
    // The deepest directory's last slot leads back to the topmost directory.
    huEntry(disk, directories.back(), kHuSlots - 1, kHuDirectory, "UP",
            disk.clusterOf(directories[1]), 0);
    return disk.bytes();
}

// ---- CP/M ----

constexpr std::size_t kCpmNameOffset = 1;

// All 128 entries: files of their own names, each listing the first file's
// eight blocks.
Bytes cpmCross() {
    builder::CpmDisk disk("cpm-pc88-2hd");
    const int first = disk.addFile(0, "FIRST   DAT", Bytes(16384, 'C'));
    const Bytes model = disk.entry(first);
    for (int index = 0; index < 128; ++index) {
        Bytes& raw = disk.entry(index);
        raw = model;
        const std::string name = numbered("C", index, 7) + "DAT";
        for (std::size_t i = 0; i < 11; ++i) {
            raw[kCpmNameOffset + i] = static_cast<std::uint8_t>(name[i]);
        }
    }
    return disk.bytes();
}

struct Made {
    const char* name;
    Bytes disk;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: vantrex-worst-files-images FOLDER\n", stderr);
        return 1;
    }
    const std::filesystem::path folder = argv[1];
    try {
        std::filesystem::create_directories(folder);
        const Made made[] = {
            {"fat8-cross.d88", fat8Disk(false)}, {"fat8-loop.d88", fat8Disk(true)},
            {"fat12-deep.d88", fat12Deep()},     {"fat12-wide.d88", fat12Wide()},
            {"fat12-huge.d88", fat12Huge()},     {"hu-deep.d88", huDeep()},
            {"cpm-cross.d88", cpmCross()},
        };
        bool ok = true;
        std::vector<Bytes> mixed;
        for (const Made& one : made) {
            ok = ok && builder::writeFile((folder / one.name).string(),
                                          builder::concat(std::vector<Bytes>(kDisks, one.disk)));
        }
        for (int k = 0; k < kDisks; ++k) {
            mixed.push_back(made[static_cast<std::size_t>(k) % std::size(made)].disk);
        }
        ok = ok && builder::writeFile((folder / "mixed.d88").string(), builder::concat(mixed));
        if (!ok) {
            std::fprintf(stderr, "vantrex-worst-files-images: cannot write into %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrex-worst-files-images: %s\n", e.what());
        return 1;
    }
    return 0;
}
