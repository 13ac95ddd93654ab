// The engine every file system shares, over FAT8 disks: detection's choice
// and forcing, the findings of reads and where they lie, the character
// tables, the bound on a file's size, and hostile disks that must neither
// crash nor hang.
#include <gtest/gtest.h>
#include <vantrex/files.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "builder.h"
#include "fat8_disk.h"
#include "open_volume.h"

namespace vantrex::files {
namespace {

using builder::Bytes;
using builder::Fat8Disk;
using test::OpenVolume;

// Each test builds a FAT8 image in memory with Fat8Disk and may spoil its records, either through
// disk() or through a builder::Disk taken from it. It then serializes the image with bytes() and
// opens it through OpenVolume, which exposes the detection, the listed entries and read(). A read
// fills the caller's vector and returns a FileRead, and its size, whole flag and findings are
// checked against bytes worked out separately, by pattern() or by sectorBySector(). Tests that
// copy or edit system-track records call bytes() first, so those records are already written. The
// character tests call decodeCharacter and toUtf8 directly, with no disk at all.
constexpr int kAscii = 0x00;
// Attribute byte of a tokenized BASIC file; the loop test also writes it by hand into byte 9 of a
// raw directory entry.
constexpr int kBasic = 0x80;
// Record status that reads report as a kSectorError finding carrying this value, the sector's
// bytes still given as stored.
constexpr int kStatusDataCrcError = 0xB0;
// Track numbers run 2 * c + h, as sectorBySector computes them, so C18 H1 is 2 * 18 + 1 = 37.
constexpr int kSystemTrack2d = 37;  // C18 H1

// The i / 256 term shifts each 256-byte sector against the one before, so a sector read from the
// wrong place shows: byte 0 is seed, while byte 256 is (3328 + 1 + seed) & 0xFF = 1 + seed. The
// seed gives each round of the random test different content.
Bytes pattern(std::size_t count, int seed = 0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] =
            static_cast<std::uint8_t>((i * 13 + i / 256 + static_cast<std::size_t>(seed)) & 0xFF);
    }
    return bytes;
}

// An N88 2D disk with one tokenized file of three clusters: C0H0 R1..16,
// then C0H1 R1..8.
Fat8Disk diskWithAFile(const Bytes& content) {
    // Names are stored as six characters padded with spaces plus a three-character extension; the
    // volume lists "FILE  BAS" as "FILE.BAS".
    Fat8Disk fat8("n88-2d");
    fat8.addFile("FILE  BAS", kBasic, content);
    return fat8;
}

// The system track's records as the builder wrote them.
builder::Track systemTrack(Fat8Disk& fat8) {
    // The image is built here only for its effect and its bytes are dropped, so that the records
    // copied below are the ones the builder has written by this point.
    fat8.bytes();
    builder::Track track;
    for (int r = 1; r <= 16; ++r) {
        // The 16 records of C18 H1, R1 through R16, in order; the hostile tests put them back on
        // track 37 with extra records before, after or among them.
        track.push_back(fat8.disk().record(18, 1, r));
    }
    return track;
}

TEST(VolumeDetection, TellsWhichLayoutCameClosestOnADiskOfNoSystem) {
    // A standard disk with no FAT8 system on it: the image is selected but no volume opens.
    OpenVolume open(builder::standardDisk("PLAIN").bytes());
    ASSERT_TRUE(open.selected());
    EXPECT_FALSE(open.opened());
    const Detection& detection = open.detection();
    EXPECT_EQ(detection.system, System::kNone);
    EXPECT_EQ(detection.format, "");
    EXPECT_EQ(detection.formatName, "");
    EXPECT_FALSE(detection.forced);
    std::set<std::string> keys;
    // Walks the layout table from index 0 until formatKey gives null, collecting every key that
    // closest may name.
    for (int i = 0; Volume::formatKey(i) != nullptr; ++i) {
        keys.insert(Volume::formatKey(i));
    }
    EXPECT_EQ(keys.count(detection.closest), 1u) << detection.closest;
    ASSERT_FALSE(detection.clues.empty());
    EXPECT_FALSE(detection.clues.front().held);
    // Every failed clue comes before every held one, so a caller can read the reasons detection
    // fell short from the front of the list.
    EXPECT_TRUE(std::is_partitioned(detection.clues.begin(), detection.clues.end(),
                                    [](const Clue& clue) { return !clue.held; }));
    EXPECT_EQ(open.volume().failure().kind, Failure::Kind::kNone);
    EXPECT_EQ(open.count(), 0);
    EXPECT_EQ(open.volume().space().clusters, 0);
    // Prefilled so that the check below shows read() clears the vector rather than appending to
    // it.
    std::vector<std::uint8_t> bytes = {1, 2, 3};
    const FileRead& read = open.read(0, bytes);
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(read.whole);
}

// Null or empty format auto-detects. A layout key or a system key forces the choice and sets
// forced. An unknown key opens nothing and leaves format empty and forced false.
TEST(VolumeDetection, ForcesALayoutOrASystemByItsKey) {
    struct Case {
        const char* format;
        bool opened;
        System system;
        const char* chosen;
        bool forced;
        bool allHeld;
        int entries;
    };
    const Case cases[] = {
        {nullptr, true, System::kFat8, "n88-2d", false, true, 1},
        {"", true, System::kFat8, "n88-2d", false, true, 1},
        {"n88-2d", true, System::kFat8, "n88-2d", true, true, 1},
        {"fat8", true, System::kFat8, "n88-2d", true, true, 1},
        // A layout that does not fit is read as it says, its failed clues first.
        {"n88-2dd", true, System::kFat8, "n88-2dd", true, false, 0},
        {"no-such-layout", false, System::kNone, "", false, false, 0},
    };
    // One image, built once, is opened under each case's format.
    Fat8Disk fat8 = diskWithAFile(pattern(100));
    const Bytes image = fat8.bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format == nullptr ? "null" : c.format);
        OpenVolume open(image, c.format);
        EXPECT_EQ(open.opened(), c.opened);
        const Detection& detection = open.detection();
        EXPECT_EQ(detection.system, c.system);
        EXPECT_EQ(detection.format, c.chosen);
        EXPECT_EQ(detection.forced, c.forced);
        // closest stays empty in every case here, the unknown key included; it was set only for
        // the disk with no system.
        EXPECT_EQ(detection.closest, "");
        EXPECT_EQ(open.count(), c.entries);
        // An empty clue list counts as not all held, so the unknown-key case can only expect
        // false.
        const bool allHeld =
            !detection.clues.empty() && std::all_of(detection.clues.begin(), detection.clues.end(),
                                                    [](const Clue& clue) { return clue.held; });
        EXPECT_EQ(allHeld, c.allHeld);
    }
    // Forcing reads a disk that holds no system at all.
    OpenVolume plain(builder::standardDisk("PLAIN").bytes(), "fat8");
    EXPECT_TRUE(plain.opened());
    EXPECT_TRUE(plain.detection().forced);
    EXPECT_EQ(plain.detection().system, System::kFat8);
}

TEST(VolumeDetection, NamesEveryLayoutAndRuleOnce) {
    std::set<std::string> keys;
    int count = 0;
    // Indices run from 0 until formatKey gives null; the count reached is the number of layouts,
    // and the checks below probe one past it.
    for (; Volume::formatKey(count) != nullptr; ++count) {
        EXPECT_TRUE(keys.insert(Volume::formatKey(count)).second) << Volume::formatKey(count);
        ASSERT_NE(Volume::formatName(count), nullptr);
        EXPECT_NE(Volume::formatName(count)[0], '\0');
        EXPECT_NE(Volume::formatSystem(count), System::kNone);
        // No layout's key is a system's: forcing by either is never ambiguous.
        EXPECT_STRNE(Volume::formatKey(count), systemKey(Volume::formatSystem(count)));
    }
    EXPECT_GE(count, 7);
    // Negative and past-the-end indices give null names and kNone, never a crash.
    EXPECT_EQ(Volume::formatKey(-1), nullptr);
    EXPECT_EQ(Volume::formatName(count), nullptr);
    EXPECT_EQ(Volume::formatSystem(count), System::kNone);
    EXPECT_STREQ(systemKey(System::kFat8), "fat8");
    EXPECT_STREQ(systemKey(System::kNone), "none");
    EXPECT_NE(describeRule("fat8.geometry")[0], '\0');
    // An unknown rule and an empty rule id both describe as the empty string, not null.
    EXPECT_STREQ(describeRule("fat8.no-such-rule"), "");
    EXPECT_STREQ(describeRule(""), "");
    // Every finding kind from 0 through kDeletedOverwritten must have a non-empty description.
    for (int kind = 0; kind <= static_cast<int>(Finding::Kind::kDeletedOverwritten); ++kind) {
        EXPECT_NE(describe(static_cast<Finding::Kind>(kind))[0], '\0') << kind;
    }
}

// Each finding of a read names the sector and the bytes of the file it
// spoils: a missing sector reads as zeros, a CRC error as dumped, a short
// sector as its bytes and zeros.
TEST(VolumeRead, FindingsNameTheBytesTheySpoil) {
    // Three clusters of eight 256-byte sectors: C0H0 R1 through R16 hold file sectors 0 to 15, and
    // C0H1 R1 through R8 hold 16 to 23.
    const Bytes content = pattern(3 * 2048);
    Fat8Disk fat8 = diskWithAFile(content);
    // R4 is file sector 3, at offset 3 * 256 = 768. R10 is sector 9, at 2304. C0H1 R8 is sector 16
    // + 7 = 23, at 5888.
    fat8.disk().remove(0, 0, 4);  // the file's 4th sector
    fat8.disk().record(0, 0, 10).status = kStatusDataCrcError;
    builder::Record& last = fat8.disk().record(0, 1, 8);
    // Leaves the last sector only 100 of its 256 bytes.
    last.data.resize(100);
    OpenVolume open(fat8.bytes());
    ASSERT_EQ(open.count(), 1);
    // The listed size still counts full sectors, so it stays 6144 despite the short last sector.
    EXPECT_EQ(open.entry(0).size, 3 * 2048);

    std::vector<std::uint8_t> bytes;
    const FileRead& read = open.read(0, bytes);
    EXPECT_FALSE(read.whole);
    EXPECT_EQ(read.size, 3 * 2048);
    ASSERT_EQ(bytes.size(), content.size());
    struct Expected {
        Finding::Kind kind;
        SectorId sector;
        std::int64_t offset;
        std::int64_t value;
    };
    const Expected expected[] = {
        {Finding::Kind::kMissingSector, {0, 0, 4, -1}, 3 * 256, 0},
        {Finding::Kind::kSectorError, {0, 0, 10, 1}, 9 * 256, kStatusDataCrcError},
        {Finding::Kind::kShortSector, {0, 1, 8, 1}, 23 * 256, 100},
    };
    ASSERT_EQ(read.findings.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Finding& f = read.findings[i];
        EXPECT_EQ(f.kind, expected[i].kind);
        EXPECT_EQ(f.sector.c, expected[i].sector.c);
        EXPECT_EQ(f.sector.h, expected[i].sector.h);
        EXPECT_EQ(f.sector.r, expected[i].sector.r);
        EXPECT_EQ(f.sector.n, expected[i].sector.n);
        // Each finding here carries cluster -1 and locates the spoiled bytes by sector and file
        // offset instead.
        EXPECT_EQ(f.cluster, -1);
        EXPECT_EQ(f.offset, expected[i].offset);
        EXPECT_EQ(f.length, 256);
        EXPECT_EQ(f.value, expected[i].value);
    }
    // The missing sector reads as zeros. The CRC sector keeps its stored bytes. The short sector
    // keeps its 100 bytes and is zero-filled from 5888 + 100 to the end.
    Bytes want = content;
    std::fill(want.begin() + 3 * 256, want.begin() + 4 * 256, 0);
    std::fill(want.begin() + 23 * 256 + 100, want.end(), 0);
    EXPECT_EQ(bytes, want);
}

// What the reader gives for the file's sectors one by one: each sector
// found by its C/H/R on its own track, the first record with it, its
// bytes as readSector copies them and zeros up to its size.
Bytes sectorBySector(const Bytes& image, Fat8Disk& fat8, int index) {
    // Reads the same image independently of Volume. It opens disk 0 and, for each cluster of the
    // builder's chain and each sector in it, lists that sector's track and takes the first record
    // whose C/H/R match.
    DiskImage disk;
    EXPECT_TRUE(disk.open(image.data(), image.size()) && disk.selectDisk(0));
    Bytes bytes;
    // listSectors is given room for 64 records, and the search only looks at the count it reports.
    std::vector<SectorRecord> records(64);
    for (const int cluster : fat8.chainOf(index)) {
        for (int k = 0; k < fat8.sectorsPerCluster(); ++k) {
            int c = 0, h = 0, r = 0;
            fat8.sectorOf(cluster, k, c, h, r);
            const int track = 2 * c + h;
            const int count = disk.listSectors(track, records.data(), 64);
            const auto record = std::find_if(
                records.begin(), records.begin() + count,
                [&](const SectorRecord& s) { return s.id.c == c && s.id.h == h && s.id.r == r; });
            EXPECT_NE(record, records.begin() + count);
            // The buffer is sized from the record's own size code and zero-filled, so any bytes
            // readSector does not copy stay zero.
            Bytes sector(static_cast<std::size_t>(DiskImage::sectorLength(record->id.n)), 0);
            disk.readSector({track, record->id}, sector.data(), static_cast<int>(sector.size()));
            bytes.insert(bytes.end(), sector.begin(), sector.end());
        }
    }
    return bytes;
}

// A file's sectors that follow one another on a track are read in runs:
// whatever the track holds, the file reads as the reader finds each of its
// sectors one by one, with the same findings.
TEST(VolumeRead, ReadsInRunsWhatTheReaderFindsSectorBySector) {
    struct Case {
        const char* what;
        std::function<void(Fat8Disk&, builder::Disk&)> spoil;
        std::vector<Finding::Kind> findings;  // none: the file reads whole
    };
    // Track 0 (C0 H0) holds the file's first two clusters.
    const auto trackZero = [](Fat8Disk& f) {
        builder::Track track;
        for (int r = 1; r <= 16; ++r) {
            track.push_back(f.disk().record(0, 0, r));
        }
        return track;
    };
    const std::vector<Case> cases = {
        {"sectors in order", [](Fat8Disk&, builder::Disk&) {}, {}},
        {"sectors stored in reverse order",
         [&](Fat8Disk& f, builder::Disk& d) {
             builder::Track track = trackZero(f);
             std::reverse(track.begin(), track.end());
             d.track(0, track);
         },
         {}},
        {"a record of sector count 0, where lookups stop: R5 to R16 are out of reach",
         [&](Fat8Disk& f, builder::Disk& d) {
             builder::Track track = trackZero(f);
             // Record index 4 is R5, so only R1 through R4 stay reachable, and each of the 16 - 4
             // = 12 sectors beyond gives a kShortSector finding.
             track[4].sectorCount = 0;
             d.track(0, track);
         },
         std::vector<Finding::Kind>(12, Finding::Kind::kShortSector)},
        {"a CRC error inside a run",
         [&](Fat8Disk& f, builder::Disk& d) {
             builder::Track track = trackZero(f);
             // Index 2 is R3: the run reads on, with one kSectorError finding.
             track[2].status = kStatusDataCrcError;
             d.track(0, track);
         },
         {Finding::Kind::kSectorError}},
        {"a record shorter than its sector inside a run",
         [&](Fat8Disk& f, builder::Disk& d) {
             builder::Track track = trackZero(f);
             track[3].data.resize(100);
             d.track(0, track);
         },
         {Finding::Kind::kShortSector}},
        {"a larger sector inside a run",
         [&](Fat8Disk& f, builder::Disk& d) {
             builder::Track track = trackZero(f);
             // R6 becomes a 512-byte sector whose extra bytes are 0xEE; the file takes all 512
             // with no finding, just as sectorBySector does.
             track[5].n = 2;
             track[5].data.resize(512, 0xEE);
             d.track(0, track);
         },
         {}},
        {"an ID twice on the track, the second with other bytes",
         [&](Fat8Disk& f, builder::Disk& d) {
             builder::Track track = trackZero(f);
             builder::Record copy = track[1];
             copy.data.assign(256, 0x55);
             // The copy of R2 with 0x55 bytes is placed right after the original, and each
             // record's sector count becomes 17. The first R2 is the one that counts, so nothing
             // is found.
             track.insert(track.begin() + 2, copy);
             for (builder::Record& record : track) {
                 record.sectorCount = static_cast<int>(track.size());
             }
             d.track(0, track);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fat8Disk fat8("n88-2d");
        // Five clusters, so the file runs past track 0 onto C0H1 and beyond.
        const int index = fat8.addFile("FILE  BAS", kBasic, pattern(5 * 2048));
        fat8.bytes();
        // The spoil edits this disk, and its bytes, not fat8's, become the image opened below.
        builder::Disk disk = fat8.disk().disk();
        c.spoil(fat8, disk);
        const Bytes image = disk.bytes();
        OpenVolume open(image);
        ASSERT_EQ(open.count(), 1);
        std::vector<std::uint8_t> bytes;
        const FileRead& read = open.read(0, bytes);
        // Whatever the spoil did, the run-based read must give exactly the bytes of the one-by-one
        // read.
        EXPECT_EQ(bytes, sectorBySector(image, fat8, index));
        EXPECT_EQ(read.whole, c.findings.empty());
        std::vector<Finding::Kind> kinds;
        for (const Finding& f : read.findings) {
            kinds.push_back(f.kind);
        }
        // Compares kinds in order, so the count and order of findings must match too.
        EXPECT_EQ(kinds, c.findings);
    }
}

// A text file cut by its end mark inside a bad sector: the finding spoils
// only the bytes of the file.
TEST(VolumeRead, AFindingInTheLastSectorSpoilsOnlyTheFilesBytes) {
    Fat8Disk fat8("n88-2d");
    // 300 text bytes followed by the end mark 0x1A, stored with the ASCII attribute.
    Bytes content(300, 'T');
    content.push_back(0x1A);
    fat8.addFile("TEXT  ASC", kAscii, content);
    // R2 holds file bytes 256 to 511, but only 256 to 299 are the file's.
    fat8.disk().record(0, 0, 2).status = kStatusDataCrcError;
    OpenVolume open(fat8.bytes());
    std::vector<std::uint8_t> bytes;
    const FileRead& read = open.read(0, bytes);
    // The end mark and everything after it are cut from the bytes read.
    EXPECT_EQ(bytes, Bytes(300, 'T'));
    ASSERT_EQ(read.findings.size(), 1u);
    EXPECT_EQ(read.findings[0].offset, 256);
    // 300 - 256 = 44: the finding covers only the file's part of the bad sector, not the whole 256
    // bytes.
    EXPECT_EQ(read.findings[0].length, 44);
}

TEST(VolumeRead, GivesNothingForAnIndexThatIsNoFile) {
    OpenVolume open(diskWithAFile(pattern(10)).bytes());
    // Minus one, one past the only entry, and far past it.
    for (const int index : {-1, 1, 1000}) {
        // Prefilled so that each failed read must clear it.
        std::vector<std::uint8_t> bytes = {9};
        const FileRead& read = open.read(index, bytes);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(read.size, 0);
        EXPECT_FALSE(read.whole);
        EXPECT_TRUE(read.findings.empty());
        EXPECT_TRUE(open.entry(index).name.empty());
    }
    // Never opened: it reads nothing and lists no entries.
    Volume never;
    std::vector<std::uint8_t> bytes = {9};
    EXPECT_FALSE(never.read(0, bytes).whole);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(never.entryCount(), 0);
    // After close the opened volume acts like one never opened.
    open.volume().close();
    EXPECT_EQ(open.volume().entryCount(), 0);
    EXPECT_FALSE(open.volume().read(0, bytes).whole);
}

TEST(VolumeSpace, CountsTheTablesFreeAndReservedClusters) {
    Fat8Disk fat8 = diskWithAFile(pattern(3 * 2048));
    // The builder's two reserved clusters plus this one make the 3 reserved below.
    fat8.table()[100] = 0xFE;  // reserved by hand, as for an IPL
    OpenVolume open(fat8.bytes());
    const Space& space = open.volume().space();
    // n88-2d has 160 clusters of 2048 bytes.
    EXPECT_EQ(space.clusters, 160);
    EXPECT_EQ(space.reservedClusters, 3);
    // 160 - 3 reserved - 3 for the file = 154 free, so freeBytes is 154 * 2048 = 315392.
    EXPECT_EQ(space.freeClusters, 160 - 3 - 3);
    EXPECT_EQ(space.clusterBytes, 2048);
    EXPECT_EQ(space.freeBytes, (160 - 3 - 3) * 2048);
}

TEST(VolumeSpace, TellsTheSectorsOfEachCluster) {
    OpenVolume open(diskWithAFile(pattern(3 * 2048)).bytes());
    const Volume& volume = open.volume();
    const std::vector<int>& chain = open.entry(0).chain;
    ASSERT_EQ(chain.size(), 3u);
    // Two clusters per track, eight sectors each: cluster 0 starts at C0H0 R1, cluster 1 at C0H0
    // R9, cluster 2 at C0H1 R1. Each sector's R is its first R plus s.
    const SectorId firsts[] = {{0, 0, 1, 1}, {0, 0, 9, 1}, {0, 1, 1, 1}};
    for (std::size_t k = 0; k < chain.size(); ++k) {
        ASSERT_EQ(volume.clusterSectorCount(chain[k]), 8) << k;
        for (int s = 0; s < 8; ++s) {
            const SectorId expected{firsts[k].c, firsts[k].h, firsts[k].r + s, 1};
            EXPECT_EQ(volume.clusterSector(chain[k], s), expected) << k << " " << s;
        }
    }
    const SectorId none{-1, -1, -1, -1};
    // Clusters -1, 160 (one past the last) and 1 << 30 have no sectors and give an ID of all -1.
    for (const int cluster : {-1, 160, 1 << 30}) {
        EXPECT_EQ(volume.clusterSectorCount(cluster), 0) << cluster;
        EXPECT_EQ(volume.clusterSector(cluster, 0), none) << cluster;
    }
    // Sector indices 8 and -1 fall outside the eight sectors of the cluster.
    EXPECT_EQ(volume.clusterSector(chain[0], 8), none);
    EXPECT_EQ(volume.clusterSector(chain[0], -1), none);
}

TEST(Charset, IsTheOneTheSystemWritesNamesIn) {
    // A Volume never opened reports kAscii.
    EXPECT_EQ(Volume().charset(), Charset::kAscii);
    const struct {
        const char* format;
        Charset charset;
    } cases[] = {{"n88-2d", Charset::kNec}, {"n60-1d", Charset::kPc6001}};
    for (const auto& c : cases) {
        Fat8Disk fat8(c.format);
        fat8.addFile("FILE  BAS", kBasic, pattern(100));
        // The format is forced so that each medium's own layout opens.
        OpenVolume open(fat8.bytes(), c.format);
        ASSERT_TRUE(open.opened()) << c.format;
        EXPECT_EQ(open.volume().charset(), c.charset) << c.format;
    }
}

TEST(Charset, DecodesEachMachinesCharacters) {
    struct Case {
        Charset charset;
        Bytes bytes;
        // at is the offset of the character to decode; length is the count of bytes it takes, 0
        // past the end.
        std::size_t at;
        char32_t code;
        int length;
    };
    const Case cases[] = {
        {Charset::kAscii, {0x41}, 0, U'A', 1},
        {Charset::kAscii, {0x5C}, 0, U'\\', 1},
        {Charset::kAscii, {0x7E}, 0, U'~', 1},
        {Charset::kAscii, {0xB1}, 0, 0, 1},
        {Charset::kAscii, {0x80}, 0, 0, 1},
        {Charset::kAscii, {0x7F}, 0, 0, 1},
        {Charset::kNec, {0x5C}, 0, U'\u00A5', 1},
        {Charset::kNec, {0x7E}, 0, U'\u203E', 1},
        {Charset::kNec, {0x1F}, 0, 0, 1},
        {Charset::kNec, {0xA0}, 0, U'\u00A0', 1},
        {Charset::kNec, {0xA1}, 0, U'\uFF61', 1},
        {Charset::kNec, {0xDF}, 0, U'\uFF9F', 1},
        {Charset::kNec, {0x80}, 0, U'\u2581', 1},
        {Charset::kNec, {0xEC}, 0, U'\u2022', 1},
        {Charset::kNec, {0xF7}, 0, U'\u79D2', 1},
        {Charset::kNec, {0xF8}, 0, 0, 1},
        {Charset::kPc6001, {0x86}, 0, U'\u3092', 1},
        {Charset::kPc6001, {0x90}, 0, U'\u30FC', 1},
        {Charset::kPc6001, {0xFD}, 0, U'\u3093', 1},
        {Charset::kPc6001, {0xFE}, 0, 0, 1},
        {Charset::kPc6001, {0x5C}, 0, U'\u00A5', 1},
        {Charset::kFm, {0xEC}, 0, U'\u25CF', 1},
        {Charset::kFm, {0xFE}, 0, U'\u25A0', 1},
        {Charset::kFm, {0xFF}, 0, 0, 1},
        {Charset::kX1, {0xE0}, 0, U'\u25CF', 1},
        {Charset::kX1, {0xFF}, 0, U'\u3012', 1},
        {Charset::kX1, {0x9F}, 0, U'\u256F', 1},
        {Charset::kShiftJis, {0x5C}, 0, U'\\', 1},
        {Charset::kShiftJis, {0xB1}, 0, U'\uFF71', 1},
        {Charset::kShiftJis, {0x82, 0xA0}, 0, U'\u3042', 2},
        {Charset::kShiftJis, {0x41, 0x88, 0x9F}, 1, U'\u4E9C', 2},
        {Charset::kShiftJis, {0x81, 0x40}, 0, U'\u3000', 2},
        {Charset::kShiftJis, {0xE0, 0x40}, 0, U'\u6F3E', 2},
        {Charset::kShiftJis, {0x87, 0x40}, 0, U'\u2460', 2},  // NEC's row 13
        {Charset::kShiftJis, {0xFA, 0x40}, 0, U'\u2170', 2},  // IBM's extensions
        {Charset::kShiftJis, {0xF0, 0x40}, 0, 0, 1},          // user-defined
        {Charset::kShiftJis, {0x82, 0x7F}, 0, 0, 1},          // no character
        {Charset::kShiftJis, {0x82, 0x20}, 0, 0, 1},          // no trail byte
        {Charset::kShiftJis, {0x82}, 0, 0, 1},                // cut short
        {Charset::kShiftJis, {0x80}, 0, 0, 1},
        {Charset::kShiftJis, {0xA0}, 0, 0, 1},
        {Charset::kShiftJis, {0xFD}, 0, 0, 1},
        {Charset::kNec, {0x41}, 1, 0, 0},  // past the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.charset) << " " << c.at << " "
                                          << static_cast<int>(c.bytes.front()));
        // Starts at -1 so that the check shows every call writes length, the failing ones
        // included.
        int length = -1;
        EXPECT_EQ(decodeCharacter(c.charset, c.bytes.data(), c.bytes.size(), c.at, length), c.code);
        EXPECT_EQ(length, c.length);
    }
    int length = -1;
    // A null buffer reads as empty whatever size is passed: code 0, length 0.
    EXPECT_EQ(decodeCharacter(Charset::kNec, nullptr, 4, 0, length), 0u);
    EXPECT_EQ(length, 0);
}

TEST(Charset, ShowsBytesThatAreNoCharacterAsReplacements) {
    struct Case {
        Charset charset;
        Bytes bytes;
        const char* utf8;
    };
    // Each byte that is no character becomes U+FFFD.
    const Case cases[] = {
        {Charset::kAscii, {}, ""},
        {Charset::kAscii, {'A', 0x80, 'b'}, "A\uFFFDb"},
        {Charset::kNec, {0x5C, 0xB1, 0x00}, "\u00A5\uFF71\uFFFD"},
        {Charset::kPc6001, {0x91, 0xE0, 0xFF}, "\u3042\u305F\uFFFD"},
        {Charset::kShiftJis, {0x82, 0xA0, 'A', 0x82}, "\u3042A\uFFFD"},
        {Charset::kShiftJis, {0x82, 0x7F}, "\uFFFD\uFFFD"},
        {Charset::kShiftJis, {0x82, 0x41}, "\uFFFDA"},
        {Charset::kShiftJis, {0x81, 0x5F}, "\uFF3C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(toUtf8(c.charset, c.bytes.data(), c.bytes.size()), c.utf8);
    }
}

// Sectors whose size codes say 2 MiB each: the file is cut at the bound.
TEST(VolumeBounds, NoFileIsLongerThanTheBound) {
    Fat8Disk fat8 = diskWithAFile(pattern(3 * 2048));
    // Every record of track 0, which holds the first two clusters, gets size code 14.
    for (int k = 0; k < 16; ++k) {
        fat8.disk().record(0, 0, k + 1).n = 14;
    }
    OpenVolume open(fat8.bytes());
    ASSERT_EQ(open.count(), 1);
    // The listed size stops at kMaxFileBytes, and kTooLong is the first finding on the entry.
    EXPECT_EQ(open.entry(0).size, Volume::kMaxFileBytes);
    ASSERT_FALSE(open.entry(0).findings.empty());
    EXPECT_EQ(open.entry(0).findings[0].kind, Finding::Kind::kTooLong);
    std::vector<std::uint8_t> bytes;
    const FileRead& read = open.read(0, bytes);
    EXPECT_EQ(read.size, Volume::kMaxFileBytes);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(Volume::kMaxFileBytes));
    EXPECT_FALSE(read.whole);
    // Each sector holds its 256 bytes, then zeros up to its size.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 256, pattern(3 * 2048).begin()));
    // The record holds only 256 bytes, so byte 256 of the 2 MiB sector is zero.
    EXPECT_EQ(bytes[256], 0);
}

// Sectors of other sizes give the file what they hold; a size code with no
// length stands for the system's 256 bytes.
TEST(VolumeBounds, SectorsOfOddSizesGiveWhatTheyHold) {
    const Bytes content = pattern(2 * 2048);
    Fat8Disk fat8 = diskWithAFile(content);
    // R2 becomes a 128-byte sector with 128 bytes.
    builder::Record& small = fat8.disk().record(0, 0, 2);
    small.n = 0;
    small.data.resize(128);
    // R3 becomes a 1024-byte sector, its original 256 bytes followed by 768 bytes of 0xEE.
    builder::Record& large = fat8.disk().record(0, 0, 3);
    large.n = 3;
    large.data.resize(1024, 0xEE);
    // A size code with no length, which reads as 256 bytes.
    fat8.disk().record(0, 0, 4).n = 0xFF;
    OpenVolume open(fat8.bytes());
    ASSERT_EQ(open.count(), 1);
    // 13 sectors of 256, plus 128, plus 1024, plus 256 for R4 = 4736 bytes.
    EXPECT_EQ(open.entry(0).size, 13 * 256 + 128 + 1024 + 256);
    std::vector<std::uint8_t> bytes;
    const FileRead& read = open.read(0, bytes);
    EXPECT_TRUE(read.whole);
    EXPECT_TRUE(read.findings.empty());
    // R1, then R2's first 128 bytes, then R3's 1024, then the file from R4 onward, at content
    // offset 768.
    Bytes want(content.begin(), content.begin() + 256);
    want.insert(want.end(), content.begin() + 256, content.begin() + 384);
    want.insert(want.end(), large.data.begin(), large.data.end());
    want.insert(want.end(), content.begin() + 768, content.end());
    EXPECT_EQ(bytes, want);
}

// Tracks of many records, IDs found twice or out of place: the disk is
// read by the rules of the index, nothing more.
TEST(VolumeHostile, ReadsTracksOfManyRecordsAndDuplicateIds) {
    const Bytes content = pattern(5 * 2048);
    struct Case {
        const char* what;
        std::function<void(Fat8Disk&, builder::Disk&)> spoil;
        bool detected;
        const char* name;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"the system track followed by thousands of records",
         [](Fat8Disk& f, builder::Disk& d) {
             // 60000 filler records follow the system track; it is still found and the file reads
             // whole.
             d.track(kSystemTrack2d,
                     builder::longChain({systemTrack(f), builder::fillerRecords(60000, 16)}));
         },
         true, "FILE.BAS", true},
        {"the system track after more records than a track is walked for",
         [](Fat8Disk& f, builder::Disk& d) {
             // 600 filler records come first, and the system track behind them is not found.
             d.track(kSystemTrack2d,
                     builder::longChain({builder::fillerRecords(600, 16), systemTrack(f)}));
         },
         false, nullptr, false},
        {"a directory sector found twice: the first one counts",
         [](Fat8Disk& f, builder::Disk& d) {
             builder::Track track = systemTrack(f);
             // A copy of the first directory sector, renamed FIRST BAS, goes in front of the
             // original, and each sector count becomes 17; the listed name shows the copy won.
             builder::Record first = track[0];
             const std::string name = "FIRST BAS";
             std::copy(name.begin(), name.end(), first.data.begin());
             track.insert(track.begin(), first);
             for (builder::Record& record : track) {
                 record.sectorCount = static_cast<int>(track.size());
             }
             d.track(kSystemTrack2d, track);
         },
         true, "FIRST.BAS", true},
        {"every record of the system track says R1",
         [](Fat8Disk& f, builder::Disk& d) {
             builder::Track track = systemTrack(f);
             for (builder::Record& record : track) {
                 // With no record for R2 through R16, detection fails.
                 record.r = 1;
             }
             d.track(kSystemTrack2d, track);
         },
         false, nullptr, false},
        {"a data sector found on another track only",
         [](Fat8Disk& f, builder::Disk& d) {
             // C0H0 R1 is taken off track 0 and placed on track 100 alone; the reader still finds
             // it there and the file reads whole.
             builder::Record moved = f.disk().record(0, 0, 1);
             f.disk().remove(0, 0, 1);
             d = f.disk().disk();
             d.track(100, {moved});
         },
         true, "FILE.BAS", true},
        {"a stray copy of a sector on an earlier track loses to its own track's",
         [](Fat8Disk& f, builder::Disk& d) {
             // A 0x55 copy of C2H0 R1 is added to track 1, but the file's bytes still come from
             // the record on its own track.
             builder::Record stray = f.disk().record(2, 0, 1);
             stray.data.assign(256, 0x55);
             builder::Track track1;
             for (int r = 1; r <= 16; ++r) {
                 track1.push_back(f.disk().record(0, 1, r));
             }
             track1.push_back(stray);
             for (builder::Record& record : track1) {
                 record.sectorCount = 17;
             }
             d.track(1, track1);
         },
         true, "FILE.BAS", true},
        {"sectors of 128 bytes on the system track",
         [](Fat8Disk& f, builder::Disk& d) {
             builder::Track track = systemTrack(f);
             for (builder::Record& record : track) {
                 // System sectors of 128 bytes are not taken for a FAT8 system.
                 record.n = 0;
                 record.data.resize(128);
             }
             d.track(kSystemTrack2d, track);
         },
         false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fat8Disk fat8("n88-2d");
        fat8.addFile("FILE  BAS", kBasic, content);
        fat8.bytes();
        builder::Disk disk = fat8.disk().disk();
        c.spoil(fat8, disk);
        OpenVolume open(disk.bytes());
        // The image must always select, whether detection succeeds or not.
        ASSERT_TRUE(open.selected());
        EXPECT_EQ(open.detection().system == System::kFat8, c.detected);
        // For cases not detected, only the detection result is checked.
        if (!c.detected) {
            continue;
        }
        ASSERT_EQ(open.count(), 1);
        EXPECT_EQ(open.entry(0).name, c.name);
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(open.read(0, bytes).whole, c.whole);
        // Every detected case reads the original content.
        EXPECT_EQ(bytes, content);
    }
}

// Every slot of a full directory starts the same loop through every free
// cluster: the listing and the reads end, each chain at most the disk long.
TEST(VolumeHostile, EndsOnADirectoryOfLoopsAllCrossLinked) {
    Fat8Disk fat8("n88-2d");
    std::vector<int> free;
    for (int cluster = 0; cluster < 160; ++cluster) {
        // Clusters 74 and 75, two per track on C18, hold the system track and stay out of the
        // loop.
        if (cluster != 74 && cluster != 75) {
            free.push_back(cluster);
        }
    }
    for (std::size_t i = 0; i < free.size(); ++i) {
        // Each free cluster points to the next and the last wraps to the first, so every free
        // cluster lies on one cycle of 158.
        fat8.table()[static_cast<std::size_t>(free[i])] =
            static_cast<std::uint8_t>(free[(i + 1) % free.size()]);
    }
    // 192 slots, each named LOOPn and padded with spaces to 9 bytes, with the BASIC attribute and
    // starting cluster 0, so every file enters the same cycle.
    for (int slot = 0; slot < 192; ++slot) {
        Bytes& entry = fat8.entry(slot);
        const std::string name = "LOOP" + std::to_string(slot);
        std::fill(entry.begin(), entry.begin() + 9, 0x20);
        std::copy(name.begin(), name.end(), entry.begin());
        entry[9] = kBasic;
        entry[10] = 0;
    }
    OpenVolume open(fat8.bytes());
    ASSERT_TRUE(open.opened());
    ASSERT_EQ(open.count(), 192);
    for (const int index : {0, 191}) {
        const Entry& entry = open.entry(index);
        // The chain stops after 158 clusters, and the size is 158 * 2048 = 323584 bytes.
        EXPECT_EQ(entry.chain.size(), free.size());
        EXPECT_EQ(entry.size, static_cast<std::int64_t>(free.size()) * 2048);
        std::vector<std::uint8_t> bytes;
        const FileRead& read = open.read(index, bytes);
        EXPECT_FALSE(read.whole);
        EXPECT_EQ(read.size, entry.size);
        // The loop is the first thing the read reports.
        EXPECT_EQ(read.findings.front().kind, Finding::Kind::kLoop);
    }
    // No table entry is left free, since every cluster is either reserved or on the cycle.
    EXPECT_EQ(open.volume().space().freeClusters, 0);
}

// Random bytes in the system track of every medium, the table still marked
// as the BASIC marks it: whatever is listed reads to its size.
TEST(VolumeHostile, RandomSystemTracksListAndReadWithinBounds) {
    const char* const formats[] = {"n60-1d",  "n88-1d",  "n66-1dd",   "n88-2d",
                                   "n88-2dd", "n88-2hd", "n88-2hd-98"};
    // A fixed seed, so every run draws the same bytes.
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 8; ++round) {
        for (const char* format : formats) {
            SCOPED_TRACE(std::string(format) + " " + std::to_string(round));
            Fat8Disk fat8(format);
            fat8.addFile("SEED  BAS", kBasic, pattern(5000, round));
            // Entries marked 0xFE are kept as they were; every other table entry is drawn at
            // random.
            const std::vector<int> keep(fat8.table().begin(), fat8.table().end());
            // Every directory slot is filled with random bytes.
            for (int slot = 0; slot < fat8.directorySectors() * 16; ++slot) {
                for (std::uint8_t& b : fat8.entry(slot)) {
                    b = static_cast<std::uint8_t>(byte(random));
                }
            }
            for (std::size_t n = 0; n < fat8.table().size(); ++n) {
                if (keep[n] != 0xFE) {
                    fat8.table()[n] = static_cast<std::uint8_t>(
                        byte(random) < 128 ? byte(random) % 170 : byte(random));
                }
            }
            Options options;
            // Deleted entries are listed too, so they are read under the same bounds.
            options.deleted = true;
            options.format = format;
            OpenVolume open(fat8.bytes(), options);
            ASSERT_TRUE(open.opened());
            for (int i = 0; i < open.count(); ++i) {
                std::vector<std::uint8_t> bytes;
                const FileRead& read = open.read(i, bytes);
                // Each read's size equals the listed size, never exceeds kMaxFileBytes, and
                // matches the bytes given.
                EXPECT_EQ(read.size, open.entry(i).size);
                EXPECT_LE(read.size, Volume::kMaxFileBytes);
                EXPECT_EQ(bytes.size(), static_cast<std::size_t>(read.size));
            }
        }
    }
}

}  // namespace
}  // namespace vantrex::files
