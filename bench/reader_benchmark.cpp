// Google Benchmark of DiskImage::readSectors, the reader's inner loop, on
// images in memory so that only the reader's own work is timed: a run within
// one track, a run across a track boundary, and a run at the end of a long
// chain of empty records, where walking the headers is all the work.
#include <benchmark/benchmark.h>
#include <vantrex/disk_image.h>

#include <cstdint>

#include "builder.h"

namespace builder = vantrex::builder;

using vantrex::DiskImage;

namespace {

constexpr int kRunLength = 4096;
constexpr int kChainFillers = 4096;

// Track index 8 of a standard disk, preceded by kChainFillers records without
// data when `longChain` is set.
builder::Bytes image(bool longChain) {
    builder::Disk disk = builder::standardDisk("BENCH", 20);
    if (longChain) {
        disk.track(8, builder::longChain(
                          {builder::fillerRecords(kChainFillers, 0), builder::standardTrack(8)}));
    }
    return disk.bytes();
}

void runReads(benchmark::State& state, bool longChain, int firstR) {
    const builder::Bytes bytes = image(longChain);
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
