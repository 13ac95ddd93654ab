// The inspection queries: a track's sector IDs, the disk's name and its
// media type, through the state changes of opening and selecting.
#include <gtest/gtest.h>
#include <vantrex/disk_image.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "builder.h"
#include "d88_layout.h"
#include "image_source.h"

namespace builder = vantrex::builder;

using vantrex::DiskImage;
namespace d88 = vantrex::d88;

using builder::Bytes;
using builder::Disk;
using builder::Record;
using builder::Track;

namespace {

// Returns the first length bytes. The caller keeps length within bytes.size().
Bytes firstBytes(const Bytes& bytes, std::size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// Each TEST_P runs once for each Source listed at the instantiation, and each run gets a fresh
// ImageSource built from that parameter.
class Inspection : public ::testing::TestWithParam<Source> {
protected:
    ImageSource source{GetParam()};
};

TEST_P(Inspection, ListsWholeEntriesInStoredOrder) {
    Track shuffled = builder::standardTrack(2);
    // Reversing and then swapping entries 0 and 7 leaves the stored order neither sorted nor
    // simply reversed, so a listing that sorted its records would not match.
    std::reverse(shuffled.begin(), shuffled.end());
    std::swap(shuffled[0], shuffled[7]);
    // R2's count 0 neither ends the walk nor hides the record; R3's count 3
    // at position 2 ends it before R4.
    Track countZero = builder::standardTrack(4);
    countZero.resize(4);
    for (Record& record : countZero) {
        record.sectorCount = 3;
    }
    countZero[1].sectorCount = 0;
    // The last track's records never end the walk: it stops at the end of the file.
    Track unending = builder::standardTrack(6);
    // Three records, all with count 0, on the last track.
    unending.resize(3);
    for (Record& record : unending) {
        record.sectorCount = 0;
    }
    // The disk is the second of the image, so every offset counts from a
    // base above 0: an entry of 2^31 or more, read as negative, would lead
    // back into the first disk. Its media type is not 0, so a value read
    // from just past the track table would not pass for an absent track.
    Disk disk;
    disk.mediaType(0x20).track(2, shuffled).track(4, countZero).track(6, unending);
    disk.trackOffset(7, 0xFFFFFFF0u);
    DiskImage reader;
    // The disk under test is stored second, behind a disk named FIRST, and is selected by index 1.
    ASSERT_TRUE(source.open(reader, builder::concat({Disk().name("FIRST").bytes(), disk.bytes()})));
    ASSERT_TRUE(reader.selectDisk(1));

    struct Case {
        const char* what;
        int track;
        int capacity;
        Bytes ids;
    };
    const Bytes all = builder::sectorIds(shuffled);
    // Capacity is in bytes, and only whole 4-byte entries are written. Capacity 40 gives 10
    // entries, capacity 6 gives 1 entry (4 bytes), and 3, 0 or a negative capacity give none.
    const Case cases[] = {
        {"capacity for all 16", 2, 64, all},
        {"capacity above what the track holds", 2, 1000, all},
        {"capacity 40 gives the first 10", 2, 40, firstBytes(all, 40)},
        {"capacity 6 gives one whole entry", 2, 6, firstBytes(all, 4)},
        {"capacity 3", 2, 3, {}},
        {"capacity 0", 2, 0, {}},
        {"negative capacity", 2, -4, {}},
        {"sector count 0 is listed and the walk goes on", 4, 64,
         firstBytes(builder::sectorIds(countZero), 12)},
        {"walk runs to the end of the file", 6, 64, builder::sectorIds(unending)},
        {"absent track", 3, 64, {}},
        {"track offset of 2^31 or more", 7, 64, {}},
        {"track index -1", -1, 64, {}},
        {"track index 164", 164, 64, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 0xEE sentinel fills more than the largest capacity, so the check after the call
        // shows that nothing is written past the returned count.
        Bytes dest(1100, 0xEE);
        const int written = reader.listSectorIds(c.track, dest.data(), c.capacity);
        ASSERT_EQ(written, static_cast<int>(c.ids.size()));
        EXPECT_EQ(firstBytes(dest, c.ids.size()), c.ids);
        EXPECT_TRUE(std::all_of(dest.begin() + written, dest.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));
    }

    // open(nullptr) succeeds and closes the image. Listing afterwards writes nothing.
    ASSERT_TRUE(reader.open(nullptr));
    Bytes dest(64, 0xEE);
    EXPECT_EQ(reader.listSectorIds(2, dest.data(), 64), 0) << "no image open";
}

TEST_P(Inspection, NameAndMediaTypeAreDecodedAsStored) {
    struct Case {
        const char* what;
        Bytes name;  // the 16 bytes of the name field
        std::uint8_t mediaType;
        std::string expectedName;
    };
    // Pads the text with NULs to the field length, and truncates longer text.
    auto field = [](const std::string& text) {
        Bytes bytes(text.begin(), text.end());
        bytes.resize(d88::kNameLength, 0);
        return bytes;
    };
    const Case cases[] = {
        {"exactly 16 characters", field("ABCDEFGHIJKLMNOP"), 0x00, "ABCDEFGHIJKLMNOP"},
        {"short name followed by NULs", field("ABC"), 0x10, "ABC"},
        {"bytes after the first NUL are ignored", field(std::string("ABC\0DEF", 7)), 0x20, "ABC"},
        {"empty name, media type 255", field(""), 0xFF, ""},
        {"8-bit characters", field("\xB1\xB2\xB3"), 0x30, "\xB1\xB2\xB3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = Disk().mediaType(c.mediaType).bytes();
        std::copy(c.name.begin(), c.name.end(), image.begin() + d88::kNameOffset);
        image[d88::kNameOffset + d88::kNameLength] = 'X';  // the byte after the field is not name
        DiskImage reader;
        ASSERT_TRUE(source.open(reader, image));
        ASSERT_TRUE(reader.selectDisk(0));
        // Building a std::string from the returned pointer stops at the first NUL, so bytes after
        // it in the field never show.
        EXPECT_EQ(std::string(reader.diskName()), c.expectedName);
        // Even a full 16-character name followed by 'X' must be NUL-terminated at index
        // kNameLength.
        EXPECT_EQ(reader.diskName()[d88::kNameLength], '\0');
        EXPECT_EQ(reader.mediaType(), c.mediaType);
    }
}

TEST_P(Inspection, NameAndMediaTypeFollowOpeningAndSelecting) {
    const Bytes image = Disk().name("ALPHA").mediaType(0x10).bytes();
    DiskImage reader;
    struct Step {
        const char* what;
        std::function<void()> action;
        const char* name;
        int mediaType;
    };
    // The table's expectations: mediaType is -1 whenever no disk is selected. The name is empty
    // after an open or a failed selection, stays as it was after closing, and a failed open keeps
    // both name and media type.
    const Step steps[] = {
        {"new object", [] {}, "", -1},
        {"opened, nothing selected", [&] { source.open(reader, image); }, "", -1},
        {"selected", [&] { reader.selectDisk(0); }, "ALPHA", 0x10},
        {"failed selection", [&] { reader.selectDisk(1); }, "", -1},
        {"selected again", [&] { reader.selectDisk(0); }, "ALPHA", 0x10},
        {"closed with a null path", [&] { reader.open(nullptr); }, "ALPHA", -1},
        {"selection fails with no image open", [&] { reader.selectDisk(0); }, "ALPHA", -1},
        {"opened again", [&] { source.open(reader, image); }, "", -1},
        {"selected once more", [&] { reader.selectDisk(0); }, "ALPHA", 0x10},
        {"failed open keeps both", [&] { source.openNothing(reader); }, "ALPHA", 0x10},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.action();
        EXPECT_STREQ(reader.diskName(), step.name);
        EXPECT_EQ(reader.mediaType(), step.mediaType);
    }
}

TEST_P(Inspection, WriteProtectIsReadAsStoredAndFollowsTheSelection) {
    struct Case {
        const char* what;
        std::uint8_t stored;
    };
    const Case cases[] = {
        {"off", 0x00},
        {"on", DiskImage::kWriteProtected},
        {"a value the layout does not name", 0x01},
        {"every bit set", 0xFF},
    };
    // writeProtect returns the stored byte unchanged, including values other than kWriteProtected.
    // It returns -1 on a new object, with no disk selected, after a failed selection, and after
    // closing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second disk is not protected, so a value read from the wrong
        // disk shows.
        Disk disk;
        disk.writeProtect(c.stored).mediaType(0x20).track(2, builder::standardTrack(2));
        const Bytes image = builder::concat({disk.bytes(), Disk().bytes()});
        DiskImage reader;
        EXPECT_EQ(reader.writeProtect(), -1) << "new object";
        ASSERT_TRUE(source.open(reader, image));
        EXPECT_EQ(reader.writeProtect(), -1) << "opened, nothing selected";
        ASSERT_TRUE(reader.selectDisk(0));
        EXPECT_EQ(reader.writeProtect(), c.stored);
        EXPECT_EQ(reader.mediaType(), 0x20);
        // A protected disk reads as any other.
        Bytes sector(256);
        EXPECT_EQ(reader.readSector(2, 1, 0, 1, 1, sector.data(), 256), 256);
        EXPECT_EQ(sector, builder::sectorData(2, 1));
        ASSERT_TRUE(reader.selectDisk(1));
        EXPECT_EQ(reader.writeProtect(), 0) << "the other disk";
        ASSERT_TRUE(reader.selectDisk(0));
        EXPECT_FALSE(reader.selectDisk(2));
        EXPECT_EQ(reader.writeProtect(), -1) << "failed selection";
        ASSERT_TRUE(reader.selectDisk(0));
        // A failed open leaves the open image and its selection in place, so the first disk's
        // value still reads back.
        EXPECT_FALSE(source.openNothing(reader));
        EXPECT_EQ(reader.writeProtect(), c.stored) << "failed open keeps it";
        EXPECT_TRUE(reader.open(nullptr));
        EXPECT_EQ(reader.writeProtect(), -1) << "closed";
    }
}

// sourceName names each instance, so file and memory runs report separately.
INSTANTIATE_TEST_SUITE_P(Sources, Inspection, ::testing::Values(Source::kFile, Source::kMemory),
                         sourceName);

}  // namespace
