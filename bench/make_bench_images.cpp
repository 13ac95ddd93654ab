// vantrex-bench-images: writes the images the performance comparison runs on,
// into the current folder: a standard 2D image, an image of 64 such disks,
// and the worst case the reading rules allow on about 1 MiB.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "builder.h"
#include "d88_layout.h"

namespace d88 = vantrex::d88;
namespace builder = vantrex::builder;

namespace {

using builder::Bytes;

// Every track index the extraction plan reads.
constexpr int kPlanTracks[] = {2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

constexpr int kSectorsPerTrack = 16;

Bytes standardImage() { return builder::standardDisk("BENCH STANDARD").bytes(); }

Bytes sixtyFourDisks() {
    std::vector<Bytes> disks;
    for (int i = 0; i < 64; ++i) {
        disks.push_back(builder::standardDisk("BENCH DISK " + std::to_string(i)).bytes());
    }
    return builder::concat(disks);
}

// One chain of 65,535 records that every planned track index points at:
// empty records first (data size 0, so each costs only its header), then the
// planned tracks' sectors, so that every lookup walks almost the whole chain.
Bytes worstCase() {
    std::vector<builder::Track> parts;
    const int wanted = static_cast<int>(std::size(kPlanTracks)) * kSectorsPerTrack;
    parts.push_back(builder::fillerRecords(builder::kLongestChain - wanted, 0));
    for (const int track : kPlanTracks) {
        parts.push_back(builder::standardTrack(track));
    }
    const builder::Track chain = builder::longChain(parts);
    builder::Disk disk;
    disk.name("BENCH WORST");
    // The builder lays the chain out once, right after the disk header; the
    // other indexes share its offset.
    disk.track(kPlanTracks[0], chain);
    for (const int track : kPlanTracks) {
        disk.trackOffset(track, d88::kDiskHeaderSize);
    }
    return disk.bytes();
}

bool write(const char* name, const Bytes& image) {
    if (!builder::writeFile(name, image)) {
        std::fprintf(stderr, "vantrex-bench-images: cannot write %s\n", name);
        return false;
    }
    std::printf("%s %zu bytes\n", name, image.size());
    return true;
}

}  // namespace

int main() {
    const bool ok = write("standard.d88", standardImage()) &&
                    write("disks64.d88", sixtyFourDisks()) && write("worst.d88", worstCase());
    return ok ? 0 : 1;
}
