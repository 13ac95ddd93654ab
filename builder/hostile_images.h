// Damaged and crafted D88 images, made in memory: the hostile image test
// and vantrex-info's tests check what the programs make of each, the fuzz
// seed generator starts the fuzzers from them and the report bench times them.
#ifndef VANTREX_BUILDER_HOSTILE_IMAGES_H
#define VANTREX_BUILDER_HOSTILE_IMAGES_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "builder.h"
#include "d88_layout.h"

namespace vantrex::builder::hostile {

using builder::Bytes;
using builder::Disk;

// Tracks 0..18 hold every sector that the extraction plan reads.
constexpr int kPlanTracks = 19;

inline Disk planDisk() { return builder::standardDisk("HOSTILE", kPlanTracks); }

// Size 0: every disk found starts at offset 0, up to the limit of 64, and no
// track offset lies within the size.
inline Bytes diskSizeZero() { return planDisk().diskSize(0).bytes(); }

// Sizes of 2^31 or more end the indexing after the disk; a sound disk follows.
inline Bytes diskSizeNegative() {
    return builder::concat({planDisk().diskSize(0xFFFFFFF0u).bytes(), planDisk().bytes()});
}
inline Bytes diskSize2GiB() {
    return builder::concat({planDisk().diskSize(0x80000000u).bytes(), planDisk().bytes()});
}

// The largest positive size: the next disk would start past the end of the file.
inline Bytes diskSizeMaxPositive() { return planDisk().diskSize(0x7FFFFFFFu).bytes(); }

// A second disk whose size would put a third at 2 GiB.
inline Bytes nextDiskPast2GiB() {
    return builder::concat(
        {planDisk().bytes(), planDisk().diskSize(0x7FFFFFFFu).bytes(), planDisk().bytes()});
}

// The driver's two tracks have offsets of 2^31 and more.
inline Bytes negativeTrackOffsets() {
    return planDisk().trackOffset(2, 0xFFFFFFF0u).trackOffset(3, 0x80000000u).bytes();
}

// Track 2 starts inside the name, track 3 on the zeroed tail of the track
// table: both walks end at a record header whose sector count is 0.
inline Bytes trackOffsetsIntoHeader() {
    constexpr std::uint32_t kInsideName = 1;
    constexpr std::uint32_t kTableTail = d88::kDiskHeaderSize - d88::kRecordHeaderSize;
    return planDisk().trackOffset(2, kInsideName).trackOffset(3, kTableTail).bytes();
}

// Tracks 2 and 3 start past the end of the file, yet within the disk size.
inline Bytes trackOffsetsPastEnd() {
    const std::uint32_t end = static_cast<std::uint32_t>(planDisk().bytes().size());
    return planDisk()
        .diskSize(0x7FFFFFFFu)
        .trackOffset(2, end + 4096)
        .trackOffset(3, 0x7FFFFFFFu)
        .bytes();
}

// All 164 entries of the track table name track 2.
inline Bytes everyTrackIsTrack2() {
    Disk disk;
    disk.track(2, builder::standardTrack(2));
    for (int t = 0; t < d88::kMaxTracks; ++t) {
        disk.trackOffset(t, static_cast<std::uint32_t>(d88::kDiskHeaderSize));
    }
    return disk.bytes();
}

// Tracks 0..2 only, the file ending 100 bytes into the data of track 2's R16.
inline Bytes dataCutByEndOfFile() {
    Bytes image = builder::standardDisk("HOSTILE", 3).bytes();
    image.resize(image.size() - 156);
    return image;
}

// Tracks 0..2 only; track 2's R8 claims 65535 data bytes, so skipping it
// lands past the end of the file.
inline Bytes dataSizeSkipsPastEnd() {
    Disk disk;
    disk.track(0, builder::standardTrack(0)).track(1, builder::standardTrack(1));
    builder::Track track = builder::standardTrack(2);
    track[7].dataSize = 0xFFFF;
    disk.track(2, track);
    return disk.bytes();
}

// Every record has the given sector count, which no position in a track
// reaches, so no record ends a walk; track 3 lacks R10.
inline Bytes chainsWithoutEnd(int sectorCount) {
    Disk disk;
    disk.name("HOSTILE");
    for (int t = 0; t < kPlanTracks; ++t) {
        builder::Track track = builder::standardTrack(t);
        if (t == 3) {
            track.erase(track.begin() + 9);
        }
        for (builder::Record& record : track) {
            record.sectorCount = sectorCount;
        }
        disk.track(t, track);
    }
    return disk.bytes();
}

// A record header that no lookup asks for and that jumps `reach` bytes
// ahead: its data size carries the walk over whatever lies between.
inline builder::Record jumpRecord(int reach) {
    builder::Record jump;
    jump.c = 0xFE;
    jump.sectorCount = builder::kLongestChain;
    jump.dataSize = reach;
    return jump;
}

// The chain that the crafted images below share: `count` records of no
// data, each stating the longest sector count, with IDs that never repeat
// two in a row.
inline Bytes sharedChain(int count) {
    Disk carrier;
    carrier.track(0, builder::fillerRecords(count, 0));
    const Bytes carried = carrier.bytes();
    return Bytes(carried.begin() + d88::kDiskHeaderSize, carried.end());
}

// `disks` small disks, each a header and one jump record that every track
// index names, then one chain that the jumps lead into: disk d's jump lands
// on the chain's record d * stride. With 64 disks and a stride of 0 this is
// about a megabyte, and every walk of every track runs 65,535 records.
inline Bytes disksIntoOneChain(int disks, int stride) {
    constexpr int kChainRecords = builder::kLongestChain - 1;
    constexpr int kSmallDisk = d88::kDiskHeaderSize + d88::kRecordHeaderSize;
    const int chainStart = disks * kSmallDisk;
    std::vector<Bytes> parts;
    for (int d = 0; d < disks; ++d) {
        const int jumpEnd = d * kSmallDisk + kSmallDisk;
        const int target = chainStart + d * stride * d88::kRecordHeaderSize;
        Disk disk;
        disk.track(0, {jumpRecord(target - jumpEnd)});
        for (int t = 0; t < d88::kMaxTracks; ++t) {
            disk.trackOffset(t, static_cast<std::uint32_t>(d88::kDiskHeaderSize));
        }
        parts.push_back(disk.bytes());
    }
    parts.push_back(sharedChain(kChainRecords));
    return builder::concat(parts);
}

// A disk of 80 standard tracks whose table entries 80..83 point into a
// block of zero bytes at the end of the image, 352 records apart, as on an
// FM-7 development disk: every 16 zero bytes read as a record header.
constexpr int kZeroTracksFirst = 80;
constexpr int kZeroTracks = 4;
constexpr int kZeroRecordsApart = 352;
inline Bytes zeroFilledTracks() {
    Bytes image = builder::standardDisk("FM7", kZeroTracksFirst).bytes();
    const std::size_t zeros = image.size();
    image.resize(zeros + kZeroTracks * kZeroRecordsApart * d88::kRecordHeaderSize, 0);
    for (int i = 0; i < kZeroTracks; ++i) {
        builder::putU32(
            image, d88::kTrackTableOffset + d88::kTrackEntrySize * (kZeroTracksFirst + i),
            static_cast<std::uint32_t>(zeros + i * kZeroRecordsApart * d88::kRecordHeaderSize));
    }
    builder::putU32(image, d88::kDiskSizeOffset, static_cast<std::uint32_t>(image.size()));
    return image;
}

// A disk of `tracks` standard tracks whose table has 160 entries: the first
// track starts at 0x2A0, where entries 160..163 would be.
inline Bytes shortTrackTable(int tracks) {
    constexpr int kShortTableEnd = d88::kTrackTableOffset + 160 * d88::kTrackEntrySize;
    constexpr int kShift = d88::kDiskHeaderSize - kShortTableEnd;
    Bytes image = builder::standardDisk("SHORT", tracks).bytes();
    image.erase(image.begin() + kShortTableEnd, image.begin() + d88::kDiskHeaderSize);
    for (int t = 0; t < tracks; ++t) {
        const std::size_t entry = d88::kTrackTableOffset + d88::kTrackEntrySize * t;
        const std::int32_t offset = d88::readS32(image.data() + entry);
        builder::putU32(image, entry, static_cast<std::uint32_t>(offset - kShift));
    }
    builder::putU32(image, d88::kDiskSizeOffset, static_cast<std::uint32_t>(image.size()));
    return image;
}

// 64 KiB from a fixed seed; the engine's raw output is the same everywhere.
inline Bytes randomBytes() {
    std::mt19937 engine(0x5EED);
    Bytes image(65536);
    for (std::uint8_t& byte : image) {
        byte = static_cast<std::uint8_t>(engine() & 0xFFu);
    }
    return image;
}

}  // namespace vantrex::builder::hostile

#endif
