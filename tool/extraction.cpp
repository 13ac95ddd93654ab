/*
 * Builds each output's window from the fixed plan and reads it into a caller's buffer.
 * prepareForExtraction should run first, so that the reads address disk 0 with sectors numbered
 * 1..16.
 */
#include "extraction.h"

#include <cstdio>
#include <cstring>

#include "extraction_plan.h"

Window planWindow(int output) {
    Window window{};
    if (output == 0) {
        std::snprintf(window.name, sizeof window.name, "%s", plan::kDriverName);
        window.track = plan::kDriverTrack;
        window.c = plan::kDriverC;
        window.h = plan::kDriverH;
        window.r = plan::kDriverR;
        window.length = plan::kDriverLength;
        return window;
    }
    // Data outputs 1..15 use plan entries 0..14. The track index splits into cylinder track>>1 and
    // head track&1; for example, track 7 gives c 3 and h 1.
    const int index = output - 1;
    std::snprintf(window.name, sizeof window.name, "MDAT%d", output);
    window.track = plan::kDataTrack[index];
    window.c = window.track >> 1;
    window.h = window.track & 1;
    window.r = plan::kDataFirstSector[index];
    window.length = plan::kDataLength;
    return window;
}

void prepareForExtraction(vantrex::DiskImage& image) {
    image.selectDisk(0);
    image.setSectorRange(plan::kFirstSector, plan::kLastSector);
}

int readWindow(vantrex::DiskImage& image, const Window& window, std::uint8_t* buffer) {
    // A short run must not leave bytes of the previous output behind.
    std::memset(buffer, 0, static_cast<std::size_t>(window.length));
    return image.readSectors(window.track, window.c, window.h, window.r, plan::kSizeCode, buffer,
                             window.length);
}
