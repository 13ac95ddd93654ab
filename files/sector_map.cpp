#include "sector_map.h"

#include <algorithm>

namespace vantrex::files {

bool SectorMap::build(DiskImage& image) {
    image_ = &image;
    failedBefore_ = image.failed();
    slots_.clear();
    records_.assign(static_cast<std::size_t>(kCylinders * kHeads), 0);
    for (int track = 0; track < DiskImage::kTrackCount; ++track) {
        int walked = 0;
        image.forEachRecord(track, [&](const SectorRecord& record) {
            const SectorId& id = record.id;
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
                slot.preferred = track == 2 * id.c + id.h;
                slots_.push_back(slot);
            }
            return ++walked < kRecordsPerTrack;
        });
        if (image.failed() && !failedBefore_) {
            return false;
        }
    }
    // One record a key: the first in the preferred track, else the first
    // found at all; stable sorting keeps the stored order among equals.
    // Tracks are mostly stored in order, their sectors too: then there is
    // nothing to sort.
    const auto before = [](const Slot& a, const Slot& b) {
        return a.key != b.key ? a.key < b.key : a.preferred && !b.preferred;
    };
    if (!std::is_sorted(slots_.begin(), slots_.end(), before)) {
        std::stable_sort(slots_.begin(), slots_.end(), before);
    }
    slots_.erase(std::unique(slots_.begin(), slots_.end(),
                             [](const Slot& a, const Slot& b) { return a.key == b.key; }),
                 slots_.end());
    rows_.assign(static_cast<std::size_t>(kCylinders * kHeads + 1), 0);
    std::size_t at = 0;
    for (int row = 0; row <= kCylinders * kHeads; ++row) {
        while (at < slots_.size() && slots_[at].key < static_cast<std::uint32_t>(row * kSectors)) {
            ++at;
        }
        rows_[static_cast<std::size_t>(row)] = static_cast<int>(at);
    }
    return true;
}

const SectorMap::Slot* SectorMap::find(const SectorKey& key) const {
    if (key.c < 0 || key.c >= kCylinders || key.h < 0 || key.h >= kHeads || key.r < 0 ||
        key.r >= kSectors) {
        return nullptr;
    }
    const std::uint32_t wanted = keyOf(key.c, key.h, key.r);
    const auto at =
        std::lower_bound(slots_.begin(), slots_.end(), wanted,
                         [](const Slot& slot, std::uint32_t k) { return slot.key < k; });
    return at != slots_.end() && at->key == wanted ? &*at : nullptr;
}

SectorInfo SectorMap::info(const SectorKey& key) const {
    SectorInfo info;
    const Slot* slot = find(key);
    if (slot == nullptr) {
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
    const SectorInfo where = info(key);
    const int size = DiskImage::sectorLength(where.n);
    if (length < 0) {
        length = where.present ? std::min(size, kLongestRead) : 0;
    }
    dest.assign(static_cast<std::size_t>(length), 0);
    if (!where.present) {
        return SectorRead::kMissing;
    }
    const SectorPlace place{where.track, SectorId{key.c, key.h, key.r, where.n}};
    const int got = length == 0 ? 0 : image_->readSector(place, dest.data(), length);
    if (image_->failed() && !failedBefore_) {
        return SectorRead::kFailed;
    }
    if (where.status != SectorRecord::kStatusNormal &&
        where.status != SectorRecord::kStatusDeletedData) {
        return SectorRead::kError;
    }
    const int expected = size > 0 ? size : length;
    return got < std::min(length, expected) ? SectorRead::kShort : SectorRead::kGood;
}

int SectorMap::recordsOn(int c, int h) const {
    if (records_.empty() || c < 0 || c >= kCylinders || h < 0 || h >= kHeads) {
        return 0;
    }
    return records_[static_cast<std::size_t>(c * kHeads + h)];
}

int SectorMap::sizeCodeOf(const SectorKey& key) const {
    const SectorInfo where = info(key);
    return where.present ? where.n : -1;
}

int SectorMap::cylinders(int h) const {
    for (int c = kCylinders - 1; c >= 0; --c) {
        if (recordsOn(c, h) > 0) {
            return c + 1;
        }
    }
    return 0;
}

}  // namespace vantrex::files
