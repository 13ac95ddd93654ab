#include "plan.h"

#include <algorithm>
#include <cstring>

#include "plan_table.h"

namespace vantrex::plan {

namespace {

constexpr int kSectorLength = DiskImage::sectorLength(kSizeCode);
constexpr int kSectorsPerTrack = kLastSector - kFirstSector + 1;

// Every sector the plan reads has a number on one count: track index by
// track index, sectors kFirstSector..kLastSector each, which is the order a
// run steps in.
constexpr int firstSector(const PlannedWindow& window) {
    return window.track * kSectorsPerTrack + (window.r - kFirstSector);
}
constexpr int endSector(const PlannedWindow& window) {
    return firstSector(window) + window.length / kSectorLength;
}

constexpr bool windowsAreWholeSectorsInOrder() {
    for (int output = 0; output < kOutputCount; ++output) {
        if (kWindows[output].length % kSectorLength != 0 ||
            (output > 0 && firstSector(kWindows[output]) < firstSector(kWindows[output - 1]))) {
            return false;
        }
    }
    return true;
}
static_assert(windowsAreWholeSectorsInOrder(),
              "a window that starts before an earlier one, or ends inside a sector, would not "
              "be found in the run that reads them all");

constexpr int lastEndSector() {
    int end = 0;
    for (const PlannedWindow& window : kWindows) {
        end = std::max(end, endSector(window));
    }
    return end;
}
constexpr int kLongestRun = (lastEndSector() - firstSector(kWindows[0])) * kSectorLength;
static_assert(totalLength() + kLongestRun <= kWorkBufferSize,
              "the windows and the run that reads them fit in the work buffer");

SectorPlace placeOf(int sector) {
    const int track = sector / kSectorsPerTrack;
    return SectorPlace{track, SectorId{track >> 1, track & 1,
                                       sector % kSectorsPerTrack + kFirstSector, kSizeCode}};
}

// Selects what every window is read from: disk 0, in the plan's numbering.
void prepare(DiskImage& image) {
    // The selection's result is not needed: without a disk 0 a run finds no
    // sector.
    image.selectDisk(0);
    image.setSectorRange(kFirstSector, kLastSector);
}

}  // namespace

Window planWindow(int output) {
    const PlannedWindow& planned = kWindows[output];
    return Window{planned.name,      planned.track, planned.track >> 1,
                  planned.track & 1, planned.r,     planned.length};
}

int readWindow(DiskImage& image, const Window& window, std::uint8_t* buffer) {
    RunEnd end;
    return readWindow(image, window, buffer, end);
}

int readWindow(DiskImage& image, const Window& window, std::uint8_t* buffer, RunEnd& end) {
    prepare(image);
    // A short run must not leave bytes of the previous output behind.
    std::memset(buffer, 0, static_cast<std::size_t>(window.length));
    return image.readSectors(window.track, window.c, window.h, window.r, kSizeCode, buffer,
                             window.length, end);
}

int windowOffset(int output) {
    int offset = 0;
    for (int before = 0; before < output; ++before) {
        offset += kWindows[before].length;
    }
    return offset;
}

void readWindows(DiskImage& image, std::uint8_t* buffer) {
    prepare(image);
    std::memset(buffer, 0, static_cast<std::size_t>(totalLength()));
    std::uint8_t* run = buffer + totalLength();
    int next = 0;  // the first window not yet read
    while (next < kOutputCount) {
        const int first = firstSector(kWindows[next]);
        int end = first;
        for (int output = next; output < kOutputCount; ++output) {
            end = std::max(end, endSector(kWindows[output]));
        }
        RunEnd stop;
        image.readSectors(placeOf(first), run, (end - first) * kSectorLength, stop);
        if (stop.stop == RunEnd::Stop::kReadError) {
            return;
        }
        // A window that starts at or before the sector the run stopped in
        // would have stopped there too, with the same bytes: each lookup
        // depends on the sector's place alone.
        for (; next < kOutputCount; ++next) {
            const int from = (firstSector(kWindows[next]) - first) * kSectorLength;
            if (from > stop.held) {
                break;
            }
            const int length = std::min(kWindows[next].length, stop.held - from);
            std::memcpy(buffer + windowOffset(next), run + from, static_cast<std::size_t>(length));
        }
    }
}

}  // namespace vantrex::plan
