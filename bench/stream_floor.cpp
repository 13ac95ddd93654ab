// vantrex-stream-floor: the yardstick for the reader's worst case. Reads the
// record chain that track index 2 of disk 0 points at (from its start to the
// end of the disk) PASSES times through a std::ifstream, one buffered read
// per pass: what walking those bytes costs when nothing but reading is done.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "d88_layout.h"

namespace d88 = vantrex::d88;

namespace {

// One pass per sector lookup of the extraction plan.
constexpr int kDefaultPasses = 258;
constexpr int kChainTrack = 2;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("Usage: vantrex-stream-floor IMAGE.d88 [PASSES]\n", stderr);
        return 1;
    }
    const int passes = argc == 3 ? std::atoi(argv[2]) : kDefaultPasses;
    std::ifstream file(argv[1], std::ios::binary);
    std::uint8_t header[d88::kDiskHeaderSize];
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) {
        std::fprintf(stderr, "vantrex-stream-floor: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::int32_t start =
        d88::readS32(header + d88::kTrackTableOffset + d88::kTrackEntrySize * kChainTrack);
    const std::int32_t end = d88::readS32(header + d88::kDiskSizeOffset);
    if (start <= 0 || end <= start) {
        std::fprintf(stderr, "vantrex-stream-floor: no chain at track index %d\n", kChainTrack);
        return 1;
    }
    std::vector<char> chain(static_cast<std::size_t>(end - start));
    for (int pass = 0; pass < passes; ++pass) {
        file.seekg(start);
        if (!file.read(chain.data(), static_cast<std::streamsize>(chain.size()))) {
            std::fprintf(stderr, "vantrex-stream-floor: short read in pass %d\n", pass);
            return 1;
        }
    }
    std::printf("%d passes of %zu bytes\n", passes, chain.size());
    return 0;
}
