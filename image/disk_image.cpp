#include <vantrex/disk_image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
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
//   kFarJump past the last read;
// - as a walk runs on past its last read, as many bytes as it has come
//   through since, leaving out the data of records longer than kFarJump,
//   which it skipped, and kJumpReadSize more for each record it passed; at
//   most kWindowSize.
// So closely packed records are read many at a time, in reads that grow
// while they stay packed, and records far apart cost one short read each,
// with their data never copied. However the records lie, a walk makes at
// most one read per record and copies at most twice kJumpReadSize per
// record plus the bytes of its closely packed records once more.
//
// A read that carries on from the bytes in view, or from at most kFarJump
// bytes that a walk stepped over past them, keeps them and reads only what
// follows, so a call that stays within kWindowSize reads no byte twice. The
// disks' headers are read exactly, with nothing ahead: every call starts
// with an empty window, so what one call read ahead the next would read
// again.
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

// Opening may need memory too (Windows converts the name to UTF-16 first).
bool isOutOfMemory(int code) {
#ifdef _WIN32
    return code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY;
#else
    return code == ENOMEM;
#endif
}

}  // namespace

namespace image {

// The bytes of an image that is not in memory already: a file read at any
// offset, or the content of a stream that could not seek, held in pieces.
// Either way it is read through one window.
class FileSource {
public:
    // Opens the path; a stream, or a device that tells no size, is read
    // whole. Sets failure on false.
    bool open(const char* path, Failure& failure);

    std::uint8_t* window() { return window_.get(); }
    std::int64_t size() const { return size_; }

    // Reads up to size bytes from offset on into dest; fewer at the end,
    // -1 on a read error, with failure set.
    std::int64_t readAt(std::int64_t offset, std::uint8_t* dest, std::int64_t size,
                        Failure& failure);

private:
    bool holdsByteAt(std::int64_t offset);
    bool readStream(Failure& failure);

    image::ImageFile file_;
    std::unique_ptr<std::uint8_t[]> window_;
    std::vector<std::unique_ptr<std::uint8_t[]>> pieces_;  // a stream's content
    std::int64_t size_ = 0;
};

}  // namespace image

bool image::FileSource::open(const char* path, Failure& failure) {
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
        } else if (isOutOfMemory(code)) {
            kind = Kind::kOutOfMemory;
        }
        failure = Failure{kind, code};
        return false;
    }
    try {
        // Not cleared: only the bytes read into it are ever used, and
        // clearing would touch every page of it on every open.
        window_ = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kWindowSize]);
        if (file_.canSeek() && file_.tellsSize()) {
            size_ = std::min(file_.size(), kImageLimit);
            return true;
        }
        // A device that tells no size is read as a stream, so that no disk
        // is read from bytes past its size; but one that still holds a byte
        // at 2 GiB, as an endless one does, is refused before it is read.
        if (file_.canSeek() && holdsByteAt(kImageLimit)) {
            file_.close();
            failure = Failure{Failure::Kind::kTooLarge, 0};
            return false;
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

// A failed read says nothing of what is there: the stream's own reads will
// tell.
bool image::FileSource::holdsByteAt(std::int64_t offset) {
    std::uint8_t byte = 0;
    return file_.readAt(offset, &byte, 1) == 1;
}

bool image::FileSource::readStream(Failure& failure) {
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

std::int64_t image::FileSource::readAt(std::int64_t offset, std::uint8_t* dest, std::int64_t size,
                                       Failure& failure) {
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

// Everything the reader knows: the disks indexed, the selection, the sector
// range, the first failure, and the image's bytes with the place being read.
// Only this file sees it, so that none of it is part of the library's
// binary interface.
class VANTREX_NO_EXPORT DiskImage::State {
public:
    State() = default;
    explicit State(Failure failure) : failure_(failure) {}

    // A new object's state, answering the queries of a DiskImage that has
    // none; and the state of one whose state could not be allocated. Both
    // are never changed.
    static const State& fresh();
    static State& outOfMemory();

    // The operations of DiskImage, as its header describes them.
    bool open(const char* path);
    bool open(const std::uint8_t* data, std::size_t size);
    void close();
    void setSectorRange(int first, int last) {
        firstSector_ = first;
        lastSector_ = last;
    }
    bool selectDisk(int index);
    int readSector(const SectorPlace& place, std::uint8_t* dest, int capacity);
    int readSectors(const SectorPlace& start, std::uint8_t* dest, int length, RunEnd& end);
    // How a run ends where there is no image: nothing found, or a size code
    // no run reads.
    static RunEnd runWithoutImage(const SectorPlace& start);
    SectorPlace nextSector(const SectorPlace& at) const;
    // Hands each record to visit(const SectorRecord&), which returns false
    // to stop; returns the records handed over.
    template <typename Visit>
    int forEachRecord(int track, Visit visit);
    int listSectorIds(int track, std::uint8_t* dest, int capacity);

    const Failure& failure() const { return failure_; }
    int diskCount() const { return diskCount_; }
    std::int64_t imageSize() const { return imageSize_; }
    const char* diskName() const { return diskName_; }
    int mediaType() const { return mediaType_; }
    int writeProtect() const { return writeProtect_; }
    std::int64_t diskOffset(int index) const {
        // The table's own bound is checked too: the count never exceeds it,
        // but the compiler cannot know that.
        return index >= 0 && index < diskCount_ && index < kMaxDisks ? diskOffsets_[index] : -1;
    }
    std::uint32_t diskSize() const { return static_cast<std::uint32_t>(diskSize_); }

private:
    // Lets go of the image's bytes; the disk count and selection stay.
    void releaseSource();
    bool openFile(const char* path);
    bool indexDisks();
    void clearSelection();
    void dropOverlappingEntries();
    void fail(Failure::Kind kind, int systemError);
    // A lookup ends at a record whose sector count is 0; a listing lists it
    // and goes on.
    enum class Walk { kLookup, kListing };
    template <typename Visit>
    int walkTrack(int track, Walk walk, Visit visit);
    // Copies the data of the record whose header was just taken.
    int readData(const std::uint8_t* header, std::uint8_t* dest, int capacity);
    // A walk's reads take kJumpReadSize and more, as described above; an
    // exact read takes just the bytes wanted.
    enum class Reads { kWalk, kExact };
    bool seekTo(std::int64_t position, Reads reads = Reads::kWalk);
    bool seekTrack(int track);
    // The count bytes at the read position, in place, with the position
    // moved past them; nullptr when the image ends before them. A walk
    // gives the number of records it has passed.
    const std::uint8_t* take(int count, int walkedRecords = 0);
    // Copies up to count bytes from the read position; returns how many the
    // image held.
    int readBytes(std::uint8_t* dest, int count);
    // Brings the bytes from position on, at least `wanted` of them where the
    // image holds them, into view; false when none are there.
    bool fill(std::int64_t position, int wanted, int walkedRecords);
    // Before a read of the bytes up to `end` for the read position
    // `position`: keeps the bytes in view that lead on to it, as many as
    // the window holds with the new ones, and lets go of the rest. The read
    // then starts at the end of what was kept.
    void keepInView(std::int64_t position, std::int64_t end);
    // Every operation that reads starts here: an empty window, and no read
    // error yet in this call.
    void startCall();

    std::unique_ptr<image::FileSource> file_;
    bool open_ = false;
    bool readFailedInCall_ = false;
    Failure failure_;
    int diskCount_ = 0;
    int firstSector_ = 1;
    int lastSector_ = 16;
    std::int32_t diskOffsets_[kMaxDisks] = {};
    // Each disk's size field as open read it: selecting a disk reads the
    // rest of its header, so that no call reads those bytes again.
    std::int32_t diskSizes_[kMaxDisks] = {};
    std::int32_t diskSize_ = 0;
    std::int32_t diskBase_ = -1;
    // The selected disk's track offset table as stored; an entry is decoded
    // when its track is looked up, so that selecting a disk costs a copy.
    std::uint8_t trackTable_[kTrackCount * d88::kTrackEntrySize] = {};
    int mediaType_ = -1;
    int writeProtect_ = -1;
    char diskName_[kNameLength + 1] = {};
    std::int64_t imageSize_ = 0;

    // The bytes in view: viewLength_ bytes of the image from viewStart_ on.
    // A memory image is in view whole; a file shows the part its window last
    // read, and every operation starts with that window empty, so each call
    // sees the file as it is at that moment. The read position is
    // viewStart_ + cursor_; a skip may carry it past the view.
    const std::uint8_t* view_ = nullptr;
    std::int64_t viewStart_ = 0;
    std::int64_t viewLength_ = 0;
    std::int64_t cursor_ = 0;
    // What the next read of a file takes besides what it needs: what a read
    // at the place last sought may take, and the bytes walked since that
    // place or the last read, of which farData_ were skipped far apart, and
    // the records a walk had passed at that read.
    std::int64_t placeRead_ = 0;
    std::int64_t walkFrom_ = 0;
    std::int64_t farData_ = 0;
    int recordsAtRead_ = 0;
    // How the reads from the place last sought go, and where the walk under
    // way began: its records are what a run looks up again, so they are
    // kept in view while the window has room.
    Reads reads_ = Reads::kWalk;
    std::int64_t walkStart_ = 0;
};

const DiskImage::State& DiskImage::State::fresh() {
    static const State state;
    return state;
}

DiskImage::State& DiskImage::State::outOfMemory() {
    static State state(Failure{Failure::Kind::kOutOfMemory, 0});
    return state;
}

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

void DiskImage::State::fail(Failure::Kind kind, int systemError) {
    if (failure_.kind == Failure::Kind::kNone) {
        failure_ = Failure{kind, systemError};
    }
}

bool DiskImage::State::open(const char* path) {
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

bool DiskImage::State::openFile(const char* path) {
    try {
        file_ = std::make_unique<image::FileSource>();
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

bool DiskImage::State::open(const std::uint8_t* data, std::size_t size) {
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

void DiskImage::State::close() {
    releaseSource();
    failure_ = Failure{};
    diskCount_ = 0;
    mediaType_ = -1;
    writeProtect_ = -1;
}

// Only the source goes: a failed open leaves the disk count and the last
// selection's fields as they were, though nothing can be read through them.
void DiskImage::State::releaseSource() {
    file_.reset();
    open_ = false;
    view_ = nullptr;
    viewStart_ = 0;
    viewLength_ = 0;
    cursor_ = 0;
    imageSize_ = 0;
}

// Indexes into a table of its own, so that an open that fails on a read
// error leaves the earlier count and offsets in place. Of each disk's
// header only the size is read here, and the disk counts when the image's
// size holds the whole header. The first disk's size field is read even
// where the size says it is not there, so that a source that cannot be read
// says so now.
bool DiskImage::State::indexDisks() {
    startCall();
    std::int32_t offsets[d88::kMaxDisks] = {};
    std::int32_t sizes[d88::kMaxDisks] = {};
    int count = 0;
    std::int64_t offset = 0;
    while (count < d88::kMaxDisks) {
        const bool held = offset + d88::kDiskHeaderSize <= imageSize_;
        if (!held && count > 0) {
            break;
        }
        const std::uint8_t* field = seekTo(offset + d88::kDiskSizeOffset, Reads::kExact)
                                        ? take(d88::kDiskSizeLength)
                                        : nullptr;
        if (field == nullptr || !held) {
            break;
        }
        // A size of 2^31 or more, or one that carries the next disk past the
        // 32-bit offset range, leaves nothing that could be found after it.
        const std::int32_t size = d88::readS32(field);
        offsets[count] = static_cast<std::int32_t>(offset);
        sizes[count] = size;
        ++count;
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
    std::copy(std::begin(sizes), std::end(sizes), std::begin(diskSizes_));
    diskCount_ = count;
    return true;
}

bool DiskImage::State::selectDisk(int index) {
    if (!open_) {
        return false;
    }
    clearSelection();
    startCall();
    if (index < 0 || index >= diskCount_) {
        return false;
    }
    // The header is read in the two parts around its size field, which open
    // read: the name and flags, then the track table.
    const std::int64_t base = diskOffsets_[index];
    const std::uint8_t* head = seekTo(base, Reads::kExact) ? take(d88::kDiskSizeOffset) : nullptr;
    if (head == nullptr) {
        return false;  // the image has shrunk since it was opened, or a read failed
    }
    // Taken before the table is read, which may read over the head.
    const int mediaType = head[d88::kMediaTypeOffset];
    const int writeProtect = head[d88::kWriteProtectOffset];
    char name[d88::kNameLength + 1] = {};
    for (int i = 0; i < d88::kNameLength && head[d88::kNameOffset + i] != 0; ++i) {
        name[i] = static_cast<char>(head[d88::kNameOffset + i]);
    }
    const std::uint8_t* table =
        seekTo(base + d88::kTrackTableOffset, Reads::kExact) ? take(sizeof trackTable_) : nullptr;
    if (table == nullptr) {
        return false;
    }
    std::memcpy(trackTable_, table, sizeof trackTable_);
    dropOverlappingEntries();
    mediaType_ = mediaType;
    writeProtect_ = writeProtect;
    diskSize_ = diskSizes_[index];
    std::copy(std::begin(name), std::end(name), diskName_);
    diskBase_ = diskOffsets_[index];
    return true;
}

void DiskImage::State::dropOverlappingEntries() {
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
int DiskImage::State::walkTrack(int track, Walk walk, Visit visit) {
    if (!seekTrack(track)) {
        return 0;
    }
    walkStart_ = viewStart_ + cursor_;
    for (int i = 0; i < kMaxRecordsPerWalk; ++i) {
        const std::int64_t at = viewStart_ + cursor_;
        const std::uint8_t* header = take(d88::kRecordHeaderSize, i);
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

int DiskImage::State::readSector(const SectorPlace& place, std::uint8_t* dest, int capacity) {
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

int DiskImage::State::readData(const std::uint8_t* header, std::uint8_t* dest, int capacity) {
    // Only what actually arrived counts: a sector cut short by the end of
    // the image is not reported as whole.
    return readBytes(dest, std::min(d88::readU16(header + d88::kRecordDataSize), capacity));
}

namespace {

// One more, held at the largest int: a caller may step from any value.
int stepUp(int value) { return value < std::numeric_limits<int>::max() ? value + 1 : value; }

}  // namespace

inline SectorPlace DiskImage::State::nextSector(const SectorPlace& at) const {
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

RunEnd DiskImage::State::runWithoutImage(const SectorPlace& start) {
    RunEnd end;
    end.at = start;
    const int n = start.id.n;
    end.stop =
        n < 0 || n > d88::kMaxSizeCode ? RunEnd::Stop::kBadSizeCode : RunEnd::Stop::kNotFound;
    return end;
}

int DiskImage::State::readSectors(const SectorPlace& start, std::uint8_t* dest, int length,
                                  RunEnd& end) {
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

template <typename Visit>
int DiskImage::State::forEachRecord(int track, Visit visit) {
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

int DiskImage::State::listSectorIds(int track, std::uint8_t* dest, int capacity) {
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

void DiskImage::State::clearSelection() {
    diskBase_ = -1;
    mediaType_ = -1;
    writeProtect_ = -1;
    diskSize_ = 0;
    std::fill(diskName_, diskName_ + d88::kNameLength + 1, '\0');
}

bool DiskImage::State::seekTo(std::int64_t position, Reads reads) {
    if (position < 0 || position > kMaxOffset) {
        return false;
    }
    // Only the read position moves: a file is read when bytes outside the
    // window are wanted, and a read past the end leaves nothing behind.
    if (file_ != nullptr) {
        const std::int64_t beyondView = position - (viewStart_ + viewLength_);
        const bool exact = reads == Reads::kExact;
        placeRead_ = exact || (viewLength_ > 0 && beyondView > kFarJump) ? 0 : kFirstReadSize;
        reads_ = reads;
        walkFrom_ = position;
        farData_ = 0;
        recordsAtRead_ = 0;
    }
    cursor_ = position - viewStart_;
    return true;
}

bool DiskImage::State::seekTrack(int track) {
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

const std::uint8_t* DiskImage::State::take(int count, int walkedRecords) {
    if (cursor_ < 0 || cursor_ + count > viewLength_) {
        if (!fill(viewStart_ + cursor_, count, walkedRecords) || count > viewLength_) {
            return nullptr;
        }
    }
    const std::uint8_t* bytes = view_ + cursor_;
    cursor_ += count;
    return bytes;
}

int DiskImage::State::readBytes(std::uint8_t* dest, int count) {
    int done = 0;
    while (done < count) {
        if (cursor_ < 0 || cursor_ >= viewLength_) {
            if (!fill(viewStart_ + cursor_, count - done, 0)) {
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

void DiskImage::State::startCall() {
    readFailedInCall_ = false;
    if (file_ != nullptr) {
        viewLength_ = 0;
    }
}

bool DiskImage::State::fill(std::int64_t position, int wanted, int walkedRecords) {
    if (file_ == nullptr || position < 0 || position >= kImageLimit) {
        return false;  // an image in memory is in view whole
    }
    const std::int64_t walked = position - walkFrom_ - farData_;
    const std::int64_t records = std::max(walkedRecords - recordsAtRead_, 0);
    const std::int64_t ahead =
        std::min<std::int64_t>(std::max(placeRead_, walked + kJumpReadSize * records), kWindowSize);
    const int least = reads_ == Reads::kExact ? 0 : kJumpReadSize;
    const int needed = std::min(std::max(wanted, least), kWindowSize);
    const std::int64_t size =
        std::min(std::max<std::int64_t>(ahead, needed), kImageLimit - position);
    placeRead_ = 0;
    walkFrom_ = position;
    farData_ = 0;
    recordsAtRead_ = walkedRecords;
    keepInView(position, position + size);
    cursor_ = position - viewStart_;
    const std::int64_t from = viewStart_ + viewLength_;
    Failure failure;
    const std::int64_t got =
        file_->readAt(from, file_->window() + viewLength_, position + size - from, failure);
    if (got < 0) {
        viewLength_ = 0;
        readFailedInCall_ = true;
        fail(failure.kind, failure.systemError);
        return false;
    }
    viewLength_ += got;
    return cursor_ < viewLength_;
}

void DiskImage::State::keepInView(std::int64_t position, std::int64_t end) {
    const std::int64_t viewEnd = viewStart_ + viewLength_;
    // A walk that stepped over a little data past the view reads it too:
    // the run that steps over a record's data may come back for it, and
    // would then read it on its own. Data further on is never read ahead,
    // nor anything an exact read does not ask for.
    const std::int64_t gap = reads_ == Reads::kExact ? 0 : kFarJump;
    // The whole view if it fits, else the records of the walk under way,
    // else the bytes from the read position on, if any.
    std::int64_t keep = viewStart_;
    if (end - keep > kWindowSize) {
        keep = std::max(keep, std::min(walkStart_, position));
    }
    if (end - keep > kWindowSize) {
        keep = position;
    }
    if (viewLength_ == 0 || position < viewStart_ || position - viewEnd > gap || keep >= viewEnd) {
        viewStart_ = position;
        viewLength_ = 0;
        return;
    }
    if (keep > viewStart_) {
        std::uint8_t* window = file_->window();
        std::memmove(window, window + (keep - viewStart_),
                     static_cast<std::size_t>(viewEnd - keep));
    }
    viewStart_ = keep;
    viewLength_ = viewEnd - keep;
}

// ---- DiskImage: the public calls over the state ----

namespace {

// Copies the first `size` bytes of value, the size of the caller's struct,
// which may be an earlier and shorter form of it.
template <typename T>
void copyPrefix(void* dest, const T& value, std::size_t size) {
    static_assert(std::is_trivially_copyable_v<T>, "copied as bytes");
    std::memcpy(dest, &value, std::min(size, sizeof value));
}

}  // namespace

void DiskImage::StateDeleter::operator()(State* state) const noexcept {
    if (state != &State::outOfMemory()) {
        delete state;
    }
}

DiskImage::DiskImage() noexcept = default;
DiskImage::~DiskImage() = default;  // the state goes, and an open file with it

DiskImage::State* DiskImage::ownState() {
    if (state_ != nullptr && state_.get() != &State::outOfMemory()) {
        return state_.get();
    }
    // The state is allocated once for the object's life. When memory runs
    // out, the pointer stands for that failure, which failure() then tells,
    // and the next call that needs the state tries again.
    std::unique_ptr<State, StateDeleter> made(new (std::nothrow) State);
    if (made == nullptr) {
        state_.reset(&State::outOfMemory());
        return nullptr;
    }
    state_ = std::move(made);
    return state_.get();
}

DiskImage::State* DiskImage::openState() {
    return state_ != nullptr && state_.get() != &State::outOfMemory() ? state_.get() : nullptr;
}

const DiskImage::State& DiskImage::state() const {
    return state_ != nullptr ? *state_ : State::fresh();
}

bool DiskImage::open(const char* path) {
    if (path == nullptr) {
        close();
        return true;
    }
    State* state = ownState();
    return state != nullptr && state->open(path);
}

bool DiskImage::open(const std::uint8_t* data, std::size_t size) {
    State* state = ownState();
    return state != nullptr && state->open(data, size);
}

void DiskImage::close() {
    if (State* state = openState()) {
        state->close();
    } else {
        state_.reset();  // as new, with no failure to tell
    }
}

const Failure& DiskImage::failure() const { return state().failure(); }

bool DiskImage::failed() const { return failure().kind != Failure::Kind::kNone; }

int DiskImage::diskCount() const { return state().diskCount(); }

std::int64_t DiskImage::imageSize() const { return state().imageSize(); }

bool DiskImage::setSectorRange(int first, int last) {
    State* state = ownState();
    if (state == nullptr) {
        return false;
    }
    state->setSectorRange(first, last);
    return true;
}

// The calls that read need no state of their own: without one, no image is
// open and nothing is found.
bool DiskImage::selectDisk(int index) {
    State* state = openState();
    return state != nullptr && state->selectDisk(index);
}

int DiskImage::readSector(const SectorPlace& place, std::uint8_t* dest, int capacity) {
    State* state = openState();
    return state != nullptr ? state->readSector(place, dest, capacity) : 0;
}

int DiskImage::readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int capacity) {
    return readSector(SectorPlace{track, SectorId{c, h, r, n}}, dest, capacity);
}

int DiskImage::readSectors(const SectorPlace& start, std::uint8_t* dest, int length) {
    RunEnd end;
    return readSectorsUpTo(start, dest, length, &end, sizeof end);
}

int DiskImage::readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int length) {
    return readSectors(SectorPlace{track, SectorId{c, h, r, n}}, dest, length);
}

int DiskImage::readSectorsUpTo(const SectorPlace& start, std::uint8_t* dest, int length,
                               RunEnd* end, std::size_t size) {
    State* state = openState();
    RunEnd run;
    int delivered = 0;
    if (state != nullptr) {
        delivered = state->readSectors(start, dest, length, run);
    } else {
        run = State::runWithoutImage(start);
    }
    copyPrefix(end, run, size);
    return delivered;
}

SectorPlace DiskImage::nextSector(const SectorPlace& at) const { return state().nextSector(at); }

int DiskImage::forEachRecord(int track, const std::function<bool(const SectorRecord&)>& visit) {
    State* state = openState();
    if (state == nullptr || !visit) {
        return 0;
    }
    return state->forEachRecord(track, [&](const SectorRecord& record) { return visit(record); });
}

int DiskImage::listSectorsUpTo(int track, SectorRecord* dest, int capacity, std::size_t size) {
    State* state = openState();
    int listed = 0;
    if (state == nullptr || capacity <= 0) {
        return listed;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(dest);
    state->forEachRecord(track, [&](const SectorRecord& record) {
        copyPrefix(bytes + static_cast<std::size_t>(listed) * size, record, size);
        ++listed;
        return listed < capacity;
    });
    return listed;
}

int DiskImage::listSectorIds(int track, std::uint8_t* dest, int capacity) {
    State* state = openState();
    return state != nullptr ? state->listSectorIds(track, dest, capacity) : 0;
}

const char* DiskImage::diskName() const { return state().diskName(); }

int DiskImage::mediaType() const { return state().mediaType(); }

int DiskImage::writeProtect() const { return state().writeProtect(); }

std::int64_t DiskImage::diskOffset(int index) const { return state().diskOffset(index); }

std::uint32_t DiskImage::diskSize() const { return state().diskSize(); }

}  // namespace vantrex
