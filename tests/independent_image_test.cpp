// A D88 image written out field by field from the published layout, with
// none of the project's own layout constants or builder, read through the
// reader and through the built command. The reader's other tests build their
// images with the same constants it reads them with, so only here does a
// wrong field offset in the reader show.
#include <gtest/gtest.h>
#include <vantrex/disk_image.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expected_outputs.h"
#include "image_source.h"
#include "run_command.h"
#include "scratch_dir.h"

using vantrex::DiskImage;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The published D88 layout, each offset stated here.
// Disk header, 0x2B0 bytes: the name at 0x00 (16 bytes, NUL-padded), the
// write-protect flag at 0x1A, the media type at 0x1B, the disk's size at
// 0x1C, then at 0x20 the track table: 164 offsets of tracks from the start
// of the disk, 0 for an absent track. All multi-byte fields little-endian.
constexpr std::size_t kHeaderSize = 0x2B0;
// Sector record: C, H, R, N at 0..3, the track's sector count at 4 (2 bytes),
// density at 6, deleted mark at 7, status at 8, then reserved bytes, the data
// size at 14 (2 bytes), and the data after the 16-byte record header.
constexpr std::size_t kRecordHeader = 16;

// Disk 0: tracks 0..19, each sixteen 256-byte sectors R1..R16 with C = track
// / 2, H = track % 2, N = 1, stored with a 2:1 interleave as formatted disks
// often are. Disk 1: a blank disk, its header alone.
constexpr int kTracks = 20;
constexpr int kSectorSize = 256;
constexpr int kStoredOrder[16] = {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16};
constexpr std::uint32_t kTrackSize = 16 * (kRecordHeader + kSectorSize);
constexpr std::uint32_t kDisk0Size = kHeaderSize + kTracks * kTrackSize;  // 0x156B0
constexpr std::uint8_t kDisk0MediaType = 0x10;                            // 2DD
constexpr std::uint8_t kDisk1MediaType = 0x20;                            // 2HD

void put16(Bytes& bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

// Each sector starts with its track and R, then counts on from both, so a
// sector read from the wrong place or at the wrong start shows.
Bytes sectorContent(int track, int r) {
    Bytes data(kSectorSize);
    data[0] = static_cast<std::uint8_t>(track);
    data[1] = static_cast<std::uint8_t>(r);
    for (int i = 2; i < kSectorSize; ++i) {
        data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((track * 16 + r + i) & 0xFF);
    }
    return data;
}

Bytes diskHeader(const std::string& name, std::uint8_t mediaType, std::uint32_t size) {
    Bytes header(kHeaderSize, 0);
    std::copy(name.begin(), name.end(), header.begin());
    header[0x1B] = mediaType;
    put32(header, 0x1C, size);
    return header;
}

Bytes independentImage() {
    Bytes image = diskHeader("INDEPENDENT", kDisk0MediaType, kDisk0Size);
    for (int track = 0; track < kTracks; ++track) {
        put32(image, 0x20 + 4 * static_cast<std::size_t>(track),
              static_cast<std::uint32_t>(image.size()));
        for (int r : kStoredOrder) {
            Bytes record(kRecordHeader, 0);
            record[0] = static_cast<std::uint8_t>(track / 2);
            record[1] = static_cast<std::uint8_t>(track % 2);
            record[2] = static_cast<std::uint8_t>(r);
            record[3] = 1;
            put16(record, 4, 16);
            put16(record, 14, kSectorSize);
            const Bytes data = sectorContent(track, r);
            image.insert(image.end(), record.begin(), record.end());
            image.insert(image.end(), data.begin(), data.end());
        }
    }
    const Bytes blank = diskHeader("BLANK", kDisk1MediaType, kHeaderSize);
    image.insert(image.end(), blank.begin(), blank.end());
    return image;
}

// The IDs of a track in stored order, 4 bytes each.
Bytes storedIds(int track) {
    Bytes ids;
    for (int r : kStoredOrder) {
        ids.insert(ids.end(),
                   {static_cast<std::uint8_t>(track / 2), static_cast<std::uint8_t>(track % 2),
                    static_cast<std::uint8_t>(r), 1});
    }
    return ids;
}

// length bytes of the sectors from (track, r) on, every one of them whole.
Bytes sectorsFrom(int track, int r, int length) {
    return expectedWindow(
               track, r, length, [](int, int) { return kSectorSize; }, sectorContent)
        .content;
}

class IndependentImage : public ::testing::TestWithParam<Source> {
protected:
    ImageSource source{GetParam()};
    DiskImage reader;
};

TEST_P(IndependentImage, ReaderFindsEveryFieldWhereTheLayoutPutsIt) {
    ASSERT_TRUE(source.open(reader, independentImage()));
    ASSERT_EQ(reader.diskCount(), 2);
    EXPECT_EQ(reader.diskOffset(1), kDisk0Size);

    ASSERT_TRUE(reader.selectDisk(1));
    EXPECT_STREQ(reader.diskName(), "BLANK");
    EXPECT_EQ(reader.mediaType(), kDisk1MediaType);
    EXPECT_EQ(reader.diskSize(), kHeaderSize);
    Bytes ids(64);
    EXPECT_EQ(reader.listSectorIds(0, ids.data(), 64), 0);

    ASSERT_TRUE(reader.selectDisk(0));
    EXPECT_STREQ(reader.diskName(), "INDEPENDENT");
    EXPECT_EQ(reader.mediaType(), kDisk0MediaType);
    EXPECT_EQ(reader.diskSize(), kDisk0Size);
    for (int track = 0; track < kTracks; ++track) {
        SCOPED_TRACE(track);
        Bytes listed(80, 0xEE);
        ASSERT_EQ(reader.listSectorIds(track, listed.data(), 80), 64);
        EXPECT_EQ(Bytes(listed.begin(), listed.begin() + 64), storedIds(track));
        for (int r = 1; r <= 16; ++r) {
            SCOPED_TRACE(r);
            Bytes sector(300, 0xEE);
            ASSERT_EQ(reader.readSector(track, track / 2, track % 2, r, 1, sector.data(), 300),
                      kSectorSize);
            sector.resize(kSectorSize);
            EXPECT_EQ(sector, sectorContent(track, r));
        }
    }
    Bytes run(4608);
    ASSERT_EQ(reader.readSectors(5, 2, 1, 9, 1, run.data(), 4608), 4608);
    EXPECT_EQ(run, sectorsFrom(5, 9, 4608));
    EXPECT_EQ(reader.listSectorIds(kTracks, ids.data(), 64), 0);
}

TEST_P(IndependentImage, AHeaderCutShortIsNoDisk) {
    Bytes image = independentImage();
    image.pop_back();
    ASSERT_TRUE(source.open(reader, image));
    EXPECT_EQ(reader.diskCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sources, IndependentImage,
                         ::testing::Values(Source::kFile, Source::kMemory), sourceName);

TEST(IndependentImageCommand, CopiesEveryWindowFromWhereTheLayoutPutsIt) {
    ScratchDir scratch;
    scratch.write("image.d88", independentImage());
    const CommandResult result = runIn(scratch.path(), VANTREX_EXE, {"image.d88"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    for (const Output& output : kOutputs) {
        SCOPED_TRACE(output.name);
        EXPECT_EQ(scratch.read(output.name), sectorsFrom(output.track, output.r, output.length));
    }
}

}  // namespace
