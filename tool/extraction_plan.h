// The fixed extraction plan: where on disk 0 each of the sixteen output
// windows starts and how many bytes it holds. Nothing on the disk says where
// these files lie; the positions belong to the tool.
#ifndef VANTREX_TOOL_EXTRACTION_PLAN_H
#define VANTREX_TOOL_EXTRACTION_PLAN_H

namespace plan {

// Every window is read in 256-byte sectors numbered 1..16 per track.
constexpr int kSizeCode = 1;
constexpr int kFirstSector = 1;
constexpr int kLastSector = 16;

// The driver: 18 sectors from track index 2, sector 9, into the next track.
constexpr const char* kDriverName = "DRIVER.BIN";
constexpr int kDriverTrack = 2;
constexpr int kDriverC = 1;
constexpr int kDriverH = 0;
constexpr int kDriverR = 9;
constexpr int kDriverLength = 4608;

// The data files MDAT1..MDAT15: entry k-1 belongs to MDATk.
constexpr int kDataFileCount = 15;
constexpr int kDataLength = 4096;
constexpr int kDataTrack[kDataFileCount] = {6, 7, 8, 8, 9, 10, 10, 11, 12, 13, 14, 15, 16, 16, 17};
constexpr int kDataFirstSector[kDataFileCount] = {9, 9, 1, 9, 1, 1, 9, 9, 9, 9, 9, 1, 1, 9, 9};

// Driver first, then the data files in order.
constexpr int kOutputCount = 1 + kDataFileCount;

// The work buffer that every window is read into.
constexpr int kWorkBufferSize = 0x60000;

}  // namespace plan

#endif
