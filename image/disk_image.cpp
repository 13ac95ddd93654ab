#include <vantrex/disk_image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "d88_layout.h"
#include "image_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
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

// How much of a file one read brings in: what is needed (a header, or the
// data wanted), never less than kJumpReadSize, and besides
// - at a new place, kFirstReadSize: four ordinary tracks, as a run of
//   sectors spans two; but only what is needed at a place more than
//   kFarJump past the last read, such as the next of many disks;
// - as a walk runs on past its last read, twice the bytes it has come
//   through since, leaving out the data of records longer than kFarJump,
//   which it skipped; at most kWindowSize.
// So closely packed records are read many at a time, in reads that grow
// while they stay packed, and records far apart cost one short read each,
// with their data never copied. However the records lie, a walk makes at
// most one read per record and copies at most kJumpReadSize per record plus
// twice the bytes of its closely packed records.
constexpr int kFirstReadSize = 16 * 1024;
constexpr int kWindowSize = 256 * 1024;
constexpr int kFarJump = 8 * 1024;
constexpr int kJumpReadSize = 512;

// A stream that cannot seek is kept in pieces of this size, so that holding
// it never needs more than its size and one piece, however long it runs.
constexpr int kStreamPieceSize = 1024 * 1024;

// R is one byte: the sector numbers a record can carry.
constexpr int kSectorNumbers = 256;

// A table of 160 entries ends where its first track begins: the entries
// from there on are that track's first bytes. Only a first track that starts
// inside the space of entries 160..163 says so.
constexpr int kShortTableEntries = 160;
constexpr int kShortTableEnd =
    d88::kTrackTableOffset + kShortTableEntries * d88::kTrackEntrySize;  // 0x2A0

bool isNotFound(int code) {
#ifdef _WIN32
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == ERROR_INVALID_NAME || code == ERROR_NO_UNICODE_TRANSLATION;
#else
    return code == ENOENT || code == ENOTDIR;
#endif
}

bool isNoPermission(int code) {
#ifdef _WIN32
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
#else
    return code == EACCES || code == EPERM;
#endif
}

}  // namespace

// The bytes of an image that is not in memory already: a file read at any
// offset, or the content of a stream that could not seek, held in pieces.
// Either way it is read through one window.
class DiskImage::FileSource {
public:
    // Opens the path; a stream is read whole. Sets failure on false.
    bool open(const char* path, Failure& failure);

    std::uint8_t* window() { return window_.get(); }
    std::int64_t size() const { return size_; }

    // Reads up to size bytes from offset on into dest; fewer at the end,
    // -1 on a read error, with failure set.
    std::int64_t readAt(std::int64_t offset, std::uint8_t* dest, std::int64_t size,
                        Failure& failure);

private:
    bool readStream(Failure& failure);

    image::ImageFile file_;
    std::unique_ptr<std::uint8_t[]> window_;
    std::vector<std::unique_ptr<std::uint8_t[]>> pieces_;  // a stream's content
    std::int64_t size_ = 0;
};

bool DiskImage::FileSource::open(const char* path, Failure& failure) {
    if (!file_.open(path)) {
        const int code = file_.error();
        using Kind = Failure::Kind;
        Kind kind = Kind::kOpenError;
        if (file_.isDirectory()) {
            kind = Kind::kIsDirectory;
        } else if (isNotFound(code)) {
            kind = Kind::kNotFound;
        } else if (isNoPermission(code)) {
            kind = Kind::kNoPermission;
        }
        failure = Failure{kind, code};
        return false;
    }
    try {
        // Not cleared: only the bytes read into it are ever used, and
        // clearing would touch every page of it on every open.
        window_ = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kWindowSize]);
        if (file_.canSeek()) {
            size_ = std::min(file_.size(), kImageLimit);
            return true;
        }
        // A pipe can be read only once, front to back: keep all of it.
        const bool whole = readStream(failure);
        file_.close();
        return whole;
    } catch (const std::bad_alloc&) {
        pieces_.clear();
        failure = Failure{Failure::Kind::kOutOfMemory, 0};
        return false;
    }
}

bool DiskImage::FileSource::readStream(Failure& failure) {
    for (;;) {
        pieces_.push_back(std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kStreamPieceSize]));
        const std::int64_t got = file_.readNext(pieces_.back().get(), kStreamPieceSize);
        if (got < 0) {
            pieces_.clear();
            failure = Failure{Failure::Kind::kReadError, file_.error()};
            return false;
        }
        size_ += got;
        if (size_ > kImageLimit) {
            pieces_.clear();
            failure = Failure{Failure::Kind::kTooLarge, 0};
            return false;
        }
        if (got < kStreamPieceSize) {
            return true;
        }
    }
}

std::int64_t DiskImage::FileSource::readAt(std::int64_t offset, std::uint8_t* dest,
                                           std::int64_t size, Failure& failure) {
    if (pieces_.empty()) {
        const std::int64_t got = file_.readAt(offset, dest, size);
        if (got < 0) {
            failure = Failure{Failure::Kind::kReadError, file_.error()};
        }
        return got;
    }
    std::int64_t done = 0;
    while (done < size && offset + done < size_) {
        const std::int64_t at = offset + done;
        const std::int64_t inPiece = at % kStreamPieceSize;
        const std::int64_t length = std::min({size - done, kStreamPieceSize - inPiece, size_ - at});
        std::memcpy(dest + done,
                    pieces_[static_cast<std::size_t>(at / kStreamPieceSize)].get() + inPiece,
                    static_cast<std::size_t>(length));
        done += length;
    }
    return done;
}

DiskImage::DiskImage() = default;
DiskImage::~DiskImage() = default;  // the file, if any, closes itself

const char* DiskImage::describe(Failure::Kind kind) {
    switch (kind) {
        case Failure::Kind::kNone:
            return "No failure";
        case Failure::Kind::kNotFound:
            return "No such file or directory";
        case Failure::Kind::kNoPermission:
            return "Permission denied";
        case Failure::Kind::kIsDirectory:
            return "Is a directory";
        case Failure::Kind::kTooLarge:
            return "Image larger than 2 GiB";
        case Failure::Kind::kOutOfMemory:
            return "Cannot allocate memory";
        case Failure::Kind::kOpenError:
            return "Cannot open the file";
        case Failure::Kind::kReadError:
            return "Input/output error";
        case Failure::Kind::kNoData:
            return "No image data";
    }
    return "Unknown failure";
}

void DiskImage::fail(Failure::Kind kind, int systemError) {
    if (failure_.kind == Failure::Kind::kNone) {
        failure_ = Failure{kind, systemError};
    }
}

bool DiskImage::open(const char* path) {
    if (path == nullptr) {
        close();
        return true;
    }
    releaseSource();
    failure_ = Failure{};
    if (path[0] == '\0') {
        fail(Failure::Kind::kNotFound, 0);
        return false;
    }
    if (!openFile(path)) {
        return false;
    }
    if (!indexDisks()) {
        releaseSource();
        return false;
    }
    return true;
}

bool DiskImage::openFile(const char* path) {
    try {
        file_ = std::make_unique<FileSource>();
    } catch (const std::bad_alloc&) {
        fail(Failure::Kind::kOutOfMemory, 0);
        return false;
    }
    if (!file_->open(path, failure_)) {
        file_.reset();
        return false;
    }
    open_ = true;
    view_ = file_->window();
    imageSize_ = file_->size();
    return true;
}

bool DiskImage::open(const std::uint8_t* data, std::size_t size) {
    releaseSource();
    failure_ = Failure{};
    if (data == nullptr && size > 0) {
        fail(Failure::Kind::kNoData, 0);
        return false;
    }
    open_ = true;
    view_ = data;
    viewLength_ = static_cast<std::int64_t>(std::min(size, static_cast<std::size_t>(kImageLimit)));
    imageSize_ = viewLength_;
    return indexDisks();
}

void DiskImage::close() {
    releaseSource();
    failure_ = Failure{};
    diskCount_ = 0;
    mediaType_ = -1;
    writeProtect_ = -1;
}

// Only the source goes: a failed open leaves the disk count and the last
// selection's fields as they were, though nothing can be read through them.
void DiskImage::releaseSource() {
    file_.reset();
    open_ = false;
    view_ = nullptr;
    viewStart_ = 0;
    viewLength_ = 0;
    cursor_ = 0;
    imageSize_ = 0;
}

// Indexes into a table of its own, so that an open that fails on a read
// error leaves the earlier count and offsets in place.
bool DiskImage::indexDisks() {
    startCall();
    std::int32_t offsets[d88::kMaxDisks] = {};
    int count = 0;
    std::int64_t offset = 0;
    while (count < d88::kMaxDisks) {
        offsets[count] = static_cast<std::int32_t>(offset);
        const std::uint8_t* header = seekTo(offset) ? take(d88::kDiskHeaderSize) : nullptr;
        if (header == nullptr) {
            break;
        }
        ++count;
        // A size of 2^31 or more, or one that carries the next disk past the
        // 32-bit offset range, leaves nothing that could be found after it.
        const std::int32_t size = d88::readS32(header + d88::kDiskSizeOffset);
        const std::int64_t next = offset + size;
        if (size < 0 || next > kMaxOffset) {
            break;
        }
        offset = next;
    }
    if (readFailedInCall_) {
        return false;
    }
    // A disk selected in an earlier image must not be read in this one.
    clearSelection();
    std::copy(std::begin(offsets), std::end(offsets), std::begin(diskOffsets_));
    diskCount_ = count;
    return true;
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
    startCall();
    if (index < 0 || index >= diskCount_) {
        return false;
    }
    const std::uint8_t* header = seekTo(diskOffsets_[index]) ? take(d88::kDiskHeaderSize) : nullptr;
    if (header == nullptr) {
        return false;  // the image has shrunk since it was opened, or a read failed
    }
    static_assert(kTrackEntrySize == d88::kTrackEntrySize, "the track table is kept as stored");
    std::memcpy(trackTable_, header + d88::kTrackTableOffset, sizeof trackTable_);
    dropOverlappingEntries();
    mediaType_ = header[d88::kMediaTypeOffset];
    writeProtect_ = header[d88::kWriteProtectOffset];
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

void DiskImage::dropOverlappingEntries() {
    std::int32_t first = 0;
    for (int track = 0; track < kShortTableEntries; ++track) {
        const std::int32_t entry = d88::readS32(trackTable_ + d88::kTrackEntrySize * track);
        if (entry > 0 && (first == 0 || entry < first)) {
            first = entry;
        }
    }
    if (first < kShortTableEnd || first >= d88::kDiskHeaderSize) {
        return;
    }
    for (int track = kShortTableEntries; track < d88::kMaxTracks; ++track) {
        const int entryEnd = d88::kTrackTableOffset + d88::kTrackEntrySize * (track + 1);
        if (entryEnd > first) {
            std::fill_n(trackTable_ + d88::kTrackEntrySize * track, d88::kTrackEntrySize, 0);
        }
    }
}

// Walks the records of a track from its first, handing each header and its
// position to visit, which returns false to stop; returns the records
// visited. The walk also ends at a header the image cannot hold whole, after
// the record whose position equals its own sector count minus one, and after
// kMaxRecordsPerWalk records; a lookup also ends at a record whose sector
// count is 0, before visiting it.
template <typename Visit>
int DiskImage::walkTrack(int track, Walk walk, Visit visit) {
    if (!seekTrack(track)) {
        return 0;
    }
    for (int i = 0; i < kMaxRecordsPerWalk; ++i) {
        const std::int64_t at = viewStart_ + cursor_;
        const std::uint8_t* header = take(d88::kRecordHeaderSize);
        if (header == nullptr) {
            return i;
        }
        const int count = d88::readU16(header + d88::kRecordSectorCount);
        if (count == 0 && walk == Walk::kLookup) {
            return i;
        }
        if (!visit(header, at)) {
            return i + 1;
        }
        const int dataSize = d88::readU16(header + d88::kRecordDataSize);
        if (dataSize > kFarJump) {
            farData_ += dataSize;
        }
        cursor_ += dataSize;
        if (i == count - 1) {
            return i + 1;
        }
    }
    return kMaxRecordsPerWalk;
}

namespace {

bool hasId(const std::uint8_t* header, const SectorId& id) {
    return header[d88::kRecordC] == id.c && header[d88::kRecordH] == id.h &&
           header[d88::kRecordR] == id.r && header[d88::kRecordN] == id.n;
}

SectorId idOf(const std::uint8_t* header) {
    return SectorId{header[d88::kRecordC], header[d88::kRecordH], header[d88::kRecordR],
                    header[d88::kRecordN]};
}

}  // namespace

int DiskImage::readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int capacity) {
    return readSector(SectorPlace{track, SectorId{c, h, r, n}}, dest, capacity);
}

int DiskImage::readSector(const SectorPlace& place, std::uint8_t* dest, int capacity) {
    startCall();
    if (capacity < 0) {
        return 0;
    }
    int copied = 0;
    walkTrack(place.track, Walk::kLookup, [&](const std::uint8_t* header, std::int64_t) {
        if (!hasId(header, place.id)) {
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
    RunEnd end;
    return readSectors(SectorPlace{track, SectorId{c, h, r, n}}, dest, length, end);
}

int DiskImage::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int length,
                           RunEnd& end) {
    return readSectors(SectorPlace{track, SectorId{c, h, r, n}}, dest, length, end);
}

int DiskImage::readSectors(const SectorPlace& start, std::uint8_t* dest, int length) {
    RunEnd end;
    return readSectors(start, dest, length, end);
}

int DiskImage::readSectors(const SectorPlace& start, std::uint8_t* dest, int length, RunEnd& end) {
    end = RunEnd{};
    SectorPlace place = start;
    end.at = place;
    const int n = place.id.n;
    if (n < 0 || n > d88::kMaxSizeCode) {
        end.stop = RunEnd::Stop::kBadSizeCode;
        return 0;
    }
    // One fresh window for the whole run: its lookups walk the same tracks.
    startCall();
    // Where, on the track the run is on, the first record with each sector
    // number and the run's C, H and N stands (-1: none). A lookup walks from
    // the track's start to the first record with its ID, so one walk of the
    // whole track answers every lookup the run makes there.
    std::int64_t firstRecord[kSectorNumbers];
    bool indexed = false;  // whether firstRecord describes place.track
    int chunk = sectorLength(n);
    int done = 0;
    while (done < length) {
        chunk = std::min(chunk, length - done);
        const SectorId& id = place.id;
        if (!indexed) {
            std::fill(std::begin(firstRecord), std::end(firstRecord), -1);
            walkTrack(place.track, Walk::kLookup, [&](const std::uint8_t* header, std::int64_t at) {
                if (header[d88::kRecordC] == id.c && header[d88::kRecordH] == id.h &&
                    header[d88::kRecordN] == id.n && firstRecord[header[d88::kRecordR]] < 0) {
                    firstRecord[header[d88::kRecordR]] = at;
                }
                return true;
            });
            indexed = true;
        }
        const std::int64_t at = id.r >= 0 && id.r < kSectorNumbers ? firstRecord[id.r] : -1;
        const std::uint8_t* header = at >= 0 && seekTo(at) ? take(d88::kRecordHeaderSize) : nullptr;
        if (header == nullptr) {
            end.stop = readFailedInCall_ ? RunEnd::Stop::kReadError : RunEnd::Stop::kNotFound;
            break;
        }
        const int wanted = std::min(d88::readU16(header + d88::kRecordDataSize), chunk);
        const int got = readBytes(dest + done, wanted);
        if (got < chunk) {
            end.held = done + got;
            end.stop = readFailedInCall_ ? RunEnd::Stop::kReadError
                       : got < wanted    ? RunEnd::Stop::kCut
                                         : RunEnd::Stop::kShortSector;
            break;
        }
        done += chunk;
        const SectorPlace next = nextSector(place);
        indexed = next.track == place.track;
        place = next;
    }
    end.at = place;
    end.delivered = done;
    // A stop inside a sector has already counted its bytes; any other end
    // holds just what was delivered.
    end.held = std::max(end.held, done);
    return done;
}

namespace {

// One more, held at the largest int: a caller may step from any value.
int stepUp(int value) { return value < std::numeric_limits<int>::max() ? value + 1 : value; }

}  // namespace

SectorPlace DiskImage::nextSector(const SectorPlace& at) const {
    SectorPlace next = at;
    if (at.id.r != lastSector_) {
        next.id.r = stepUp(at.id.r);
        return next;
    }
    next.track = stepUp(at.track);
    next.id.r = firstSector_;
    if (at.id.h == 0) {
        next.id.h = 1;
    } else {
        next.id.h = 0;
        next.id.c = stepUp(at.id.c);
    }
    return next;
}

int DiskImage::forEachRecord(int track, const std::function<bool(const SectorRecord&)>& visit) {
    startCall();
    // Unlike a sector lookup, a record with sector count 0 does not end the
    // walk: it is listed, and no position can equal its count minus one.
    return walkTrack(track, Walk::kListing, [&](const std::uint8_t* header, std::int64_t at) {
        SectorRecord record;
        record.id = idOf(header);
        record.sectorCount = d88::readU16(header + d88::kRecordSectorCount);
        record.dataSize = d88::readU16(header + d88::kRecordDataSize);
        record.offset = at;
        record.density = header[d88::kRecordDensity];
        record.deleted = header[d88::kRecordDeleted];
        record.status = header[d88::kRecordStatus];
        static_assert(SectorRecord::kReservedLength == d88::kRecordReservedLength,
                      "the reserved bytes are kept whole");
        std::memcpy(record.reserved, header + d88::kRecordReserved, d88::kRecordReservedLength);
        const std::int64_t dataStart = at + d88::kRecordHeaderSize;
        record.dataHeld =
            static_cast<int>(std::clamp<std::int64_t>(imageSize_ - dataStart, 0, record.dataSize));
        return visit(record);
    });
}

int DiskImage::listSectors(int track, SectorRecord* dest, int capacity) {
    int listed = 0;
    if (capacity <= 0) {
        return listed;
    }
    forEachRecord(track, [&](const SectorRecord& record) {
        dest[listed++] = record;
        return listed < capacity;
    });
    return listed;
}

int DiskImage::listSectorIds(int track, std::uint8_t* dest, int capacity) {
    startCall();
    int written = 0;
    if (capacity < d88::kSectorIdSize) {
        return written;
    }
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
    writeProtect_ = -1;
    diskSize_ = 0;
    std::fill(diskName_, diskName_ + d88::kNameLength + 1, '\0');
}

bool DiskImage::seekTo(std::int64_t position) {
    if (position < 0 || position > kMaxOffset) {
        return false;
    }
    // Only the read position moves: a file is read when bytes outside the
    // window are wanted, and a read past the end leaves nothing behind.
    const std::int64_t beyondView = position - (viewStart_ + viewLength_);
    placeRead_ = viewLength_ > 0 && beyondView > kFarJump ? 0 : kFirstReadSize;
    walkFrom_ = position;
    farData_ = 0;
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
            if (!fill(viewStart_ + cursor_, count - done)) {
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

void DiskImage::startCall() {
    readFailedInCall_ = false;
    if (file_ != nullptr) {
        viewLength_ = 0;
    }
}

bool DiskImage::fill(std::int64_t position, int wanted) {
    if (file_ == nullptr || position < 0 || position >= kImageLimit) {
        return false;  // an image in memory is in view whole
    }
    const std::int64_t walked = position - walkFrom_ - farData_;
    const std::int64_t ahead =
        std::min<std::int64_t>(std::max(placeRead_, 2 * walked), kWindowSize);
    const int needed = std::min(std::max(wanted, kJumpReadSize), kWindowSize);
    const std::int64_t size =
        std::min(std::max<std::int64_t>(ahead, needed), kImageLimit - position);
    placeRead_ = 0;
    walkFrom_ = position;
    farData_ = 0;
    viewStart_ = position;
    cursor_ = 0;
    Failure failure;
    const std::int64_t got = file_->readAt(position, file_->window(), size, failure);
    if (got < 0) {
        viewLength_ = 0;
        readFailedInCall_ = true;
        fail(failure.kind, failure.systemError);
        return false;
    }
    viewLength_ = got;
    return viewLength_ > 0;
}

}  // namespace vantrex
