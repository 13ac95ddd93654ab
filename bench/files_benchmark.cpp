// Google Benchmark of the file-system layer against its floor: listing and
// reading every file of a full 2HD disk, beside reading every sector of the
// same disk once through the reader, which no listing can beat. Both work on
// the image in memory, from the open on, so only the reading is timed.
#include <benchmark/benchmark.h>
#include <vantrex/disk_image.h>
#include <vantrex/files.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fat8_disk.h"

namespace builder = vantrex::builder;
namespace files = vantrex::files;

using vantrex::DiskImage;
using vantrex::SectorRecord;

namespace {

// An N88-BASIC 2HD disk whose data clusters are all taken by files of one to
// eight clusters, text and machine code in turn.
builder::Bytes fullDisk() {
    builder::Fat8Disk disk("n88-2hd");
    const std::size_t clusterBytes = static_cast<std::size_t>(disk.sectorsPerCluster()) * 256;
    for (int k = 0;; ++k) {
        const std::size_t size = clusterBytes * static_cast<std::size_t>(1 + k % 8) - 100;
        builder::Bytes content(size, static_cast<std::uint8_t>('A' + k % 26));
        const std::string name = "FILE" + std::to_string(100 + k).substr(1) + " DAT";
        try {
            disk.addFile(name, k % 2 == 0 ? 0x01 : 0x80, content);
        } catch (const std::exception&) {
            break;
        }
    }
    return disk.bytes();
}

bool openDisk(DiskImage& image, const builder::Bytes& bytes) {
    return image.open(bytes.data(), bytes.size()) && image.selectDisk(0);
}

// Every record of every track read once by its own ID.
void everySectorOnce(benchmark::State& state) {
    const builder::Bytes bytes = fullDisk();
    std::vector<std::uint8_t> sector(1024);
    std::vector<SectorRecord> records(64);
    std::int64_t total = 0;
    for (auto _ : state) {
        DiskImage image;
        if (!openDisk(image, bytes)) {
            state.SkipWithError("cannot open the benchmark image");
            return;
        }
        total = 0;
        for (int track = 0; track < DiskImage::kTrackCount; ++track) {
            const int count = image.listSectors(track, records.data(), 64);
            for (int i = 0; i < count; ++i) {
                total += image.readSector({track, records[static_cast<std::size_t>(i)].id},
                                          sector.data(), static_cast<int>(sector.size()));
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * total);
}

// The volume opened, every file listed and read.
void listAndReadAll(benchmark::State& state) {
    const builder::Bytes bytes = fullDisk();
    std::vector<std::uint8_t> content;
    std::int64_t total = 0;
    for (auto _ : state) {
        DiskImage image;
        files::Volume volume;
        if (!openDisk(image, bytes) || !volume.open(image)) {
            state.SkipWithError("cannot open the benchmark volume");
            return;
        }
        total = 0;
        for (int i = 0; i < volume.entryCount(); ++i) {
            total += volume.read(i, content).size;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * total);
}

}  // namespace

BENCHMARK(everySectorOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(listAndReadAll)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
