// vantrex::DiskImage reads a D88 floppy image, from a file or from memory:
// it indexes the disks laid end to end, selects one, finds sectors by their
// C/H/R/N IDs, reads runs across tracks and lists a track's records.
//
// The contract in short:
// - Limits: 64 disks an image, track indexes 0..163, size codes N 0..23
//   (sectorLength(n) = 128 << n). Only the first 2 GiB of any image are read.
//   A lookup or listing walks at most kMaxRecordsPerWalk records of a track,
//   whatever the records' sector counts say.
// - Failures are results: nothing prints or throws. A sector that is not on
//   the disk reads as 0 bytes (or stops a run); a failure of the system (a
//   file that will not open, a read error, memory) is kept as well, and
//   failure() tells it, so a read error never passes for a missing sector.
//   Check failed() after the reads whose results you keep.
// - Allocation: the object is one pointer and allocates nothing until the
//   first open() or setSectorRange(), which allocate its state (about
//   1.3 KiB); open(path) adds a 256 KiB read window and, for a stream that
//   cannot seek or a device that tells no size, its whole content in 1 MiB
//   pieces, which go when the image closes. Running out of memory is a result too: the call fails
//   and failure() says kOutOfMemory.
// - Threads: one DiskImage serves one thread at a time; separate objects are
//   independent. Nothing depends on the locale or the console's code page.
//
// The binary interface, for programs linked against libvantrex.so.2:
// - What 2.x promises: a program built against the header of any 2.x release
//   runs unchanged with the library of that or any later 2.x release. A
//   release within 2.x only adds: functions, constants, enumerators at the
//   end of an enum (so a switch over Failure::Kind or RunEnd::Stop needs a
//   default), and fields at the end of SectorRecord, RunEnd and Failure. No
//   result changes its meaning.
// - What bumps the major version (and the library's SOVERSION with it):
//   removing a function or changing its parameters or meaning; changing,
//   moving or removing a field or a constant's value; any change to SectorId
//   or SectorPlace; anything else after which a 2.0 program would misbehave.
// - How the structs keep room to grow: DiskImage holds nothing but a pointer
//   to its state, which only the library sees, and has no inline function
//   that reads it. SectorId and SectorPlace are complete values, passed both
//   ways and by value, so they never change in 2.x. The others grow only at
//   their end, and no call ever lays out an array of them or writes one
//   with a size other than the program's own: the library hands a Failure,
//   and a SectorRecord to a visitor, by reference to its own object, of
//   which a program reads the fields it knows; and listSectors and
//   readSectors with a RunEnd are inline here, passing the program's
//   sizeof to the library, which writes only that much of each. A size
//   field in each struct would do the same at the cost of setting it before
//   every call; the program's sizeof cannot be forgotten.
#ifndef VANTREX_DISK_IMAGE_H
#define VANTREX_DISK_IMAGE_H

#include <vantrex/export.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace vantrex {

// A sector's ID as the disk records it: cylinder, head, sector number and
// size code. Read from a record each is one byte; a run's own position may
// count past 255.
struct SectorId {
    int c = 0;
    int h = 0;
    int r = 0;
    int n = 0;
};

inline bool operator==(const SectorId& a, const SectorId& b) {
    return a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n;
}
inline bool operator!=(const SectorId& a, const SectorId& b) { return !(a == b); }

// A sector's place: the track index it is looked up in, and its ID.
struct SectorPlace {
    int track = 0;
    SectorId id;
};

// One record of a track as listed: the ID, the sector count and data size its
// header states, where the header stands in the image and how many of the
// data bytes the image holds (fewer than dataSize when the image ends inside
// them; measured against the image's size when it was opened).
//
// The density, deleted-data and status bytes and the five reserved bytes
// are kept as stored; no lookup or run looks at them. The values the D88
// layout defines are named below; any other value is kept as it is.
struct SectorRecord {
    static constexpr int kDoubleDensity = 0x00;
    static constexpr int kSingleDensity = 0x40;
    static constexpr int kHighDensity = 0x01;

    static constexpr int kNormalData = 0x00;
    static constexpr int kDeletedData = 0x10;

    static constexpr int kStatusNormal = 0x00;
    static constexpr int kStatusDeletedData = 0x10;
    static constexpr int kStatusIdCrcError = 0xA0;
    static constexpr int kStatusDataCrcError = 0xB0;
    static constexpr int kStatusNoAddressMark = 0xE0;
    static constexpr int kStatusNoDataMark = 0xF0;

    static constexpr int kReservedLength = 5;

    SectorId id;
    int sectorCount = 0;
    int dataSize = 0;
    int dataHeld = 0;
    std::int64_t offset = 0;
    int density = 0;  // header byte 6
    int deleted = 0;  // header byte 7
    int status = 0;   // header byte 8, the controller's result when dumped
    std::uint8_t reserved[kReservedLength] = {};  // header bytes 9..13
};

// How a run of sectors ended. `delivered` is what readSectors returns: the
// bytes of the whole pieces that arrived. `held` also counts the bytes of the
// sector the run stopped in that did arrive (a sector shorter than its piece,
// or one cut by the end of the image): dest holds `held` bytes.
struct RunEnd {
    enum class Stop {
        kComplete,     // every byte asked for arrived
        kNotFound,     // no record with the sector's ID (or no disk selected)
        kShortSector,  // the record holds fewer data bytes than the piece
        kCut,          // the image ends inside the sector's data
        kReadError,    // the system failed to read the image; see failure()
        kBadSizeCode,  // n outside 0..23: nothing was read
    };
    Stop stop = Stop::kComplete;
    // Where the run stopped; after a complete run, the sector that would
    // have come next.
    SectorPlace at;
    int delivered = 0;
    int held = 0;
};

// Why an image could not be opened or read.
struct Failure {
    enum class Kind {
        kNone,
        kNotFound,      // nothing by that name (an empty name included)
        kNoPermission,  // the system refused access
        kIsDirectory,   // the name is a folder
        kTooLarge,      // a stream, or a device that tells no size, runs past 2 GiB
        kOutOfMemory,   // the reader's state, read window or a stream's content did not fit
        kOpenError,     // the file would not open for another reason
        kReadError,     // the system failed to read bytes of the image
        kNoData,        // open(data, size) with null data and a nonzero size
    };
    Kind kind = Kind::kNone;
    // errno, or GetLastError() on Windows, where the system gave one; else 0.
    int systemError = 0;
};

class VANTREX_EXPORT DiskImage final {
public:
    static constexpr int kMaxDisks = 64;
    static constexpr int kTrackCount = 164;  // track indexes 0..163
    static constexpr int kNameLength = 16;   // diskName() holds at most this many bytes
    // No well-formed track holds more records than a two-byte sector count
    // can state: no walk of a track goes further.
    static constexpr int kMaxRecordsPerWalk = 0xFFFF;
    // 128 << N stays a positive 32-bit value up to this N.
    static constexpr int kMaxSizeCode = 23;
    // The write-protect byte of a protected disk.
    static constexpr int kWriteProtected = 0x10;

    // The bytes of a sector with size code n: 128 << n, or 0 for an n
    // outside 0..kMaxSizeCode, which no run can be read with.
    static constexpr int sectorLength(int n) { return n >= 0 && n <= kMaxSizeCode ? 128 << n : 0; }

    DiskImage() noexcept;
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;
    DiskImage(DiskImage&&) = delete;
    DiskImage& operator=(DiskImage&&) = delete;
    ~DiskImage();

    // Opens the image file at path and indexes its disks; no disk is selected
    // afterwards. The path is UTF-8 on Windows and the system's bytes
    // elsewhere. A stream that cannot seek (a pipe, a FIFO) is read whole
    // into memory; one longer than 2 GiB is refused. So is a device that can
    // seek but tells no size, its end lying at 0 (/dev/null): no disk is
    // read from bytes past a size. One that still holds a byte at 2 GiB, as
    // /dev/zero does, is refused at once, unread. A null path is close()
    // and returns true.
    //
    // False when the file cannot be opened (a directory included), its
    // stream is too long or memory runs out, or a read fails while indexing;
    // failure() says which. The image is then closed, and the disk count and
    // the selected disk's fields (name, media type, size, track table) keep
    // the values they had before the call, though nothing can be read
    // through them.
    bool open(const char* path);

    // Opens an image held in memory, read in place: the caller keeps the
    // bytes alive and unchanged until the image is closed (close(), another
    // open, or destruction). As with a file, only the first 2 GiB
    // are reachable. False for null data with a nonzero size, or when memory
    // runs out for the reader's state.
    bool open(const std::uint8_t* data, std::size_t size);

    // Closes the image and lets go of what it held: afterwards the disk
    // count is 0, mediaType() and writeProtect() are -1 and there is no
    // failure; the last selection's name, size and track table stay, though
    // nothing can be read through them.
    void close();

    // The first failure since the last call of open (that call included) or
    // close; kind kNone while there has been none. The reference stays valid
    // until the next call that is not const.
    const Failure& failure() const;
    bool failed() const;
    // A short English text for a kind, such as "No such file or directory".
    static const char* describe(Failure::Kind kind);

    int diskCount() const;

    // The image's size in bytes, up to 2 GiB: a file's as it was when opened.
    std::int64_t imageSize() const;

    // Sector numbers a run wraps between when it crosses to the next track
    // (1 and 16 unless set). Not checked; read afresh at every step. False
    // only when memory runs out for the reader's state: the range is then
    // as it was, and failure() says kOutOfMemory.
    bool setSectorRange(int first, int last);

    // Loads disk `index`'s header. False for an index outside
    // 0 .. diskCount() - 1, with no image open, or when the header can no
    // longer be read; no disk is selected then.
    //
    // A table of 160 entries is read as such: when the first track (the
    // smallest non-zero offset among entries 0..159) starts inside the
    // space of entries 160..163, the entries from there on are that track's
    // first bytes and stand for no track.
    bool selectDisk(int index);

    // Copies at most capacity bytes of the sector with the place's ID in its
    // track index to dest. Returns the number of bytes copied; 0 if the
    // sector is not found (or a read failed: see failure()).
    int readSector(const SectorPlace& place, std::uint8_t* dest, int capacity);

    // Reads length bytes of consecutive sectors from `start` on, stepping as
    // nextSector() does. Returns the bytes delivered, counting only whole
    // pieces (128 << n, the last one cut to what length leaves) that
    // arrived; `end` says where and why the run stopped.
    int readSectors(const SectorPlace& start, std::uint8_t* dest, int length);
    int readSectors(const SectorPlace& start, std::uint8_t* dest, int length, RunEnd& end) {
        return readSectorsUpTo(start, dest, length, &end, sizeof end);
    }

    // The same calls with the place as five numbers: track index, C, H, R, N.
    int readSector(int track, int c, int h, int r, int n, std::uint8_t* dest, int capacity);
    int readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int length);
    int readSectors(int track, int c, int h, int r, int n, std::uint8_t* dest, int length,
                    RunEnd& end) {
        return readSectorsUpTo(SectorPlace{track, SectorId{c, h, r, n}}, dest, length, &end,
                               sizeof end);
    }

    // The sector a run reads after `at`: the next sector number on the same
    // track, or after the last sector number of the range the first one of
    // the next track index, on the other head (and after head 1 the next
    // cylinder). A track, C or R at the largest int stays there instead of
    // overflowing, so such a place can be its own next; a run never gets
    // that far, as it steps only from a sector it found (track 0..163, C
    // and R 0..255).
    SectorPlace nextSector(const SectorPlace& at) const;

    // Hands each record of the track, in stored order, to visit until it
    // returns false; returns the number of records handed over. The walk
    // ends at a header the image cannot hold whole, after the record whose
    // position equals its own sector count minus one, and after
    // kMaxRecordsPerWalk records. A record with sector count 0 is listed and
    // does not end the walk (a lookup stops there). An empty visit is handed
    // nothing; an exception thrown by visit ends the walk and leaves the
    // image as usable as before.
    int forEachRecord(int track, const std::function<bool(const SectorRecord&)>& visit);

    // The same records into dest, at most capacity of them; returns how many.
    int listSectors(int track, SectorRecord* dest, int capacity) {
        return listSectorsUpTo(track, dest, capacity, sizeof *dest);
    }

    // Writes the C, H, R, N of each record of the track, in stored order, as
    // whole 4-byte entries within capacity. Returns the bytes written.
    int listSectorIds(int track, std::uint8_t* dest, int capacity);

    // The selected disk's name, NUL-terminated, at most kNameLength bytes;
    // empty before a selection and after one fails, kept on closing. The
    // text stays valid until the next call that is not const.
    const char* diskName() const;
    // The selected disk's media type byte; -1 before a selection, after one
    // fails and after close().
    int mediaType() const;
    // The selected disk's write-protect byte as stored (kWriteProtected, 0,
    // or any other value); -1 whenever mediaType() is -1.
    int writeProtect() const;

    // Where disk `index` starts in the image, as open indexed it; -1 for an
    // index outside 0 .. diskCount() - 1.
    std::int64_t diskOffset(int index) const;

    // The selected disk's size as its header states it (all 32 bits, so a
    // size the reader refuses still shows as written); 0 until a selection
    // succeeds and after one fails, and kept, like the name, on closing.
    std::uint32_t diskSize() const;

private:
    // The calls behind the inline ones above: each writes only the first
    // `size` bytes of every struct it fills, the program's sizeof, and steps
    // through an array by that size, so that fields added at their end in a
    // later 2.x never reach past a program's own objects.
    int readSectorsUpTo(const SectorPlace& start, std::uint8_t* dest, int length, RunEnd* end,
                        std::size_t size);
    int listSectorsUpTo(int track, SectorRecord* dest, int capacity, std::size_t size);

    // Everything the reader knows, defined inside the library only. Until
    // the first open or setSectorRange there is none; when memory for it ran
    // out, the pointer stands for that failure, and the next open or
    // setSectorRange tries again.
    class State;
    struct VANTREX_NO_EXPORT StateDeleter {
        void operator()(State* state) const noexcept;
    };
    // The state, allocated if there is none yet (nullptr if memory ran out);
    // the state only if there is one; and the state to answer queries from.
    VANTREX_NO_EXPORT State* ownState();
    VANTREX_NO_EXPORT State* openState();
    VANTREX_NO_EXPORT const State& state() const;
    std::unique_ptr<State, StateDeleter> state_;
};

}  // namespace vantrex

#endif
