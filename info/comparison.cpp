#include "comparison.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <utility>

#include "inspection.h"
#include "plan_table.h"

namespace vantrex::info {

namespace {

// The most data bytes a record's header can state.
constexpr int kLargestData = 0xFFFF;
// The longest track read as one run (a 2HD track holds 8 KiB).
constexpr std::int64_t kLargestRun = 1 << 20;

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
    // Only while every record so far is listed: a cut listing stays cut.
    if (listing.count == listing.listedRecords + 1 &&
        listing.listed.size() < static_cast<std::size_t>(kMaxListedEntries) && listingLeft > 0) {
        listing.listed.push_back(entry);
        ++listing.listedRecords;
        --listingLeft;
    }
}

// Records in one image only: a record right after an entry's last with the
// same ID joins it.
void addTo(Listing<RecordPlace>& listing, const RecordPlace& place, int& listingLeft) {
    if (!listing.listed.empty() && listing.count == listing.listedRecords) {
        RecordPlace& last = listing.listed.back();
        if (last.id == place.id && last.position + last.times == place.position) {
            ++last.times;
            ++listing.count;
            ++listing.listedRecords;
            return;
        }
    }
    addTo<RecordPlace>(listing, place, listingLeft);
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

// The track's records when they read as one run of sectors: they share C,
// H and N, R counts up by one, each holds its whole sector and lookups reach
// every one. Their data then comes in one read instead of one per record.
// Returns the run's length in bytes, or 0.
int runLength(const Walk& walk) {
    if (walk.records.empty() || walk.lookupEnd != static_cast<int>(walk.records.size())) {
        return 0;
    }
    const SectorId first = walk.records.front().id;
    const int length = DiskImage::sectorLength(first.n);
    if (length == 0 ||
        static_cast<std::int64_t>(length) * static_cast<std::int64_t>(walk.records.size()) >
            kLargestRun) {
        return 0;
    }
    for (std::size_t i = 0; i < walk.records.size(); ++i) {
        const SectorRecord& record = walk.records[i];
        if (record.id.c != first.c || record.id.h != first.h || record.id.n != first.n ||
            record.id.r != first.r + static_cast<int>(i) || record.dataSize != length ||
            record.dataHeld != length) {
            return 0;
        }
    }
    return length * static_cast<int>(walk.records.size());
}

// One image with what the comparison has spent on it.
class Side {
public:
    explicit Side(DiskImage& image_) : image(image_) {}

    DiskImage& image;
    SeenRecords seen;
    std::int64_t walked = 0;

    // Forgets the run read for the previous track.
    void startTrack() {
        runTried_ = false;
        runRead_ = false;
    }

    // The data of the record at `position` of the track's walk, with its
    // length; nullptr when the comparison's data budget is spent. The bytes
    // stay until the next call.
    const std::uint8_t* dataOf(int track, const Walk& walk, int position, int& length) {
        const SectorRecord& record = walk.records[static_cast<std::size_t>(position)];
        if (!runTried_) {
            runTried_ = true;
            readRun(track, walk);
        }
        if (runRead_) {
            length = record.dataHeld;
            return run_.data() + static_cast<std::size_t>(position) * record.dataHeld;
        }
        if (!spend(position + 1, record.dataHeld)) {
            return nullptr;
        }
        // Taken when first needed: most tracks read as runs.
        record_.resize(kLargestData);
        const SectorId& id = record.id;
        length = image.readSector(track, id.c, id.h, id.r, id.n, record_.data(), kLargestData);
        return record_.data();
    }

private:
    // Counts a read whose lookups pass `headers` record headers; false, with
    // nothing counted, when it would go past a budget.
    bool spend(std::int64_t headers, std::int64_t bytes) {
        if (dataReads_ >= kDataReadBudget || lookups_ + headers > kLookupBudget ||
            dataBytes_ + bytes > kDataByteBudget) {
            return false;
        }
        ++dataReads_;
        lookups_ += headers;
        dataBytes_ += bytes;
        return true;
    }

    void readRun(int track, const Walk& walk) {
        const int length = runLength(walk);
        if (length == 0 || !spend(static_cast<std::int64_t>(walk.records.size()), length)) {
            return;
        }
        const SectorId first = walk.records.front().id;
        const int last = walk.records.back().id.r;
        run_.resize(static_cast<std::size_t>(length));
        // The run steps from R to R + 1 on the same track up to the last.
        image.setSectorRange(first.r, last);
        runRead_ = image.readSectors(track, first.c, first.h, first.r, first.n, run_.data(),
                                     length) == length;
    }

    std::int64_t dataReads_ = 0;
    std::int64_t lookups_ = 0;  // record headers the data reads' lookups passed
    std::int64_t dataBytes_ = 0;
    std::vector<std::uint8_t> record_;  // one record's data
    std::vector<std::uint8_t> run_;     // a whole track's, read as a run
    bool runTried_ = false;
    bool runRead_ = false;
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

// What a walk of a track keeps of each record the reader hands it.
class TrackWalker {
public:
    TrackWalker(Side& side, int disk, int track, bool throughJoins)
        : side_(side), disk_(disk), track_(track), throughJoins_(throughJoins) {}

    bool visit(const SectorRecord& record) {
        TrackWalk& summary = walk.summary;
        const int position = static_cast<int>(walk.records.size());
        SeenRecords::Place place;
        const bool seen = side_.seen.find(record.offset, place);
        // Walks of a track go to rising offsets: only another track's walk,
        // or this track's own first walk, can have passed a record.
        const bool own = seen && place.disk == disk_ && place.track == track_;
        if (seen && !own && !summary.joins) {
            summary.joins = true;
            summary.joined = place;
            if (!throughJoins_) {
                return false;
            }
        }
        if (!own) {
            if (side_.walked >= kComparisonWalkBudget && position >= kShortWalk) {
                summary.countStopped = true;
                return false;
            }
            ++side_.walked;
        }
        if (!seen) {
            side_.seen.add(record.offset, SeenRecords::Place{disk_, track_, position});
        }
        walk.records.push_back(record);
        return true;
    }

    Walk walk;

private:
    Side& side_;
    int disk_;
    int track_;
    bool throughJoins_;
};

// Walks a track of the selected disk. With `throughJoins` the walk goes on
// through records an earlier walk went through (the records before them were
// walked already); otherwise it stops at the first, as the single report's.
Walk walkTrack(Side& side, int disk, int track, bool throughJoins) {
    TrackWalker walker(side, disk, track, throughJoins);
    // One reference captured: the reader's std::function holds it in place,
    // with no allocation per walk.
    side.image.forEachRecord(
        track, [&walker](const SectorRecord& record) { return walker.visit(record); });
    Walk walk = std::move(walker.walk);
    walk.summary.records = static_cast<int>(walk.records.size());
    findLookups(walk);
    return walk;
}

// Keeps the first `records` records of the walk.
void cutWalk(Walk& walk, std::size_t records) {
    walk.records.resize(records);
    walk.copies.resize(records);
    walk.lookupEnd = std::min(walk.lookupEnd, static_cast<int>(records));
    walk.summary.records = static_cast<int>(records);
}

bool sameJoin(const TrackWalk& a, const TrackWalk& b) {
    return a.joins == b.joins &&
           (!a.joins || (a.records == b.records && samePlace(a.joined, b.joined)));
}

// Adds `field` to `fields` when its values differ.
template <typename Field>
void note(FieldSet& fields, bool differ, Field field) {
    if (differ) {
        fields |= fieldBit(field);
    }
}

FieldSet recordFieldsDiffering(const SectorRecord& a, const SectorRecord& b) {
    FieldSet fields = 0;
    note(fields, a.sectorCount != b.sectorCount, RecordField::kSectorCount);
    note(fields, a.dataSize != b.dataSize, RecordField::kDataSize);
    note(fields, a.density != b.density, RecordField::kDensity);
    note(fields, a.deleted != b.deleted, RecordField::kDeleted);
    note(fields, a.status != b.status, RecordField::kStatus);
    return fields;
}

FieldSet headerFieldsDiffering(const DiskHeader& a, const DiskHeader& b) {
    FieldSet fields = 0;
    note(fields, a.name != b.name, HeaderField::kName);
    note(fields, a.writeProtect != b.writeProtect, HeaderField::kWriteProtect);
    note(fields, a.mediaType != b.mediaType, HeaderField::kMediaType);
    note(fields, a.size != b.size, HeaderField::kSize);
    note(fields, a.headerLength != b.headerLength, HeaderField::kHeaderLength);
    return fields;
}

// The bytes that differ between two runs of data, counting those only the
// longer one holds; the offset of the first goes to `first` (-1: none).
int countDiffering(const std::uint8_t* a, int lengthA, const std::uint8_t* b, int lengthB,
                   int& first) {
    const int common = std::min(lengthA, lengthB);
    int differing = std::max(lengthA, lengthB) - common;
    first = differing > 0 ? common : -1;
    // Most data compared is the same: that case costs one memcmp.
    if (common == 0 || std::memcmp(a, b, static_cast<std::size_t>(common)) == 0) {
        return differing;
    }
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
    Comparer(DiskImage& a, DiskImage& b, DiskFilesComparer* files) : a_(a), b_(b), files_(files) {}

    Comparison run() {
        Comparison comparison;
        comparison.diskCounts = {a_.image.diskCount(), b_.image.diskCount()};
        comparison.imageSizes = {a_.image.imageSize(), b_.image.imageSize()};
        const int disks = std::max(comparison.diskCounts.a, comparison.diskCounts.b);
        for (int index = 0; index < disks; ++index) {
            comparison.disks.push_back(compareDisk(index, comparison.disks));
        }
        comparison.bytesAfterDisks = {bytesAfterDisks(comparison, comparison.diskCounts.a, true),
                                      bytesAfterDisks(comparison, comparison.diskCounts.b, false)};
        if (comparison.bytesAfterDisks.a != comparison.bytesAfterDisks.b) {
            totals_.bytesAfterDisksDiffer = 1;
        }
        compareFiles(comparison);
        comparison.totals = totals_;
        return comparison;
    }

private:
    // The bytes of an image from the end of its last disk on (all of them
    // when it holds none).
    static std::int64_t bytesAfterDisks(const Comparison& comparison, int disks, bool inA) {
        const std::int64_t size = inA ? comparison.imageSizes.a : comparison.imageSizes.b;
        if (disks == 0) {
            return size;
        }
        const Both<DiskHeader>& headers =
            comparison.disks[static_cast<std::size_t>(disks - 1)].headers;
        const DiskHeader& last = inA ? headers.a : headers.b;
        return std::max<std::int64_t>(0, size - (last.offset + last.size));
    }

    DiskComparison compareDisk(int index, const std::vector<DiskComparison>& earlier) {
        // Where both images hold the disk at an earlier one's offset, it is
        // that disk, compared already; its records would all join there.
        for (const DiskComparison& same : earlier) {
            if (index < a_.image.diskCount() && index < b_.image.diskCount() &&
                a_.image.diskOffset(same.index) == a_.image.diskOffset(index) &&
                b_.image.diskOffset(same.index) == b_.image.diskOffset(index)) {
                DiskComparison disk;
                disk.index = index;
                disk.headers = same.headers;
                disk.headerFields = same.headerFields;
                disk.sameAs = same.index;
                return disk;
            }
        }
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
        if (files_ != nullptr) {
            disk.files = files_->compare(a_.image, b_.image);
            totals_.diskFilesDiffer += disk.files->differing();
            totals_.diskFilesNotCompared += disk.files->notCompared;
            totals_.diskFilesUnlisted += disk.files->budgetSpent ? 1 : 0;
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
        a_.startTrack();
        b_.startTrack();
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
        if (walks.a.summary.countStopped || walks.b.summary.countStopped) {
            // A record past where one walk stopped is not known to be
            // missing from that image: both are compared only that far.
            const std::size_t walkedBoth = std::min(walks.a.records.size(), walks.b.records.size());
            cutWalk(walks.a, walkedBoth);
            cutWalk(walks.b, walkedBoth);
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
        if (reachable) {
            Both<int> lengths;
            const std::uint8_t* dataA = a_.dataOf(compared.track, walks.a, positionA, lengths.a);
            const std::uint8_t* dataB =
                dataA != nullptr ? b_.dataOf(compared.track, walks.b, positionB, lengths.b)
                                 : nullptr;
            if (dataA != nullptr && dataB != nullptr) {
                int first = -1;
                pair.differingBytes = countDiffering(dataA, lengths.a, dataB, lengths.b, first);
                if (pair.differingBytes > 0) {
                    addTo(compared.dataDiffer, pair, listingLeft_);
                    ++totals_.dataDiffer;
                }
                return;
            }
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
    DiskFilesComparer* files_;
};

}  // namespace

Comparison compareImages(DiskImage& a, DiskImage& b, DiskFilesComparer* files) {
    return Comparer(a, b, files).run();
}

}  // namespace vantrex::info
