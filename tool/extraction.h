// Turns the extraction plan into windows and reads each one from an image,
// so the command and anything else that runs the extraction share one path.
#ifndef VANTREX_TOOL_EXTRACTION_H
#define VANTREX_TOOL_EXTRACTION_H

#include <vantrex/disk_image.h>

#include <cstdint>

// One output file and the start of its window on disk 0.
struct Window {
    char name[16];
    int track;
    int c;
    int h;
    int r;
    int length;
};

// Output number 0 is the driver, 1..15 are MDAT1..MDAT15.
Window planWindow(int output);

// Selects disk 0 and the plan's sector numbering. The selection's result is
// not needed: an image without a disk simply delivers nothing.
void prepareForExtraction(vantrex::DiskImage& image);

// Reads the window into buffer[0 .. window.length). What the read does not
// reach is left as zeros. Returns the bytes that the reader delivered.
int readWindow(vantrex::DiskImage& image, const Window& window, std::uint8_t* buffer);

#endif
