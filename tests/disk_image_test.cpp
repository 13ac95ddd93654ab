// The reader on images built in memory: indexing, selection, sector lookup
// and multi-sector runs, including damaged and oddly made images.
#include <gtest/gtest.h>
#include <pthread.h>
#include <vantrex/disk_image.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "builder.h"
#include "d88_layout.h"
#include "image_source.h"
#include "scratch_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace builder = vantrex::builder;

using vantrex::DiskImage;
namespace d88 = vantrex::d88;

using builder::Bytes;
using builder::Disk;
using builder::Record;
using builder::Track;

namespace {

// Fill byte for the read buffer: a byte no read wrote keeps this value, so allUntouched shows that
// nothing was written past what the reader reports.
constexpr std::uint8_t kUntouched = 0xEE;

Bytes join(const std::vector<Bytes>& sectors) { return builder::concat(sectors); }

// Copies the first length bytes; length must not exceed bytes.size().
Bytes prefix(const Bytes& bytes, std::size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// Opens `image` from the source under test and selects disk 0.
class ReaderTest : public ::testing::TestWithParam<Source> {
protected:
    // With select false the image is only indexed, so a test can check diskCount or pick the disk
    // itself. A failing ASSERT here returns from load only, though gtest still marks the test
    // failed.
    void load(const Bytes& image, bool select = true) {
        ASSERT_TRUE(source.open(reader, image));
        if (select) {
            ASSERT_TRUE(reader.selectDisk(0));
        }
    }

    // Built from the test parameter, so every TEST_P here runs once for each Source value
    // instantiated at the end of the file.
    ImageSource source{GetParam()};
    DiskImage reader;
    // 8192 bytes is more than any read here asks for, so there is always a tail past the expected
    // bytes to check.
    Bytes buffer = Bytes(8192, kUntouched);
};

Bytes untouchedTail(const Bytes& buffer, std::size_t from) {
    return Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end());
}

// True when every byte from `from` to the end still holds kUntouched; from = 0 checks the whole
// buffer.
bool allUntouched(const Bytes& buffer, std::size_t from = 0) {
    const Bytes tail = untouchedTail(buffer, from);
    return std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b == kUntouched; });
}

static_assert(!std::is_copy_constructible_v<DiskImage> && !std::is_copy_assignable_v<DiskImage> &&
                  !std::is_move_constructible_v<DiskImage> && !std::is_move_assignable_v<DiskImage>,
              "a DiskImage owns its stream and is never copied or moved");

// ---- Indexing and selection ----

TEST_P(ReaderTest, TwoDisksAreIndexedAndTheSecondIsSelectedAtTheFirstDisksSize) {
    // The second disk differs from the first in name, media type and data (0x5A), so a read that
    // came from disk 0's bytes would show.
    Disk second;
    second.name("SECOND").mediaType(0x10).track(0, {Record{0, 0, 1, 1, 1, Bytes(256, 0x5A)}});
    load(builder::concat({builder::standardDisk("FIRST", 4).bytes(), second.bytes()}), false);
    EXPECT_EQ(reader.diskCount(), 2);
    ASSERT_TRUE(reader.selectDisk(1));
    EXPECT_STREQ(reader.diskName(), "SECOND");
    EXPECT_EQ(reader.readSector(0, 0, 0, 1, 1, buffer.data(), 256), 256);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 256), Bytes(256, 0x5A));
}

TEST_P(ReaderTest, DiskCountFollowsTheSizeFields) {
    struct Case {
        const char* what;
        Bytes image;
        int count;
    };
    // An all-zero header states size 0, so the next disk is found at the same offset again; the
    // count stops at 64, the same cap the 65-disk case meets.
    const Bytes header(d88::kDiskHeaderSize, 0);  // size field 0
    // Patches only the size field of an otherwise valid disk, so each case tests that field alone.
    auto withSize = [](std::uint32_t size) {
        Bytes disk = Disk().bytes();
        builder::putU32(disk, d88::kDiskSizeOffset, size);
        return disk;
    };
    const Bytes real = Disk().bytes();
    std::vector<Bytes> sixtyFive(65, real);
    // Last case: real.size() + 0x7FFFFFFF puts the third header at or past 2^31, so only two disks
    // count even though that header is whole.
    const Case cases[] = {
        {"empty file", Bytes(), 0},
        {"shorter than one header", Bytes(d88::kDiskHeaderSize - 1, 0), 0},
        {"size 0 indexes the same disk 64 times", header, 64},
        {"no more than 64 disks", builder::concat(sixtyFive), 64},
        {"second header cut short", builder::concat({real, Bytes(100, 0)}), 1},
        {"size of 2^31 or more ends the indexing", builder::concat({withSize(0xFFFFFFF0u), real}),
         1},
        {"size 0x80000000 ends the indexing", builder::concat({withSize(0x80000000u), real}), 1},
        {"size 0xFFFFFFFF ends the indexing", builder::concat({withSize(0xFFFFFFFFu), real}), 1},
        {"size of 2^31 or more on the second disk ends the indexing after it",
         builder::concat({real, withSize(0xFFFFFFF0u), real}), 2},
        {"next disk at 2 GiB or beyond ends the indexing",
         builder::concat({real, withSize(0x7FFFFFFFu), real}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(source.open(reader, c.image));
        EXPECT_EQ(reader.diskCount(), c.count);
        // Selecting disk 0 succeeds exactly when at least one disk was indexed.
        EXPECT_EQ(reader.selectDisk(0), c.count > 0);
    }
}

// The last disk is selected again before each bad index, so a read returning 0 shows that the
// failed selection cleared it and did not leave it in place.
TEST_P(ReaderTest, SelectionOutOfRangeFailsAndLeavesNoDiskSelected) {
    struct Case {
        const char* what;
        int disks;
        std::vector<int> indexes;
    };
    const Case cases[] = {
        {"one disk", 1, {-1, 1, 64}},
        {"the most disks an image holds", 64, {-1, 64, 65}},
    };
    const Bytes disk = builder::standardDisk("ONE", 4).bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(builder::concat(std::vector<Bytes>(static_cast<std::size_t>(c.disks), disk)), false);
        ASSERT_EQ(reader.diskCount(), c.disks);
        for (int index : c.indexes) {
            SCOPED_TRACE(index);
            ASSERT_TRUE(reader.selectDisk(c.disks - 1));
            EXPECT_FALSE(reader.selectDisk(index));
            // Track index 2, C1 H0 R1 reads 256 bytes from a selected standard disk in other tests
            // here, so 0 comes from the failed selection.
            EXPECT_EQ(reader.readSector(2, 1, 0, 1, 1, buffer.data(), 256), 0);
        }
    }
}

// A missing file, a directory and an empty path each fail to open, and no disk can then be
// selected.
TEST(FileImage, OpenFailsForPathsThatAreNotReadableFiles) {
    ScratchDir scratch;
    DiskImage reader;
    const std::string missing = (scratch.path() / "missing.d88").string();
    const std::string directory = scratch.path().string();
    for (const char* path : {missing.c_str(), directory.c_str(), ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(reader.open(path));
        EXPECT_FALSE(reader.selectDisk(0));
    }
}

#ifndef _WIN32
// A FIFO cannot seek: the reader takes it whole and reads it like the file.
TEST(FileImage, AStreamThatCannotSeekIsReadWhole) {
    ScratchDir scratch;
    const std::string fifo = (scratch.path() / "image.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Over 1 MiB, so the stream comes in more than one piece.
    const Bytes image = builder::concat({builder::standardDisk("FIRST", 160).bytes(),
                                         builder::standardDisk("SECOND", 160).bytes()});
    // Opening a FIFO blocks until both ends are open, so the writer runs on its own thread while
    // open() reads; it is joined before the result is checked.
    std::thread writer([&] { builder::writeFile(fifo, image); });
    DiskImage reader;
    const bool opened = reader.open(fifo.c_str());
    writer.join();
    ASSERT_TRUE(opened);
    EXPECT_EQ(reader.diskCount(), 2);
    ASSERT_TRUE(reader.selectDisk(1));
    EXPECT_STREQ(reader.diskName(), "SECOND");
    Bytes run(4096);
    // 4096 bytes from track index 158 (C79 H0) R9 are 16 sectors: R9..R16 there, then R1..R8 of
    // track index 159.
    EXPECT_EQ(reader.readSectors(158, 79, 0, 9, 1, run.data(), 4096), 4096);
    EXPECT_EQ(run, join({builder::sectorRun(158, 9, 16), builder::sectorRun(159, 1, 8)}));
}
#endif

// The index is made at open. Once the file is cut 100 bytes into the second disk, too short for a
// header as the "second header cut short" case shows, selecting disk 1 fails and clears the name.
// Disk 0, still whole, stays selectable.
TEST(FileImage, SelectingADiskTheFileNoLongerHoldsFails) {
    ScratchDir scratch;
    const Bytes first = builder::standardDisk("FIRST", 4).bytes();
    const std::string path = scratch.write(
        "image.d88", builder::concat({first, builder::standardDisk("TWO", 4).bytes()}));
    DiskImage reader;
    ASSERT_TRUE(reader.open(path.c_str()));
    ASSERT_EQ(reader.diskCount(), 2);
    std::filesystem::resize_file(path, first.size() + 100);
    EXPECT_FALSE(reader.selectDisk(1));
    EXPECT_STREQ(reader.diskName(), "");
    EXPECT_TRUE(reader.selectDisk(0));
}

// What a DiskImage is, whichever way it is used: small enough to live
// anywhere, so it works on a thread with a small stack.
static_assert(sizeof(DiskImage) <= 4096, "a DiskImage keeps its buffers off the object");

// One reader opens the same image from a file and then from memory on a thread with a 64 KiB
// stack, and both runs must give the same bytes.
TEST(SmallStack, ADiskImageWorksOnAThreadWith64KiBOfStack) {
    const Bytes image = builder::standardDisk("SMALL", 20).bytes();
    ScratchDir scratch;
    const std::string path = scratch.write("image.d88", image);
    // Inputs and results cross the pthread boundary in one Work; results start at -1, so a failed
    // open or selection shows as a mismatch.
    struct Work {
        const std::string* path;
        const Bytes* image;
        Bytes fromFile = Bytes(4096);
        Bytes fromMemory = Bytes(4096);
        int fileResult = -1;
        int memoryResult = -1;
    } work{&path, &image};
    auto run = [](void* arg) -> void* {
        auto& w = *static_cast<Work*>(arg);
        DiskImage reader;
        if (reader.open(w.path->c_str()) && reader.selectDisk(0)) {
            w.fileResult = reader.readSectors(8, 4, 0, 9, 1, w.fromFile.data(), 4096);
        }
        if (reader.open(w.image->data(), w.image->size()) && reader.selectDisk(0)) {
            w.memoryResult = reader.readSectors(8, 4, 0, 9, 1, w.fromMemory.data(), 4096);
        }
        return nullptr;
    };
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    // A run from track index 8 R9 for 4096 bytes takes R9..R16 of track 8 and R1..R8 of track 9.
    const Bytes expected = join({builder::sectorRun(8, 9, 16), builder::sectorRun(9, 1, 8)});
    EXPECT_EQ(work.fileResult, 4096);
    EXPECT_EQ(work.fromFile, expected);
    EXPECT_EQ(work.memoryResult, 4096);
    EXPECT_EQ(work.fromMemory, expected);
}

// A null pointer with a nonzero size fails and leaves nothing selectable; a null pointer with size
// 0 opens an image of no disks.
TEST(MemoryImage, NullDataOpensOnlyAsAnEmptyImage) {
    DiskImage reader;
    EXPECT_FALSE(reader.open(nullptr, 688));
    EXPECT_FALSE(reader.selectDisk(0));
    EXPECT_TRUE(reader.open(nullptr, 0));
    EXPECT_EQ(reader.diskCount(), 0);
}

// After a good open and selection, a failed open leaves the count of 2 in place, yet selection and
// reads both fail.
TEST_P(ReaderTest, FailedOpenKeepsTheDiskCountButNothingCanBeRead) {
    load(builder::concat({Disk().bytes(), builder::standardDisk("TWO", 4).bytes()}));
    EXPECT_FALSE(source.openNothing(reader));
    EXPECT_EQ(reader.diskCount(), 2);
    EXPECT_FALSE(reader.selectDisk(1));
    EXPECT_EQ(reader.readSectors(2, 1, 0, 1, 1, buffer.data(), 256), 0);
}

// A null path closes the image and reports success: the count drops to 0 and no read or selection
// works.
TEST_P(ReaderTest, OpenWithNullPathClosesTheImage) {
    load(builder::standardDisk("ONE", 4).bytes());
    EXPECT_TRUE(reader.open(nullptr));
    EXPECT_EQ(reader.diskCount(), 0);
    EXPECT_EQ(reader.readSector(2, 1, 0, 1, 1, buffer.data(), 256), 0);
    EXPECT_FALSE(reader.selectDisk(0));
}

TEST_P(ReaderTest, OpeningAnotherImageReplacesTheFirstAndForgetsItsSelection) {
    load(builder::standardDisk("ONE", 4).bytes());
    Disk other;
    // Record fields run C, H, R, N, sector count, data, so this is C1 H0 R1 N1 filled with 0x77,
    // the sector the reads below ask for.
    other.track(2, {Record{1, 0, 1, 1, 16, Bytes(256, 0x77)}});
    ASSERT_TRUE(source.open(reader, other.bytes()));
    EXPECT_EQ(reader.readSector(2, 1, 0, 1, 1, buffer.data(), 256), 0);  // nothing selected yet
    ASSERT_TRUE(reader.selectDisk(0));
    EXPECT_EQ(reader.readSector(2, 1, 0, 1, 1, buffer.data(), 256), 256);
    EXPECT_EQ(buffer[0], 0x77);
}

#ifdef __linux__
// Counts entries of /proc/self/fd: reopening the same path 20 times must keep one descriptor, and
// open(nullptr) or close() must release it.
TEST(FileImage, ReopeningDoesNotLeakFileDescriptors) {
    ScratchDir scratch;
    DiskImage reader;
    const std::string path = scratch.write("image.d88", builder::standardDisk("ONE", 4).bytes());
    auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    ASSERT_TRUE(reader.open(path.c_str()));
    // Measured with the image open, so before - 1 is the count once it is closed.
    const auto before = openDescriptors();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(reader.open(path.c_str()));
    }
    EXPECT_EQ(openDescriptors(), before);
    reader.open(nullptr);
    EXPECT_EQ(openDescriptors(), before - 1);
    ASSERT_TRUE(reader.open(path.c_str()));
    reader.close();
    EXPECT_EQ(openDescriptors(), before - 1);
}
#endif

// ---- Finding one sector ----

// Track index 2 holds R1..R16 of C1 H0, stored out of order; other tracks
// are shaped per case.
Disk lookupDisk() {
    // Reversing and then swapping two records leaves track index 2 in neither ascending nor
    // descending order, so finding R7 and R16 cannot rest on stored order.
    Track shuffled = builder::standardTrack(2);
    std::reverse(shuffled.begin(), shuffled.end());
    std::swap(shuffled[3], shuffled[10]);
    Disk disk;
    disk.track(2, shuffled);
    // A first record with sector count 0 makes the whole track unreadable, records after it
    // included, as both cases for track index 4 expect.
    Track firstCountZero = builder::standardTrack(4);
    firstCountZero[0].sectorCount = 0;
    disk.track(4, firstCountZero);
    // Counts 3, 1, 1, 1: the smaller counts never equal position + 1, so the
    // walk goes on to R4; but a record whose count is 2 at position 1 ends it.
    Track counts = builder::standardTrack(5);
    // Only R1..R4 are kept, so R4 is the last record the walk can reach.
    counts.resize(4);
    counts[0].sectorCount = 3;
    counts[1].sectorCount = 1;
    counts[2].sectorCount = 1;
    counts[3].sectorCount = 1;
    disk.track(5, counts);
    // At position 1 a count of 2 equals position + 1, so the walk stops after R2 and R3 is not
    // found.
    Track endsEarly = builder::standardTrack(6);
    endsEarly[1].sectorCount = 2;
    disk.track(6, endsEarly);
    // A track offset of 0x80000000 counts as absent; tracks 8 and 9 follow it so a case can show
    // that later tracks still read.
    disk.track(7, builder::standardTrack(7)).trackOffset(7, 0x80000000u);
    disk.track(8, builder::standardTrack(8));
    disk.track(9, builder::standardTrack(9));
    return disk;
}

// Each case refills the buffer, then checks the return value, the bytes at its start and that
// nothing past them changed. Capacity 100 returns 100 and writes the first 100 bytes; capacity 0
// or below writes nothing.
TEST_P(ReaderTest, SectorLookup) {
    struct Case {
        const char* what;
        int track, c, h, r, n, capacity;
        int result;
        Bytes data;  // expected bytes at the start of dest
    };
    const Bytes r7 = builder::sectorData(2, 7);
    const Case cases[] = {
        {"found in a shuffled track", 2, 1, 0, 7, 1, 256, 256, r7},
        {"first and last stored records", 2, 1, 0, 16, 1, 256, 256, builder::sectorData(2, 16)},
        {"capacity above the data size", 2, 1, 0, 7, 1, 4000, 256, r7},
        {"capacity below the data size", 2, 1, 0, 7, 1, 100, 100, prefix(r7, 100)},
        {"capacity 0 on a found sector", 2, 1, 0, 7, 1, 0, 0, {}},
        {"capacity 0 on a missing sector", 2, 1, 0, 17, 1, 0, 0, {}},
        {"negative capacity", 2, 1, 0, 7, 1, -1, 0, {}},
        {"N differs", 2, 1, 0, 7, 2, 256, 0, {}},
        {"C differs", 2, 2, 0, 7, 1, 256, 0, {}},
        {"H differs", 2, 1, 1, 7, 1, 256, 0, {}},
        {"R not in the track", 2, 1, 0, 17, 1, 256, 0, {}},
        {"absent track", 3, 1, 1, 1, 1, 256, 0, {}},
        {"track index -1", -1, 0, 0, 1, 1, 256, 0, {}},
        {"track index 164", 164, 82, 0, 1, 1, 256, 0, {}},
        {"first record has sector count 0", 4, 2, 0, 1, 1, 256, 0, {}},
        {"later record of that track", 4, 2, 0, 5, 1, 256, 0, {}},
        {"counts below the position do not end the walk", 5, 2, 1, 4, 1, 256, 256,
         builder::sectorData(5, 4)},
        {"count equal to position + 1 ends the walk", 6, 3, 0, 3, 1, 256, 0, {}},
        {"record before the end of that walk", 6, 3, 0, 2, 1, 256, 256, builder::sectorData(6, 2)},
        {"track offset of 2^31 or more is absent", 7, 3, 1, 1, 1, 256, 0, {}},
        {"following track still reads", 8, 4, 0, 16, 1, 256, 256, builder::sectorData(8, 16)},
    };
    load(lookupDisk().bytes());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(buffer.begin(), buffer.end(), kUntouched);
        EXPECT_EQ(reader.readSector(c.track, c.c, c.h, c.r, c.n, buffer.data(), c.capacity),
                  c.result);
        EXPECT_EQ(prefix(buffer, c.data.size()), c.data);
        EXPECT_TRUE(allUntouched(buffer, c.data.size()));
    }
}

// With diskSize set to track 5's own offset, track 5 still reads, so an offset equal to the size
// counts as inside, and its data past that size is read too. One byte less puts the offset past
// the size and the track reads as absent.
TEST_P(ReaderTest, TrackOffsetsAreBoundedByTheDiskSize) {
    Disk disk = builder::standardDisk("BOUND", 6);
    const Bytes laidOut = disk.bytes();
    // Track table entries are 4 bytes each, so entry 5 starts 5 * 4 bytes into the table.
    const std::int32_t track5 = d88::readS32(laidOut.data() + d88::kTrackTableOffset + 5 * 4);
    disk.diskSize(static_cast<std::uint32_t>(track5));  // tracks beyond 5 now lie past the end
    load(disk.bytes());
    EXPECT_EQ(reader.readSector(5, 2, 1, 1, 1, buffer.data(), 256), 256);  // offset == size
    EXPECT_EQ(reader.readSector(4, 2, 0, 1, 1, buffer.data(), 256), 256);
    Disk beyond = builder::standardDisk("BOUND", 6);
    beyond.diskSize(static_cast<std::uint32_t>(track5 - 1));
    load(beyond.bytes());
    EXPECT_EQ(reader.readSector(5, 2, 1, 1, 1, buffer.data(), 256), 0);  // offset > size
}

TEST_P(ReaderTest, TruncatedImageDeliversOnlyWhatIsThere) {
    const Bytes whole = builder::standardDisk("CUT", 3).bytes();
    const std::int32_t track2 = d88::readS32(whole.data() + d88::kTrackTableOffset + 2 * 4);
    // R1 is the first record stored on track index 2, so its data starts one record header past
    // the track offset.
    const std::size_t r1Data = static_cast<std::size_t>(track2) + d88::kRecordHeaderSize;
    struct Case {
        const char* what;
        std::size_t length;
        int result;
    };
    // A cut within the header or right after it returns 0, a cut 100 bytes into the data returns
    // those 100, and all 256 bytes return 256.
    const Case cases[] = {
        {"cut inside the record header", r1Data - 5, 0},
        {"cut right after the header", r1Data, 0},
        {"cut inside the data", r1Data + 100, 100},
        {"cut right after the data", r1Data + 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(prefix(whole, c.length));
        std::fill(buffer.begin(), buffer.end(), kUntouched);
        EXPECT_EQ(reader.readSector(2, 1, 0, 1, 1, buffer.data(), 256), c.result);
        EXPECT_TRUE(allUntouched(buffer, static_cast<std::size_t>(c.result)));
        // A short read must not stop later lookups from working.
        EXPECT_EQ(reader.readSector(0, 0, 0, 1, 1, buffer.data(), 256), 256);
    }
}

// ---- Runs of sectors ----

TEST_P(ReaderTest, SectorRuns) {
    // first and last go to setSectorRange: the run wraps to the next track after last and goes on
    // there at R = first.
    struct Case {
        const char* what;
        int first, last;  // sector range
        int track, c, h, r, n, length;
        int result;
        Bytes data;
    };
    using builder::sectorData;
    const auto sectors = builder::sectorRun;
    // Track index 2 is C1 H0 and 3 is C1 H1, so a run from R9 for 4096 bytes takes R9..R16 of one
    // and R1..R8 of the other, 16 sectors of 256.
    const Bytes head0To1 = join({sectors(2, 9, 16), sectors(3, 1, 8)});
    // From C1 H1 the run goes on to track index 4, C2 H0, the next cylinder.
    const Bytes head1ToNextCylinder = join({sectors(3, 9, 16), sectors(4, 1, 8)});
    const Bytes r9 = sectorData(2, 9);
    // Worked cases: 300 bytes take R9 whole and 44 bytes of R10. Range 1..8 from R7 takes R7, R8,
    // then R1, R2 of the next track. Range 2..16 from R15 resumes at R2. Track 5 from R15 stops
    // after R16, 512 bytes, since track 6 is absent.
    const Case cases[] = {
        {"from R9 into the next track, head 0 to 1", 1, 16, 2, 1, 0, 9, 1, 4096, 4096, head0To1},
        {"from R9 into the next cylinder, head 1 to 0", 1, 16, 3, 1, 1, 9, 1, 4096, 4096,
         head1ToNextCylinder},
        {"one whole track", 1, 16, 2, 1, 0, 1, 1, 4096, 4096, sectors(2, 1, 16)},
        {"track index -1 right after a run found R1", 1, 16, -1, 1, 0, 1, 1, 4096, 0, {}},
        {"a record with another N ends the run", 1, 16, 9, 4, 1, 1, 1, 4096, 512, sectors(9, 1, 2)},
        {"length not a multiple of the sector", 1, 16, 2, 1, 0, 9, 1, 300, 300,
         join({r9, prefix(sectorData(2, 10), 44)})},
        {"length 0", 1, 16, 2, 1, 0, 9, 1, 0, 0, {}},
        {"negative length", 1, 16, 2, 1, 0, 9, 1, -256, 0, {}},
        {"size code above 23", 1, 16, 2, 1, 0, 9, 24, 4096, 0, {}},
        {"negative size code", 1, 16, 2, 1, 0, 9, -1, 4096, 0, {}},
        {"sector number -1", 1, 16, 2, 1, 0, -1, 1, 256, 0, {}},
        {"sector number 256", 1, 16, 2, 1, 0, 256, 1, 256, 0, {}},
        {"run stops at a missing sector", 1, 16, 5, 2, 1, 15, 1, 4096, 512, sectors(5, 15, 16)},
        {"narrower sector range wraps early", 1, 8, 2, 1, 0, 7, 1, 1024, 1024,
         join({sectors(2, 7, 8), sectors(3, 1, 2)})},
        {"a range from R2 goes on at R2 of the next track", 2, 16, 2, 1, 0, 15, 1, 1024, 1024,
         join({sectors(2, 15, 16), sectors(3, 2, 3)})},
        {"start above the last sector stays on its track", 1, 16, 7, 3, 1, 17, 1, 4096, 1024,
         sectors(7, 17, 20)},
        {"a short sector ends the run but its bytes stand", 1, 16, 8, 4, 0, 1, 1, 4096, 256,
         join({sectors(8, 1, 1), prefix(sectorData(8, 2), 100)})},
    };
    Disk disk;
    for (int t = 2; t <= 3; ++t) {
        disk.track(t, builder::standardTrack(t));
    }
    // Track 4 ends with a second R1 holding other data: a run takes the
    // first, as a lookup does.
    Track duplicate = builder::standardTrack(4);
    // Every count set to 17 matches the 17 records, so the walk covers the duplicate and only
    // stored order decides which R1 is read.
    duplicate.push_back(Record{2, 0, 1, 1, 17, Bytes(256, 0xDD)});
    for (Record& record : duplicate) {
        record.sectorCount = 17;
    }
    disk.track(4, duplicate);
    // Track 5 is followed by no track 6; track 7 has sectors R17..R20 too.
    disk.track(5, builder::standardTrack(5));
    Track extended = builder::standardTrack(7);
    // R17..R20 are added and all counts set to 20, so a run from R17 reads four sectors, 1024
    // bytes, and stays on track index 7 though the range ends at 16.
    for (int r = 17; r <= 20; ++r) {
        extended.push_back(Record{3, 1, static_cast<std::uint8_t>(r), 1, 20, sectorData(7, r)});
    }
    for (Record& record : extended) {
        record.sectorCount = 20;
    }
    disk.track(7, extended);
    Track shortSector = builder::standardTrack(8);
    // R2 holds only 100 bytes: the run returns 256 for R1 alone, yet R2's 100 bytes are written.
    shortSector[1].data.resize(100);
    disk.track(8, shortSector);
    // Track 9's R3 is the only record of that number, and it has N = 2.
    Track otherSize = builder::standardTrack(9);
    otherSize[2].n = 2;
    disk.track(9, otherSize);
    load(disk.bytes());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(buffer.begin(), buffer.end(), kUntouched);
        // The range stays set on the reader, so each case sets it before its run.
        reader.setSectorRange(c.first, c.last);
        EXPECT_EQ(reader.readSectors(c.track, c.c, c.h, c.r, c.n, buffer.data(), c.length),
                  c.result);
        EXPECT_EQ(prefix(buffer, c.data.size()), c.data);
        EXPECT_TRUE(allUntouched(buffer, c.data.size()));
    }
}

TEST_P(ReaderTest, RunOverATruncatedTrackCountsOnlyWholeSectors) {
    const Bytes whole = builder::standardDisk("CUT", 4).bytes();
    const std::int32_t track3 = d88::readS32(whole.data() + d88::kTrackTableOffset + 3 * 4);
    // Keep R1, R2 and 56 bytes of R3's data of track index 3.
    const std::size_t cut = static_cast<std::size_t>(track3) + 2 * 272 + 16 + 56;
    load(prefix(whole, cut));
    // The run from track index 2 R9 counts R9..R16 there and R1, R2 of track index 3, 2560 bytes;
    // R3's 56 bytes are written but not counted.
    EXPECT_EQ(reader.readSectors(2, 1, 0, 9, 1, buffer.data(), 4096), 8 * 256 + 2 * 256);
    EXPECT_EQ(buffer[10 * 256 + 55], builder::sectorData(3, 3)[55]);
    EXPECT_TRUE(allUntouched(buffer, 10 * 256 + 56));
}

INSTANTIATE_TEST_SUITE_P(Sources, ReaderTest, ::testing::Values(Source::kFile, Source::kMemory),
                         sourceName);

}  // namespace
