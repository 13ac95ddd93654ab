#include "inspection.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "plan_table.h"

namespace vantrex::info {

namespace {

bool isZeroHeader(const SectorRecord& record) {
    return record.id == SectorId{} && record.sectorCount == 0 && record.dataSize == 0;
}

// Records one entry can stand for: all that the reports tell of them alike.
bool sameEntry(const SectorRecord& a, const SectorRecord& b) {
    return a.id == b.id && a.dataSize == b.dataSize && a.dataHeld == b.dataHeld &&
           a.density == b.density && a.deleted == b.deleted && a.status == b.status;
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

// Adds a record of the track's own to its listing: to the last entry when
// it repeats it, unless a join lies between them; as a new entry while
// there is room. Only while every record so far is listed: a cut listing
// stays cut.
void list(TrackSummary& summary, const SectorRecord& record) {
    if (summary.listedRecords + 1 != summary.records) {
        return;
    }
    std::vector<RecordEntry>& entries = summary.entries;
    const bool afterJoin =
        summary.joins && summary.joinedEntries == static_cast<int>(entries.size());
    if (!entries.empty() && !afterJoin && sameEntry(entries.back().record, record)) {
        ++entries.back().times;
        ++summary.listedRecords;
    } else if (entries.size() < static_cast<std::size_t>(kMaxListedEntries)) {
        entries.push_back(entryOf(record));
        ++summary.listedRecords;
    }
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

Inspector::Inspector(DiskImage& image)
    : image_(image), windowBuffer_(static_cast<std::size_t>(plan::kLargestWindow)) {}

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
    return summary;
}

bool Inspector::tracks(int index, const std::function<bool(const TrackSummary&)>& visit) {
    if (!image_.selectDisk(index)) {
        return false;
    }
    DiskWalk diskWalk;
    diskWalk.disk = index;
    diskWalk.walkedOf.assign(DiskImage::kTrackCount, 0);
    for (int track = 0; track < DiskImage::kTrackCount; ++track) {
        image_.forEachRecord(track, [&](const SectorRecord& record) {
            diskWalk.starts.emplace(record.offset, track);
            return false;
        });
    }
    for (int track = 0; track < DiskImage::kTrackCount; ++track) {
        const TrackSummary summary = walk(diskWalk, track);
        if ((summary.records > 0 || summary.joins || summary.runsOn.track >= 0) &&
            !visit(summary)) {
            break;
        }
    }
    return true;
}

TrackSummary Inspector::walk(DiskWalk& diskWalk, int track) {
    TrackSummary summary;
    summary.track = track;
    bool allZero = true;
    bool started = false;
    int previousCount = 0;  // the count of the record before: it let the walk go on
    image_.forEachRecord(track, [&](const SectorRecord& record) {
        if (!started) {
            started = true;
            // A track that starts where an earlier one does is that track.
            const auto first = diskWalk.starts.find(record.offset);
            if (first != diskWalk.starts.end() && first->second != track) {
                summary.joins = true;
                summary.joined = SeenRecords::Place{diskWalk.disk, first->second, 0};
                summary.joinedThrough = diskWalk.walkedOf[static_cast<std::size_t>(first->second)];
                summary.walked = summary.joinedThrough;
                return false;
            }
        }
        if (diskWalk.walked >= kWalkBudget && summary.walked >= kMaxListedEntries) {
            summary.countStopped = true;
            return false;
        }
        ++diskWalk.walked;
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
        diskWalk.seen.add(record.offset, SeenRecords::Place{diskWalk.disk, track, position});
        ++summary.records;
        allZero = allZero && isZeroHeader(record);
        list(summary, record);
        return true;
    });
    diskWalk.walkedOf[static_cast<std::size_t>(track)] = summary.walked;
    summary.zeroFilled = summary.records > 0 && allZero;
    findDuplicates(summary);
    findRegularRun(summary);
    return summary;
}

WindowSummary Inspector::window(int output) {
    WindowSummary summary;
    summary.window = plan::planWindow(output);
    plan::readWindow(image_, summary.window, windowBuffer_.data(), summary.end);
    return summary;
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
