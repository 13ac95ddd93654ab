// SeenRecords remembers each record header a disk's walks listed, by its
// offset, with the track, position and entry it was listed at, so that a
// later walk reaching it joins that track instead of listing its records
// again, and a map can point at the entry.
#ifndef VANTREX_INFO_SEEN_RECORDS_H
#define VANTREX_INFO_SEEN_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrex::info {

class SeenRecords {
public:
    // Where a record was first walked: a disk, a track of it, the record's
    // position in that track's walk, counted from 0, and the entry of the
    // track's listing that holds it (-1 when the listing is cut before it).
    struct Place {
        int disk = 0;
        int track = 0;
        int record = 0;
        int entry = -1;
    };

    // True, with its place, when offset was recorded before.
    bool find(std::int64_t offset, Place& place) const {
        if (slots_.empty()) {
            return false;
        }
        const std::uint32_t key = keyOf(offset);
        for (std::size_t at = slotOf(key);; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (slot.key == 0) {
                return false;
            }
            if (slot.key == key) {
                place = Place{slot.disk, slot.track, slot.record,
                              slot.entry == kNoEntry ? -1 : static_cast<int>(slot.entry)};
                return true;
            }
        }
    }

    // Records offset, which find() has not found. Offsets are below 2 GiB,
    // positions below 65,536, tracks below 164, disks below 64 and entries
    // below 255.
    void add(std::int64_t offset, const Place& place) {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        put(Slot{keyOf(offset), static_cast<std::uint8_t>(place.disk),
                 static_cast<std::uint8_t>(place.track), static_cast<std::uint16_t>(place.record),
                 place.entry < 0 ? kNoEntry : static_cast<std::uint8_t>(place.entry)});
        ++count_;
    }

    std::size_t size() const { return count_; }

private:
    struct Slot {
        std::uint32_t key = 0;  // the offset plus one; 0 marks a free slot
        std::uint8_t disk = 0;
        std::uint8_t track = 0;
        std::uint16_t record = 0;
        std::uint8_t entry = 0;
    };
    static constexpr std::size_t kFirstSize = 1024;
    static constexpr std::uint8_t kNoEntry = 0xFF;

    static std::uint32_t keyOf(std::int64_t offset) {
        return static_cast<std::uint32_t>(offset) + 1;
    }
    std::size_t mask() const { return slots_.size() - 1; }
    // Fibonacci hashing spreads offsets that differ by record lengths.
    std::size_t slotOf(std::uint32_t key) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15u) >>
                                        32) &
               mask();
    }

    void put(const Slot& slot) {
        std::size_t at = slotOf(slot.key);
        while (slots_[at].key != 0) {
            at = (at + 1) & mask();
        }
        slots_[at] = slot;
    }

    void grow() {
        std::vector<Slot> old(slots_.empty() ? kFirstSize : slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.key != 0) {
                put(slot);
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace vantrex::info

#endif
