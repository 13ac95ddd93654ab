// NEC disk BASIC ("FAT8") disks: detection on every medium, listing and
// reading, over disks the builder formats as the BASIC does and spoils as a
// test needs, and over the real blank N60 disk.
#include <gtest/gtest.h>
#include <vantrex/files.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fat8_disk.h"
#include "open_volume.h"
#include "real_images.h"

namespace vantrex::files {
namespace {

using builder::Bytes;
using builder::Fat8Disk;
using test::OpenVolume;

constexpr int kAscii = 0x00;
constexpr int kMachine = 0x01;
constexpr int kBasic = 0x80;
constexpr std::uint8_t kEnd = 0x1A;
constexpr int kStatusDataCrcError = 0xB0;

const char* const kFat8Keys[] = {"n60-1d",  "n88-1d",  "n66-1dd",   "n88-2d",
                                 "n88-2dd", "n88-2hd", "n88-2hd-98"};

// Copies the string's bytes as they are, with no terminator, so text("SYS") is exactly three
// bytes.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// `count` bytes that tell their offsets apart.
Bytes pattern(std::size_t count, int seed = 0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The i * 7 term alone repeats every 256 bytes; adding i / 256 shifts each 256-byte block
        // by one more, so equal offsets in different sectors differ. For example, offset 0 gives 0
        // while offset 256 gives (1792 + 1) & 0xFF = 1.
        bytes[i] =
            static_cast<std::uint8_t>((i * 7 + i / 256 + static_cast<std::size_t>(seed)) & 0xFF);
    }
    return bytes;
}

// A BSAVE file: the start and end addresses, then the bytes.
Bytes machineFile(int start, int end, std::size_t length) {
    // Each address is stored low byte first, so 0xD000 becomes 0x00 0xD0. The 4-byte header makes
    // machineFile(0xD000, 0xD400, 0x400) 1028 bytes long.
    Bytes bytes = {static_cast<std::uint8_t>(start & 0xFF), static_cast<std::uint8_t>(start >> 8),
                   static_cast<std::uint8_t>(end & 0xFF), static_cast<std::uint8_t>(end >> 8)};
    // The body length is given apart from the two addresses, so a case can make the header
    // disagree with the bytes that follow it.
    const Bytes body = pattern(length, 3);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

Bytes asciiFile(const std::string& s) {
    Bytes bytes = text(s);
    // The 0x1A end mark goes last. The reader leaves it out of the size, so "X" written this way
    // lists as a one-byte file.
    bytes.push_back(kEnd);
    return bytes;
}

// Returns the first clue of that rule, or nullptr when detection recorded none, so callers check
// the pointer before using it.
const Clue* clueOf(const Detection& detection, const std::string& rule) {
    for (const Clue& clue : detection.clues) {
        if (clue.rule == rule) {
            return &clue;
        }
    }
    return nullptr;
}

// Flattens findings to their kinds, so a whole list, order included, can be compared in one
// EXPECT_EQ.
std::vector<Finding::Kind> kindsOf(const std::vector<Finding>& findings) {
    std::vector<Finding::Kind> kinds;
    for (const Finding& f : findings) {
        kinds.push_back(f.kind);
    }
    return kinds;
}

// Every medium: where the system track and the clusters lie, told by a
// sector written by hand at a cluster's first C/H/R as the layout gives it.
struct Medium {
    const char* format;  // the builder's
    int cylinders;       // 0: the medium's own
    bool packed;         // a single-sided image with cylinder C at track index C
    const char* detected;
    // The cluster count that space() must report. For example, n60-1d's 40 cylinders of two
    // clusters give 80, and 35 cylinders give 70.
    int clusters;
    int clusterBytes;
    // Clusters the table holds back. Space reports them apart from the free ones.
    int reserved;
    int c, h, r;  // the first sector of cluster 9
};

// The cluster the hand-made fourth entry points at. Each kMedia row gives its first sector on that
// medium.
constexpr int kPlacedCluster = 9;

// The rows agree with 256-byte sectors. On n88-2d a 2048-byte cluster is half a track, so four
// clusters share a cylinder and cluster 9 is the second half of C2 H0, from R9. On n88-2dd a
// cluster fills a track, so cluster 9 is C4 H1 from R1.
const Medium kMedia[] = {
    {"n60-1d", 0, false, "n60-1d", 80, 2048, 2, 4, 0, 9},
    {"n60-1d", 35, false, "n60-1d", 70, 2048, 2, 4, 0, 9},
    {"n60-1d", 0, true, "n60-1d", 80, 2048, 2, 4, 0, 9},
    // Without a boot sector nothing tells an N88 1D disk from an N60 one.
    {"n88-1d", 0, false, "n60-1d", 80, 2048, 2, 4, 0, 9},
    {"n66-1dd", 0, false, "n66-1dd", 160, 2048, 2, 4, 0, 9},
    {"n88-2d", 0, false, "n88-2d", 160, 2048, 2, 2, 0, 9},
    {"n88-2dd", 0, false, "n88-2dd", 160, 4096, 1, 4, 1, 1},
    {"n88-2hd", 0, false, "n88-2hd", 154, 6656, 1, 4, 1, 1},
    // The PC-98's track 0 is FM, its cluster reserved.
    {"n88-2hd-98", 0, false, "n88-2hd-98", 154, 6656, 2, 4, 1, 1},
};

// Three files go through the builder and a fourth is made by hand, with its sector written at the
// C/H/R from kMedia. This checks the reader's own cluster-to-sector mapping against the table
// rather than against the builder's.
TEST(Fat8, ListsAndReadsEveryMedium) {
    for (const Medium& m : kMedia) {
        SCOPED_TRACE(std::string(m.format) + " " + std::to_string(m.cylinders) +
                     (m.packed ? " packed" : ""));
        Fat8Disk fat8(m.format, m.cylinders);
        fat8.disk().packSingleSided(m.packed);
        const Bytes hello = asciiFile("10 PRINT \"HELLO\"\r\n");
        // clusterBytes + 300 bytes need two clusters. The second one holds 300 bytes, which is two
        // 256-byte sectors.
        const Bytes program = pattern(static_cast<std::size_t>(m.clusterBytes) + 300);
        const Bytes code = machineFile(0xD000, 0xD400, 0x400);
        fat8.addFile("HELLO BAS", kAscii, hello);
        fat8.addFile("PROG  BAS", kBasic, program);
        fat8.addFile("CODE  BIN", kMachine, code);
        // Cluster 9, one sector, put in place by hand.
        Bytes& placed = fat8.entry(3);
        const Bytes placedName = text("PLACED   ");
        std::copy(placedName.begin(), placedName.end(), placed.begin());
        placed[9] = kBasic;
        placed[10] = kPlacedCluster;
        // Per the comment above, this value makes cluster 9 the last of its chain with one sector
        // used, so only the 256 bytes written next belong to the file.
        fat8.table()[kPlacedCluster] = 0xC1;
        // Seed 9 keeps the mark apart from the other files' patterns, so reading it back shows the
        // reader found this exact sector.
        const Bytes mark = pattern(256, 9);
        fat8.disk().write(m.c, m.h, m.r, mark);

        OpenVolume open(fat8.bytes());
        ASSERT_TRUE(open.opened());
        EXPECT_EQ(open.detection().system, System::kFat8);
        EXPECT_EQ(open.detection().format, m.detected);
        EXPECT_FALSE(open.detection().forced);
        // A disk laid out as the BASIC does must raise no volume finding on any medium.
        EXPECT_TRUE(open.volume().findings().empty());
        ASSERT_EQ(open.count(), 4);

        const Entry& helloEntry = open.entry(0);
        EXPECT_EQ(helloEntry.name, "HELLO.BAS");
        EXPECT_EQ(helloEntry.extension, "BAS");
        EXPECT_EQ(helloEntry.kind, Entry::Kind::kAscii);
        // The size stops before the 0x1A end mark, hence one byte less than was written.
        EXPECT_EQ(helloEntry.size, static_cast<std::int64_t>(hello.size() - 1));
        EXPECT_EQ(open.bytesOf(0), Bytes(hello.begin(), hello.end() - 1));

        const Entry& programEntry = open.entry(1);
        EXPECT_EQ(programEntry.kind, Entry::Kind::kBasic);
        EXPECT_EQ(programEntry.chain.size(), 2u);
        // Tokenized BASIC is sized by its sectors: the last cluster uses two.
        EXPECT_EQ(programEntry.size, m.clusterBytes + 512);
        Bytes read = open.bytesOf(1);
        ASSERT_EQ(read.size(), static_cast<std::size_t>(m.clusterBytes + 512));
        // The read runs to the end of the second sector, so only the program's own bytes are
        // compared. Whatever follows them in that sector is not checked.
        EXPECT_EQ(Bytes(read.begin(), read.begin() + static_cast<long>(program.size())), program);

        const Entry& codeEntry = open.entry(2);
        EXPECT_EQ(codeEntry.kind, Entry::Kind::kMachineCode);
        EXPECT_EQ(codeEntry.loadAddress, 0xD000);
        // The stated size is the end minus the start, 0x400, plus the 4 header bytes, giving 1028.
        // The size is that rounded up to five 256-byte sectors, 1280.
        EXPECT_EQ(codeEntry.statedSize, 4 + 0x400);
        EXPECT_EQ(codeEntry.size, 5 * 256);
        // Stated and sector sizes agree, so no size mismatch is reported.
        EXPECT_TRUE(codeEntry.findings.empty());

        EXPECT_EQ(open.entry(3).chain, std::vector<int>{kPlacedCluster});
        EXPECT_EQ(open.bytesOf(3), mark);

        const Space& space = open.volume().space();
        EXPECT_EQ(space.clusters, m.clusters);
        EXPECT_EQ(space.clusterBytes, m.clusterBytes);
        EXPECT_EQ(space.reservedClusters, m.reserved);
        // Five clusters are in use: one each for HELLO, CODE and PLACED, and two for PROG. For
        // example, n88-2d gives 160 - 2 - 5 = 153 free.
        EXPECT_EQ(space.freeClusters, m.clusters - m.reserved - 5);
        // On n88-2d, 153 free clusters of 2048 bytes give 313344 free bytes.
        EXPECT_EQ(space.freeBytes, static_cast<std::int64_t>(space.freeClusters) * m.clusterBytes);
    }
}

// A 1D disk has 35 or 40 cylinders, told by the tracks it has.
TEST(Fat8, TellsThe1dDisksCylindersFromItsTracks) {
    struct Case {
        int formatted;  // the cylinders the disk was formatted with
        int present;    // the cylinders of the image
        int clusters;
    };
    // Each case is exact or one cylinder off. An image with 36 cylinders still counts as a
    // 35-cylinder disk with 70 clusters, and one with 39 or 41 counts as a 40-cylinder disk with
    // 80.
    const Case cases[] = {{35, 35, 70}, {35, 36, 70}, {40, 39, 80}, {40, 40, 80}, {40, 41, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.formatted) + " " + std::to_string(c.present));
        // Passing 0 keeps the medium's own cylinder count, which these cases take to be 40.
        Fat8Disk fat8("n60-1d", c.formatted == 35 ? 35 : 0);
        // At most one of the two loops runs. The first adds tracks past the formatted cylinders;
        // the second rewrites the formatted ones at and past `present`.
        for (int cylinder = c.formatted; cylinder < c.present; ++cylinder) {
            fat8.disk().track(cylinder, 0, 16, 1);
        }
        for (int cylinder = c.present; cylinder < c.formatted; ++cylinder) {
            fat8.disk().track(cylinder, 0, 0, 1);
        }
        OpenVolume open(fat8.bytes());
        ASSERT_TRUE(open.opened());
        EXPECT_EQ(open.volume().space().clusters, c.clusters);
    }
}

// The PC-6001's blank 1D disk says 2D in its header; its sectors say N60.
TEST(Fat8, TheBlankN60DiskHasNoFilesAndAllItsSpace) {
    // The real image's header says 2D, yet detection must go by its sectors and choose the 1D
    // layout.
    OpenVolume open(test::realImage("n66_1d_blank_pc6001vx.d88"));
    ASSERT_TRUE(open.opened());
    EXPECT_EQ(open.detection().format, "n60-1d");
    EXPECT_EQ(open.detection().formatName, "N60/N66-BASIC 1D");
    EXPECT_EQ(open.count(), 0);
    EXPECT_TRUE(open.volume().findings().empty());
    EXPECT_EQ(open.volume().space().clusters, 80);
    // With no files, only the 2 reserved clusters of 80 are taken, leaving 78 of 2048 bytes each.
    EXPECT_EQ(open.volume().space().freeClusters, 78);
    EXPECT_EQ(open.volume().space().freeBytes, 78 * 2048);
    // No IPL: C0H0 R1 is all 0xFF. The ID sector is zeros, as formatted.
    const Clue* boot = clueOf(open.detection(), "fat8.pc6001-boot");
    ASSERT_NE(boot, nullptr);
    EXPECT_FALSE(boot->held);
    // The clue keeps the three bytes it examined, so a report can show why the boot mark failed.
    EXPECT_EQ(boot->bytes, Bytes(3, 0xFF));
    const Clue* id = clueOf(open.detection(), "fat8.id-sector");
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(id->held);
    const Clue* reserved = clueOf(open.detection(), "fat8.table-reserved");
    ASSERT_NE(reserved, nullptr);
    // The reserved marks are read from the table's sector, C18 R14, at byte 36. Both of the two
    // bytes there must hold 0xFE.
    EXPECT_EQ(reserved->sector.c, 18);
    EXPECT_EQ(reserved->sector.r, 14);
    EXPECT_EQ(reserved->offset, 36);
    EXPECT_EQ(reserved->bytes, Bytes(2, 0xFE));
    // Every rule detection reports must have a non-empty description, so a new rule added without
    // text fails here.
    for (const Clue& clue : open.detection().clues) {
        EXPECT_NE(describeRule(clue.rule)[0], '\0') << clue.rule;
    }
}

// No layout of FAT8 fits the other systems' real disks, even when forced.
TEST(Fat8, OtherSystemsDisksAreNotFat8) {
    // Real disks of other systems: detection on its own must not choose FAT8. Forcing any FAT8 key
    // must still open the volume, but with its first clue failing.
    for (const char* image : {"hu_2d_x1ndp_sample.d88", "x1_2d_iplonly_x1balls.d88",
                              "fb_2d_2019fm77avdemo.d77", "fat12_towns_2hd_fputest.d77"}) {
        SCOPED_TRACE(image);
        const Bytes bytes = test::realImage(image);
        ASSERT_FALSE(bytes.empty());
        OpenVolume detected(bytes);
        EXPECT_NE(detected.detection().system, System::kFat8);
        for (const char* key : kFat8Keys) {
            SCOPED_TRACE(key);
            OpenVolume forced(bytes, key);
            // A forced key opens regardless of the evidence; the case only requires that the first
            // clue be recorded as not held.
            ASSERT_TRUE(forced.opened());
            ASSERT_FALSE(forced.detection().clues.empty());
            EXPECT_FALSE(forced.detection().clues.front().held);
        }
    }
}

// A file on an N88 2D disk, spoilt one way, and what detection and listing
// make of it.
struct Damage {
    const char* what;
    // Changes the built disk in place before its image is taken.
    std::function<void(Fat8Disk&)> spoil;
    // When false, automatic detection must choose another system, and a forced n88-2d open must
    // report fat8.table-reserved first, as not held.
    bool detected;
    std::vector<int> differingCopies;  // the table copies told as differing, R14..R16
    int differAt;                      // the first byte where they differ
    bool tableSound;                   // the clue "fat8.table-sound"
    std::vector<Finding::Kind> volumeFindings;
};

// Each case spoils an n88-2d disk that holds a single ASCII file. It then checks the table-sound
// clue and the volume findings, and confirms the file still reads whole.
TEST(Fat8, DetectsDisksWithADamagedTableOrDirectory) {
    const std::vector<Damage> cases = {
        {"a copy of the table with a value that means nothing",
         [](Fat8Disk& d) {
             // table() writes every copy; tableCopy(n) then changes copies 1 and 2 alone. That
             // leaves 0xD0 at byte 5 only in R14, which is the copy reported as differing.
             d.table()[5] = 0xD0;
             d.tableCopy(1)[5] = 0xFF;
             d.tableCopy(2)[5] = 0xFF;
         },
         true,
         {14},
         5,
         true,
         {Finding::Kind::kTablesDiffer}},
        {"the second copy differs",
         [](Fat8Disk& d) { d.tableCopy(1)[40] = 0xC1; },
         true,
         {15},
         40,
         true,
         {Finding::Kind::kTablesDiffer}},
        {"every copy holds a value that means nothing",
         [](Fat8Disk& d) { d.table()[50] = 0xC9; },
         true,
         {},
         0,
         false,
         {}},
        {"the first copy is missing",
         [](Fat8Disk& d) { d.disk().remove(18, 1, 14); },
         true,
         {14},
         0,
         true,
         {Finding::Kind::kTablesDiffer}},
        {"the first copy carries a CRC error",
         [](Fat8Disk& d) {
             // Copies 1 and 2 are taken before the table changes, so the 0xC1 written next ends up
             // only in R14. R14 also carries the CRC error and is reported as differing at byte
             // 60.
             d.disk().record(18, 1, 14).status = kStatusDataCrcError;
             d.tableCopy(1);
             d.tableCopy(2);
             d.table()[60] = 0xC1;
         },
         true,
         {14},
         60,
         true,
         {Finding::Kind::kTablesDiffer}},
        {"a directory sector is missing",
         [](Fat8Disk& d) { d.disk().remove(18, 1, 5); },
         true,
         {},
         0,
         true,
         {}},
        {"the directory holds garbage after the file",
         [](Fat8Disk& d) {
             // Slots 1 to 15, the rest of the first directory sector, are filled with 0x07. They
             // become 15 kBadEntry findings while slot 0 still lists.
             for (int i = 1; i < 16; ++i) {
                 d.entry(i) = Bytes(16, 0x07);
             }
         },
         true,
         {},
         0,
         true,
         std::vector<Finding::Kind>(15, Finding::Kind::kBadEntry)},
        {"no copy marks the system track reserved",
         [](Fat8Disk& d) { d.table()[74] = 0xFF; },
         false,
         {},
         0,
         false,
         {}},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        Fat8Disk fat8("n88-2d");
        const Bytes content = asciiFile("10 END\r\n");
        fat8.addFile("FILE  ASC", kAscii, content);
        c.spoil(fat8);
        // An undetected disk skips the listing checks: the automatic open must choose another
        // system, and the forced one must fail its reserved-table clue first.
        if (!c.detected) {
            const Bytes image = fat8.bytes();
            EXPECT_NE(OpenVolume(image).detection().system, System::kFat8);
            OpenVolume forced(image, "n88-2d");
            ASSERT_FALSE(forced.detection().clues.empty());
            EXPECT_EQ(forced.detection().clues.front().rule, "fat8.table-reserved");
            EXPECT_FALSE(forced.detection().clues.front().held);
            continue;
        }
        OpenVolume open(fat8.bytes());
        ASSERT_TRUE(open.opened());
        EXPECT_EQ(open.detection().format, "n88-2d");
        const Clue* sound = clueOf(open.detection(), "fat8.table-sound");
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->held, c.tableSound);
        // The whole list is compared in order, so any extra finding fails the case.
        EXPECT_EQ(kindsOf(open.volume().findings()), c.volumeFindings);
        std::vector<int> differing;
        for (const Finding& f : open.volume().findings()) {
            if (f.kind == Finding::Kind::kTablesDiffer) {
                // Differing copies are named by sector; on n88-2d these are C18 H1 R14 to R16.
                // Each finding's value is the first byte where the copies differ.
                differing.push_back(f.sector.r);
                EXPECT_EQ(f.sector.c, 18);
                EXPECT_EQ(f.sector.h, 1);
                EXPECT_EQ(f.value, c.differAt);
            }
        }
        EXPECT_EQ(differing, c.differingCopies);
        // Whatever was spoilt, the file's entry and chain still read, and its bytes come back
        // without the end mark.
        const int file = open.find("FILE.ASC");
        ASSERT_GE(file, 0);
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(open.read(file, bytes).whole);
        EXPECT_EQ(bytes, Bytes(content.begin(), content.end() - 1));
    }
}

// The PC-6001's boot marks decide for its layouts and its characters; a
// caller forces the PC-8801's on a 1D disk that carries none.
TEST(Fat8, TellsThePc6001FromTheNecMachines) {
    struct Case {
        const char* format;
        const char* boot;  // nullptr: none
        const char* force;
        const char* detected;
        bool markHeld;
        const char* name;  // of the file 0x91 0xE0 'A'
    };
    // Both the layout and the character set follow the boot mark. Forcing "fat8" on a disk with
    // the SYS mark still yields n60-1d, while forcing n88-1d on an unmarked 1D disk switches the
    // name to the N88 graphics.
    const Case cases[] = {
        {"n60-1d", "SYS", nullptr, "n60-1d", true, "\u3042\u305FA"},
        {"n60-1d", nullptr, nullptr, "n60-1d", false, "\u3042\u305FA"},
        {"n60-1d", nullptr, "n88-1d", "n88-1d", false, "\u252C\u2550A"},
        {"n60-1d", "SYS", "fat8", "n60-1d", true, "\u3042\u305FA"},
        {"n66-1dd", "RXR", nullptr, "n66-1dd", true, "\u3042\u305FA"},
        {"n66-1dd", "IPL", nullptr, "n66-1dd", true, "\u3042\u305FA"},
        {"n88-2d", nullptr, nullptr, "n88-2d", false, "\u252C\u2550A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + (c.boot ? c.boot : "-") + " " +
                     (c.force ? c.force : "-"));
        Fat8Disk fat8(c.format);
        if (c.boot != nullptr) {
            // Reserving cluster 0 keeps the file added below off C0 H0 R1, where the boot bytes
            // go. addFile takes the lowest free clusters, as the killed-files test shows with
            // cluster 0.
            fat8.table()[0] = 0xFE;
            Bytes boot = text(c.boot);
            // Pads the mark to a full 256-byte sector.
            boot.resize(256, 0xC9);
            fat8.disk().write(0, 0, 1, boot);
        }
        // The literal is split so that 'A' is not read as part of the hex escape: a hex escape
        // takes every hex digit after it.
        fat8.addFile(
            "\x91\xE0"
            "A",
            kAscii, asciiFile("X"));
        OpenVolume open(fat8.bytes(), c.force);
        ASSERT_TRUE(open.opened());
        EXPECT_EQ(open.detection().format, c.detected);
        const Clue* mark = clueOf(open.detection(), "fat8.pc6001-boot");
        // A missing clue counts as not held, so a disk without a boot sector passes either way.
        EXPECT_EQ(mark != nullptr && mark->held, c.markHeld);
        ASSERT_EQ(open.count(), 1);
        EXPECT_EQ(open.entry(0).name, c.name);
    }
}

// Names keep their bytes and show through the machine's characters: JIS X
// 0201 Roman and katakana, each machine's graphics, padding trimmed.
TEST(Fat8, ShowsNamesInEveryCharacterClass) {
    struct Case {
        const char* format;
        std::string raw;  // 9 bytes
        const char* name;
        const char* extension;
    };
    // Each name is six bytes and the extension three. "A1!#$%&'(" splits into A1!#$% and &'(; an
    // all-space extension drops the dot; only trailing spaces are trimmed, so "A B" keeps its
    // space. 0x80 shows as U+2581 on N88 but U+2660 on N60, and bytes with no character, such as
    // 0x7F, 0xF8 or 0xFE, show as U+FFFD.
    const Case cases[] = {
        {"n88-2d", "HELLO BAS", "HELLO.BAS", "BAS"},
        {"n88-2d", "abc   txt", "abc.txt", "txt"},
        {"n88-2d", "A1!#$%&'(", "A1!#$%.&'(", "&'("},
        {"n88-2d", "NAME     ", "NAME", ""},
        {"n88-2d", "A B   C  ", "A B.C", "C"},
        {"n88-2d", "\x5C\x7E    X  ", "\u00A5\u203E.X", "X"},
        {"n88-2d", "\xB1\xB2\xB3   \xC3\xDE ", "\uFF71\uFF72\uFF73.\uFF83\uFF9E", "\uFF83\uFF9E"},
        {"n88-2d", "\xA1\xDF\xA0      ", "\uFF61\uFF9F\u00A0", ""},
        {"n88-2d", "\x80\x87\x8F\x90\x9F    ", "\u2581\u2588\u253C\u2534\u256F", ""},
        {"n88-2d", "\xE0\xEC\xF1\xF7\xF8\x7F   ", "\u2550\u2022\u5186\u79D2\uFFFD\uFFFD", ""},
        {"n60-1d", "\x80\x85\x86\x87\x90\x91   ", "\u2660\u2022\u3092\u3041\u30FC\u3042", ""},
        {"n60-1d", "\x9F\xE0\xFD\xFE     ", "\u305D\u305F\u3093\uFFFD", ""},
        {"n60-1d", "\xB1\x5C    ABC", "\uFF71\u00A5.ABC", "ABC"},
    };
    // Each name goes on a fresh disk. rawName must keep the nine bytes unchanged, while name and
    // path, equal since there are no directories, show the converted form.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.raw.size(), 9u);
        Fat8Disk fat8(c.format);
        fat8.addFile(c.raw, kAscii, asciiFile("X"));
        OpenVolume open(fat8.bytes());
        ASSERT_TRUE(open.opened());
        ASSERT_EQ(open.count(), 1);
        EXPECT_EQ(open.entry(0).rawName, text(c.raw));
        EXPECT_EQ(open.entry(0).name, c.name);
        EXPECT_EQ(open.entry(0).path, c.name);
        EXPECT_EQ(open.entry(0).extension, c.extension);
    }
}

// Slot 1 is refused for a control byte in its name and slot 2 for attribute bit 0x04. The scan
// still goes on to slot 3, so two files list.
TEST(Fat8, EntriesThatCannotBeFilesAreToldAndLeftOut) {
    Fat8Disk fat8("n88-2d");
    fat8.addFile("GOOD  BAS", kAscii, asciiFile("X"));
    fat8.addFile("BA\x1F   BAS", kAscii, asciiFile("Y"));  // a control character
    fat8.addFile("BITS  BAS", 0x04, asciiFile("Z"));       // a reserved attribute bit
    fat8.addFile("LAST  BAS", kAscii, asciiFile("W"));
    OpenVolume open(fat8.bytes());
    ASSERT_TRUE(open.opened());
    ASSERT_EQ(open.count(), 2);
    EXPECT_EQ(open.entry(0).name, "GOOD.BAS");
    EXPECT_EQ(open.entry(1).name, "LAST.BAS");
    const std::vector<Finding>& findings = open.volume().findings();
    ASSERT_EQ(findings.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(findings[i].kind, Finding::Kind::kBadEntry);
        // A bad entry's finding carries its slot number, 1 or 2, and the first directory sector,
        // C18 H1 R1.
        EXPECT_EQ(findings[i].value, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(findings[i].sector.c, 18);
        EXPECT_EQ(findings[i].sector.h, 1);
        EXPECT_EQ(findings[i].sector.r, 1);
    }
}

TEST(Fat8, TellsKindsAndFlagsFromTheAttribute) {
    struct Case {
        int attribute;
        Entry::Kind kind;
        int flags;
    };
    // Bit 0 decides machine code even with 0x80 set, as 0x81 shows. Bits 0x10, 0x20 and 0x40
    // become flags and leave the kind to the low bits, so 0xF1 is machine code with all three
    // flags.
    const Case cases[] = {
        {0x00, Entry::Kind::kAscii, 0},
        {0x80, Entry::Kind::kBasic, 0},
        {0x01, Entry::Kind::kMachineCode, 0},
        {0x81, Entry::Kind::kMachineCode, 0},
        {0x10, Entry::Kind::kAscii, Entry::kReadOnly},
        {0xA0, Entry::Kind::kBasic, Entry::kProtectedSave},
        {0x40, Entry::Kind::kAscii, Entry::kVerify},
        {0xF1, Entry::Kind::kMachineCode,
         Entry::kReadOnly | Entry::kProtectedSave | Entry::kVerify},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        Fat8Disk fat8("n88-2dd");
        // The content is a BSAVE file whatever the attribute, since only kind, attribute and flags
        // are checked.
        fat8.addFile("FILE", c.attribute, machineFile(0x9000, 0x9010, 16));
        OpenVolume open(fat8.bytes());
        ASSERT_EQ(open.count(), 1);
        EXPECT_EQ(open.entry(0).kind, c.kind);
        EXPECT_EQ(open.entry(0).attributes, c.attribute);
        EXPECT_EQ(open.entry(0).flags, c.flags);
        // FAT8 entries hold no date, so the year reads -1.
        EXPECT_EQ(open.entry(0).date.year, -1);
        // On n88-2dd the directory sits on cylinder 40, and the only file takes its first slot at
        // offset 0.
        EXPECT_EQ(open.entry(0).entrySector.c, 40);
        EXPECT_EQ(open.entry(0).entryOffset, 0);
    }
}

// Sizes: text up to its end mark, BASIC by sectors, machine code by sectors
// with the header's addresses as stored.
TEST(Fat8, SizesFilesByTheirKindsRule) {
    struct Case {
        const char* what;
        int attribute;
        Bytes content;
        std::int64_t size;
        std::int64_t statedSize;
        int loadAddress;
        bool mismatch;
    };
    // 300 bytes with every 0x1A replaced by a space, so no end mark is found and the text is sized
    // by its two sectors, 512.
    Bytes noEnd = pattern(300);
    std::replace(noEnd.begin(), noEnd.end(), kEnd, std::uint8_t{0x20});
    // 256 'A's fill the first sector exactly, which puts the end mark at byte 256, the first byte
    // of the second sector. The size must stop at 256, not run on to 512.
    Bytes endOnBoundary = text(std::string(256, 'A'));
    endOnBoundary.push_back(kEnd);
    // Traced: an exclusive end gives 0xD400 - 0xD000 + 4 = 1028 and an inclusive one 1027, both
    // five sectors. 0xC0FC - 0xC000 + 4 = 256 fills one sector. One more body byte makes 257 and
    // two sectors, which the inclusive reading also gives, so no mismatch. 4100 stated against 104
    // bytes in one sector, or 20 against 604 in three, is a mismatch.
    const Case cases[] = {
        {"text with its end mark", kAscii, asciiFile("10 END\r\n"), 8, -1, -1, false},
        {"text without one", kAscii, noEnd, 512, -1, -1, false},
        {"text ending on a sector's first byte", kAscii, endOnBoundary, 256, -1, -1, false},
        {"tokenized BASIC", kBasic, pattern(300), 512, -1, -1, false},
        {"code whose end address is exclusive", kMachine, machineFile(0xD000, 0xD400, 0x400), 1280,
         1028, 0xD000, false},
        {"code whose end address is inclusive", kMachine, machineFile(0xD000, 0xD3FF, 0x400), 1280,
         1027, 0xD000, false},
        {"code of 256 bytes in one sector", kMachine, machineFile(0xC000, 0xC0FC, 0xFC), 256, 256,
         0xC000, false},
        {"code one byte longer, either reading", kMachine, machineFile(0xC000, 0xC0FC, 0xFD), 512,
         256, 0xC000, false},
        {"code longer than the chain", kMachine, machineFile(0xD000, 0xE000, 100), 256, 4100,
         0xD000, true},
        {"code shorter than the chain", kMachine, machineFile(0xD000, 0xD010, 600), 768, 20, 0xD000,
         true},
        {"code whose end comes before its start", kMachine, machineFile(0xF000, 0xE000, 10), 256,
         -1, 0xF000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fat8Disk fat8("n88-2hd");
        fat8.addFile("FILE", c.attribute, c.content);
        OpenVolume open(fat8.bytes());
        ASSERT_EQ(open.count(), 1);
        const Entry& entry = open.entry(0);
        EXPECT_EQ(entry.size, c.size);
        EXPECT_EQ(entry.statedSize, c.statedSize);
        EXPECT_EQ(entry.loadAddress, c.loadAddress);
        // None of these cases has a run address, so it stays -1 for every kind.
        EXPECT_EQ(entry.runAddress, -1);
        if (c.mismatch) {
            // A mismatch carries the stated size as its value and the size taken from the chain as
            // its length.
            ASSERT_EQ(entry.findings.size(), 1u);
            EXPECT_EQ(entry.findings[0].kind, Finding::Kind::kSizeMismatch);
            EXPECT_EQ(entry.findings[0].value, c.statedSize);
            EXPECT_EQ(entry.findings[0].length, c.size);
        } else {
            EXPECT_TRUE(entry.findings.empty());
        }
        std::vector<std::uint8_t> bytes;
        const FileRead& read = open.read(0, bytes);
        EXPECT_TRUE(read.whole);
        ASSERT_EQ(read.size, c.size);
        // The read may pad to whole sectors or stop short of what was written, so only the common
        // prefix is compared.
        const std::size_t common = std::min(bytes.size(), c.content.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<long>(common),
                               c.content.begin()));
    }
}

// Two files on an N88 2D disk, A in clusters 0..2 and B in 3..4, with the
// table or a sector spoilt.
TEST(Fat8, FollowsBrokenChainsToAFinding) {
    struct Case {
        const char* what;
        std::function<void(Fat8Disk&)> spoil;
        int entry;  // 0 for A, 1 for B
        Finding::Kind kind;
        int cluster;
        std::int64_t value;
        std::vector<int> chain;
        bool whole;
    };
    // A gets clusters 0..2 and B 3..4, the lowest free ones. A loop is reported at cluster 0,
    // where the chain returns, with value 2, the cluster whose link closes it. Pointing B's
    // cluster 4 at A's cluster 2 makes B's chain {3, 4, 2}. Each side reports cluster 2 with the
    // other entry's index as value, and both read whole because the chain ends on A's end code.
    const std::vector<Case> cases = {
        {"a loop",
         [](Fat8Disk& d) { d.table()[2] = 0; },
         0,
         Finding::Kind::kLoop,
         0,
         2,
         {0, 1, 2},
         false},
        {"a cross-link",
         [](Fat8Disk& d) { d.table()[4] = 2; },
         1,
         Finding::Kind::kCrossLink,
         2,
         0,
         {3, 4, 2},
         true},
        {"the other side of a cross-link",
         [](Fat8Disk& d) { d.table()[4] = 2; },
         0,
         Finding::Kind::kCrossLink,
         2,
         1,
         {0, 1, 2},
         true},
        {"a link past the last cluster",
         [](Fat8Disk& d) { d.table()[1] = 160; },
         0,
         Finding::Kind::kOffDisk,
         1,
         160,
         {0, 1},
         false},
        {"an end code past the cluster's sectors",
         [](Fat8Disk& d) { d.table()[2] = 0xC9; },
         0,
         Finding::Kind::kOffDisk,
         2,
         0xC9,
         {0, 1, 2},
         false},
        {"0xC0, no end code",
         [](Fat8Disk& d) { d.table()[2] = 0xC0; },
         0,
         Finding::Kind::kOffDisk,
         2,
         0xC0,
         {0, 1, 2},
         false},
        {"a link to a free cluster",
         [](Fat8Disk& d) { d.table()[1] = 9; },
         0,
         Finding::Kind::kBadLink,
         9,
         0xFF,
         {0, 1},
         false},
        {"a link into the system track",
         [](Fat8Disk& d) { d.table()[1] = 74; },
         0,
         Finding::Kind::kBadLink,
         74,
         0xFE,
         {0, 1},
         false},
        {"a free first cluster",
         [](Fat8Disk& d) { d.table()[3] = 0xFF; },
         1,
         Finding::Kind::kStartFree,
         3,
         0xFF,
         {},
         false},
        {"a first cluster past the last",
         [](Fat8Disk& d) { d.entry(1)[10] = 200; },
         1,
         Finding::Kind::kOffDisk,
         -1,
         200,
         {},
         false},
        {"a sector with a CRC error",
         [](Fat8Disk& d) { d.disk().record(0, 0, 12).status = kStatusDataCrcError; },
         0,
         Finding::Kind::kSectorError,
         -1,
         kStatusDataCrcError,
         {0, 1, 2},
         false},
        {"a missing sector",
         [](Fat8Disk& d) { d.disk().remove(0, 1, 2); },
         0,
         Finding::Kind::kMissingSector,
         -1,
         0,
         {0, 1, 2},
         false},
    };
    // Further cases, traced: 160 is one past n88-2d's last cluster, 159. 0xC9 asks for nine
    // sectors of an eight-sector cluster. Cluster 9 is free (0xFF) and 74 lies on the system track
    // (0xFE). C0 H0 R12 lies in cluster 1 and C0 H1 R2 in cluster 2, both inside A's chain, so
    // those reads keep all three clusters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fat8Disk fat8("n88-2d");
        fat8.addFile("A", kBasic, pattern(3 * 2048, 1));
        fat8.addFile("B", kBasic, pattern(2 * 2048, 2));
        c.spoil(fat8);
        OpenVolume open(fat8.bytes());
        ASSERT_TRUE(open.opened());
        ASSERT_EQ(open.count(), 2);
        const Entry& entry = open.entry(c.entry);
        EXPECT_EQ(entry.chain, c.chain);
        std::vector<std::uint8_t> bytes;
        const FileRead& read = open.read(c.entry, bytes);
        EXPECT_EQ(read.whole, c.whole);
        // A broken read still returns every cluster on the chain in full, 2048 bytes each.
        EXPECT_EQ(read.size, static_cast<std::int64_t>(c.chain.size()) * 2048);
        // Each spoilt disk yields exactly one finding on the read. A cluster of -1 marks a finding
        // not tied to a cluster, such as a first cluster past the last or a bad sector.
        ASSERT_EQ(read.findings.size(), 1u);
        const Finding& f = read.findings[0];
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.cluster, c.cluster);
        EXPECT_EQ(f.value, c.value);
    }
}

// A full directory has no end mark: every slot is read, the last one too.
TEST(Fat8, ReadsAFullDirectoryToItsLastSlot) {
    Fat8Disk fat8("n88-2d");
    // Twelve directory sectors of sixteen 16-byte slots: 192 slots in all.
    constexpr int kSlots = 12 * 16;
    constexpr int kKilled = 100;
    for (int i = 0; i < kKilled; ++i) {
        // Killed slots are not taken again by addFile, so the 92 files added next fill slots 100
        // to 191.
        fat8.kill(fat8.addFile("OLD" + std::to_string(i), kAscii, asciiFile("old")));
    }
    for (int i = kKilled; i < kSlots; ++i) {
        fat8.addFile("NEW" + std::to_string(i), kAscii, asciiFile(std::to_string(i)));
    }
    // All 192 slots are used, so the directory has no free slot left to end it.
    EXPECT_THROW(fat8.addFile("MORE", kAscii, asciiFile("x")), std::out_of_range);
    const Bytes image = fat8.bytes();
    OpenVolume open(image);
    ASSERT_TRUE(open.opened());
    ASSERT_EQ(open.count(), kSlots - kKilled);
    const Entry& last = open.entry(open.count() - 1);
    EXPECT_EQ(last.name, "NEW191");
    // Slot 191 is the last of R12, at offset 15 * 16 = 240.
    EXPECT_EQ(last.entrySector.r, 12);
    EXPECT_EQ(last.entryOffset, 240);
    EXPECT_EQ(open.bytesOf(open.count() - 1), text("191"));
    // The 160 clusters less the 2 reserved leave 158, and each of the 92 live files holds one.
    EXPECT_EQ(open.volume().space().freeClusters, 158 - (kSlots - kKilled));

    // The killed files' clusters went to the new ones.
    Options withDeleted;
    withDeleted.deleted = true;
    OpenVolume all(image, withDeleted);
    ASSERT_EQ(all.count(), kSlots);
    EXPECT_TRUE(all.entry(0).deleted);
    // Killing clears an entry's first byte, which shows as '?'. Entry 0's cluster is now used by
    // slot 100, the value of its overwritten finding.
    EXPECT_EQ(all.entry(0).name, "?LD0");
    EXPECT_EQ(kindsOf(all.entry(0).findings),
              (std::vector<Finding::Kind>{Finding::Kind::kDeletedOverwritten,
                                          Finding::Kind::kDeletedRecovered}));
    EXPECT_EQ(all.entry(0).findings[0].value, kKilled);
}

// Killed files are listed only when asked, with what can still be read.
TEST(Fat8, RecoversWhatIsLeftOfKilledFiles) {
    Fat8Disk fat8("n88-2d");
    const Bytes shortText = asciiFile("10 REM SHORT\r\n");
    const Bytes longText = asciiFile(std::string(3000, 'L'));
    const Bytes code = machineFile(0x9000, 0x9000 + 5000, 5000);
    // addFile returns the slot. Clusters are 2048 bytes here, so LONG's 3001 bytes need two and
    // CODE's 5004 need three.
    const int killed[] = {
        fat8.addFile("SHORT BAS", kAscii, shortText),  // cluster 0
        fat8.addFile("LONG  BAS", kAscii, longText),   // 1, 2
        fat8.addFile("CODE  BIN", kMachine, code),     // 3, 4, 5
        fat8.addFile("TAKEN BAS", kAscii, shortText),  // 6
    };
    for (const int index : killed) {
        fat8.kill(index);
    }
    // NEW takes slot 4, since killed slots stay, and cluster 0, the lowest free one.
    fat8.addFile("NEW   BAS", kAscii, asciiFile("NEW"));  // 0, SHORT's
    fat8.entry(3)[10] = 0;                                // TAKEN's start spoilt to NEW's
    const Bytes image = fat8.bytes();

    // Without the option, only the live file lists.
    OpenVolume live(image);
    ASSERT_EQ(live.count(), 1);
    EXPECT_EQ(live.entry(0).name, "NEW.BAS");

    Options withDeleted;
    withDeleted.deleted = true;
    OpenVolume all(image, withDeleted);
    ASSERT_EQ(all.count(), 5);
    struct Expected {
        const char* name;
        std::vector<int> chain;
        Bytes bytes;
    };
    const Expected expected[] = {
        // Cluster 0 is NEW's now: SHORT's bytes are gone.
        {"?HORT.BAS", {}, {}},
        // No size is stored: one cluster is all that can be told.
        {"?ONG.BAS", {1}, Bytes(2048, 'L')},
        // The BSAVE header states the size: 5004 bytes, three clusters.
        {"?ODE.BIN", {3, 4, 5}, code},
        {"?AKEN.BAS", {}, {}},
    };
    // Every deleted entry reads as not whole, and the read must cover at least the expected bytes.
    // SHORT and TAKEN expect none, so any read passes for them.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].name);
        const Entry& entry = all.entry(i);
        EXPECT_TRUE(entry.deleted);
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.rawName[0], 0x00);
        EXPECT_EQ(entry.chain, expected[i].chain);
        ASSERT_FALSE(entry.findings.empty());
        EXPECT_EQ(entry.findings.back().kind, Finding::Kind::kDeletedRecovered);
        std::vector<std::uint8_t> bytes;
        const FileRead& read = all.read(i, bytes);
        EXPECT_FALSE(read.whole);
        const std::size_t common = std::min(bytes.size(), expected[i].bytes.size());
        EXPECT_GE(bytes.size(), expected[i].bytes.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<long>(common),
                               expected[i].bytes.begin()));
    }
    EXPECT_EQ(all.entry(0).findings.front().kind, Finding::Kind::kDeletedOverwritten);
    // The value 4 is NEW's slot, the live entry that now holds cluster 0.
    EXPECT_EQ(all.entry(0).findings.front().value, 4);
    EXPECT_EQ(all.entry(2).loadAddress, 0x9000);
    EXPECT_EQ(all.entry(2).statedSize, 5004);
    // Entry 4 is NEW itself, listed among the deleted entries but not deleted.
    EXPECT_FALSE(all.entry(4).deleted);
}

TEST(Fat8, ShowsTheAutostartCommandOfTheIdSector) {
    Fat8Disk fat8("n88-2d");
    // The ID sector starts with 0x00 0x01 and then the command text. The clue must return these 11
    // bytes unchanged and name C18 H1 R13 as their sector.
    Bytes command = {0x00, 0x01};
    const Bytes run = text("RUN\"MAIN\"");
    command.insert(command.end(), run.begin(), run.end());
    std::copy(command.begin(), command.end(), fat8.idSector().begin());
    OpenVolume open(fat8.bytes());
    ASSERT_TRUE(open.opened());
    const Clue* id = clueOf(open.detection(), "fat8.id-sector");
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(id->held);
    EXPECT_EQ(id->sector.c, 18);
    EXPECT_EQ(id->sector.h, 1);
    EXPECT_EQ(id->sector.r, 13);
    EXPECT_EQ(id->bytes, command);
}

}  // namespace
}  // namespace vantrex::files
