// The image builder the other tests stand on: it refuses a track index that
// the track table has no entry for, rather than writing past the header.
#include "builder.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "d88_layout.h"

namespace d88 = vantrex::d88;
namespace builder = vantrex::builder;

namespace {

TEST(Builder, RefusesATrackIndexOutsideTheTable) {
    for (const int index : {-1, d88::kMaxTracks, d88::kMaxTracks + 100, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(index);
        builder::Disk disk;
        EXPECT_THROW(disk.track(index, builder::standardTrack(0)), std::out_of_range);
        EXPECT_THROW(disk.trackOffset(index, 0x1234), std::out_of_range);
        EXPECT_EQ(disk.bytes().size(), static_cast<std::size_t>(d88::kDiskHeaderSize));
    }
}

TEST(Builder, PlacesTheFirstAndLastTrackIndex) {
    const builder::Bytes image = builder::Disk()
                                     .track(0, builder::standardTrack(0))
                                     .trackOffset(d88::kMaxTracks - 1, 0x1234)
                                     .bytes();
    EXPECT_EQ(d88::readS32(image.data() + d88::kTrackTableOffset), d88::kDiskHeaderSize);
    EXPECT_EQ(d88::readS32(image.data() + d88::kTrackTableOffset +
                           d88::kTrackEntrySize * (d88::kMaxTracks - 1)),
              0x1234);
}

}  // namespace
