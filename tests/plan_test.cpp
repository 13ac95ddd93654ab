// The command's windows read all at once, as one run over the stretch of
// sectors they cover: each must hold exactly what it holds when read alone,
// wherever that run stops and whichever way the image is held.
#include "plan.h"

#include <gtest/gtest.h>
#include <vantrex/disk_image.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builder.h"
#include "image_source.h"
#include "plan_table.h"

namespace builder = vantrex::builder;
namespace plan = vantrex::plan;

using builder::Bytes;
using builder::Disk;
using vantrex::DiskImage;

namespace {

constexpr int kTracks = 20;

// A standard disk with sector r of `track` given `dataSize` bytes; a size
// of -1 leaves the sector out.
Bytes withSector(int track, int r, int dataSize) {
    Disk disk = builder::standardDisk("SEAMS", kTracks);
    builder::Track records = builder::standardTrack(track);
    for (auto record = records.begin(); record != records.end(); ++record) {
        if (record->r == r) {
            if (dataSize < 0) {
                records.erase(record);
            } else {
                record->data.resize(static_cast<std::size_t>(dataSize));
            }
            break;
        }
    }
    disk.track(track, records);
    return disk.bytes();
}

Bytes withoutTracks(std::vector<int> tracks) {
    Disk disk = builder::standardDisk("GAPS", kTracks);
    for (const int track : tracks) {
        disk.trackOffset(track, 0);
    }
    return disk.bytes();
}

Bytes cutAt(double fraction) {
    Bytes image = builder::standardDisk("CUT", kTracks).bytes();
    image.resize(static_cast<std::size_t>(static_cast<double>(image.size()) * fraction));
    return image;
}

class PlanWindows : public ::testing::TestWithParam<Source> {};

TEST_P(PlanWindows, ReadTogetherEachHoldsWhatItHoldsAlone) {
    struct Case {
        const char* what;
        Bytes image;
    };
    // The run from the driver's start to MDAT15's end crosses sectors no
    // window holds (track 3 from R11 to track 6's R8); windows overlap
    // (MDAT3 and MDAT4 share track 8's R9..R16) and start inside one
    // another (MDAT7 at R9 of MDAT6's track).
    const Case cases[] = {
        {"every sector there", builder::standardDisk("FULL", kTracks).bytes()},
        {"no tracks between the driver and MDAT1", withoutTracks({4, 5})},
        {"a short sector after the driver's end", withSector(3, 11, 100)},
        {"a sector missing where MDAT3 and MDAT4 overlap", withSector(8, 12, -1)},
        {"a short sector where MDAT7 starts inside MDAT6", withSector(10, 9, 40)},
        {"a sector missing just before MDAT1 starts", withSector(6, 8, -1)},
        {"MDAT7's last sector missing, just before MDAT8 starts", withSector(11, 8, -1)},
        {"the image cut inside the windows", cutAt(0.1)},
        {"no disk", Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageSource source(GetParam());
        DiskImage image;
        ASSERT_TRUE(source.open(image, c.image));
        Bytes together(plan::kWorkBufferSize, 0xEE);
        plan::readWindows(image, together.data());
        for (int output = 0; output < plan::kOutputCount; ++output) {
            const plan::Window window = plan::planWindow(output);
            SCOPED_TRACE(window.name);
            Bytes alone(static_cast<std::size_t>(window.length), 0xEE);
            plan::readWindow(image, window, alone.data());
            const auto start = together.begin() + plan::windowOffset(output);
            EXPECT_EQ(Bytes(start, start + window.length), alone);
        }
        EXPECT_FALSE(image.failed());
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, PlanWindows, ::testing::Values(Source::kFile, Source::kMemory),
                         sourceName);

}  // namespace
