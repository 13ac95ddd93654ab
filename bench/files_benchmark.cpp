// Google Benchmark of the file-system layer against its floor: listing and
// reading every file of a full 2HD disk, beside reading every sector of the
// same disk once through the reader, which no listing can beat. Three
// systems' disks: N88-BASIC, FAT12 (PC-98 MS-DOS, with subdirectories) and
// Hu-BASIC. Both sides work on the image in memory, from the open on, so
// only the reading is timed. The work of one pass is a function of its own,
// so that callgrind counts its instructions per call.
#include <benchmark/benchmark.h>
#include <vantrex/disk_image.h>
#include <vantrex/files.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fat12_disk.h"
#include "fat8_disk.h"
#include "hu_basic_disk.h"

namespace builder = vantrex::builder;
namespace files = vantrex::files;

using vantrex::DiskImage;
using vantrex::SectorRecord;

namespace {

// Files of one to eight clusters, less a few bytes, text and machine code in
// turn: the k-th file's content.
builder::Bytes contentOf(int k, std::size_t clusterBytes) {
    const std::size_t size = clusterBytes * static_cast<std::size_t>(1 + k % 8) - 100;
    return builder::Bytes(size, static_cast<std::uint8_t>('A' + k % 26));
}

std::string numbered(const char* stem, int k) { return stem + std::to_string(1000 + k).substr(1); }

// An N88-BASIC 2HD disk whose data clusters are all taken.
builder::Bytes fat8Disk() {
    builder::Fat8Disk disk("n88-2hd");
    const std::size_t clusterBytes = static_cast<std::size_t>(disk.sectorsPerCluster()) * 256;
    for (int k = 0;; ++k) {
        try {
            disk.addFile(numbered("FIL", k) + " DAT", k % 2 == 0 ? 0x01 : 0x80,
                         contentOf(k, clusterBytes));
        } catch (const std::exception&) {
            break;
        }
    }
    return disk.bytes();
}

// A PC-98 MS-DOS 2HD disk (1,221 data clusters of 1 KB) full of files, a
// quarter of them in the root and the rest in three subdirectories, which
// grow cluster by cluster.
builder::Bytes fat12Disk() {
    builder::Fat12Disk disk("pc98-2hd");
    const std::size_t clusterBytes = static_cast<std::size_t>(disk.clusterBytes());
    std::vector<int> folders{-1};
    for (int d = 0; d < 3; ++d) {
        folders.push_back(disk.addDirectory(numbered("DIR", d)));
    }
    for (int k = 0;; ++k) {
        try {
            disk.addFile(numbered("FILE", k), k % 2 == 0 ? "TXT" : "COM",
                         contentOf(k, clusterBytes), folders[static_cast<std::size_t>(k % 4)]);
        } catch (const std::exception&) {
            break;
        }
    }
    return disk.bytes();
}

// A Hu-BASIC 2HD disk (247 clusters of 4 KB) full of files, some in a
// subdirectory.
builder::Bytes huBasicDisk() {
    builder::HuBasicDisk disk("2hd");
    const int folder = disk.addDirectory("FOLDER");
    for (int k = 0;; ++k) {
        try {
            disk.addFile(numbered("FILE", k), "BIN", k % 2 == 0 ? 0x01 : 0x04,
                         contentOf(k, 16 * 256), k % 3 == 0 ? folder : builder::HuBasicDisk::kRoot);
        } catch (const std::exception&) {
            break;
        }
    }
    return disk.bytes();
}

bool openDisk(DiskImage& image, const builder::Bytes& bytes) {
    return image.open(bytes.data(), bytes.size()) && image.selectDisk(0);
}

// Every record of every track read once by its own ID; the bytes read, or
// -1 when the image does not open.
__attribute__((noinline)) std::int64_t readEverySector(const builder::Bytes& bytes) {
    DiskImage image;
    if (!openDisk(image, bytes)) {
        return -1;
    }
    std::vector<std::uint8_t> sector(16384);
    std::vector<SectorRecord> records(64);
    std::int64_t total = 0;
    for (int track = 0; track < DiskImage::kTrackCount; ++track) {
        const int count = image.listSectors(track, records.data(), 64);
        for (int i = 0; i < count; ++i) {
            total += image.readSector({track, records[static_cast<std::size_t>(i)].id},
                                      sector.data(), static_cast<int>(sector.size()));
        }
    }
    return total;
}

// The volume opened, every file listed and read; the bytes read, or -1 when
// the volume does not open.
__attribute__((noinline)) std::int64_t listAndReadEveryFile(const builder::Bytes& bytes) {
    DiskImage image;
    files::Volume volume;
    if (!openDisk(image, bytes) || !volume.open(image)) {
        return -1;
    }
    std::vector<std::uint8_t> content;
    std::int64_t total = 0;
    for (int i = 0; i < volume.entryCount(); ++i) {
        total += volume.read(i, content).size;
    }
    return total;
}

template <std::int64_t (*Pass)(const builder::Bytes&)>
void run(benchmark::State& state, builder::Bytes (*make)()) {
    const builder::Bytes bytes = make();
    std::int64_t total = 0;
    for (auto _ : state) {
        total = Pass(bytes);
        if (total < 0) {
            state.SkipWithError("cannot open the benchmark disk");
            return;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * total);
}

void everySectorOnce(benchmark::State& state, builder::Bytes (*make)()) {
    run<readEverySector>(state, make);
}

void listAndReadAll(benchmark::State& state, builder::Bytes (*make)()) {
    run<listAndReadEveryFile>(state, make);
}

}  // namespace

BENCHMARK_CAPTURE(everySectorOnce, n88_2hd, fat8Disk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(listAndReadAll, n88_2hd, fat8Disk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(everySectorOnce, fat12_2hd, fat12Disk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(listAndReadAll, fat12_2hd, fat12Disk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(everySectorOnce, hu_basic_2hd, huBasicDisk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(listAndReadAll, hu_basic_2hd, huBasicDisk)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
