// The bounds a volume keeps on a hostile disk: all the chains together,
// the directory slots read, the depth of subdirectories; and the sectors
// that cross-linked files share, read once and kept.
#include <gtest/gtest.h>
#include <vantrex/files.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fat12_disk.h"
#include "fat8_disk.h"
#include "hu_basic_disk.h"
#include "open_volume.h"

namespace vantrex::files {
namespace {

using builder::Bytes;
using test::OpenVolume;

constexpr int kBasic = 0x80;
constexpr int kStatusDataCrcError = 0xB0;

bool has(const std::vector<Finding>& findings, Finding::Kind kind) {
    return std::any_of(findings.begin(), findings.end(),
                       [kind](const Finding& f) { return f.kind == kind; });
}

// Every slot of the directory a BASIC file named `name` + its slot.
void everySlotStartsAt(builder::Fat8Disk& fat8, int slots, int cluster) {
    for (int slot = 0; slot < slots; ++slot) {
        Bytes& entry = fat8.entry(slot);
        const std::string name = "X" + std::to_string(100000 + slot).substr(1);
        std::fill(entry.begin(), entry.begin() + 9, 0x20);
        std::copy(name.begin(), name.end(), entry.begin());
        entry[9] = kBasic;
        entry[10] = static_cast<std::uint8_t>(cluster);
    }
}

// All 352 slots of a 2HD disk claim the chain through every data cluster
// (1 MB): together 352 MB, past the volume's bound. The chains are
// followed in entry order until it; the rest are cut, and say so.
TEST(VolumeBounds, CrossLinkedChainsTogetherStopAtTheBound) {
    builder::Fat8Disk fat8("n88-2hd");
    const std::vector<int> chain = fat8.chainFreeClusters();
    const int slots = fat8.directorySectors() * 256 / 16;
    everySlotStartsAt(fat8, slots, chain.front());
    OpenVolume open(fat8.bytes());
    ASSERT_TRUE(open.opened());
    ASSERT_EQ(open.count(), slots);

    const int clusterBytes = fat8.sectorsPerCluster() * 256;
    const std::int64_t bound = Volume::kMaxTotalBytes / clusterBytes;
    const std::size_t whole = static_cast<std::size_t>(bound) / chain.size();
    std::int64_t followed = 0;
    for (int i = 0; i < slots; ++i) {
        SCOPED_TRACE(i);
        const Entry& entry = open.entry(i);
        followed += static_cast<std::int64_t>(entry.chain.size());
        const std::size_t index = static_cast<std::size_t>(i);
        if (index < whole) {
            EXPECT_EQ(entry.chain, chain);
            EXPECT_FALSE(has(entry.findings, Finding::Kind::kNotFollowed));
            continue;
        }
        const std::size_t taken = index == whole ? bound % chain.size() : 0;
        ASSERT_EQ(entry.chain.size(), taken);
        ASSERT_TRUE(has(entry.findings, Finding::Kind::kNotFollowed));
        const Finding& cut =
            *std::find_if(entry.findings.begin(), entry.findings.end(),
                          [](const Finding& f) { return f.kind == Finding::Kind::kNotFollowed; });
        EXPECT_EQ(cut.cluster, chain[taken]);
        EXPECT_EQ(cut.value, bound);
        EXPECT_EQ(entry.size, static_cast<std::int64_t>(taken) * clusterBytes);
    }
    EXPECT_EQ(followed, bound);

    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(open.read(0, bytes).whole);  // shared, but its own chain is sound
    EXPECT_EQ(bytes.size(), chain.size() * static_cast<std::size_t>(clusterBytes));
    const FileRead& cut = open.read(static_cast<int>(whole), bytes);
    EXPECT_FALSE(cut.whole);
    EXPECT_EQ(cut.size, static_cast<std::int64_t>(bound % chain.size()) * clusterBytes);
}

// Files that share one chain, a sector of it with a CRC error and one
// missing, read alike whatever their order, from the image or from the
// sectors kept after the second read.
TEST(VolumeBounds, CrossLinkedFilesReadAlikeFromTheKeptSectors) {
    builder::Fat8Disk fat8("n88-2d");
    const int first = fat8.addFile("SHARED BAS", kBasic, Bytes(6 * 2048, 0x33));
    const std::vector<int> chain = fat8.chainOf(first);
    for (int slot = 1; slot < 20; ++slot) {
        Bytes& entry = fat8.entry(slot);
        entry = fat8.entry(first);
        entry[0] = static_cast<std::uint8_t>('A' + slot);
    }
    for (int k = 0; k < fat8.sectorsPerCluster(); ++k) {
        int c = 0, h = 0, r = 0;
        fat8.sectorOf(chain[1], k, c, h, r);
        Bytes data(256);
        std::fill(data.begin(), data.end(), static_cast<std::uint8_t>(k * 16 + r));
        fat8.disk().write(c, h, r, data);
    }
    int c = 0, h = 0, r = 0;
    fat8.sectorOf(chain[2], 3, c, h, r);
    fat8.disk().record(c, h, r).status = kStatusDataCrcError;
    fat8.sectorOf(chain[4], 5, c, h, r);
    fat8.disk().remove(c, h, r);
    OpenVolume open(fat8.bytes());
    ASSERT_EQ(open.count(), 20);

    std::vector<std::uint8_t> want;
    const FileRead firstRead = open.read(0, want);
    ASSERT_EQ(want.size(), 6u * 2048);
    EXPECT_FALSE(firstRead.whole);
    for (const int index : {19, 3, 0, 7, 19, 12, 1, 0}) {
        SCOPED_TRACE(index);
        std::vector<std::uint8_t> bytes;
        const FileRead& read = open.read(index, bytes);
        EXPECT_EQ(bytes, want);
        EXPECT_FALSE(read.whole);
        std::vector<std::int64_t> spoilt;
        for (const Finding& f : read.findings) {
            if (f.kind == Finding::Kind::kSectorError || f.kind == Finding::Kind::kMissingSector) {
                spoilt.push_back(f.offset);
            }
        }
        EXPECT_EQ(spoilt, (std::vector<std::int64_t>{2 * 2048 + 3 * 256, 4 * 2048 + 5 * 256}));
    }
}

// Directories nested 40 deep, each holding a file and the next: the
// entries 32 directories down are listed, the directory below them too,
// but not what it holds.
TEST(VolumeBounds, DirectoriesDeeperThanTheBoundAreListedNotRead) {
    constexpr int kLevels = 40;
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        bool findingOnTheEntry;  // else the volume's
    };
    const Case cases[] = {
        {"FAT12",
         [] {
             builder::Fat12Disk fat("pc98-2hd");
             int parent = -1;
             for (int level = 1; level <= kLevels; ++level) {
                 parent = fat.addDirectory("D" + std::to_string(level), parent);
                 fat.addFile("F", "TXT", Bytes(10, 'F'), parent);
             }
             return fat.bytes();
         },
         true},
        {"Hu-BASIC",
         [] {
             builder::HuBasicDisk hu("2hd");
             int parent = builder::HuBasicDisk::kRoot;
             for (int level = 1; level <= kLevels; ++level) {
                 parent = hu.addDirectory("D" + std::to_string(level), parent);
                 hu.addFile("F", "TXT", 0x01, Bytes(10, 'F'), parent);
             }
             return hu.bytes();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenVolume open(c.make());
        ASSERT_TRUE(open.opened());
        std::string path;
        int deepest = -1;
        for (int level = 1; level <= Volume::kMaxDepth + 1; ++level) {
            path += (level > 1 ? "/D" : "D") + std::to_string(level);
            deepest = -1;
            for (int i = 0; i < open.count(); ++i) {
                deepest = open.entry(i).path == path ? i : deepest;
            }
            ASSERT_GE(deepest, 0) << path;
        }
        // D1 to D33, and the file in each of D1 to D32.
        EXPECT_EQ(open.count(), 2 * Volume::kMaxDepth + 1);
        const std::vector<Finding>& findings =
            c.findingOnTheEntry ? open.entry(deepest).findings : open.volume().findings();
        // D33's entries would lie 33 directories down.
        ASSERT_TRUE(has(findings, Finding::Kind::kTooDeep));
        const Finding& deep = *std::find_if(findings.begin(), findings.end(), [](const Finding& f) {
            return f.kind == Finding::Kind::kTooDeep;
        });
        EXPECT_EQ(deep.value, Volume::kMaxDepth + 1);
        EXPECT_EQ(deep.cluster, open.entry(deepest).startCluster);
    }
}

// A BPB disk of 82 cylinders of 26 sectors of 1 KB, clusters of 4 KB, and
// a directory of 70,000 slots: the volume reads kMaxDirectorySlots of them
// and says where it stopped.
TEST(VolumeBounds, NoMoreDirectorySlotsThanTheBoundAreRead) {
    const builder::Fat12Disk::Shape shape{82, 2, 26, 3, 4, 1, 2, 5, 512, 0xF0};
    builder::Fat12Disk fat(shape);
    constexpr int kSlots = 70000;
    constexpr int kFirst = 3;
    const int perCluster = fat.clusterBytes() / 32;
    const int clusters = (kSlots + perCluster - 1) / perCluster;
    const int folder = fat.addDirectory("WIDE");
    Bytes& entry = fat.entry(folder);
    entry[26] = kFirst;
    entry[27] = 0;
    for (int k = 0; k < clusters; ++k) {
        fat.table()[static_cast<std::size_t>(kFirst + k)] =
            k + 1 < clusters ? kFirst + k + 1 : 0xFFF;
        for (int s = 0; s < shape.sectorsPerCluster; ++s) {
            Bytes sector(static_cast<std::size_t>(fat.sectorBytes()), 0x00);
            for (std::size_t at = 0; at < sector.size(); at += 32) {
                const int slot = (k * shape.sectorsPerCluster + s) * fat.sectorBytes() / 32 +
                                 static_cast<int>(at / 32);
                if (slot >= kSlots) {
                    break;
                }
                const std::string name = "W" + std::to_string(10000000 + slot).substr(1) + "BIN";
                std::copy(name.begin(), name.end(), sector.begin() + static_cast<long>(at));
                sector[at + 11] = 0x20;
            }
            int c = 0, h = 0, r = 0;
            fat.sectorOf(kFirst + k, s, c, h, r);
            fat.disk().write(c, h, r, sector);
        }
    }
    OpenVolume open(fat.bytes());
    ASSERT_TRUE(open.opened());
    EXPECT_EQ(open.detection().format, "fat12-bpb");
    // The root's one entry and the slots of WIDE up to the bound.
    ASSERT_EQ(open.count(), Volume::kMaxDirectorySlots);
    EXPECT_EQ(open.entry(open.count() - 1).name, "W0065534.BIN");
    ASSERT_TRUE(has(open.volume().findings(), Finding::Kind::kTooManyEntries));
    const Finding& stop = open.volume().findings().back();
    EXPECT_EQ(stop.kind, Finding::Kind::kTooManyEntries);
    int c = 0, h = 0, r = 0;
    const int slot = Volume::kMaxDirectorySlots - 1;  // the first slot of WIDE not read
    const int sectorSlots = fat.sectorBytes() / 32;
    fat.sectorOf(kFirst + slot / perCluster, slot % perCluster / sectorSlots, c, h, r);
    EXPECT_EQ(stop.sector.c, c);
    EXPECT_EQ(stop.sector.h, h);
    EXPECT_EQ(stop.sector.r, r);
}

}  // namespace
}  // namespace vantrex::files
