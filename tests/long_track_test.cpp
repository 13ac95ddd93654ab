// The reader on tracks far longer than any ordinary one, whose records fall
// across the reader's own reads of the file in every way: it must find, copy
// and list exactly what a short track would give. Also: each call sees the
// file as it is at that moment.
#include <gtest/gtest.h>
#include <vantrex/disk_image.h>

#include <cstdint>
#include <string>

#include "d88_builder.h"
#include "d88_layout.h"
#include "scratch_dir.h"

using vantrex::DiskImage;
namespace d88 = vantrex::d88;

using d88build::Bytes;
using d88build::Disk;
using d88build::Record;
using d88build::Track;

namespace {

constexpr int kTrack = 8;  // C 4, H 0
constexpr int kSectorSize = 256;
constexpr int kLongCount = 0xFFFF;  // ends no walk before the last record

// fillersBetween records with fillerData bytes each, then one wanted sector,
// sixteen times: R1..R16 of track index 8, spread over about half a megabyte.
Track longTrack(int fillerData, int fillersBetween) {
    Record filler;
    filler.c = 0xFF;
    filler.sectorCount = kLongCount;
    filler.data = Bytes(static_cast<std::size_t>(fillerData), 0xA5);
    Track track;
    for (Record wanted : d88build::standardTrack(kTrack)) {
        for (int i = 0; i < fillersBetween; ++i) {
            filler.r = static_cast<std::uint8_t>(i);
            track.push_back(filler);
        }
        wanted.sectorCount = kLongCount;
        track.push_back(wanted);
    }
    return track;
}

TEST(LongTracks, ReadAndListTheSameWhereverRecordsFall) {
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
        Disk disk = d88build::standardDisk("LONG", kTrack);
        disk.track(kTrack, track);
        const Bytes image = disk.bytes();

        ScratchDir scratch;
        DiskImage reader;
        ASSERT_TRUE(reader.open(scratch.write("long.d88", image).c_str()));
        ASSERT_TRUE(reader.selectDisk(0));
        Bytes run(4096, 0xEE);
        EXPECT_EQ(reader.readSectors(kTrack, 4, 0, 1, 1, run.data(), 4096), 4096);
        EXPECT_EQ(run, d88build::sectorRun(kTrack, 1, 16));

        const Bytes ids = d88build::sectorIds(track);
        Bytes listed(ids.size() + d88::kSectorIdSize, 0xEE);
        EXPECT_EQ(reader.listSectorIds(kTrack, listed.data(), static_cast<int>(listed.size())),
                  static_cast<int>(ids.size()));
        listed.resize(ids.size());
        EXPECT_EQ(listed, ids);

        // Cut inside the last sector's data: only what arrived is delivered.
        const std::size_t cut = image.size() - kSectorSize + 100;
        ASSERT_TRUE(reader.open(
            scratch.write("cut.d88", Bytes(image.begin(), image.begin() + cut)).c_str()));
        ASSERT_TRUE(reader.selectDisk(0));
        Bytes last(kSectorSize, 0xEE);
        EXPECT_EQ(reader.readSector(kTrack, 4, 0, 16, 1, last.data(), kSectorSize), 100);
        const Bytes expected = d88build::sectorData(kTrack, 16);
        EXPECT_EQ(Bytes(last.begin(), last.begin() + 100),
                  Bytes(expected.begin(), expected.begin() + 100));
    }
}

TEST(LongTracks, EachCallSeesTheFileAsItIsThen) {
    ScratchDir scratch;
    const std::string path = scratch.write("image.d88", d88build::standardDisk("OLD", 10).bytes());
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
        Track track = d88build::standardTrack(t);
        if (t == kTrack) {
            track[0].data = Bytes(kSectorSize, 0x5A);
        }
        changed.track(t, track);
    }
    d88build::writeFile(path, changed.bytes());
    EXPECT_EQ(reader.readSector(kTrack, 4, 0, 1, 1, sector.data(), kSectorSize), kSectorSize);
    EXPECT_EQ(sector, Bytes(kSectorSize, 0x5A));
}

}  // namespace
