// The sectors of one disk, found by C/H/R: an index built once from the
// track listings, so that a file system addresses its sectors by ID, whatever
// track index of the image holds them, and learns each one's status.
#ifndef VANTREX_FILES_SECTOR_MAP_H
#define VANTREX_FILES_SECTOR_MAP_H

#include <vantrex/disk_image.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrex::files {

// A sector's address on the disk as a file system computes it.
struct SectorKey {
    int c = 0;
    int h = 0;
    int r = 1;
};

// What the disk holds at an address.
struct SectorInfo {
    bool present = false;
    int track = -1;    // the image's track index holding it
    int n = 0;         // its size code
    int dataSize = 0;  // the data bytes its record holds (what the image holds of them)
    int status = 0;    // the FDC status byte as dumped
    bool deleted = false;
};

// How a sector read went.
enum class SectorRead {
    kGood,
    kMissing,  // no record with that C/H/R: dest is zeros
    kError,    // the record carries an error status: dest is its bytes as dumped
    kShort,    // the record holds fewer bytes than its size code: zeros follow them
    kFailed,   // the system failed to read the image: see DiskImage::failure()
};

class SectorMap {
public:
    // The C and R one byte each, H 0 or 1: every address a record can carry
    // that a file system uses.
    static constexpr int kCylinders = 256;
    static constexpr int kHeads = 2;
    static constexpr int kSectors = 256;
    // No file system here has tracks of more sectors: a longer walk is junk.
    static constexpr int kRecordsPerTrack = 512;

    // Indexes the selected disk of `image`. A record found in the track
    // index its C and H call for (2C + H) wins over one elsewhere; among
    // those, the first in stored order, as a lookup finds it. False only
    // when the system failed to read the image.
    bool build(DiskImage& image);

    SectorInfo info(const SectorKey& key) const;
    bool present(const SectorKey& key) const { return info(key).present; }

    // No controller reads a longer sector (N = 7): a read of the whole
    // sector stops there, whatever a hostile size code claims.
    static constexpr int kLongestRead = 16384;

    // Reads the sector into dest, resized to `length` bytes: the bytes it
    // holds, then zeros. `length` < 0 takes the sector's size code's, at
    // most kLongestRead. A sector whose size code has no length is short
    // when it holds fewer bytes than asked.
    SectorRead read(const SectorKey& key, std::vector<std::uint8_t>& dest, int length = -1) const;

    // The bytes a sector gives a file: its size code's, or `fallback` for
    // one that is missing or whose size code has no length.
    int length(const SectorKey& key, int fallback) const;

    // A sector of readAll's that did not read good: its index in the keys,
    // where its bytes start in what was read, how many, and how it went.
    struct Fault {
        std::size_t index = 0;
        std::int64_t offset = 0;
        int length = 0;
        SectorRead result = SectorRead::kGood;
    };
    // Appends the sectors' bytes to `bytes` one after another, each as
    // read() gives length(key, fallback) of it, until `limit` bytes, the
    // last sector cut there. Sectors that follow one another on a track
    // are read as one run of the image: one walk of the track, not one a
    // sector. Every sector that does not read good adds a Fault; reading
    // stops after one that failed (kFailed). With `shared`, for sectors
    // that other reads take too (a cross-linked file's), a whole sector
    // read good a second time is kept, up to kCacheBytes of them, and
    // read from there afterwards.
    void readAll(const std::vector<SectorKey>& keys, int fallback, std::int64_t limit,
                 std::vector<std::uint8_t>& bytes, std::vector<Fault>& faults,
                 bool shared = false) const;
    // Appends each sector's bytes as read(key, dest, length) gives them,
    // in runs as readAll; true when every one read good.
    bool readEach(const std::vector<SectorKey>& keys, int length,
                  std::vector<std::uint8_t>& bytes) const;

    // The number of records of cylinder c, head h, and the size code of its
    // sector R (-1 when there is none). For the geometry checks of detection.
    int recordsOn(int c, int h) const;
    int sizeCodeOf(const SectorKey& key) const;
    // One past the highest cylinder with a record on head h.
    int cylinders(int h) const;

    DiskImage& image() const { return *image_; }

private:
    // One record, under its C/H/R packed into one number that sorts by C,
    // then H, then R.
    struct Slot {
        std::uint32_t key = 0;
        std::int16_t track = -1;
        std::uint8_t n = 0;
        std::uint8_t status = 0;
        std::int32_t dataSize = 0;
        bool deleted = false;
        bool preferred = false;  // found in the track index 2C + H
    };
    static std::uint32_t keyOf(int c, int h, int r) {
        return static_cast<std::uint32_t>((c * kHeads + h) * kSectors + r);
    }
    const Slot* find(const SectorKey& key) const;
    // read() into dest[0, length) of a sector found (slot null when not).
    SectorRead readInto(const SectorKey& key, const Slot* slot, std::uint8_t* dest,
                        int length) const;
    // readAll's and readEach's reading: each sector for `fixed` bytes, or
    // when that is 0 for its size code's (`fallback` without one).
    void readKeys(const std::vector<SectorKey>& keys, int fixed, int fallback, std::int64_t limit,
                  bool stopOnFailure, bool shared, std::vector<std::uint8_t>& bytes,
                  std::vector<Fault>& faults) const;
    // Whether the slot's sector is kept, and so its first `length` bytes
    // can be copied from cache_[offset].
    bool kept(const Slot* slot, int length, std::size_t& offset) const {
        if (slot == nullptr) {
            return false;
        }
        const std::uint32_t state = kept_[static_cast<std::size_t>(slot - slots_.data())];
        if (state < kKept || length > DiskImage::sectorLength(slot->n)) {
            return false;
        }
        offset = state - kKept;
        return true;
    }
    // Notes a good read of `length` bytes of the slot's sector: a whole
    // sector read a second time is kept, while the cache has room.
    void note(const Slot* slot, const std::uint8_t* bytes, int length) const {
        std::uint32_t& state = kept_[static_cast<std::size_t>(slot - slots_.data())];
        if (state >= kKept || length != DiskImage::sectorLength(slot->n)) {
            return;  // only whole sectors are kept, once
        }
        if (state == kNeverRead) {
            state = kReadOnce;
        } else {
            keep(state, bytes, length);
        }
    }
    void keep(std::uint32_t& state, const std::uint8_t* bytes, int length) const;
    // Does the slot read whole, `length` bytes of it, with no fault?
    static bool readsGood(const Slot* slot, int length);

    DiskImage* image_ = nullptr;
    bool failedBefore_ = false;
    std::vector<Slot> slots_;   // sorted by key, one per key
    std::vector<int> rows_;     // per cylinder and head, where its slots start in slots_
    std::vector<int> records_;  // per cylinder and head
    int cylinders_[kHeads] = {};

    // The shared sectors read good more than once, up to kCacheBytes of
    // them, so that chains many entries share are read from the image
    // twice, not once an entry. What the image held when read.
    static constexpr std::size_t kCacheBytes = 4 << 20;
    static constexpr std::uint32_t kNeverRead = 0;
    static constexpr std::uint32_t kReadOnce = 1;
    static constexpr std::uint32_t kKept = 2;  // and more: kKept + its offset in cache_
    mutable std::vector<std::uint32_t> kept_;  // per slot
    mutable std::vector<std::uint8_t> cache_;
};

}  // namespace vantrex::files

#endif
