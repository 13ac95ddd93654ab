// The file-system layer when memory runs out: every allocation of opening a
// volume and of reading a file is failed in turn, and each call must fail
// with kOutOfMemory, throw nothing and leave the volume usable once memory
// is back; vantrex-info, which reads the volume for its reports, stops. No single allocation is
// larger than a file may be, whatever the sectors' size codes claim.
//
// This program replaces the global operator new, which the nothrow forms
// also go through, so that a test can make the next allocations fail.
#include <gtest/gtest.h>
#include <vantrex/files.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "disk_listing.h"
#include "fat8_disk.h"

namespace {

// Allocations still allowed before each one fails; negative: no limit.
long allocationsAllowed = -1;
// Allocations made while counting, and the largest of them.
long allocationsMade = 0;
std::size_t largestAllocation = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (allocationsAllowed == 0) {
        throw std::bad_alloc();
    }
    if (allocationsAllowed > 0) {
        --allocationsAllowed;
    }
    ++allocationsMade;
    largestAllocation = std::max(largestAllocation, size);
    if (void* memory = std::malloc(size > 0 ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}

// GCC takes the frees below, inlined where the test framework deletes what it
// made with new, for a mismatch: the replacement new above is malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace vantrex::files {
namespace {

using builder::Bytes;

// Runs `call` with only `allowed` allocations granted (negative: any number)
// and returns how many it made.
long withAllocations(long allowed, const std::function<void()>& call) {
    allocationsMade = 0;
    allocationsAllowed = allowed;
    call();
    allocationsAllowed = -1;
    return allocationsMade;
}

Bytes sampleDisk() {
    builder::Fat8Disk fat8("n88-2d");
    Bytes text(3000, 'T');
    text.push_back(0x1A);
    fat8.addFile("TEXT  ASC", 0x00, text);
    fat8.addFile("PROG  BAS", 0x80, Bytes(5000, 0x42));
    fat8.kill(fat8.addFile("GONE  BAS", 0x80, Bytes(100, 0x43)));
    fat8.tableCopy(2)[100] = 0xC1;  // a finding of the volume too
    return fat8.bytes();
}

std::vector<std::string> namesOf(const Volume& volume) {
    std::vector<std::string> names;
    for (int i = 0; i < volume.entryCount(); ++i) {
        names.push_back(volume.entry(i).name);
    }
    return names;
}

Options withDeleted() {
    Options options;
    options.deleted = true;
    return options;
}

TEST(FilesMemory, OpeningFailsWithOutOfMemoryAndRecovers) {
    const Bytes image = sampleDisk();
    std::vector<std::string> expected;
    long needed = 0;
    {
        DiskImage disk;
        ASSERT_TRUE(disk.open(image.data(), image.size()) && disk.selectDisk(0));
        Volume volume;
        needed = withAllocations(-1, [&] { ASSERT_TRUE(volume.open(disk, withDeleted())); });
        expected = namesOf(volume);
        ASSERT_EQ(expected.size(), 3u);
    }
    ASSERT_GT(needed, 0);
    Volume volume;
    for (long allowed = 0; allowed < needed; ++allowed) {
        SCOPED_TRACE(allowed);
        // The reader keeps a failure of its own until it opens again.
        DiskImage disk;
        ASSERT_TRUE(disk.open(image.data(), image.size()) && disk.selectDisk(0));
        bool opened = true;
        withAllocations(allowed, [&] { opened = volume.open(disk, withDeleted()); });
        EXPECT_FALSE(opened);
        EXPECT_EQ(volume.failure().kind, Failure::Kind::kOutOfMemory);
        EXPECT_EQ(volume.entryCount(), 0);
        std::vector<std::uint8_t> bytes;
        EXPECT_FALSE(volume.read(0, bytes).whole);
        EXPECT_TRUE(bytes.empty());
    }
    DiskImage disk;
    ASSERT_TRUE(disk.open(image.data(), image.size()) && disk.selectDisk(0));
    ASSERT_TRUE(volume.open(disk, withDeleted()));
    EXPECT_EQ(volume.failure().kind, Failure::Kind::kNone);
    EXPECT_EQ(namesOf(volume), expected);
}

TEST(FilesMemory, ReadingFailsWithOutOfMemoryAndRecovers) {
    const Bytes image = sampleDisk();
    DiskImage disk;
    ASSERT_TRUE(disk.open(image.data(), image.size()) && disk.selectDisk(0));
    Volume volume;
    ASSERT_TRUE(volume.open(disk, withDeleted()));
    for (int index = 0; index < volume.entryCount(); ++index) {
        SCOPED_TRACE(volume.entry(index).name);
        std::vector<std::uint8_t> expected;
        std::vector<std::uint8_t> bytes;
        // The sectors files share are noted at a first read and kept at a
        // second; the count is that of a read after both.
        volume.read(index, expected);
        volume.read(index, expected);
        const long needed = withAllocations(-1, [&] { volume.read(index, expected); });
        const FileRead reference = volume.read(index, expected);
        for (long allowed = 0; allowed < needed; ++allowed) {
            SCOPED_TRACE(allowed);
            bytes.assign(1, 9);
            // The result is the volume's own: copying it here would
            // allocate under the limit.
            const FileRead* read = nullptr;
            withAllocations(allowed, [&] { read = &volume.read(index, bytes); });
            ASSERT_NE(read, nullptr);
            EXPECT_TRUE(bytes.empty());
            EXPECT_EQ(read->size, 0);
            EXPECT_FALSE(read->whole);
            EXPECT_EQ(volume.failure().kind, Failure::Kind::kOutOfMemory);
        }
        const FileRead& again = volume.read(index, bytes);
        EXPECT_EQ(bytes, expected);
        EXPECT_EQ(again.whole, reference.whole);
        EXPECT_EQ(again.findings.size(), reference.findings.size());
    }
}

// Sectors whose size codes claim a gigabyte, where detection, sizing and
// reading look: the boot sector, the last sector of a text file, a sector
// inside a program.
TEST(FilesMemory, NoAllocationIsLargerThanAFile) {
    constexpr int kGigabyteSizeCode = 23;
    builder::Fat8Disk fat8("n88-2d");
    fat8.table()[0] = 0xFE;
    Bytes text(300, 'T');
    text.push_back(0x1A);
    fat8.addFile("TEXT  ASC", 0x00, text);              // cluster 1: C0H0 R9, R10
    fat8.addFile("PROG  BAS", 0x80, Bytes(600, 0x42));  // cluster 2: C0H1 R1..R3
    fat8.disk().record(0, 0, 1).n = kGigabyteSizeCode;
    fat8.disk().record(0, 0, 10).n = kGigabyteSizeCode;
    fat8.disk().record(0, 1, 2).n = kGigabyteSizeCode;
    const Bytes image = fat8.bytes();
    DiskImage disk;
    ASSERT_TRUE(disk.open(image.data(), image.size()) && disk.selectDisk(0));
    Volume volume;
    largestAllocation = 0;
    ASSERT_TRUE(volume.open(disk));
    ASSERT_EQ(volume.entryCount(), 2);
    std::vector<std::uint8_t> bytes;
    for (int index = 0; index < volume.entryCount(); ++index) {
        EXPECT_EQ(volume.entry(index).size, Volume::kMaxFileBytes);
        volume.read(index, bytes);
        EXPECT_EQ(bytes.size(), static_cast<std::size_t>(Volume::kMaxFileBytes));
    }
    EXPECT_LE(largestAllocation, static_cast<std::size_t>(Volume::kMaxFileBytes));
}

// vantrex-info's reading of a disk's file system: memory that runs out at any
// allocation stops it, and is never told as a disk of no file system.
TEST(FilesMemory, TheReportNeverTakesMemoryForNoFileSystem) {
    builder::Fat8Disk fat8("n88-2d");
    fat8.addFile("PROG  BAS", 0x80, Bytes(600, 0x42));
    const Bytes image = fat8.bytes();
    DiskImage disk;
    ASSERT_TRUE(disk.open(image.data(), image.size()));
    bool done = false;
    for (long allowed = 0; !done && allowed < 100000; ++allowed) {
        allocationsAllowed = allowed;
        try {
            const info::DiskListing files(disk, 0);
            allocationsAllowed = -1;
            EXPECT_TRUE(files.listing().opened()) << allowed;
            done = true;
        } catch (const std::bad_alloc&) {
            allocationsAllowed = -1;
        }
    }
    EXPECT_TRUE(done);
}

}  // namespace
}  // namespace vantrex::files
