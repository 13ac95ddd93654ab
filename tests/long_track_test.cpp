// The reader on tracks far longer than any ordinary one, whose records fall
// across the reader's own reads of the file in every way: it must find, copy
// and list exactly what a short track would give. Also: each call sees the
// file as it is at that moment.
#include <gtest/gtest.h>
#include <vantrex/disk_image.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "builder.h"
#include "d88_layout.h"
#include "image_source.h"
#include "scratch_dir.h"

namespace builder = vantrex::builder;

using vantrex::DiskImage;
using vantrex::SectorRecord;
namespace d88 = vantrex::d88;

using builder::Bytes;
using builder::Disk;
using builder::Record;
using builder::Track;

namespace {

constexpr int kTrack = 8;  // C 4, H 0
constexpr int kSectorSize = 256;

// fillersBetween records with fillerData bytes each, then one wanted sector,
// sixteen times: R1..R16 of track index 8, spread over about half a megabyte.
Track longTrack(int fillerData, int fillersBetween) {
    std::vector<Track> parts;
    for (const Record& wanted : builder::standardTrack(kTrack)) {
        parts.push_back(builder::fillerRecords(fillersBetween, fillerData));
        parts.push_back({wanted});
    }
    return builder::longChain(parts);
}

class LongTracks : public ::testing::TestWithParam<Source> {};

TEST_P(LongTracks, ReadAndListTheSameWhereverRecordsFall) {
    // Record lengths of 16, 21, 29, 316 and 4,016 bytes put the boundaries
    // of any fixed-size read inside headers, inside skipped data and inside
    // wanted data.
    struct Case {
        int fillerData;
        int fillersBetween;
    };
    const Case cases[] = {{0, 2000}, {5, 1500}, {13, 999}, {300, 97}, {4000, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE("filler data " + std::to_string(c.fillerData));
        const Track track = longTrack(c.fillerData, c.fillersBetween);
        Disk disk = builder::standardDisk("LONG", kTrack);
        disk.track(kTrack, track);
        const Bytes image = disk.bytes();

        ImageSource source(GetParam());
        DiskImage reader;
        ASSERT_TRUE(source.open(reader, image));
        ASSERT_TRUE(reader.selectDisk(0));
        Bytes run(4096, 0xEE);
        EXPECT_EQ(reader.readSectors(kTrack, 4, 0, 1, 1, run.data(), 4096), 4096);
        EXPECT_EQ(run, builder::sectorRun(kTrack, 1, 16));

        const Bytes ids = builder::sectorIds(track);
        Bytes listed(ids.size() + d88::kSectorIdSize, 0xEE);
        EXPECT_EQ(reader.listSectorIds(kTrack, listed.data(), static_cast<int>(listed.size())),
                  static_cast<int>(ids.size()));
        listed.resize(ids.size());
        EXPECT_EQ(listed, ids);

        // Cut inside the last sector's data: only what arrived is delivered.
        const std::size_t cut = image.size() - kSectorSize + 100;
        ASSERT_TRUE(source.open(reader, Bytes(image.begin(), image.begin() + cut)));
        ASSERT_TRUE(reader.selectDisk(0));
        Bytes last(kSectorSize, 0xEE);
        EXPECT_EQ(reader.readSector(kTrack, 4, 0, 16, 1, last.data(), kSectorSize), 100);
        const Bytes expected = builder::sectorData(kTrack, 16);
        EXPECT_EQ(Bytes(last.begin(), last.begin() + 100),
                  Bytes(expected.begin(), expected.begin() + 100));
    }
}

TEST_P(LongTracks, SectorsFarApartAreReadWhole) {
    // Fillers of 65,535 bytes put each 1,024-byte sector far past what the
    // reader has read so far, so its data runs past the little it reads
    // where it lands.
    constexpr int kLength = 1024;
    constexpr int kSizeCode = 3;
    std::vector<Track> parts;
    Bytes expected;
    for (int r = 1; r <= 4; ++r) {
        parts.push_back(builder::fillerRecords(2, 0xFFFF));
        const Bytes data = builder::sectorData(kTrack, r, kLength);
        parts.push_back({Record{4, 0, static_cast<std::uint8_t>(r), kSizeCode, 4, data}});
        expected.insert(expected.end(), data.begin(), data.end());
    }
    Disk disk;
    disk.track(kTrack, builder::longChain(parts));
    ImageSource source(GetParam());
    DiskImage reader;
    ASSERT_TRUE(source.open(reader, disk.bytes()));
    ASSERT_TRUE(reader.selectDisk(0));
    Bytes run(4 * kLength, 0xEE);
    reader.setSectorRange(1, 4);
    EXPECT_EQ(reader.readSectors(kTrack, 4, 0, 1, kSizeCode, run.data(), 4 * kLength), 4 * kLength);
    EXPECT_EQ(run, expected);
    Bytes one(kLength, 0xEE);
    EXPECT_EQ(reader.readSector(kTrack, 4, 0, 3, kSizeCode, one.data(), kLength), kLength);
    EXPECT_EQ(one, builder::sectorData(kTrack, 3, kLength));
}

TEST_P(LongTracks, WalksStopAfter65535Records) {
    // 65,534 fillers, then two more records: R1 and R2 on track index 8, R1
    // twice on track index 9.
    constexpr int kFillers = builder::kLongestChain - 1;
    const Track fillers = builder::fillerRecords(kFillers, 0);
    const Track wanted8 = builder::standardTrack(kTrack);
    const Track wanted9 = builder::standardTrack(kTrack + 1);
    Disk disk;
    // The 65,535th records state a count that does not end a walk there, so
    // only the bound on the walk stops it.
    Track chain8 = builder::longChain({fillers, {wanted8[0], wanted8[1]}});
    Track chain9 = builder::longChain({fillers, {wanted9[0], wanted9[0]}});
    chain8[kFillers].sectorCount = 1;
    chain9[kFillers].sectorCount = 1;
    disk.track(kTrack, chain8).track(kTrack + 1, chain9);
    ImageSource source(GetParam());
    DiskImage reader;
    ASSERT_TRUE(source.open(reader, disk.bytes()));
    ASSERT_TRUE(reader.selectDisk(0));

    Bytes sector(kSectorSize, 0xEE);
    EXPECT_EQ(reader.readSector(kTrack, 4, 0, 1, 1, sector.data(), kSectorSize), kSectorSize);
    EXPECT_EQ(sector, builder::sectorData(kTrack, 1));
    EXPECT_EQ(reader.readSector(kTrack, 4, 0, 2, 1, sector.data(), kSectorSize), 0);
    EXPECT_EQ(reader.readSectors(kTrack, 4, 0, 1, 1, sector.data(), 2 * kSectorSize), kSectorSize);

    // The listing ends with the 65,535th record, the first R1, however much
    // room it has.
    constexpr int kListed = builder::kLongestChain * d88::kSectorIdSize;
    Bytes ids(kListed + 2 * d88::kSectorIdSize, 0xEE);
    EXPECT_EQ(reader.listSectorIds(kTrack + 1, ids.data(), static_cast<int>(ids.size())), kListed);
    EXPECT_EQ(Bytes(ids.begin() + kListed - d88::kSectorIdSize, ids.end()),
              Bytes({4, 1, 1, 1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(FileImage, EachCallSeesTheFileAsItIsThen) {
    ScratchDir scratch;
    const std::string path = scratch.write("image.d88", builder::standardDisk("OLD", 10).bytes());
    DiskImage reader;
    ASSERT_TRUE(reader.open(path.c_str()));
    ASSERT_TRUE(reader.selectDisk(0));
    Bytes sector(kSectorSize);
    ASSERT_EQ(reader.readSector(kTrack, 4, 0, 1, 1, sector.data(), kSectorSize), kSectorSize);

    // Same layout, other data in R1 of track index 8, written over the file
    // while the reader keeps it open.
    Disk changed;
    changed.name("NEW");
    for (int t = 0; t < 10; ++t) {
        Track track = builder::standardTrack(t);
        if (t == kTrack) {
            track[0].data = Bytes(kSectorSize, 0x5A);
        }
        changed.track(t, track);
    }
    builder::writeFile(path, changed.bytes());
    EXPECT_EQ(reader.readSector(kTrack, 4, 0, 1, 1, sector.data(), kSectorSize), kSectorSize);
    EXPECT_EQ(sector, Bytes(kSectorSize, 0x5A));
}

#ifdef __linux__
// The read calls this process has made and the bytes they brought, as the
// kernel counts them; nullopt where the kernel does not keep the count.
struct ReadCount {
    std::int64_t calls = 0;
    std::int64_t bytes = 0;
};

std::optional<ReadCount> readsSoFar() {
    std::ifstream io("/proc/self/io");
    ReadCount count;
    bool calls = false;
    bool bytes = false;
    std::string field;
    std::int64_t value = 0;
    while (io >> field >> value) {
        if (field == "syscr:") {
            count.calls = value;
            calls = true;
        } else if (field == "rchar:") {
            count.bytes = value;
            bytes = true;
        }
    }
    return calls && bytes ? std::optional<ReadCount>(count) : std::nullopt;
}

// What reading the counts itself adds between two readings.
constexpr int kCountingCalls = 4;
constexpr int kCountingBytes = 4096;

// A walk over a file reads no more than its records call for, however they
// are laid out: where it starts, a few ordinary tracks' worth; then at most
// one read per record, about a short sector each, besides the bytes of the
// records with short data (8 KiB or less), which it may read through. So
// records far apart never make it copy the data it skips, and closely
// packed ones are read many headers at a time.
TEST(FileImage, AWalkReadsWhatItsRecordsCallFor) {
    constexpr int kStartRead = 16 * 1024;
    constexpr int kPerRecord = 1024;
    constexpr int kShortData = 8 * 1024;
    constexpr int kWindow = 256 * 1024;
    struct Case {
        const char* what;
        std::vector<Track> parts;
    };
    // After a first record that ends where a 16 KiB read would, records of
    // 64 KiB put every fifth header just past a 256 KiB read.
    const Case cases[] = {
        {"records 64 KiB apart, four to 256 KiB",
         {builder::fillerRecords(1, kStartRead - d88::kRecordHeaderSize),
          builder::fillerRecords(64, 64 * 1024 - d88::kRecordHeaderSize)}},
        {"short and long records in turn",
         std::vector<Track>(
             32, {builder::fillerRecords(1, kShortData)[0], builder::fillerRecords(1, 0xFFFF)[0]})},
        {"closely packed records", {builder::fillerRecords(8192, 0)}},
        {"ordinary sectors", {builder::fillerRecords(2000, kSectorSize)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Track chain = builder::longChain(c.parts);
        std::int64_t span = 0;
        std::int64_t allowed = kStartRead + kCountingBytes;
        for (const Record& record : chain) {
            const auto data = static_cast<std::int64_t>(record.data.size());
            const std::int64_t length = d88::kRecordHeaderSize + data;
            span += length;
            allowed += kPerRecord + (data <= kShortData ? length : 0);
        }
        Disk disk;
        disk.track(kTrack, chain);
        ScratchDir scratch;
        DiskImage reader;
        ASSERT_TRUE(reader.open(scratch.write("walk.d88", disk.bytes()).c_str()));
        ASSERT_TRUE(reader.selectDisk(0));
        const std::optional<ReadCount> before = readsSoFar();
        if (!before) {
            GTEST_SKIP() << "the kernel does not count this process's reads";
        }
        EXPECT_EQ(reader.forEachRecord(kTrack, [](const SectorRecord&) { return true; }),
                  static_cast<int>(chain.size()));
        const std::optional<ReadCount> after = readsSoFar();
        ASSERT_TRUE(after);
        const std::int64_t calls = after->calls - before->calls;
        const std::int64_t bytes = after->bytes - before->bytes;
        EXPECT_LE(bytes, allowed);
        EXPECT_LE(calls, static_cast<std::int64_t>(chain.size()) + 1 + kCountingCalls);
        // Closely packed records come in reads that double from 16 KiB to
        // 256 KiB.
        if (bytes >= span) {
            EXPECT_LE(calls, span / kWindow + 5 + kCountingCalls);
        }
    }
}

// Within one call the reader reads no byte of a file twice, even over more
// than its window holds: opening reads of the disk header just the size,
// selecting the disk the rest of it, and a run that walks each track before
// it reads the track's sectors reads each track once, however far it goes.
TEST(FileImage, NoCallReadsAByteTwice) {
    constexpr int kTracks = 40;
    constexpr int kSizeCode = 3;
    constexpr int kLength = 128 << kSizeCode;
    constexpr int kSectors = 16;
    Disk disk;
    Bytes expected;
    for (int t = 0; t < kTracks; ++t) {
        Track track;
        for (int r = 1; r <= kSectors; ++r) {
            const Bytes data = builder::sectorData(t, r, kLength);
            track.push_back(Record{static_cast<std::uint8_t>(t >> 1),
                                   static_cast<std::uint8_t>(t & 1), static_cast<std::uint8_t>(r),
                                   kSizeCode, kSectors, data});
            expected.insert(expected.end(), data.begin(), data.end());
        }
        disk.track(t, track);
    }
    const Bytes image = disk.bytes();
    const auto tracksSpan = static_cast<std::int64_t>(image.size()) - d88::kDiskHeaderSize;
    ASSERT_GT(tracksSpan, 2 * 256 * 1024);
    ScratchDir scratch;
    const std::string path = scratch.write("image.d88", image);
    DiskImage reader;

    const std::optional<ReadCount> before = readsSoFar();
    if (!before) {
        GTEST_SKIP() << "the kernel does not count this process's reads";
    }
    ASSERT_TRUE(reader.open(path.c_str()));
    ASSERT_TRUE(reader.selectDisk(0));
    const std::optional<ReadCount> selected = readsSoFar();
    ASSERT_TRUE(selected);
    EXPECT_LE(selected->bytes - before->bytes, d88::kDiskHeaderSize + kCountingBytes);

    Bytes run(expected.size(), 0xEE);
    EXPECT_EQ(reader.readSectors(0, 0, 0, 1, kSizeCode, run.data(), static_cast<int>(run.size())),
              static_cast<int>(run.size()));
    EXPECT_EQ(run, expected);
    const std::optional<ReadCount> after = readsSoFar();
    ASSERT_TRUE(after);
    EXPECT_LE(after->bytes - selected->bytes, tracksSpan + kCountingBytes);
}
#endif

INSTANTIATE_TEST_SUITE_P(Sources, LongTracks, ::testing::Values(Source::kFile, Source::kMemory),
                         sourceName);

}  // namespace
