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

#include "builder.h"
#include "expected_outputs.h"
#include "hostile_images.h"
#include "plan.h"
#include "plan_table.h"
#include "run_command.h"
#include "scratch_dir.h"

namespace builder = vantrex::builder;

using vantrex::DiskImage;
namespace plan = vantrex::plan;
using plan::planWindow;
using plan::readWindow;
using plan::Window;
namespace d88 = vantrex::d88;

using builder::Bytes;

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

// How many data bytes of sector R of track index `track` an image holds
// where a run looks for it: 256, fewer when the image is cut short inside it,
// 0 when it cannot be found there. The images hold the builder's sectorData.
using SectorBytes = int (*)(int track, int r);

struct HostileCase {
    const char* name;
    Bytes (*make)();
    int diskCount;
    SectorBytes available;
    Probe probe;
    int listTrack;
    int listed;  // bytes listSectorIds writes for listTrack
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

Bytes chainsWithCount1000() { return vantrex::builder::hostile::chainsWithoutEnd(1000); }
Bytes chainsWithCount0() { return vantrex::builder::hostile::chainsWithoutEnd(0); }

int none(int, int) { return 0; }
int every(int, int) { return kSectorLength; }
int noDriverTracks(int track, int) { return track == 2 || track == 3 ? 0 : kSectorLength; }
int onlyTrack2(int track, int) { return track == 2 ? kSectorLength : 0; }
int track2EndsInR16(int track, int r) { return track != 2 ? 0 : r == 16 ? 100 : kSectorLength; }
int track3LacksR10(int track, int r) { return track == 3 && r == 10 ? 0 : kSectorLength; }

constexpr Probe kDriverStartMissing = {2, 1, 0, 9, 0};
constexpr Probe kTrack3Missing = {3, 1, 1, 1, 0};
constexpr Probe kLastPlanTrackFound = {18, 9, 0, 16, 256};

const HostileCase kCases[] = {
    {"DiskSize0Gives64DisksAtOneOffset", vantrex::builder::hostile::diskSizeZero, 64, none,
     kDriverStartMissing, kUnchecked, kUnchecked},
    {"DiskSizeFFFFFFF0EndsIndexing", vantrex::builder::hostile::diskSizeNegative, 1, none,
     kDriverStartMissing, kUnchecked, kUnchecked},
    {"DiskSize80000000EndsIndexing", vantrex::builder::hostile::diskSize2GiB, 1, none,
     kDriverStartMissing, kUnchecked, kUnchecked},
    {"DiskSize7FFFFFFFReadsNormally", vantrex::builder::hostile::diskSizeMaxPositive, 1, every,
     kLastPlanTrackFound, kUnchecked, kUnchecked},
    {"SecondDiskReachingPast2GiB", vantrex::builder::hostile::nextDiskPast2GiB, 2, every,
     kLastPlanTrackFound, kUnchecked, kUnchecked},
    {"NegativeTrackOffsets", vantrex::builder::hostile::negativeTrackOffsets, 1, noDriverTracks,
     kTrack3Missing, kUnchecked, kUnchecked},
    {"TrackOffsetsIntoTheHeader", vantrex::builder::hostile::trackOffsetsIntoHeader, 1,
     noDriverTracks, kTrack3Missing, kUnchecked, kUnchecked},
    {"TrackOffsetsPastTheEndOfTheFile", vantrex::builder::hostile::trackOffsetsPastEnd, 1,
     noDriverTracks, kTrack3Missing, 2, 0},
    // Track 3's entry leads to C1 H0 records too, so the driver stops there.
    {"EveryTrackIndexPointsAtOneTrack",
     vantrex::builder::hostile::everyTrackIsTrack2,
     1,
     onlyTrack2,
     {163, 1, 0, 16, 256},
     163,
     16 * 4},
    {"DataSizeRunsPastTheEndOfTheFile",
     vantrex::builder::hostile::dataCutByEndOfFile,
     1,
     track2EndsInR16,
     {2, 1, 0, 16, 100},
     kUnchecked,
     kUnchecked},
    // R8's data size carries every walk past it beyond the end of the file.
    {"SkippedDataRunsPastTheEndOfTheFile",
     vantrex::builder::hostile::dataSizeSkipsPastEnd,
     1,
     none,
     {2, 1, 0, 8, 256},
     2,
     8 * 4},
    // The walks run on into the following tracks: listing track 17 also
    // lists track 18, and the search for track 3's R10 ends at the file's end.
    {"ChainsWithoutEndCount1000",
     chainsWithCount1000,
     1,
     track3LacksR10,
     {3, 1, 1, 10, 0},
     17,
     2 * 16 * 4},
    {"ChainsWithoutEndCount0", chainsWithCount0, 1, none, kDriverStartMissing, 17, 2 * 16 * 4},
    // These bytes happen to state a disk size of 2^31 or more, so no track
    // lies within the disk.
    {"RandomBytes",
     vantrex::builder::hostile::randomBytes,
     kUnchecked,
     none,
     {0, 0, 0, 0, kUnchecked},
     0,
     kUnchecked},
};

ExpectedWindow expectedWindow(const Window& window, SectorBytes available) {
    return ::expectedWindow(window.track, window.r, window.length, available,
                            [](int track, int r) { return builder::sectorData(track, r); });
}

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
    Bytes buffer(plan::kWorkBufferSize);
    for (int output = 0; output < plan::kOutputCount; ++output) {
        const Window window = planWindow(output);
        SCOPED_TRACE(window.name);
        const ExpectedWindow expected = expectedWindow(window, c.available);
        EXPECT_EQ(readWindow(image, window, buffer.data()), expected.delivered);
        EXPECT_TRUE(std::equal(expected.content.begin(), expected.content.end(), buffer.begin()));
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

    // Each file holds its window's sectors as far as the image holds them,
    // and zeros after, never bytes of an earlier window.
    for (int output = 0; output < plan::kOutputCount; ++output) {
        const Window window = planWindow(output);
        SCOPED_TRACE(window.name);
        EXPECT_EQ(scratch.read(window.name), expectedWindow(window, GetParam().available).content);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, HostileImageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
