// Fujitsu F-BASIC disks: detection on every medium, listing and reading,
// over disks the builder formats as the BASIC does, the real demo disk, and
// disks spoilt in the ways real ones are.
#include <gtest/gtest.h>
#include <vantrex/files.h>

#include <functional>
#include <iterator>
#include <set>

#include "f_basic_disk.h"
#include "fat8_disk.h"
#include "real_images.h"

namespace vantrex::files {
namespace {

using builder::Bytes;
using builder::FBasicDisk;
using Kind = Finding::Kind;

// Tests that F-BASIC disks are detected, listed and read correctly on the 2D, 2DD and 2HD media.
// Each test builds a disk with FBasicDisk or loads a real image, then mounts it through Mounted,
// which opens a DiskImage, selects disk 0 and opens a Volume. Some tests first spoil chosen table
// links, directory bytes or sectors through the builder. They then check the Volume's detection,
// its entries, its space and what each read returns, including the findings. Sample gives the
// fault tests one fixed three-file 2D layout, so single table links can be changed by cluster
// number.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes withEnd(Bytes bytes) {
    // Appends the 0x1A end mark that text files carry on disk; the expected bytes in the tests
    // leave it out, because a read stops at it.
    bytes.push_back(0x1A);
    return bytes;
}

// Bytes that hold the end mark here and there, as programs do.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // 7 is odd, so i * 7 is a multiple of 256 only when i is, which puts 0x1A at bytes 0, 256,
        // 512 and so on: the first byte of each 256-byte stretch.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 0x1A);
    }
    return bytes;
}

// An image opened as a volume; the bytes live as long as it does.
struct Mounted {
    // The calls are chained with &&, so a failing disk.open or selectDisk leaves volume unopened
    // and opened false; `format` null means detect, and `deleted` asks for deleted entries to be
    // listed too.
    explicit Mounted(Bytes bytes, const char* format = nullptr, bool deleted = false)
        : image(std::move(bytes)) {
        Options options;
        options.format = format;
        options.deleted = deleted;
        opened = disk.open(image.data(), image.size()) && disk.selectDisk(0) &&
                 volume.open(disk, options);
    }
    // Linear scan by name; the first match wins, and -1 means no entry has this name.
    int find(const std::string& name) const {
        for (int i = 0; i < volume.entryCount(); ++i) {
            if (volume.entry(i).name == name) {
                return i;
            }
        }
        return -1;
    }
    // Copies the FileRead into `result` only when the caller passes one; the bytes are always
    // returned.
    Bytes read(int index, FileRead* result = nullptr) {
        Bytes bytes;
        const FileRead& read = volume.read(index, bytes);
        if (result != nullptr) {
            *result = read;
        }
        return bytes;
    }
    Bytes image;
    DiskImage disk;
    Volume volume;
    bool opened = false;
};

// Tells whether any finding in the list has this kind; an empty list gives false.
bool hasFinding(const std::vector<Finding>& findings, Kind kind) {
    for (const Finding& f : findings) {
        if (f.kind == kind) {
            return true;
        }
    }
    return false;
}

// One medium's expected detection: the format id and display name, the cluster count on the disk,
// and the sector that holds the first directory entry.
struct Medium {
    const char* format;
    const char* name;
    int clusters;
    SectorId directory;
};

constexpr Medium kMedia[] = {
    {"fbasic-2d", "F-BASIC 2D", 152, {1, 0, 4, 1}},
    {"fbasic-2dd", "F-BASIC 2DD", 156, {1, 0, 4, 1}},
    {"fbasic-2hd", "F-BASIC 2HD", 152, {0, 1, 4, 1}},
};

TEST(FBasic, ReadsEveryKindOfFileOnEveryMedium) {
    for (const Medium& medium : kMedia) {
        SCOPED_TRACE(medium.format);
        FBasicDisk fb(medium.format);
        // Sectors here are 256 bytes, so a cluster of 8 sectors is 2048 bytes.
        const int clusterBytes = fb.sectorsPerCluster() * 256;
        const Bytes program = text("10 PRINT \"HELLO\"\r\n20 END\r\n");
        const Bytes tokens = {0xFF, 0x12, 0x34, 0x00, 0x0A, 0x8F, 0x00, 0x00, 0x00};
        // A machine-code body past a cluster, with 0x1A in its last sector.
        const Bytes body = pattern(static_cast<std::size_t>(clusterBytes) + 300);
        // As the demo-disk test checks, a machine-code file is a 5-byte header, the body and a
        // 5-byte trailer. The read drops one final byte, so the expected bytes are `code` without
        // its last byte.
        const Bytes code = FBasicDisk::machineCode(0x6000, 0x6010, body);
        // Random-access records fill two clusters to the last sector.
        const Bytes records = pattern(static_cast<std::size_t>(clusterBytes) * 2);
        const Bytes data = text("1,2,3\r\n");
        // addFile takes the type, then two flags. Per the table below, attributes put the type in
        // the low byte (0 BASIC, 1 data, 2 machine code), the first flag in the middle byte and
        // the second flag in the top byte, each 0xFF when on.
        fb.addFile("PROG", FBasicDisk::kBasic, FBasicDisk::kOn, FBasicDisk::kOff, withEnd(program));
        fb.addFile("TOKENS", FBasicDisk::kBasic, FBasicDisk::kOff, FBasicDisk::kOff,
                   withEnd(tokens));
        fb.addFile("CODE", FBasicDisk::kMachineCode, FBasicDisk::kOff, FBasicDisk::kOff, code);
        fb.addFile("RECORDS", FBasicDisk::kData, FBasicDisk::kOff, FBasicDisk::kOn, records);
        fb.addFile("DATA", FBasicDisk::kData, FBasicDisk::kOn, FBasicDisk::kOff, withEnd(data));
        Mounted m(fb.bytes());
        ASSERT_TRUE(m.opened);
        const Detection& detection = m.volume.detection();
        EXPECT_EQ(detection.system, System::kFBasic);
        EXPECT_EQ(detection.format, medium.format);
        EXPECT_EQ(detection.formatName, medium.name);
        for (const Clue& clue : detection.clues) {
            EXPECT_TRUE(clue.held) << clue.rule;
            EXPECT_STRNE(describeRule(clue.rule), "") << clue.rule;
        }
        ASSERT_EQ(m.volume.entryCount(), 5);
        EXPECT_TRUE(m.volume.findings().empty());

        struct Expected {
            const char* name;
            Entry::Kind kind;
            int attributes;
            Bytes bytes;
        };
        // The kind follows type and flags: ASCII BASIC or data reads as kAscii, binary BASIC as
        // kBasic, random-access data as kFile. For example, DATA (kData, kOn, kOff) gives
        // 0x00FF01.
        const Expected expected[] = {
            {"PROG", Entry::Kind::kAscii, 0x00FF00, program},
            {"TOKENS", Entry::Kind::kBasic, 0x000000, tokens},
            {"CODE", Entry::Kind::kMachineCode, 0x000002, Bytes(code.begin(), code.end() - 1)},
            {"RECORDS", Entry::Kind::kFile, 0xFF0001, records},
            {"DATA", Entry::Kind::kAscii, 0x00FF01, data},
        };
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(expected[i].name);
            const Entry& entry = m.volume.entry(i);
            EXPECT_EQ(entry.name, expected[i].name);
            EXPECT_EQ(entry.extension, "");
            // F-BASIC names are a fixed 8 bytes with no extension field, whatever the name's
            // length.
            EXPECT_EQ(entry.rawName.size(), 8u);
            EXPECT_EQ(entry.kind, expected[i].kind);
            EXPECT_EQ(entry.attributes, expected[i].attributes);
            EXPECT_EQ(entry.size, static_cast<std::int64_t>(expected[i].bytes.size()));
            EXPECT_EQ(entry.startCluster, fb.startOf(i));
            EXPECT_EQ(entry.chain.front(), fb.startOf(i));
            EXPECT_TRUE(entry.findings.empty());
            FileRead read;
            EXPECT_EQ(m.read(i, &read), expected[i].bytes);
            EXPECT_TRUE(read.whole);
        }
        // The trailing underscore keeps this apart from the `code` bytes above.
        const Entry& code_ = m.volume.entry(2);
        EXPECT_EQ(code_.loadAddress, 0x6000);
        EXPECT_EQ(code_.runAddress, 0x6010);
        // The stated size is header plus body plus trailer: body + 10, without the end mark.
        EXPECT_EQ(code_.statedSize, static_cast<std::int64_t>(code.size() - 1));
        EXPECT_EQ(code_.chain.size(), 2u);
        EXPECT_EQ(m.volume.entry(3).chain.size(), 2u);
        // Files without a header state no size, which shows as -1.
        EXPECT_EQ(m.volume.entry(0).statedSize, -1);
        const Entry& first = m.volume.entry(0);
        EXPECT_EQ(first.entrySector.c, medium.directory.c);
        EXPECT_EQ(first.entrySector.h, medium.directory.h);
        EXPECT_EQ(first.entrySector.r, medium.directory.r);
        EXPECT_EQ(first.entryOffset, 0);
        // Directory entries are 32 bytes apiece, so the second entry sits at offset 32 in the same
        // sector.
        EXPECT_EQ(m.volume.entry(1).entryOffset, 32);

        const Space& space = m.volume.space();
        EXPECT_EQ(space.clusters, medium.clusters);
        EXPECT_EQ(space.clusterBytes, clusterBytes);
        // The five files take 1 + 1 + 2 + 2 + 1 = 7 clusters.
        EXPECT_EQ(space.freeClusters, medium.clusters - 7);
        EXPECT_EQ(space.freeBytes, static_cast<std::int64_t>(medium.clusters - 7) * clusterBytes);
    }
}

// The demo disk by the author of the FM77AV demo "2019": an ASCII loader and
// six machine-code files saved by SAVEM.
TEST(FBasic, TheDemoDiskListsAsItsManifestSays) {
    // The image's 2D layout has 2048-byte clusters: DM2019-0's 32932 bytes need 17 clusters from
    // cluster 1, so DM2019-1 starts at 18.
    Mounted m(test::realImage("fb_2d_2019fm77avdemo.d77"));
    ASSERT_TRUE(m.opened);
    EXPECT_EQ(m.volume.detection().format, "fbasic-2d");
    EXPECT_TRUE(m.volume.findings().empty());

    struct Expected {
        const char* name;
        int startCluster;
        std::int64_t size;
        int address;  // where it loads and runs
    };
    const Expected expected[] = {
        {"DEMO2019", 0, 41, -1},         {"DM2019-0", 1, 32932, 0x1800},
        {"DM2019-1", 18, 18109, 0x1800}, {"DM2019-2", 27, 16548, 0x1800},
        {"DM2019-3", 36, 1725, 0x1800},  {"DM2019M", 37, 39057, 0x1800},
        {"DM2019L", 57, 1083, 0x1000},
    };
    ASSERT_EQ(m.volume.entryCount(), 7);
    for (int i = 0; i < 7; ++i) {
        const Expected& want = expected[i];
        SCOPED_TRACE(want.name);
        const Entry& entry = m.volume.entry(i);
        EXPECT_EQ(entry.name, want.name);
        EXPECT_EQ(entry.startCluster, want.startCluster);
        EXPECT_EQ(entry.size, want.size);
        EXPECT_EQ(entry.loadAddress, want.address);
        EXPECT_EQ(entry.runAddress, want.address);
        EXPECT_TRUE(entry.findings.empty());
        FileRead read;
        const Bytes bytes = m.read(i, &read);
        EXPECT_TRUE(read.whole);
        ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), want.size);
        if (i == 0) {
            EXPECT_EQ(entry.kind, Entry::Kind::kAscii);
            EXPECT_EQ(entry.attributes, 0x00FF00);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                      "\r\n10 CLEAR,&H6FFF\r\n20 LOADM\"DM2019L\",,R\r\n");
            continue;
        }
        // The header's length and the trailer's place agree with the size.
        EXPECT_EQ(entry.kind, Entry::Kind::kMachineCode);
        EXPECT_EQ(entry.statedSize, want.size);
        EXPECT_EQ(bytes[0], 0x00);
        // The header's length counts the body only; its 5 bytes and the trailer's 5 make up the
        // other 10.
        EXPECT_EQ(((bytes[1] << 8) | bytes[2]) + 10, want.size);
        EXPECT_EQ((bytes[3] << 8) | bytes[4], want.address);
        // The trailer is the last 5 bytes: 0xFF, two zeros, then the address, high byte first.
        const std::size_t t = bytes.size() - 5;
        EXPECT_EQ(bytes[t], 0xFF);
        EXPECT_EQ(bytes[t + 1], 0x00);
        EXPECT_EQ(bytes[t + 2], 0x00);
        EXPECT_EQ((bytes[t + 3] << 8) | bytes[t + 4], want.address);
    }
    EXPECT_EQ(m.volume.space().clusters, 152);
    // DM2019L is one cluster at 57, so clusters 0 to 57 are in use: 58 of 152.
    EXPECT_EQ(m.volume.space().freeClusters, 152 - 58);
}

// A required rule that appears among no clue counts as held; only a present, failed one makes this
// false.
bool heldAllRequired(const Detection& detection) {
    const std::set<std::string> required = {"f-basic.geometry", "f-basic.id-sector",
                                            "f-basic.table-head", "f-basic.directory-entries"};
    for (const Clue& clue : detection.clues) {
        if (required.count(clue.rule) != 0 && !clue.held) {
            return false;
        }
    }
    return true;
}

// Forced onto another system's disk, no layout of F-BASIC fits it.
TEST(FBasic, DisksOfOtherSystemsAreNotTakenForIt) {
    std::vector<std::pair<std::string, Bytes>> disks;
    for (const char* name : {"hu_2d_x1ndp_sample.d88", "x1_2d_iplonly_x1balls.d88",
                             "n66_1d_blank_pc6001vx.d88", "fat12_towns_2hd_fputest.d77"}) {
        disks.emplace_back(name, test::realImage(name));
    }
    for (const char* format :
         {"n60-1d", "n88-1d", "n66-1dd", "n88-2d", "n88-2dd", "n88-2hd", "n88-2hd-98"}) {
        builder::Fat8Disk fat8(format);
        fat8.addFile("HELLO BAS", 0x00, withEnd(text("10 PRINT 1\r\n")));
        fat8.addFile("CODE  BIN", 0x01, Bytes(3000, 0x00));
        disks.emplace_back(format, fat8.bytes());
    }
    // Each disk is first detected freely and must not be taken for F-BASIC; then it is forced,
    // which still opens it but leaves a required clue failed.
    for (auto& [name, bytes] : disks) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        {
            Mounted m(bytes);
            EXPECT_NE(m.volume.detection().system, System::kFBasic);
        }
        Mounted forced(bytes, "f-basic");
        ASSERT_TRUE(forced.opened);
        EXPECT_TRUE(forced.volume.detection().forced);
        EXPECT_FALSE(heldAllRequired(forced.volume.detection()));
    }
}

// A 2D disk of three files: a machine-code file of three clusters, an
// ASCII file of two and a one-cluster BASIC program.
struct Sample {
    // The files go in sequentially: CODE (5000 + 10 bytes, plus the mark) takes clusters 0 to 2,
    // TEXT (3003 bytes) takes 3 and 4, and SHORT (101 bytes) takes 5.
    Sample() : fb("fbasic-2d") {
        code = FBasicDisk::machineCode(0x2000, 0x2003, pattern(5000));
        ascii = withEnd(text(std::string(3000, 'A') + "\r\n"));
        fb.addFile("CODE", FBasicDisk::kMachineCode, FBasicDisk::kOff, FBasicDisk::kOff, code);
        fb.addFile("TEXT", FBasicDisk::kBasic, FBasicDisk::kOn, FBasicDisk::kOff, ascii);
        fb.addFile("SHORT", FBasicDisk::kBasic, FBasicDisk::kOff, FBasicDisk::kOff,
                   withEnd(Bytes(100, 0x11)));
    }
    // The table's link for cluster n sits at byte 5 + n, so link(0) is table byte 5.
    std::uint8_t& link(int cluster) { return fb.table()[static_cast<std::size_t>(5 + cluster)]; }
    void sector(int cluster, int k, int& c, int& h, int& r) const {
        fb.sectorOf(cluster, k, c, h, r);
    }
    FBasicDisk fb;
    Bytes code;
    Bytes ascii;
};

// Each fault is a finding on the file it spoils, and a file whose bytes it
// spoils no longer reads whole; the disk is still taken for F-BASIC.
TEST(FBasic, FaultsOnTheDiskBecomeFindings) {
    struct Case {
        const char* what;
        std::function<void(Sample&)> spoil;
        const char* file;
        Kind kind;
        bool whole;  // the bytes are all there, though another file shares them
    };
    // Values per case: 0x98 is 152, one past the last cluster 151. 0xC7 is taken as an end code,
    // so cluster 1 ends CODE two clusters in. Byte 14 of entry 2 set to 1 starts SHORT inside
    // CODE's chain. Cluster 100 and 0xFF stand for free.
    const Case cases[] = {
        {"a loop", [](Sample& s) { s.link(2) = 0; }, "CODE", Kind::kLoop, false},
        {"a cross-link", [](Sample& s) { s.fb.entry(2)[14] = 1; }, "SHORT", Kind::kCrossLink, true},
        {"a cross-link, seen from the other side", [](Sample& s) { s.fb.entry(2)[14] = 1; }, "CODE",
         Kind::kCrossLink, true},
        {"a link past the last cluster", [](Sample& s) { s.link(0) = 0x98; }, "CODE",
         Kind::kOffDisk, false},
        {"an end code for more sectors than a cluster has", [](Sample& s) { s.link(4) = 0xC8; },
         "TEXT", Kind::kBadLink, false},
        {"a link to a free cluster", [](Sample& s) { s.link(3) = 100; }, "TEXT", Kind::kBadLink,
         false},
        {"a first cluster that is free", [](Sample& s) { s.link(5) = 0xFF; }, "SHORT",
         Kind::kStartFree, false},
        {"a chain shorter than the header says", [](Sample& s) { s.link(1) = 0xC7; }, "CODE",
         Kind::kSizeMismatch, false},
        {"a CRC error in a sector",
         [](Sample& s) {
             int c, h, r;
             s.sector(1, 2, c, h, r);
             s.fb.disk().record(c, h, r).status = 0xB0;
         },
         "CODE", Kind::kSectorError, false},
        {"a missing sector",
         [](Sample& s) {
             int c, h, r;
             s.sector(3, 0, c, h, r);
             s.fb.disk().remove(c, h, r);
         },
         "TEXT", Kind::kMissingSector, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case gets a fresh Sample, so a fault never carries over into the next case.
        Sample sample;
        test.spoil(sample);
        Mounted m(sample.fb.bytes());
        ASSERT_TRUE(m.opened);
        EXPECT_EQ(m.volume.detection().format, "fbasic-2d");
        const int index = m.find(test.file);
        ASSERT_GE(index, 0);
        FileRead read;
        m.read(index, &read);
        EXPECT_TRUE(hasFinding(read.findings, test.kind));
        EXPECT_EQ(read.whole, test.whole);
        // Even a looping chain stops at kMaxFileBytes.
        EXPECT_LE(read.size, Volume::kMaxFileBytes);
    }
}

// A header whose length leads to no trailer is not trusted for the size:
// the end mark is, and the disagreement is told.
TEST(FBasic, AMachineCodeHeaderWithoutItsTrailerIsNoSize) {
    Sample sample;
    int c, h, r;
    sample.sector(0, 0, c, h, r);
    // 5000 is 0x1388, and its low byte 0x88 becomes 0x89. The header then states 5001, whose
    // trailer offset holds no trailer.
    sample.fb.disk().sector(c, h, r)[2] ^= 0x01;  // the length's low byte
    Mounted m(sample.fb.bytes());
    ASSERT_TRUE(m.opened);
    const Entry& code = m.volume.entry(0);
    // The run address comes from the trailer, which is no longer found; the load address in the
    // header still reads.
    EXPECT_EQ(code.runAddress, -1);
    EXPECT_EQ(code.loadAddress, 0x2000);
    ASSERT_TRUE(hasFinding(code.findings, Kind::kSizeMismatch));
    // The header's size, 5001 + 10 = 5011, is code.size() including the end mark.
    EXPECT_EQ(code.findings.front().value, static_cast<std::int64_t>(sample.code.size()));
    // The chain gives two full clusters plus four sectors of the third: 4096 + 1024 = 5120, since
    // 914 bytes need four 256-byte sectors.
    EXPECT_EQ(code.findings.front().length, 2 * 2048 + 4 * 256);
    // The body holds 0x1A in its last sector: the first one ends the file.
    const Bytes bytes = m.read(0);
    // Body byte 4864 holds 0x1A and sits at file offset 4869, inside the last sector (which starts
    // at 4864). The read must end past 4096 and short of 5010.
    EXPECT_LT(bytes.size(), sample.code.size() - 1);
    EXPECT_GT(bytes.size(), 2u * 2048);
}

// A table or directory spoilt in part still reads as F-BASIC, with what
// could not be read said; a disk whose table head is gone reads when forced.
TEST(FBasic, DamagedTablesAndDirectoriesStillRead) {
    {
        Sample sample;
        // One of these two spoilt links is counted as reserved, and neither belongs to a file, so
        // all three files still list.
        sample.link(60) = 0xE0;  // no code
        sample.link(61) = 0x99;  // past the last cluster
        Mounted m(sample.fb.bytes());
        ASSERT_TRUE(m.opened);
        EXPECT_EQ(m.volume.detection().format, "fbasic-2d");
        EXPECT_EQ(m.volume.entryCount(), 3);
        EXPECT_EQ(m.volume.space().reservedClusters, 1);
    }
    {
        Sample sample;
        // Byte 11 of an entry holds the file type, and 7 is none of them. The entry is dropped and
        // told as kBadEntry with its index 1.
        sample.fb.entry(1)[11] = 7;  // no type of file
        // This is the directory's last sector, as the full-directory test shows.
        sample.fb.disk().remove(1, 1, 16);
        Mounted m(sample.fb.bytes());
        ASSERT_TRUE(m.opened);
        EXPECT_EQ(m.volume.detection().format, "fbasic-2d");
        EXPECT_EQ(m.volume.entryCount(), 2);
        const auto& findings = m.volume.findings();
        ASSERT_EQ(findings.size(), 2u);
        EXPECT_EQ(findings[0].kind, Kind::kBadEntry);
        EXPECT_EQ(findings[0].value, 1);
        EXPECT_EQ(findings[1].kind, Kind::kMissingSector);
        EXPECT_EQ(findings[1].sector.c, 1);
        EXPECT_EQ(findings[1].sector.h, 1);
        EXPECT_EQ(findings[1].sector.r, 16);
        // The lost sector reads as zeros, which are no deleted files.
        Mounted all(sample.fb.bytes(), nullptr, true);
        EXPECT_EQ(all.volume.entryCount(), 2);
    }
    {
        Sample sample;
        // A spoilt table head makes detection fail outright, but a forced 2D format opens it and
        // names the table-head rule first, unheld.
        sample.fb.table()[0] = 0xFF;
        const Bytes image = sample.fb.bytes();
        Mounted detected(image);
        EXPECT_FALSE(detected.opened);
        Mounted forced(image, "fbasic-2d");
        EXPECT_EQ(forced.volume.detection().clues.front().rule, "f-basic.table-head");
        EXPECT_FALSE(forced.volume.detection().clues.front().held);
        ASSERT_TRUE(forced.opened);
        EXPECT_EQ(forced.volume.entryCount(), 3);
        EXPECT_EQ(forced.read(1), Bytes(sample.ascii.begin(), sample.ascii.end() - 1));
    }
}

// Every slot of the directory holds an entry: all are read and none past.
TEST(FBasic, AFullDirectoryListsEverySlot) {
    FBasicDisk fb("fbasic-2d");
    // One single-cluster file per cluster leaves no cluster free.
    for (int i = 0; i < fb.clusters(); ++i) {
        fb.addFile("F" + std::to_string(i), FBasicDisk::kBasic, FBasicDisk::kOn, FBasicDisk::kOff,
                   withEnd(text(std::to_string(i))));
    }
    for (int i = fb.clusters(); i < fb.entryCount(); ++i) {
        Bytes& entry = fb.entry(i);
        // The remaining slots copy earlier entries and are then deleted. Their clusters now belong
        // to live files, which gives kDeletedOverwritten.
        entry = fb.entry(i - fb.clusters());
        entry[0] = 0x00;  // deleted: its cluster belongs to another file now
    }
    const Bytes image = fb.bytes();
    Mounted live(image);
    ASSERT_TRUE(live.opened);
    EXPECT_EQ(live.volume.entryCount(), 152);
    EXPECT_EQ(live.volume.space().freeClusters, 0);
    EXPECT_EQ(live.read(151), text("151"));
    Mounted all(image, nullptr, true);
    ASSERT_TRUE(all.opened);
    // 152 live entries plus 80 deleted copies fill every slot. At 8 entries per 256-byte sector,
    // the last sits at offset 224.
    ASSERT_EQ(all.volume.entryCount(), 232);
    const Entry& last = all.volume.entry(231);
    EXPECT_TRUE(last.deleted);
    EXPECT_EQ(last.entrySector.c, 1);
    EXPECT_EQ(last.entrySector.h, 1);
    EXPECT_EQ(last.entrySector.r, 16);
    EXPECT_EQ(last.entryOffset, 224);
    EXPECT_TRUE(hasFinding(last.findings, Kind::kDeletedOverwritten));
}

// A killed file keeps its entry but its first byte, and its clusters until
// they are reused: listed only when asked, marked, read as a guess.
TEST(FBasic, DeletedFilesAreListedWhenAsked) {
    Sample sample;
    // Clearing the first byte deletes CODE, and its three clusters are freed below, as a kill
    // does.
    sample.fb.entry(0)[0] = 0x00;
    for (int cluster = 0; cluster < 3; ++cluster) {
        sample.link(cluster) = 0xFF;
    }
    const Bytes image = sample.fb.bytes();
    Mounted live(image);
    ASSERT_TRUE(live.opened);
    EXPECT_EQ(live.volume.entryCount(), 2);
    EXPECT_EQ(live.volume.space().freeClusters, 152 - 3);

    Mounted all(image, nullptr, true);
    ASSERT_TRUE(all.opened);
    ASSERT_EQ(all.volume.entryCount(), 3);
    const Entry& code = all.volume.entry(0);
    EXPECT_TRUE(code.deleted);
    // The lost first byte shows as '?' in the name while rawName keeps 0x00.
    EXPECT_EQ(code.name, "?ODE");
    EXPECT_EQ(code.rawName[0], 0x00);
    EXPECT_EQ(code.kind, Entry::Kind::kMachineCode);
    // The header tells how many clusters to take back.
    EXPECT_EQ(code.chain, (std::vector<int>{0, 1, 2}));
    FileRead read;
    EXPECT_EQ(all.read(0, &read), Bytes(sample.code.begin(), sample.code.end() - 1));
    // Bytes taken from free clusters are a guess, so the read is never whole even when they match.
    EXPECT_FALSE(read.whole);
    EXPECT_TRUE(hasFinding(read.findings, Kind::kDeletedRecovered));
}

// Names through the FM-7's characters: JIS X 0201 with the yen sign and
// overline, katakana, the block and box graphics and the signs above 0xE0.
TEST(FBasic, NamesReadThroughTheFmCharacters) {
    struct Case {
        Bytes raw;
        const char* name;
    };
    const Case cases[] = {
        {{'A', 'Z', '0', '9', '-', '!', ' ', ' '}, "AZ09-!"},
        {{'A', ' ', 'B', ' ', ' ', ' ', ' ', ' '}, "A B"},
        {{0x5C, 0x7E, '$', ' ', ' ', ' ', ' ', ' '}, "\u00A5\u203E$"},
        {{0xB1, 0xB2, 0xDD, 0xDE, 0xDF, 0xA1, ' ', ' '}, "\uFF71\uFF72\uFF9D\uFF9E\uFF9F\uFF61"},
        {{0x80, 0x87, 0x8F, 0x9F, ' ', ' ', ' ', ' '}, "\u2581\u2588\u253C\u256F"},
        {{0xE0, 0xEC, 0xF1, 0xF8, 0xFE, ' ', ' ', ' '}, "\u2550\u25CF\u5186\u3012\u25A0"},
        {{'X', 0x01, 0xFF, 'Y', 'Y', 'Y', 'Y', 'Y'}, "X\uFFFD\uFFFDYYYYY"},
    };
    FBasicDisk fb("fbasic-2d");
    // Each raw 8-byte name goes in as it stands; trailing spaces are dropped on reading, inner
    // ones are kept.
    for (const Case& test : cases) {
        fb.addFile(std::string(test.raw.begin(), test.raw.end()), FBasicDisk::kBasic,
                   FBasicDisk::kOn, FBasicDisk::kOff, withEnd(text("1")));
    }
    Mounted m(fb.bytes());
    ASSERT_TRUE(m.opened);
    ASSERT_EQ(m.volume.entryCount(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < m.volume.entryCount(); ++i) {
        EXPECT_EQ(m.volume.entry(i).rawName, cases[i].raw);
        EXPECT_EQ(m.volume.entry(i).name, cases[i].name);
        // These files lie in the root, so the path is the bare name.
        EXPECT_EQ(m.volume.entry(i).path, cases[i].name);
    }
}

}  // namespace
}  // namespace vantrex::files
