// Reads an image through the vantrex::image library, from memory:
// loads the file, opens the bytes and prints the disk count, the name of
// disk 0 and the first line of the driver's first sector; then asks the
// vantrex::files library which file system disk 0 holds.
#include <vantrex/disk_image.h>
#include <vantrex/files.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The driver's first sector: track index 2, C1 H0 R9, 256 bytes (N = 1).
constexpr int kTrack = 2;
constexpr int kC = 1;
constexpr int kH = 0;
constexpr int kR = 9;
constexpr int kN = 1;
constexpr int kSectorLength = 256;
constexpr int kLineLength = 15;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: vantrex-consumer IMAGE\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    vantrex::DiskImage image;
    if (!file || !image.open(bytes.data(), bytes.size()) || !image.selectDisk(0)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> sector(kSectorLength);
    const int got =
        image.readSector(kTrack, kC, kH, kR, kN, sector.data(), static_cast<int>(sector.size()));
    std::printf("disks: %d\nname: %s\nsector bytes: %d\n", image.diskCount(), image.diskName(),
                got);
    std::printf("first line: %.*s\n", kLineLength, reinterpret_cast<const char*>(sector.data()));
    vantrex::files::Volume volume;
    volume.open(image);
    std::printf("file system: %s\n", vantrex::files::systemKey(volume.detection().system));
    return 0;
}
