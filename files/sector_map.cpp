/*
 * Builds a sorted index of every sector record the image lists, keyed by a packed C/H/R, and
 * answers lookups and reads through it. build must run first. It fills slots_ with one slot per
 * key, rows_ with where each cylinder/head row starts in slots_, and records_ and cylinders_ with
 * the counts detection uses; it also resets the read cache. find narrows a lookup to one row
 * through rows_, and info, read, length and the batch readers all go through it. readKeys joins
 * consecutive sectors into one image run, and with sharing it copies sectors read good twice into
 * cache_ (note, keep) to serve later reads (kept). Failures count only when the image was not
 * already failed when build began.
 */
#include "sector_map.h"

#include <algorithm>
#include <limits>

namespace vantrex::files {

bool SectorMap::build(DiskImage& image) {
    image_ = &image;
    // Remembered so that every later check reports only failures that arise after indexing began,
    // not one the image already carried.
    failedBefore_ = image.failed();
    slots_.clear();
    // Counts every in-range record, duplicates included, under row c*kHeads+h. For example, C=3,
    // H=1 lands in row 7.
    records_.assign(static_cast<std::size_t>(kCylinders * kHeads), 0);
    rows_.clear();
    std::fill(std::begin(cylinders_), std::end(cylinders_), 0);
    // One buffer is reused for every track. listSectors is told its capacity, kRecordsPerTrack.
    std::vector<SectorRecord> listed(kRecordsPerTrack);
    for (int track = 0; track < DiskImage::kTrackCount; ++track) {
        const int count = image.listSectors(track, listed.data(), kRecordsPerTrack);
        for (int i = 0; i < count; ++i) {
            const SectorRecord& record = listed[static_cast<std::size_t>(i)];
            const SectorId& id = record.id;
            // Records whose C, H or R fall outside what a key packs are neither counted nor
            // indexed. N is not checked here.
            if (id.h >= 0 && id.h < kHeads && id.c >= 0 && id.c < kCylinders && id.r >= 0 &&
                id.r < kSectors) {
                ++records_[static_cast<std::size_t>(id.c * kHeads + id.h)];
                Slot slot;
                slot.key = keyOf(id.c, id.h, id.r);
                slot.track = static_cast<std::int16_t>(track);
                slot.n = static_cast<std::uint8_t>(id.n);
                slot.status = static_cast<std::uint8_t>(record.status);
                slot.dataSize = record.dataHeld;
                slot.deleted = record.deleted == SectorRecord::kDeletedData;
                // A record counts as preferred when its track index equals 2C+H. For example, C=5,
                // H=1 is preferred on track 11.
                slot.preferred = track == 2 * id.c + id.h;
                slots_.push_back(slot);
            }
        }
        // Checked after each track, so building stops at the first track whose listing made the
        // image fail. rows_ then stays empty, and every later lookup finds nothing.
        if (image.failed() && !failedBefore_) {
            return false;
        }
    }
    // One record a key: the first in the preferred track, else the first
    // found at all; stable sorting keeps the stored order among equals.
    // Tracks are mostly stored in order, their sectors too: then there is
    // nothing to sort.
    const auto before = [](const Slot& a, const Slot& b) {
        // Orders by key, then a preferred slot before a non-preferred one. Slots that are equal
        // under this test keep their stored order under stable_sort.
        return a.key != b.key ? a.key < b.key : a.preferred && !b.preferred;
    };
    if (!std::is_sorted(slots_.begin(), slots_.end(), before)) {
        std::stable_sort(slots_.begin(), slots_.end(), before);
    }
    // unique keeps the first slot of each run of equal keys. After the sort that is the first
    // preferred slot, if there is one, else the first one stored.
    slots_.erase(std::unique(slots_.begin(), slots_.end(),
                             [](const Slot& a, const Slot& b) { return a.key == b.key; }),
                 slots_.end());
    // kept_ runs parallel to slots_, and its offsets point into cache_, so both restart together
    // whenever slots_ is rebuilt.
    kept_.assign(slots_.size(), kNeverRead);
    cache_.clear();
    // rows_ has one extra entry, so row r's slots are [rows_[r], rows_[r+1]). Each entry is the
    // first slot whose key is at least row*kSectors. Row 1 starts at key 256, and the last entry
    // equals slots_.size().
    rows_.assign(static_cast<std::size_t>(kCylinders * kHeads + 1), 0);
    std::size_t at = 0;
    for (int row = 0; row <= kCylinders * kHeads; ++row) {
        while (at < slots_.size() && slots_[at].key < static_cast<std::uint32_t>(row * kSectors)) {
            ++at;
        }
        rows_[static_cast<std::size_t>(row)] = static_cast<int>(at);
    }
    // The scan runs down from the top cylinder and stops at the first one with a record. If head 0
    // has records on cylinders 0..39 only, the result is 40; a head with none stays 0.
    for (int h = 0; h < kHeads; ++h) {
        cylinders_[h] = 0;
        for (int c = kCylinders - 1; c >= 0 && cylinders_[h] == 0; --c) {
            cylinders_[h] = recordsOn(c, h) > 0 ? c + 1 : 0;
        }
    }
    return true;
}

const SectorMap::Slot* SectorMap::find(const SectorKey& key) const {
    if (key.c < 0 || key.c >= kCylinders || key.h < 0 || key.h >= kHeads || key.r < 0 ||
        key.r >= kSectors) {
        return nullptr;
    }
    // Empty when build has not run or stopped early: no slot can be found then.
    if (rows_.empty()) {
        return nullptr;
    }
    // Only the slots of the key's cylinder and head are searched.
    const std::uint32_t wanted = keyOf(key.c, key.h, key.r);
    const std::size_t row = static_cast<std::size_t>(key.c * kHeads + key.h);
    const auto first = slots_.begin() + rows_[row];
    const auto last = slots_.begin() + rows_[row + 1];
    // Most tracks number their sectors in a run: there the key's slot
    // stands as far from the first as its R is from the first's.
    if (first != last && wanted >= first->key &&
        wanted - first->key < static_cast<std::uint32_t>(last - first)) {
        const auto guess = first + (wanted - first->key);
        if (guess->key == wanted) {
            return &*guess;
        }
    }
    const auto at = std::lower_bound(
        first, last, wanted, [](const Slot& slot, std::uint32_t k) { return slot.key < k; });
    return at != last && at->key == wanted ? &*at : nullptr;
}

SectorInfo SectorMap::info(const SectorKey& key) const {
    SectorInfo info;
    const Slot* slot = find(key);
    if (slot == nullptr) {
        // A missing key gives the defaults: present false, track -1.
        return info;
    }
    info.present = true;
    info.track = slot->track;
    info.n = slot->n;
    info.dataSize = slot->dataSize;
    info.status = slot->status;
    info.deleted = slot->deleted;
    return info;
}

SectorRead SectorMap::read(const SectorKey& key, std::vector<std::uint8_t>& dest,
                           int length) const {
    const Slot* slot = find(key);
    if (length < 0) {
        // A missing sector gets length 0, so dest ends up empty and the result is kMissing. A
        // sector whose size code has a length is capped at kLongestRead.
        length = slot != nullptr ? std::min(DiskImage::sectorLength(slot->n), kLongestRead) : 0;
    }
    dest.resize(static_cast<std::size_t>(length));
    return readInto(key, slot, dest.data(), length);
}

SectorRead SectorMap::readInto(const SectorKey& key, const Slot* slot, std::uint8_t* dest,
                               int length) const {
    if (slot == nullptr) {
        // A missing sector never touches the image: dest is all zeros.
        std::fill(dest, dest + length, 0);
        return SectorRead::kMissing;
    }
    // The slot's track and stored N, joined to the key's C/H/R, address exactly the record that
    // was indexed, even when the record sits on a track other than 2C+H.
    const SectorPlace place{slot->track, SectorId{key.c, key.h, key.r, slot->n}};
    // A zero-length read skips the image. Whatever the image did not deliver is zero-filled.
    const int got = length == 0 ? 0 : image_->readSector(place, dest, length);
    std::fill(dest + got, dest + length, 0);
    // The failure check comes before the status check, so a failed image read reports kFailed even
    // for a record with an error status.
    if (image_->failed() && !failedBefore_) {
        return SectorRead::kFailed;
    }
    if (slot->status != SectorRecord::kStatusNormal &&
        slot->status != SectorRecord::kStatusDeletedData) {
        return SectorRead::kError;
    }
    const int size = DiskImage::sectorLength(slot->n);
    // expected falls back to the asked length when the size code has no length. For N=1 (256
    // bytes), asking for 128 and getting 128 is good; getting 100 is short.
    const int expected = size > 0 ? size : length;
    return got < std::min(length, expected) ? SectorRead::kShort : SectorRead::kGood;
}

int SectorMap::length(const SectorKey& key, int fallback) const {
    const Slot* slot = find(key);
    const int size = slot != nullptr ? DiskImage::sectorLength(slot->n) : 0;
    // fallback covers both a missing record and a size code with no length.
    return size > 0 ? size : fallback;
}

bool SectorMap::readsGood(const Slot* slot, int length) {
    // Judged from the index alone, without reading the image. This is what lets readKeys decide,
    // before reading, whether a sector may join a run.
    return slot != nullptr && DiskImage::sectorLength(slot->n) > 0 &&
           (slot->status == SectorRecord::kStatusNormal ||
            slot->status == SectorRecord::kStatusDeletedData) &&
           slot->dataSize >= length;
}

void SectorMap::readAll(const std::vector<SectorKey>& keys, int fallback, std::int64_t limit,
                        std::vector<std::uint8_t>& bytes, std::vector<Fault>& faults,
                        bool shared) const {
    // fixed is 0, so each sector reads its own length, and reading stops at the first kFailed.
    readKeys(keys, 0, fallback, limit, true, shared, bytes, faults);
}

bool SectorMap::readEach(const std::vector<SectorKey>& keys, int length,
                         std::vector<std::uint8_t>& bytes) const {
    std::vector<Fault> faults;
    // Every sector reads exactly `length` bytes, with no limit and no caching. Reading does not
    // stop on kFailed, and the faults serve only to decide the result.
    readKeys(keys, length, length, std::numeric_limits<std::int64_t>::max(), false, false, bytes,
             faults);
    return faults.empty();
}

void SectorMap::readKeys(const std::vector<SectorKey>& keys, int fixed, int fallback,
                         std::int64_t limit, bool stopOnFailure, bool shared,
                         std::vector<std::uint8_t>& bytes, std::vector<Fault>& faults) const {
    // Bytes are appended after what the vector already holds. done and each Fault offset count
    // from base.
    const std::size_t base = bytes.size();
    std::int64_t done = 0;
    std::size_t i = 0;
    // keys.size() means no sector is marked to be read by itself.
    std::size_t alone = keys.size();  // a sector a run stopped in: read by itself
    std::vector<const Slot*> run;     // the slots of a run, in order, when shared
    const auto sizeOf = [&](const Slot* slot) {
        if (fixed > 0) {
            return fixed;
        }
        return slot != nullptr && DiskImage::sectorLength(slot->n) > 0
                   ? DiskImage::sectorLength(slot->n)
                   : fallback;
    };
    while (i < keys.size() && done < limit) {
        const Slot* slot = find(keys[i]);
        const int size = sizeOf(slot);
        // The sector's size cut at the limit. For example, size 256, limit 1000 and done 768 give
        // take 232.
        const int take = static_cast<int>(std::min<std::int64_t>(size, limit - done));
        // Sectors kept from earlier reads, one after another in the cache
        // as they were read, are copied from there.
        std::size_t from = 0;
        // kept needs take to be at most the sector's length. The run grows while each next sector
        // is kept and its cached bytes start exactly where the previous one's end, so one insert
        // copies them all.
        if (!cache_.empty() && kept(slot, take, from)) {
            std::size_t length = static_cast<std::size_t>(take);
            std::size_t count = 1;
            std::size_t at = 0;
            while (i + count < keys.size() && done + static_cast<std::int64_t>(length) < limit) {
                const Slot* next = find(keys[i + count]);
                const int piece = static_cast<int>(std::min<std::int64_t>(
                    sizeOf(next), limit - done - static_cast<std::int64_t>(length)));
                if (!kept(next, piece, at) || at != from + length) {
                    break;
                }
                length += static_cast<std::size_t>(piece);
                ++count;
            }
            const auto first = cache_.begin() + static_cast<std::ptrdiff_t>(from);
            bytes.insert(bytes.end(), first, first + static_cast<std::ptrdiff_t>(length));
            done += static_cast<std::int64_t>(length);
            i += count;
            continue;
        }
        // The sectors after it that the image's own run steps to on the
        // same track, each read whole and good, as one run; a run reads
        // pieces of the size code's length.
        if (i != alone && readsGood(slot, take) && DiskImage::sectorLength(slot->n) == size) {
            SectorPlace place{slot->track, SectorId{keys[i].c, keys[i].h, keys[i].r, slot->n}};
            const SectorPlace start = place;
            run.clear();
            if (shared) {
                run.push_back(slot);
            }
            std::size_t count = 1;
            std::int64_t runBytes = take;
            while (i + count < keys.size() && done + runBytes < limit) {
                const SectorKey& key = keys[i + count];
                const Slot* next = find(key);
                const SectorPlace step = image_->nextSector(place);
                const int piece =
                    static_cast<int>(std::min<std::int64_t>(size, limit - done - runBytes));
                // The next key joins only if its slot is where the image's nextSector steps from
                // the current place: same track, same N, same ID. It must also read good, and the
                // run's total must still fit an int.
                if (next == nullptr || next->track != step.track || next->n != slot->n ||
                    SectorId{key.c, key.h, key.r, next->n} != step.id || !readsGood(next, piece) ||
                    runBytes + piece > std::numeric_limits<int>::max()) {
                    break;
                }
                place = step;
                runBytes += piece;
                if (shared) {
                    run.push_back(next);
                }
                ++count;
            }
            // A run of one falls through to the single read below.
            if (count > 1) {
                const std::size_t at = base + static_cast<std::size_t>(done);
                bytes.resize(at + static_cast<std::size_t>(runBytes));
                const int length = static_cast<int>(runBytes);
                const int got = image_->readSectors(start, bytes.data() + at, length);
                if (got == length) {
                    // The last piece may be cut by the limit; note ignores any piece that is not a
                    // whole sector.
                    for (std::size_t k = 0; shared && k < count; ++k) {
                        const std::size_t offset = k * static_cast<std::size_t>(size);
                        note(run[k], bytes.data() + at + offset,
                             static_cast<int>(std::min<std::int64_t>(
                                 size, runBytes - static_cast<std::int64_t>(offset))));
                    }
                    done += runBytes;
                    i += count;
                    continue;
                }
                // The sectors the run did not deliver whole are read one
                // by one, from the first of them, as read() reads them.
                const std::size_t whole = static_cast<std::size_t>(got / size);
                done += static_cast<std::int64_t>(whole) * size;
                i += whole;
                alone = i;
                bytes.resize(base + static_cast<std::size_t>(done));
                continue;
            }
        }
        const std::size_t at = base + static_cast<std::size_t>(done);
        bytes.resize(at + static_cast<std::size_t>(take));
        const SectorRead result = readInto(keys[i], slot, bytes.data() + at, take);
        if (result != SectorRead::kGood) {
            // The offset is relative to base. For a missing or short sector, the bytes there are
            // zeros or zero-padded.
            faults.push_back(Fault{i, done, take, result});
        } else if (shared && readsGood(slot, take)) {
            note(slot, bytes.data() + at, take);
        }
        done += take;
        ++i;
        // bytes already hold the failed sector's take bytes, zero-filled past what it delivered.
        if (result == SectorRead::kFailed && stopOnFailure) {
            return;
        }
    }
}

void SectorMap::keep(std::uint32_t& state, const std::uint8_t* bytes, int length) const {
    const std::size_t size = static_cast<std::size_t>(length);
    // When the cache would pass kCacheBytes, the state stays kReadOnce. note then calls keep again
    // on the sector's next good read, in case room has appeared.
    if (cache_.size() + size <= kCacheBytes) {
        // The slot points into the cache only once its bytes are there: an
        // insert that runs out of memory leaves both as they were.
        const std::size_t offset = cache_.size();
        cache_.insert(cache_.end(), bytes, bytes + size);
        // The state holds kKept plus the offset; kCacheBytes keeps that value well within 32 bits.
        state = static_cast<std::uint32_t>(kKept + offset);
    }
}

int SectorMap::recordsOn(int c, int h) const {
    if (records_.empty() || c < 0 || c >= kCylinders || h < 0 || h >= kHeads) {
        // Zero before build or for an address out of range.
        return 0;
    }
    return records_[static_cast<std::size_t>(c * kHeads + h)];
}

int SectorMap::sizeCodeOf(const SectorKey& key) const {
    const SectorInfo where = info(key);
    // -1 when no record holds that C/H/R.
    return where.present ? where.n : -1;
}

int SectorMap::cylinders(int h) const { return h >= 0 && h < kHeads ? cylinders_[h] : 0; }

}  // namespace vantrex::files
