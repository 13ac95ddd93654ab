// What the reader says beyond the bytes it copies: why an open failed, where
// and why a run stopped, a track's records with their places, the step from
// one sector of a run to the next, and where a short track table ends.
#include <gtest/gtest.h>
#include <vantrex/disk_image.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "builder.h"
#include "d88_layout.h"
#include "hostile_images.h"
#include "image_source.h"
#include "scratch_dir.h"

#ifndef _WIN32
#include <cerrno>
#endif

using vantrex::DiskImage;
using vantrex::Failure;
using vantrex::RunEnd;
using vantrex::SectorId;
using vantrex::SectorPlace;
using vantrex::SectorRecord;
namespace d88 = vantrex::d88;
namespace builder = vantrex::builder;

using builder::Bytes;
using builder::Disk;
using builder::Record;
using builder::Track;

namespace {

using Kind = Failure::Kind;
using Stop = RunEnd::Stop;

// Rows whose errno differs between platforms start as kNoCode, which makes the loop below skip the
// systemError check. The POSIX block then writes the real errno into the rows it knows.
constexpr int kNoCode = -1;  // the case does not fix the system's code
// The extremes of int are fed to the run and step arguments, so the results for track, C, H and R
// at those edges are fixed, not left to overflow.
constexpr int kMaxInt = std::numeric_limits<int>::max();
constexpr int kMinInt = std::numeric_limits<int>::min();

// ---- Failures ----

TEST(ReaderFailure, OpenSaysWhyItFailed) {
    // The scratch folder supplies a real four-track image, a folder and a path that is never
    // created, so each failure kind comes from the file system itself.
    ScratchDir scratch;
    const std::string game = scratch.write("game.d88", builder::standardDisk("GAME", 4).bytes());
    std::filesystem::create_directory(scratch.path() / "folder");
    const std::string folder = (scratch.path() / "folder").string();
    const std::string missing = (scratch.path() / "missing.d88").string();
    struct Case {
        const char* what;
        std::string path;
        bool opens;
        Kind kind;
        int code;  // the errno expected on POSIX systems
    };
    // This is a vector because the POSIX and Linux blocks patch rows by index and append rows. Row
    // 1 must stay the missing file and row 3 the folder.
    std::vector<Case> cases = {
        {"an image", game, true, Kind::kNone, 0},
        {"a missing file", missing, false, Kind::kNotFound, kNoCode},
        {"an empty name", "", false, Kind::kNotFound, 0},
        {"a folder", folder, false, Kind::kIsDirectory, kNoCode},
    };
#ifndef _WIN32
    // ENOENT and EISDIR are asserted only where errno applies. Elsewhere these two rows keep
    // kNoCode, and only their Kind is compared.
    cases[1].code = ENOENT;
    cases[3].code = EISDIR;
    // Using a regular file as a directory gives ENOTDIR from the system, yet the reader reports
    // kNotFound. The errno and the Kind need not name the same thing.
    cases.push_back(
        {"a file taken for a folder", game + "/inner", false, Kind::kNotFound, ENOTDIR});
#endif
#ifdef __linux__
    // Reading the start of a process's memory fails with EIO: a file that
    // opens and then cannot be read.
    cases.push_back({"a file that cannot be read", "/proc/self/mem", false, Kind::kReadError, EIO});
    // Devices that can seek but put their end at 0 tell no size: one that
    // holds a byte at 2 GiB is too large, whatever it holds before.
    cases.push_back({"an endless device of zeros", "/dev/zero", false, Kind::kTooLarge, 0});
    // Like /dev/zero, /dev/urandom reports no size and holds a byte at 2 GiB, so it is refused as
    // too large whatever it holds before that.
    cases.push_back({"an endless device of noise", "/dev/urandom", false, Kind::kTooLarge, 0});
    // /dev/null also reports no size but ends at once, so it opens with no failure and, as the
    // stream test below shows, no disks.
    cases.push_back({"an empty device", "/dev/null", true, Kind::kNone, 0});
#endif
    // A fresh reader per row means no row inherits a failure or an image from the row before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskImage reader;
        // failed() must be the negation of open's answer, and a successful open leaves the Kind at
        // kNone.
        EXPECT_EQ(reader.open(c.path.c_str()), c.opens);
        EXPECT_EQ(reader.failed(), !c.opens);
        EXPECT_EQ(reader.failure().kind, c.kind);
        if (c.code != kNoCode) {
            EXPECT_EQ(reader.failure().systemError, c.code);
        }
        // describe must give non-empty text for every Kind that appears here, kNone included.
        EXPECT_STRNE(DiskImage::describe(c.kind), "");
    }
}

// On POSIX each named kind must read exactly as strerror reads for its errno. On every platform,
// kTooLarge and kReadError need only differ from each other.
TEST(ReaderFailure, NamedFailuresReadAsTheSystemWouldSayThem) {
#ifndef _WIN32
    EXPECT_STREQ(DiskImage::describe(Kind::kNotFound), std::strerror(ENOENT));
    EXPECT_STREQ(DiskImage::describe(Kind::kIsDirectory), std::strerror(EISDIR));
    EXPECT_STREQ(DiskImage::describe(Kind::kNoPermission), std::strerror(EACCES));
#endif
    EXPECT_STRNE(DiskImage::describe(Kind::kTooLarge), DiskImage::describe(Kind::kReadError));
}

// Data is given as a pointer and a size. A null pointer with a nonzero size is refused as kNoData,
// while null with size zero is an empty image that opens cleanly.
TEST(ReaderFailure, NullDataWithASizeIsNoData) {
    DiskImage reader;
    EXPECT_FALSE(reader.open(nullptr, 1));
    EXPECT_EQ(reader.failure().kind, Kind::kNoData);
    EXPECT_TRUE(reader.open(nullptr, 0));
    EXPECT_FALSE(reader.failed());
}

// Each open clears the previous failure before it tries. A success after a failure reports none, a
// failure after a success reports one, and a null path succeeds and clears it again.
TEST(ReaderFailure, EveryOpenStartsAfresh) {
    ScratchDir scratch;
    const std::string game = scratch.write("game.d88", builder::standardDisk("GAME", 4).bytes());
    const std::string missing = (scratch.path() / "missing.d88").string();
    DiskImage reader;
    EXPECT_FALSE(reader.open(missing.c_str()));
    EXPECT_TRUE(reader.failed());
    EXPECT_TRUE(reader.open(game.c_str()));
    EXPECT_FALSE(reader.failed());
    EXPECT_FALSE(reader.open(missing.c_str()));
    EXPECT_TRUE(reader.open(nullptr));
    EXPECT_FALSE(reader.failed());
}

#ifdef __linux__
// A device that tells no size is read as a stream: no disk is read from
// bytes past what it held, and an empty one holds none. A refused one
// leaves the earlier image's count, as any failed open does.
TEST(ReaderFailure, ADeviceThatTellsNoSizeReadsAsAStream) {
    // The same image is later opened from memory, so a counted disk exists before the refused
    // device.
    const Bytes image = builder::standardDisk("GAME", 4).bytes();
    DiskImage reader;
    // /dev/null reads as a stream with no bytes: no disk is indexed, imageSize is 0 and disk 0
    // cannot be selected.
    ASSERT_TRUE(reader.open("/dev/null"));
    EXPECT_EQ(reader.diskCount(), 0);
    EXPECT_EQ(reader.imageSize(), 0);
    EXPECT_FALSE(reader.selectDisk(0));
    ASSERT_TRUE(reader.open(image.data(), image.size()));
    // /dev/zero is refused as too large. The disk count still reads 1 from the memory image while
    // imageSize already reads 0, so after this failed open the two disagree.
    EXPECT_FALSE(reader.open("/dev/zero"));
    EXPECT_EQ(reader.diskCount(), 1);
    EXPECT_EQ(reader.imageSize(), 0);
}

TEST(ReaderFailure, AReadErrorWhileIndexingKeepsTheEarlierCountAndSelection) {
    ScratchDir scratch;
    const std::string game = scratch.write("game.d88", builder::standardDisk("GAME", 4).bytes());
    DiskImage reader;
    ASSERT_TRUE(reader.open(game.c_str()));
    ASSERT_TRUE(reader.selectDisk(0));
    // This path opens and then fails to read. It replaces a file image whose disk 0 was selected.
    EXPECT_FALSE(reader.open("/proc/self/mem"));
    EXPECT_EQ(reader.failure().kind, Kind::kReadError);
    // The count and the name still describe the earlier image. But no sector can be read and disk
    // 0 can no longer be selected, so only the indexing results outlive the failed open.
    EXPECT_EQ(reader.diskCount(), 1);
    EXPECT_STREQ(reader.diskName(), "GAME");
    std::uint8_t sector[256];
    EXPECT_EQ(reader.readSector(0, 0, 0, 1, 1, sector, 256), 0);
    EXPECT_FALSE(reader.selectDisk(0));
}
#endif

// ---- Where a run stops ----

class RunEndTest : public ::testing::TestWithParam<Source> {
protected:
    // Opens the image through the source under test and selects disk 0. A failed ASSERT here
    // returns only from load, and the test goes on with whatever the reader then holds.
    void load(const Bytes& image) {
        ASSERT_TRUE(source.open(reader, image));
        ASSERT_TRUE(reader.selectDisk(0));
    }

    // The source is built from the suite parameter, so each test runs once with the image in a
    // file and once with it in memory.
    ImageSource source{GetParam()};
    DiskImage reader;
    // 8192 bytes leave room above the largest run asked for, 4096, so no case writes past the
    // buffer.
    Bytes buffer = Bytes(8192);
};

// One expected run: the start as a track index plus C, H, R and N, the bytes asked for, and how
// the run must end.
struct RunCase {
    const char* what;
    int track, c, h, r, n, length;
    Stop stop;
    // delivered is what the run returns. held adds bytes of the sector where the run stopped that
    // still reached the buffer: 256 delivered and 356 held when R2 has only 100 bytes.
    int delivered;
    int held;
    // The place where the run stopped; when it completed, this is the place the next sector would
    // be read from.
    SectorPlace at;
};

// The return value must equal end.delivered. A run that stops early is not a reader failure, so
// failed() stays false in every case.
void expectRun(DiskImage& reader, Bytes& buffer, const RunCase& c) {
    SCOPED_TRACE(c.what);
    RunEnd end;
    EXPECT_EQ(reader.readSectors(c.track, c.c, c.h, c.r, c.n, buffer.data(), c.length, end),
              c.delivered);
    EXPECT_EQ(end.stop, c.stop);
    EXPECT_EQ(end.delivered, c.delivered);
    EXPECT_EQ(end.held, c.held);
    EXPECT_EQ(end.at.track, c.at.track);
    EXPECT_EQ(end.at.id, c.at.id);
    EXPECT_FALSE(reader.failed());
}

// Standard tracks 2..5, and track 8 whose R2 holds 100 bytes.
Bytes runDisk() {
    Disk disk;
    for (int t = 2; t <= 5; ++t) {
        disk.track(t, builder::standardTrack(t));
    }
    Track shortSector = builder::standardTrack(8);
    // Index 1 is R2, since standard tracks list R1 first. Its data shrinks to 100 bytes from the
    // 256 that its size code N=1 calls for.
    shortSector[1].data.resize(100);
    disk.track(8, shortSector);
    return disk.bytes();
}

// Track indices 6 and 7 are absent from runDisk, which the missing-track case relies on.
TEST_P(RunEndTest, ARunSaysWhereAndWhyItStopped) {
    load(runDisk());
    // With N=1, 4096 bytes are 16 sectors: R9..R16 of track 2, then R1..R8 of track 3 (C1, H1),
    // leaving at on track 3's R9. 300 bytes take R9 and 44 bytes of R10, so at moves to R11. A
    // missing track yields R15 and R16 of track 5 (512 bytes) and stops at track 6's R1.
    const RunCase cases[] = {
        {"whole, ending where the next would start",
         2,
         1,
         0,
         9,
         1,
         4096,
         Stop::kComplete,
         4096,
         4096,
         {3, {1, 1, 9, 1}}},
        {"across a cylinder", 3, 1, 1, 9, 1, 4096, Stop::kComplete, 4096, 4096, {4, {2, 0, 9, 1}}},
        {"a missing track", 5, 2, 1, 15, 1, 4096, Stop::kNotFound, 512, 512, {6, {3, 0, 1, 1}}},
        {"an ID the track lacks", 2, 1, 0, 17, 1, 256, Stop::kNotFound, 0, 0, {2, {1, 0, 17, 1}}},
        {"a short sector's bytes are held",
         8,
         4,
         0,
         1,
         1,
         4096,
         Stop::kShortSector,
         256,
         356,
         {8, {4, 0, 2, 1}}},
        {"a size code no run reads",
         2,
         1,
         0,
         9,
         24,
         4096,
         Stop::kBadSizeCode,
         0,
         0,
         {2, {1, 0, 9, 24}}},
        {"nothing asked", 2, 1, 0, 9, 1, 0, Stop::kComplete, 0, 0, {2, {1, 0, 9, 1}}},
        {"a part of a sector", 2, 1, 0, 9, 1, 300, Stop::kComplete, 300, 300, {2, {1, 0, 11, 1}}},
        {"the largest values",
         kMaxInt,
         kMaxInt,
         kMaxInt,
         kMaxInt,
         1,
         4096,
         Stop::kNotFound,
         0,
         0,
         {kMaxInt, {kMaxInt, kMaxInt, kMaxInt, 1}}},
    };
    // All cases share one reader and one buffer, so each run must not depend on what an earlier
    // run left.
    for (const RunCase& c : cases) {
        expectRun(reader, buffer, c);
    }
}

TEST_P(RunEndTest, ARunCutByTheEndOfTheImageHoldsWhatArrived) {
    const Bytes whole = builder::standardDisk("CUT", 4).bytes();
    // Reads track index 3's offset from the image's track table, which holds four bytes per entry.
    const std::int32_t track3 = d88::readS32(whole.data() + d88::kTrackTableOffset + 3 * 4);
    // Keep R1, R2 and 56 bytes of R3's data of track index 3.
    const std::size_t cut = static_cast<std::size_t>(track3) + 2 * 272 + 16 + 56;
    // Each record is 272 bytes, 256 of them data. The cut keeps R1, R2, R3's header and 56 bytes
    // of R3's data.
    load(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    // From track 2's R9, eight sectors there plus R1 and R2 of track 3 make 2560 bytes delivered.
    // R3's 56 surviving bytes make 2616 held, with at left on R3.
    expectRun(reader, buffer,
              {"cut inside R3", 2, 1, 0, 9, 1, 4096, Stop::kCut, 2560, 2616, {3, {1, 1, 3, 1}}});
    // buffer[2615] is the 56th byte of R3, which shows the held bytes are copied and not only
    // counted.
    EXPECT_EQ(buffer[2615], builder::sectorData(3, 3)[55]);
}

// With an image opened but no disk selected, a run finds nothing even at a place the disk holds.
TEST_P(RunEndTest, NoDiskSelectedFindsNothing) {
    ASSERT_TRUE(source.open(reader, builder::standardDisk("GAME", 4).bytes()));
    RunEnd end;
    EXPECT_EQ(reader.readSectors(2, 1, 0, 9, 1, buffer.data(), 4096, end), 0);
    EXPECT_EQ(end.stop, Stop::kNotFound);
}

INSTANTIATE_TEST_SUITE_P(Sources, RunEndTest, ::testing::Values(Source::kFile, Source::kMemory),
                         sourceName);

// ---- Places as one value ----

class PlaceCallTest : public RunEndTest {};

// A place given as a SectorPlace reads exactly what the same five numbers
// read.
TEST_P(PlaceCallTest, APlaceReadsWhatItsFiveNumbersRead) {
    load(runDisk());
    // The places cover a start mid-track, a last sector, the short R2 and an absent ID. They also
    // cover size codes 2, 24 and -1, a negative track, track 164 and the absent track 6.
    const SectorPlace places[] = {
        {2, {1, 0, 1, 1}},  {2, {1, 0, 9, 1}},    {3, {1, 1, 16, 1}}, {8, {4, 0, 1, 1}},
        {2, {1, 0, 17, 1}}, {2, {1, 0, 9, 2}},    {2, {1, 0, 9, 24}}, {2, {1, 0, 9, -1}},
        {-1, {0, 0, 1, 1}}, {164, {82, 0, 1, 1}}, {6, {3, 0, 1, 1}},
    };
    // The amounts include zero and -1, so the two forms must also agree on empty and negative
    // requests.
    const int amounts[] = {4096, 300, 256, 0, -1};
    for (const SectorPlace& place : places) {
        for (const int amount : amounts) {
            SCOPED_TRACE(std::to_string(place.track) + " " + std::to_string(place.id.r) + " n " +
                         std::to_string(place.id.n) + ", " + std::to_string(amount) + " bytes");
            const SectorId& id = place.id;
            // Both buffers start as 0xEE, so a byte written by one call and not by the other shows
            // up in the comparison.
            Bytes typed(4096, 0xEE);
            Bytes numbers(4096, 0xEE);
            EXPECT_EQ(
                reader.readSector(place, typed.data(), amount),
                reader.readSector(place.track, id.c, id.h, id.r, id.n, numbers.data(), amount));
            EXPECT_EQ(typed, numbers);
            // Each of the three calls is compared with its five-number form: the single sector,
            // the run, and the run that fills a RunEnd.
            EXPECT_EQ(
                reader.readSectors(place, typed.data(), amount),
                reader.readSectors(place.track, id.c, id.h, id.r, id.n, numbers.data(), amount));
            EXPECT_EQ(typed, numbers);
            RunEnd typedEnd;
            RunEnd numbersEnd;
            EXPECT_EQ(reader.readSectors(place, typed.data(), amount, typedEnd),
                      reader.readSectors(place.track, id.c, id.h, id.r, id.n, numbers.data(),
                                         amount, numbersEnd));
            EXPECT_EQ(typed, numbers);
            EXPECT_EQ(typedEnd.stop, numbersEnd.stop);
            EXPECT_EQ(typedEnd.at.track, numbersEnd.at.track);
            EXPECT_EQ(typedEnd.at.id, numbersEnd.at.id);
            EXPECT_EQ(typedEnd.delivered, numbersEnd.delivered);
            EXPECT_EQ(typedEnd.held, numbersEnd.held);
        }
    }
}

// close() is what open(nullptr) always was: no disks, no media type or
// write-protect byte, no failure, nothing readable; the last name stays.
TEST_P(PlaceCallTest, CloseEndsTheImageAsANullPathDoes) {
    Disk disk;
    // Media type and write-protect are set to 0x10, so the -1 expected afterwards shows they were
    // reset.
    disk.name("ALPHA").mediaType(0x10).writeProtect(0x10).track(2, builder::standardTrack(2));
    const Bytes image = disk.bytes();
    struct Step {
        const char* what;
        std::function<void()> action;
    };
    // close() and open(nullptr) go through the same checks in turn, each starting from a freshly
    // loaded image.
    const Step ways[] = {
        {"close()", [&] { reader.close(); }},
        {"open(nullptr)", [&] { EXPECT_TRUE(reader.open(nullptr)); }},
    };
    for (const Step& way : ways) {
        SCOPED_TRACE(way.what);
        load(image);
        // A failing open comes first, so each action is seen to clear a failure as well as the
        // loaded disk.
        EXPECT_FALSE(source.openNothing(reader));
        ASSERT_TRUE(reader.failed());
        way.action();
        EXPECT_FALSE(reader.failed());
        EXPECT_EQ(reader.diskCount(), 0);
        EXPECT_EQ(reader.mediaType(), -1);
        EXPECT_EQ(reader.writeProtect(), -1);
        // The name of the last disk read remains after the image is ended.
        EXPECT_STREQ(reader.diskName(), "ALPHA");
        EXPECT_EQ(reader.imageSize(), 0);
        EXPECT_EQ(reader.readSector(2, 1, 0, 1, 1, buffer.data(), 256), 0);
        EXPECT_FALSE(reader.selectDisk(0));
        way.action();  // twice is no harm
        EXPECT_EQ(reader.diskCount(), 0);
    }
    // Loading again after the loop shows that ending an image leaves the reader usable.
    load(image);
    EXPECT_EQ(reader.readSector(2, 1, 0, 1, 1, buffer.data(), 256), 256) << "opened again";
}

INSTANTIATE_TEST_SUITE_P(Sources, PlaceCallTest, ::testing::Values(Source::kFile, Source::kMemory),
                         sourceName);

// ---- The step of a run ----

TEST(SectorStep, ARunStepsThroughTheRangeThenToTheNextTrackIndex) {
    struct Case {
        const char* what;
        int first, last;
        SectorPlace at;
        SectorPlace next;
    };
    // With the range 1..16, R16 on head 0 goes to the next track index, head 1, R1, and R16 on
    // head 1 goes to C+1, head 0. With 2..8, R8 goes to head 1's R2 and N is carried. An R outside
    // the range only gains one and stays on its track.
    const Case cases[] = {
        {"within a track", 1, 16, {2, {1, 0, 9, 1}}, {2, {1, 0, 10, 1}}},
        {"head 0 to head 1", 1, 16, {2, {1, 0, 16, 1}}, {3, {1, 1, 1, 1}}},
        {"head 1 to the next cylinder", 1, 16, {3, {1, 1, 16, 1}}, {4, {2, 0, 1, 1}}},
        {"a narrower range", 2, 8, {2, {1, 0, 8, 2}}, {3, {1, 1, 2, 2}}},
        {"above the last sector stays on the track", 1, 16, {7, {3, 1, 17, 1}}, {7, {3, 1, 18, 1}}},
        // The largest values hold instead of overflowing.
        {"R at the largest int", 1, 16, {5, {3, 0, kMaxInt, 1}}, {5, {3, 0, kMaxInt, 1}}},
        {"R at the largest int as the last sector",
         1,
         kMaxInt,
         {5, {3, 1, kMaxInt, 1}},
         {6, {4, 0, 1, 1}}},
        {"track at the largest int", 1, 16, {kMaxInt, {3, 0, 16, 1}}, {kMaxInt, {3, 1, 1, 1}}},
        {"C at the largest int", 1, 16, {7, {kMaxInt, 1, 16, 1}}, {8, {kMaxInt, 0, 1, 1}}},
        {"all at the largest int",
         kMinInt,
         kMaxInt,
         {kMaxInt, {kMaxInt, kMaxInt, kMaxInt, 1}},
         {kMaxInt, {kMaxInt, 0, kMinInt, 1}}},
        {"the smallest values step up",
         1,
         16,
         {kMinInt, {kMinInt, kMinInt, kMinInt, kMinInt}},
         {kMinInt, {kMinInt, kMinInt, kMinInt + 1, kMinInt}}},
    };
    // At the limits, R=kMaxInt above a range ending at 16 stays put, and a track or C at kMaxInt
    // stays there while H and R still step. With the range kMinInt..kMaxInt, all fields at kMaxInt
    // step H to 0 and R to kMinInt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskImage reader;
        // A reader with no image is enough, because nextSector depends only on the range set here
        // and the place given.
        reader.setSectorRange(c.first, c.last);
        const SectorPlace next = reader.nextSector(c.at);
        EXPECT_EQ(next.track, c.next.track);
        EXPECT_EQ(next.id, c.next.id);
    }
}

// Size code N gives 128 << N bytes: 0 gives 128, 1 gives 256, and kMaxSizeCode gives 128 << 23,
// one GiB. One past it, or a negative code, gives 0.
TEST(SectorStep, SectorLengthsFollowTheSizeCode) {
    EXPECT_EQ(DiskImage::sectorLength(0), 128);
    EXPECT_EQ(DiskImage::sectorLength(1), 256);
    EXPECT_EQ(DiskImage::sectorLength(DiskImage::kMaxSizeCode), 128 << 23);
    EXPECT_EQ(DiskImage::sectorLength(DiskImage::kMaxSizeCode + 1), 0);
    EXPECT_EQ(DiskImage::sectorLength(-1), 0);
}

// ---- A track's records ----

class RecordListTest : public RunEndTest {};

TEST_P(RecordListTest, RecordsComeWithTheirPlacesSizesAndHeldBytes) {
    // Keeps the first four records of standard track 0 and gives each a sector count of 4,
    // matching the records kept.
    Track track = builder::standardTrack(0);
    track.resize(4);
    for (Record& record : track) {
        record.sectorCount = 4;
    }
    track[1].sectorCount = 0;  // listed, and does not end the walk
    // R3's data shrinks to 100 bytes, so dataSize must report what is stored rather than 256.
    track[2].data.resize(100);
    Disk disk;
    disk.track(0, track);
    Bytes image = disk.bytes();
    // The image ends 40 bytes into the last record's data.
    image.resize(image.size() - (256 - 40));
    load(image);
    // The first track's start comes from the image's own table, so the expected offsets rest only
    // on the record header size.
    const std::int64_t start = d88::readS32(image.data() + d88::kTrackTableOffset);
    std::vector<SectorRecord> records(8);
    // The capacity of 8 exceeds the 4 records, so the return is the record count itself.
    ASSERT_EQ(reader.listSectors(0, records.data(), 8), 4);
    const std::int64_t header = d88::kRecordHeaderSize;
    struct Expected {
        int r, count, size, held;
        std::int64_t offset;
    };
    // Each offset steps by a header plus the data before it: R3 starts after two 256-byte records,
    // R4 after R3's 100 bytes. R4 keeps dataSize 256 though only 40 bytes are held.
    const Expected expected[] = {
        {1, 4, 256, 256, start},
        {2, 0, 256, 256, start + header + 256},
        {3, 4, 100, 100, start + 2 * (header + 256)},
        {4, 4, 256, 40, start + 2 * (header + 256) + header + 100},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].id, (SectorId{0, 0, expected[i].r, 1}));
        EXPECT_EQ(records[i].sectorCount, expected[i].count);
        EXPECT_EQ(records[i].dataSize, expected[i].size);
        EXPECT_EQ(records[i].dataHeld, expected[i].held);
        EXPECT_EQ(records[i].offset, expected[i].offset);
    }
    // The IDs are those of the byte listing.
    Bytes ids(64);
    // listSectorIds writes four bytes per record, C, H, R and N. Four records give 16 bytes, and
    // index 4i+2 is R.
    ASSERT_EQ(reader.listSectorIds(0, ids.data(), 64), 16);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ids[4 * i + 2], records[i].id.r);
    }
}

TEST_P(RecordListTest, AVisitCanEndTheWalkAndCapacityBoundsTheList) {
    load(builder::standardDisk("GAME", 2).bytes());
    int seen = 0;
    // The visit returns false on its third call. forEachRecord stops there and returns 3, counting
    // that last visit.
    EXPECT_EQ(reader.forEachRecord(1, [&](const SectorRecord&) { return ++seen < 3; }), 3);
    EXPECT_EQ(seen, 3);
    std::vector<SectorRecord> records(16);
    // A capacity of 5 lists 5 of track 1's 16 records. Track 1 is C0 H1, so the fifth is R5.
    EXPECT_EQ(reader.listSectors(1, records.data(), 5), 5);
    EXPECT_EQ(records[4].id, (SectorId{0, 1, 5, 1}));
    EXPECT_EQ(reader.listSectors(1, records.data(), 0), 0);
    // A two-track disk has only indices 0 and 1.
    EXPECT_EQ(reader.listSectors(2, records.data(), 16), 0);  // no such track
}

// ---- The bytes no lookup looks at ----

class RecordFlagsTest : public RunEndTest {};

// Each record's density, deleted mark, status and reserved bytes come out as
// stored, the values the layout names and any others alike, and no lookup,
// run or listing gives another result for them.
TEST_P(RecordFlagsTest, FlagsAreKeptAsStoredAndChangeNoResult) {
    struct Flags {
        const char* what;
        std::uint8_t density, deleted, status;
        std::array<std::uint8_t, SectorRecord::kReservedLength> reserved;
    };
    // The rows cover each named value, values that no name gives, and every bit set. The reader
    // must pass all of them through unchanged.
    const Flags rows[] = {
        {"double density, normal data",
         SectorRecord::kDoubleDensity,
         SectorRecord::kNormalData,
         SectorRecord::kStatusNormal,
         {}},
        {"single density", SectorRecord::kSingleDensity, 0, 0, {}},
        {"high density", SectorRecord::kHighDensity, 0, 0, {}},
        {"deleted data", 0, SectorRecord::kDeletedData, SectorRecord::kStatusDeletedData, {}},
        {"ID CRC error", 0, 0, SectorRecord::kStatusIdCrcError, {}},
        {"data CRC error", 0, 0, SectorRecord::kStatusDataCrcError, {}},
        {"no address mark", 0, 0, SectorRecord::kStatusNoAddressMark, {}},
        {"no data mark", 0, 0, SectorRecord::kStatusNoDataMark, {}},
        {"values the layout does not name", 0x20, 0x01, 0x42, {1, 2, 3, 0xFE, 0x80}},
        {"every bit set", 0xFF, 0xFF, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    // Track index 2 carries one row per record, R1..R10; R11..R16 and track
    // index 3 are plain. The same disk without any of these bytes is the
    // reference.
    Disk plain;
    Disk flagged;
    Track track = builder::standardTrack(2);
    // Row i lands on record i, that is R(i+1), so the ten rows cover R1..R10.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        track[i].density = rows[i].density;
        track[i].deleted = rows[i].deleted;
        track[i].status = rows[i].status;
        std::copy(rows[i].reserved.begin(), rows[i].reserved.end(), track[i].reserved);
    }
    plain.track(2, builder::standardTrack(2)).track(3, builder::standardTrack(3));
    flagged.track(2, track).track(3, builder::standardTrack(3));
    const Bytes plainImage = plain.bytes();
    // Equal sizes show the flag bytes take no extra room, so both images keep the same record
    // offsets.
    ASSERT_EQ(plainImage.size(), flagged.bytes().size());
    DiskImage reference;
    // The reference opens through the same source, so both readers are held the same way.
    ASSERT_TRUE(source.open(reference, plainImage));
    ASSERT_TRUE(reference.selectDisk(0));
    load(flagged.bytes());

    std::vector<SectorRecord> records(20);
    std::vector<SectorRecord> expected(20);
    ASSERT_EQ(reader.listSectors(2, records.data(), 20), 16);
    ASSERT_EQ(reference.listSectors(2, expected.data(), 20), 16);
    for (std::size_t i = 0; i < 16; ++i) {
        // Records past the rows must read as zeros, the builder's plain values.
        const Flags stored = i < std::size(rows) ? rows[i] : Flags{"plain", 0, 0, 0, {}};
        SCOPED_TRACE(stored.what);
        EXPECT_EQ(records[i].density, stored.density);
        EXPECT_EQ(records[i].deleted, stored.deleted);
        EXPECT_EQ(records[i].status, stored.status);
        EXPECT_TRUE(
            std::equal(stored.reserved.begin(), stored.reserved.end(), records[i].reserved));
        EXPECT_EQ(records[i].id, expected[i].id);
        EXPECT_EQ(records[i].sectorCount, expected[i].sectorCount);
        EXPECT_EQ(records[i].dataSize, expected[i].dataSize);
        EXPECT_EQ(records[i].dataHeld, expected[i].dataHeld);
        EXPECT_EQ(records[i].offset, expected[i].offset);
    }

    Bytes ids(64);
    Bytes expectedIds(64);
    // Sixteen records of four bytes fill all 64 bytes.
    EXPECT_EQ(reader.listSectorIds(2, ids.data(), 64), 64);
    reference.listSectorIds(2, expectedIds.data(), 64);
    EXPECT_EQ(ids, expectedIds);
    // R0 and R17 are absent from the track, so missed lookups are compared as well as found ones.
    for (int r = 0; r <= 17; ++r) {
        SCOPED_TRACE(r);
        Bytes got(256, 0xEE);
        Bytes want(256, 0xEE);
        EXPECT_EQ(reader.readSector(2, 1, 0, r, 1, got.data(), 256),
                  reference.readSector(2, 1, 0, r, 1, want.data(), 256));
        EXPECT_EQ(got, want);
    }
    // 8192 bytes outrun the sectors left on track 2 from any R, so each run reaches track index 3
    // or beyond, and the flags must not change where it stops.
    for (int r = 1; r <= 16; ++r) {
        SCOPED_TRACE(r);
        Bytes got(8192, 0xEE);
        Bytes want(8192, 0xEE);
        RunEnd end;
        RunEnd expectedEnd;
        EXPECT_EQ(reader.readSectors(2, 1, 0, r, 1, got.data(), 8192, end),
                  reference.readSectors(2, 1, 0, r, 1, want.data(), 8192, expectedEnd));
        EXPECT_EQ(got, want);
        EXPECT_EQ(end.stop, expectedEnd.stop);
        EXPECT_EQ(end.at.track, expectedEnd.at.track);
        EXPECT_EQ(end.at.id, expectedEnd.at.id);
        EXPECT_EQ(end.held, expectedEnd.held);
    }
    EXPECT_FALSE(reader.failed());
}

INSTANTIATE_TEST_SUITE_P(Sources, RecordListTest, ::testing::Values(Source::kFile, Source::kMemory),
                         sourceName);
INSTANTIATE_TEST_SUITE_P(Sources, RecordFlagsTest,
                         ::testing::Values(Source::kFile, Source::kMemory), sourceName);

// ---- A table of 160 entries ----

class ShortTableTest : public RunEndTest {};

TEST_P(ShortTableTest, EntriesThatAreTheFirstTracksBytesAreNoTracks) {
    // The loop below fixes what this image must show: table entries from 160 on overlap the first
    // track's bytes.
    const Bytes image = vantrex::builder::hostile::shortTrackTable(4);
    // Entry 161 reads as 16 (the record's sector count): it would point
    // into the disk header.
    ASSERT_EQ(d88::readS32(&image[d88::kTrackTableOffset + 161 * 4]), 16);
    load(image);
    // Every entry from 160 up to kTrackCount-1 yields no records, even one whose bytes form a
    // plausible offset.
    for (int track = 160; track < DiskImage::kTrackCount; ++track) {
        SCOPED_TRACE(track);
        EXPECT_EQ(reader.forEachRecord(track, [](const SectorRecord&) { return true; }), 0);
    }
    // Track 0's R1 and a run from track 2's R9 still read in full, so setting aside the
    // overlapping entries leaves the real tracks intact.
    EXPECT_EQ(reader.readSector(0, 0, 0, 1, 1, buffer.data(), 256), 256);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 256), builder::sectorData(0, 1));
    EXPECT_EQ(reader.readSectors(2, 1, 0, 9, 1, buffer.data(), 4096), 4096);
}

TEST_P(ShortTableTest, AFullTableKeepsEveryEntry) {
    // The same entry 161 in a 164-entry table whose first track starts at
    // 0x2B0 still points into the header, and is read as it stands.
    Bytes image = builder::standardDisk("FULL", 4).bytes();
    // The same value in a full table is a real entry, so here it is followed even though it points
    // into the header.
    builder::putU32(image, d88::kTrackTableOffset + 161 * 4, 16);
    load(image);
    // At least one record comes back, which shows the entry is read rather than discarded.
    EXPECT_GT(reader.forEachRecord(161, [](const SectorRecord&) { return true; }), 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, ShortTableTest, ::testing::Values(Source::kFile, Source::kMemory),
                         sourceName);

}  // namespace
