#include <vantrex/disk_image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "d88_layout.h"
#include "image_file.h"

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
// system call per window, not one per record. A walk that skips more than
// kFarJump past the window reads only a header and a short sector's worth:
// its records lie so far apart that a window would hold few of them, and
// copying the data it skips costs more than a read per record.
constexpr int kFirstReadSize = 16 * 1024;
constexpr int kWindowSize = 256 * 1024;
constexpr int kFarJump = 8 * 1024;
constexpr int kJumpReadSize = 512;

// A stream that cannot seek is read in pieces of this size.
constexpr int kStreamPieceSize = 1024 * 1024;

// No well-formed track holds more records than its two-byte sector count can
// state; a lookup or listing walks no further, whatever the records claim.
constexpr int kMaxRecordsPerWalk = 0xFFFF;

// R is one byte: the sector numbers a record can carry.
constexpr int kSectorNumbers = 256;

// Reads the whole stream into held; false if it holds more than an image may
// or memory runs out.
bool readWhole(ImageFile& file, std::vector<std::uint8_t>& held) {
    try {
        for (;;) {
            const std::size_t at = held.size();
            held.resize(at + kStreamPieceSize);
            const std::int64_t got = file.readNext(held.data() + at, kStreamPieceSize);
            held.resize(at + static_cast<std::size_t>(got));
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
    ImageFile file;
    std::unique_ptr<std::uint8_t[]> window;  // for a file read in place
    std::vector<std::uint8_t> held;          // the content of a stream that could not seek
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
    if (path[0] == '\0') {
        return false;
    }
    try {
        file_ = std::make_unique<FileSource>();
        if (!file_->file.open(path)) {
            file_.reset();
            return false;
        }
        if (file_->file.canSeek()) {
            // Not cleared: only the bytes read into it are ever used, and
            // clearing would touch every page of it on every open.
            file_->window = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kWindowSize]);
            view_ = file_->window.get();
        } else {
            // A pipe can be read only once, front to back: keep all of it.
            const bool whole = readWhole(file_->file, file_->held);
            file_->file.close();
            if (!whole) {
                file_.reset();
                return false;
            }
            view_ = file_->held.data();
            viewLength_ = static_cast<std::int64_t>(file_->held.size());
        }
    } catch (const std::bad_alloc&) {
        file_.reset();
        return false;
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

// Walks the records of a track from its first, handing each header and its
// position to visit, which returns false to stop. The walk also ends at a
// header the image cannot hold whole, after the record whose position equals
// its own sector count minus one, and after kMaxRecordsPerWalk records; a
// lookup also ends at a record whose sector count is 0, before visiting it.
template <typename Visit>
void DiskImage::walkTrack(int track, Walk walk, Visit visit) {
    if (!seekTrack(track)) {
        return;
    }
    for (int i = 0; i < kMaxRecordsPerWalk; ++i) {
        const std::int64_t at = viewStart_ + cursor_;
        const std::uint8_t* header = take(d88::kRecordHeaderSize);
        if (header == nullptr) {
            return;
        }
        const int count = d88::readU16(header + d88::kRecordSectorCount);
        if ((count == 0 && walk == Walk::kLookup) || !visit(header, at)) {
            return;
        }
        cursor_ += d88::readU16(header + d88::kRecordDataSize);
        if (i == count - 1) {
            return;
        }
    }
}

namespace {

bool hasId(const std::uint8_t* header, int c, int h, int r, int n) {
    return header[d88::kRecordC] == c && header[d88::kRecordH] == h && header[d88::kRecordR] == r &&
           header[d88::kRecordN] == n;
}

}  // namespace

int DiskImage::readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int capacity) {
    forgetWindow();
    if (capacity < 0) {
        return 0;
    }
    int copied = 0;
    walkTrack(track, Walk::kLookup, [&](const std::uint8_t* header, std::int64_t) {
        if (!hasId(header, c, h, r, n)) {
            return true;
        }
        copied = readData(header, dest, capacity);
        return false;
    });
    return copied;
}

int DiskImage::readData(const std::uint8_t* header, std::uint8_t* dest, int capacity) {
    // Only what actually arrived counts: a sector cut short by the end of
    // the image is not reported as whole.
    return readBytes(dest, std::min(d88::readU16(header + d88::kRecordDataSize), capacity));
}

int DiskImage::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int length) {
    if (n < 0 || n > d88::kMaxSizeCode) {
        return 0;
    }
    // One fresh window for the whole run: its lookups walk the same tracks.
    forgetWindow();
    // Where, on the track the run is on, the first record with each sector
    // number and the run's C, H and N stands (-1: none). A lookup walks from
    // the track's start to the first record with its ID, so one walk of the
    // whole track answers every lookup the run makes there.
    std::int64_t firstRecord[kSectorNumbers];
    bool indexed = false;  // whether firstRecord describes `track`
    int chunk = d88::kBaseSectorLength << n;
    int done = 0;
    while (done < length) {
        chunk = std::min(chunk, length - done);
        if (!indexed) {
            std::fill(std::begin(firstRecord), std::end(firstRecord), -1);
            walkTrack(track, Walk::kLookup, [&](const std::uint8_t* header, std::int64_t at) {
                if (header[d88::kRecordC] == c && header[d88::kRecordH] == h &&
                    header[d88::kRecordN] == n && firstRecord[header[d88::kRecordR]] < 0) {
                    firstRecord[header[d88::kRecordR]] = at;
                }
                return true;
            });
            indexed = true;
        }
        const std::int64_t at = r >= 0 && r < kSectorNumbers ? firstRecord[r] : -1;
        const std::uint8_t* header = at >= 0 && seekTo(at) ? take(d88::kRecordHeaderSize) : nullptr;
        if (header == nullptr || readData(header, dest + done, chunk) < chunk) {
            return done;
        }
        done += chunk;
        // The sector was found, so track, c and r are in range and cannot
        // overflow here.
        if (r == lastSector_) {
            ++track;
            indexed = false;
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
    int written = 0;
    if (capacity < d88::kSectorIdSize) {
        return written;
    }
    // Unlike a sector lookup, a record with sector count 0 does not end the
    // walk: it is listed, and no position can equal its count minus one.
    walkTrack(track, Walk::kListing, [&](const std::uint8_t* header, std::int64_t) {
        std::memcpy(dest + written, header, d88::kSectorIdSize);
        written += d88::kSectorIdSize;
        return capacity - written >= d88::kSectorIdSize;
    });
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
        if (!fill(viewStart_ + cursor_, count) || count > viewLength_) {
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
            if (!fill(viewStart_ + cursor_, 1)) {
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
    if (file_ != nullptr && file_->window != nullptr) {
        viewLength_ = 0;
    }
}

bool DiskImage::fill(std::int64_t position, int wanted) {
    if (file_ == nullptr || file_->window == nullptr || position < 0 || position >= kImageLimit) {
        return false;  // an image in memory is in view whole
    }
    const std::int64_t viewEnd = viewStart_ + viewLength_;
    std::int64_t size = kFirstReadSize;
    if (viewLength_ > 0 && position > viewStart_) {
        // The walk runs on past the window's end, near or far.
        size = position - viewEnd > kFarJump ? kJumpReadSize : kWindowSize;
    }
    size = std::min(std::max<std::int64_t>(size, wanted), kImageLimit - position);
    viewStart_ = position;
    cursor_ = 0;
    viewLength_ = file_->file.readAt(position, file_->window.get(), size);
    return viewLength_ > 0;
}

}  // namespace vantrex
