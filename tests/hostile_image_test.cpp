// Damaged and crafted images: the command still writes exactly its sixteen
// full-size outputs and nothing else, quietly, and the reader delivers what
// its rules allow. Run in the sanitizer build as well, where any stray read or
// write ends the process.
#include <gtest/gtest.h>
#include <vantrex/disk_image.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "extraction.h"
#include "extraction_plan.h"
#include "hostile_images.h"
#include "run_command.h"
#include "scratch_dir.h"

using vantrex::DiskImage;
namespace d88 = vantrex::d88;

using d88build::Bytes;

namespace {

// Results that the rules do not fix, such as those of random bytes.
constexpr int kUnchecked = -1;
constexpr int kProbeCapacity = 256;
constexpr int kListCapacity = 4096;
constexpr int kSectorLength = 128 << plan::kSizeCode;

struct Probe {
    int track, c, h, r;
    int result;  // of readSector with N 1 and capacity kProbeCapacity
};

struct HostileCase {
    const char* name;
    Bytes (*make)();
    int diskCount;
    int driverDelivered;  // bytes the reader delivers for DRIVER.BIN's window
    int dataDelivered;    // the same for each of MDAT1..MDAT15
    Probe probe;
    int listTrack;
    int listed;  // bytes listSectorIds writes for listTrack
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

Bytes chainsWithCount1000() { return hostile::chainsWithoutEnd(1000); }
Bytes chainsWithCount0() { return hostile::chainsWithoutEnd(0); }

constexpr int kAll = plan::kDriverLength;
constexpr int kData = plan::kDataLength;
constexpr Probe kDriverStartMissing = {2, 1, 0, 9, 0};
constexpr Probe kTrack3Missing = {3, 1, 1, 1, 0};
constexpr Probe kLastPlanTrackFound = {18, 9, 0, 16, 256};

const HostileCase kCases[] = {
    {"DiskSize0Gives64DisksAtOneOffset", hostile::diskSizeZero, 64, 0, 0, kDriverStartMissing,
     kUnchecked, kUnchecked},
    {"DiskSizeFFFFFFF0EndsIndexing", hostile::diskSizeNegative, 1, 0, 0, kDriverStartMissing,
     kUnchecked, kUnchecked},
    {"DiskSize80000000EndsIndexing", hostile::diskSize2GiB, 1, 0, 0, kDriverStartMissing,
     kUnchecked, kUnchecked},
    {"DiskSize7FFFFFFFReadsNormally", hostile::diskSizeMaxPositive, 1, kAll, kData,
     kLastPlanTrackFound, kUnchecked, kUnchecked},
    {"SecondDiskReachingPast2GiB", hostile::nextDiskPast2GiB, 2, kAll, kData, kLastPlanTrackFound,
     kUnchecked, kUnchecked},
    {"NegativeTrackOffsets", hostile::negativeTrackOffsets, 1, 0, kData, kTrack3Missing, kUnchecked,
     kUnchecked},
    {"TrackOffsetsIntoTheHeader", hostile::trackOffsetsIntoHeader, 1, 0, kData, kTrack3Missing,
     kUnchecked, kUnchecked},
    {"TrackOffsetsPastTheEndOfTheFile", hostile::trackOffsetsPastEnd, 1, 0, kData, kTrack3Missing,
     2, 0},
    // Track 3's entry leads to C1 H0 records too, so the driver stops there.
    {"EveryTrackIndexPointsAtOneTrack",
     hostile::everyTrackIsTrack2,
     1,
     8 * 256,
     0,
     {163, 1, 0, 16, 256},
     163,
     16 * 4},
    {"DataSizeRunsPastTheEndOfTheFile",
     hostile::dataCutByEndOfFile,
     1,
     7 * 256,
     0,
     {2, 1, 0, 16, 100},
     kUnchecked,
     kUnchecked},
    {"SkippedDataRunsPastTheEndOfTheFile",
     hostile::dataSizeSkipsPastEnd,
     1,
     0,
     0,
     {2, 1, 0, 8, 256},
     2,
     8 * 4},
    // The walks run on into the following tracks: listing track 17 also
    // lists track 18, and the search for track 3's R10 ends at the file's end.
    {"ChainsWithoutEndCount1000",
     chainsWithCount1000,
     1,
     kAll - 256,
     kData,
     {3, 1, 1, 10, 0},
     17,
     2 * 16 * 4},
    {"ChainsWithoutEndCount0", chainsWithCount0, 1, 0, 0, kDriverStartMissing, 17, 2 * 16 * 4},
    {"RandomBytes",
     hostile::randomBytes,
     kUnchecked,
     kUnchecked,
     kUnchecked,
     {0, 0, 0, 0, kUnchecked},
     0,
     kUnchecked},
};

std::vector<std::string> expectedFolder() {
    std::vector<std::string> names = {"image.d88"};
    for (int output = 0; output < plan::kOutputCount; ++output) {
        names.push_back(planWindow(output).name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class HostileImageTest : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override { imagePath = scratch.write("image.d88", GetParam().make()); }

    ScratchDir scratch;
    std::string imagePath;
};

TEST_P(HostileImageTest, ReaderDeliversWhatTheRulesAllow) {
    const HostileCase& c = GetParam();
    DiskImage image;
    ASSERT_TRUE(image.open(imagePath.c_str()));
    if (c.diskCount != kUnchecked) {
        EXPECT_EQ(image.diskCount(), c.diskCount);
    }
    prepareForExtraction(image);
    Bytes buffer(plan::kWorkBufferSize);
    for (int output = 0; output < plan::kOutputCount; ++output) {
        const Window window = planWindow(output);
        SCOPED_TRACE(window.name);
        const int delivered = readWindow(image, window, buffer.data());
        EXPECT_GE(delivered, 0);
        EXPECT_LE(delivered, window.length);
        const int expected = output == 0 ? c.driverDelivered : c.dataDelivered;
        if (expected != kUnchecked) {
            EXPECT_EQ(delivered, expected);
        }
    }
    Bytes sector(kProbeCapacity);
    const int found = image.readSector(c.probe.track, c.probe.c, c.probe.h, c.probe.r,
                                       plan::kSizeCode, sector.data(), kProbeCapacity);
    if (c.probe.result != kUnchecked) {
        EXPECT_EQ(found, c.probe.result);
    }
    Bytes ids(kListCapacity);
    const int listed = image.listSectorIds(c.listTrack, ids.data(), kListCapacity);
    EXPECT_EQ(listed % d88::kSectorIdSize, 0);
    if (c.listed != kUnchecked) {
        EXPECT_EQ(listed, c.listed);
    }
}

TEST_P(HostileImageTest, CommandWritesTheSixteenFullOutputsAndNothingElse) {
    const CommandResult result = runIn(scratch.path(), VANTREX_EXE, {"image.d88"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), plan::kOutputCount);
    EXPECT_EQ(filesIn(scratch.path()), expectedFolder());

    // The files hold what the same extraction delivers in-process.
    DiskImage image;
    ASSERT_TRUE(image.open(imagePath.c_str()));
    prepareForExtraction(image);
    Bytes buffer(plan::kWorkBufferSize);
    for (int output = 0; output < plan::kOutputCount; ++output) {
        const Window window = planWindow(output);
        SCOPED_TRACE(window.name);
        const int delivered = readWindow(image, window, buffer.data());
        const Bytes written = scratch.read(window.name);
        ASSERT_EQ(written.size(), static_cast<std::size_t>(window.length));
        EXPECT_TRUE(std::equal(written.begin(), written.end(), buffer.begin()));
        // Past the sector at which the run stopped nothing was read, not even
        // bytes of an earlier window.
        const std::size_t stopped =
            std::min(written.size(), static_cast<std::size_t>(delivered + kSectorLength));
        EXPECT_TRUE(std::all_of(written.begin() + static_cast<std::ptrdiff_t>(stopped),
                                written.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Images, HostileImageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
