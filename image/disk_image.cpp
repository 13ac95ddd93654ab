#include "disk_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// Every file offset must stay a signed 32-bit value.
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

// On POSIX systems a directory opens like a file and then reads as empty;
// refuse it up front so it is reported like any other unreadable path.
bool isDirectory(const char* path) {
#ifdef _WIN32
    (void)path;  // the stream itself refuses directories there
    return false;
#else
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

}  // namespace

DiskImage::DiskImage() = default;

bool DiskImage::open(const char* path) {
    if (file_.is_open()) {
        file_.close();
    }
    forgetWindow();
    fileAt_ = -1;
    if (path == nullptr) {
        diskCount_ = 0;
        mediaType_ = -1;
        return true;
    }
    if (path[0] == '\0' || isDirectory(path)) {
        return false;
    }
    // Unbuffered: the window is this reader's buffer, so the file's bytes
    // are read straight into it and copied once.
    file_.pubsetbuf(nullptr, 0);
    if (file_.open(path, std::ios::in | std::ios::binary) == nullptr) {
        return false;
    }
    fileAt_ = 0;

    // A disk selected in an earlier image must not be read in this one.
    clearSelection();
    diskCount_ = 0;
    std::int64_t offset = 0;
    while (diskCount_ < d88::kMaxDisks) {
        diskOffsets_[diskCount_] = static_cast<std::int32_t>(offset);
        const std::uint8_t* header = seekTo(offset) ? take(d88::kDiskHeaderSize) : nullptr;
        if (header == nullptr) {
            break;
        }
        ++diskCount_;
        // A size of 2^31 or more, or one that carries the next disk past the
        // 32-bit offset range, leaves nothing that could be found after it.
        const std::int32_t size = d88::readS32(header + d88::kDiskSizeOffset);
        const std::int64_t next = offset + size;
        if (size < 0 || next > kMaxOffset) {
            break;
        }
        offset = next;
    }
    return true;
}

void DiskImage::setSectorRange(int first, int last) {
    firstSector_ = first;
    lastSector_ = last;
}

bool DiskImage::selectDisk(int index) {
    if (!file_.is_open()) {
        return false;
    }
    clearSelection();
    forgetWindow();
    if (index < 0 || index >= diskCount_) {
        return false;
    }
    const std::uint8_t* header = seekTo(diskOffsets_[index]) ? take(d88::kDiskHeaderSize) : nullptr;
    if (header == nullptr) {
        return false;  // the image has shrunk since it was opened
    }
    for (int i = 0; i < d88::kMaxTracks; ++i) {
        trackOffsets_[i] = d88::readS32(header + d88::kTrackTableOffset + d88::kTrackEntrySize * i);
    }
    mediaType_ = header[d88::kMediaTypeOffset];
    diskSize_ = d88::readS32(header + d88::kDiskSizeOffset);
    int length = 0;
    while (length < d88::kNameLength && header[d88::kNameOffset + length] != 0) {
        diskName_[length] = static_cast<char>(header[d88::kNameOffset + length]);
        ++length;
    }
    std::fill(diskName_ + length, diskName_ + d88::kNameLength + 1, '\0');
    diskBase_ = diskOffsets_[index];
    return true;
}

int DiskImage::readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int capacity) {
    forgetWindow();
    return findSector(track, c, h, r, n, dest, capacity);
}

int DiskImage::findSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int capacity) {
    if (capacity < 0 || !seekTrack(track)) {
        return 0;
    }
    for (int i = 0;; ++i) {
        const std::uint8_t* header = take(d88::kRecordHeaderSize);
        if (header == nullptr) {
            return 0;
        }
        const int count = d88::readU16(header + d88::kRecordSectorCount);
        const int dataSize = d88::readU16(header + d88::kRecordDataSize);
        if (count == 0) {
            return 0;
        }
        if (header[d88::kRecordC] == c && header[d88::kRecordH] == h &&
            header[d88::kRecordR] == r && header[d88::kRecordN] == n) {
            // Only what actually arrived counts: a sector cut short by the
            // end of the image is not reported as whole.
            return readBytes(dest, std::min(dataSize, capacity));
        }
        cursor_ += dataSize;
        if (i == count - 1) {
            return 0;
        }
    }
}

int DiskImage::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int length) {
    if (n < 0 || n > d88::kMaxSizeCode) {
        return 0;
    }
    // One fresh window for the whole run: its lookups walk the same tracks.
    forgetWindow();
    int chunk = d88::kBaseSectorLength << n;
    int done = 0;
    while (done < length) {
        chunk = std::min(chunk, length - done);
        if (findSector(track, c, h, r, n, dest + done, chunk) < chunk) {
            return done;
        }
        done += chunk;
        // The sector was found, so track, c and r are in range and cannot
        // overflow here.
        if (r == lastSector_) {
            ++track;
            r = firstSector_;
            if (h == 0) {
                h = 1;
            } else {
                h = 0;
                ++c;
            }
        } else {
            ++r;
        }
    }
    return done;
}

int DiskImage::listSectorIds(int track, std::uint8_t* dest, int capacity) {
    forgetWindow();
    if (!seekTrack(track)) {
        return 0;
    }
    int written = 0;
    // Unlike a sector lookup, a record with sector count 0 does not end the
    // walk: it is listed, and no position can equal its count minus one.
    for (int i = 0; capacity - written >= d88::kSectorIdSize; ++i) {
        const std::uint8_t* header = take(d88::kRecordHeaderSize);
        if (header == nullptr) {
            break;
        }
        std::memcpy(dest + written, header, d88::kSectorIdSize);
        written += d88::kSectorIdSize;
        cursor_ += d88::readU16(header + d88::kRecordDataSize);
        if (i == d88::readU16(header + d88::kRecordSectorCount) - 1) {
            break;
        }
    }
    return written;
}

void DiskImage::clearSelection() {
    diskBase_ = -1;
    mediaType_ = -1;
    diskSize_ = 0;
    std::fill(diskName_, diskName_ + d88::kNameLength + 1, '\0');
}

bool DiskImage::seekTo(std::int64_t position) {
    if (position < 0 || position > kMaxOffset) {
        return false;
    }
    // Only the read position moves: the file is read when bytes outside the
    // window are wanted, and a read past the end leaves nothing behind.
    cursor_ = position - windowStart_;
    return true;
}

bool DiskImage::seekTrack(int track) {
    if (!file_.is_open() || diskBase_ < 0 || track < 0 || track >= d88::kMaxTracks) {
        return false;
    }
    // 0 marks an absent track; a negative entry (2^31 or more) is treated the same.
    const std::int32_t entry = trackOffsets_[track];
    if (entry <= 0 || entry > diskSize_) {
        return false;
    }
    return seekTo(static_cast<std::int64_t>(diskBase_) + entry);
}

const std::uint8_t* DiskImage::take(int count) {
    if (cursor_ < 0 || cursor_ + count > windowLength_) {
        if (!fill(windowStart_ + cursor_) || count > windowLength_) {
            return nullptr;
        }
    }
    const std::uint8_t* bytes = window_ + cursor_;
    cursor_ += count;
    return bytes;
}

int DiskImage::readBytes(std::uint8_t* dest, int count) {
    int done = 0;
    while (done < count) {
        if (cursor_ < 0 || cursor_ >= windowLength_) {
            if (!fill(windowStart_ + cursor_)) {
                break;
            }
        }
        const int length = std::min(count - done, windowLength_ - static_cast<int>(cursor_));
        std::memcpy(dest + done, window_ + cursor_, static_cast<std::size_t>(length));
        done += length;
        cursor_ += length;
    }
    return done;
}

bool DiskImage::fill(std::int64_t position) {
    // A walk that runs on past the end of the window is a long one and gets
    // the whole window; a read at a new place gets only a few tracks' worth.
    const bool walkRunsOn = windowLength_ > 0 && position == windowStart_ + windowLength_;
    const int size = walkRunsOn ? kWindowSize : kFirstReadSize;
    windowStart_ = position;
    cursor_ = 0;
    windowLength_ = 0;
    // Where the file already stands, as after a read that the walk runs on
    // from, no seek is needed.
    if (position != fileAt_ &&
        file_.pubseekpos(static_cast<std::streamoff>(position), std::ios::in) !=
            std::streampos(static_cast<std::streamoff>(position))) {
        fileAt_ = -1;
        return false;
    }
    windowLength_ = static_cast<int>(file_.sgetn(reinterpret_cast<char*>(window_), size));
    fileAt_ = position + windowLength_;
    return windowLength_ > 0;
}
