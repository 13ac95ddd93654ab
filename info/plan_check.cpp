#include "plan_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "extraction_plan.h"

namespace {

constexpr int kSectorLength = kBaseSectorLength << plan::kSizeCode;

// Moves to the sector after (track, id) the way a run does: after the last
// sector number comes the first one of the next track index, on the other
// head, and after head 1 the next cylinder.
void stepToNextSector(int& track, SectorId& id) {
    if (id.r == plan::kLastSector) {
        ++track;
        id.r = plan::kFirstSector;
        if (id.h == 0) {
            id.h = 1;
        } else {
            id.h = 0;
            ++id.c;
        }
    } else {
        ++id.r;
    }
}

}  // namespace

WindowCheck checkWindow(vantrex::DiskImage& image, int output) {
    WindowCheck check;
    check.window = planWindow(output);
    const Window& window = check.window;
    prepareForExtraction(image);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(window.length));
    check.delivered = readWindow(image, window, buffer.data());

    // Sector by sector, the first one that does not arrive whole is where the
    // run stopped. The walk takes the same steps as readSectors, so it stops
    // exactly where the delivered count does.
    int track = window.track;
    SectorId id{window.c, window.h, window.r, plan::kSizeCode};
    int& walked = check.walked;
    while (walked < window.length) {
        const int chunk = std::min(kSectorLength, window.length - walked);
        if (image.readSector(track, id.c, id.h, id.r, id.n, buffer.data(), chunk) < chunk) {
            check.isShort = true;
            check.missingTrack = track;
            check.missing = id;
            break;
        }
        walked += chunk;
        stepToNextSector(track, id);
    }
    return check;
}
