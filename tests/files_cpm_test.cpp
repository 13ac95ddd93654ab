// CP/M 2.2 disks: every known machine's parameters, guessed parameters on
// disks of other shapes, the faults a directory of extents can hold, and
// no disk of another system (or none) taken for CP/M.
#include <gtest/gtest.h>
#include <vantrex/files.h>

#include <algorithm>

#include "cpm_disk.h"
#include "fat8_disk.h"
#include "real_images.h"

namespace vantrex::files {
namespace {

using builder::Bytes;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bytes that no two blocks share, so that a block read in the wrong place shows.
Bytes numbered(std::size_t size, int seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] =
            static_cast<std::uint8_t>((i / 7 + i * 13 + static_cast<std::size_t>(seed)) & 0xFF);
    }
    return bytes;
}

// What a CP/M read gives: whole records, the last one padded with 0x1A.
Bytes asRecords(Bytes content) {
    content.resize((content.size() + 127) / 128 * 128, 0x1A);
    return content;
}

// An image opened with its volume; holds the bytes the reader reads in place.
class Mounted {
public:
    explicit Mounted(Bytes image, const char* format = nullptr, bool deleted = false)
        : image_(std::move(image)) {
        opened_ = disk_.open(image_.data(), image_.size()) && disk_.selectDisk(0);
        Options options;
        options.format = format;
        options.deleted = deleted;
        opened_ = opened_ && volume_.open(disk_, options);
    }
    bool opened() const { return opened_; }
    Volume& volume() { return volume_; }
    const Detection& detection() const { return volume_.detection(); }

    // The entry whose path is `path`; -1 when there is none.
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

bool hasFinding(const std::vector<Finding>& findings, Finding::Kind kind) {
    for (const Finding& f : findings) {
        if (f.kind == kind) {
            return true;
        }
    }
    return false;
}

// The known machines' parameters, with the block counts worked out by hand.
struct Medium {
    const char* format;
    int blocks;  // DSM + 1
    int directoryBlocks;
    int blockBytes;
};

constexpr Medium kMedia[] = {
    {"cpm-x1-2d", 152, 1, 2048},      {"cpm-pc88-2d", 152, 2, 2048},
    {"cpm-pc88-2hd", 487, 2, 2048},   {"cpm-pc80-1d", 152, 2, 1024},
    {"cpm-mz2500-2dd", 316, 2, 2048}, {"cpm-pc98-2hd", 494, 4, 2048},
    {"cpm-pc98-2dd", 316, 2, 2048},
};

TEST(Cpm, ReadsFilesOnEveryMedium) {
    for (const Medium& medium : kMedia) {
        SCOPED_TRACE(medium.format);
        builder::CpmDisk cpm(medium.format);
        EXPECT_EQ(cpm.blockCount(), medium.blocks);
        const Bytes hello = text("HELLO, WORLD\r\nFROM CP/M\r\n");
        Bytes helloFile = hello;
        helloFile.push_back(0x1A);
        // 40000 bytes take two entries or more on every medium.
        const Bytes data = numbered(40000, 1);
        const Bytes program = numbered(300, 2);
        cpm.addFile(0, "HELLO   TXT", helloFile);
        cpm.addFile(3, "DATA    BIN", data);
        cpm.addFile(0, "RUN     COM", program);
        Mounted m(cpm.bytes());
        ASSERT_TRUE(m.opened());
        EXPECT_EQ(m.detection().system, System::kCpm);
        EXPECT_EQ(m.detection().format, medium.format);
        EXPECT_FALSE(m.detection().guess);
        ASSERT_EQ(m.volume().entryCount(), 3);

        const int h = m.find("HELLO.TXT");
        ASSERT_GE(h, 0);
        const Entry& entry = m.volume().entry(h);
        EXPECT_EQ(entry.name, "HELLO.TXT");
        EXPECT_EQ(entry.extension, "TXT");
        EXPECT_EQ(entry.kind, Entry::Kind::kAscii);
        EXPECT_EQ(entry.size, 128);
        EXPECT_EQ(entry.statedSize, 128);
        EXPECT_EQ(entry.startCluster, medium.directoryBlocks);
        FileRead read;
        EXPECT_EQ(m.read(h, &read), asRecords(helloFile));
        EXPECT_TRUE(read.whole);

        const int d = m.find("user3/DATA.BIN");
        ASSERT_GE(d, 0);
        EXPECT_EQ(m.volume().entry(d).kind, Entry::Kind::kFile);
        EXPECT_EQ(m.volume().entry(d).size, 40064);
        EXPECT_EQ(m.read(d, &read), asRecords(data));
        EXPECT_TRUE(read.whole);
        EXPECT_TRUE(read.findings.empty());

        const int r = m.find("RUN.COM");
        ASSERT_GE(r, 0);
        EXPECT_EQ(m.volume().entry(r).kind, Entry::Kind::kMachineCode);
        EXPECT_EQ(m.volume().entry(r).loadAddress, 0x100);
        EXPECT_EQ(m.volume().entry(r).runAddress, 0x100);
        EXPECT_EQ(m.read(r), asRecords(program));

        const Space& space = m.volume().space();
        EXPECT_EQ(space.clusters, medium.blocks);
        EXPECT_EQ(space.clusterBytes, medium.blockBytes);
        EXPECT_EQ(space.reservedClusters, medium.directoryBlocks);
        EXPECT_EQ(space.freeClusters, cpm.freeBlocks());
        EXPECT_EQ(space.freeBytes, static_cast<std::int64_t>(cpm.freeBlocks()) * medium.blockBytes);
        EXPECT_TRUE(m.volume().findings().empty());
    }
}

// The X1's and the PC-8801's 2D parameters differ only in the directory's
// size: a PC-8801 disk with more files than the X1's directory holds still
// reads as the PC-8801's.
TEST(Cpm, APc88DiskWithMoreFilesThanTheX1HoldsIsAPc88Disk) {
    builder::CpmDisk cpm("cpm-pc88-2d");
    for (int i = 0; i < 70; ++i) {
        cpm.addFile(0, "F" + std::to_string(100 + i) + "    DAT", numbered(100, i));
    }
    Mounted m(cpm.bytes());
    ASSERT_TRUE(m.opened());
    EXPECT_EQ(m.detection().format, "cpm-pc88-2d");
    EXPECT_EQ(m.volume().entryCount(), 70);
    EXPECT_EQ(m.read(m.find("F169.DAT")), asRecords(numbered(100, 69)));
}

// Sizes at the edges of records, logical extents and entries, and a file
// past 512 KB, whose extent numbers go on in S2.
TEST(Cpm, SizesAreWholeRecordsAcrossExtents) {
    struct Case {
        const char* format;
        std::size_t size;
        std::size_t entries;
    };
    for (const Case& c :
         {Case{"cpm-x1-2d", 0, 1}, Case{"cpm-x1-2d", 1, 1}, Case{"cpm-x1-2d", 16384, 1},
          Case{"cpm-x1-2d", 32768, 1}, Case{"cpm-x1-2d", 32769, 2}, Case{"cpm-pc80-1d", 16385, 2},
          Case{"cpm-pc98-2hd", 600000, 37}}) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.size));
        builder::CpmDisk cpm(c.format);
        const Bytes data = numbered(c.size, 3);
        EXPECT_EQ(cpm.entriesOf(cpm.addFile(2, "SIZED   DAT", data)).size(), c.entries);
        Mounted m(cpm.bytes());
        ASSERT_TRUE(m.opened());
        ASSERT_EQ(m.detection().format, c.format);
        ASSERT_EQ(m.volume().entryCount(), 1);
        const Entry& entry = m.volume().entry(0);
        EXPECT_EQ(entry.size, static_cast<std::int64_t>((c.size + 127) / 128 * 128));
        EXPECT_EQ(entry.startCluster, c.size == 0 ? -1 : cpm.directoryBlocks());
        FileRead read;
        EXPECT_EQ(m.read(0, &read), asRecords(data));
        EXPECT_TRUE(read.whole);
        EXPECT_TRUE(read.findings.empty());
    }
}

TEST(Cpm, ExtentsAreReadInTheirOrderWhereverTheirEntriesLie) {
    builder::CpmDisk cpm("cpm-x1-2d");
    const Bytes data = numbered(70000, 5);  // three entries of 32 KB
    const int first = cpm.addFile(0, "BIG     DAT", data);
    const std::vector<int> entries = cpm.entriesOf(first);
    ASSERT_EQ(entries.size(), 3u);
    std::swap(cpm.entry(entries[0]), cpm.entry(entries[2]));
    Mounted m(cpm.bytes());
    ASSERT_TRUE(m.opened());
    ASSERT_EQ(m.volume().entryCount(), 1);
    FileRead read;
    EXPECT_EQ(m.read(0, &read), asRecords(data));
    EXPECT_TRUE(read.whole);
    // The entry shown is the file's first extent, wherever it lies.
    EXPECT_EQ(m.volume().entry(0).entryOffset, 2 * 32);
}

TEST(Cpm, NamesKeepTheirBytesAndShowTheirAttributes) {
    builder::CpmDisk cpm("cpm-x1-2d");
    std::string system = "PIP     COM";
    system[8] = static_cast<char>('C' | 0x80);  // read-only
    system[9] = static_cast<char>('O' | 0x80);  // system
    system[0] = static_cast<char>('P' | 0x80);  // an attribute of the program's own
    cpm.addFile(0, system, numbered(200, 1));
    cpm.addFile(0, "A!#$%&'(`-@", numbered(10, 2));
    cpm.addFile(0, "lower~\\ txt", numbered(10, 3));
    cpm.addFile(0, "README     ", numbered(10, 4));
    std::string archived = "SAME    TXT";
    archived[10] = static_cast<char>('T' | 0x80);
    cpm.addFile(15, archived, numbered(10, 5));
    cpm.addFile(31, "SAME    TXT", numbered(10, 6));
    const int bad = cpm.addFile(0, "BAD\x01    TXT", numbered(10, 7));
    Mounted m(cpm.bytes());
    ASSERT_TRUE(m.opened());
    ASSERT_EQ(m.detection().format, "cpm-x1-2d");

    const int pip = m.find("PIP.COM");
    ASSERT_GE(pip, 0);
    const Entry& entry = m.volume().entry(pip);
    EXPECT_EQ(entry.rawName, Bytes(system.begin(), system.end()));
    EXPECT_EQ(entry.flags, Entry::kReadOnly | Entry::kSystemFile | Entry::kHidden);
    EXPECT_EQ(entry.attributes, 0x001 | 0x100 | 0x200);
    EXPECT_EQ(m.volume().entry(m.find("user15/SAME.TXT")).flags, Entry::kArchive);
    EXPECT_EQ(m.volume().entry(m.find("user31/SAME.TXT")).flags, 0);
    EXPECT_EQ(m.volume().entry(m.find("README")).extension, "");
    EXPECT_GE(m.find("A!#$%&'(.`-@"), 0);
    EXPECT_GE(m.find("lower~\\.txt"), 0);  // 7-bit ASCII: no yen sign, no overline

    // A control character in a name makes the entry no file's.
    EXPECT_EQ(m.volume().entryCount(), 6);
    ASSERT_EQ(m.volume().findings().size(), 1u);
    EXPECT_EQ(m.volume().findings()[0].kind, Finding::Kind::kBadEntry);
    EXPECT_EQ(m.volume().findings()[0].value, bad);
}

TEST(Cpm, DeletedFilesAreListedOnlyWhenAskedWithWhatIsLeftOfThem) {
    builder::CpmDisk cpm("cpm-pc88-2d");
    const int lost = cpm.addFile(0, "LOST    DAT", numbered(5000, 1));  // blocks 2-4
    const Bytes gone = numbered(3000, 2);
    const int goneAt = cpm.addFile(0, "GONE    DAT", gone);  // blocks 5-6
    const Bytes old = numbered(3000, 3);
    const int oldAt = cpm.addFile(0, "OLD     DAT", old);  // blocks 7-8
    cpm.addFile(0, "KEPT    DAT", numbered(5000, 4));
    cpm.erase(lost);
    cpm.erase(goneAt);
    cpm.erase(oldAt);
    // The next file takes LOST's entry, its blocks and GONE's first one.
    cpm.addFile(0, "NEW     DAT", numbered(7000, 5));

    Mounted plain(cpm.bytes());
    ASSERT_TRUE(plain.opened());
    EXPECT_EQ(plain.volume().entryCount(), 2);

    Mounted m(cpm.bytes(), nullptr, true);
    ASSERT_TRUE(m.opened());
    ASSERT_EQ(m.volume().entryCount(), 4);
    const int g = m.find("GONE.DAT");  // the user area went with the entry
    const int o = m.find("OLD.DAT");
    ASSERT_GE(g, 0);
    ASSERT_GE(o, 0);
    EXPECT_TRUE(m.volume().entry(g).deleted);
    FileRead read;
    m.read(g, &read);
    EXPECT_TRUE(hasFinding(read.findings, Finding::Kind::kDeletedOverwritten));
    EXPECT_EQ(m.read(o, &read), asRecords(old));
    EXPECT_FALSE(read.whole);
    EXPECT_TRUE(hasFinding(read.findings, Finding::Kind::kDeletedRecovered));
    EXPECT_EQ(m.volume().space().freeClusters, cpm.freeBlocks());
}

// How much of a spoilt file a read gives.
enum class Reads {
    kAll,   // whole, though the entry is faulty
    kPart,  // the start, and not whole
    kSome,  // a cross-link: whole by the chain, though one of the two is wrong
};

// A disk spoilt one way; the file DATA (entry 0, 5 blocks of 2 KB) shows it.
// (On the 2D media a block number inside the PC-8801's directory would make
// an X1 disk of it, whose directory is one block.)
struct Spoil {
    const char* what;
    void (*spoil)(builder::CpmDisk& cpm);
    Finding::Kind kind;
    Reads reads;
};

// The spoilt disks are PC-8801 2HD ones: two-byte block numbers, and no
// other layout of their shape to fall back on.
void setBlock(builder::CpmDisk& cpm, int entry, int k, int block) {
    Bytes& raw = cpm.entry(entry);
    raw[static_cast<std::size_t>(16 + 2 * k)] = static_cast<std::uint8_t>(block & 0xFF);
    raw[static_cast<std::size_t>(17 + 2 * k)] = static_cast<std::uint8_t>(block >> 8);
}

const Spoil kSpoils[] = {
    {"a block of another file", [](builder::CpmDisk& c) { setBlock(c, 0, 2, c.blocksOf(1)[0]); },
     Finding::Kind::kCrossLink, Reads::kSome},
    {"a block twice", [](builder::CpmDisk& c) { setBlock(c, 0, 3, c.blocksOf(0)[1]); },
     Finding::Kind::kLoop, Reads::kPart},
    {"a block past the last", [](builder::CpmDisk& c) { setBlock(c, 0, 2, 600); },
     Finding::Kind::kOffDisk, Reads::kPart},
    {"a block inside the directory", [](builder::CpmDisk& c) { setBlock(c, 0, 2, 1); },
     Finding::Kind::kBadLink, Reads::kPart},
    {"a hole", [](builder::CpmDisk& c) { setBlock(c, 0, 2, 0); }, Finding::Kind::kBadLink,
     Reads::kPart},
    {"a block more than the records need",
     [](builder::CpmDisk& c) { setBlock(c, 0, 5, c.blockCount() - 1); },
     Finding::Kind::kSizeMismatch, Reads::kAll},
    {"more records than the blocks hold", [](builder::CpmDisk& c) { c.entry(0)[15] = 0x80; },
     Finding::Kind::kBadLink, Reads::kPart},
    {"a CRC error in a sector of the file",
     [](builder::CpmDisk& c) {
         int cyl = 0, h = 0, r = 0;
         c.sectorOf(c.blocksOf(0)[1], 3, cyl, h, r);
         c.disk().record(cyl, h, r).status = 0xB0;
     },
     Finding::Kind::kSectorError, Reads::kPart},
    {"a sector missing",
     [](builder::CpmDisk& c) {
         int cyl = 0, h = 0, r = 0;
         c.sectorOf(c.blocksOf(0)[4], 0, cyl, h, r);
         c.disk().remove(cyl, h, r);
     },
     Finding::Kind::kMissingSector, Reads::kPart},
};

TEST(Cpm, EveryFaultOfAFileIsAFindingOnIt) {
    for (const Spoil& spoil : kSpoils) {
        SCOPED_TRACE(spoil.what);
        builder::CpmDisk cpm("cpm-pc88-2hd");
        const Bytes data = numbered(9000, 1);  // 71 records in 5 blocks
        ASSERT_EQ(cpm.addFile(0, "DATA    BIN", data), 0);
        cpm.addFile(0, "OTHER   BIN", numbered(3000, 2));
        spoil.spoil(cpm);
        Mounted m(cpm.bytes());
        ASSERT_TRUE(m.opened());
        ASSERT_EQ(m.detection().format, "cpm-pc88-2hd");
        const int index = m.find("DATA.BIN");
        ASSERT_GE(index, 0);
        FileRead read;
        const Bytes bytes = m.read(index, &read);
        EXPECT_TRUE(hasFinding(read.findings, spoil.kind));
        if (spoil.reads == Reads::kAll) {
            EXPECT_TRUE(read.whole);
            EXPECT_EQ(bytes, asRecords(data));
        } else if (spoil.reads == Reads::kPart) {
            EXPECT_FALSE(read.whole);
            // What comes is the file's as far as it comes.
            const std::size_t same = std::min<std::size_t>(bytes.size(), 2 * 2048);
            EXPECT_TRUE(
                std::equal(bytes.begin(), bytes.begin() + static_cast<long>(same), data.begin()));
        }
    }
}

TEST(Cpm, AMissingExtentLeavesTheFirstPartAndSaysTheSizeDisagrees) {
    builder::CpmDisk cpm("cpm-x1-2d");
    const Bytes data = numbered(70000, 9);
    const std::vector<int> entries = cpm.entriesOf(cpm.addFile(0, "BIG     DAT", data));
    cpm.entry(entries[1]) = Bytes(32, 0xE5);
    Mounted m(cpm.bytes());
    ASSERT_TRUE(m.opened());
    ASSERT_EQ(m.volume().entryCount(), 1);
    EXPECT_EQ(m.volume().entry(0).size, 70016);
    FileRead read;
    const Bytes bytes = m.read(0, &read);
    EXPECT_FALSE(read.whole);
    EXPECT_EQ(bytes, Bytes(data.begin(), data.begin() + 32768));
    ASSERT_TRUE(hasFinding(read.findings, Finding::Kind::kSizeMismatch));
}

TEST(Cpm, AFullDirectoryListsEveryFile) {
    builder::CpmDisk cpm("cpm-x1-2d");
    for (int i = 0; i < 64; ++i) {
        cpm.addFile(i % 16, "FILE" + std::to_string(10 + i) + "  TXT", text("LINE\r\n"));
    }
    EXPECT_THROW(cpm.addFile(0, "ONEMORE TXT", text("X")), std::out_of_range);
    Mounted m(cpm.bytes());
    ASSERT_TRUE(m.opened());
    EXPECT_EQ(m.detection().format, "cpm-x1-2d");
    EXPECT_EQ(m.volume().entryCount(), 64);
    EXPECT_EQ(m.volume().space().freeClusters, 151 - 64);
    EXPECT_GE(m.find("user15/FILE73.TXT"), 0);
}

// A directory with a broken entry among sound ones is still CP/M's, and
// says which entry is broken.
TEST(Cpm, ADamagedDirectoryStillReads) {
    builder::CpmDisk cpm("cpm-x1-2d");
    for (int i = 0; i < 4; ++i) {
        cpm.addFile(0, "FILE" + std::to_string(i) + "   TXT", numbered(3000, i));
    }
    cpm.entry(1) = Bytes(32, 0x77);
    Mounted m(cpm.bytes());
    ASSERT_TRUE(m.opened());
    EXPECT_EQ(m.detection().format, "cpm-x1-2d");
    EXPECT_EQ(m.volume().entryCount(), 3);
    ASSERT_EQ(m.volume().findings().size(), 1u);
    EXPECT_EQ(m.volume().findings()[0].kind, Finding::Kind::kBadEntry);
    EXPECT_EQ(m.volume().findings()[0].value, 1);
    EXPECT_EQ(m.read(m.find("FILE3.TXT")), asRecords(numbered(3000, 3)));
}

// Disks of shapes no known machine has: the parameters come from the
// directory, and detection says they are a guess.
struct Shaped {
    const char* what;
    builder::CpmDisk::Shape shape;
};

const Shaped kShapes[] = {
    {"2D, eight reserved tracks", {40, 2, 16, 1, 8, 2048, 64, 1}},
    {"1DD, 2 KB blocks", {80, 1, 16, 1, 2, 2048, 128, 1}},
    {"2HD of 1024-byte sectors, two-byte block numbers", {77, 2, 8, 3, 2, 2048, 128, 1}},
    {"35 cylinders, 1 KB blocks", {35, 2, 16, 1, 6, 1024, 64, 1}},
    {"sectors from R 0xC1, no reserved track", {40, 1, 9, 2, 0, 1024, 64, 0xC1}},
    {"4 KB blocks", {80, 2, 16, 1, 4, 4096, 128, 1}},
};

TEST(Cpm, GuessesTheParametersOfOtherDisks) {
    for (const Shaped& shaped : kShapes) {
        SCOPED_TRACE(shaped.what);
        builder::CpmDisk cpm(shaped.shape);
        const Bytes small = numbered(5000, 1);
        const Bytes large = numbered(40000, 2);
        cpm.addFile(0, "SMALL   DAT", small);
        cpm.addFile(1, "LARGE   DAT", large);
        Mounted m(cpm.bytes());
        ASSERT_TRUE(m.opened());
        EXPECT_EQ(m.detection().system, System::kCpm);
        EXPECT_EQ(m.detection().format, "cpm-guess");
        EXPECT_TRUE(m.detection().guess);
        ASSERT_EQ(m.volume().entryCount(), 2);
        FileRead read;
        EXPECT_EQ(m.read(m.find("SMALL.DAT"), &read), asRecords(small));
        EXPECT_TRUE(read.whole);
        EXPECT_EQ(m.read(m.find("user1/LARGE.DAT"), &read), asRecords(large));
        EXPECT_TRUE(read.whole);
        EXPECT_EQ(m.volume().space().clusters, cpm.blockCount());
        EXPECT_EQ(m.volume().space().clusterBytes, shaped.shape.blockBytes);
        EXPECT_EQ(m.volume().space().freeClusters, cpm.freeBlocks());
    }
}

// A FAT8 disk that also holds a CP/M directory where a guess finds one: the
// sure fit wins, and forcing CP/M finds the guess.
TEST(Cpm, AGuessNeverBeatsASureFit) {
    builder::Fat8Disk fat8("n88-2d");
    fat8.addFile("HELLO BAS", 0x00, text("10 PRINT\r\n\x1a"));
    Bytes directory(2048, 0xE5);
    const Bytes entry = {0x00, 'C', 'P', 'M', ' ', ' ', ' ', ' ', ' ', 'T', 'X', 'T', 0, 0, 0, 16,
                         1,    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0};
    std::copy(entry.begin(), entry.end(), directory.begin());
    fat8.disk().writeRun(1, 1, 1, directory);  // logical track 3
    const Bytes image = fat8.bytes();

    Mounted detected(image);
    ASSERT_TRUE(detected.opened());
    EXPECT_EQ(detected.detection().system, System::kFat8);

    Mounted forced(image, "cpm");
    ASSERT_TRUE(forced.opened());
    EXPECT_EQ(forced.detection().format, "cpm-guess");
    EXPECT_TRUE(forced.detection().guess);
    ASSERT_EQ(forced.volume().entryCount(), 1);
    EXPECT_EQ(forced.volume().entry(0).path, "CPM.TXT");
    EXPECT_EQ(forced.volume().entry(0).size, 2048);
}

// Disks without CP/M: blank ones, the builder's standard disk, FAT8 disks
// full enough to reach where CP/M keeps its directory, and the real images.
TEST(Cpm, NoOtherDiskIsTakenForCpm) {
    std::vector<std::pair<std::string, Bytes>> disks;
    struct Blank {
        int cylinders, heads, sectors, n;
    };
    for (const Blank& b : {Blank{40, 2, 16, 1}, Blank{77, 2, 26, 1}, Blank{40, 1, 16, 1},
                           Blank{80, 2, 16, 1}, Blank{80, 2, 8, 2}, Blank{77, 2, 8, 3}}) {
        for (const std::uint8_t fill : {0xE5, 0x00, 0xFF}) {
            disks.emplace_back(
                "blank " + std::to_string(b.sectors) + "x" + std::to_string(128 << b.n) + " fill " +
                    std::to_string(fill),
                builder::FormattedDisk(b.cylinders, b.heads, b.sectors, b.n, fill).bytes());
        }
    }
    disks.emplace_back("standard disk", builder::standardDisk("STANDARD").bytes());
    for (const char* format :
         {"n60-1d", "n88-1d", "n66-1dd", "n88-2d", "n88-2dd", "n88-2hd", "n88-2hd-98"}) {
        builder::Fat8Disk fat8(format);
        for (int i = 0; i < 12; ++i) {
            Bytes content = i % 2 == 0 ? numbered(2048, i) : text(std::string(3000, 'A') + "\r\n");
            fat8.addFile("FILE" + std::to_string(10 + i) + "BAS", i % 2 == 0 ? 0x01 : 0x00,
                         content);
        }
        disks.emplace_back(format, fat8.bytes());
    }
    for (const char* name :
         {"hu_2d_x1ndp_sample.d88", "x1_2d_iplonly_x1balls.d88", "fb_2d_2019fm77avdemo.d77",
          "n66_1d_blank_pc6001vx.d88", "fat12_towns_2hd_fputest.d77"}) {
        disks.emplace_back(name, test::realImage(name));
        ASSERT_FALSE(disks.back().second.empty()) << name;
    }
    for (const auto& [what, image] : disks) {
        SCOPED_TRACE(what);
        Mounted m(image);
        EXPECT_NE(m.detection().system, System::kCpm);
        // Whatever the other systems make of it, no CP/M layout fits it,
        // the guess included: read as CP/M, the best one failed a check.
        Mounted forced(image, "cpm");
        ASSERT_FALSE(forced.detection().clues.empty());
        EXPECT_FALSE(forced.detection().clues.front().held)
            << forced.detection().format << " " << forced.detection().clues.front().rule;
    }
}

}  // namespace
}  // namespace vantrex::files
