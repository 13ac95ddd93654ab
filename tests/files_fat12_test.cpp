// FAT12 (MS-DOS, MSX-DOS, FM TOWNS, Human68k): detection on every medium
// with and without a BPB, listing with subdirectories, and reading through
// broken tables, over disks the builder formats and the TOWNS's real disk.
#include <gtest/gtest.h>
#include <vantrex/files.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "fat12_disk.h"
#include "fat8_disk.h"
#include "real_images.h"

namespace vantrex::files {
namespace {

using builder::Bytes;
using builder::Fat12Disk;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bytes no two clusters share, so that a misplaced sector shows.
Bytes pattern(std::size_t size, int seed = 0) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i / 7) ^ (i >> 9) ^ static_cast<std::size_t>(seed));
    }
    return bytes;
}

// An image held open with its volume.
class Opened {
public:
    explicit Opened(Bytes image, const Options& options = Options{}) : image_(std::move(image)) {
        opened_ = disk_.open(image_.data(), image_.size()) && disk_.selectDisk(0) &&
                  volume_.open(disk_, options);
    }
    bool opened() const { return opened_; }
    Volume& volume() { return volume_; }
    const Entry& entry(int index) const { return volume_.entry(index); }
    // The entry with this path; -1 when there is none.
    int find(const std::string& path) const {
        for (int i = 0; i < volume_.entryCount(); ++i) {
            if (volume_.entry(i).path == path) {
                return i;
            }
        }
        return -1;
    }
    Bytes read(int index, FileRead* result = nullptr) {
        Bytes bytes;
        const FileRead& read = volume_.read(index, bytes);
        if (result != nullptr) {
            *result = read;
        }
        return bytes;
    }

private:
    Bytes image_;
    DiskImage disk_;
    Volume volume_;
    bool opened_ = false;
};

bool has(const std::vector<Finding>& findings, Finding::Kind kind) {
    return std::any_of(findings.begin(), findings.end(),
                       [kind](const Finding& f) { return f.kind == kind; });
}

Options withDeleted() {
    Options options;
    options.deleted = true;
    return options;
}

const char* const kMedia[] = {"pc98-2hd",   "towns-2hd",     "human68k-2hd", "pc98-2dd-8",
                              "pc98-2dd-9", "dos-2hd-1440k", "msx-1dd-8",    "msx-1dd-9",
                              "msx-2dd-8",  "msx-2dd-9",     "dos-2d-360k"};

// Every medium, with the boot sector its machine writes and with a BPB
// besides: the layout is the medium's own, a file of several clusters and
// one in a subdirectory read back whole, and the space adds up.
TEST(Fat12, ReadsFilesOnEveryMediumWithAndWithoutABpb) {
    for (const char* format : kMedia) {
        for (const bool bpb : {false, true}) {
            SCOPED_TRACE(std::string(format) + (bpb ? " with a BPB" : ""));
            Fat12Disk fat(format);
            if (bpb) {
                fat.writeBpb();
            }
            const Bytes big = pattern(static_cast<std::size_t>(fat.clusterBytes()) * 2 + 100);
            const Bytes small = text("A:\\RUN.EXE\r\n");
            fat.addFile("HELLO", "TXT", big);
            const int sub = fat.addDirectory("SUB");
            fat.addFile("INNER", "BAT", small, sub);
            Opened disk(fat.bytes());
            ASSERT_TRUE(disk.opened());
            EXPECT_EQ(disk.volume().detection().system, System::kFat12);
            EXPECT_EQ(disk.volume().detection().format, format);
            for (const Clue& clue : disk.volume().detection().clues) {
                EXPECT_STRNE(describeRule(clue.rule), "") << clue.rule;
            }
            ASSERT_EQ(disk.volume().entryCount(), 3);
            const int hello = disk.find("HELLO.TXT");
            const int inner = disk.find("SUB/INNER.BAT");
            ASSERT_GE(hello, 0);
            ASSERT_GE(inner, 0);
            EXPECT_EQ(disk.entry(disk.find("SUB")).kind, Entry::Kind::kDirectory);
            EXPECT_EQ(disk.entry(inner).kind, Entry::Kind::kAscii);
            EXPECT_EQ(disk.entry(hello).size, static_cast<std::int64_t>(big.size()));
            EXPECT_EQ(disk.entry(hello).chain.size(), 3u);
            FileRead read;
            EXPECT_EQ(disk.read(hello, &read), big);
            EXPECT_TRUE(read.whole);
            EXPECT_EQ(disk.read(inner, &read), small);
            EXPECT_TRUE(read.whole);
            const Space& space = disk.volume().space();
            EXPECT_EQ(space.clusters, fat.clusters());
            EXPECT_EQ(space.freeClusters, fat.clusters() - 5);
            EXPECT_EQ(space.reservedClusters, 0);
            EXPECT_EQ(space.clusterBytes, fat.clusterBytes());
            EXPECT_TRUE(disk.volume().findings().empty());
        }
    }
}

// A BPB that is sound and fits the tracks is read as it says, even where
// the medium's table says otherwise or has no row.
TEST(Fat12, ASoundBpbOfItsOwnShapeIsReadAsItSays) {
    const Fat12Disk::Shape shapes[] = {
        {80, 2, 9, 2, 1, 1, 2, 5, 112, 0xF9},   // a 720K disk as a modern mkfs writes it
        {80, 2, 15, 2, 1, 1, 2, 7, 224, 0xF9},  // 1.2 MB 2HC, in no table here
        {77, 2, 8, 3, 2, 1, 1, 1, 64, 0xFE},    // 1024-byte sectors, two to a cluster, one table
        {40, 1, 16, 1, 4, 1, 2, 1, 64, 0xFF},   // 256-byte sectors on one side
    };
    for (const Fat12Disk::Shape& shape : shapes) {
        SCOPED_TRACE(shape.sectorsPerTrack);
        Fat12Disk fat(shape);
        const Bytes content = pattern(static_cast<std::size_t>(fat.clusterBytes()) * 3 + 1, 5);
        const int file = fat.addFile("DATA", "BIN", content);
        fat.table()[static_cast<std::size_t>(fat.chainOf(file).back())] = 0xFF8;  // ends it too
        fat.table()[static_cast<std::size_t>(fat.clusters())] = 0xFF7;            // a bad cluster
        Opened disk(fat.bytes());
        ASSERT_TRUE(disk.opened());
        EXPECT_EQ(disk.volume().detection().format, "fat12-bpb");
        ASSERT_EQ(disk.volume().entryCount(), 1);
        FileRead read;
        EXPECT_EQ(disk.read(0, &read), content);
        EXPECT_TRUE(read.whole);
        EXPECT_EQ(disk.volume().space().clusters, fat.clusters());
        EXPECT_EQ(disk.volume().space().freeClusters, fat.clusters() - 5);
        EXPECT_EQ(disk.volume().space().reservedClusters, 1);
    }
}

// A BPB whose fields disagree with the tracks is not trusted: the medium's
// table reads the disk, and the BPB row names what failed.
TEST(Fat12, ABpbThatDoesNotFitTheTracksIsNotTrusted) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"sector size", 0x0C, 0x02},  // 512 on 1024-byte sectors
        {"sectors per track", 0x18, 9},
        {"heads", 0x1A, 3},
        {"sectors per cluster", 0x0D, 3},
        {"no table", 0x10, 0},
        {"more sectors than the disk", 0x14, 0x09},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fat12Disk fat("pc98-2hd");
        fat.writeBpb();
        fat.boot()[c.offset] = c.value;
        fat.addFile("A", "TXT", text("a"));
        Opened disk(fat.bytes());
        ASSERT_TRUE(disk.opened());
        EXPECT_EQ(disk.volume().detection().format, "pc98-2hd");
        EXPECT_EQ(disk.read(0), text("a"));

        Options bpb;
        bpb.format = "fat12-bpb";
        Opened forced(fat.bytes(), bpb);
        ASSERT_TRUE(forced.opened());
        ASSERT_FALSE(forced.volume().detection().clues.empty());
        EXPECT_EQ(forced.volume().detection().clues.front().rule, "fat12.bpb");
        EXPECT_STRNE(describeRule("fat12.bpb"), "");
        EXPECT_FALSE(forced.volume().detection().clues.front().held);
        // Forced without a sound BPB, the disk reads by the medium the tracks fit.
        EXPECT_EQ(forced.read(0), text("a"));
    }
}

// The FM TOWNS's own disk: its root as the manifest lists it, the
// subdirectory below, and files whose bytes carry their own check.
TEST(Fat12, TheTownsDiskListsAsItsManifestSays) {
    Opened disk(test::realImage("fat12_towns_2hd_fputest.d77"), withDeleted());
    ASSERT_TRUE(disk.opened());
    EXPECT_EQ(disk.volume().detection().system, System::kFat12);
    EXPECT_EQ(disk.volume().detection().format, "towns-2hd");
    struct Expected {
        const char* path;
        Entry::Kind kind;
        int attributes;
        std::int64_t size;
        int startCluster;
        bool deleted;
    };
    const Expected expected[] = {
        {"AOMORI", Entry::Kind::kVolumeLabel, 0x28, 0, -1, false},
        {"FPU_CALC.EXP", Entry::Kind::kFile, 0x20, 23836, 2, false},
        {"SUCCESS.EXE", Entry::Kind::kMachineCode, 0x20, 526, 26, false},
        {"FAIL.EXE", Entry::Kind::kMachineCode, 0x20, 526, 27, false},
        {"FPU_CALC.BAT", Entry::Kind::kAscii, 0x20, 242, 80, false},
        {"TMENU.ITM", Entry::Kind::kFile, 0x20, 169, 29, false},
        {"FPU_CALC.BAK", Entry::Kind::kFile, 0x20, 126, 31, false},
        {"FPU2", Entry::Kind::kDirectory, 0x10, 0, 30, false},
        {"?0240001.TMP", Entry::Kind::kFile, 0x20, 0, -1, true},
        {"FPU2/387.ASM", Entry::Kind::kFile, 0x20, 16186, 32, false},
        {"FPU2/MAIN.C", Entry::Kind::kFile, 0x20, 3872, 48, false},
        {"FPU2/MAIN.EXP", Entry::Kind::kFile, 0x20, 28544, 52, false},
    };
    ASSERT_EQ(disk.volume().entryCount(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < disk.volume().entryCount(); ++i) {
        const Expected& want = expected[i];
        const Entry& entry = disk.entry(i);
        SCOPED_TRACE(want.path);
        EXPECT_EQ(entry.path, want.path);
        EXPECT_EQ(entry.kind, want.kind);
        EXPECT_EQ(entry.attributes, want.attributes);
        EXPECT_EQ(entry.size, want.size);
        EXPECT_EQ(entry.startCluster, want.startCluster);
        EXPECT_EQ(entry.deleted, want.deleted);
        EXPECT_TRUE(entry.findings.empty() || want.deleted);
    }
    EXPECT_EQ(disk.entry(0).rawName, text("AOMORI     "));
    EXPECT_EQ(disk.entry(0).statedSize, -1);
    EXPECT_EQ(disk.entry(8).rawName, text("\xE5"
                                          "0240001TMP"));
    const Date bat = disk.entry(4).date;
    EXPECT_EQ(std::vector<int>({bat.year, bat.month, bat.day, bat.hour, bat.minute, bat.second}),
              std::vector<int>({2024, 3, 21, 23, 38, 22}));
    EXPECT_EQ(disk.entry(disk.find("FPU2/MAIN.EXP")).chain.size(), 28u);

    // The batch file is text that runs the program and reports.
    FileRead read;
    const Bytes batch = disk.read(4, &read);
    EXPECT_TRUE(read.whole);
    ASSERT_EQ(batch.size(), 242u);
    const std::string script(batch.begin(), batch.end());
    EXPECT_EQ(script.rfind("Q:\\RUN386 -nocrt A:\\FPU_CALC.EXP\r\n", 0), 0u);
    EXPECT_NE(script.find("A:\\SUCCESS.EXE"), std::string::npos);
    EXPECT_EQ(std::count(batch.begin(), batch.end(), 0), 0);

    // Each .EXE's MZ header states its length: pages of 512, the last one cut.
    for (const int index : {2, 3}) {
        const Bytes exe = disk.read(index, &read);
        EXPECT_TRUE(read.whole);
        ASSERT_GE(exe.size(), 6u);
        EXPECT_EQ(exe[0], 'M');
        EXPECT_EQ(exe[1], 'Z');
        const int lastPage = exe[2] | (exe[3] << 8);
        const int pages = exe[4] | (exe[5] << 8);
        EXPECT_EQ((pages - 1) * 512 + lastPage, static_cast<int>(exe.size()));
    }
    // The protected-mode programs' Phar Lap headers state their lengths
    // too: "MP" in pages as MZ does, "P3" as a 32-bit count at byte 6.
    const Bytes mp = disk.read(disk.find("FPU2/MAIN.EXP"), &read);
    EXPECT_TRUE(read.whole);
    ASSERT_GE(mp.size(), 6u);
    EXPECT_EQ(Bytes(mp.begin(), mp.begin() + 2), text("MP"));
    EXPECT_EQ(((mp[4] | (mp[5] << 8)) - 1) * 512 + (mp[2] | (mp[3] << 8)),
              static_cast<int>(mp.size()));
    const Bytes p3 = disk.read(disk.find("FPU_CALC.EXP"), &read);
    EXPECT_TRUE(read.whole);
    ASSERT_GE(p3.size(), 10u);
    EXPECT_EQ(Bytes(p3.begin(), p3.begin() + 2), text("P3"));
    EXPECT_EQ(p3[6] | (p3[7] << 8) | (p3[8] << 16) | (p3[9] << 24), static_cast<int>(p3.size()));

    const Space& space = disk.volume().space();
    EXPECT_EQ(space.clusters, 1221);
    EXPECT_EQ(space.freeClusters, 1143);
    EXPECT_EQ(space.clusterBytes, 1024);
    EXPECT_TRUE(disk.volume().findings().empty());
}

// Other systems' disks, real and built, are not FAT12, and forced to be
// one they show which check failed.
TEST(Fat12, OtherSystemsDisksAreNotTakenForFat12) {
    std::vector<std::pair<std::string, Bytes>> images;
    for (const char* name : {"hu_2d_x1ndp_sample.d88", "x1_2d_iplonly_x1balls.d88",
                             "fb_2d_2019fm77avdemo.d77", "n66_1d_blank_pc6001vx.d88"}) {
        images.emplace_back(name, test::realImage(name));
    }
    for (const char* format :
         {"n60-1d", "n88-1d", "n66-1dd", "n88-2d", "n88-2dd", "n88-2hd", "n88-2hd-98"}) {
        builder::Fat8Disk fat8(format);
        fat8.addFile("HELLO BAS", 0x80, pattern(3000));
        images.emplace_back(format, fat8.bytes());
    }
    for (const auto& [name, image] : images) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(image.empty());
        Opened detected(image);
        EXPECT_NE(detected.volume().detection().system, System::kFat12);
        Options fat12;
        fat12.format = "fat12";
        Opened forced(image, fat12);
        ASSERT_FALSE(forced.volume().detection().clues.empty());
        EXPECT_FALSE(forced.volume().detection().clues.front().held);
    }
}

// Detection holds up where the media byte of one table copy or an entry of
// the root is spoilt, and for the TOWNS and the X68000 even without both
// media bytes; a table copy that differs is told, and the sound one read.
TEST(Fat12, DetectionHoldsUpOnADamagedTableOrDirectory) {
    struct Case {
        const char* what;
        const char* format;
        bool bpb;
        std::function<void(Fat12Disk&, int file)> spoil;
        bool detected;
        Finding::Kind volumeFinding;
    };
    const auto firstCopyWrong = [](Fat12Disk& fat, int file) {
        fat.tableCopy(1);
        fat.table()[0] = 0x000;
        fat.table()[static_cast<std::size_t>(fat.startOf(file))] = 0x000;
    };
    const auto bothMediaWrong = [](Fat12Disk& fat, int) { fat.table()[0] = 0x000; };
    const auto badEntry = [](Fat12Disk& fat, int) {
        const int junk = fat.addFile("JUNK", "", Bytes());
        fat.entry(junk)[1] = 0x01;
    };
    const Case cases[] = {
        {"first table copy", "pc98-2hd", false, firstCopyWrong, true, Finding::Kind::kTablesDiffer},
        {"first table copy", "msx-2dd-9", false, firstCopyWrong, true,
         Finding::Kind::kTablesDiffer},
        {"both media bytes", "towns-2hd", false, bothMediaWrong, true,
         Finding::Kind::kTablesDiffer},
        {"both media bytes", "human68k-2hd", false, bothMediaWrong, true,
         Finding::Kind::kTablesDiffer},
        {"both media bytes", "pc98-2dd-9", true, bothMediaWrong, true,
         Finding::Kind::kTablesDiffer},
        {"both media bytes", "pc98-2hd", false, bothMediaWrong, false,
         Finding::Kind::kTablesDiffer},
        {"a root entry", "dos-2d-360k", false, badEntry, true, Finding::Kind::kBadEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " of " + c.format);
        Fat12Disk fat(c.format);
        if (c.bpb) {
            fat.writeBpb();
        }
        const Bytes content = pattern(static_cast<std::size_t>(fat.clusterBytes()) * 2);
        const int file = fat.addFile("FILE", "DAT", content);
        fat.addFile("OTHER", "DAT", text("other"));
        c.spoil(fat, file);
        // Both copies spoilt alike: no copy differs.
        const bool alike = c.volumeFinding == Finding::Kind::kTablesDiffer &&
                           std::string(c.what) == "both media bytes";
        Opened disk(fat.bytes());
        EXPECT_EQ(disk.opened(), c.detected);
        if (!c.detected) {
            EXPECT_EQ(disk.volume().detection().closest, c.format);
            EXPECT_EQ(disk.volume().detection().clues.front().rule, "fat12.media-byte");
            continue;
        }
        EXPECT_EQ(disk.volume().detection().format, c.format);
        EXPECT_EQ(has(disk.volume().findings(), c.volumeFinding), !alike);
        const int index = disk.find("FILE.DAT");
        ASSERT_GE(index, 0);
        FileRead read;
        EXPECT_EQ(disk.read(index, &read), content);
        EXPECT_TRUE(read.whole);
        EXPECT_GE(disk.find("OTHER.DAT"), 0);
    }
}

// Each fault of a chain or its sectors becomes a finding on the file, and
// the read says it is not whole.
TEST(Fat12, BrokenChainsAndSectorsBecomeFindings) {
    struct Case {
        const char* what;
        std::function<void(Fat12Disk&, int file, int other)> spoil;
        Finding::Kind kind;
        bool whole = false;  // the bytes the size states could all be read
    };
    const auto link = [](Fat12Disk& fat, int cluster) -> int& {
        return fat.table()[static_cast<std::size_t>(cluster)];
    };
    const auto nthSector = [](Fat12Disk& fat, int file, int n, int& c, int& h, int& r) {
        const std::vector<int> chain = fat.chainOf(file);
        const int perCluster = fat.shape().sectorsPerCluster;
        fat.sectorOf(chain[static_cast<std::size_t>(n / perCluster)], n % perCluster, c, h, r);
    };
    const Case cases[] = {
        {"a loop",
         [&](Fat12Disk& fat, int file, int) {
             const std::vector<int> chain = fat.chainOf(file);
             link(fat, chain.back()) = chain.front();
         },
         Finding::Kind::kLoop},
        {"a cross-link",
         [&](Fat12Disk& fat, int file, int other) {
             link(fat, fat.chainOf(file)[1]) = fat.startOf(other);
         },
         Finding::Kind::kCrossLink},
        {"a link off the disk",
         [&](Fat12Disk& fat, int file, int) {
             link(fat, fat.chainOf(file)[1]) = fat.clusters() + 2;
         },
         Finding::Kind::kOffDisk},
        {"a free cluster in the chain",
         [&](Fat12Disk& fat, int file, int) {
             const std::vector<int> chain = fat.chainOf(file);
             link(fat, chain[2]) = 0x000;
         },
         Finding::Kind::kBadLink},
        {"a bad cluster in the chain",
         [&](Fat12Disk& fat, int file, int) {
             const std::vector<int> chain = fat.chainOf(file);
             link(fat, chain[2]) = 0xFF7;
         },
         Finding::Kind::kBadLink},
        {"a link to reserved cluster 1",
         [&](Fat12Disk& fat, int file, int) { link(fat, fat.startOf(file)) = 0x001; },
         Finding::Kind::kBadLink},
        {"a free first cluster",
         [&](Fat12Disk& fat, int file, int) { link(fat, fat.startOf(file)) = 0x000; },
         Finding::Kind::kStartFree},
        {"a CRC error in a sector",
         [&](Fat12Disk& fat, int file, int) {
             int c = 0, h = 0, r = 0;
             nthSector(fat, file, 1, c, h, r);
             fat.disk().record(c, h, r).status = SectorRecord::kStatusDataCrcError;
         },
         Finding::Kind::kSectorError},
        {"a missing sector",
         [&](Fat12Disk& fat, int file, int) {
             int c = 0, h = 0, r = 0;
             nthSector(fat, file, 2, c, h, r);
             fat.disk().remove(c, h, r);
         },
         Finding::Kind::kMissingSector},
        {"a size past the chain",
         [&](Fat12Disk& fat, int file, int) { fat.entry(file)[30] = 0x01; },
         Finding::Kind::kSizeMismatch},
        {"a chain past the size",
         [&](Fat12Disk& fat, int file, int) {
             fat.entry(file)[28] = 1;
             fat.entry(file)[29] = 0;
         },
         Finding::Kind::kSizeMismatch, true},
    };
    for (const char* format : {"pc98-2hd", "msx-2dd-9"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on " + format);
            Fat12Disk fat(format);
            const Bytes content = pattern(static_cast<std::size_t>(fat.clusterBytes()) * 4);
            const int file = fat.addFile("BROKEN", "DAT", content);
            const int other = fat.addFile("OTHER", "DAT", pattern(100, 9));
            c.spoil(fat, file, other);
            Opened disk(fat.bytes());
            ASSERT_TRUE(disk.opened());
            const int index = disk.find("BROKEN.DAT");
            ASSERT_GE(index, 0);
            FileRead read;
            disk.read(index, &read);
            EXPECT_TRUE(has(read.findings, c.kind));
            EXPECT_EQ(read.whole, c.whole);
            EXPECT_LE(read.size, Volume::kMaxFileBytes);
        }
    }
}

// A subdirectory that leads back to itself, to one above it or to the root
// is told and not followed; one that shares a cluster with another is read
// once. The listing ends either way.
TEST(Fat12, SubdirectoriesThatLeadBackUpAreToldAndNotFollowed) {
    struct Case {
        const char* what;
        std::function<void(Fat12Disk&, int a, int b)> spoil;
        const char* looping;
    };
    const auto pointAt = [](Fat12Disk& fat, int entry, int cluster) {
        fat.entry(entry)[26] = static_cast<std::uint8_t>(cluster & 0xFF);
        fat.entry(entry)[27] = static_cast<std::uint8_t>(cluster >> 8);
    };
    const Case cases[] = {
        {"itself",
         [&](Fat12Disk& fat, int a, int) {
             pointAt(fat, fat.addDirectory("SELF", a), fat.startOf(a));
         },
         "A/SELF"},
        {"the one above",
         [&](Fat12Disk& fat, int a, int b) {
             pointAt(fat, fat.addDirectory("UP", b), fat.startOf(a));
         },
         "A/B/UP"},
        {"the root",
         [&](Fat12Disk& fat, int, int b) { pointAt(fat, fat.addDirectory("ROOT", b), 0); },
         "A/B/ROOT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fat12Disk fat("human68k-2hd");
        const int a = fat.addDirectory("A");
        const int b = fat.addDirectory("B", a);
        fat.addFile("LEAF", "TXT", text("leaf"), b);
        c.spoil(fat, a, b);
        Opened disk(fat.bytes());
        ASSERT_TRUE(disk.opened());
        EXPECT_EQ(disk.volume().entryCount(), 4);
        const int looping = disk.find(c.looping);
        ASSERT_GE(looping, 0);
        EXPECT_TRUE(has(disk.entry(looping).findings, Finding::Kind::kDirectoryLoop));
        EXPECT_EQ(disk.read(disk.find("A/B/LEAF.TXT")), text("leaf"));
    }

    // Two directories on one cluster: its entries are listed once, and the
    // cross-link is told.
    Fat12Disk fat("pc98-2hd");
    const int a = fat.addDirectory("A");
    fat.addFile("LEAF", "TXT", text("leaf"), a);
    const int twin = fat.addDirectory("TWIN");
    fat.entry(twin)[26] = static_cast<std::uint8_t>(fat.startOf(a));
    Opened disk(fat.bytes());
    ASSERT_TRUE(disk.opened());
    EXPECT_EQ(disk.volume().entryCount(), 3);
    EXPECT_TRUE(has(disk.entry(disk.find("TWIN")).findings, Finding::Kind::kCrossLink));
}

// A root with every slot taken has no end mark and is read to its last
// slot; a subdirectory of several clusters is read along its chain.
TEST(Fat12, AFullRootAndALongSubdirectoryAreListedWhole) {
    for (const char* format : {"pc98-2hd", "msx-1dd-8", "dos-2hd-1440k"}) {
        SCOPED_TRACE(format);
        Fat12Disk fat(format);
        const int rootEntries = fat.shape().rootEntries;
        const int sub = fat.addDirectory("SUB");
        const int inSub = fat.clusterBytes() / 32 * 2 + 3;  // spills into a third cluster
        for (int i = 0; i < inSub; ++i) {
            fat.addFile("S" + std::to_string(i), "", text(std::to_string(i)), sub);
        }
        for (int i = 1; i < rootEntries; ++i) {
            fat.addFile("R" + std::to_string(i), "", Bytes());
        }
        EXPECT_THROW(fat.addFile("OVER", "", Bytes()), std::out_of_range);
        EXPECT_EQ(fat.chainOf(sub).size(), 3u);
        Opened disk(fat.bytes());
        ASSERT_TRUE(disk.opened());
        EXPECT_EQ(disk.volume().entryCount(), rootEntries + inSub);
        EXPECT_EQ(disk.read(disk.find("SUB/S" + std::to_string(inSub - 1))),
                  text(std::to_string(inSub - 1)));
        const Entry& empty = disk.entry(disk.find("R1"));
        EXPECT_EQ(empty.size, 0);
        EXPECT_EQ(empty.startCluster, -1);
        EXPECT_TRUE(empty.findings.empty());
    }
}

// Deleted entries show only when asked, with their first byte lost; what
// their free clusters still hold is a guess, and a reused cluster is told.
TEST(Fat12, DeletedEntriesAreListedOnlyWhenAsked) {
    Fat12Disk fat("towns-2hd");
    const Bytes newer = text("newer");
    const int live = fat.addFile("NEWER", "TXT", newer);
    const Bytes gone = pattern(1500, 3);
    const int recoverable = fat.addFile("GONE", "TXT", gone);
    const int old = fat.addFile("OLD", "TXT", pattern(1000, 4));
    for (const int file : {recoverable, old}) {
        for (const int cluster : fat.chainOf(file)) {
            fat.table()[static_cast<std::size_t>(cluster)] = 0;
        }
        fat.entry(file)[0] = 0xE5;
    }
    fat.entry(old)[26] = static_cast<std::uint8_t>(fat.startOf(live));  // since reused

    Opened listing(fat.bytes());
    ASSERT_TRUE(listing.opened());
    EXPECT_EQ(listing.volume().entryCount(), 1);

    Opened disk(fat.bytes(), withDeleted());
    ASSERT_TRUE(disk.opened());
    ASSERT_EQ(disk.volume().entryCount(), 3);
    const int deleted = disk.find("?ONE.TXT");
    ASSERT_GE(deleted, 0);
    EXPECT_TRUE(disk.entry(deleted).deleted);
    EXPECT_EQ(disk.entry(deleted).rawName[0], 0xE5);
    FileRead read;
    EXPECT_EQ(disk.read(deleted, &read), gone);
    EXPECT_FALSE(read.whole);
    EXPECT_TRUE(has(read.findings, Finding::Kind::kDeletedRecovered));

    const int overwritten = disk.find("?LD.TXT");
    ASSERT_GE(overwritten, 0);
    disk.read(overwritten, &read);
    EXPECT_TRUE(has(read.findings, Finding::Kind::kDeletedOverwritten));
    EXPECT_EQ(disk.read(disk.find("NEWER.TXT")), newer);
}

// Names through Shift_JIS: ASCII signs, katakana, kanji (one whose second
// byte is 0x5C too), a first byte 0xE5 stored as 0x05, and Human68k's
// 18 + 3 names, lower case, a kanji across the two name fields and
// padding with spaces; labels run on without a dot.
TEST(Fat12, NamesInEveryCharacterClass) {
    struct Case {
        const char* format;
        std::string name;
        std::string extension;
        int attributes;
        std::string unicode;
        std::size_t rawLength;
    };
    const Case cases[] = {
        {"pc98-2hd", "A!#$%&'(", ")-@", 0x20, "A!#$%&'(.)-@", 11},
        {"pc98-2hd", "^_`{}~", "", 0x20, "^_`{}~", 11},
        {"pc98-2hd", "\xB1\xB2\xB3\xDE", "\xB4", 0x20, "ｱｲｳﾞ.ｴ", 11},
        {"towns-2hd", "\x88\x9F\x83\x5C", "\x95\xB6", 0x20, "亜ソ.文", 11},
        {"msx-2dd-9",
         "\x05\x41"
         "BC",
         "", 0x20, "蘂BC", 11},
        {"pc98-2dd-8", "MY DISK ", "123", 0x08, "MY DISK 123", 11},
        {"human68k-2hd", "abcdefghijklmnopqr", "x", 0x20, "abcdefghijklmnopqr.x", 21},
        {"human68k-2hd", "ABCDEFG\x88\x9FXYZ", "X", 0x20, "ABCDEFG亜XYZ.X", 21},
        {"human68k-2hd", "Human68k_Ver3", "", 0x28, "Human68k_Ver3", 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unicode);
        Fat12Disk fat(c.format);
        const int index = (c.attributes & 0x08) != 0 ? fat.addLabel(c.name + c.extension)
                                                     : fat.addFile(c.name, c.extension, text("x"));
        Opened disk(fat.bytes());
        ASSERT_TRUE(disk.opened());
        ASSERT_EQ(disk.volume().entryCount(), 1);
        const Entry& entry = disk.entry(0);
        EXPECT_EQ(entry.name, c.unicode);
        EXPECT_EQ(entry.rawName.size(), c.rawLength);
        EXPECT_EQ(entry.rawName[0], fat.entry(index)[0]);
        EXPECT_EQ(entry.kind == Entry::Kind::kVolumeLabel, (c.attributes & 0x08) != 0);
        // Human68k runs .X files, whatever their case.
        EXPECT_EQ(entry.kind == Entry::Kind::kMachineCode,
                  c.extension == "x" || c.extension == "X");
    }

    // Human68k pads the name's second part with spaces as well as zeros.
    Fat12Disk fat("human68k-2hd");
    const int index = fat.addFile("LONGERNAME", "X", text("x"));
    std::fill(fat.entry(index).begin() + 14, fat.entry(index).begin() + 22, 0x20);
    Opened disk(fat.bytes());
    ASSERT_TRUE(disk.opened());
    EXPECT_EQ(disk.entry(0).name, "LONGERNAME.X");
    EXPECT_EQ(disk.entry(0).extension, "X");
    EXPECT_EQ(disk.entry(0).kind, Entry::Kind::kMachineCode);
}

// The attribute byte and the date and time as stored; no date when both
// fields are zero.
TEST(Fat12, AttributesAndDates) {
    Fat12Disk fat("pc98-2dd-9");
    const int stamped = fat.addFile("STAMPED", "SYS", text("x"), -1, 0x27);
    fat.setDate(stamped, 1995, 12, 31, 23, 59, 58);
    fat.addFile("PLAIN", "", text("y"), -1, 0x00);
    fat.setDate(fat.addFile("MIDNIGHT", "", text("z")), 2000, 1, 1, 0, 0, 0);
    Opened disk(fat.bytes());
    ASSERT_TRUE(disk.opened());
    const Entry& entry = disk.entry(0);
    EXPECT_EQ(entry.attributes, 0x27);
    EXPECT_EQ(entry.flags,
              Entry::kReadOnly | Entry::kHidden | Entry::kSystemFile | Entry::kArchive);
    EXPECT_EQ(std::vector<int>({entry.date.year, entry.date.month, entry.date.day, entry.date.hour,
                                entry.date.minute, entry.date.second}),
              std::vector<int>({1995, 12, 31, 23, 59, 58}));
    EXPECT_EQ(entry.statedSize, 1);
    EXPECT_EQ(entry.entryOffset, 0);
    const Entry& plain = disk.entry(1);
    EXPECT_EQ(plain.flags, 0);
    EXPECT_EQ(plain.date.year, -1);
    EXPECT_EQ(plain.date.hour, -1);
    EXPECT_EQ(plain.entryOffset, 32);
    const Date midnight = disk.entry(2).date;
    EXPECT_EQ(std::vector<int>({midnight.year, midnight.month, midnight.day, midnight.hour,
                                midnight.minute, midnight.second}),
              std::vector<int>({2000, 1, 1, 0, 0, 0}));
}

// MSX BASIC's files say what they are in their first byte: a BSAVE image
// gives its load and run addresses.
TEST(Fat12, MsxFilesTellTheirKind) {
    Fat12Disk fat("msx-1dd-9");
    Bytes bsave = {0xFE, 0x00, 0x90, 0xFF, 0x9F, 0x10, 0x90};
    bsave.resize(0x1007, 0xC9);
    fat.addFile("GAME", "BIN", bsave);
    fat.addFile("PROG", "BAS", {0xFF, 0x0F, 0x80, 0x0A, 0x00, 0x91, 0x00});
    fat.addFile("LIST", "BAS", text("10 PRINT\r\n\x1A"));
    fat.addFile("MSXDOS", "SYS", text("code"));
    Opened disk(fat.bytes());
    ASSERT_TRUE(disk.opened());
    EXPECT_EQ(disk.volume().detection().format, "msx-1dd-9");
    EXPECT_EQ(disk.entry(0).kind, Entry::Kind::kMachineCode);
    EXPECT_EQ(disk.entry(0).loadAddress, 0x9000);
    EXPECT_EQ(disk.entry(0).runAddress, 0x9010);
    EXPECT_EQ(disk.entry(1).kind, Entry::Kind::kBasic);
    EXPECT_EQ(disk.entry(2).kind, Entry::Kind::kAscii);
    EXPECT_EQ(disk.entry(3).kind, Entry::Kind::kFile);
    EXPECT_EQ(disk.entry(3).loadAddress, -1);

    // The same bytes on a PC-98 disk are only files.
    Fat12Disk pc98("pc98-2dd-9");
    pc98.addFile("GAME", "BIN", bsave);
    pc98.addFile("PROG", "BAS", {0xFF, 0x0F, 0x80, 0x0A, 0x00, 0x91, 0x00});
    Opened other(pc98.bytes());
    ASSERT_TRUE(other.opened());
    EXPECT_EQ(other.entry(0).kind, Entry::Kind::kFile);
    EXPECT_EQ(other.entry(0).loadAddress, -1);
    EXPECT_EQ(other.entry(1).kind, Entry::Kind::kFile);
}

// A disk read by its BPB keeps its machine's ways, told by its boot
// sector: Human68k's long names, MSX BASIC's kinds.
TEST(Fat12, ABpbDiskKeepsItsMachinesWays) {
    const Fat12Disk::Shape shape{80, 2, 9, 2, 1, 1, 2, 5, 112, 0xF9};
    Fat12Disk human(shape);
    const std::string x68 = "\x60\x3C\x90X68IPL30";
    std::copy(x68.begin(), x68.end(), human.boot().begin());
    const int file = human.addFile("LONGERNA", "X", text("code"));
    human.entry(file)[12] = 'M';
    human.entry(file)[13] = 'E';
    Opened disk(human.bytes());
    ASSERT_TRUE(disk.opened());
    EXPECT_EQ(disk.volume().detection().format, "fat12-bpb");
    EXPECT_EQ(disk.entry(0).name, "LONGERNAME.X");

    Fat12Disk msx(shape);
    const std::string msxBoot = "\xEB\xFE\x90MSX_03  ";
    std::copy(msxBoot.begin(), msxBoot.end(), msx.boot().begin());
    msx.addFile("PROG", "BAS", {0xFF, 0x0F, 0x80});
    Opened basic(msx.bytes());
    ASSERT_TRUE(basic.opened());
    EXPECT_EQ(basic.volume().detection().format, "fat12-bpb");
    EXPECT_EQ(basic.entry(0).kind, Entry::Kind::kBasic);
}

// Which entries cannot be files, told as findings, and which are passed
// over in silence: deleted ones, and the parts of VFAT's long names.
TEST(Fat12, EntriesThatCannotBeFilesAreTold) {
    struct Case {
        const char* what;
        const char* format;
        std::size_t offset;
        std::uint8_t value;
        bool listed;
        bool told;
    };
    const Case cases[] = {
        {"a control byte in the name", "pc98-2hd", 3, 0x09, false, true},
        {"a control byte in the extension", "pc98-2hd", 9, 0x00, false, true},
        {"a label that is a directory", "pc98-2hd", 11, 0x18, false, true},
        {"MS-DOS's unused attribute bits", "pc98-2hd", 11, 0x40, false, true},
        {"Human68k's own attribute bits", "human68k-2hd", 11, 0xA0, true, false},
        {"a control byte in Human68k's second name", "human68k-2hd", 13, 0x1F, false, true},
        {"a long-name part", "pc98-2hd", 11, 0x0F, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fat12Disk fat(c.format);
        fat.addFile("GOOD1", "TXT", text("1"));
        const int spoilt = fat.addFile("ENTRY", "TXT", text("2"));
        fat.addFile("GOOD2", "TXT", text("3"));
        fat.entry(spoilt)[c.offset] = c.value;
        Opened disk(fat.bytes(), withDeleted());
        ASSERT_TRUE(disk.opened());
        EXPECT_EQ(disk.volume().entryCount(), c.listed ? 3 : 2);
        EXPECT_EQ(has(disk.volume().findings(), Finding::Kind::kBadEntry), c.told);
        EXPECT_EQ(disk.read(disk.find("GOOD2.TXT")), text("3"));
    }

    // A root never written holds the format's fill, 0xE5 everywhere: deleted
    // entries of nothing, which neither stop detection nor show.
    Fat12Disk fat("msx-2dd-9");
    for (int i = 0; i < fat.shape().rootEntries; ++i) {
        fat.addFile("F" + std::to_string(i), "", Bytes());
    }
    for (int i = 0; i < fat.shape().rootEntries; ++i) {
        std::fill(fat.entry(i).begin(), fat.entry(i).end(), 0xE5);
    }
    Opened blank(fat.bytes(), withDeleted());
    ASSERT_TRUE(blank.opened());
    EXPECT_EQ(blank.volume().detection().format, "msx-2dd-9");
    EXPECT_EQ(blank.volume().entryCount(), 0);
    EXPECT_TRUE(blank.volume().findings().empty());
}

// A dump that lacks cylinders: one missing is forgiven, more are not,
// whether the medium's table or a BPB says how many there should be.
TEST(Fat12, AnImageShortOfCylindersFitsOnlyWithinOne) {
    struct Case {
        const char* what;
        bool bpb;
        int keep;
        bool detected;
    };
    const Case cases[] = {
        {"the medium's table, one short", false, 79, true},
        {"the medium's table, half", false, 40, false},
        {"a BPB, one short", true, 79, true},
        {"a BPB, three short", true, 77, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A BPB of a shape no table has, or the PC-98's 2DD.
        std::unique_ptr<Fat12Disk> fat =
            c.bpb
                ? std::make_unique<Fat12Disk>(Fat12Disk::Shape{80, 2, 15, 2, 1, 1, 2, 7, 224, 0xF9})
                : std::make_unique<Fat12Disk>("pc98-2dd-9");
        fat->addFile("A", "TXT", text("a"));
        for (int cylinder = c.keep; cylinder < 80; ++cylinder) {
            fat->disk().track(cylinder, 0, 0, 2).track(cylinder, 1, 0, 2);
        }
        Opened disk(fat->bytes());
        EXPECT_EQ(disk.opened(), c.detected);
        if (c.detected) {
            EXPECT_EQ(disk.read(0), text("a"));
        }
    }
}

}  // namespace
}  // namespace vantrex::files
