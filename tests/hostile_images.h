// Damaged and crafted D88 images, made in memory: the table of the hostile
// image test checks what the reader and the command make of each, and the
// fuzz seed generator starts the fuzzers from them.
#ifndef VANTREX_TESTS_HOSTILE_IMAGES_H
#define VANTREX_TESTS_HOSTILE_IMAGES_H

#include <cstddef>
#include <cstdint>
#include <random>

#include "d88_builder.h"
#include "d88_layout.h"

namespace hostile {

using d88build::Bytes;
using d88build::Disk;

// Tracks 0..18 hold every sector that the extraction plan reads.
constexpr int kPlanTracks = 19;

inline Disk planDisk() { return d88build::standardDisk("HOSTILE", kPlanTracks); }

// Size 0: every disk found starts at offset 0, up to the limit of 64, and no
// track offset lies within the size.
inline Bytes diskSizeZero() { return planDisk().diskSize(0).bytes(); }

// Sizes of 2^31 or more end the indexing after the disk; a sound disk follows.
inline Bytes diskSizeNegative() {
    return d88build::concat({planDisk().diskSize(0xFFFFFFF0u).bytes(), planDisk().bytes()});
}
inline Bytes diskSize2GiB() {
    return d88build::concat({planDisk().diskSize(0x80000000u).bytes(), planDisk().bytes()});
}

// The largest positive size: the next disk would start past the end of the file.
inline Bytes diskSizeMaxPositive() { return planDisk().diskSize(0x7FFFFFFFu).bytes(); }

// A second disk whose size would put a third at 2 GiB.
inline Bytes nextDiskPast2GiB() {
    return d88build::concat(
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
    constexpr std::uint32_t kTableTail =
        vantrex::d88::kDiskHeaderSize - vantrex::d88::kRecordHeaderSize;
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
    disk.track(2, d88build::standardTrack(2));
    for (int t = 0; t < vantrex::d88::kMaxTracks; ++t) {
        disk.trackOffset(t, static_cast<std::uint32_t>(vantrex::d88::kDiskHeaderSize));
    }
    return disk.bytes();
}

// Tracks 0..2 only, the file ending 100 bytes into the data of track 2's R16.
inline Bytes dataCutByEndOfFile() {
    Bytes image = d88build::standardDisk("HOSTILE", 3).bytes();
    image.resize(image.size() - 156);
    return image;
}

// Tracks 0..2 only; track 2's R8 claims 65535 data bytes, so skipping it
// lands past the end of the file.
inline Bytes dataSizeSkipsPastEnd() {
    Disk disk;
    disk.track(0, d88build::standardTrack(0)).track(1, d88build::standardTrack(1));
    d88build::Track track = d88build::standardTrack(2);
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
        d88build::Track track = d88build::standardTrack(t);
        if (t == 3) {
            track.erase(track.begin() + 9);
        }
        for (d88build::Record& record : track) {
            record.sectorCount = sectorCount;
        }
        disk.track(t, track);
    }
    return disk.bytes();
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

}  // namespace hostile

#endif
