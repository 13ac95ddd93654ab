// Google Benchmark of DiskImage::readSectors, the reader's inner loop: a run
// within one track, a run across a track boundary, and a run at the end of a
// long chain of empty records, where walking the headers is all the work.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vantrex/disk_image.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "d88_builder.h"

using vantrex::DiskImage;

namespace {

constexpr int kRunLength = 4096;
constexpr int kChainFillers = 4096;

// An image written to a temporary file for one benchmark and removed after it.
class ImageFile {
public:
    explicit ImageFile(const d88build::Bytes& image)
        : path_(std::filesystem::temp_directory_path() /
                ("vantrex-bench-" + std::to_string(::getpid()) + ".d88")) {
        d88build::writeFile(path_.string(), image);
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    ~ImageFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Track index 8 of a standard disk, preceded by kChainFillers records without
// data when `longChain` is set.
d88build::Bytes image(bool longChain) {
    d88build::Disk disk = d88build::standardDisk("BENCH", 20);
    if (longChain) {
        d88build::Record filler;
        filler.c = 0xFF;
        filler.sectorCount = 0xFFFF;
        d88build::Track chain(kChainFillers, filler);
        for (const d88build::Record& record : d88build::standardTrack(8)) {
            chain.push_back(record);
        }
        disk.track(8, chain);
    }
    return disk.bytes();
}

void runReads(benchmark::State& state, bool longChain, int firstR) {
    const ImageFile file(image(longChain));
    DiskImage reader;
    if (!reader.open(file.path().c_str()) || !reader.selectDisk(0)) {
        state.SkipWithError("cannot open the benchmark image");
        return;
    }
    reader.setSectorRange(1, 16);
    std::uint8_t buffer[kRunLength];
    for (auto _ : state) {
        const int got = reader.readSectors(8, 4, 0, firstR, 1, buffer, kRunLength);
        benchmark::DoNotOptimize(got);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kRunLength);
}

void oneTrack(benchmark::State& state) { runReads(state, false, 1); }
void acrossTracks(benchmark::State& state) { runReads(state, false, 9); }
void endOfLongChain(benchmark::State& state) { runReads(state, true, 1); }

}  // namespace

BENCHMARK(oneTrack);
BENCHMARK(acrossTracks);
BENCHMARK(endOfLongChain);

BENCHMARK_MAIN();
