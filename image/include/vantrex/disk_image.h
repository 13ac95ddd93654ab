// vantrex::DiskImage reads a D88 floppy image, from a file or from memory:
// it indexes the disks laid end to end, selects one, finds sectors by their
// C/H/R/N IDs, reads runs across tracks and lists a track's IDs.
#ifndef VANTREX_DISK_IMAGE_H
#define VANTREX_DISK_IMAGE_H

#include <vantrex/export.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantrex {

class VANTREX_EXPORT DiskImage {
public:
    static constexpr int kMaxDisks = 64;
    static constexpr int kTrackCount = 164;  // track indexes 0..163
    static constexpr int kNameLength = 16;   // diskName() holds at most this many bytes

    DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;
    DiskImage(DiskImage&&) = delete;
    DiskImage& operator=(DiskImage&&) = delete;
    ~DiskImage();

    // Opens the image file at path and indexes its disks; no disk is selected
    // afterwards. The path is UTF-8 on Windows and the system's bytes
    // elsewhere. A stream that cannot seek (a pipe, a FIFO) is read whole
    // into memory; one longer than 2 GiB is refused. A null path closes the
    // image. False if the file cannot be opened for reading (a directory
    // included); the image is then closed.
    bool open(const char* path);

    // Opens an image held in memory, read in place: the caller keeps the
    // bytes alive and unchanged until the image is closed (open(nullptr),
    // another open, or destruction). As with a file, only the first 2 GiB
    // are reachable. False for null data with a nonzero size.
    bool open(const std::uint8_t* data, std::size_t size);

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

    // Where disk `index` starts in the image, as open indexed it; -1 for an
    // index outside 0 .. diskCount() - 1.
    std::int64_t diskOffset(int index) const {
        // The table's own bound is checked too: the count never exceeds it,
        // but the compiler cannot know that.
        return index >= 0 && index < diskCount_ && index < kMaxDisks ? diskOffsets_[index] : -1;
    }

    // The selected disk's size as its header states it (all 32 bits, so a
    // size the reader refuses still shows as written); 0 until a selection
    // succeeds and after one fails, and kept, like the name, on closing.
    std::uint32_t diskSize() const { return static_cast<std::uint32_t>(diskSize_); }

private:
    // An open file with the window it is read through, or the whole content
    // of a stream that could not seek. Lives only while the image is open.
    struct FileSource;

    // Lets go of the image's bytes; the disk count and selection stay.
    void close();
    void indexDisks();
    void clearSelection();
    // A lookup ends at a record whose sector count is 0; a listing lists it
    // and goes on.
    enum class Walk { kLookup, kListing };
    template <typename Visit>
    void walkTrack(int track, Walk walk, Visit visit);
    // Copies the data of the record whose header was just taken.
    int readData(const std::uint8_t* header, std::uint8_t* dest, int capacity);
    bool seekTo(std::int64_t position);
    bool seekTrack(int track);
    // The count bytes at the read position, in place, with the position
    // moved past them; nullptr when the image ends before them.
    const std::uint8_t* take(int count);
    // Copies up to count bytes from the read position; returns how many the
    // image held.
    int readBytes(std::uint8_t* dest, int count);
    // Brings the bytes from position on, at least `wanted` of them where the
    // image holds them, into view; false when none are there.
    bool fill(std::int64_t position, int wanted);
    void forgetWindow();

    std::unique_ptr<FileSource> file_;
    bool open_ = false;
    int diskCount_ = 0;
    int firstSector_ = 1;
    int lastSector_ = 16;
    std::int32_t diskOffsets_[kMaxDisks] = {};
    std::int32_t diskSize_ = 0;
    std::int32_t diskBase_ = -1;
    // The selected disk's track offset table as stored; an entry is decoded
    // when its track is looked up, so that selecting a disk costs a copy.
    static constexpr int kTrackEntrySize = 4;
    std::uint8_t trackTable_[kTrackCount * kTrackEntrySize] = {};
    int mediaType_ = -1;
    char diskName_[kNameLength + 1] = {};

    // The bytes in view: viewLength_ bytes of the image from viewStart_ on.
    // A memory image is in view whole; a file shows the part its window last
    // read, and every public operation starts with that window empty, so
    // each call sees the file as it is at that moment. The read position is
    // viewStart_ + cursor_; a skip may carry it past the view.
    const std::uint8_t* view_ = nullptr;
    std::int64_t viewStart_ = 0;
    std::int64_t viewLength_ = 0;
    std::int64_t cursor_ = 0;
};

}  // namespace vantrex

#endif
