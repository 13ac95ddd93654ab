// NEC disk BASIC ("FAT8") disks: detection on every medium, listing and
// reading, over disks the builder formats as the BASIC does.
#include <gtest/gtest.h>
#include <vantrex/files.h>

#include "fat8_disk.h"
#include "real_images.h"

namespace vantrex::files {
namespace {

using builder::Bytes;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Fat8, ReadsAFileOnEveryMedium) {
    for (const char* format :
         {"n60-1d", "n88-1d", "n66-1dd", "n88-2d", "n88-2dd", "n88-2hd", "n88-2hd-98"}) {
        SCOPED_TRACE(format);
        builder::Fat8Disk fat8(format);
        Bytes content = text("10 PRINT \"HELLO\"\r\n");
        content.push_back(0x1A);
        fat8.addFile("HELLO BAS", 0x00, content);
        const Bytes image = fat8.bytes();
        DiskImage disk;
        ASSERT_TRUE(disk.open(image.data(), image.size()));
        ASSERT_TRUE(disk.selectDisk(0));
        Volume volume;
        ASSERT_TRUE(volume.open(disk));
        const std::string key = format;
        // Without a boot sector nothing tells an N60 1D disk from an N88 one.
        EXPECT_EQ(volume.detection().format, key == "n88-1d" ? "n60-1d" : key);
        ASSERT_EQ(volume.entryCount(), 1);
        EXPECT_EQ(volume.entry(0).name, "HELLO.BAS");
        EXPECT_EQ(volume.entry(0).kind, Entry::Kind::kAscii);
        std::vector<std::uint8_t> bytes;
        const FileRead& read = volume.read(0, bytes);
        EXPECT_TRUE(read.whole);
        EXPECT_EQ(bytes, Bytes(content.begin(), content.end() - 1));
    }
}

// The PC-6001's blank 1D disk says 2D in its header; its sectors say N60.
TEST(Fat8, TheBlankN60DiskHasNoFilesAndAllItsSpace) {
    const std::vector<std::uint8_t> image = test::realImage("n66_1d_blank_pc6001vx.d88");
    DiskImage disk;
    ASSERT_TRUE(disk.open(image.data(), image.size()));
    ASSERT_TRUE(disk.selectDisk(0));
    Volume volume;
    ASSERT_TRUE(volume.open(disk));
    EXPECT_EQ(volume.detection().format, "n60-1d");
    EXPECT_EQ(volume.entryCount(), 0);
    EXPECT_EQ(volume.space().clusters, 80);
    EXPECT_EQ(volume.space().freeClusters, 78);
    EXPECT_EQ(volume.space().freeBytes, 78 * 2048);
}

}  // namespace
}  // namespace vantrex::files
