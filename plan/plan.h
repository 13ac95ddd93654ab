// Turns the extraction plan into windows and reads each one from an image,
// so that the command, vantrex-info and the web page share one path.
#ifndef VANTREX_PLAN_PLAN_H
#define VANTREX_PLAN_PLAN_H

#include <vantrex/disk_image.h>

#include <cstdint>

namespace vantrex::plan {

// One output file and the start of its window on disk 0.
struct Window {
    const char* name;
    int track;
    int c;
    int h;
    int r;
    int length;
};

// Output number 0 is the driver, 1..15 are MDAT1..MDAT15.
Window planWindow(int output);

// Reads the window from disk 0 into buffer[0 .. window.length), as vantrex
// does: it selects disk 0 and sets the plan's sector numbering itself, and
// leaves them so. An image without a disk 0 simply delivers nothing. What
// the read does not reach is left as zeros. Returns the bytes that the
// reader delivered; `end` tells where the run stopped and how many bytes of
// a cut sector arrived.
int readWindow(DiskImage& image, const Window& window, std::uint8_t* buffer);
int readWindow(DiskImage& image, const Window& window, std::uint8_t* buffer, RunEnd& end);

// Where readWindows puts window `output`: the windows lie end to end in
// plan order from the buffer's start.
int windowOffset(int output);

// Reads every window into buffer (kWorkBufferSize bytes, the part after the
// windows used as scratch), each exactly as readWindow reads it alone. The
// windows overlap and lie close together, so they are read as one run of
// sectors from the first window's start to the last window's end, which
// reads no sector or header twice; only a window that starts after the
// sector where that run stopped starts a run of its own. A read error ends
// the reading, and failure() tells it.
void readWindows(DiskImage& image, std::uint8_t* buffer);

}  // namespace vantrex::plan

#endif
