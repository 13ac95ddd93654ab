// The reader when memory runs out: every allocation it makes is failed in
// turn, and each call must fail with kOutOfMemory, throw nothing, keep the
// object usable once memory is back, and never pass a failure off as
// success. Reading an open image allocates nothing at all.
//
// This program replaces the global operator new, which the nothrow forms
// also go through, so that a test can make the next allocations fail.
#include <gtest/gtest.h>
#include <vantrex/disk_image.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "builder.h"
#include "scratch_dir.h"

namespace {

// Allocations still allowed before each one fails; negative: no limit.
long allocationsAllowed = -1;
// Allocations made while counting.
long allocationsMade = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (allocationsAllowed == 0) {
        throw std::bad_alloc();
    }
    if (allocationsAllowed > 0) {
        --allocationsAllowed;
    }
    ++allocationsMade;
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

namespace builder = vantrex::builder;

using builder::Bytes;
using vantrex::DiskImage;
using vantrex::Failure;
using vantrex::RunEnd;
using vantrex::SectorRecord;

namespace {

// Runs `call` with only `allowed` allocations granted (negative: any number)
// and returns how many it made.
long withAllocations(long allowed, const std::function<void()>& call) {
    allocationsMade = 0;
    allocationsAllowed = allowed;
    call();
    allocationsAllowed = -1;
    return allocationsMade;
}

struct Opening {
    const char* what;
    // Opens the image; false when it failed.
    std::function<bool(DiskImage&)> open;
};

class ReaderMemory : public ::testing::Test {
protected:
    const Bytes image = builder::standardDisk("MEMORY", 4).bytes();
    ScratchDir scratch;
    const std::string path = scratch.write("image.d88", image);
    const std::vector<Opening> openings = {
        {"open(path)", [this](DiskImage& reader) { return reader.open(path.c_str()); }},
        {"open(data, size)",
         [this](DiskImage& reader) { return reader.open(image.data(), image.size()); }},
        {"setSectorRange, then open(path)",
         [this](DiskImage& reader) {
             return reader.setSectorRange(1, 16) && reader.open(path.c_str());
         }},
    };
};

// Every allocation an open makes fails in turn: the open says so, throws
// nothing, and leaves an object that opens and reads once memory is back.
TEST_F(ReaderMemory, EachAllocationOfAnOpenFailsAsAResult) {
    for (const Opening& opening : openings) {
        SCOPED_TRACE(opening.what);
        long needed = 0;
        {
            DiskImage reader;
            needed = withAllocations(-1, [&] { EXPECT_TRUE(opening.open(reader)); });
        }
        ASSERT_GT(needed, 0);
        for (long allowed = 0; allowed < needed; ++allowed) {
            SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
            DiskImage reader;
            bool opened = true;
            withAllocations(allowed, [&] {
                try {
                    opened = opening.open(reader);
                } catch (...) {
                    ADD_FAILURE() << "an exception left the reader";
                }
            });
            EXPECT_FALSE(opened);
            EXPECT_TRUE(reader.failed());
            EXPECT_EQ(reader.failure().kind, Failure::Kind::kOutOfMemory);
            EXPECT_EQ(reader.diskCount(), 0);
            EXPECT_FALSE(reader.selectDisk(0));
            std::uint8_t sector[256];
            RunEnd end;
            EXPECT_EQ(reader.readSectors(2, 1, 0, 9, 1, sector, 256, end), 0);
            EXPECT_EQ(end.stop, RunEnd::Stop::kNotFound);

            // Memory is back: the same object opens and reads.
            ASSERT_TRUE(opening.open(reader));
            EXPECT_FALSE(reader.failed());
            ASSERT_TRUE(reader.selectDisk(0));
            EXPECT_EQ(reader.readSector(2, 1, 0, 9, 1, sector, 256), 256);
        }
    }
}

// A sector range that could not be kept is said to have failed, and the
// range stays as it was.
TEST_F(ReaderMemory, ARangeThatCannotBeKeptIsRefused) {
    DiskImage reader;
    bool set = true;
    withAllocations(0, [&] { set = reader.setSectorRange(9, 12); });
    EXPECT_FALSE(set);
    EXPECT_EQ(reader.failure().kind, Failure::Kind::kOutOfMemory);
    ASSERT_TRUE(reader.open(image.data(), image.size()));
    ASSERT_TRUE(reader.selectDisk(0));
    const vantrex::SectorPlace last{2, {1, 0, 16, 1}};
    EXPECT_EQ(reader.nextSector(last).id.r, 1) << "the range is still 1..16";
    reader.close();
    EXPECT_FALSE(reader.failed());
}

// Once open, nothing the reader does allocates: it cannot fail for memory
// midway, whatever is read.
TEST_F(ReaderMemory, ReadingAnOpenImageAllocatesNothing) {
    for (const Opening& opening : openings) {
        SCOPED_TRACE(opening.what);
        DiskImage reader;
        ASSERT_TRUE(opening.open(reader));
        std::vector<std::uint8_t> buffer(8192);
        std::vector<SectorRecord> records(20);
        std::uint8_t ids[64];
        int visited = 0;
        const std::function<bool(const SectorRecord&)> visit = [&](const SectorRecord&) {
            return ++visited < 100;
        };
        const long made = withAllocations(0, [&] {
            RunEnd end;
            EXPECT_TRUE(reader.selectDisk(0));
            EXPECT_EQ(reader.readSector(2, 1, 0, 9, 1, buffer.data(), 256), 256);
            EXPECT_EQ(reader.readSectors(2, 1, 0, 9, 1, buffer.data(), 4096, end), 4096);
            EXPECT_EQ(
                reader.readSectors(vantrex::SectorPlace{2, {1, 0, 1, 1}}, buffer.data(), 8192),
                4 * 4096 / 2);
            EXPECT_EQ(reader.listSectors(3, records.data(), 20), 16);
            EXPECT_EQ(reader.forEachRecord(3, visit), 16);
            EXPECT_EQ(reader.listSectorIds(3, ids, 64), 64);
            EXPECT_EQ(reader.readSector(200, 1, 0, 9, 1, buffer.data(), 256), 0);
            reader.nextSector(vantrex::SectorPlace{2, {1, 0, 16, 1}});
            reader.close();
        });
        EXPECT_EQ(made, 0);
    }
}

}  // namespace
