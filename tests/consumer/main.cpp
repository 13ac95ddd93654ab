// Reads an image through the installed vantrex::image library: prints the
// disk count, the name of disk 0 and the first line of the driver's first
// sector.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "d88_layout.h"
#include "disk_image.h"

namespace {

// The driver's first sector: track index 2, C1 H0 R9, 256 bytes (N = 1).
constexpr int kTrack = 2;
constexpr int kC = 1;
constexpr int kH = 0;
constexpr int kR = 9;
constexpr int kN = 1;
constexpr int kLineLength = 15;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: vantrex-consumer IMAGE\n", stderr);
        return 2;
    }
    DiskImage image;
    if (!image.open(argv[1]) || !image.selectDisk(0)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> sector(d88::kBaseSectorLength << kN);
    const int got =
        image.readSector(kTrack, kC, kH, kR, kN, sector.data(), static_cast<int>(sector.size()));
    std::printf("disks: %d\nname: %s\nsector bytes: %d\n", image.diskCount(), image.diskName(),
                got);
    std::printf("first line: %.*s\n", kLineLength, reinterpret_cast<const char*>(sector.data()));
    return 0;
}
