#include "plan.h"

#include <cstring>

#include "plan_table.h"

namespace vantrex::plan {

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
    // The selection's result is not needed: without a disk 0 the run finds
    // no sector.
    image.selectDisk(0);
    image.setSectorRange(kFirstSector, kLastSector);
    // A short run must not leave bytes of the previous output behind.
    std::memset(buffer, 0, static_cast<std::size_t>(window.length));
    return image.readSectors(window.track, window.c, window.h, window.r, kSizeCode, buffer,
                             window.length, end);
}

}  // namespace vantrex::plan
