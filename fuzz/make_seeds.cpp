// vantrex-fuzz-seeds: writes the fuzzers' starting corpora into FOLDER/reader,
// FOLDER/extraction, FOLDER/info, FOLDER/files and FOLDER/listing, made with the project's image
// builder: sound images, the hostile images of the tests, and for the reader queries aimed at real
// sectors as well as at values out of range.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "builder.h"
#include "fat8_disk.h"
#include "hostile_images.h"
#include "reader_input.h"

namespace builder = vantrex::builder;

namespace {

using builder::Bytes;
using vantrex::fuzz::Op;
using vantrex::fuzz::Query;

// The reader fuzzer decodes each query field as a signed 32-bit value, so these two reach both
// ends of the range a seed can aim at.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// One corpus file: the name it gets inside its folder and the bytes written to it.
struct Seed {
    const char* name;
    Bytes image;
};

// Builds the trailer that splitInput in reader_input.h takes apart: one kQuerySize record per
// query, then a count byte. Negative values are cast to unsigned, so their two's-complement bits
// are stored and decode back to the same signed value. Eight queries give 8 × 25 + 1 = 201 bytes.
Bytes encode(const std::vector<Query>& queries) {
    Bytes trailer;
    for (const Query& q : queries) {
        Bytes record(vantrex::fuzz::kQuerySize, 0);
        record[vantrex::fuzz::kOpOffset] = static_cast<std::uint8_t>(q.op);
        builder::putU32(record, vantrex::fuzz::kTrackOffset, static_cast<std::uint32_t>(q.track));
        builder::putU32(record, vantrex::fuzz::kCOffset, static_cast<std::uint32_t>(q.c));
        builder::putU32(record, vantrex::fuzz::kHOffset, static_cast<std::uint32_t>(q.h));
        builder::putU32(record, vantrex::fuzz::kROffset, static_cast<std::uint32_t>(q.r));
        builder::putU32(record, vantrex::fuzz::kNOffset, static_cast<std::uint32_t>(q.n));
        builder::putU32(record, vantrex::fuzz::kAmountOffset, static_cast<std::uint32_t>(q.amount));
        trailer.insert(trailer.end(), record.begin(), record.end());
    }
    // The count goes last because splitInput reads it from the input's final byte. It takes that
    // byte modulo 9, so each list here keeps to eight queries.
    trailer.push_back(static_cast<std::uint8_t>(queries.size()));
    return trailer;
}

// Sectors that exist in the images below, read whole, in part and in runs.
const std::vector<Query> kFound = {
    {Op::kReadSector, 2, 1, 0, 9, 1, 256},   {Op::kReadSector, 2, 1, 0, 16, 1, 100},
    {Op::kReadSectors, 2, 1, 0, 9, 1, 4608}, {Op::kListSectorIds, 3, 0, 0, 0, 0, 64},
    {Op::kSetSectorRange, 0, 1, 0, 8, 0, 0}, {Op::kReadSectors, 2, 1, 0, 7, 1, 1024},
    {Op::kReadSectors, 1, 0, 1, 1, 0, 8192}, {Op::kListSectorIds, 2, 0, 0, 0, 0, 6},
};

// Values outside every range the reader accepts.
const std::vector<Query> kOutOfRange = {
    {Op::kReadSector, -1, 0, 0, 1, 1, 256},       {Op::kReadSector, 164, 82, 0, 1, 1, 256},
    {Op::kReadSector, 2, 1, 0, 9, 1, -1},         {Op::kReadSectors, 2, 1, 0, 9, 24, 4096},
    {Op::kReadSectors, 2, 1, 0, 9, -1, kMax},     {Op::kReadSectors, kMin, -1, 256, kMax, 23, 4096},
    {Op::kListSectorIds, kMax, 0, 0, 0, 0, kMin}, {Op::kSetSectorRange, 0, kMax, 0, kMin, 0, 0},
};

// Steps and runs from the largest and smallest values a caller can pass.
const std::vector<Query> kExtremes = {
    {Op::kNextSector, 5, 3, 0, kMax, 1, 256},
    {Op::kNextSector, kMax, 3, 0, 16, 1, 256},
    {Op::kNextSector, 7, kMax, 1, 16, 1, 4096},
    {Op::kSetSectorRange, 0, kMin, 0, kMax, 0, 0},
    {Op::kNextSector, kMax, kMax, kMax, kMax, 1, kMax},
    {Op::kReadSectors, kMax, kMax, kMax, kMax, 1, 4096},
    {Op::kNextSector, kMin, kMin, kMin, kMin, kMin, kMin},
    {Op::kReadSectors, kMin, kMin, kMin, kMin, 0, 4096},
};

// Selection, reopening and closing between reads.
const std::vector<Query> kLifecycle = {
    {Op::kSelectDisk, 1, 0, 0, 0, 0, 0},     {Op::kReadSector, 0, 0, 0, 1, 1, 256},
    {Op::kReopen, 0, 0, 0, 0, 0, 0},         {Op::kReadSector, 2, 1, 0, 9, 1, 256},
    {Op::kSelectDisk, 64, 0, 0, 0, 0, 0},    {Op::kClose, 0, 0, 0, 0, 0, 0},
    {Op::kReadSectors, 2, 1, 0, 9, 1, 4096}, {Op::kSelectDisk, 0, 0, 0, 0, 0, 0},
};

// Whole images, sound and hostile. The info corpus reuses them.
std::vector<Seed> extractionSeeds() {
    return {
        {"plan-disk", vantrex::builder::hostile::planDisk().bytes()},
        {"two-disks", builder::concat({builder::standardDisk("ONE", 4).bytes(),
                                       vantrex::builder::hostile::planDisk().bytes()})},
        {"size-0", vantrex::builder::hostile::diskSizeZero()},
        {"size-fffffff0", vantrex::builder::hostile::diskSizeNegative()},
        {"size-80000000", vantrex::builder::hostile::diskSize2GiB()},
        {"size-7fffffff", vantrex::builder::hostile::diskSizeMaxPositive()},
        {"next-disk-past-2gib", vantrex::builder::hostile::nextDiskPast2GiB()},
        {"negative-track-offsets", vantrex::builder::hostile::negativeTrackOffsets()},
        {"track-offsets-into-header", vantrex::builder::hostile::trackOffsetsIntoHeader()},
        {"track-offsets-past-end", vantrex::builder::hostile::trackOffsetsPastEnd()},
        {"every-track-is-track-2", vantrex::builder::hostile::everyTrackIsTrack2()},
        {"data-cut-by-end", vantrex::builder::hostile::dataCutByEndOfFile()},
        {"data-size-skips-past-end", vantrex::builder::hostile::dataSizeSkipsPastEnd()},
        {"chains-count-1000", vantrex::builder::hostile::chainsWithoutEnd(1000)},
        {"chains-count-0", vantrex::builder::hostile::chainsWithoutEnd(0)},
        {"random", vantrex::builder::hostile::randomBytes()},
    };
}

// Two images of one length end to end, for the comparison of the input's
// halves: a renamed and write-protected copy, and one with a sector changed.
std::vector<Seed> infoSeeds() {
    namespace hostile = vantrex::builder::hostile;
    // The first half of both pairs is this unchanged image.
    const Bytes disk = hostile::planDisk().bytes();
    builder::Disk changed;
    // The name makes the changed disk differ from the plan disk in its header as well as in one
    // sector.
    changed.name("HOSTILE");
    for (int t = 0; t < hostile::kPlanTracks; ++t) {
        builder::Track track = builder::standardTrack(t);
        if (t == 7) {
            // XOR with 0xFF flips every bit of the first data byte, so that byte differs whatever
            // the standard track put there.
            track[4].data[0] ^= 0xFF;
            track[4].status = 0xB0;
        }
        changed.track(t, track);
    }
    // Starts from the extraction seeds, so the info corpus holds every extraction seed as well as
    // the two pairs.
    std::vector<Seed> seeds = extractionSeeds();
    seeds.push_back(
        {"pair-renamed",
         builder::concat({disk, hostile::planDisk().name("RENAMED").writeProtect(0x10).bytes()})});
    seeds.push_back({"pair-sector-changed", builder::concat({disk, changed.bytes()})});
    return seeds;
}

// Each seed is an image followed by an encoded query trailer.
std::vector<Seed> readerSeeds() {
    const Bytes small = builder::standardDisk("SEED", 4).bytes();
    // The lifecycle queries select disk 1, which only this two-disk image has.
    const Bytes twoDisks = builder::concat({small, builder::standardDisk("SECOND", 2).bytes()});
    // The damaged images are paired with kFound, so reads aimed at real sectors meet broken data.
    const Bytes cut = vantrex::builder::hostile::dataCutByEndOfFile();
    const Bytes oneTrack = vantrex::builder::hostile::everyTrackIsTrack2();
    return {
        {"found", builder::concat({small, encode(kFound)})},
        {"out-of-range", builder::concat({small, encode(kOutOfRange)})},
        {"extremes", builder::concat({small, encode(kExtremes)})},
        {"lifecycle", builder::concat({twoDisks, encode(kLifecycle)})},
        {"cut-found", builder::concat({cut, encode(kFound)})},
        {"one-track-found", builder::concat({oneTrack, encode(kFound)})},
        {"size-0-found", builder::concat({builder::Disk().diskSize(0).bytes(), encode(kFound)})},
        {"no-queries", builder::concat({small, encode({})})},
    };
}

// A disk of each file system the builder formats, with files in it; the
// fuzzer spoils their tables and chains.
std::vector<Seed> filesSeeds() {
    std::vector<Seed> seeds;
    struct Fat8Seed {
        const char* name;
        const char* format;
    };
    // The seed name and the builder format string for each of the three disks.
    for (const Fat8Seed& seed : {Fat8Seed{"fat8-2d", "n88-2d"}, Fat8Seed{"fat8-1d", "n60-1d"},
                                 Fat8Seed{"fat8-2hd-98", "n88-2hd-98"}}) {
        builder::Fat8Disk disk(seed.format);
        // A short text file; its attribute byte is 0x00, while the binary below has 0x01.
        const Bytes text = {'1', '0', ' ', 'E', 'N', 'D', '\r', '\n', 0x1A};
        disk.addFile("TEXT   BAS", 0x00, text);
        // A file far longer than the 9-byte text one, filled with one repeated value.
        disk.addFile("CODE   BIN", 0x01, Bytes(5000, 0xC9));
        seeds.push_back({seed.name, disk.bytes()});
    }
    return seeds;
}

// Creates the folder and any missing parents, then writes each seed under its own name. Two seeds
// with the same name would overwrite each other. The first write that fails is reported on stderr,
// and it returns false without writing the seeds after it.
bool writeAll(const std::filesystem::path& folder, const std::vector<Seed>& seeds) {
    std::filesystem::create_directories(folder);
    for (const Seed& seed : seeds) {
        const std::string path = (folder / seed.name).string();
        if (!builder::writeFile(path, seed.image)) {
            std::fprintf(stderr, "vantrex-fuzz-seeds: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

// Takes exactly one argument, the root folder, and returns 1 on a wrong call or a failed write.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: vantrex-fuzz-seeds FOLDER\n", stderr);
        return 1;
    }
    const std::filesystem::path folder = argv[1];
    // The && chain stops at the first folder that fails, so no later folder is written once an
    // earlier one fails.
    const bool ok = writeAll(folder / "reader", readerSeeds()) &&
                    writeAll(folder / "extraction", extractionSeeds()) &&
                    // The inspection reads whole images, as the extraction does, and
                    // compares pairs of them.
                    writeAll(folder / "info", infoSeeds()) &&
                    writeAll(folder / "files", filesSeeds()) &&
                    writeAll(folder / "listing", filesSeeds());
    return ok ? 0 : 1;
}
