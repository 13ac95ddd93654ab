// The fixed extraction plan: where on disk 0 each of the sixteen output
// windows starts and how many bytes it holds. Nothing on the disk says where
// these files lie; the positions belong to the tool.
#ifndef VANTREX_PLAN_PLAN_TABLE_H
#define VANTREX_PLAN_PLAN_TABLE_H

namespace vantrex::plan {

// Every window is read in 256-byte sectors numbered 1..16 per track.
constexpr int kSizeCode = 1;
constexpr int kFirstSector = 1;
constexpr int kLastSector = 16;

// One output: its name, the track index and sector number its window starts
// at (C and H follow from the track index), and its length in bytes.
struct PlannedWindow {
    const char* name;
    int track;
    int r;
    int length;
};

// The driver first, then the data files MDAT1..MDAT15 in order. A window may
// overlap another: each is a fixed length from its start, not a file whose
// end is known.
constexpr int kOutputCount = 16;
constexpr PlannedWindow kWindows[kOutputCount] = {
    {"DRIVER.BIN", 2, 9, 4608}, {"MDAT1", 6, 9, 4096},   {"MDAT2", 7, 9, 4096},
    {"MDAT3", 8, 1, 4096},      {"MDAT4", 8, 9, 4096},   {"MDAT5", 9, 1, 4096},
    {"MDAT6", 10, 1, 4096},     {"MDAT7", 10, 9, 4096},  {"MDAT8", 11, 9, 4096},
    {"MDAT9", 12, 9, 4096},     {"MDAT10", 13, 9, 4096}, {"MDAT11", 14, 9, 4096},
    {"MDAT12", 15, 1, 4096},    {"MDAT13", 16, 1, 4096}, {"MDAT14", 16, 9, 4096},
    {"MDAT15", 17, 9, 4096},
};

// The work buffer that the windows are read into.
constexpr int kWorkBufferSize = 0x60000;

// The longest window, and all of them end to end.
constexpr int largestWindow() {
    int largest = 0;
    for (const PlannedWindow& window : kWindows) {
        largest = window.length > largest ? window.length : largest;
    }
    return largest;
}
constexpr int totalLength() {
    int total = 0;
    for (const PlannedWindow& window : kWindows) {
        total += window.length;
    }
    return total;
}
constexpr int kLargestWindow = largestWindow();
static_assert(totalLength() <= kWorkBufferSize, "every window fits in the work buffer at once");

}  // namespace vantrex::plan

#endif
