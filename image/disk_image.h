// DiskImage: reads one D88 image file: indexes its disks, selects one, finds
// sectors by C/H/R/N, reads runs across tracks and lists a track's IDs. It
// carries its own 256 KiB read window, so keep one per image, not many.
#ifndef VANTREX_IMAGE_DISK_IMAGE_H
#define VANTREX_IMAGE_DISK_IMAGE_H

#include <cstdint>
#include <fstream>

#include "d88_layout.h"

class DiskImage {
public:
    DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;
    DiskImage(DiskImage&&) = delete;
    DiskImage& operator=(DiskImage&&) = delete;
    ~DiskImage() = default;  // the file closes itself

    // Opens the image at path and indexes its disks; no disk is selected
    // afterwards. A null path closes the image. False if the file cannot be
    // opened for reading (a directory included).
    bool open(const char* path);

    int diskCount() const { return diskCount_; }

    // Sector numbers a run wraps between when it crosses to the next track.
    void setSectorRange(int first, int last);

    bool selectDisk(int index);

    // Copies at most capacity bytes of the sector with ID (c, h, r, n) in
    // track index `track` to dest. Returns the number of bytes copied; 0 if
    // the sector is not found.
    int readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int capacity);

    // Reads length bytes of consecutive sectors starting at (c, h, r, n),
    // moving to the next track index (and head) after the last sector number.
    // Returns the bytes delivered, counting only whole chunks that arrived.
    int readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int length);

    // Writes the C, H, R, N of each record of the track, in stored order, as
    // whole 4-byte entries within capacity. Returns the bytes written.
    int listSectorIds(int track, std::uint8_t* dest, int capacity);

    const char* diskName() const { return diskName_; }
    int mediaType() const { return mediaType_; }

private:
    // How much of the file one read brings in. A read at a new place takes
    // four ordinary tracks (a run of sectors spans two); a walk that goes on
    // past them takes the whole window, so that walking record headers costs
    // one system call per window, not one per record.
    static constexpr int kFirstReadSize = 16 * 1024;
    static constexpr int kWindowSize = 256 * 1024;

    void clearSelection();
    int findSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int capacity);
    bool seekTo(std::int64_t position);
    bool seekTrack(int track);
    // The count bytes at the read position, in place in the window, with the
    // position moved past them; nullptr when the image ends before them.
    const std::uint8_t* take(int count);
    // Copies up to count bytes from the read position; returns how many the
    // image held.
    int readBytes(std::uint8_t* dest, int count);
    // Reads the window from position on; false when nothing is there.
    bool fill(std::int64_t position);
    void forgetWindow() { windowLength_ = 0; }

    std::filebuf file_;
    int diskCount_ = 0;
    int firstSector_ = 1;
    int lastSector_ = 16;
    std::int32_t diskOffsets_[d88::kMaxDisks] = {};
    std::int32_t diskSize_ = 0;
    std::int32_t diskBase_ = -1;
    std::int32_t trackOffsets_[d88::kMaxTracks] = {};
    int mediaType_ = -1;
    char diskName_[d88::kNameLength + 1] = {};

    // The reader's buffer: window_ holds windowLength_ bytes of the file from
    // windowStart_ on. Every public operation starts with it empty, so each
    // call sees the file as it is at that moment, as a fresh read would.
    // The read position is windowStart_ + cursor_; a skip may carry the
    // cursor past the window, a seek before it.
    std::int64_t windowStart_ = 0;
    std::int64_t cursor_ = 0;
    int windowLength_ = 0;
    std::int64_t fileAt_ = -1;          // the file's own position; -1 when unknown
    std::uint8_t window_[kWindowSize];  // only the first windowLength_ bytes hold data
};

#endif
