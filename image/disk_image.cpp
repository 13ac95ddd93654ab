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
    file_.clear();
    if (path == nullptr) {
        diskCount_ = 0;
        mediaType_ = -1;
        return true;
    }
    if (path[0] == '\0' || isDirectory(path)) {
        return false;
    }
    file_.open(path, std::ios::in | std::ios::binary);
    if (!file_.is_open()) {
        return false;
    }

    // A disk selected in an earlier image must not be read in this one.
    clearSelection();
    diskCount_ = 0;
    std::int64_t offset = 0;
    std::uint8_t header[d88::kDiskHeaderSize];
    while (diskCount_ < d88::kMaxDisks) {
        diskOffsets_[diskCount_] = static_cast<std::int32_t>(offset);
        if (!seekTo(offset) || readBytes(header, d88::kDiskHeaderSize) != d88::kDiskHeaderSize) {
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
    if (index < 0 || index >= diskCount_) {
        return false;
    }
    std::uint8_t header[d88::kDiskHeaderSize];
    if (!seekTo(diskOffsets_[index]) ||
        readBytes(header, d88::kDiskHeaderSize) != d88::kDiskHeaderSize) {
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
    if (capacity < 0 || !seekTrack(track)) {
        return 0;
    }
    std::uint8_t header[d88::kRecordHeaderSize];
    for (int i = 0;; ++i) {
        if (readBytes(header, d88::kRecordHeaderSize) != d88::kRecordHeaderSize) {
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
        skipData(dataSize);
        if (i == count - 1) {
            return 0;
        }
    }
}

int DiskImage::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int length) {
    if (n < 0 || n > d88::kMaxSizeCode) {
        return 0;
    }
    int chunk = d88::kBaseSectorLength << n;
    int done = 0;
    while (done < length) {
        chunk = std::min(chunk, length - done);
        if (readSector(track, c, h, r, n, dest + done, chunk) < chunk) {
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
    if (!seekTrack(track)) {
        return 0;
    }
    std::uint8_t header[d88::kRecordHeaderSize];
    int written = 0;
    // Unlike a sector lookup, a record with sector count 0 does not end the
    // walk: it is listed, and no position can equal its count minus one.
    for (int i = 0; capacity - written >= d88::kSectorIdSize; ++i) {
        if (readBytes(header, d88::kRecordHeaderSize) != d88::kRecordHeaderSize) {
            break;
        }
        std::memcpy(dest + written, header, d88::kSectorIdSize);
        written += d88::kSectorIdSize;
        skipData(d88::readU16(header + d88::kRecordDataSize));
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
    // A short read leaves end-of-file set; each seek starts afresh.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(position));
    return !file_.fail();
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

int DiskImage::readBytes(std::uint8_t* dest, int count) {
    if (count <= 0) {
        return 0;
    }
    file_.read(reinterpret_cast<char*>(dest), count);
    return static_cast<int>(file_.gcount());
}

void DiskImage::skipData(int bytes) {
    // Skipping through the stream's buffer costs no system call, unlike a seek.
    file_.ignore(bytes);
}
