// Google Benchmark of DiskImage::readSectors, the reader's inner loop, on
// images in memory so that only the reader's own work is timed: a run within
// one track, a run across a track boundary, and a run at the end of a long
// chain of empty records, where walking the headers is all the work.
#include <benchmark/benchmark.h>
#include <vantrex/disk_image.h>

#include <cstdint>

#include "d88_builder.h"

namespace d88build = vantrex::d88build;

using vantrex::DiskImage;

namespace {

constexpr int kRunLength = 4096;
constexpr int kChainFillers = 4096;

// Track index 8 of a standard disk, preceded by kChainFillers records without
// data when `longChain` is set.
d88build::Bytes image(bool longChain) {
    d88build::Disk disk = d88build::standardDisk("BENCH", 20);
    if (longChain) {
        disk.track(8, d88build::longChain(
                          {d88build::fillerRecords(kChainFillers, 0), d88build::standardTrack(8)}));
    }
    return disk.bytes();
}

void runReads(benchmark::State& state, bool longChain, int firstR) {
    const d88build::Bytes bytes = image(longChain);
    DiskImage reader;
    if (!reader.open(bytes.data(), bytes.size()) || !reader.selectDisk(0)) {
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
