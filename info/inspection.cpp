#include "inspection.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "d88_layout.h"
#include "plan_table.h"

namespace vantrex::info {

namespace {

// The reader reads a table that ends where its first track begins, at 160
// entries (0x2A0), as that long.
constexpr int kShortTableEntries = 160;
constexpr std::int64_t kShortTableEnd =
    d88::kTrackTableOffset + kShortTableEntries * d88::kTrackEntrySize;

// Table entries and sizes of 2^31 and more the reader takes for none.
constexpr std::uint32_t kMaxEntry = 0x7FFFFFFF;

bool isZeroHeader(const SectorRecord& record) {
    return record.id == SectorId{} && record.sectorCount == 0 && record.dataSize == 0;
}

// Records one entry can stand for: all that the reports tell of them alike.
bool sameEntry(const SectorRecord& a, const SectorRecord& b) {
    return a.id == b.id && a.dataSize == b.dataSize && a.dataHeld == b.dataHeld &&
           a.sectorCount == b.sectorCount && a.density == b.density && a.deleted == b.deleted &&
           a.status == b.status;
}

// All four parts of an ID (each a byte when read from a record) in one
// number, for sorting.
std::uint32_t idKey(const SectorId& id) {
    return (static_cast<std::uint32_t>(id.c) << 24) | (static_cast<std::uint32_t>(id.h) << 16) |
           (static_cast<std::uint32_t>(id.r) << 8) | static_cast<std::uint32_t>(id.n);
}

RecordEntry entryOf(const SectorRecord& record) {
    RecordEntry entry;
    entry.record = record;
    const int length = DiskImage::sectorLength(record.id.n);
    entry.oddSize = length == 0 || record.dataSize != length;
    entry.cut = record.dataHeld < record.dataSize;
    return entry;
}

// Marks the entries whose ID is listed more than once and lists those IDs
// in the order they first occur.
void findDuplicates(TrackSummary& summary) {
    std::vector<RecordEntry>& entries = summary.entries;
    std::vector<std::pair<std::uint32_t, std::size_t>> sorted;  // (ID, entry), equal IDs together
    sorted.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        sorted.emplace_back(idKey(entries[i].record.id), i);
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<std::size_t, int>> groups;  // (first entry, times)
    for (std::size_t at = 0; at < sorted.size();) {
        std::size_t end = at;
        int times = 0;
        while (end < sorted.size() && sorted[end].first == sorted[at].first) {
            times += entries[sorted[end].second].times;
            ++end;
        }
        if (times > 1) {
            for (std::size_t i = at; i < end; ++i) {
                entries[sorted[i].second].duplicate = true;
            }
            groups.emplace_back(sorted[at].second, times);
        }
        at = end;
    }
    std::sort(groups.begin(), groups.end());
    for (const auto& [first, times] : groups) {
        summary.duplicates.push_back(Duplicate{entries[first].record.id, times});
    }
}

// What lookups on a track find, per sector number, as its walk goes: the
// first record with each R, and whether its ID stands again before a lookup
// would stop. A lookup stops at a record of sector count 0, before looking
// at it; records past it are listed but not found.
class LookupReach {
public:
    void reach(const SectorRecord& record) {
        if (record.sectorCount == 0) {
            stopped_ = true;
        }
        Slot& slot = slots_[static_cast<std::size_t>(record.id.r) & 0xFF];
        if (!slot.set) {
            slot.set = true;
            slot.id = record.id;
            slot.offset = record.offset;
            slot.kind = stopped_ ? CellKind::kMissing : kindOf(record);
        } else if (!stopped_ && slot.kind == CellKind::kPresent && slot.id == record.id) {
            slot.kind = CellKind::kDuplicate;
        }
    }

    std::vector<Cell> cells() const {
        std::vector<Cell> cells;
        for (std::size_t r = 0; r < slots_.size(); ++r) {
            if (slots_[r].set) {
                cells.push_back(Cell{static_cast<int>(r), slots_[r].kind, slots_[r].offset});
            }
        }
        return cells;
    }

private:
    static CellKind kindOf(const SectorRecord& record) {
        const RecordEntry entry = entryOf(record);
        if (entry.cut) {
            return CellKind::kCut;
        }
        return entry.oddSize ? CellKind::kSize : CellKind::kPresent;
    }

    struct Slot {
        bool set = false;
        SectorId id;
        std::int64_t offset = 0;
        CellKind kind = CellKind::kPresent;
    };
    std::array<Slot, 256> slots_{};
    bool stopped_ = false;
};

// Adds a record of the track's own to its listing: to the last entry when
// it repeats it, unless a join lies between them; as a new entry while
// there is room, and then returns true. Only while every record so far is
// listed: a cut listing stays cut.
bool list(TrackSummary& summary, const SectorRecord& record, int room) {
    if (summary.listedRecords + 1 != summary.records) {
        return false;
    }
    std::vector<RecordEntry>& entries = summary.entries;
    const bool afterJoin =
        summary.joins && summary.joinedEntries == static_cast<int>(entries.size());
    if (!entries.empty() && !afterJoin && sameEntry(entries.back().record, record)) {
        ++entries.back().times;
        ++summary.listedRecords;
    } else if (entries.size() < static_cast<std::size_t>(room)) {
        entries.push_back(entryOf(record));
        ++summary.listedRecords;
        return true;
    }
    return false;
}

// What a record of the track's own adds to the findings about counts and
// places; the entry it is in, if listed, is the last one.
void noteRecord(TrackSummary& summary, const SectorRecord& record, std::int64_t diskEnd) {
    const bool listed = summary.listedRecords == summary.records;
    const int entry = listed ? static_cast<int>(summary.entries.size()) - 1 : -1;
    std::vector<int>& counts = summary.distinctCounts;
    if (counts.size() < static_cast<std::size_t>(kMaxListedEntries) &&
        std::find(counts.begin(), counts.end(), record.sectorCount) == counts.end()) {
        counts.push_back(record.sectorCount);
    }
    if (record.sectorCount == 0 && !summary.lookupStops) {
        summary.lookupStops = true;
        summary.stopEntry = entry;
        summary.stopId = record.id;
    }
    const std::int64_t end = record.offset + d88::kRecordHeaderSize + record.dataSize;
    if (end > diskEnd && !summary.hasPastDiskEnd) {
        summary.hasPastDiskEnd = true;
        summary.pastDiskEnd.entry = entry;
        summary.pastDiskEnd.id = record.id;
        summary.pastDiskEnd.pastImageEnd = record.dataHeld < record.dataSize;
    }
}

// A walk that went through fewer records than its first record's count
// states ended at the image's end, or at a record whose count ended it.
void findEarlyEnd(TrackSummary& summary, const SectorRecord& last) {
    if (summary.entries.empty() || summary.countStopped || summary.walked == 0) {
        return;
    }
    const int stated = summary.entries.front().record.sectorCount;
    if (summary.walked >= stated) {
        return;
    }
    summary.hasEarlyEnd = true;
    summary.earlyEnd.records = summary.walked;
    summary.earlyEnd.count = stated;
    // The last record ended the walk when its position is its count less one.
    summary.earlyEnd.imageEnds = summary.walked != last.sectorCount;
    summary.earlyEnd.endingCount = last.sectorCount;
}

void findRegularRun(TrackSummary& summary) {
    // A listing split by a join reads in two parts.
    const bool split = summary.joins && summary.joinedEntries > 0 &&
                       summary.joinedEntries < static_cast<int>(summary.entries.size());
    if (summary.entries.empty() || summary.listingCut() || split) {
        return;
    }
    const SectorId first = summary.entries.front().record.id;
    for (std::size_t i = 0; i < summary.entries.size(); ++i) {
        const RecordEntry& entry = summary.entries[i];
        const SectorId& id = entry.record.id;
        if (entry.times != 1 || id.c != first.c || id.h != first.h || id.n != first.n ||
            id.r != first.r + static_cast<int>(i)) {
            return;
        }
    }
    summary.regular = true;
    summary.run = RegularRun{first.c, first.h, first.n, first.r,
                             first.r + static_cast<int>(summary.entries.size()) - 1};
}

}  // namespace

Inspector::Inspector(DiskImage& image, ImageBytes bytes)
    : image_(image),
      bytes_(std::move(bytes)),
      windowBuffer_(static_cast<std::size_t>(plan::kLargestWindow)) {}

ImageSummary Inspector::image() {
    ImageSummary summary;
    summary.size = image_.imageSize();
    summary.bytesChecked = static_cast<bool>(bytes_);
    if (image_.diskCount() == 0) {
        return summary;
    }
    for (int disk = 0; disk < image_.diskCount(); ++disk) {
        if (image_.selectDisk(disk)) {
            summary.disksEnd =
                std::max(summary.disksEnd, image_.diskOffset(disk) + image_.diskSize());
        }
    }
    summary.trailing = std::max<std::int64_t>(0, summary.size - summary.disksEnd);
    if (summary.trailing == 0 || !bytes_) {
        return summary;
    }
    // Read up to the first byte that is not zero.
    constexpr std::int64_t kPiece = 64 * 1024;
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(kPiece));
    summary.trailingZeros = ImageSummary::Zeros::kAll;
    for (std::int64_t at = summary.disksEnd; at < summary.size;) {
        const std::int64_t got = bytes_(at, piece.data(), std::min(kPiece, summary.size - at));
        if (got <= 0) {
            summary.trailingZeros =
                ImageSummary::Zeros::kUnknown;  // the image shrank, or a read failed
            break;
        }
        if (std::any_of(piece.begin(), piece.begin() + got,
                        [](std::uint8_t b) { return b != 0; })) {
            summary.trailingZeros = ImageSummary::Zeros::kNotAll;
            break;
        }
        at += got;
    }
    return summary;
}

DiskSummary Inspector::disk(int index) {
    DiskSummary summary;
    summary.index = index;
    summary.offset = image_.diskOffset(index);
    for (int earlier = 0; earlier < index; ++earlier) {
        if (image_.diskOffset(earlier) == summary.offset) {
            summary.sameAs = earlier;
            break;
        }
    }
    summary.readable = image_.selectDisk(index);
    summary.size = image_.diskSize();
    summary.mediaType = image_.mediaType();
    summary.writeProtect = image_.writeProtect();
    summary.name = image_.diskName();
    if (summary.readable) {
        summary.sizePastImageEnd =
            std::max<std::int64_t>(0, summary.offset + summary.size - image_.imageSize());
        // One record of one track is enough, however long a track's walk.
        for (int track = 0; track < DiskImage::kTrackCount && !summary.holdsRecords; ++track) {
            summary.holdsRecords =
                image_.forEachRecord(track, [](const SectorRecord&) { return false; }) > 0;
        }
    }
    return summary;
}

bool Inspector::tracks(int index, const std::function<bool(const TrackSummary&)>& visit) {
    if (!image_.selectDisk(index)) {
        return false;
    }
    DiskWalk diskWalk;
    diskWalk.disk = index;
    const std::int64_t offset = image_.diskOffset(index);
    diskWalk.end = offset + image_.diskSize();
    diskWalk.walkedOf.assign(DiskImage::kTrackCount, 0);
    diskWalk.cellsOf.assign(DiskImage::kTrackCount, {});
    std::int64_t firstStart = 0;  // the lowest start of tracks 0..159, from the disk
    for (int track = 0; track < DiskImage::kTrackCount; ++track) {
        image_.forEachRecord(track, [&](const SectorRecord& record) {
            diskWalk.starts.emplace(record.offset, track);
            if (track < kShortTableEntries &&
                (firstStart == 0 || record.offset - offset < firstStart)) {
                firstStart = record.offset - offset;
            }
            return false;
        });
    }
    diskWalk.headerLength = d88::kDiskHeaderSize;
    readTable(diskWalk, offset);
    if (diskWalk.tableKnown) {
        firstStart = 0;
        for (int track = 0; track < kShortTableEntries; ++track) {
            const std::int64_t entry = diskWalk.table[track];
            if (entry > 0 && entry <= kMaxEntry && (firstStart == 0 || entry < firstStart)) {
                firstStart = entry;
            }
        }
    }
    // The reader takes a table that ends where its first track begins, at
    // 160 entries, as that long: its entries from there on are no tracks.
    if (firstStart >= kShortTableEnd && firstStart < d88::kDiskHeaderSize) {
        diskWalk.headerLength = firstStart;
    }
    // A walk may run on into a later track, whose listing holds the records
    // its cells show: every track is walked before any is handed over.
    std::vector<TrackSummary> told;
    for (int track = 0; track < DiskImage::kTrackCount; ++track) {
        TrackSummary summary = walk(diskWalk, track);
        if (summary.records > 0 || summary.joins || summary.runsOn.track >= 0 ||
            summary.notRead != NotRead::kNo) {
            told.push_back(std::move(summary));
        }
    }
    for (TrackSummary& summary : told) {
        for (Cell& cell : summary.cells) {
            SeenRecords::Place place;
            if (diskWalk.seen.find(cell.offset, place)) {
                cell.track = place.track;
                cell.entry = place.entry;
            }
        }
        if (!visit(summary)) {
            break;
        }
    }
    return true;
}

void Inspector::readTable(DiskWalk& diskWalk, std::int64_t offset) {
    if (!bytes_) {
        return;
    }
    std::uint8_t table[DiskImage::kTrackCount * d88::kTrackEntrySize];
    if (bytes_(offset + d88::kTrackTableOffset, table, sizeof table) !=
        static_cast<std::int64_t>(sizeof table)) {
        return;
    }
    for (int track = 0; track < DiskImage::kTrackCount; ++track) {
        diskWalk.table[track] =
            static_cast<std::uint32_t>(d88::readS32(table + d88::kTrackEntrySize * track));
    }
    diskWalk.tableKnown = true;
}

void Inspector::keepCells(DiskWalk& diskWalk, TrackSummary& summary) {
    if (diskWalk.givenCells >= kDiskCellBudget &&
        summary.cells.size() > static_cast<std::size_t>(kCellsPastBudget)) {
        summary.cells.resize(static_cast<std::size_t>(kCellsPastBudget));
        summary.cellsCut = true;
    }
    diskWalk.givenCells += static_cast<int>(summary.cells.size());
}

TrackSummary Inspector::unread(const DiskWalk& diskWalk, int track) const {
    TrackSummary summary;
    summary.track = track;
    if (!diskWalk.tableKnown) {
        return summary;
    }
    const std::uint32_t entry = diskWalk.table[track];
    const int entryEnd = d88::kTrackTableOffset + d88::kTrackEntrySize * (track + 1);
    if (entry == 0 || entryEnd > diskWalk.headerLength) {
        return summary;  // no track, or the first track's bytes in a table of 160 entries
    }
    summary.entry = entry;
    const std::uint32_t size = image_.diskSize();
    if (entry > kMaxEntry) {
        summary.notRead = NotRead::kOffsetBeyond2GiB;
    } else if (size > kMaxEntry) {
        summary.notRead = NotRead::kSizeBeyond2GiB;
    } else if (entry > size) {
        summary.notRead = NotRead::kPastDiskSize;
    } else {
        summary.notRead = NotRead::kPastImageEnd;
    }
    return summary;
}

TrackSummary Inspector::walk(DiskWalk& diskWalk, int track) {
    TrackSummary summary;
    summary.track = track;
    bool allZero = true;
    int previousCount = 0;  // the count of the record before: it let the walk go on
    SectorRecord last;      // the last record the walk went through
    LookupReach lookups;
    bool sameStart = false;  // the track starts where an earlier one does
    const int handed = image_.forEachRecord(track, [&](const SectorRecord& record) {
        if (summary.start < 0) {
            summary.start = record.offset;
            summary.entry =
                static_cast<std::uint32_t>(record.offset - image_.diskOffset(diskWalk.disk));
            summary.startsInHeader = summary.entry < diskWalk.headerLength;
            // A track that starts where an earlier one does is that track.
            const auto first = diskWalk.starts.find(record.offset);
            if (first != diskWalk.starts.end() && first->second != track) {
                summary.joins = true;
                summary.joined = SeenRecords::Place{diskWalk.disk, first->second, 0};
                summary.joinedThrough = diskWalk.walkedOf[static_cast<std::size_t>(first->second)];
                summary.walked = summary.joinedThrough;
                summary.startsInHeader = false;  // told of the track it is
                sameStart = true;
                return false;
            }
        }
        if (diskWalk.walked >= kWalkBudget && summary.walked >= kMaxListedEntries) {
            summary.countStopped = true;
            return false;
        }
        ++diskWalk.walked;
        last = record;
        lookups.reach(record);
        const int position = summary.walked++;
        if (summary.runsOn.track < 0 && position > 0) {
            const auto start = diskWalk.starts.find(record.offset);
            if (start != diskWalk.starts.end() && start->second != track) {
                summary.runsOn.track = start->second;
                summary.runsOn.count = previousCount;
            }
        }
        previousCount = record.sectorCount;
        if (summary.runsOn.track >= 0) {
            ++summary.runsOn.records;
            return true;
        }
        SeenRecords::Place place;
        if (diskWalk.seen.find(record.offset, place)) {
            if (!summary.joins) {
                summary.joins = true;
                summary.joined = place;
                summary.joinedAt = summary.records;
                summary.joinedEntries = static_cast<int>(summary.entries.size());
            }
            ++summary.joinedThrough;
            return true;
        }
        ++summary.records;
        allZero = allZero && isZeroHeader(record);
        const int room =
            diskWalk.listedEntries < kDiskEntryBudget ? kMaxListedEntries : kEntriesPastBudget;
        diskWalk.listedEntries += list(summary, record, room) ? 1 : 0;
        const int entry = summary.listedRecords == summary.records
                              ? static_cast<int>(summary.entries.size()) - 1
                              : -1;
        diskWalk.seen.add(record.offset, SeenRecords::Place{diskWalk.disk, track, position, entry});
        noteRecord(summary, record, diskWalk.end);
        return true;
    });
    if (handed == 0) {
        return unread(diskWalk, track);
    }
    if (sameStart) {
        summary.cells = diskWalk.cellsOf[static_cast<std::size_t>(summary.joined.track)];
        keepCells(diskWalk, summary);
        return summary;
    }
    diskWalk.walkedOf[static_cast<std::size_t>(track)] = summary.walked;
    summary.cells = lookups.cells();
    diskWalk.cellsOf[static_cast<std::size_t>(track)] = summary.cells;
    keepCells(diskWalk, summary);
    summary.zeroFilled = summary.records > 0 && allZero;
    if (summary.zeroFilled) {
        summary.lookupStops = false;  // every record would stop it
    }
    if (summary.hasPastDiskEnd) {
        const int next = diskWalk.disk + 1;
        summary.pastDiskEnd.intoDisk =
            next < image_.diskCount() && image_.diskOffset(next) == diskWalk.end ? next : -1;
    }
    findEarlyEnd(summary, last);
    findDuplicates(summary);
    findRegularRun(summary);
    return summary;
}

WindowSummary Inspector::window(int output) {
    WindowSummary summary;
    summary.window = plan::planWindow(output);
    plan::readWindow(image_, summary.window, windowBuffer_.data(), summary.end);
    // The read set the plan's sector range, which the stepping follows.
    const int sectorLength = DiskImage::sectorLength(plan::kSizeCode);
    const int sectors = (summary.window.length + sectorLength - 1) / sectorLength;
    const plan::Window& window = summary.window;
    SectorPlace place{window.track, SectorId{window.c, window.h, window.r, plan::kSizeCode}};
    for (int done = 0; done < sectors; ++done) {
        if (summary.segments.empty() || summary.segments.back().track != place.track) {
            summary.segments.push_back(Segment{place.track, place.id.r, place.id.r});
        }
        summary.segments.back().to = place.id.r;
        place = image_.nextSector(place);
    }
    return summary;
}

const char* cellKindName(CellKind kind) {
    switch (kind) {
        case CellKind::kPresent:
            return "present";
        case CellKind::kDuplicate:
            return "duplicate";
        case CellKind::kSize:
            return "size";
        case CellKind::kCut:
            return "cut";
        case CellKind::kMissing:
            return "missing";
    }
    return "unknown";
}

const char* findingName(Finding finding) {
    switch (finding) {
        case Finding::kTrailingBytes:
            return "trailing_bytes";
        case Finding::kZeroSize:
            return "zero_size";
        case Finding::kSizePastImageEnd:
            return "size_past_image_end";
        case Finding::kNotRead:
            return "not_read";
        case Finding::kStartsInHeader:
            return "starts_in_header";
        case Finding::kDuplicates:
            return "duplicates";
        case Finding::kOddSizes:
            return "odd_sizes";
        case Finding::kCutByEnd:
            return "cut_by_end";
        case Finding::kZeroFilled:
            return "zero_filled";
        case Finding::kCountsDiffer:
            return "counts_differ";
        case Finding::kLookupStops:
            return "lookup_stops";
        case Finding::kEndsEarly:
            return "ends_early";
        case Finding::kPastDiskEnd:
            return "past_disk_end";
        case Finding::kJoins:
            return "joins";
        case Finding::kRunsOn:
            return "runs_on";
    }
    return "unknown";
}

std::vector<Finding> findingsOf(const ImageSummary& image) {
    std::vector<Finding> findings;
    if (image.trailing > 0) {
        findings.push_back(Finding::kTrailingBytes);
    }
    return findings;
}

std::vector<Finding> findingsOf(const DiskSummary& disk) {
    std::vector<Finding> findings;
    if (disk.sameAs >= 0) {
        return findings;  // told of the disk it is
    }
    if (disk.zeroSize()) {
        findings.push_back(Finding::kZeroSize);
    }
    if (disk.sizePastImageEnd > 0) {
        findings.push_back(Finding::kSizePastImageEnd);
    }
    return findings;
}

std::vector<Finding> findingsOf(const TrackSummary& track) {
    std::vector<Finding> findings;
    const auto add = [&findings](bool found, Finding finding) {
        if (found) {
            findings.push_back(finding);
        }
    };
    const auto any = [&track](bool RecordEntry::*flag) {
        return std::any_of(track.entries.begin(), track.entries.end(),
                           [flag](const RecordEntry& entry) { return entry.*flag; });
    };
    const bool records = !track.zeroFilled;
    add(track.notRead != NotRead::kNo, Finding::kNotRead);
    add(track.startsInHeader, Finding::kStartsInHeader);
    add(records && !track.duplicates.empty(), Finding::kDuplicates);
    add(records && any(&RecordEntry::oddSize), Finding::kOddSizes);
    add(records && any(&RecordEntry::cut), Finding::kCutByEnd);
    add(track.zeroFilled, Finding::kZeroFilled);
    add(records && track.countsDiffer(), Finding::kCountsDiffer);
    add(records && track.lookupStops, Finding::kLookupStops);
    add(records && track.hasEarlyEnd, Finding::kEndsEarly);
    add(track.hasPastDiskEnd, Finding::kPastDiskEnd);
    add(track.joins, Finding::kJoins);
    add(track.runsOn.track >= 0, Finding::kRunsOn);
    return findings;
}

const char* stopName(RunEnd::Stop stop) {
    switch (stop) {
        case RunEnd::Stop::kComplete:
            return "complete";
        case RunEnd::Stop::kNotFound:
            return "not_found";
        case RunEnd::Stop::kShortSector:
            return "short_sector";
        case RunEnd::Stop::kCut:
            return "cut_by_end";
        case RunEnd::Stop::kReadError:
            return "read_error";
        case RunEnd::Stop::kBadSizeCode:
            return "bad_size_code";
    }
    return "unknown";
}

}  // namespace vantrex::info
