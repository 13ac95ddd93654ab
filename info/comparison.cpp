#include "comparison.h"

#include <algorithm>
#include <cstddef>
#include <tuple>

#include "plan_table.h"

namespace vantrex::info {

namespace {

// The most data bytes a record's header can state.
constexpr int kLargestData = 0xFFFF;

// All four parts of an ID (each a byte when read from a record) in one number.
std::uint32_t idKey(const SectorId& id) {
    return (static_cast<std::uint32_t>(id.c) << 24) | (static_cast<std::uint32_t>(id.h) << 16) |
           (static_cast<std::uint32_t>(id.r) << 8) | static_cast<std::uint32_t>(id.n);
}

bool samePlace(const SeenRecords::Place& x, const SeenRecords::Place& y) {
    return x.disk == y.disk && x.track == y.track && x.record == y.record;
}

template <typename Entry>
void addTo(Listing<Entry>& listing, const Entry& entry, int& listingLeft) {
    ++listing.count;
    if (listing.listed.size() < static_cast<std::size_t>(kMaxListedEntries) && listingLeft > 0) {
        listing.listed.push_back(entry);
        --listingLeft;
    }
}

// The records of one image's walk of a track, and where lookups reach.
struct Walk {
    std::vector<SectorRecord> records;
    TrackWalk summary;
    std::vector<int> copies;  // per record: how many earlier records carry its ID
    int lookupEnd = 0;        // lookups reach the records before this position

    bool present() const { return summary.records > 0 || summary.joins; }
    bool reachable(int position) const {
        return position < lookupEnd && copies[static_cast<std::size_t>(position)] == 0;
    }
};

// One image with what the comparison has spent on it.
struct Side {
    explicit Side(DiskImage& image) : image(image), data(kLargestData) {}

    DiskImage& image;
    SeenRecords seen;
    std::int64_t walked = 0;
    std::int64_t dataReads = 0;
    std::int64_t lookups = 0;  // record headers the data reads' lookups passed
    std::int64_t dataBytes = 0;
    std::vector<std::uint8_t> data;

    bool mayRead(const SectorRecord& record, int position) const {
        return dataReads < kDataReadBudget && lookups + position + 1 <= kLookupBudget &&
               dataBytes + record.dataHeld <= kDataByteBudget;
    }

    // The record's data into `data`; the bytes read.
    int read(int track, const SectorRecord& record, int position) {
        ++dataReads;
        lookups += position + 1;
        dataBytes += record.dataHeld;
        const SectorId& id = record.id;
        return image.readSector(track, id.c, id.h, id.r, id.n, data.data(), kLargestData);
    }
};

// Fills in the copies and where lookups end, once the records are walked.
void findLookups(Walk& walk) {
    std::vector<std::pair<std::uint32_t, int>> sorted;  // (ID, position): equal IDs in order
    sorted.reserve(walk.records.size());
    for (std::size_t i = 0; i < walk.records.size(); ++i) {
        sorted.emplace_back(idKey(walk.records[i].id), static_cast<int>(i));
    }
    std::sort(sorted.begin(), sorted.end());
    walk.copies.assign(walk.records.size(), 0);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].first == sorted[i - 1].first) {
            walk.copies[static_cast<std::size_t>(sorted[i].second)] =
                walk.copies[static_cast<std::size_t>(sorted[i - 1].second)] + 1;
        }
    }
    walk.lookupEnd = static_cast<int>(walk.records.size());
    for (std::size_t i = 0; i < walk.records.size(); ++i) {
        if (walk.records[i].sectorCount == 0) {
            walk.lookupEnd = static_cast<int>(i);
            break;
        }
    }
}

// Walks a track of the selected disk. With `throughJoins` the walk goes on
// through records an earlier walk went through (the records before them were
// walked already); otherwise it stops at the first, as the single report's.
Walk walkTrack(Side& side, int disk, int track, bool throughJoins) {
    Walk walk;
    TrackWalk& summary = walk.summary;
    side.image.forEachRecord(track, [&](const SectorRecord& record) {
        const int position = static_cast<int>(walk.records.size());
        SeenRecords::Place place;
        const bool seen = side.seen.find(record.offset, place);
        // Walks of a track go to rising offsets: only another track's walk,
        // or this track's own first walk, can have passed a record.
        const bool own = seen && place.disk == disk && place.track == track;
        if (seen && !own && !summary.joins) {
            summary.joins = true;
            summary.joined = place;
            if (!throughJoins) {
                return false;
            }
        }
        if (!own) {
            if (side.walked >= kWalkBudget && position >= kMaxListedEntries) {
                summary.countStopped = true;
                return false;
            }
            ++side.walked;
        }
        if (!seen) {
            side.seen.add(record.offset, SeenRecords::Place{disk, track, position});
        }
        walk.records.push_back(record);
        return true;
    });
    summary.records = static_cast<int>(walk.records.size());
    findLookups(walk);
    return walk;
}

bool sameJoin(const TrackWalk& a, const TrackWalk& b) {
    return a.joins == b.joins &&
           (!a.joins || (a.records == b.records && samePlace(a.joined, b.joined)));
}

FieldSet recordFieldsDiffering(const SectorRecord& a, const SectorRecord& b) {
    FieldSet fields = 0;
    const auto note = [&fields](bool differ, RecordField field) {
        if (differ) {
            fields |= fieldBit(field);
        }
    };
    note(a.sectorCount != b.sectorCount, RecordField::kSectorCount);
    note(a.dataSize != b.dataSize, RecordField::kDataSize);
    note(a.density != b.density, RecordField::kDensity);
    note(a.deleted != b.deleted, RecordField::kDeleted);
    note(a.status != b.status, RecordField::kStatus);
    return fields;
}

FieldSet headerFieldsDiffering(const DiskHeader& a, const DiskHeader& b) {
    FieldSet fields = 0;
    const auto note = [&fields](bool differ, HeaderField field) {
        if (differ) {
            fields |= fieldBit(field);
        }
    };
    note(a.name != b.name, HeaderField::kName);
    note(a.writeProtect != b.writeProtect, HeaderField::kWriteProtect);
    note(a.mediaType != b.mediaType, HeaderField::kMediaType);
    note(a.size != b.size, HeaderField::kSize);
    note(a.headerLength != b.headerLength, HeaderField::kHeaderLength);
    return fields;
}

// The bytes that differ between two runs of data, counting those only the
// longer one holds; the offset of the first goes to `first` (-1: none).
int countDiffering(const std::uint8_t* a, int lengthA, const std::uint8_t* b, int lengthB,
                   int& first) {
    const int common = std::min(lengthA, lengthB);
    int differing = std::max(lengthA, lengthB) - common;
    first = differing > 0 ? common : -1;
    for (int i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            first = first < 0 || i < first ? i : first;
            ++differing;
        }
    }
    return differing;
}

DiskHeader headerOf(DiskImage& image, int index) {
    DiskHeader header;
    if (index >= image.diskCount()) {
        return header;
    }
    header.present = true;
    header.offset = image.diskOffset(index);
    header.readable = image.selectDisk(index);
    if (!header.readable) {
        return header;
    }
    header.name = image.diskName();
    header.writeProtect = image.writeProtect();
    header.mediaType = image.mediaType();
    header.size = image.diskSize();
    for (int track = 0; track < DiskImage::kTrackCount; ++track) {
        image.forEachRecord(track, [&](const SectorRecord& record) {
            const std::int64_t length = record.offset - header.offset;
            if (length >= 0 && (header.headerLength < 0 || length < header.headerLength)) {
                header.headerLength = length;
            }
            return false;
        });
    }
    return header;
}

class Comparer {
public:
    Comparer(DiskImage& a, DiskImage& b) : a_(a), b_(b) {}

    Comparison run() {
        Comparison comparison;
        comparison.diskCounts = {a_.image.diskCount(), b_.image.diskCount()};
        comparison.imageSizes = {a_.image.imageSize(), b_.image.imageSize()};
        const int disks = std::max(comparison.diskCounts.a, comparison.diskCounts.b);
        for (int index = 0; index < disks; ++index) {
            comparison.disks.push_back(compareDisk(index));
        }
        compareFiles(comparison);
        comparison.totals = totals_;
        return comparison;
    }

private:
    DiskComparison compareDisk(int index) {
        DiskComparison disk;
        disk.index = index;
        disk.headers = {headerOf(a_.image, index), headerOf(b_.image, index)};
        const Both<DiskHeader>& headers = disk.headers;
        if (!headers.a.present || !headers.b.present) {
            ++(headers.a.present ? totals_.disksOnlyIn.a : totals_.disksOnlyIn.b);
            return disk;
        }
        if (!headers.a.readable || !headers.b.readable) {
            ++totals_.unreadableDisks;
            return disk;
        }
        disk.headerFields = headerFieldsDiffering(headers.a, headers.b);
        totals_.headerFields |= disk.headerFields;
        if (!a_.image.selectDisk(index) || !b_.image.selectDisk(index)) {
            ++totals_.unreadableDisks;
            return disk;
        }
        for (int track = 0; track < DiskImage::kTrackCount; ++track) {
            compareTrack(disk, track);
        }
        return disk;
    }

    void compareTrack(DiskComparison& disk, int track) {
        Both<Walk> walks = {walkTrack(a_, disk.index, track, false),
                            walkTrack(b_, disk.index, track, false)};
        if (walks.a.present() != walks.b.present()) {
            const bool inA = walks.a.present();
            (inA ? disk.tracksOnlyIn.a : disk.tracksOnlyIn.b).push_back(track);
            ++(inA ? totals_.tracksOnlyIn.a : totals_.tracksOnlyIn.b);
            return;
        }
        if (!walks.a.present()) {
            return;
        }
        TrackComparison compared;
        compared.track = track;
        if (!sameJoin(walks.a.summary, walks.b.summary)) {
            // Where one image's track shares records with another track and
            // the other image's does not, the records a reader of the track
            // meets are compared, the shared ones included.
            compared.joinsDiffer = true;
            ++totals_.joinsDiffer;
            if (walks.a.summary.joins) {
                walks.a = walkTrack(a_, disk.index, track, true);
            }
            if (walks.b.summary.joins) {
                walks.b = walkTrack(b_, disk.index, track, true);
            }
        }
        compared.walks = {walks.a.summary, walks.b.summary};
        compareRecords(walks, compared);
        if (compared.walks.a.countStopped || compared.walks.b.countStopped) {
            ++totals_.countStopped;
        }
        if (compared.differs() || !compared.comparedWhole()) {
            disk.tracks.push_back(std::move(compared));
        }
    }

    // Pairs the n-th record with an ID in A with the n-th in B.
    void compareRecords(const Both<Walk>& walks, TrackComparison& compared) {
        using Key = std::tuple<std::uint32_t, int, int>;  // ID, copy, position
        const auto keysOf = [](const Walk& walk) {
            std::vector<Key> keys;
            keys.reserve(walk.records.size());
            for (std::size_t i = 0; i < walk.records.size(); ++i) {
                keys.emplace_back(idKey(walk.records[i].id), walk.copies[i], static_cast<int>(i));
            }
            std::sort(keys.begin(), keys.end());
            return keys;
        };
        const std::vector<Key> keysA = keysOf(walks.a);
        const std::vector<Key> keysB = keysOf(walks.b);
        // Per position of A, the position of its partner in B (-1: none).
        std::vector<int> partner(walks.a.records.size(), -1);
        std::vector<bool> pairedB(walks.b.records.size(), false);
        for (std::size_t i = 0, j = 0; i < keysA.size() && j < keysB.size();) {
            const auto idCopyA = std::make_pair(std::get<0>(keysA[i]), std::get<1>(keysA[i]));
            const auto idCopyB = std::make_pair(std::get<0>(keysB[j]), std::get<1>(keysB[j]));
            if (idCopyA < idCopyB) {
                ++i;
            } else if (idCopyB < idCopyA) {
                ++j;
            } else {
                partner[static_cast<std::size_t>(std::get<2>(keysA[i]))] = std::get<2>(keysB[j]);
                pairedB[static_cast<std::size_t>(std::get<2>(keysB[j]))] = true;
                ++i;
                ++j;
            }
        }
        int lastPartner = -1;
        for (std::size_t i = 0; i < partner.size(); ++i) {
            const SectorRecord& record = walks.a.records[i];
            if (partner[i] < 0) {
                addTo(compared.onlyIn.a, RecordPlace{record.id, static_cast<int>(i)}, listingLeft_);
                ++totals_.recordsOnlyIn.a;
                continue;
            }
            compared.orderDiffers = compared.orderDiffers || partner[i] < lastPartner;
            lastPartner = partner[i];
            comparePair(walks, static_cast<int>(i), partner[i], compared);
        }
        for (std::size_t j = 0; j < pairedB.size(); ++j) {
            if (!pairedB[j]) {
                addTo(compared.onlyIn.b, RecordPlace{walks.b.records[j].id, static_cast<int>(j)},
                      listingLeft_);
                ++totals_.recordsOnlyIn.b;
            }
        }
        if (compared.orderDiffers) {
            ++totals_.orderDiffers;
        }
    }

    void comparePair(const Both<Walk>& walks, int positionA, int positionB,
                     TrackComparison& compared) {
        RecordPair pair;
        pair.records = {walks.a.records[static_cast<std::size_t>(positionA)],
                        walks.b.records[static_cast<std::size_t>(positionB)]};
        pair.positions = {positionA, positionB};
        pair.copy = walks.a.copies[static_cast<std::size_t>(positionA)];
        pair.fields = recordFieldsDiffering(pair.records.a, pair.records.b);
        if (pair.fields != 0) {
            addTo(compared.fieldsDiffer, pair, listingLeft_);
            ++totals_.fieldsDiffer;
            totals_.recordFields |= pair.fields;
        }
        const Both<int> held = {pair.records.a.dataHeld, pair.records.b.dataHeld};
        if (held.a == 0 && held.b == 0) {
            return;  // no data to differ
        }
        const bool reachable = walks.a.reachable(positionA) && walks.b.reachable(positionB);
        if (reachable && a_.mayRead(pair.records.a, positionA) &&
            b_.mayRead(pair.records.b, positionB)) {
            const int track = compared.track;
            const int lengthA = a_.read(track, pair.records.a, positionA);
            const int lengthB = b_.read(track, pair.records.b, positionB);
            int first = -1;
            pair.differingBytes =
                countDiffering(a_.data.data(), lengthA, b_.data.data(), lengthB, first);
            if (pair.differingBytes > 0) {
                addTo(compared.dataDiffer, pair, listingLeft_);
                ++totals_.dataDiffer;
            }
            return;
        }
        if (held.a != held.b) {
            pair.differingBytes = -1;
            addTo(compared.dataDiffer, pair, listingLeft_);
            ++totals_.dataDiffer;
            return;
        }
        if (!reachable) {
            const bool later = walks.a.copies[static_cast<std::size_t>(positionA)] > 0 ||
                               walks.b.copies[static_cast<std::size_t>(positionB)] > 0;
            pair.reason = later ? NotCompared::kLaterCopy : NotCompared::kPastLookupEnd;
        } else {
            pair.reason = NotCompared::kBudgetSpent;
        }
        addTo(compared.notCompared, pair, listingLeft_);
        ++totals_.notCompared;
    }

    void compareFiles(Comparison& comparison) {
        std::vector<std::uint8_t> bufferA(static_cast<std::size_t>(plan::kLargestWindow));
        std::vector<std::uint8_t> bufferB(static_cast<std::size_t>(plan::kLargestWindow));
        plan::prepareForExtraction(a_.image);
        plan::prepareForExtraction(b_.image);
        for (int output = 0; output < plan::kOutputCount; ++output) {
            FileComparison file;
            file.window = plan::planWindow(output);
            plan::readWindow(a_.image, file.window, bufferA.data(), file.ends.a);
            plan::readWindow(b_.image, file.window, bufferB.data(), file.ends.b);
            // vantrex writes each file whole, zeros after a short run.
            file.differingBytes = countDiffering(bufferA.data(), file.window.length, bufferB.data(),
                                                 file.window.length, file.firstDifference);
            if (file.differingBytes > 0) {
                ++totals_.filesDiffer;
            }
            comparison.files.push_back(file);
        }
    }

    Side a_;
    Side b_;
    ComparisonTotals totals_;
    int listingLeft_ = kListingBudget;
};

}  // namespace

Comparison compareImages(DiskImage& a, DiskImage& b) { return Comparer(a, b).run(); }

}  // namespace vantrex::info
