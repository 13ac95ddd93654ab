// Sharp Hu-BASIC and S-OS: detection on every medium, listing and reading
// over disks the builder formats as the BASIC does, the real sample disk and
// the boot-only one, and disks broken in each way a reader must survive.
#include <gtest/gtest.h>
#include <vantrex/files.h>

#include <algorithm>
#include <functional>

#include "fat8_disk.h"
#include "hu_basic_disk.h"
#include "real_images.h"

namespace vantrex::files {
namespace {

using builder::Bytes;
using builder::HuBasicDisk;

// Attribute bytes for the builder. The attribute test shows bit 0 winning over the others, so 0x03
// is still machine code.
constexpr int kBinary = 0x01;
constexpr int kBasic = 0x02;
constexpr int kAscii = 0x04;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Unlike the FAT8 tests' pattern, this one repeats every 256 bytes; the seed only tells files
// apart.
Bytes pattern(std::size_t size, int seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
    }
    return bytes;
}

// An IPL record in C0 H0 R1: bootable, its label and "Sys".
void writeIpl(HuBasicDisk& hu, const std::string& label) {
    Bytes& ipl = hu.ipl();
    ipl[0] = 0x01;
    // The label takes bytes 1..13, cut at 13 and padded with spaces, so "Hu-BASIC" leaves five
    // spaces before "Sys". The boot-only disk's clue has the same shape, "X1Balls      Sys".
    for (std::size_t i = 0; i < 13; ++i) {
        ipl[1 + i] = i < label.size() ? static_cast<std::uint8_t>(label[i]) : 0x20;
    }
    ipl[14] = 'S';
    ipl[15] = 'y';
    ipl[16] = 's';
}

// An image opened as a volume, its bytes kept alive beside it.
class Mounted {
public:
    // The image is moved in before opening, so the disk reads bytes this object owns. && stops at
    // the first step that fails and leaves opened_ false; selectDisk(0) takes the first disk in
    // the image.
    explicit Mounted(Bytes image, const Options& options = Options{}) : image_(std::move(image)) {
        opened_ = disk_.open(image_.data(), image_.size()) && disk_.selectDisk(0) &&
                  volume.open(disk_, options);
    }
    bool opened() const { return opened_; }

    // The index of the entry at `path`; -1 when there is none.
    int find(const std::string& path) const {
        for (int i = 0; i < volume.entryCount(); ++i) {
            if (volume.entry(i).path == path) {
                return i;
            }
        }
        return -1;
    }
    // Looks the entry up by path each time, so an entry's slot order never matters to a case.
    const Entry& at(const std::string& path) const { return volume.entry(find(path)); }

    // The FileRead is copied into *result only when a pointer is given; the bytes are returned
    // either way.
    Bytes read(const std::string& path, FileRead* result = nullptr) {
        Bytes bytes;
        const FileRead& read = volume.read(find(path), bytes);
        if (result != nullptr) {
            *result = read;
        }
        return bytes;
    }

    // Public so tests can read detection, entries and findings directly, including after a failed
    // open.
    Volume volume;

private:
    Bytes image_;
    DiskImage disk_;
    bool opened_ = false;
};

bool hasFinding(const std::vector<Finding>& findings, Finding::Kind kind) {
    for (const Finding& f : findings) {
        if (f.kind == kind) {
            return true;
        }
    }
    return false;
}

const Clue* clue(const Detection& detection, const std::string& rule) {
    for (const Clue& c : detection.clues) {
        if (c.rule == rule) {
            return &c;
        }
    }
    return nullptr;
}

// A Hu-BASIC program stores each line as its length (two bytes, the
// header and the closing 0x00 included), its number and its tokens; a
// length of 0 ends the program, and must end it exactly at the file's end.
bool basicLinesEndAtTheEnd(const Bytes& program) {
    // Worked example: a 9-byte line at 0 moves `at` to 9, and a 0 length there requires the
    // program to be exactly 11 bytes.
    std::size_t at = 0;
    // Running out of room for a length means no 0 length was found, which counts as false.
    while (at + 2 <= program.size()) {
        const std::size_t length = program[at] | (program[at + 1] << 8);
        if (length == 0) {
            return at + 2 == program.size();
        }
        // A line holds at least its length, its number and its closing 0x00, which makes 5 bytes.
        // It must also fit inside the program and end in 0x00.
        if (length < 5 || at + length > program.size() || program[at + length - 1] != 0x00) {
            return false;
        }
        at += length;
    }
    return false;
}

TEST(HuBasic, TheX1SampleDiskListsAsItsManifestSays) {
    Mounted mounted(test::realImage("hu_2d_x1ndp_sample.d88"));
    ASSERT_TRUE(mounted.opened());
    const Detection& detection = mounted.volume.detection();
    EXPECT_EQ(detection.system, System::kHuBasic);
    EXPECT_EQ(detection.format, "hu-2d");
    EXPECT_FALSE(detection.guess);
    const Clue* reserved = clue(detection, "hu-basic.table-reserved");
    ASSERT_NE(reserved, nullptr);
    EXPECT_TRUE(reserved->held);
    EXPECT_EQ(reserved->bytes, (Bytes{0x01, 0x8F}));
    EXPECT_EQ(reserved->sector.r, 15);

    struct Expected {
        const char* name;
        Entry::Kind kind;
        int attributes;
        std::int64_t size;
        int start;
        std::size_t clusters;
        Date date;
    };
    // Each stated size becomes the entry's size unchanged. 6663 bytes need two 4096-byte clusters,
    // while 884 and 319 need one each.
    const Expected expected[] = {
        {"x1ndpsample.bas", Entry::Kind::kBasic, 0x02, 884, 2, 1, {1986, 6, 1, 7, 51, -1}},
        {"x1ndp.bin", Entry::Kind::kMachineCode, 0x01, 6663, 3, 2, {2025, 6, 3, 0, 20, -1}},
        {"kirakira.ndp", Entry::Kind::kMachineCode, 0x01, 319, 5, 1, {2025, 6, 1, 16, 0, -1}},
    };
    ASSERT_EQ(mounted.volume.entryCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const Expected& want = expected[i];
        const Entry& entry = mounted.volume.entry(i);
        SCOPED_TRACE(want.name);
        EXPECT_EQ(entry.name, want.name);
        EXPECT_EQ(entry.path, want.name);
        EXPECT_EQ(entry.rawName.size(), 16u);
        EXPECT_EQ(entry.kind, want.kind);
        EXPECT_EQ(entry.attributes, want.attributes);
        EXPECT_EQ(entry.flags, 0);
        EXPECT_EQ(entry.size, want.size);
        EXPECT_EQ(entry.statedSize, want.size);
        EXPECT_EQ(entry.startCluster, want.start);
        EXPECT_EQ(entry.chain.size(), want.clusters);
        EXPECT_EQ(entry.date.year, want.date.year);
        EXPECT_EQ(entry.date.month, want.date.month);
        EXPECT_EQ(entry.date.day, want.date.day);
        EXPECT_EQ(entry.date.hour, want.date.hour);
        EXPECT_EQ(entry.date.minute, want.date.minute);
        EXPECT_TRUE(entry.findings.empty());
        FileRead read;
        const Bytes bytes = mounted.read(want.name, &read);
        EXPECT_TRUE(read.whole);
        EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), want.size);
    }
    // On this disk the header of x1ndp.bin states 0 for both its load and run addresses.
    EXPECT_EQ(mounted.at("x1ndp.bin").loadAddress, 0);
    EXPECT_EQ(mounted.at("x1ndp.bin").runAddress, 0);
    // The BASIC file must end exactly where its line chain's 0 length ends, so the size field cuts
    // it at the right byte.
    EXPECT_TRUE(basicLinesEndAtTheEnd(mounted.read("x1ndpsample.bas")));

    const Space& space = mounted.volume.space();
    EXPECT_EQ(space.clusters, 80);
    EXPECT_EQ(space.reservedClusters, 2);
    // Two clusters are reserved and four are used by the files, one plus two plus one.
    EXPECT_EQ(space.freeClusters, 80 - 2 - 4);
    EXPECT_EQ(space.clusterBytes, 4096);
    EXPECT_TRUE(mounted.volume.findings().empty());
}

// The X1 boot-only disk has an IPL record but no table and no directory:
// no file system, and the closest answer says what was there and what not.
TEST(HuBasic, TheBootOnlyDiskHasNoFileSystem) {
    Mounted mounted(test::realImage("x1_2d_iplonly_x1balls.d88"));
    // The open fails, yet detection is still filled in, naming the closest format and the clues it
    // tested.
    EXPECT_FALSE(mounted.opened());
    const Detection& detection = mounted.volume.detection();
    EXPECT_EQ(detection.system, System::kNone);
    EXPECT_EQ(detection.closest, "hu-2d");
    ASSERT_FALSE(detection.clues.empty());
    EXPECT_FALSE(detection.clues.front().held);
    const Clue* reserved = clue(detection, "hu-basic.table-reserved");
    ASSERT_NE(reserved, nullptr);
    EXPECT_FALSE(reserved->held);
    EXPECT_EQ(reserved->bytes, (Bytes{0x60, 0x80}));
    // The reserved rule's description mentions boot-only disks, so a report can say why this disk
    // has no file system.
    EXPECT_NE(std::string(describeRule(reserved->rule)).find("boot-only"), std::string::npos);
    const Clue* ipl = clue(detection, "hu-basic.ipl-record");
    ASSERT_NE(ipl, nullptr);
    EXPECT_TRUE(ipl->held);
    EXPECT_EQ(std::string(ipl->bytes.begin() + 1, ipl->bytes.begin() + 17), "X1Balls      Sys");
    // Its program, from sector 1 for 0x4D24 bytes, runs over the table and
    // the directory.
    const Clue* clear = clue(detection, "hu-basic.ipl-clear");
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->held);
    EXPECT_EQ(mounted.volume.entryCount(), 0);
}

// Every medium, each with a file of every kind, one whose chain crosses
// cluster 127 where the table splits numbers, and a subdirectory.
TEST(HuBasic, ReadsEveryKindOfFileOnEveryMedium) {
    struct Case {
        const char* medium;
        const char* format;
        int clusters;
        int reserved;
        bool sos;
    };
    // 2HD has 250 clusters with 3 reserved. The 1D media, with 40 or 35 cylinders, appear only as
    // S-OS formats.
    const Case cases[] = {
        {"2d", "hu-2d", 80, 2, false},    {"2dd", "hu-2dd", 160, 2, false},
        {"2hd", "hu-2hd", 250, 3, false}, {"2d", "sos-2d", 80, 2, true},
        {"2dd", "sos-2dd", 160, 2, true}, {"2hd", "sos-2hd", 250, 3, true},
        {"1d", "sos-1d", 40, 2, true},    {"1d35", "sos-1d", 35, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format + std::string(" on ") + c.medium);
        HuBasicDisk hu(c.medium);
        // For the S-OS cases the label carries "SWORD" into the IPL sector, one of the places the
        // S-OS name test shows detection looks.
        writeIpl(hu, c.sos ? "S-OS SWORD" : "Hu-BASIC");
        // S-OS ends text with 0x00 and Hu-BASIC with 0x1A; the 'X' after the mark must not be
        // read.
        const std::uint8_t endMark = c.sos ? 0x00 : 0x1A;
        Bytes ascii = text("10 PRINT \"HELLO\"\r\n");
        ascii.push_back(endMark);
        ascii.push_back('X');  // after the mark: not the file's
        const Bytes basic = {0x0B, 0x00, 0x0A, 0x00, 0x8F, 0x20, 'H', 'I', 0x00, 0x00, 0x00};
        const Bytes code = pattern(5000, 1);
        const Bytes crossing = pattern(2 * 4096 + 300, 2);
        hu.addFile("hello", "asc", kAscii, ascii);
        hu.addFile("prog", "bas", kBasic, basic);
        const int codeSlot = hu.addFile("GAME", "bin", kBinary, code);
        // Bytes 0x14..0x17 hold the load address and then the run address, low byte first: 0x3000
        // and 0x1234.
        hu.entry(codeSlot)[0x14] = 0x00;
        hu.entry(codeSlot)[0x15] = 0x30;
        hu.entry(codeSlot)[0x16] = 0x34;
        hu.entry(codeSlot)[0x17] = 0x12;
        // Past 127, cluster numbers split in two 7-bit halves, in the
        // table and in the entries.
        const bool split = c.clusters > 128;
        // On media of more than 128 clusters, the file starts at 127, so its three clusters
        // 127..129 cross the split. Elsewhere it sits near the end, as 76..78 on 2D.
        const int far = split ? 127 : c.clusters - 4;
        hu.addFile("far", "dat", kBinary, crossing, HuBasicDisk::kRoot, far);
        const int sub = hu.addDirectory("SUB");
        const Bytes inner = pattern(700, 3);
        // 140 puts the inner file past the split too, on the large media.
        const int innerSlot = hu.addFile("inner", "bin", kBinary, inner, sub, split ? 140 : 0);

        Mounted mounted(hu.bytes());
        ASSERT_TRUE(mounted.opened());
        EXPECT_EQ(mounted.volume.detection().system, System::kHuBasic);
        EXPECT_EQ(mounted.volume.detection().format, c.format);
        ASSERT_EQ(mounted.volume.entryCount(), 6);
        EXPECT_EQ(mounted.at("hello.asc").kind, Entry::Kind::kAscii);
        EXPECT_EQ(mounted.at("prog.bas").kind, Entry::Kind::kBasic);
        EXPECT_EQ(mounted.at("GAME.bin").kind, Entry::Kind::kMachineCode);
        EXPECT_EQ(mounted.at("GAME.bin").loadAddress, 0x3000);
        EXPECT_EQ(mounted.at("GAME.bin").runAddress, 0x1234);
        EXPECT_EQ(mounted.at("SUB").kind, Entry::Kind::kDirectory);
        EXPECT_EQ(mounted.at("SUB/inner.bin").parent, mounted.find("SUB"));
        const std::vector<int> farChain = {far, far + 1, far + 2};
        EXPECT_EQ(mounted.at("far.dat").chain, farChain);
        // startOf reads back whatever cluster the builder gave, so the check holds for either
        // placement.
        EXPECT_EQ(mounted.at("SUB/inner.bin").startCluster, hu.startOf(innerSlot, sub));

        const struct {
            const char* path;
            Bytes want;
        } reads[] = {
            {"hello.asc", Bytes(ascii.begin(), ascii.end() - 2)},
            {"prog.bas", basic},
            {"GAME.bin", code},
            {"far.dat", crossing},
            {"SUB/inner.bin", inner},
        };
        for (const auto& r : reads) {
            SCOPED_TRACE(r.path);
            FileRead read;
            EXPECT_EQ(mounted.read(r.path, &read), r.want);
            EXPECT_TRUE(read.whole);
            EXPECT_TRUE(read.findings.empty());
        }
        const Space& space = mounted.volume.space();
        EXPECT_EQ(space.clusters, c.clusters);
        EXPECT_EQ(space.reservedClusters, c.reserved);
        // hello, prog, 2 for GAME, 3 for far, SUB and inner.
        EXPECT_EQ(space.freeClusters, c.clusters - c.reserved - 9);
        // Every medium here has 4096-byte clusters, so free bytes are the free clusters times
        // 4096.
        EXPECT_EQ(space.freeBytes, space.freeClusters * 4096);
    }
}

// S-OS puts its name in the IPL sector or the sector before the directory;
// without it the same layout is Hu-BASIC's.
TEST(HuBasic, TheSosNameTellsSosFromHuBasic) {
    struct Case {
        const char* where;
        int lsn;  // -1: nowhere
        int offset;
        const char* format;
    };
    // "SWORD" counts in LSN 0 or in LSN 15, the sector before the directory on 2D. At LSN 13 it is
    // ignored, and the disk stays Hu-BASIC.
    const Case cases[] = {
        {"nowhere", -1, 0, "hu-2d"},
        {"in the IPL sector", 0, 40, "sos-2d"},
        {"before the directory", 15, 200, "sos-2d"},
        {"in another sector", 13, 0, "hu-2d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        HuBasicDisk hu("2d");
        hu.addFile("text", "asc", kAscii, text("ABCD"));
        // Built once so the sectors exist. The name is then written straight onto the disk, and
        // the image is taken from the disk rather than built again.
        hu.bytes();
        if (c.lsn >= 0) {
            int cy = 0, h = 0, r = 0;
            // sectorAt turns the logical sector number into C/H/R.
            hu.sectorAt(c.lsn, cy, h, r);
            hu.disk().write(cy, h, r, text("SWORD"), static_cast<std::size_t>(c.offset));
        }
        Mounted mounted(hu.disk().bytes());
        ASSERT_TRUE(mounted.opened());
        EXPECT_EQ(mounted.volume.detection().format, c.format);
    }
}

// Detection decides from the sectors: the other systems' disks are not
// taken for Hu-BASIC, whatever their geometry.
TEST(HuBasic, OtherSystemsDisksAreNotTakenForHuBasic) {
    // Includes the blank N60 disk and the boot-only X1 disk, so neither an N60 layout nor an X1
    // IPL record is enough to make Hu-BASIC.
    for (const char* image : {"fb_2d_2019fm77avdemo.d77", "n66_1d_blank_pc6001vx.d88",
                              "fat12_towns_2hd_fputest.d77", "x1_2d_iplonly_x1balls.d88"}) {
        SCOPED_TRACE(image);
        Mounted mounted(test::realImage(image));
        EXPECT_NE(mounted.volume.detection().system, System::kHuBasic);
    }
    // FAT8 disks of every layout, each holding a 3000-byte BASIC file, must still detect as FAT8.
    for (const char* format :
         {"n60-1d", "n88-1d", "n66-1dd", "n88-2d", "n88-2dd", "n88-2hd", "n88-2hd-98"}) {
        SCOPED_TRACE(format);
        builder::Fat8Disk fat8(format);
        fat8.addFile("HELLO BAS", 0x80, pattern(3000, 4));
        Mounted mounted(fat8.bytes());
        EXPECT_EQ(mounted.volume.detection().system, System::kFat8);
    }
}

// One of the table and the directory is enough to know the disk.
TEST(HuBasic, ADamagedTableOrDirectoryStillTellsTheSystem) {
    {
        HuBasicDisk hu("2d");
        hu.addFile("kept", "bin", kBinary, pattern(100, 5));
        hu.bytes();
        // Removing C0 H0 R15, the table's sector, leaves the directory alone to identify the disk.
        hu.disk().remove(0, 0, 15);
        Mounted mounted(hu.disk().bytes());
        ASSERT_TRUE(mounted.opened());
        EXPECT_EQ(mounted.volume.detection().format, "hu-2d");
        EXPECT_FALSE(clue(mounted.volume.detection(), "hu-basic.table-reserved")->held);
        ASSERT_EQ(mounted.volume.entryCount(), 1);
        // With no table, the file's first cluster reads as free. The file reports kStartFree, and
        // its read is not whole.
        EXPECT_TRUE(hasFinding(mounted.at("kept.bin").findings, Finding::Kind::kStartFree));
        ASSERT_FALSE(mounted.volume.findings().empty());
        const Finding& lost = mounted.volume.findings().front();
        EXPECT_EQ(lost.kind, Finding::Kind::kMissingSector);
        EXPECT_EQ(lost.sector.r, 15);
        FileRead read;
        mounted.read("kept.bin", &read);
        EXPECT_FALSE(read.whole);
    }
    {
        HuBasicDisk hu("2hd");
        hu.addFile("kept", "bin", kBinary, pattern(100, 5));
        // The table is intact but slot 1 is filled with 0x07. The directory clue fails, the good
        // entry still lists, and the garbage becomes one bad entry finding with value 1.
        Bytes& garbage = hu.entry(1);
        std::fill(garbage.begin(), garbage.end(), 0x07);
        Mounted mounted(hu.bytes());
        ASSERT_TRUE(mounted.opened());
        EXPECT_EQ(mounted.volume.detection().format, "hu-2hd");
        EXPECT_FALSE(clue(mounted.volume.detection(), "hu-basic.directory-entries")->held);
        EXPECT_EQ(mounted.volume.entryCount(), 1);
        ASSERT_EQ(mounted.volume.findings().size(), 1u);
        EXPECT_EQ(mounted.volume.findings().front().kind, Finding::Kind::kBadEntry);
        EXPECT_EQ(mounted.volume.findings().front().value, 1);
    }
}

// Each way a chain breaks becomes a finding on the file, and the read says
// it is not whole.
TEST(HuBasic, BrokenChainsAreFindings) {
    struct Case {
        const char* name;
        std::function<void(HuBasicDisk&, int, int)> spoil;  // the disk, A's and B's start
        Finding::Kind kind;
        int cluster;
        std::int64_t value;
    };
    // A starts at cluster 2 and B at 5. "loop" points cluster 4 back at 3, expected as cluster 3
    // with value 4. "off the end" writes the link as two 7-bit halves, 0x01 * 128 + 0x48 = 200,
    // past a 2D disk's 80 clusters. The cross-link points B's start at A's cluster 3, and the
    // value 1 is B's index.
    const Case cases[] = {
        {"loop", [](HuBasicDisk& hu, int a, int) { hu.setLink(a + 2, a + 1); },
         Finding::Kind::kLoop, 0x81 - 0x80 + 2, 0x81 - 0x80 + 3},
        {"off the end", [](HuBasicDisk& hu, int a, int) { hu.setLink(a + 1, 0x48, 0x01); },
         Finding::Kind::kOffDisk, 3, 200},
        {"no code", [](HuBasicDisk& hu, int a, int) { hu.setLink(a + 1, 0x95); },
         Finding::Kind::kBadLink, 3, 0x95},
        {"into a free cluster", [](HuBasicDisk& hu, int a, int) { hu.setLink(a + 1, 40); },
         Finding::Kind::kBadLink, 40, 0},
        {"start free", [](HuBasicDisk& hu, int a, int) { hu.setLink(a, 0); },
         Finding::Kind::kStartFree, 2, 0},
        {"start no number",
         [](HuBasicDisk& hu, int, int) {
             hu.entry(0)[0x1E] = 0x85;
             hu.entry(0)[0x1F] = 0x00;
         },
         Finding::Kind::kOffDisk, -1, 0x85},
        {"size past the chain", [](HuBasicDisk& hu, int a, int) { hu.setLink(a + 2, 0x80); },
         Finding::Kind::kSizeMismatch, -1, 3 * 4096},
        {"cross-link", [](HuBasicDisk& hu, int a, int b) { hu.setLink(b, a + 1); },
         Finding::Kind::kCrossLink, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HuBasicDisk hu("2d");
        const Bytes content = pattern(3 * 4096, 6);
        hu.addFile("A", "bin", kBinary, content);
        hu.addFile("B", "bin", kBinary, pattern(4096, 7));
        // startOf gives each file's first cluster, so the cases can name A's clusters as a, a + 1
        // and a + 2.
        c.spoil(hu, hu.startOf(0), hu.startOf(1));
        Mounted mounted(hu.bytes());
        ASSERT_TRUE(mounted.opened());
        const Entry& a = mounted.at("A.bin");
        const auto found = std::find_if(a.findings.begin(), a.findings.end(),
                                        [&](const Finding& f) { return f.kind == c.kind; });
        ASSERT_NE(found, a.findings.end());
        EXPECT_EQ(found->cluster, c.cluster);
        EXPECT_EQ(found->value, c.value);
        FileRead read;
        mounted.read("A.bin", &read);
        // A file whose own chain is sound reads whole though another runs into it.
        EXPECT_EQ(read.whole, c.kind == Finding::Kind::kCrossLink);
        // A broken chain can only shorten the read, never make it longer than what was written.
        EXPECT_LE(read.size, static_cast<std::int64_t>(content.size()));
    }
}

// A bad sector in a file spoils that sector's bytes only, and says where.
TEST(HuBasic, BadAndMissingSectorsInAFileAreFindings) {
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "missing" : "CRC error");
        HuBasicDisk hu("2d");
        const Bytes content = pattern(1000, 8);
        hu.addFile("data", "bin", kBinary, content);
        int c = 0, h = 0, r = 0;
        // sectorOf gives the C/H/R of sector index 1 of the first cluster, which holds file bytes
        // 256..511.
        hu.sectorOf(hu.startOf(0), 1, c, h, r);
        if (missing) {
            hu.disk().remove(c, h, r);
        } else {
            hu.disk().record(c, h, r).status = SectorRecord::kStatusDataCrcError;
        }
        Mounted mounted(hu.bytes());
        ASSERT_TRUE(mounted.opened());
        FileRead read;
        const Bytes bytes = mounted.read("data.bin", &read);
        EXPECT_FALSE(read.whole);
        ASSERT_EQ(read.findings.size(), 1u);
        const Finding& f = read.findings.front();
        EXPECT_EQ(f.kind, missing ? Finding::Kind::kMissingSector : Finding::Kind::kSectorError);
        EXPECT_EQ(f.sector.c, c);
        EXPECT_EQ(f.sector.h, h);
        EXPECT_EQ(f.sector.r, r);
        EXPECT_EQ(f.offset, 256);
        EXPECT_EQ(f.length, 256);
        ASSERT_EQ(bytes.size(), content.size());
        const Bytes spoilt(bytes.begin() + 256, bytes.begin() + 512);
        // A missing sector reads as zeros, while a CRC-error sector still gives its stored bytes.
        // Either way the read is not whole, and the bytes after it are intact.
        EXPECT_EQ(spoilt,
                  missing ? Bytes(256, 0x00) : Bytes(content.begin() + 256, content.begin() + 512));
        EXPECT_TRUE(std::equal(content.begin() + 512, content.end(), bytes.begin() + 512));
    }
}

// A directory without an end mark is read to its last slot.
TEST(HuBasic, AFullDirectoryListsEverySlot) {
    HuBasicDisk hu("2dd");
    // 128 entries fill a 2DD directory, so the 129th add throws.
    for (int i = 0; i < 128; ++i) {
        hu.addFile("F" + std::to_string(i), "dat", kBinary, pattern(10, i));
    }
    EXPECT_THROW(hu.addFile("ONE MORE", "dat", kBinary, pattern(10, 0)), std::out_of_range);
    Mounted mounted(hu.bytes());
    ASSERT_TRUE(mounted.opened());
    ASSERT_EQ(mounted.volume.entryCount(), 128);
    EXPECT_EQ(mounted.volume.entry(127).name, "F127.dat");
    // The last slot is read even though no end mark follows it.
    EXPECT_EQ(mounted.read("F127.dat"), pattern(10, 127));
}

// A deleted entry keeps its name; what is left of it is read only on
// request, and a cluster taken since by another file is told.
TEST(HuBasic, DeletedEntriesAreListedOnlyWhenAsked) {
    HuBasicDisk hu("2d");
    const Bytes gone = pattern(5000, 9);
    hu.addFile("gone", "bin", kBinary, gone);
    hu.addFile("kept", "bin", kBinary, pattern(100, 10));
    hu.addFile("reused", "bin", kBinary, pattern(100, 11));
    // Deleting clears the entry's first byte and frees its first two table links. "gone" needs
    // both, since 5000 bytes take two 4096-byte clusters.
    for (const int slot : {0, 2}) {
        const int start = hu.startOf(slot);
        hu.entry(slot)[0] = 0x00;
        hu.setLink(start, 0);
        hu.setLink(start + 1, 0);
    }
    // The second deleted file's cluster now holds a new one.
    hu.entry(2)[0x1E] = static_cast<std::uint8_t>(hu.startOf(1));
    const Bytes image = hu.bytes();

    Mounted live(image);
    ASSERT_TRUE(live.opened());
    ASSERT_EQ(live.volume.entryCount(), 1);
    EXPECT_EQ(live.volume.entry(0).name, "kept.bin");

    Options options;
    options.deleted = true;
    Mounted all(image, options);
    ASSERT_TRUE(all.opened());
    ASSERT_EQ(all.volume.entryCount(), 3);
    const Entry& deleted = all.at("gone.bin");
    EXPECT_TRUE(deleted.deleted);
    // The deleted entry keeps its size field, 5000, and all of it reads back, yet the read is
    // marked as not whole.
    EXPECT_EQ(deleted.size, 5000);
    EXPECT_TRUE(hasFinding(deleted.findings, Finding::Kind::kDeletedRecovered));
    FileRead read;
    EXPECT_EQ(all.read("gone.bin", &read), gone);
    EXPECT_FALSE(read.whole);
    EXPECT_TRUE(hasFinding(all.at("reused.bin").findings, Finding::Kind::kDeletedOverwritten));
}

// Names go through the X1's characters: JIS X 0201 Roman and katakana,
// the graphics above, lower case; a control byte makes no name.
TEST(HuBasic, NamesUseTheX1Characters) {
    HuBasicDisk hu("2d");
    // Twelve bytes of Roman, katakana and graphics with a space inside. The builder pads the name
    // to 13 with spaces, and the name shown trims them but keeps the space before Z.
    const std::string raw = "a\\~\xB1\xDD\x80\x9F\xE0\xF1\xFF Z";
    hu.addFile(raw, "\xB6\xC5", kBinary, pattern(10, 12));
    // The control byte 0x07 makes the entry unlistable; it becomes the one kBadEntry finding.
    hu.addFile("BAD\x07", "bin", kBinary, pattern(10, 13));
    Mounted mounted(hu.bytes());
    ASSERT_TRUE(mounted.opened());
    ASSERT_EQ(mounted.volume.entryCount(), 1);
    const Entry& entry = mounted.volume.entry(0);
    EXPECT_EQ(entry.name, "a\u00A5\u203E\uFF71\uFF9D\u2581\u256F\u25CF\u571F\u3012 Z.\uFF76\uFF85");
    EXPECT_EQ(entry.extension, "\uFF76\uFF85");
    Bytes rawName(raw.begin(), raw.end());
    // The name field is 13 bytes and the extension 3, each padded with spaces: 16 raw bytes in
    // all.
    rawName.resize(13, 0x20);
    rawName.insert(rawName.end(), {0xB6, 0xC5, 0x20});
    EXPECT_EQ(entry.rawName, rawName);
    ASSERT_EQ(mounted.volume.findings().size(), 1u);
    EXPECT_EQ(mounted.volume.findings().front().kind, Finding::Kind::kBadEntry);
}

// Subdirectories nest; one that leads back up is told and not followed.
TEST(HuBasic, SubdirectoriesNestAndLoopsAreStopped) {
    HuBasicDisk hu("2dd");
    const int sub = hu.addDirectory("SUB");
    const int deep = hu.addDirectory("DEEP", sub);
    hu.addFile("leaf", "bin", kBinary, pattern(300, 14), deep);
    // DEEP holds an entry that leads back to SUB, and one to itself.
    for (const int target : {hu.clusterOf(sub), hu.clusterOf(deep)}) {
        const int slot = hu.addFile("back", "", kBinary, {}, deep);
        Bytes& raw = hu.entry(slot, deep);
        hu.setLink(hu.startOf(slot, deep), 0);
        raw[0] = 0x80;
        raw[0x1E] = static_cast<std::uint8_t>(target);
    }
    Mounted mounted(hu.bytes());
    ASSERT_TRUE(mounted.opened());
    // Five entries list: SUB, DEEP, leaf and the two back entries, which are reported as loops and
    // not followed.
    ASSERT_EQ(mounted.volume.entryCount(), 5);
    EXPECT_EQ(mounted.volume.entry(0).path, "SUB");
    EXPECT_EQ(mounted.volume.entry(1).path, "SUB/DEEP");
    EXPECT_EQ(mounted.volume.entry(1).parent, 0);
    EXPECT_EQ(mounted.volume.entry(2).path, "SUB/DEEP/leaf.bin");
    EXPECT_EQ(mounted.volume.entry(2).parent, 1);
    EXPECT_EQ(mounted.read("SUB/DEEP/leaf.bin"), pattern(300, 14));
    int loops = 0;
    for (const Finding& f : mounted.volume.findings()) {
        loops += f.kind == Finding::Kind::kDirectoryLoop;
    }
    EXPECT_EQ(loops, 2);
}

// An ASCII file ends at the first end mark in its last sector, else at the
// size field where it falls in that sector, else with the chain.
TEST(HuBasic, AsciiSizesFollowTheEndMarkThenTheSizeField) {
    struct Case {
        const char* name;
        const char* medium;
        const char* mark;  // written in the IPL sector
        std::size_t length;
        int endAt;  // where a 0x1A (Hu) or 0x00 (S-OS) stands; -1 none
        int sizeField;
        std::int64_t size;
    };
    // On 2D, a 300-byte file has two 256-byte sectors, the last holding bytes 256..511. A mark at
    // 290 or a size field of 280 falls there; a size of 0 or 4000 does not, so the chain's 512
    // stands.
    const Case cases[] = {
        {"end mark", "2d", "", 300, 290, 0, 290},
        {"end mark before the size", "2d", "", 300, 290, 300, 290},
        {"size field", "2d", "", 300, -1, 280, 280},
        {"size field zero", "2d", "", 300, -1, 0, 512},
        {"size field past the end", "2d", "", 300, -1, 4000, 512},
        {"S-OS end mark", "2d", "SWORD", 300, 260, 0, 260},
        {"S-OS on 1D", "1d", "", 300, 270, 0, 270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HuBasicDisk hu(c.medium);
        writeIpl(hu, c.mark);
        // S-OS is expected when the IPL holds "SWORD" or the medium is 1D, and its end mark is
        // then 0x00.
        const bool sos = std::string(c.mark) == "SWORD" || std::string(c.medium) == "1d";
        Bytes content(c.length, 'A');
        if (c.endAt >= 0) {
            content[static_cast<std::size_t>(c.endAt)] = sos ? 0x00 : 0x1A;
        }
        hu.addFile("text", "asc", kAscii, content);
        // The size field is entry bytes 0x12..0x13, low byte first. statedSize reports it even
        // when the size comes from the mark or the chain.
        hu.entry(0)[0x12] = static_cast<std::uint8_t>(c.sizeField & 0xFF);
        hu.entry(0)[0x13] = static_cast<std::uint8_t>(c.sizeField >> 8);
        Mounted mounted(hu.bytes());
        ASSERT_TRUE(mounted.opened());
        const Entry& entry = mounted.at("text.asc");
        EXPECT_EQ(entry.size, c.size);
        EXPECT_EQ(entry.statedSize, c.sizeField);
        EXPECT_EQ(mounted.read("text.asc").size(), static_cast<std::size_t>(c.size));
    }
}

// The attribute's bits, the password byte and the BCD date.
TEST(HuBasic, AttributesPasswordsAndDates) {
    struct Case {
        const char* name;
        int attribute;
        int password;
        Bytes date;  // bytes 0x18..0x1C
        Entry::Kind kind;
        int flags;
        Date want;
    };
    // Dates are BCD: year, month in the high nibble of the next byte, day, hour, minute. The cases
    // map 0x86 to 1986 and 0x00 or 0x79 to 2000 or 2079. An all-zero date, a year of 0x1A, or a
    // month of 0xD compare equal to a default Date, while hour 0x25 drops only the time.
    const Case cases[] = {
        {"plain",
         0x01,
         0x20,
         {0x86, 0x60, 0x01, 0x07, 0x51},
         Entry::Kind::kMachineCode,
         0,
         {1986, 6, 1, 7, 51, -1}},
        {"binary>BASIC",
         0x03,
         0x20,
         {0x00, 0xC6, 0x31, 0x23, 0x59},
         Entry::Kind::kMachineCode,
         0,
         {2000, 12, 31, 23, 59, -1}},
        {"BASIC>ASCII",
         0x06,
         0x20,
         {0x79, 0x10, 0x01, 0x00, 0x00},
         Entry::Kind::kBasic,
         0,
         {2079, 1, 1, 0, 0, -1}},
        {"hidden", 0x12, 0x20, {0, 0, 0, 0, 0}, Entry::Kind::kBasic, Entry::kHidden, {}},
        {"verify", 0x22, 0x20, {0x1A, 0x10, 0x01, 0, 0}, Entry::Kind::kBasic, Entry::kVerify, {}},
        {"protected",
         0x42,
         0x20,
         {0x99, 0xD0, 0x01, 0, 0},
         Entry::Kind::kBasic,
         Entry::kReadOnly,
         {}},
        {"password",
         0x02,
         'K',
         {0x90, 0x20, 0x29, 0x25, 0x00},
         Entry::Kind::kBasic,
         Entry::kPassword,
         {1990, 2, 29, -1, -1, -1}},
        {"type unknown",
         0x08,
         0x20,
         {0x90, 0x20, 0x28, 0x12, 0x34},
         Entry::Kind::kFile,
         0,
         {1990, 2, 28, 12, 34, -1}},
    };
    // All cases share one disk, each in its own slot and named after the case, so at() finds it.
    HuBasicDisk hu("2d");
    for (const Case& c : cases) {
        const int slot = hu.addFile(c.name, "", c.attribute, pattern(20, 15));
        Bytes& raw = hu.entry(slot);
        // Byte 0x11 holds the password; any value other than a space, 0x20, sets kPassword.
        raw[0x11] = static_cast<std::uint8_t>(c.password);
        std::copy(c.date.begin(), c.date.end(), raw.begin() + 0x18);
    }
    Mounted mounted(hu.bytes());
    ASSERT_TRUE(mounted.opened());
    // Flags come from 0x10 hidden, 0x20 verify and 0x40 read-only. Among the low bits, 0x01 wins
    // over 0x02, 0x02 over 0x04, and 0x08 alone gives a plain file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Entry& entry = mounted.at(c.name);
        EXPECT_EQ(entry.attributes, c.attribute);
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.flags, c.flags);
        EXPECT_EQ(entry.date.year, c.want.year);
        EXPECT_EQ(entry.date.month, c.want.month);
        EXPECT_EQ(entry.date.day, c.want.day);
        EXPECT_EQ(entry.date.hour, c.want.hour);
        EXPECT_EQ(entry.date.minute, c.want.minute);
        // No case stores seconds, so the second is -1 every time.
        EXPECT_EQ(entry.date.second, -1);
    }
}

}  // namespace
}  // namespace vantrex::files
