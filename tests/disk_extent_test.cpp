// Where each disk of an image starts and the size its header states, as the
// reader reports them after indexing and selecting.
#include <gtest/gtest.h>
#include <vantrex/disk_image.h>

#include <cstdint>
#include <vector>

#include "builder.h"

namespace builder = vantrex::builder;

using builder::Bytes;
using builder::Disk;
using vantrex::DiskImage;

namespace {

// Three disks lie end to end, so each offset is the sum of the sizes before it: disk 1 starts at
// first.size() and disk 2 at first.size() + second.size(). diskSize echoes the header field even
// when, as for disk 2, it exceeds the bytes held.
TEST(DiskExtent, OffsetsAndSizesFollowTheHeaders) {
    const Bytes first = builder::standardDisk("ONE", 3).bytes();
    const Bytes second = builder::standardDisk("TWO", 1).bytes();
    // The third header claims more than the image holds; the size is shown as written.
    const Bytes third = Disk().diskSize(0xFFFFFFF0u).bytes();
    const Bytes image = builder::concat({first, second, third});
    DiskImage reader;
    ASSERT_TRUE(reader.open(image.data(), image.size()));
    ASSERT_EQ(reader.diskCount(), 3);

    struct Case {
        int disk;
        std::int64_t offset;
        std::uint32_t size;
    };
    const Case cases[] = {
        {0, 0, static_cast<std::uint32_t>(first.size())},
        {1, static_cast<std::int64_t>(first.size()), static_cast<std::uint32_t>(second.size())},
        {2, static_cast<std::int64_t>(first.size() + second.size()), 0xFFFFFFF0u},
    };
    // Each disk is selected in turn because diskSize reports only the selected disk, while
    // diskOffset takes an index and needs no selection.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk);
        EXPECT_EQ(reader.diskOffset(c.disk), c.offset);
        ASSERT_TRUE(reader.selectDisk(c.disk));
        EXPECT_EQ(reader.diskSize(), c.size);
    }
    // Only indexed disks have offsets: -1, the count 3 and kMaxDisks all give -1.
    EXPECT_EQ(reader.diskOffset(-1), -1);
    EXPECT_EQ(reader.diskOffset(3), -1);
    EXPECT_EQ(reader.diskOffset(DiskImage::kMaxDisks), -1);
}

// diskSize is 0 before any open, after an open with no selection, and again once a selection
// fails, though disk 0 was selected before. Opening a null path drops the index.
TEST(DiskExtent, NothingBeforeASelectionOrAfterAFailedOne) {
    const Bytes image = builder::standardDisk("ONE", 1).bytes();
    DiskImage reader;
    EXPECT_EQ(reader.diskSize(), 0u);
    EXPECT_EQ(reader.diskOffset(0), -1);
    ASSERT_TRUE(reader.open(image.data(), image.size()));
    EXPECT_EQ(reader.diskSize(), 0u);
    ASSERT_TRUE(reader.selectDisk(0));
    EXPECT_EQ(reader.diskSize(), image.size());
    EXPECT_FALSE(reader.selectDisk(1));
    EXPECT_EQ(reader.diskSize(), 0u);
    ASSERT_TRUE(reader.open(nullptr));
    EXPECT_EQ(reader.diskOffset(0), -1);
}

}  // namespace
