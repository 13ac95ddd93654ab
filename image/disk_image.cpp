#include <vantrex/disk_image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <vector>

#include "d88_layout.h"

#ifdef _WIN32
#include <filesystem>
#else
#include <sys/stat.h>
#endif

namespace vantrex {

static_assert(DiskImage::kMaxDisks == d88::kMaxDisks && DiskImage::kTrackCount == d88::kMaxTracks &&
                  DiskImage::kNameLength == d88::kNameLength,
              "the public limits are the layout's");

namespace {

// Every file offset must stay a signed 32-bit value: bytes from 2 GiB on are
// not part of an image, whatever holds it.
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kImageLimit = kMaxOffset + 1;

// How much of a file one read brings in. A read at a new place takes four
// ordinary tracks (a run of sectors spans two); a walk that runs on past
// them takes the whole window, so that walking record headers costs one
// system call per window, not one per record.
constexpr int kFirstReadSize = 16 * 1024;
constexpr int kWindowSize = 256 * 1024;

// A stream that cannot seek is read in pieces of this size.
constexpr int kStreamPieceSize = 1024 * 1024;

// No well-formed track holds more records than its two-byte sector count can
// state; a lookup or listing walks no further, whatever the records claim.
constexpr int kMaxRecordsPerWalk = 0xFFFF;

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

// Windows takes the UTF-8 name through its wide-character interface, so any
// name the file system can hold opens, whatever the code page.
bool openForReading(std::filebuf& file, const char* path) {
#ifdef _WIN32
    try {
        return file.open(std::filesystem::u8path(path), std::ios::in | std::ios::binary) != nullptr;
    } catch (const std::exception&) {
        return false;  // not UTF-8
    }
#else
    return file.open(path, std::ios::in | std::ios::binary) != nullptr;
#endif
}

bool canSeek(std::filebuf& file) {
    return file.pubseekoff(0, std::ios::cur, std::ios::in) != std::streampos(std::streamoff(-1));
}

// Reads the whole stream into held; false if it holds more than an image may
// or memory runs out.
bool readWhole(std::filebuf& file, std::vector<std::uint8_t>& held) {
    try {
        for (;;) {
            const std::size_t at = held.size();
            held.resize(at + kStreamPieceSize);
            const std::streamsize got =
                file.sgetn(reinterpret_cast<char*>(held.data() + at), kStreamPieceSize);
            held.resize(at + static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
            if (static_cast<std::int64_t>(held.size()) > kImageLimit) {
                return false;
            }
            if (got < kStreamPieceSize) {
                return true;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

struct DiskImage::FileSource {
    std::filebuf file;  // open while the image is read through the window
    std::unique_ptr<std::uint8_t[]> window;
    std::int64_t fileAt = -1;        // the file's own position; -1 when unknown
    std::vector<std::uint8_t> held;  // the content of a stream that could not seek
};

DiskImage::DiskImage() = default;
DiskImage::~DiskImage() = default;  // the file, if any, closes itself

bool DiskImage::open(const char* path) {
    close();
    if (path == nullptr) {
        diskCount_ = 0;
        mediaType_ = -1;
        return true;
    }
    if (path[0] == '\0' || isDirectory(path)) {
        return false;
    }
    try {
        file_ = std::make_unique<FileSource>();
        file_->window = std::make_unique<std::uint8_t[]>(kWindowSize);
    } catch (const std::bad_alloc&) {
        file_.reset();
        return false;
    }
    // Unbuffered: the window is this reader's buffer, so the file's bytes
    // are read straight into it and copied once.
    file_->file.pubsetbuf(nullptr, 0);
    if (!openForReading(file_->file, path)) {
        file_.reset();
        return false;
    }
    if (canSeek(file_->file)) {
        file_->fileAt = 0;
        view_ = file_->window.get();
    } else {
        // A pipe can be read only once, front to back: keep all of it.
        const bool whole = readWhole(file_->file, file_->held);
        file_->file.close();
        file_->window.reset();
        if (!whole) {
            file_.reset();
            return false;
        }
        view_ = file_->held.data();
        viewLength_ = static_cast<std::int64_t>(file_->held.size());
    }
    open_ = true;
    indexDisks();
    return true;
}

bool DiskImage::open(const std::uint8_t* data, std::size_t size) {
    close();
    if (data == nullptr && size > 0) {
        return false;
    }
    open_ = true;
    view_ = data;
    viewLength_ = static_cast<std::int64_t>(std::min(size, static_cast<std::size_t>(kImageLimit)));
    indexDisks();
    return true;
}

// Only the source goes: a failed open leaves the disk count and the last
// selection's fields as they were, though nothing can be read through them.
void DiskImage::close() {
    file_.reset();
    open_ = false;
    view_ = nullptr;
    viewStart_ = 0;
    viewLength_ = 0;
    cursor_ = 0;
}

void DiskImage::indexDisks() {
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
}

void DiskImage::setSectorRange(int first, int last) {
    firstSector_ = first;
    lastSector_ = last;
}

bool DiskImage::selectDisk(int index) {
    if (!open_) {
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
    static_assert(kTrackEntrySize == d88::kTrackEntrySize, "the track table is kept as stored");
    std::memcpy(trackTable_, header + d88::kTrackTableOffset, sizeof trackTable_);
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
    for (int i = 0; i < kMaxRecordsPerWalk; ++i) {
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
    return 0;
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
    for (int i = 0; i < kMaxRecordsPerWalk && capacity - written >= d88::kSectorIdSize; ++i) {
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
    // Only the read position moves: a file is read when bytes outside the
    // window are wanted, and a read past the end leaves nothing behind.
    cursor_ = position - viewStart_;
    return true;
}

bool DiskImage::seekTrack(int track) {
    if (!open_ || diskBase_ < 0 || track < 0 || track >= d88::kMaxTracks) {
        return false;
    }
    // 0 marks an absent track; a negative entry (2^31 or more) is treated the same.
    const std::int32_t entry = d88::readS32(trackTable_ + d88::kTrackEntrySize * track);
    if (entry <= 0 || entry > diskSize_) {
        return false;
    }
    return seekTo(static_cast<std::int64_t>(diskBase_) + entry);
}

const std::uint8_t* DiskImage::take(int count) {
    if (cursor_ < 0 || cursor_ + count > viewLength_) {
        if (!fill(viewStart_ + cursor_) || count > viewLength_) {
            return nullptr;
        }
    }
    const std::uint8_t* bytes = view_ + cursor_;
    cursor_ += count;
    return bytes;
}

int DiskImage::readBytes(std::uint8_t* dest, int count) {
    int done = 0;
    while (done < count) {
        if (cursor_ < 0 || cursor_ >= viewLength_) {
            if (!fill(viewStart_ + cursor_)) {
                break;
            }
        }
        const int length =
            static_cast<int>(std::min<std::int64_t>(count - done, viewLength_ - cursor_));
        std::memcpy(dest + done, view_ + cursor_, static_cast<std::size_t>(length));
        done += length;
        cursor_ += length;
    }
    return done;
}

void DiskImage::forgetWindow() {
    if (file_ != nullptr && file_->file.is_open()) {
        viewLength_ = 0;
    }
}

bool DiskImage::fill(std::int64_t position) {
    if (file_ == nullptr || !file_->file.is_open() || position < 0 || position >= kImageLimit) {
        return false;  // an image in memory is in view whole
    }
    // A walk that runs on past the end of the window is a long one and gets
    // the whole window; a read at a new place gets only a few tracks' worth.
    const bool walkRunsOn = viewLength_ > 0 && position == viewStart_ + viewLength_;
    const std::int64_t size =
        std::min<std::int64_t>(walkRunsOn ? kWindowSize : kFirstReadSize, kImageLimit - position);
    viewStart_ = position;
    cursor_ = 0;
    viewLength_ = 0;
    // Where the file already stands, as after a read that the walk runs on
    // from, no seek is needed.
    std::filebuf& file = file_->file;
    if (position != file_->fileAt &&
        file.pubseekpos(static_cast<std::streamoff>(position), std::ios::in) !=
            std::streampos(static_cast<std::streamoff>(position))) {
        file_->fileAt = -1;
        return false;
    }
    viewLength_ = file.sgetn(reinterpret_cast<char*>(file_->window.get()), size);
    file_->fileAt = position + viewLength_;
    return viewLength_ > 0;
}

}  // namespace vantrex
